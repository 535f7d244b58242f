// "zirassist update check" against a small web service on loopback.
#include "../common_test/file_bytes.h"
#include "../common_test/run_program.h"
#include "../common_test/update_server.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// A local UpdateServer answers under path prefixes; each row of check rewrites the [Deploy]
// section of zirassist.ini in m_home to point WebServiceUrl at one of them, then runs "update
// check".
class TestUpdateCommand : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    zira::test::UpdateServer m_server;
    QString m_base;

    void deploy(const QString &url)
    {
        // An empty url leaves the section with no WebServiceUrl key at all.
        zira::test::writeAll(QDir(m_home.path()).filePath("zirassist.ini"),
                             url.isEmpty() ? QByteArray("[Deploy]\r\n") : ("[Deploy]\r\nWebServiceUrl=" + url + "\r\n").toUtf8());
    }

private slots:
    void initTestCase()
    {
        // The "equal" reply carries this program's own version.
        const zira::test::ProgramResult v = zira::test::RunProgram({"--version"}, m_home.path());
        // The version is the last space-separated word of the "--version" output.
        const QString version = v.out.trimmed().section(QLatin1Char(' '), -1);
        QString error;
        // Started once for all rows, with the program's own version and a newer one.
        QVERIFY2(m_server.start(version, QStringLiteral("9.1.0.0"), &error), qPrintable(error));
        m_base = m_server.base();
    }

    void check_data()
    {
        QTest::addColumn<QString>("path"); // after the server's address; "-" no address; "closed" no server
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("text");
        // Exit 3 means a newer version is published, and its number is printed.
        QTest::newRow("newer published") << "greater/websync.asp" << 3 << "9.1.0.0";
        // An empty text is contained in any output, so these rows check the exit code alone.
        QTest::newRow("current") << "equal/websync.asp" << 0 << "";
        QTest::newRow("malformed reply") << "malformed/websync.asp" << 1 << "";
        QTest::newRow("no address") << "-" << 1 << "WebServiceUrl";
        QTest::newRow("no server") << "closed" << 1 << "";
    }
    void check()
    {
        QFETCH(QString, path);
        QFETCH(int, exitCode);
        QFETCH(QString, text);
        // "closed" points at a loopback address where the test expects no server to answer.
        deploy(path == u"-" ? QString() : path == u"closed" ? QStringLiteral("http://127.0.0.1:9/websync.asp") : m_base + path);
        const zira::test::ProgramResult r = zira::test::RunProgram({"update", "check"}, m_home.path());
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.out + r.err));
        QVERIFY2((r.out + r.err).contains(text), qPrintable(r.out + r.err));
    }

    void usage()
    {
        // Both command lines are usage errors, exit 2.
        QCOMPARE(zira::test::RunProgram({"update", "now"}, m_home.path()).exitCode, 2);
        QCOMPARE(zira::test::RunProgram({"online", "test"}, m_home.path()).exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(TestUpdateCommand)
#include "tst_update_command.moc"
