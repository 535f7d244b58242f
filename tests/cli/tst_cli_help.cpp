// The command line's help, usage errors and the wizard's start without a
// display: the program run as a user runs it.
#include "../common_test/run_program.h"
#include "cli/progress_line.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestCliHelp : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Wraps RunProgram with the temporary folder's path so each case names only its arguments; the
    // result's exitCode, out and err are what every check below compares.
    zira::test::ProgramResult run(const QStringList &args) { return zira::test::RunProgram(args, m_dir.path()); }

private slots:
    // Each row pairs a command with texts its help must contain; the run row also lists the
    // numbered kinds that --decide takes, the names of their answers and the default written as
    // "ignore (5)".
    void helpOfEveryCommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("mentions");
        QTest::newRow("database") << "database" << QStringList{"upgrade", "ZIRA_PASSWORD"};
        QTest::newRow("source") << "source" << QStringList{"--sheet", "--rows", "--layout"};
        QTest::newRow("project") << "project"
                                 << QStringList{"list", "new NOME", "set NOME", "fields TABELA", "show NOME",
                                                "rename NOME NOVO", "delete NOME", "clear NOME", "--yes"};
        QTest::newRow("run") << "run"
                             << QStringList{"--project", "--table", "--source", "--sheet", "--layout", "--relate",
                                            "--update", "--overwrite", "--ignore-empty", "--no-ignore-empty",
                                            "--barcode-start", "--decide", "--default-decision", "--quiet",
                                            // the kinds --decide takes and their answers
                                            "   1  Exceção:", "   4  Duplicidade:", "   5  Validade:", "   6  ",
                                            "   7  ", "  12  ", "  99  ", "1 Truncar", "1 Limpar", "2 Cancelar",
                                            "5 Ignorar", "ignore (5)"};
        QTest::newRow("online") << "online" << QStringList{"test --project"};
        QTest::newRow("update") << "update" << QStringList{"check"};
    }
    // Asks for each command's help in both forms the program accepts, "help CMD" and "CMD --help";
    // both must exit 0, and the second must write nothing to standard error.
    void helpOfEveryCommand()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, mentions);
        const auto viaHelp = run({"help", command});
        const auto viaOption = run({command, "--help"});
        QCOMPARE(viaHelp.exitCode, 0);
        QCOMPARE(viaOption.exitCode, 0);
        // With the two outputs equal, a text found in viaHelp below also holds for the --help
        // form, so the mentions are checked only once.
        QCOMPARE(viaOption.out, viaHelp.out);
        QVERIFY(viaOption.err.isEmpty());
        // On failure the message shows the missing text followed by the whole help, so the printed
        // text can be read straight from the test log.
        for (const QString &m : mentions)
            QVERIFY2(viaHelp.out.contains(m), qPrintable(m + "\n" + viaHelp.out));
        // The exit statuses hold for every command.
        QVERIFY(viaHelp.out.contains("Estado de saída"));
    }

    // General help with no command must exit 0, list exit statuses 0 to 3 and show sample command
    // lines, including the "help [COMANDO]" form itself.
    void generalHelp()
    {
        const auto r = run({"--help"});
        QCOMPARE(r.exitCode, 0);
        for (const char *line : {"  0  ", "  1  ", "  2  ", "  3  ", "zirassist run --project", "zirassist project clear",
                                 "zirassist help [COMANDO]"})
            QVERIFY2(r.out.contains(QString::fromUtf8(line)), line);
    }

    // `why` is the reason the program must give; the rename row expects only the usage text
    // because the name after X is missing, not unknown.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("why");
        QTest::newRow("unknown command") << QStringList{"bogus"} << "Comando desconhecido: bogus";
        QTest::newRow("help of an unknown command") << QStringList{"help", "bogus"} << "Comando desconhecido: bogus";
        QTest::newRow("unknown run option") << QStringList{"run", "--bogus"} << "Opção desconhecida: --bogus";
        QTest::newRow("unknown project action") << QStringList{"project", "bogus"} << "Ação desconhecida: project bogus";
        QTest::newRow("rename without new name") << QStringList{"project", "rename", "X"} << "uso:";
    }
    // Every usage error exits 2, leaves standard output empty, and writes both the reason and a
    // "uso: zirassist " usage line to standard error.
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, why);
        const auto r = run(args);
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QString());
        // The reason may open the error text or start any later line; prefixing "\n" keeps it from
        // matching in the middle of a line.
        QVERIFY2(r.err.startsWith(why) || r.err.contains("\n" + why), qPrintable(r.err));
        QVERIFY2(r.err.contains("uso: zirassist "), qPrintable(r.err));
    }

    // Qt would abort (134) without a display; the program says why instead.
    void wizardWithoutDisplay_data()
    {
        // An empty value leaves DISPLAY unset; ":987" names a display on which no X server is
        // expected to answer.
        QTest::addColumn<QString>("display");
        QTest::newRow("no DISPLAY") << QString();
        QTest::newRow("no X server on it") << ":987";
    }
    // Runs the binary with no arguments, which starts the wizard, and expects exit code 1 with a
    // reason instead of Qt's abort.
    void wizardWithoutDisplay()
    {
        QFETCH(QString, display);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // WAYLAND_DISPLAY and QT_QPA_PLATFORM go too, so neither another display nor a forced
        // platform plugin lets the wizard start.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        if (!display.isEmpty())
            env.insert("DISPLAY", display);
        env.insert("ZIRA_HOME", m_dir.path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(ZIRA_BINARY, QStringList());
        // A normal exit with code 1 tells the program's own refusal apart from the crash that an
        // abort would report.
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains("tela gráfica") && err.contains("zirassist --help"), qPrintable(err));
    }

    // Worked example for the first row: 50,000 of 200,000 in 2,000 ms gives 25,000/s, and the
    // 150,000 left take 6 s, shown as 00:00:06. With nothing done or no time elapsed, rate and
    // time left are absent; with total 0, only the elapsed 65,000 ms appear, as 00:01:05.
    void progressText_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("counted") << qint64(50000) << qint64(200000) << qint64(2000)
                                 << "Validação: 50.000 de 200.000 registros, 25.000/s, faltam 00:00:06";
        QTest::newRow("nothing done yet") << qint64(0) << qint64(20) << qint64(300) << "Validação: 0 de 20 registros";
        QTest::newRow("no time yet") << qint64(3) << qint64(20) << qint64(0) << "Validação: 3 de 20 registros";
        QTest::newRow("no count") << qint64(0) << qint64(0) << qint64(65000) << "Validação: 00:01:05";
    }
    void progressText()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        // Calls the formatter in this process, without starting the program.
        QCOMPARE(zira::ProgressLine::Text("Validação", done, total, ms), text);
    }
};

// Starts a QCoreApplication only, so this suite runs without a display.
QTEST_GUILESS_MAIN(TestCliHelp)
#include "tst_cli_help.moc"
