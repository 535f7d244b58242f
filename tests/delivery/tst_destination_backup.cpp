// The destination's backup at the start of a run: a SQLite destination file
// copied to "<name>.bak" in the project folder, and a database on the test
// MariaDB server (scripts/start-services.sh), which refuses BACKUP DATABASE,
// saved as "<table>-backup.xls".
#include "../common_test/recording_progress.h"
#include "delivery/destination_backup.h"

#include "db/database.h"
#include "sources/workbook_formats.h"
#include "schema/staging.h"
#include "validation/progress.h"

#include "../common_test/mysql_test_db.h"
#include "../common_test/recording_sink.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace zira;

namespace {

using zira::test::RecordingProgress;

// Reads the whole file, or returns an empty array when it cannot be opened, so a backup that was
// never written compares unequal to the non-empty expected content.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates any missing parent folders first, so rows can name nested paths such as "dados/..." or
// "novo/proj/...". Returns true only when the file opened and every byte was written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The exact progress line expected when the destination and its would-be backup turn out to be one
// file. It is compared verbatim, so its wording must match the library's text.
const QString kIdentical = QStringLiteral("A cópia de segurança da base destino não foi efetuada porque a origem e o "
                                          "destino são idênticos!");

} // namespace

// Each slot is a Qt Test case. A slot ending in _data supplies the rows for the slot of the same
// name without the suffix.
class TestDestinationBackup : public QObject {
    Q_OBJECT

private slots:
    // The rows check identifier and literal quoting. SQL Server wraps the name in brackets and
    // doubles any ]. MySQL wraps it in backquotes and doubles any backquote. A single quote in the
    // file path is doubled inside the TO DISK literal.
    void backupSql_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sql");
        QTest::newRow("SQL Server") << int(Engine::SQLServer) << "Vendas" << "/p/Vendas.bak"
                                    << "BACKUP DATABASE [Vendas] TO DISK='/p/Vendas.bak' WITH INIT";
        // "a]; DROP DATABASE x; --" becomes "[a]]; DROP DATABASE x; --]": the doubled ] keeps the
        // whole text one bracketed identifier.
        QTest::newRow("SQL Server, ] and a statement in the name")
            << int(Engine::SQLServer) << "a]; DROP DATABASE x; --" << "/p/a.bak"
            << "BACKUP DATABASE [a]]; DROP DATABASE x; --] TO DISK='/p/a.bak' WITH INIT";
        // "a`b" becomes "`a``b`" and "/p/O'Neil.bak" becomes '/p/O''Neil.bak', one quoting rule
        // for each part of the statement.
        QTest::newRow("MySQL, backquote in the name") << int(Engine::MySQL) << "a`b" << "/p/O'Neil.bak"
                                                      << "BACKUP DATABASE `a``b` TO DISK='/p/O''Neil.bak' WITH INIT";
    }
    void backupSql()
    {
        QFETCH(int, engine);
        QFETCH(QString, database);
        QFETCH(QString, file);
        QFETCH(QString, sql);
        // The engine travels through the data table as an int and is cast back to Engine here.
        QCOMPARE(BackupDatabaseSql(Engine(engine), database, file), sql);
    }

    // The embedded destination: where the copy goes and when it is refused.
    void embeddedFile_data()
    {
        QTest::addColumn<QString>("destination"); // relative to the test folder
        QTest::addColumn<QString>("projectFolder");
        QTest::addColumn<QString>("link");        // a symlink made first: "link=target"
        QTest::addColumn<QString>("backup");      // expected file; empty: refused
        // The destination sits in "dados" and its backup goes to "proj", named after the file with
        // its extension changed to .bak.
        QTest::newRow("copied as name.bak") << "dados/Vendas.mdb" << "proj" << "" << "proj/Vendas.bak";
        // Only the final ".mdb" is replaced, so the inner dotted part stays. "novo/proj" does not
        // exist beforehand, so the backup has to create it.
        QTest::newRow("project folder created, last extension replaced")
            << "dados/Vendas.2024.mdb" << "novo/proj" << "" << "novo/proj/Vendas.2024.bak";
        // The destination is already proj/Vendas.bak, so the backup target equals the source and
        // the copy is refused.
        QTest::newRow("destination is its own backup") << "proj/Vendas.bak" << "proj" << "" << "";
        // "proj/../proj" names the same folder as "proj", so the refusal shows that the comparison
        // sees through "..".
        QTest::newRow("same file through ..") << "proj/Vendas.bak" << "proj/../proj" << "" << "";
        // "atalho" is a link to "dados", so atalho/Vendas.bak is the destination file itself
        // reached by another path.
        QTest::newRow("same file through a link") << "dados/Vendas.bak" << "atalho" << "atalho=dados" << "";
    }
    void embeddedFile()
    {
        QFETCH(QString, destination);
        QFETCH(QString, projectFolder);
        QFETCH(QString, link);
        QFETCH(QString, backup);
        // Each row gets its own folder, removed when the slot returns.
        QTemporaryDir dir;
        // The explicit length of 11 ("destino " is 8 bytes, plus three more) keeps the embedded
        // zero byte that a C-string constructor would cut off. This checks that the copy is
        // byte-exact for binary content.
        const QByteArray content("destino \x00\x01\xff", 11);
        const QString dest = dir.filePath(destination);
        QVERIFY(writeFile(dest, content));
        // For "atalho=dados", section 1 is the link target and section 0 is the link's name,
        // matching the argument order of QFile::link(target, linkName).
        if (!link.isEmpty())
            QVERIFY(QFile::link(dir.filePath(link.section(QLatin1Char('='), 1)),
                                dir.filePath(link.section(QLatin1Char('='), 0, 0))));
        // An older backup is replaced.
        if (!backup.isEmpty())
            QVERIFY(writeFile(dir.filePath(backup), "antigo"));

        // An embedded destination is given only by its file path in the last field; the server,
        // user and password fields stay empty.
        ConnectionFields fields{EngineChoice::Access, {}, false, {}, {}, dest};
        RecordingProgress progress;
        BackupDestinationDatabase(nullptr, DetectInstalledProviders(), fields, dir.filePath(projectFolder),
                                  QStringLiteral("Clientes"), progress);
        // The first progress line always names the destination path, whether or not the copy then
        // goes ahead.
        QStringList expected{QStringLiteral("Preparando cópia da base destino \"%1\"...").arg(dest)};
        if (backup.isEmpty()) {
            expected << kIdentical;
        } else {
            // The success message names the project folder exactly as it was passed, joined with
            // the backup's file name.
            const QString target = QDir(dir.filePath(projectFolder)).filePath(QFileInfo(backup).fileName());
            expected << QStringLiteral("Backup da base destino efetuado! Arquivo \"%1\" pronto!").arg(target);
            // The backup now holds the destination's bytes in place of the stale "antigo" content.
            QCOMPARE(bytesOf(dir.filePath(backup)), content);
        }
        QCOMPARE(progress.texts(), expected);
        QCOMPARE(bytesOf(dest), content); // never copied onto itself
    }

    // Rows a connection still holds in the write-ahead log are in the copy.
    void embeddedFileInWalMode()
    {
        QTemporaryDir dir;
        const QString dest = dir.filePath(QStringLiteral("Vendas.mdb"));
        Database holder;
        // The holder stays open for the whole test. Its rows therefore remain in the -wal file and
        // are not yet in the main file, which a plain file copy would miss.
        holder.open(EmbeddedTarget(dest));
        holder.useWalJournal();
        holder.exec(QStringLiteral("CREATE TABLE t (x TEXT)"));
        holder.exec(QStringLiteral("INSERT INTO t (x) VALUES ('guardado')"));
        // Confirms the premise: the write-ahead log file exists while the holder is open.
        QVERIFY(QFile::exists(dest + QStringLiteral("-wal")));

        ConnectionFields fields{EngineChoice::Access, {}, false, {}, {}, dest};
        RecordingProgress progress;
        const QString folder = dir.filePath(QStringLiteral("proj"));
        BackupDestinationDatabase(nullptr, DetectInstalledProviders(), fields, folder, QStringLiteral("Clientes"),
                                  progress);
        const QString backup = QDir(folder).filePath(QStringLiteral("Vendas.bak"));
        QCOMPARE(progress.texts().last(), QStringLiteral("Backup da base destino efetuado! Arquivo \"%1\" pronto!").arg(backup));
        Database copy;
        // MustExist makes a missing backup fail to open instead of silently creating an empty
        // database.
        copy.open(EmbeddedTarget(backup), Database::OpenMode::MustExist);
        QSqlQuery q = copy.select(QStringLiteral("SELECT x FROM t"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("guardado"));
    }

    // MariaDB refuses BACKUP DATABASE: its error is logged and the table is
    // written as a workbook instead, unless it has no rows.
    void serverFallback_data()
    {
        QTest::addColumn<bool>("schema");         // the database has the ZIR tables
        QTest::addColumn<QStringList>("codes");   // customers in it
        QTest::addColumn<QString>("password");    // given instead of the right one; empty: the right one
        QTest::addColumn<QStringList>("after");   // lines after the server's error
        // A placeholder that the test slot replaces with the real workbook path, which depends on
        // the temporary folder made there.
        const QString workbook = QStringLiteral("@workbook@");
        // With customers present, two lines follow the server's error: one announcing the workbook
        // copy and one naming the file.
        QTest::newRow("two rows") << true << QStringList{"C1", "C2"} << QString()
                                  << QStringList{"Efetuando cópia de segurança da base destino (em formato MS-Excel)...",
                                                 "Arquivo " + workbook + " criado!"};
        // With the ZIR tables present but empty, no workbook is written and only this notice
        // follows.
        QTest::newRow("no rows") << true << QStringList{} << QString()
                                 << QStringList{"Não há dados para cópia de segurança da base destino!"};
        // Without the ZIR tables there is nothing to read, so the backup simply reports that it
        // was not made.
        QTest::newRow("no table") << false << QStringList{} << QString()
                                  << QStringList{"A cópia de segurança da base destino não foi efetuada!"};
        // The password contains connection-string separators and a quote. The login fails, so no
        // line follows the server's error and no workbook is written.
        QTest::newRow("connection refused: nothing more") << true << QStringList{"C1"}
                                                         << QStringLiteral("Errada;PWD=x'123") << QStringList{};
    }
    void serverFallback()
    {
        QFETCH(bool, schema);
        QFETCH(QStringList, codes);
        QFETCH(QString, password);
        QFETCH(QStringList, after);
        // Creates a database on the test server. ok() is false when the server cannot be reached,
        // and error() then says why.
        test::MySqlTestDb mysql;
        QVERIFY2(mysql.ok(), qPrintable(mysql.error()));
        test::RecordingSink messages;
        if (schema) {
            Database db;
            bool newer = false;
            // Builds the ZIR tables in the new database. The out flag is not used by this test.
            QVERIFY(OpenStagingString(db, mysql.connectionString(), messages, newer));
            for (const QString &code : codes)
                db.exec(QStringLiteral("INSERT INTO Clientes (cli_Codigo, cli_Nome) VALUES (:c, :n)"),
                        {{QStringLiteral("c"), code}, {QStringLiteral("n"), QStringLiteral("Nome ") + code}});
        }
        // An empty password column means the correct password is used.
        if (password.isEmpty())
            password = test::MySqlTestDb::password();
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("proj"));
        ConnectionFields fields{EngineChoice::MySQL, test::MySqlTestDb::server(), false, test::MySqlTestDb::user(), password,
                                 mysql.name()};
        RecordingProgress progress;
        // The message sink is passed so that anything reported outside the progress lines is
        // recorded; it is checked to be empty below.
        BackupDestinationDatabase(nullptr, mysql.providers(), fields, folder, QStringLiteral("Clientes"), progress,
                                  &messages);

        const QString workbookPath = QDir(folder).filePath(QStringLiteral("Clientes-backup.xls"));
        after.replaceInStrings(QStringLiteral("@workbook@"), workbookPath);
        const QStringList texts = progress.texts();
        // Two fixed lines, "Preparando..." and the server's error, precede the row's expected
        // lines.
        QCOMPARE(texts.size(), 2 + after.size());
        QCOMPARE(texts.at(0), QStringLiteral("Preparando cópia da base destino \"%1\"...").arg(mysql.name()));
        // The server's own error: MariaDB has no BACKUP DATABASE.
        QVERIFY(!texts.at(1).isEmpty());
        // The second line must not be the success message: on MariaDB the BACKUP DATABASE
        // statement always fails.
        QVERIFY2(!texts.at(1).startsWith(QStringLiteral("Backup da base destino efetuado")), qPrintable(texts.at(1)));
        QCOMPARE(texts.mid(2), after);
        // The workbook exists only when there were customers and the fallback got past the error.
        // The refused-login row has one customer but no lines after the error, so no file is
        // expected.
        QCOMPARE(QFile::exists(workbookPath), !codes.isEmpty() && after.size() == 2);
        if (QFile::exists(workbookPath)) {
            QVERIFY(bytesOf(workbookPath).startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1"))); // BIFF8 compound file
            // Reads sheet 0; its arena holds the cells' text bytes, so each name is looked up as
            // UTF-8.
            workbook::SheetCells cells = workbook::ReadXlsSheet(workbookPath, 0);
            for (const QString &code : codes)
                QVERIFY(cells.arena().contains(("Nome " + code).toUtf8()));
        }
        QCOMPARE(messages.messages, QStringList());
        // Checks the raw progress lines, not only their texts, for any trace of the password.
        for (const QString &line : progress.lines)
            QVERIFY2(!line.contains(password), qPrintable(line));
    }
};

// QTEST_GUILESS_MAIN runs the cases without a GUI application. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestDestinationBackup)
#include "tst_destination_backup.moc"
