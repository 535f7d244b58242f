#include "cli/database_command.h"

#include "cli/help.h"
#include "cli/output.h"
#include "common/message.h"
#include "db/connection_target.h"
#include "db/database.h"
#include "db/providers.h"
#include "schema/staging.h"
#include "zira_version.h"

#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zira {

namespace {

int usage()
{
    return UsageError(QStringLiteral("database"));
}

// TARGET is the file when one exists at that path, "=" or not; otherwise a
// text with "=" is a connection string.
bool isConnectionString(const QString &target)
{
    return target.contains(QLatin1Char('=')) && !QFileInfo::exists(target);
}

// A connection string without a password takes the one in ZIRA_PASSWORD, so
// that the password need not stand among the arguments, which every local
// user can read.
QString withPasswordFromEnvironment(const QString &connectionString)
{
    if (!qEnvironmentVariableIsSet("ZIRA_PASSWORD"))
        return connectionString;
    const ConnectionPairs pairs = ParseConnectionString(connectionString);
    if (HasConnectionKey(pairs, QStringLiteral("PWD")) || HasConnectionKey(pairs, QStringLiteral("Password")))
        return connectionString;
    const QString password = qEnvironmentVariable("ZIRA_PASSWORD");
    QString out = connectionString.trimmed();
    if (!out.isEmpty() && !out.endsWith(QLatin1Char(';')))
        out += QLatin1Char(';');
    // The key of the string's own grammar: ODBC names a DRIVER, OLE DB a Provider.
    if (HasConnectionKey(pairs, QStringLiteral("DRIVER")))
        return out + QStringLiteral("PWD=") + OdbcValue(password) + QLatin1Char(';');
    return out + QStringLiteral("Password=") + OledbValue(password) + QLatin1Char(';');
}

int upgrade(const QString &target)
{
    StderrMessageSink sink;
    Database db;
    bool newer = false;
    bool upToDate = false;
    if (isConnectionString(target)) {
        OpenStagingString(db, withPasswordFromEnvironment(target), sink, newer, &upToDate);
    } else {
        OpenStaging(db, DetectInstalledProviders(), EmbeddedConnection(QFileInfo(target).absoluteFilePath()), sink,
                    newer, &upToDate);
    }
    if (!db.isOpen())
        return 1;
    QString stored;
    try {
        stored = StoredSchemaVersion(db);
    } catch (const DbError &e) {
        PrintLine(stderr, e.message());
        return 1;
    }
    if (!PrintLine(stdout, stored)) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        PrintLine(stderr, QStringLiteral("Não foi possível escrever na saída padrão: %1").arg(reason));
        return 1;
    }
    if (newer) {
        PrintLine(stderr, QStringLiteral("O banco de dados está na versão %1, mais nova que a do programa (%2); "
                                         "nada foi alterado.")
                              .arg(stored, QString::fromLatin1(version::ProgramVersion)));
        return 1;
    }
    return upToDate ? 0 : 1;
}

} // namespace

int RunDatabaseCommand(const QStringList &args)
{
    if (args.size() == 2 && args.at(0) == QLatin1String("upgrade") && !args.at(1).isEmpty())
        return upgrade(args.at(1));
    return usage();
}

} // namespace zira
