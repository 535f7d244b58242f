// The progress line of "zirassist run": drawn on a terminal, between the log
// lines and never inside them; absent in a pipe; --quiet leaves the screen
// to errors while the .log is written in full.
#include "../common_test/file_bytes.h"
#include "../common_test/run_program.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// After its log, run prints what it did (the same 500 records again); these
// lines are not log lines.
static const char kCounts[] = "Novos: 0\nAlterados: 0\nSem alteração: 500\nRejeitados: 0\n";

class TestRunProgress : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_source;

    zira::test::ProgramResult run(const QStringList &args)
    {
        return zira::test::RunProgram(args, m_home.path(), m_home.path());
    }

    QString logFile() const
    {
        return QDir(m_home.path()).filePath(QDir(m_home.path()).entryList({"*.log"}).value(0));
    }

    QStringList runArgs(const QStringList &extra = {}) const
    {
        return QStringList{"run", "--project", "Teste", "--table", "Clientes", "--source", m_source} + extra;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QCOMPARE(run({"project", "new", "Teste"}).exitCode, 0);
        QCOMPARE(run({"project", "set", "Teste", "opc_ClienteCodigo=1"}).exitCode, 0);
        zira::test::writeAll(QDir(m_home.path()).filePath("zirassist.ini"), "[SZIRA]\r\nAutoBkp=0\r\n");
        QByteArray rows = "cli_Codigo;cli_Nome\r\n";
        for (int i = 1; i <= 500; ++i)
            rows += QByteArray::number(i) + ";Cliente " + QByteArray::number(i) + "\r\n";
        m_source = QDir(m_home.path()).filePath("c.csv");
        zira::test::writeAll(m_source, rows);
        // The first run relates the columns and says so; later ones restore them.
        QCOMPARE(run(runArgs()).exitCode, 0);
    }

    // Under a pseudo-terminal (script(1)) standard output and standard error
    // share the screen: taking the drawings of the line away must leave
    // exactly the lines the run appended to its .log.
    void drawnOnATerminal()
    {
        const QByteArray before = zira::test::readAll(logFile());
        QString command = QStringLiteral(ZIRA_BINARY);
        for (const QString &a : runArgs())
            command += " '" + QString(a).replace("'", "'\\''") + "'";
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZIRA_HOME", m_home.path());
        env.remove("DISPLAY");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_home.path());
        p.start("script", {"-qfec", command, "/dev/null"});
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 0);
        const QString screen = QString::fromUtf8(p.readAllStandardOutput());

        static const QRegularExpression drawing("\r([^\r\n]*)\x1b\\[K");
        QStringList drawn;
        for (auto it = drawing.globalMatch(screen); it.hasNext();)
            drawn << it.next().captured(1);
        QVERIFY2(drawn.contains(QRegularExpression("^Validação: \\d+ de 500 registros")), qPrintable(screen));
        // The last drawing clears the line: nothing is left behind it.
        QCOMPARE(drawn.last(), QString());
        QString text = screen;
        text.remove(drawing).replace("\r\n", "\n");
        const QByteArray added = zira::test::readAll(logFile()).mid(before.size());
        QCOMPARE(text, QString::fromUtf8(added) + QString::fromUtf8(kCounts));
    }

    void absentInAPipe_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("quiet");
        QTest::newRow("plain") << QStringList() << false;
        QTest::newRow("--quiet") << QStringList{"--quiet"} << true;
    }
    void absentInAPipe()
    {
        QFETCH(QStringList, extra);
        QFETCH(bool, quiet);
        const QByteArray before = zira::test::readAll(logFile());
        const auto r = run(runArgs(extra));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QString());
        const QByteArray added = zira::test::readAll(logFile()).mid(before.size());
        QVERIFY(added.contains("Iniciando validação"));
        // Without a destination the data stays in staging, and the log says so.
        QVERIFY(added.contains("Nenhum destino escolhido"));
        QCOMPARE(r.out, quiet ? QString() : QString::fromUtf8(added) + QString::fromUtf8(kCounts));
    }
};

QTEST_GUILESS_MAIN(TestRunProgress)
#include "tst_run_progress.moc"
