// "zirassist database upgrade": the program run as a user runs it.
#include "../common_test/mysql_test_db.h"
#include "../common_test/run_program.h"
#include "db/connection.h"
#include "db/connection_target.h"
#include "zira_version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using zira::test::MySqlTestDb;

// Drives "database upgrade" through the built program and checks the resulting file with the
// sqlite3 tool, which reads it apart from the program's own code.
class TestDatabaseCommand : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    using Result = zira::test::ProgramResult;

    // Runs the program; standard output goes to `stdoutFile` when one is named.
    Result run(const QStringList &args, const QString &stdoutFile = QString())
    {
        // The relative-path case below shows that a bare file name given to these runs lands in
        // the temporary folder.
        return zira::test::RunProgram(args, m_dir.path(), m_dir.path(), stdoutFile);
    }

    // What sqlite3 reads from a file: its tables and the stored version.
    QString sqlite3(const QString &path, const QString &sql)
    {
        // Gives empty text on a timeout, trimmed output on success, and the error text prefixed
        // with "erro: " on failure, so a failed query never compares equal to a table count or
        // version.
        QProcess p;
        p.start("/usr/bin/sqlite3", {path, sql});
        if (!p.waitForFinished(30000))
            return QString();
        return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()).trimmed()
                                 : QStringLiteral("erro: ") + QString::fromUtf8(p.readAllStandardError());
    }

