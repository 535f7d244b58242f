// A fresh database on the test MariaDB server for one test: created from the
// ZIRA_TEST_MYSQL_* variables that scripts/start-services.sh writes, dropped
// again in the destructor. Tests call ok() and QFAIL with error() when the
// server is not there, so a missing server is a failure, never a skip.
#pragma once

#include "db/connection.h"
#include "db/database.h"
#include "db/providers.h"

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace zira::test {

class MySqlTestDb {
public:
    MySqlTestDb()
    {
        QStringList missing;
        for (const char *var : {"ZIRA_TEST_MYSQL_HOST", "ZIRA_TEST_MYSQL_PORT", "ZIRA_TEST_MYSQL_USER",
                                "ZIRA_TEST_MYSQL_PASSWORD", "ZIRA_TEST_MYSQL_DRIVER"}) {
            if (qEnvironmentVariable(var).isEmpty())
                missing << QLatin1String(var);
        }
        if (!missing.isEmpty()) {
            m_error = QStringLiteral("The test MariaDB server is not configured (%1 not set): run ./test.sh, "
                                     "or scripts/start-services.sh ENVFILE and export what it writes.")
                          .arg(missing.join(QStringLiteral(", ")));
            return;
        }
        m_providers.MySQLDriver = qEnvironmentVariable("ZIRA_TEST_MYSQL_DRIVER");
        m_providers.odbcNames << m_providers.MySQLDriver;
        m_providers.HasMySQL = true;
        m_name = QStringLiteral("zir_test_%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        try {
            m_admin.open(serverConnectionString());
            // The name is ours (letters, digits, "_"), so it may stand in the text.
            m_admin.exec(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4").arg(m_name));
            m_created = true;
        } catch (const DbError &e) {
            m_error = QStringLiteral("Cannot create the test database on the MariaDB server: ") + e.message();
        }
    }

    ~MySqlTestDb()
    {
        if (m_created) {
            try {
                m_admin.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(m_name));
            } catch (const DbError &) {
            }
        }
    }

    MySqlTestDb(const MySqlTestDb &) = delete;
    MySqlTestDb &operator=(const MySqlTestDb &) = delete;

    bool ok() const { return m_created; }
    QString error() const { return m_error; }

    // Name of the database created for this test ("zir_test_" + 16 hex digits).
    QString name() const { return m_name; }

    // Providers with only the MySQL driver of the test server set.
    const Providers &providers() const { return m_providers; }

    static QString server()
    {
        return qEnvironmentVariable("ZIRA_TEST_MYSQL_HOST") + QLatin1Char(':') + qEnvironmentVariable("ZIRA_TEST_MYSQL_PORT");
    }
    static QString user() { return qEnvironmentVariable("ZIRA_TEST_MYSQL_USER"); }
    static QString password() { return qEnvironmentVariable("ZIRA_TEST_MYSQL_PASSWORD"); }

    // The settings file's [Deploy] lines that make this database the online
    // one, each ended by CR LF.
    QString onlineDeployLines() const
    {
        return QStringLiteral("OnlineHost=%1\r\nOnlinePort=%2\r\nOnlineUser=%3\r\nOnlinePassword=%4\r\n"
                              "OnlineDatabase=%5\r\n")
            .arg(qEnvironmentVariable("ZIRA_TEST_MYSQL_HOST"), qEnvironmentVariable("ZIRA_TEST_MYSQL_PORT"), user(),
                 password(), m_name);
    }

    // CreateStringConnection's string for the test database ("MYSQL" engine).
    QString connectionString() const
    {
        return CreateStringConnection(m_providers, EngineMySQL, server(), false, user(), password(), m_name);
    }

    // The same without a database: the server as a whole.
    QString serverConnectionString() const
    {
        return CreateStringConnection(m_providers, EngineMySQL, server(), false, user(), password(), QString());
    }

private:
    Providers m_providers;
    QString m_name;
    QString m_error;
    Database m_admin;
    bool m_created = false;
};

} // namespace zira::test
