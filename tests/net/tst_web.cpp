// The web helpers against a small HTTP server this test starts on 127.0.0.1
// (Python's http.server): the update check's replies, the error document,
// the read time-out, and the reachability probe. Nothing leaves loopback.
#include "net/web.h"

#include "../common_test/update_server.h"

#include <QElapsedTimer>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zira;

namespace {

// A socket listening on a free loopback port (connections wait in its
// backlog); the port, or -1.
int listenOnLoopback(int *fd)
{
    *fd = socket(AF_INET, SOCK_STREAM, 0);
    // The value-initialised address leaves sin_port at zero, so bind picks any free loopback port;
    // getsockname reads back which one it chose.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname takes the buffer size in this variable and writes the address's real size back
    // into it.
    socklen_t length = sizeof a;
    // The conditions short-circuit: a failed socket() skips bind, a failed bind skips listen, and
    // so on, so the first failing step gives -1. Nothing ever calls accept, so a probe's connect
    // completes against the backlog and is never served.
    if (*fd < 0 || bind(*fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(*fd, 8) != 0
        || getsockname(*fd, reinterpret_cast<sockaddr *>(&a), &length) != 0)
        return -1;
    return ntohs(a.sin_port);
}

// Whether this process may send an ICMP echo at all: the probe answers
// false without it.
bool mayPing()
{
    // An unprivileged datagram ICMP socket is tried first, then a raw one. Opening either counts
    // as permission, and the socket is closed at once because only the ability matters.
    for (int type : {SOCK_DGRAM, SOCK_RAW}) {
        const int fd = socket(AF_INET, type, IPPROTO_ICMP);
        if (fd >= 0) {
            close(fd);
            return true;
        }
    }
    return false;
}

} // namespace

// QtTest runs the private slots in declaration order, and each slot ending in _data supplies the
// rows for the slot of the same name.
class TstWeb : public QObject {
    Q_OBJECT