private slots:
    // ZIRA_HOME is set in this process, so in-process calls such as CreateAccessDatabase also see
    // the temporary folder; checking for sqlite3 first keeps a missing tool from passing for a
    // schema failure.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("ZIRA_HOME", m_dir.path().toUtf8());
        QVERIFY(QFile::exists("/usr/bin/sqlite3"));
    }

    // A new file must get 21 user tables (sqlite_ internals excluded), a Produtos table of 31
    // columns, and the program's version in Parametros; trim() compares the bare version text.
    void createsAndUpgradesAFile()
    {
        const QString path = m_dir.filePath("new.mdb");
        const Result first = run({"database", "upgrade", path});
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        QCOMPARE(first.out, QString::fromLatin1(zira::version::ProgramVersion) + "\n");
        QCOMPARE(sqlite3(path, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"),
                 QStringLiteral("21"));
        QCOMPARE(sqlite3(path, "SELECT trim(Versao_Corrente) FROM Parametros"),
                 QString::fromLatin1(zira::version::ProgramVersion));
        QCOMPARE(sqlite3(path, "SELECT COUNT(*) FROM pragma_table_info('Produtos')"), QStringLiteral("31"));

        // Schema and update stamp are taken before the second run; a second upgrade of a current
        // file must print the same version and change neither, so the file is not rebuilt or
        // restamped.
        const QString schema = sqlite3(path, "SELECT group_concat(sql, ';') FROM sqlite_master");
        const QString stamp = sqlite3(path, "SELECT Data_Atualizacao FROM Parametros");
        const Result second = run({"database", "upgrade", path});
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(second.out, first.out);
        QCOMPARE(sqlite3(path, "SELECT group_concat(sql, ';') FROM sqlite_master"), schema);
        QCOMPARE(sqlite3(path, "SELECT Data_Atualizacao FROM Parametros"), stamp);
    }

    // A relative name is made in the temporary folder, and a connection string whose Data Source
    // names a file is accepted as a target as well.
    void relativePathAndConnectionString()
    {
        const Result relative = run({"database", "upgrade", "rel.mdb"});
        QCOMPARE(relative.exitCode, 0);
        QVERIFY(QFile::exists(m_dir.filePath("rel.mdb")));
        const Result byString =
            run({"database", "upgrade", "Provider=ZIRA.Embedded.1;Data Source=" + m_dir.filePath("cs.mdb") + ";"});
        QVERIFY2(byString.exitCode == 0, qPrintable(byString.err));
        QCOMPARE(sqlite3(m_dir.filePath("cs.mdb"), "SELECT trim(Versao_Corrente) FROM Parametros"),
                 QString::fromLatin1(zira::version::ProgramVersion));
    }

    // A file claiming a newer version than the program exits 1, prints that version on standard
    // output and names it in the error, while schema and stored version stay untouched.
    void newerSchemaIsReportedAndKept()
    {
        const QString path = m_dir.filePath("newer.mdb");
        QCOMPARE(run({"database", "upgrade", path}).exitCode, 0);
        QCOMPARE(sqlite3(path, "UPDATE Parametros SET Versao_Corrente = '9.9.9.9'"), QString());
        const QString schema = sqlite3(path, "SELECT group_concat(sql, ';') FROM sqlite_master");
        const Result r = run({"database", "upgrade", path});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QStringLiteral("9.9.9.9\n"));
        QVERIFY2(r.err.contains("9.9.9.9"), qPrintable(r.err));
        QCOMPARE(sqlite3(path, "SELECT group_concat(sql, ';') FROM sqlite_master"), schema);
        QCOMPARE(sqlite3(path, "SELECT trim(Versao_Corrente) FROM Parametros"), QStringLiteral("9.9.9.9"));
    }

    // Exit 2 covers malformed command lines (no target, unknown action, extra argument); exit 1
    // covers targets that parse but cannot be upgraded: empty provider, missing folder, in-memory
    // database, and a DRIVER brace left open.
    void errorsAndUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("no target") << QStringList{"database", "upgrade"} << 2;
        QTest::newRow("unknown action") << QStringList{"database", "downgrade", "x.mdb"} << 2;
        QTest::newRow("extra argument") << QStringList{"database", "upgrade", "a.mdb", "b.mdb"} << 2;
        QTest::newRow("no provider") << QStringList{"database", "upgrade", "Provider=;Data Source=x.mdb;"} << 1;
        QTest::newRow("folder that does not exist")
            << QStringList{"database", "upgrade", "/nao/existe/pasta/x.mdb"} << 1;
        QTest::newRow("in-memory database")
            << QStringList{"database", "upgrade", "Provider=ZIRA.Embedded.1;Data Source=:memory:;"} << 1;
        QTest::newRow("unclosed driver")
            << QStringList{"database", "upgrade", "DRIVER={FreeTDS;SERVER=127.0.0.1;UID=sa;PWD=segredo1"} << 1;
    }
    // Every failure leaves standard output empty and gives a reason on standard error.
    void errorsAndUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        const Result r = run(args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY(r.out.isEmpty());
        QVERIFY(!r.err.trimmed().isEmpty());
        // Only the open-brace row carries this password, but the check runs for every row: echoing
        // the malformed target in the message would expose it.
        QVERIFY2(!r.err.contains("segredo1"), qPrintable(r.err));
    }

    // ZIRA_PASSWORD gives the password a connection string leaves out, so it
    // need not stand among the arguments; a password in the string wins.
    void passwordFromTheEnvironment_data()
    {
        QTest::addColumn<QString>("pwdInString"); // "" for none
        QTest::addColumn<QString>("environment"); // "-" for ZIRA_PASSWORD not set
        QTest::addColumn<int>("exitCode");
        // "errada;}" holds ";" and "}", which would break a connection string if pasted in raw;
        // the row expects the server's refusal, not a parse error.
        const QString right = MySqlTestDb::password();
        QTest::newRow("from the environment") << "" << right << 0;
        QTest::newRow("none anywhere") << "" << "-" << 1;
        QTest::newRow("wrong one in the environment") << "" << "errada;}" << 1;
        QTest::newRow("the string's own wins") << right << "errada" << 0;
    }
    // Needs the test server; the driver name comes from ZIRA_TEST_MYSQL_DRIVER, and the string
    // names server, database and user but a password only when the row gives one.
    void passwordFromTheEnvironment()
    {
        QFETCH(QString, pwdInString);
        QFETCH(QString, environment);
        QFETCH(int, exitCode);
        MySqlTestDb server;
        if (!server.ok())
            QFAIL(qPrintable(server.error()));
        QString target = QStringLiteral("DRIVER={%1};SERVER=%2;DATABASE=%3;UID=%4")
                             .arg(qEnvironmentVariable("ZIRA_TEST_MYSQL_DRIVER"), MySqlTestDb::server(), server.name(),
                                  MySqlTestDb::user());
        if (!pwdInString.isEmpty())
            target += ";PWD=" + zira::OdbcValue(pwdInString);
        // env starts empty and carries only ZIRA_PASSWORD; `inherited` serves just to check that
        // this test's own environment has no ZIRA_PASSWORD, since one there would make the "none
        // anywhere" row meaningless.
        QProcessEnvironment env;
        QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
        if (environment != "-")
            env.insert("ZIRA_PASSWORD", environment);
        else
            QVERIFY(!inherited.contains("ZIRA_PASSWORD"));
        const Result r = zira::test::RunProgram({"database", "upgrade", target}, m_dir.path(), m_dir.path(), QString(),
                                                env);
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.out + r.err));
        // Success prints the version; a failure must be the server's "Access denied", showing the
        // wrong or missing password reached the server rather than failing earlier.
        if (exitCode == 0)
            QCOMPARE(r.out, QString::fromLatin1(zira::version::ProgramVersion) + "\n");
        else
            QVERIFY2(r.err.contains("Access denied"), qPrintable(r.err));
        // Neither the right password nor the wrong one may appear in the error text.
        QVERIFY2(!r.err.contains(MySqlTestDb::password()) && !r.err.contains("errada"), qPrintable(r.err));
    }

    // An existing file is a file even when its path holds "=" (which would
    // otherwise make it a connection string).
    void fileWithEqualsInItsPath_data()
    {
        // A file name with "=", the same given relatively, and a file in a folder whose own name
        // has "=".
        QTest::addColumn<QString>("target");
        QTest::newRow("absolute") << m_dir.filePath("a=b.mdb");
        QTest::newRow("relative") << "a=b.mdb";
        QTest::newRow("folder") << m_dir.filePath("x=1/p.mdb");
    }
    void fileWithEqualsInItsPath()
    {
        QFETCH(QString, target);
        // The file is made first, in its folder, because the rule holds only for a file that
        // already exists.
        const QString file = QDir(m_dir.path()).absoluteFilePath(target);
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        zira::CreateAccessDatabase(file);
        // The target is passed as written, so the relative row also checks that the name resolves
        // in the temporary folder.
        const Result r = run({"database", "upgrade", target});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, QString::fromLatin1(zira::version::ProgramVersion) + "\n");
        QCOMPARE(sqlite3(file, "SELECT trim(Versao_Corrente) FROM Parametros"),
                 QString::fromLatin1(zira::version::ProgramVersion));
    }

    // A version that never reached standard output is no success.
    void failedWriteToStandardOutput()
    {
        // Every write to /dev/full fails with "no space", so the version cannot reach standard
        // output and the run must exit 1 saying so.
        QVERIFY(QFile::exists("/dev/full"));
        const Result r = run({"database", "upgrade", m_dir.filePath("cheio.mdb")}, "/dev/full");
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("saída padrão"), qPrintable(r.err));
    }

    // A text file named like a database must make the upgrade fail while its 500 lines stay byte
    // for byte as written.
    void notADatabaseIsKept()
    {
        const QString path = m_dir.filePath("texto.mdb");
        const QByteArray content = QByteArray("linha de texto\n").repeated(500);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const Result r = run({"database", "upgrade", path});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(!r.err.trimmed().isEmpty());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }
};

// Starts a QCoreApplication only, so this suite runs without a display.
QTEST_GUILESS_MAIN(TestDatabaseCommand)
#include "tst_database_command.moc"
