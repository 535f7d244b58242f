// "zirassist run" end to end: a project made by the command line, small
// source files, the decisions of --decide, and what the staging file, the
// project file, the log and the archive hold afterwards.
#include "../common_test/run_program.h"
#include "../common_test/file_bytes.h"
#include "../db/loopback.h"
#include "settings/ini_file.h"

#include <QDateTime>
#include <QDir>
#include <QMap>
#include <QSet>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <QDirIterator>
#include <QScopeGuard>

#include <csignal>
#include <sys/stat.h>

namespace {

// The last time-stamped line of the output: the run's counts follow it.
QString lastLogLine(const QString &out)
{
    // Trimming removes the trailing newline, so the last element is a real line. The scan runs
    // from the end, and an output with no stamped line yields an empty string.
    const QStringList lines = out.trimmed().split(QLatin1Char('\n'));
    // Only the date and the T are matched. The count lines printed at the end (e.g. "Novos: 2")
    // lack them, so they are passed over.
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT"));
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (stamp.match(*line).hasMatch())
            return *line;
    }
    return {};
}

} // namespace

// Tests of "run" through the real program binary. Most tests call project() for a fresh folder
// with one project named Teste, write sources with file(), run, then inspect the staging database
// through sqlite(), and the log, archive and rejected-record files on disk.
class TestRunCommand : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    // Set by project() from the id that "project new" prints. Archives and rejected-record files
    // are looked for there unless a test moves the project folder.
    QString m_folder; // the project's own folder

    using Result = zira::test::ProgramResult;

    // Environment for runs started directly with QProcess rather than through RunProgram.
    // ZIRA_HOME points the program at the temporary folder, and DISPLAY is removed so the child
    // sees no graphical display.
    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("ZIRA_HOME", m_home->path());
        e.remove("DISPLAY");
        return e;
    }

    // Passes the temporary folder for both folder arguments RunProgram takes. m_home must be set
    // first, either by project() or by the test itself.
    Result run(const QStringList &args) { return zira::test::RunProgram(args, m_home->path(), m_home->path()); }

    // The staging database is taken to be the single .mdb file in the program folder. Zero or
    // several give "sem banco", which no expected result equals, so the comparison fails instead
    // of querying the wrong file.
    QString sqlite(const QString &sql)
    {
        const QStringList mdb = QDir(m_home->path()).entryList({"*.mdb"});
        if (mdb.size() != 1)
            return QStringLiteral("sem banco");
        QProcess p;
        p.start("/usr/bin/sqlite3", {QDir(m_home->path()).filePath(mdb.first()), sql});
        // Errors from sqlite3 go to standard error, which is not read, so they show up as an empty
        // result.
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // Writes the bytes under name, which may include an existing subfolder, and returns the full
    // path. An earlier file of that name is overwritten, which lets tests change a source between
    // runs while reusing its path.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(m_home->path()).filePath(name);
        zira::test::writeAll(path, bytes);
        return path;
    }

    // A fresh program folder with one project, its options set.
    void project(const QStringList &settings = {})
    {
        // Destroys any earlier temporary folder, so each call starts with only this project.
        m_home = std::make_unique<QTemporaryDir>();
        const Result created = run({"project", "new", "Teste"});
        QCOMPARE(created.exitCode, 0);
        // The printed id is also the name of the project's folder under the program folder.
        m_folder = QDir(m_home->path()).filePath(created.out.trimmed());
        QVERIFY(QFileInfo(m_folder).isDir());
        // No backups: the tests look at the project folder's files.
        zira::test::writeAll(QDir(m_home->path()).filePath("zirassist.ini"), "[SZIRA]\r\nAutoBkp=0\r\n");
        // All settings go through one "project set" call. A failure here returns from project()
        // only, with the test already marked failed.
        if (!settings.isEmpty()) {
            const Result r = run(QStringList{"project", "set", "Teste"} + settings);
            QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        }
    }