    test::UpdateServer m_server;
    QString m_base; // "http://127.0.0.1:PORT/"
    // Made on first use by temConexaoInternet_data and kept open until cleanupTestCase, so the
    // port keeps accepting for every row; -1 means it was never made.
    int m_listener = -1;
    int m_listenPort = -1;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_server.start(QStringLiteral("3.0.0.0"), QStringLiteral("3.1.0.0"), &error), qPrintable(error));
        m_base = m_server.base();
    }

    void cleanupTestCase()
    {
        // Only the reachability data function opens the listener, so it is closed only if that
        // ran.
        if (m_listener >= 0)
            close(m_listener);
    }

    void updateCheck_data()
    {
        QTest::addColumn<QString>("path");  // base + path + "websync.asp"
        QTest::addColumn<bool>("before");   // ProgramaAtualizado before
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("after");
        // The data columns hold the states as int, so no metatype has to be registered for the
        // enum.
        const int checking = int(UpdateCheck::State::Checking), newer = int(UpdateCheck::State::Newer),
                  current = int(UpdateCheck::State::Current);
        // The text a failed check keeps showing, since its state stays Checking.
        const QString waiting = QStringLiteral("Verificando atualizações...");
        // A newer version leaves the flag false, while equal or older sets it true. A failed check
        // hands the flag back as it came, so a true stays true.
        QTest::newRow("greater") << "greater/" << false << newer << "3.1.0.0 disponível!" << false;
        QTest::newRow("equal") << "equal/" << false << current << "" << true;
        QTest::newRow("older") << "older/" << false << current << "" << true;
        QTest::newRow("malformed") << "malformed/" << false << checking << waiting << false;
        QTest::newRow("malformed, already current") << "malformed/" << true << checking << waiting << true;
        QTest::newRow("no Ver") << "noversion/" << false << checking << waiting << false;
        QTest::newRow("Ver not a version") << "badversion/" << false << checking << waiting << false;
        QTest::newRow("error status") << "status500/" << false << checking << waiting << false;
        // "@closed" is no path: updateCheck swaps it for a URL on a loopback port where nothing
        // listens.
        QTest::newRow("no server") << "@closed" << false << checking << waiting << false;
    }
    void updateCheck()
    {
        QFETCH(QString, path);
        QFETCH(bool, before);
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(bool, after);
        const QString url = path == QLatin1String("@closed")
            ? QStringLiteral("http://127.0.0.1:%1/").arg(test::ClosedLoopbackPort())
            : m_base + path;
        // The flag goes in by reference and is compared afterwards with the row's expected value.
        bool ProgramaAtualizado = before;
        const UpdateCheck check = VerificaAtualizacao(url, QStringLiteral("3.0.0.0"), ProgramaAtualizado);
        QCOMPARE(int(check.state), state);
        QCOMPARE(check.checkingText, text);
        QCOMPARE(ProgramaAtualizado, after);
        // The error text is filled exactly when the check did not get past Checking.
        QCOMPARE(check.error.isEmpty(), state != int(UpdateCheck::State::Checking));
    }

    void missingWebServiceUrl()
    {
        bool ProgramaAtualizado = false;
        const UpdateCheck check = VerificaAtualizacao(QString(), QStringLiteral("3.0.0.0"), ProgramaAtualizado);
        // An empty web-service URL must fail with an error that names the setting to fill in.
        QVERIFY2(check.error.contains(QStringLiteral("[Deploy] WebServiceUrl")), qPrintable(check.error));
    }

    void requestHeadersAndBody()
    {
        // The echo path sends the request back, so the reply holds the headers and the body that
        // EnviaXML sent.
        const QString reply = EnviaXML(m_base + QStringLiteral("echo/websync.asp"), UpdateRequestDocument());
        for (const char *header : {"Accept: */*", "Content-Type: text/XML", "Connection: Keep-Alive"})
            QVERIFY2(reply.contains(QLatin1String(header)), qPrintable(reply));
        // After the blank line the body must be exactly the document UpdateRequestDocument builds,
        // with nothing added.
        QVERIFY(reply.endsWith(QStringLiteral("\n\n<?xml version=\"1.0\" standalone=\"yes\"?><Morvane><Software>0264"
                                              "</Software></Morvane>")));
    }

    // Failures come back as the error document; a silent server is given up
    // after the read time-out, not waited for.
    void errorDocument_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        // The 4.5 to 7.5 second window brackets the read time-out. The two rows after it must fail
        // within 3 seconds.
        QTest::newRow("slow reply") << "stall/" << 4500 << 7500;
        QTest::newRow("error status") << "status500/" << 0 << 3000;
        QTest::newRow("no server") << "@closed" << 0 << 3000;
    }
    void errorDocument()
    {
        QFETCH(QString, path);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        const QString url = path == QLatin1String("@closed")
            ? QStringLiteral("http://127.0.0.1:%1/").arg(test::ClosedLoopbackPort())
            : m_base + path;
        QElapsedTimer clock;
        clock.start();
        const QString reply = EnviaXML(url, UpdateRequestDocument());
        const qint64 ms = clock.elapsed();
        // On failure the elapsed milliseconds are printed.
        QVERIFY2(ms >= minMs && ms <= maxMs, qPrintable(QString::number(ms)));
        const QString head = QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?><ZIR><Erro>");
        QVERIFY2(reply.startsWith(head) && reply.endsWith(QStringLiteral("</Erro></ZIR>")), qPrintable(reply));
        // 13 is the length of "</Erro></ZIR>", so at least one character of message must sit
        // between the head and the tail.
        QVERIFY(reply.size() > head.size() + 13); // the error's message is there
    }

    void normalizaIP_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("normal");
        // Each octet is padded to three digits and followed by CRLF: 1 becomes 001 and 10 becomes
        // 010.
        QTest::newRow("192.168.1.10") << "192.168.1.10" << "192\r\n168\r\n001\r\n010\r\n";
        // A piece longer than three digits keeps only its first three: 2345 becomes 234.
        QTest::newRow("long piece cut") << "1.2345.0.0" << "001\r\n234\r\n000\r\n000\r\n";
    }
    void normalizaIP()
    {
        QFETCH(QString, address);
        QFETCH(QString, normal);
        QCOMPARE(NormalizaIP(address), normal);
    }

    void ipNaFaixa_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("inside");
        QTest::newRow("172.20.1.5") << "172.20.1.5" << "172.16.0.0" << "172.31.255.255" << true;
        QTest::newRow("172.32.0.1") << "172.32.0.1" << "172.16.0.0" << "172.31.255.255" << false;
        // Both bounds are inclusive, as this row and the next show.
        QTest::newRow("first bound") << "172.16.0.0" << "172.16.0.0" << "172.31.255.255" << true;
        QTest::newRow("last bound") << "172.31.255.255" << "172.16.0.0" << "172.31.255.255" << true;
        // As plain texts "10.0.0.1" < "9.255.255.255"; as addresses it is above.
        QTest::newRow("10 after 9") << "10.0.0.1" << "9.255.255.255" << "10.255.255.255" << true;
        QTest::newRow("9 below 10") << "9.255.255.255" << "10.0.0.0" << "10.255.255.255" << false;
    }
    void ipNaFaixa()
    {
        QFETCH(QString, address);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(bool, inside);
        QCOMPARE(IPNaFaixa(address, first, last), inside);
    }

    void enderecoIPLocal()
    {
        in_addr address{};
        // inet_pton returns 1 only for a well-formed dotted IPv4 text, so the local address must
        // be one.
        QCOMPARE(inet_pton(AF_INET, EnderecoIPLocal().toLatin1().constData(), &address), 1);
    }

    void temConexaoInternet_data()
    {
        if (m_listener < 0)
            m_listenPort = listenOnLoopback(&m_listener);
        // A failed check here stops the test before any row is added, so no row can run against
        // port -1.
        QVERIFY(m_listenPort > 0);
        const QString port = QString::number(m_listenPort);
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("answers");
        QTest::newRow("name, listening") << "localhost:" + port << true;
        QTest::newRow("address and port, listening") << "127.0.0.1:" + port << true;
        QTest::newRow("name, closed port") << QStringLiteral("localhost:%1").arg(test::ClosedLoopbackPort()) << false;
        // A port that is not a number must answer false.
        QTest::newRow("bad port") << "localhost:abc" << false;
        // A host with no port is probed by ICMP echo, so the expected answer depends on whether
        // this process can open an ICMP socket.
        QTest::newRow("ICMP to loopback") << "127.0.0.1" << mayPing();
    }
    void temConexaoInternet()
    {
        QFETCH(QString, host);
        QFETCH(bool, answers);
        QCOMPARE(TemConexaoInternet(host), answers);
    }
};

// QTEST_GUILESS_MAIN builds main around a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstWeb)
#include "tst_web.moc"