private slots:
    // Each row gives project settings, source bytes, extra run arguments, the Clientes rows
    // expected afterwards (pipe-joined, ordered by code), and text expected in both the output and
    // the log.
    void decisions_data()
    {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("logged");
        // Three columns. Rows without a taxpayer number end in ';' so they still have three
        // fields.
        const QByteArray header = "cli_Codigo;cli_Nome;cli_RegFederal\r\n";
        const QStringList byCode{"opc_ClienteCodigo=1", "opc_ChecarInscricao=1"};
        // With code matching on, the second 001 is a duplicate. This answer stores its name over
        // the first record's, so one row remains.
        QTest::newRow("duplicate, 4=1 updates the first")
            << byCode << header + "001;Ana;\r\n001;Bia;\r\n" << QStringList{"--overwrite", "--decide", "4=1"} << "001|Bia"
            << "Duplicidade (reg#2@c.csv>Clientes): O registro fonte já existe no arquivo destino.";
        // This answer skips the second 001 and keeps the first record's name.
        QTest::newRow("duplicate, 4=5 skips it")
            << byCode << header + "001;Ana;\r\n001;Bia;\r\n" << QStringList{"--overwrite", "--decide", "4=5"} << "001|Ana"
            << "Duplicidade (reg#2@c.csv>Clientes): O registro fonte já existe no arquivo destino.";
        // A 55-character name is stored cut to 50 characters, the length shown in the expected
        // row.
        QTest::newRow("long name, 1=1 truncates")
            << byCode << header + "001;" + QByteArray(55, 'x') + ";\r\n" << QStringList{"--decide", "1=1"}
            << "001|" + QString(50, 'x') << "excede o tamanho do campo \"Nome\" destino.";
        // Clearing the invalid number stores the record with an empty third column, which coalesce
        // turns into a trailing pipe.
        QTest::newRow("invalid CNPJ, 5=1 clears it")
            << byCode << header + "001;Ana;12345678000100\r\n" << QStringList{"--decide", "5=1"} << "001|Ana|"
            << "Validade (reg#1@c.csv>Clientes): CPF/CNPJ \"12345678000100\" do arquivo fonte é inválido.";
        // Skipping leaves out the whole first record; only the valid second one is stored.
        QTest::newRow("invalid CNPJ, 5=5 skips it")
            << byCode << header + "001;Ana;12345678000100\r\n002;Bia;11222333000181\r\n" << QStringList{"--decide", "5=5"}
            << "002|Bia|11222333000181" << "CPF/CNPJ \"12345678000100\" do arquivo fonte é inválido.";
        // "Silva; Souza" splits into two fields, giving four against the header's three. The
        // record is left out with no decision asked, and the run still exits 0.
        QTest::newRow("misaligned record left out")
            << byCode << header + "001;Ana;\r\n002;Silva; Souza;\r\n" << QStringList{} << "001|Ana|"
            << "Exceção (reg#2@c.csv>Clientes): O registro fonte tem 4 campos; o cabeçalho tem 3.";
        // With code matching off, records are matched by taxpayer number. Both share one, so the
        // second overwrites the first, code included.
        QTest::newRow("customers matched by taxpayer number")
            << QStringList{"opc_ClienteCodigo=0"} << header + "001;Ana;11222333000181\r\n002;Bia;11222333000181\r\n"
            << QStringList{"--overwrite", "--decide", "4=1"} << "002|Bia|11222333000181" << "Duplicidade (reg#2";
        // Different taxpayer numbers make the second record new, but its code is already taken.
        // The answer skips it and keeps the first record.
        QTest::newRow("code of another customer, 6=5 skips it")
            << QStringList{"opc_ClienteCodigo=0"} << header + "001;Ana;11222333000181\r\n001;Bia;11444777000161\r\n"
            << QStringList{"--decide", "6=5"} << "001|Ana|11222333000181"
            << "Duplicidade (reg#2@c.csv>Clientes): Código \"001\" do arquivo fonte já pertence a outro registro do destino.";
    }
    void decisions()
    {
        QFETCH(QStringList, settings);
        QFETCH(QByteArray, rows);
        QFETCH(QStringList, args);
        QFETCH(QString, stored);
        QFETCH(QString, logged);
        project(settings);
        const QString source = file("c.csv", rows);
        // The project name is given in lower case, so run finds projects regardless of case.
        const Result r = run(QStringList{"run", "--project", "teste", "--table", "Clientes", "--source", source} + args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        // Expected rows with two pipes include the taxpayer number. coalesce turns a NULL into
        // empty text so a cleared number reads as "001|Ana|".
        const QString columns = stored.count('|') == 2 ? "cli_Codigo || '|' || cli_Nome || '|' || coalesce(cli_RegFederal, '')"
                                                        : "cli_Codigo || '|' || cli_Nome";
        QCOMPARE(sqlite("SELECT " + columns + " FROM Clientes ORDER BY cli_Codigo"), stored);
        QVERIFY2(r.out.contains(logged), qPrintable(r.out));
        // Every line on standard output is a time-stamped log line, as in the .log.
        const QString log = QString::fromUtf8(zira::test::readAll(QDir(m_home->path()).filePath(
            QDir(m_home->path()).entryList({"*.log"}).value(0))));
        QVERIFY(log.contains(logged));
        // Without the multiline option, ^ anchors at the start of the whole output. This checks
        // the first line's stamp: date, time and UTC offset, then a space.
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d ").match(r.out).hasMatch());
    }

    // A second run in update mode counts its records by what became of them.
    void countsAtTheEnd()
    {
        // Only code matching is set. rulesFromTheProjectFile has to set UpdateOnly=0 to get
        // overwrite mode, so these runs are in update mode.
        project({"opc_ClienteCodigo=1"});
        const QStringList args = {"run", "--project", "Teste", "--table", "Clientes", "--source"};
        // The first run inserts both records, giving two new and nothing else.
        Result r = run(args + QStringList{file("a.csv", "cli_Codigo;cli_Nome\r\n001;Ana\r\n002;Bia\r\n")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY2(r.out.contains("Novos: 2\nAlterados: 0\nSem alteração: 0\nRejeitados: 0\n"), qPrintable(r.out));
        // Against the first run, 001 is unchanged, 002 has a new name and 003 is new. The expected
        // totals show nothing rejected though 003 comes twice, and the four records are counted as
        // three outcomes.
        r = run(args + QStringList{file("b.csv", "cli_Codigo;cli_Nome\r\n001;Ana\r\n002;Bia Lima\r\n003;Caio\r\n"
                                                 "003;Caio Souza\r\n")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY2(r.out.contains("Novos: 1\nAlterados: 1\nSem alteração: 1\nRejeitados: 0\n"), qPrintable(r.out));
    }

    void rejectedRecordsFile()
    {
        // A duplicate in overwrite mode is rejected, which makes the run write a rejected-records
        // file into the project's folder.
        project({"opc_ClienteCodigo=1"});
        const QString source = file("c.csv", "cli_Codigo;cli_Nome\r\n001;Ana\r\n001;Bia \"B\"\r\n");
        const Result r = run({"run", "--project", "Teste", "--table", "Clientes", "--source", source, "--overwrite"});
        QCOMPARE(r.exitCode, 0);
        const QStringList rejected = QDir(m_folder).entryList({"Clientes_rejeitados_*.csv"});
        QCOMPARE(rejected.size(), 1);
        QVERIFY(r.out.contains("Registros rejeitados: " + QDir(m_folder).filePath(rejected.first())));
        // The file repeats the source header plus a Motivo column and ends lines in CRLF. A field
        // holding quotes is enclosed in quotes, with each inner quote doubled. The reason is
        // written in a single-byte encoding, not UTF-8.
        QCOMPARE(zira::test::readAll(QDir(m_folder).filePath(rejected.first())),
                 QByteArray("cli_Codigo;cli_Nome;Motivo\r\n001;\"Bia \"\"B\"\"\";Duplicidade (reg#2@c.csv>Clientes): O "
                            "registro fonte j\xE1 existe no arquivo destino.\r\n"));
    }

    // A full disk under the project folder (a 16 KiB file system of a mount
    // namespace of its own): the rejected records cannot all be kept, so the
    // run says so, naming the file and the reason, and leaves no file at all.
    void rejectedRecordsOnAFullDisk()
    {
        {
            // A quick unshare -m tells whether this machine allows private mount namespaces; if
            // not, the test is skipped, not failed.
            QProcess probe;
            probe.start("unshare", {"-m", "true"});
            if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
                QSKIP("unshare -m is not permitted here: a small file system cannot be mounted");
        }
        project({"opc_ClienteCodigo=1"});
        // The project folder is moved to this folder so the rejected-records file lands on the
        // small mount.
        const QString folder = QDir(m_home->path()).filePath("cheio");
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(run({"project", "set", "Teste", "Project.Folder=" + folder}).exitCode, 0);
        QByteArray rows = "cli_Codigo;cli_Nome\r\n";
        // Every row uses code 001, so in overwrite mode all but the first are duplicates. That
        // gives about 100 KiB of rejected lines against a 16 KiB file system.
        for (int i = 0; i < 1000; ++i)
            rows += "001;Nome " + QByteArray::number(i) + "\r\n"; // all but the first rejected: about 100 KiB
        const QString source = file("c.csv", rows);

        QProcess p;
        QProcessEnvironment e = env();
        // Without this, the system's error text could be translated and the English reason in the
        // pattern below would not match.
        e.insert("LC_ALL", "C"); // the system's reason in English
        p.setProcessEnvironment(e);
        p.setWorkingDirectory(m_home->path());
        // Inside a mount namespace of its own, the script mounts a 16 KiB tmpfs over the folder,
        // exiting 77 if that fails. It then runs the program, prints its exit status and lists the
        // folder. The test's own view of the folder never changes. Positional arguments: $0 is
        // "sh", $1 the folder, $2 the binary, $3 the source.
        p.start("unshare", {"-m", "sh", "-c",
                            "mount -t tmpfs -o size=16k tmpfs \"$1\" || exit 77\n"
                            "\"$2\" run --project Teste --table Clientes --source \"$3\" --overwrite\n"
                            "echo \"saida=$?\"\n"
                            "ls -A \"$1\"\n",
                            "sh", folder, ZIRA_BINARY, source});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // 77 is the script's own code for a failed mount, kept apart from the program's exit codes
        // 0 to 2.
        if (p.exitCode() == 77)
            QSKIP("a tmpfs cannot be mounted here");
        // Records that could not be kept make the run fail.
        QVERIFY2(out.contains("\nsaida=1\n"), qPrintable(out + p.readAllStandardError()));
        // The file name is the table, "_rejeitados_", 14 digits and .csv, followed by the system's
        // reason.
        const QRegularExpression failure("Não foi possível gravar os registros rejeitados em "
                                         + QRegularExpression::escape(folder)
                                         + "/Clientes_rejeitados_\\d{14}\\.csv: No space left on device\n");
        QVERIFY2(failure.match(out).hasMatch(), qPrintable(out.right(2000)));
        QVERIFY(!out.contains("Registros rejeitados gravados em"));
        QVERIFY(!out.contains("Registros rejeitados: "));
        // ls -A prints after the status line and prints nothing for an empty folder. So output
        // ending in the status line shows the partial file was removed. The tmpfs disappears with
        // the namespace, so this listing is the only look at it.
        QVERIFY2(out.endsWith("saida=1\n"), qPrintable(out.right(500))); // nothing left in the folder
    }

    // Under a file-size limit the program is not killed (SIGXFSZ): the write
    // fails and the run says which file and why.
    void rejectedRecordsPastTheSizeLimit()
    {
        if (QStandardPaths::findExecutable("prlimit").isEmpty())
            QSKIP("prlimit is not installed");
        project({"opc_ClienteCodigo=1"});
        const QString folder = QDir(m_home->path()).filePath("limite");
        // The folder is not created here, so the run itself has to make it.
        QCOMPARE(run({"project", "set", "Teste", "Project.Folder=" + folder}).exitCode, 0);
        // Room for the staging file to change, not for the rejected records.
        const qint64 staging = QFileInfo(QDir(m_home->path()).filePath(QDir(m_home->path()).entryList({"*.mdb"}).value(0))).size();
        QVERIFY(staging > 0);
        // limit is the staging size plus 131072 bytes. For example, a 1048576-byte staging file
        // gives a limit of 1179648 bytes.
        const qint64 limit = staging + (128 << 10);
        QByteArray rows = "cli_Codigo;cli_Nome\r\n";
        // The row count grows with the limit. For a limit of 1179648 it is 14745 + 1000 = 15745
        // rows, all but the first rejected in overwrite mode.
        for (qint64 i = 0; i < limit / 80 + 1000; ++i)
            rows += "001;Nome " + QByteArray::number(i) + "\r\n";
        const QString source = file("c.csv", rows);

        QProcess p;
        QProcessEnvironment e = env();
        e.insert("LC_ALL", "C");
        p.setProcessEnvironment(e);
        p.setWorkingDirectory(m_home->path());
        // prlimit --fsize sets the child's file-size limit, and writes past it fail with "File too
        // large". SIGXFSZ would otherwise end the process, so the NormalExit and exit code 1
        // checks below show the program survived the signal.
        p.start("prlimit", {"--fsize=" + QString::number(limit), ZIRA_BINARY, "run", "--project", "Teste", "--table",
                            "Clientes", "--source", source, "--overwrite"});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        const QRegularExpression failure("Não foi possível gravar os registros rejeitados em " + QRegularExpression::escape(folder)
                                         + "/Clientes_rejeitados_\\d{14}\\.csv: File too large\n");
        QVERIFY2(failure.match(out).hasMatch(), qPrintable(out.right(2000)));
        QVERIFY(!out.contains("Registros rejeitados: "));
        // The folder must be empty, hidden files included, so the partial rejected-records file
        // was removed.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        // The log outgrows the limit too: reported once, naming it; what fitted stays.
        const QString err = QString::fromUtf8(p.readAllStandardError());
        const QString log = QDir(m_home->path()).filePath(QDir(m_home->path()).entryList({"*.log"}).value(0));
        // The log failure is reported exactly once, however many log lines could not be written
        // afterwards.
        QCOMPARE(err.count("File too large"), 1);
        QVERIFY2(err.contains("Não foi possível gravar " + log + ": File too large"), qPrintable(err));
        // The log is exactly the limit long: writes filled it up to the limit, and that part was
        // kept, not truncated.
        QCOMPARE(QFileInfo(log).size(), limit);
    }

    // The rules come from the project file; an option changes them for one
    // run and is never written back.
    void rulesFromTheProjectFile()
    {
        project({"opc_ClienteCodigo=1", "Clientes.UpdateOnly=0", "Clientes.IgnoreEmpty=0"});
        // The project file is the .ini in the program folder whose name contains "-". That tells
        // it apart from zirassist.ini.
        const QString ini = QDir(m_home->path()).filePath(QDir(m_home->path()).entryList({"*.ini"}).filter("-").value(0));
        const QString source = file("c.csv", "cli_Codigo;cli_Nome\r\n001;Ana\r\n001;Bia\r\n");
        // Overwrite mode comes only from the project file here; no mode option is given.
        Result r = run({"run", "--project", "Teste", "--table", "Clientes", "--source", source, "--decide", "4=1"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        // Overwrite mode: the second 001 is a duplicate of the first, answered Substituir.
        QVERIFY2(r.out.contains("Modo: sobrepor todos os dados; campos vazios gravados."), qPrintable(r.out));
        QVERIFY2(r.out.contains("Duplicidade (reg#2@c.csv>Clientes)"), qPrintable(r.out));
        QCOMPARE(sqlite("SELECT cli_Codigo || '|' || cli_Nome FROM Clientes"), QString("001|Bia"));
        // The run does not change the stored rules: the project file still has both 0 values.
        QVERIFY(zira::test::readAll(ini).contains("UpdateOnly=0"));
        QVERIFY(zira::test::readAll(ini).contains("IgnoreEmpty=0"));

        // The same path gets new content, so the next run's source is this single record.
        file("c.csv", "cli_Codigo;cli_Nome\r\n001;Cida\r\n");
        // --update and --ignore-empty hold for this run only. The output reports update mode, the
        // existing 001 is updated in place, and no duplicate is raised.
        r = run({"run", "--project", "Teste", "--table", "Clientes", "--source", source, "--update", "--ignore-empty"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY2(r.out.contains("Modo: apenas atualizar; campos vazios ignorados."), qPrintable(r.out));
        QVERIFY(!r.out.contains("Duplicidade"));
        QCOMPARE(sqlite("SELECT cli_Codigo || '|' || cli_Nome FROM Clientes"), QString("001|Cida"));
        // The project file still has the stored 0 values, and no 1 was written back for this run's
        // options.
        const QByteArray after = zira::test::readAll(ini);
        QVERIFY2(after.contains("UpdateOnly=0") && after.contains("IgnoreEmpty=0"), after.constData());
        QVERIFY(!after.contains("UpdateOnly=1") && !after.contains("IgnoreEmpty=1"));
    }

    // A layout chosen in the wizard holds for its file; --layout wins over
    // it for one run and leaves it stored.
    void layoutChosenAndGiven()
    {
        project({"opc_ClienteCodigo=1"});
        const QString source = file("c.csv", "cli_Codigo;cli_Nome\r\n001;Ana\r\n002;Bia\r\n");
        const QStringList args{"run", "--project", "Teste", "--table", "Clientes", "--source", source};
        Result r = run(args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        const QString ini = QDir(m_home->path()).filePath(QDir(m_home->path()).entryList({"*.ini"}).filter("-").value(0));
        {
            // Edits the project file directly, as the wizard would. Type 3 replaces the 1 the
            // first run stored (the default 9 tells an absent key apart), and the chosen flag
            // marks it as picked. The block ends the IniFile before the next run reads the file,
            // and flush must report success.
            zira::IniFile project(ini, zira::IniFile::Access::Private);
            QCOMPARE(project.readInteger("Clientes", "Type", 9), 1);
            project.writeInteger("Clientes", "Type", 3);
            project.writeBool("Clientes", "ZiraTypeChosen", true);
            QVERIFY(project.flush());
        }
        r = run(args);
        // With the stored layout, the columns named by the stored relations are not found, so the
        // run fails with exit 1 before loading anything.
        QCOMPARE(r.exitCode, 1);
        // Read with commas, the file has no column of the stored relations.
        QVERIFY2(r.err.contains("que c.csv não tem"), qPrintable(r.err));

        // --layout semicolon overrides the stored layout for this run only, and both records load.
        r = run(args + QStringList{"--layout", "semicolon"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY2(r.out.contains("Layout Delimited(;) informado na linha de comando."), qPrintable(r.out));
        QCOMPARE(sqlite("SELECT cli_Codigo || '|' || cli_Nome FROM Clientes ORDER BY 1"), QString("001|Ana\n002|Bia"));
        // Afterwards the stored Type is still 3 and the flag is still set. The Schema.ini beside
        // the source records FixedLength for c.csv, not the semicolon layout of this run.
        const zira::IniFile after(ini);
        QCOMPARE(after.readInteger("Clientes", "Type", 9), 3);
        QVERIFY(after.readBool("Clientes", "ZiraTypeChosen", false));
        QCOMPARE(zira::IniFile(QDir(m_home->path()).filePath("Schema.ini")).readString("c.csv", "Format"),
                 QString("FixedLength"));
    }

    void productsMatchedByBarcodeAndAutomaticCodes()
    {
        // Automatic bar codes start at "0500" and keep its four digits: A gets 0500 and B gets
        // 0501.
        project({"Produtos.CodbarAuto=1", "Produtos.CodbarStart=0500"});
        const QString source = file("p.csv", "pro_Codigo;pro_Descricao\r\nA;Um\r\nB;Dois\r\n");
        Result r = run({"run", "--project", "Teste", "--table", "Produtos", "--source", source});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QCOMPARE(sqlite("SELECT pro_Codigo || '|' || pro_CodBarras FROM Produtos ORDER BY 1"), QString("A|0500\nB|0501"));
        // The next start is stored: a second run continues the sequence.
        file("p.csv", "pro_Codigo;pro_Descricao\r\nC;Tres\r\n");
        // The stored next start is 0502, so a second run continues the sequence.
        r = run({"run", "--project", "Teste", "--table", "Produtos", "--source", source});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QCOMPARE(sqlite("SELECT pro_CodBarras FROM Produtos WHERE pro_Codigo = 'C'"), QString("0502"));
        // A start given for one run numbers that run only: the project's
        // sequence goes on where it stood.
        file("p.csv", "pro_Codigo;pro_Descricao\r\nD;Quatro\r\n");
        // --barcode-start numbers only this run. The following run without it gives 0503, so 0900
        // was never stored.
        r = run({"run", "--project", "Teste", "--table", "Produtos", "--source", source, "--barcode-start", "0900"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QCOMPARE(sqlite("SELECT pro_CodBarras FROM Produtos WHERE pro_Codigo = 'D'"), QString("0900"));
        file("p.csv", "pro_Codigo;pro_Descricao\r\nE;Cinco\r\n");
        r = run({"run", "--project", "Teste", "--table", "Produtos", "--source", source});
        QCOMPARE(sqlite("SELECT pro_CodBarras FROM Produtos WHERE pro_Codigo = 'E'"), QString("0503"));

        // Only the bar code related (a project without stored relations):
        // the products are matched on it.
        project();
        const QString first = file("p.csv", "pro_Codigo;pro_CodBarras;pro_Descricao\r\nA;0500;Um\r\n");
        QCOMPARE(run({"run", "--project", "Teste", "--table", "Produtos", "--source", first}).exitCode, 0);
        // The project file forgets the first run's relations, so the next
        // source is related automatically: by its bar code only.
        zira::test::writeAll(QDir(m_home->path()).filePath(QDir(m_home->path()).entryList({"*.ini"}).filter("-").value(0)), "");
        const QString byBarcode = file("b.csv", "pro_CodBarras;pro_Descricao\r\n0500;Novo nome\r\n");
        // This source has no code column, so the record is found by bar code alone. It keeps code
        // A and gets the new description.
        r = run({"run", "--project", "Teste", "--table", "Produtos", "--source", byBarcode});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QCOMPARE(sqlite("SELECT pro_Codigo || '|' || pro_Descricao FROM Produtos WHERE pro_CodBarras = '0500'"),
                 QString("A|Novo nome"));
    }

    void updateModeWithoutKeyStops()
    {
        // With code matching on, a source with neither the code column nor another key column has
        // nothing to match on. The run stops before inserting anything.
        project({"opc_ClienteCodigo=1"});
        const QString source = file("c.csv", "cli_Nome;cli_Contato\r\nAna;Bia\r\n");
        const Result r = run({"run", "--project", "Teste", "--table", "Clientes", "--source", source});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.contains("Não há referência a qualquer chave primária (Código) para Clientes."));
        QCOMPARE(sqlite("SELECT count(*) FROM Clientes"), QString("0"));
    }

    // A source without records, or without a known extension, says so and fails.
    void oddSources_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("said");
        // A header with no data rows is reported as a source without records.
        QTest::newRow("header only") << "c.csv" << QByteArray("cli_Codigo;cli_Nome\r\n") << "O arquivo fonte não possui registros.";
        // An empty file gets its own message, different from the header-only case.
        QTest::newRow("empty") << "c.csv" << QByteArray() << "está vazio.";
        // The content is valid CSV, but the .dat extension alone makes the source unrecognized.
        QTest::newRow("unknown extension") << "c.dat" << QByteArray("cli_Codigo;cli_Nome\r\n1;Ana\r\n")
                                           << "Extensão ou tipo de arquivo não identificado!";
    }
    void oddSources()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, said);
        project({"opc_ClienteCodigo=1"});
        const Result r = run({"run", "--project", "Teste", "--table", "Clientes", "--source", file(name, bytes)});
        QCOMPARE(r.exitCode, 1);
        // The message may go to either stream, so both are searched.
        QVERIFY2((r.out + r.err).contains(said), qPrintable(r.out + r.err));
    }

    // With no column related, the message names the fields the table expects
    // (Estados has no field prefix to guess from).
    void nothingRelatedNamesTheFields()
    {
        project();
        // The headers match no field name, since the table's fields use a prefix, so nothing is
        // related automatically and the run fails before loading.
        const QString source = file("e.csv", "Sigla;Estado\r\nXX;Novo\r\n");
        const Result r = run({"run", "--project", "Teste", "--table", "Estados", "--source", source});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("Nenhuma coluna de e.csv foi relacionada a um campo de Estados. Campos esperados: uf_Sigla, uf_Nome"),
                 qPrintable(r.err));
    }

    // Relations kept by the project file: a run that stopped before its
    // validation keeps none; project set writes and removes one; a missing key
    // column stops the run; --relate auto relates afresh.
    void relationsOnTheCommandLine()
    {
        project();
        const QString projectFile = QDir(m_home->path()).filePath(QDir(m_home->path()).entryList({"*.ini"}).filter("-").value(0));
        // Returns the project file's lines starting with "pro_", the stored relations of Produtos,
        // in the order they appear in the file.
        const auto stored = [&] {
            QStringList keys;
            for (const QByteArray &line : zira::test::readAll(projectFile).split('\n'))
                if (line.startsWith("pro_"))
                    keys << QString::fromUtf8(line.trimmed());
            return keys;
        };
        // Every call overwrites the same p.csv, so each run sees only the bytes given.
        const auto runOn = [&](const QByteArray &bytes, const QStringList &extra = {}) {
            return run(QStringList{"run", "--project", "Teste", "--table", "Produtos", "--source", file("p.csv", bytes)} + extra);
        };
        // No column names a key, so the run stops, and nothing is stored because the run never
        // reached validation.
        Result r = runOn("pro_Descricao;pro_Preco\r\nUm;1,5\r\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.contains("Não há referência a qualquer chave primária (Cód.Barras+Código) para"), qPrintable(r.out));
        QCOMPARE(stored(), QStringList{});

        // Setting a relation writes it to the project file as field=column.
        QCOMPARE(run({"project", "set", "Teste", "Produtos.pro_Codigo=Codigo"}).exitCode, 0);
        QCOMPARE(stored(), QStringList{"pro_Codigo=Codigo"});
        // Only the stored relation is used. The column named exactly like a field is still
        // reported as unrelated, along with the extra column.
        r = runOn("Codigo;pro_Descricao;Extra\r\nB;Dois;x\r\n");
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QCOMPARE(sqlite("SELECT pro_Codigo FROM Produtos"), QString("B"));
        QVERIFY2(r.out.contains("Colunas de p.csv sem relação: pro_Descricao, Extra."), qPrintable(r.out));

        // A stored key relation whose column the source lacks stops the run, naming the key and
        // the column.
        r = runOn("pro_Descricao;pro_Preco\r\nTres;1\r\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("A chave pro_Codigo (Código) está relacionada à coluna \"Codigo\", que p.csv não tem."),
                 qPrintable(r.err));

        // --relate auto relates afresh by column names equal to field names and replaces the
        // stored relations with both it found.
        r = runOn("pro_Codigo;pro_Descricao\r\nC;Tres\r\n", {"--relate", "auto"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QCOMPARE(stored(), (QStringList{"pro_Codigo=pro_Codigo", "pro_Descricao=pro_Descricao"}));
        // A stored relation without a column in this source is only reported, not fatal, since it
        // is not a key. Record D is still inserted.
        r = runOn("pro_Codigo;pro_Preco\r\nD;2\r\n");
        QVERIFY2(r.out.contains("Relações guardadas sem coluna em p.csv: pro_Descricao=pro_Descricao."), qPrintable(r.out));
        QCOMPARE(sqlite("SELECT group_concat(pro_Codigo) FROM Produtos"), QString("B,C,D"));

        // Setting an existing relation replaces its column and keeps the other relation.
        QCOMPARE(run({"project", "set", "Teste", "Produtos.pro_Descricao=Nome"}).exitCode, 0);
        QCOMPARE(stored(), (QStringList{"pro_Codigo=pro_Codigo", "pro_Descricao=Nome"}));
        // An empty value removes the relation from the project file.
        QCOMPARE(run({"project", "set", "Teste", "Produtos.pro_Descricao="}).exitCode, 0);
        QCOMPARE(stored(), QStringList{"pro_Codigo=pro_Codigo"});
        // A field that cannot be related is refused with exit 1, naming the field and the table.
        r = run({"project", "set", "Teste", "Produtos.pro_Nada=X"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("O campo pro_Nada não pode ser relacionado na tabela Produtos"), qPrintable(r.err));
    }

    void defaultsComeBeforeRequiredChecks()
    {
        // uf_Desconto is NOT NULL with a default and no relation feeds it.
        project();
        const QString source = file("e.csv", "uf_Sigla;uf_Nome\r\nXX;Novo\r\n");
        // --no-ignore-empty makes empty fields count. The field missing from the source still gets
        // its default, 0.0, before required fields are checked, so no "requerido" complaint
        // appears.
        const Result r = run({"run", "--project", "Teste", "--table", "Estados", "--source", source, "--no-ignore-empty"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY(!r.out.contains("requerido"));
        QCOMPARE(sqlite("SELECT uf_Nome || '|' || uf_Desconto FROM Estados WHERE uf_Sigla = 'XX'"), QString("Novo|0.0"));
    }

    void cancelDeliversNothingAndKeepsPosted()
    {
        // Archive making is on, which is what lets the checks below show that a cancelled run
        // delivers no archive.
        project({"opc_ClienteCodigo=1", "KPX.Make=1"});
        // The 60-character name raises the same decision as the long-name row of decisions_data.
        // Here answer 2 cancels the run, as the expected message shows.
        const QString source = file("c.csv", "cli_Codigo;cli_Nome\r\n001;Ana\r\n002;" + QByteArray(60, 'x') + "\r\n003;Cid\r\n");
        const Result r = run({"run", "--project", "Teste", "--table", "Clientes", "--source", source, "--decide", "1=2"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.contains("Processo cancelado!"));
        // No archive is left in the program folder or the project folder.
        QVERIFY(QDir(m_home->path()).entryList({"*.KPX"}).isEmpty());
        QVERIFY(QDir(m_folder).entryList({"*.KPX"}).isEmpty());
        // The record handled before the cancel stays in staging, and the one after it never
        // arrives.
        QCOMPARE(sqlite("SELECT cli_Codigo FROM Clientes"), QString("001"));
    }

    void archiveDelivered()
    {
        project({"opc_ClienteCodigo=1", "KPX.Make=1"});
        const QString source = file("c.csv", "cli_Codigo;cli_Nome\r\n001;Ana\r\n");
        const Result r = run({"run", "--project", "Teste", "--table", "Clientes", "--source", source});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        // The archive goes only to the project's folder, not the program folder.
        QVERIFY(QDir(m_home->path()).entryList({"*.KPX"}).isEmpty());
        const QStringList kpx = QDir(m_folder).entryList({"Clientes_*.KPX"});
        QCOMPARE(kpx.size(), 1);
        // The last stamped line names the archive's full path, so the counts printed after it do
        // not count.
        QVERIFY(lastLogLine(r.out).endsWith("Arquivo " + QDir(m_folder).filePath(kpx.first()) + " criado!"));
        // Each archive field is quoted and followed by ';', starting with the code and then the
        // name.
        QVERIFY(zira::test::readAll(QDir(m_folder).filePath(kpx.first())).startsWith("\"001\";\"Ana\";"));
    }

    // Brazilian thousands reach the staging table and the archive as meant.
    void numbersReachTheArchive()
    {
        project({"KPX.Make=1"});
        // "1.500" and "2.000" use '.' as the thousands separator, while a plain 7 has none.
        const QString source = file("p.csv", "pro_Codigo;pro_Preco;pro_Estoque\r\nA;1.500;1.500\r\nB;2.000;7\r\n");
        const Result r = run({"run", "--project", "Teste", "--table", "Produtos", "--source", source});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        // All three values arrive as whole thousands where a separator was present.
        QCOMPARE(sqlite("SELECT pro_Codigo || '|' || pro_Preco || '|' || pro_Estoque FROM Produtos ORDER BY 1"),
                 QString("A|1500|1500\nB|2000|7"));
        const QStringList kpx = QDir(m_folder).entryList({"Produtos_*.KPX"});
        QCOMPARE(kpx.size(), 1);
        // The price 1500 appears in the archive zero-padded with two decimals.
        QVERIFY(zira::test::readAll(QDir(m_folder).filePath(kpx.first())).contains(";01500.00;"));
    }

    // What the program writes beside its projects holds customers' records and
    // passwords: private to the user whatever the umask. The source's Schema.ini
    // lies in the customer's folder and keeps the customer's modes.
    void filesArePrivate_data()
    {
        // Modes are octal; 0 means no Schema.ini exists before the run.
        QTest::addColumn<int>("schemaBefore"); // mode of a Schema.ini there before the run; 0: none
        QTest::addColumn<int>("schemaAfter");
        // A Schema.ini made by the run follows the umask (0644 under 022). One already there keeps
        // its 0664.
        QTest::newRow("new Schema.ini") << 0 << 0644;
        QTest::newRow("existing Schema.ini") << 0664 << 0664;
    }
    void filesArePrivate()
    {
        QFETCH(int, schemaBefore);
        QFETCH(int, schemaAfter);
        // A fixed umask of 022 makes the expected modes independent of the environment. The scope
        // guard restores the old umask on every return, including failed checks.
        const mode_t umaskBefore = ::umask(022);
        const auto restore = qScopeGuard([&] { ::umask(umaskBefore); });
        QTemporaryDir tmp;
        // The program folder is not created beforehand, so the mode of the folder the program
        // makes is checked too.
        const QString home = tmp.filePath("programa"); // made by the program
        const QString customer = tmp.filePath("cliente");
        QVERIFY(QDir().mkpath(customer));
        // Runs with home as the program folder and tmp as the other folder argument.
        const auto runHere = [&](const QStringList &args) { return zira::test::RunProgram(args, home, tmp.path()); };
        QCOMPARE(runHere({"project", "new", "Teste"}).exitCode, 0);
        const Result set = runHere({"project", "set", "Teste", "opc_ClienteCodigo=1", "KPX.Make=1"});
        QVERIFY2(set.exitCode == 0, qPrintable(set.err));
        const QString schemaIni = QDir(customer).filePath("Schema.ini");
        if (schemaBefore != 0) {
            zira::test::writeAll(schemaIni, "[outro.csv]\r\nFormat=Delimited(;)\r\n");
            // chmod sets the exact starting mode regardless of the umask.
            QVERIFY(::chmod(QFile::encodeName(schemaIni).constData(), mode_t(schemaBefore)) == 0);
        }
        const QString source = QDir(customer).filePath("c.csv");
        // The second record is a duplicate, so the run writes its rejected-records file.
        zira::test::writeAll(source, "cli_Codigo;cli_Nome\r\n001;Ana\r\n001;Bia\r\n");
        const Result r = runHere({"run", "--project", "Teste", "--table", "Clientes", "--source", source, "--overwrite"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));

        const auto modeOf = [](const QString &path) {
            struct stat st {};
            // Keeps the permission and special bits. A failed stat gives -1, which never equals an
            // expected mode.
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        QCOMPARE(modeOf(home), 0700);
        QStringList seen;
        QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Every folder must be 0700 and every file 0600, at any depth, hidden entries
            // included, whatever the umask would give.
            const int expected = it.fileInfo().isDir() ? 0700 : 0600;
            QVERIFY2(modeOf(path) == expected,
                     qPrintable(QStringLiteral("%1: %2").arg(path, QString::number(modeOf(path), 8))));
            seen << it.fileName();
        }
        // The staging file, the registry, the project file, the log, the
        // backups, the archive and the rejected records were all looked at.
        for (const char *pattern : {"*.mdb", "SZIRV.ini", "*.ini", "*.log", "c.csv", "Clientes_*.KPX",
                                    "Clientes_rejeitados_*.csv"})
            QVERIFY2(!seen.filter(QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                                      QString::fromLatin1(pattern)))).isEmpty(),
                     qPrintable(pattern + QStringLiteral(" in ") + seen.join(QLatin1Char(' '))));
        QCOMPARE(modeOf(schemaIni), schemaAfter);
        // The source is left with the 0644 it was written with.
        QCOMPARE(modeOf(source), 0644);
    }

    // When the archive's mail fails, the run fails and its log ends with why,
    // in Portuguese, with the server's own words when it gave some.
    void mailFailureEndsTheLog_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<QStringList>("lastLineHas");
        // A wrong password. The last line must carry both the Portuguese reason and the server's
        // reply code.
        QTest::newRow("refused login") << "senha-errada-4q1" << false
                                       << QStringList{"recusou o usuário ou a senha", "535 5.7.8"};
        // The right password is kept on a port where nothing listens, so the check that the
        // password never appears in the last line still covers the real one.
        QTest::newRow("closed port") << qEnvironmentVariable("ZIRA_TEST_SMTP_PASSWORD") << true
                                     << QStringList{"Não foi possível conectar ao servidor de e-mail"};
    }
    void mailFailureEndsTheLog()
    {
        QFETCH(QString, password);
        QFETCH(bool, closedPort);
        QFETCH(QStringList, lastLineHas);
        // A missing configuration fails the test instead of skipping it.
        if (qEnvironmentVariable("ZIRA_TEST_SMTP_PORT").isEmpty())
            QFAIL("The test SMTP sink is not configured (ZIRA_TEST_SMTP_* not set)");
        QString port = qEnvironmentVariable("ZIRA_TEST_SMTP_PORT");
        if (closedPort) {
            int free = 0;
            // Binds a loopback socket and reports its port in free. After the close, connections
            // there are refused, unless another process takes the port in between.
            const int fd = zira::test::listenOnLoopback(free);
            QVERIFY(fd >= 0);
            ::close(fd); // nothing listens there any more
            port = QString::number(free);
        }
        project({"opc_ClienteCodigo=1", "KPX.Make=1", "KPX.Send=1"});
        // Overwrites the settings file project() wrote, keeping backups off and adding the mail
        // server, account and recipient.
        zira::test::writeAll(QDir(m_home->path()).filePath("zirassist.ini"),
                             ("[SZIRA]\r\nAutoBkp=0\r\n[Deploy]\r\nSmtpHost=" + qEnvironmentVariable("ZIRA_TEST_SMTP_HOST") +
                              "\r\nSmtpPort=" + port + "\r\nSmtpUser=" + qEnvironmentVariable("ZIRA_TEST_SMTP_USER") +
                              "\r\nSmtpPassword=" + password + "\r\nSmtpTo=webmaster@zira.test\r\n")
                                 .toUtf8());
        const QString source = file("c.csv", "cli_Codigo;cli_Nome\r\n001;Ana\r\n");
        const Result r = run({"run", "--project", "Teste", "--table", "Clientes", "--source", source});
        QCOMPARE(r.exitCode, 1);
        const QString log = QString::fromUtf8(zira::test::readAll(QDir(m_home->path()).filePath(
            QDir(m_home->path()).entryList({"*.log"}).value(0))));
        // The same checks apply to standard output and to the log file, since both must end with
        // the reason.
        for (const QString &text : {r.out, log}) {
            const QString last = lastLogLine(text);
            for (const QString &part : lastLineHas)
                QVERIFY2(last.contains(part), qPrintable(text));
            QVERIFY2(!last.contains(password), qPrintable(last));
            // The summary of the export comes once, before the archive is mailed.
            QCOMPARE(text.count("Foram exportados 1 registros"), 1);
            QVERIFY(text.indexOf("Foram exportados") < text.indexOf("criado!"));
        }
    }

    void killedRunKeepsACommittedFile()
    {
        project({"opc_ClienteCodigo=1"});
        QByteArray rows = "cli_Codigo;cli_Nome\r\n";
        // Codes run from 1000000 to 1299999, all seven digits, so the text maximum equals the
        // numeric one.
        for (int i = 0; i < 300000; ++i)
            rows += QByteArray::number(1000000 + i) + ";Nome " + QByteArray::number(i) + "\r\n";
        const QString source = file("grande.csv", rows);
        QProcess p;
        p.setProcessEnvironment(env());
        p.start(ZIRA_BINARY, {"run", "--project", "Teste", "--table", "Clientes", "--source", source});
        QVERIFY(p.waitForStarted());
        // Wait until the loop has committed at least once, then kill it.
        QTRY_VERIFY_WITH_TIMEOUT(sqlite("SELECT count(*) FROM Clientes").toInt() > 0, 60000);
        // QProcess::kill sends SIGKILL to the run only: a run already ended has
        // no pid, and kill(0) would take this test's whole process group.
        p.kill();
        p.waitForFinished();
        // The count is taken after the kill, since commits may have continued between the poll and
        // the kill.
        const int committed = sqlite("SELECT count(*) FROM Clientes").toInt();
        QVERIFY(committed > 0);
        // The file must be undamaged after a SIGKILL.
        QCOMPARE(sqlite("PRAGMA integrity_check"), QString("ok"));
        // The records are the first ones of the file, none missing before the last.
        QCOMPARE(sqlite("SELECT max(cli_Codigo) FROM Clientes").toInt(), 1000000 + committed - 1);
    }

    // An overwrite run killed at any moment leaves the table it was replacing
    // exactly as it was; one that ends leaves exactly the new rows.
    void killedOverwriteRunKeepsThePreviousTable()
    {
        project({"opc_ClienteCodigo=1"});
        // Including rowid means a table rewritten with the same values but new rowids also counts
        // as changed.
        const QString dump = "SELECT rowid || '|' || cli_Codigo || '|' || cli_Nome FROM Clientes ORDER BY rowid";
        const QString before = file("antes.csv", "cli_Codigo;cli_Nome\r\n001;Ana\r\n002;Bia\r\n003;Caio\r\n");
        Result r = run({"run", "--project", "Teste", "--table", "Clientes", "--source", before, "--overwrite"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        const QString previous = sqlite(dump);
        // The three rows have rowids 1 to 3 after the first overwrite.
        QCOMPARE(previous, QString("1|001|Ana\n2|002|Bia\n3|003|Caio"));

        const int count = 200000;
        QByteArray rows = "cli_Codigo;cli_Nome\r\n";
        for (int i = 0; i < count; ++i)
            rows += QByteArray::number(1000000 + i) + ";Novo " + QByteArray::number(i) + "\r\n";
        const QString source = file("novo.csv", rows);
        const QStringList args{"run", "--project", "Teste", "--table", "Clientes", "--source", source, "--overwrite"};
        // Gives count, lowest and highest code, and the number of rows whose name matches their
        // code. whole is that result for a complete new table: "200000|1000000|1199999|200000".
        const QString newRows = "SELECT count(*) || '|' || min(cli_Codigo) || '|' || max(cli_Codigo) || '|' || "
                                "sum(cli_Nome = 'Novo ' || (cli_Codigo - 1000000)) FROM Clientes";
        // %1 is used twice: the row count and the count of matching names must both equal count.
        const QString whole = QStringLiteral("%1|%2|%3|%1").arg(count).arg(1000000).arg(1000000 + count - 1);
        // Kills spread over the first seconds: before, during and after the
        // loop's first commits.
        const quint32 seed = QRandomGenerator::global()->generate();
        // A new seed each time. It is printed in the failure message so a failing set of delays
        // can be reproduced.
        QRandomGenerator random(seed);
        for (int round = 0; round < 5; ++round) {
            // Round r kills at a delay in [600r, 600r + 600) ms. For example, round 2 kills
            // between 1200 and 1799 ms.
            const int delay = 600 * round + int(random.bounded(600));
            QProcess p;
            p.setProcessEnvironment(env());
            p.start(ZIRA_BINARY, args);
            QVERIFY(p.waitForStarted());
            // If the run ended within the delay, the table must be complete. The three old rows
            // are loaded back so the next round starts from the same table.
            if (p.waitForFinished(delay)) {
                // Ended before the kill: the new rows, then the previous ones again.
                QCOMPARE(sqlite("SELECT count(*) FROM Clientes").toInt(), count);
                QCOMPARE(run({"run", "--project", "Teste", "--table", "Clientes", "--source", before, "--overwrite"}).exitCode, 0);
                QCOMPARE(sqlite(dump), previous);
                continue;
            }
            // QProcess::kill signals the run only, never this test's process group.
            p.kill();
            p.waitForFinished();
            const QString context = QStringLiteral("seed %1, killed after %2 ms").arg(seed).arg(delay);
            // Each kill must leave a file that passes the integrity check.
            QCOMPARE(sqlite("PRAGMA integrity_check"), QString("ok"));
            // Killed after its copy was swapped in (while it logged or
            // delivered), the run leaves the whole new table; never a mix.
            if (sqlite(newRows) == whole) {
                QCOMPARE(run({"run", "--project", "Teste", "--table", "Clientes", "--source", before, "--overwrite"}).exitCode, 0);
                continue;
            }
            // Otherwise the table must be exactly the old three rows, rowids included. Anything
            // else, such as a mix, fails with the seed and delay.
            QVERIFY2(sqlite(dump) == previous, qPrintable(context));
        }
        // A final run left to finish must leave exactly the new rows.
        r = run(args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QCOMPARE(sqlite(newRows), whole);
    }

    void loadIntoADestinationFile()
    {
        // A destination file of the ZIR schema, made by the program itself.
        m_home = std::make_unique<QTemporaryDir>();
        const QString destination = QDir(m_home->path()).filePath("destino.mdb");
        // "database upgrade" creates the destination file with the tables the run loads into.
        QCOMPARE(run({"database", "upgrade", destination}).exitCode, 0);
        const Result created = run({"project", "new", "Teste"});
        QCOMPARE(created.exitCode, 0);
        const QString folder = QDir(m_home->path()).filePath(created.out.trimmed());
        zira::test::writeAll(QDir(m_home->path()).filePath("zirassist.ini"), "[SZIRA]\r\nAutoBkp=0\r\n");
        // The project loads each run into that file through the ACCESS engine.
        const Result set = run({"project", "set", "Teste", "opc_ClienteCodigo=1", "KPX.Load=1", "SZIR.Engine=ACCESS",
                                "SZIR.Database=" + destination});
        QVERIFY2(set.exitCode == 0, qPrintable(set.err));
        const QString source = file("c.csv", "cli_Codigo;cli_Nome\r\n001;Ana\r\n002;Bia\r\n");
        const Result r = run({"run", "--project", "Teste", "--table", "Clientes", "--source", source});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        // The last stamped line confirms the load, and the destination file is then read directly.
        QVERIFY(lastLogLine(r.out).endsWith("Base SZIR carregada!"));
        QProcess p;
        p.start("/usr/bin/sqlite3", {destination, "SELECT cli_Codigo || '|' || cli_Nome FROM Clientes ORDER BY 1"});
        p.waitForFinished(30000);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), QString("001|Ana\n002|Bia"));
    }

    // Two projects writing into one folder, one after the other or at the
    // same time: each archive holds its own project's rows only, each source
    // backup its own source, and files nobody of them wrote stay as they were.
    void projectsShareAFolder_data()
    {
        QTest::addColumn<bool>("parallel");
        QTest::newRow("one after the other") << false;
        QTest::newRow("at the same time") << true;
    }
    void projectsShareAFolder()
    {
        QFETCH(bool, parallel);
        m_home = std::make_unique<QTemporaryDir>();
        const QDir home(m_home->path());
        const QString shared = home.filePath("compartilhada");
        QVERIFY(home.mkpath(shared));
        // Backups are on here, so source and staging backups also land in the shared folder.
        zira::test::writeAll(home.filePath("zirassist.ini"), "[SZIRA]\r\nAutoBkp=1\r\n");
        const QStringList names{"Alfa", "Beta"};
        const QList<QByteArray> rows{"001;Ana\r\n", "002;Bia\r\n"};
        QStringList sources;
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(run({"project", "new", names[i]}).exitCode, 0);
            const Result set = run({"project", "set", names[i], "opc_ClienteCodigo=1", "KPX.Make=1",
                                    "Project.Folder=" + shared});
            QVERIFY2(set.exitCode == 0, qPrintable(set.err));
            // Sources of one name in folders of their own.
            QVERIFY(home.mkpath(names[i]));
            sources << file(names[i] + "/c.csv", "cli_Codigo;cli_Nome\r\n" + rows[i]);
        }
        // Files of someone else under the names the runs would take.
        QMap<QString, QByteArray> foreign;
        // A c.csv and archives named after the current minute and the next two (yyyyMMddHHmm).
        // These names could clash with what the runs write, so they must survive unchanged.
        foreign.insert(QDir(shared).filePath("c.csv"), "de outra pessoa\r\n");
        const QDateTime now = QDateTime::currentDateTime();
        for (int m = 0; m < 3; ++m)
            foreign.insert(QDir(shared).filePath("Clientes_" + now.addSecs(60 * m).toString("yyyyMMddHHmm") + ".KPX"),
                           "arquivo alheio " + QByteArray::number(m) + "\r\n");
        for (auto it = foreign.cbegin(); it != foreign.cend(); ++it)
            zira::test::writeAll(it.key(), it.value());

        const auto args = [&](int i) {
            return QStringList{"run", "--project", names[i], "--table", "Clientes", "--source", sources[i]};
        };
        if (parallel) {
            // In the parallel case, both processes are started before either is awaited.
            QProcess p[2];
            for (int i = 0; i < 2; ++i) {
                p[i].setProcessEnvironment(env());
                p[i].start(ZIRA_BINARY, args(i));
            }
            for (QProcess &each : p) {
                QVERIFY(each.waitForFinished(120000));
                QVERIFY2(each.exitCode() == 0, each.readAllStandardOutput() + each.readAllStandardError());
            }
        } else {
            for (int i = 0; i < 2; ++i) {
                const Result r = run(args(i));
                QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
            }
        }

        // Every foreign file keeps its exact content.
        for (auto it = foreign.cbegin(); it != foreign.cend(); ++it)
            QCOMPARE(zira::test::readAll(it.key()), it.value());
        // Each source's backup under a name of its own.
        QStringList backups = QDir(shared).entryList({"c-*.csv"}, QDir::Files);
        QCOMPARE(backups.size(), 2);
        QSet<QByteArray> backedUp;
        for (const QString &name : backups)
            backedUp.insert(zira::test::readAll(QDir(shared).filePath(name)));
        QCOMPARE(backedUp, (QSet<QByteArray>{zira::test::readAll(sources[0]), zira::test::readAll(sources[1])}));
        // Two archives besides the foreign ones, one per project, each with its one record.
        QStringList archives = QDir(shared).entryList({"Clientes_*-*.KPX"}, QDir::Files);
        QCOMPARE(archives.size(), 2);
        QSet<QByteArray> firstFields;
        for (const QString &name : archives) {
            const QByteArray bytes = zira::test::readAll(QDir(shared).filePath(name));
            // Each archive has one CRLF-ended line, a single record.
            QCOMPARE(bytes.count("\r\n"), 1);
            QVERIFY(bytes.endsWith("\r\n"));
            // Searching for ";\"" from index 7 skips the one after the first field. For
            // "\"001\";\"Ana\";..." it finds index 11, so left(11) keeps the code and the name.
            firstFields.insert(bytes.left(bytes.indexOf(";\"", 7)));
        }
        QCOMPARE(firstFields, (QSet<QByteArray>{"\"001\";\"Ana\"", "\"002\";\"Bia\""}));
        // Besides them only the two staging database backups, named by project.
        QCOMPARE(QDir(shared).entryList({"*.mdb"}, QDir::Files).size(), 2);
        // Besides the 4 foreign files: 2 source backups, 2 archives and 2 staging backups, 10
        // files in all.
        QCOMPARE(QDir(shared).entryList(QDir::Files | QDir::Hidden).size(), foreign.size() + 6);
    }

    // A destination table without a column sent refuses the records that
    // carry it: the run fails although the others arrived, and says how many
    // were refused and where they went.
    void refusedRecordsFailTheRun()
    {
        m_home = std::make_unique<QTemporaryDir>();
        const QString destination = QDir(m_home->path()).filePath("destino.mdb");
        QCOMPARE(run({"database", "upgrade", destination}).exitCode, 0);
        QProcess drop;
        // Removes one column from the destination table, so records that carry a value for it are
        // refused.
        drop.start("/usr/bin/sqlite3", {destination, "ALTER TABLE Clientes DROP COLUMN cli_Cidade"});
        QVERIFY(drop.waitForFinished(30000));
        QCOMPARE(drop.exitCode(), 0);
        const Result created = run({"project", "new", "Teste"});
        QCOMPARE(created.exitCode, 0);
        const QString folder = QDir(m_home->path()).filePath(created.out.trimmed());
        zira::test::writeAll(QDir(m_home->path()).filePath("zirassist.ini"), "[SZIRA]\r\nAutoBkp=0\r\n");
        const Result set = run({"project", "set", "Teste", "opc_ClienteCodigo=1", "KPX.Load=1", "SZIR.Engine=ACCESS",
                                "SZIR.Database=" + destination});
        QVERIFY2(set.exitCode == 0, qPrintable(set.err));
        // Only the first record has a value for the dropped column. The second leaves it empty and
        // is accepted.
        const QString source = file("c.csv", "cli_Codigo;cli_Nome;cli_Cidade\r\n001;Ana;Recife\r\n002;Bia;\r\n");
        const Result r = run({"run", "--project", "Teste", "--table", "Clientes", "--source", source});
        // One refused record fails the whole run, although the other arrived.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(lastLogLine(r.out).endsWith("Carga da base SZIR incompleta: 1 de 2 registros recusados!"),
                 qPrintable(r.out));
        QVERIFY(!r.out.contains("Base SZIR carregada!"));
        // The refused records are written to their own file in the project folder, apart from the
        // rejected-records file.
        const QStringList refused = QDir(folder).entryList({"Clientes_recusados_*.csv"}, QDir::Files);
        QCOMPARE(refused.size(), 1);
        // The counts name the delivery's outcome and its file.
        QVERIFY2(r.out.contains("\nGravados no destino: 1\nRecusados pelo destino: 1 ("
                                + QDir(folder).filePath(refused.first()) + ")\n"),
                 qPrintable(r.out));
        const QByteArray bytes = zira::test::readAll(QDir(folder).filePath(refused.first()));
        // The file holds two CRLF-ended lines.
        QCOMPARE(bytes.count("\r\n"), 2);
        QVERIFY(bytes.endsWith("\r\n"));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("err");
        // This answer is refused for --decide, with a message naming Editar.
        QTest::newRow("Editar refused") << QStringList{"--decide", "4=4"} << "Editar";
        // Answers that don't suit the decision's kind are refused with the answers it allows.
        QTest::newRow("not allowed for the kind") << QStringList{"--decide", "12=1"} << "use 2, 5";
        QTest::newRow("bad default") << QStringList{"--default-decision", "talvez"} << "ignore ou cancel";
        QTest::newRow("unknown option") << QStringList{"--depressa"} << "Opção desconhecida";
        QTest::newRow("unknown layout") << QStringList{"--layout", "csv"} << "--layout aceita";
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, err);
        m_home = std::make_unique<QTemporaryDir>();
        // Project x does not exist and the folder is empty. Usage errors still come first, with
        // exit code 2, set apart from run failures, which exit 1.
        const Result r = run(QStringList{"run", "--project", "x", "--table", "Clientes"} + args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
    }

    void helpListsEveryCommand()
    {
        m_home = std::make_unique<QTemporaryDir>();
        const Result r = run({"--help"});
        QCOMPARE(r.exitCode, 0);
        // The trailing space in "run " makes the match need the word followed by a space, not just
        // the letters inside a longer word.
        for (const char *command : {"database upgrade", "source show", "project list", "project new", "project set", "run "})
            QVERIFY2(r.out.contains(QLatin1String(command)), command);
    }
};

QTEST_GUILESS_MAIN(TestRunCommand)
#include "tst_run_command.moc"
