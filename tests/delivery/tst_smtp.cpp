// The SMTP client against the test sink (scripts/smtp_sink.py, started by
// scripts/start-services.sh): what arrives is read back by Python's email
// parser, so the encodings are checked by a reader that is not ours.
#include "delivery/smtp.h"

#include "../common_test/file_bytes.h"
#include "../db/loopback.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zira;

namespace {

struct Sink {
    QString host = qEnvironmentVariable("ZIRA_TEST_SMTP_HOST");
    int port = qEnvironmentVariableIntValue("ZIRA_TEST_SMTP_PORT");
    int tlsPort = qEnvironmentVariableIntValue("ZIRA_TEST_SMTP_TLS_PORT");
    QString ca = qEnvironmentVariable("ZIRA_TEST_SMTP_CA");
    QString user = qEnvironmentVariable("ZIRA_TEST_SMTP_USER");
    QString password = qEnvironmentVariable("ZIRA_TEST_SMTP_PASSWORD");
    QString dir = qEnvironmentVariable("ZIRA_TEST_SMTP_DIR");

    bool available() const { return !host.isEmpty() && port > 0 && !user.isEmpty() && !password.isEmpty() && !dir.isEmpty(); }

    SmtpServer server() const
    {
        SmtpServer s;
        s.host = host;
        s.port = port;
        s.user = user;
        s.password = password;
        s.connectTimeoutSeconds = 10;
        s.timeoutSeconds = 30;
        return s;
    }
};

// Expands to a bare if whose QSKIP returns from the enclosing test function, so it must sit
// directly in a test slot's body, and any else written right after it would attach to this if.
#define REQUIRE_SINK(sink)                                                                                             \
    if (!(sink).available())                                                                                           \
    QSKIP("The test SMTP sink is not configured (ZIRA_TEST_SMTP_* not set): run ./test.sh or scripts/start-services.sh")

// Messages in the sink whose subject or text holds `token`, as the sink's
// "show" command describes them.
QJsonArray received(const Sink &sink, const QString &token)
{
    // Runs the sink script's "show" command on the sink's directory and the token; the script path
    // is built from the ZIRA_FIXTURES macro given at compile time.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(ZIRA_FIXTURES "/../../scripts/smtp_sink.py"), QStringLiteral("show"), sink.dir, token});
    // Waits up to 60 s; a timeout or non-zero exit yields an empty array, which the callers read
    // as no message received.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << "smtp_sink.py show failed:" << p.readAllStandardError();
        return {};
    }
    // Output that is not a JSON array also comes back as an empty array.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

// A TCP socket on a free loopback port; listening when asked (the kernel
// then completes connections that nobody answers), else only bound.
class LoopbackSocket {
public:
    explicit LoopbackSocket(bool listening)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // Short-circuit order matters: listen runs only when asked and only after a successful
        // bind, and getsockname only once both have succeeded.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), len) != 0 ||
            (listening && ::listen(m_fd, 4) != 0) || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
    }
    ~LoopbackSocket() { close(); }
    // Copies are forbidden because two objects would close the same descriptor twice.
    LoopbackSocket(const LoopbackSocket &) = delete;
    LoopbackSocket &operator=(const LoopbackSocket &) = delete;
    int port() const { return m_port; }
    // Safe to call again: the descriptor is set to -1, so the destructor's second close does
    // nothing.
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

QString newToken()
{
    // Id128 gives 32 hex digits without braces, so the token is "tok" plus 12 of them, e.g. 15
    // characters; each test makes its own so that received() finds only that test's message.
    return QStringLiteral("tok") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

} // namespace

class TestSmtp : public QObject {
    Q_OBJECT

private slots:
    void sentMessageReadsBack_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");

        // All 256 byte values in order; repeated 40 times this gives a 10240-byte attachment that
        // exercises Base64 on every byte.
        QByteArray everyByte;
        for (int i = 0; i < 256; ++i)
            everyByte += char(i);
        // The attachment holds Latin-1 bytes (\xE3), not UTF-8, and the body has a line with a
        // trailing blank and an empty line.
        QTest::newRow("archive mail") << QStringLiteral("[ZIRASSIST] Clientes_202401311530.KPX")
                                      << QStringList{QStringLiteral("Evento: Feira de Negócios"),
                                                     QStringLiteral("Locatário: "), QStringLiteral("Projeto: Padaria"),
                                                     QStringLiteral("Tabela: Clientes"), QString(),
                                                     QStringLiteral("Mensagem enviada do ZIR - Assistente de Importação versão 3.0.0.0")}
                                      << QStringLiteral("Clientes_202401311530.KPX")
                                      << QByteArray("\"C1\";\"Padaria S\xE3o Jo\xE3o\";F;00001250\r\n\"C2\";\"\";T;00000000\r\n");
        // The subject has a character outside the BMP and must be split into encoded words; the
        // body tests a lone ".", a leading dot and a 203-character line that must still respect
        // the 78-character limit checked below.
        QTest::newRow("accents, symbols and a long subject")
            << QStringLiteral("Relatório de importação — ações nº 1 ÇÃÕÉÍÓÚÂÊÔÀ çãõéíóúâêôà 𝄞 € ✓ e mais um pouco de texto "
                              "para passar de uma linha")
            << QStringList{QStringLiteral("Linha com = sinal e espaço no fim   "), QStringLiteral("."),
                           QStringLiteral(".começa com ponto"), QString(200, QLatin1Char('x')) + QStringLiteral("é=")}
            << QStringLiteral("Relação_çã.KPX") << everyByte.repeated(40);
        // Twenty repetitions of "palavra " make an all-ASCII subject long enough to need folding
        // at the blanks.
        QTest::newRow("long ascii subject folds at blanks")
            << QStringLiteral("[ZIRASSIST] ") + QStringLiteral("palavra ").repeated(20) + QStringLiteral("fim")
            << QStringList{QStringLiteral("uma linha")} << QStringLiteral("vazio.KPX") << QByteArray();
        // The subject only looks like an encoded word and must come back as written, not decoded.
        QTest::newRow("an encoded word's look-alike stays literal")
            << QStringLiteral("=?UTF-8?B?SGk=?= literal") << QStringList{QStringLiteral("uma linha")}
            << QStringLiteral("a.KPX") << QByteArray("a");
        // No body lines, so the single text part must read back empty; the attachment mixes dot
        // lines with bare LF and CR that only Base64 can carry intact.
        QTest::newRow("dots and bare line ends in the attachment")
            << QStringLiteral("pontos") << QStringList{}
            << QStringLiteral("pontos.KPX") << QByteArray(".\r\n..\r\n.\n\rfim\r\n.\r\n");
    }
    void sentMessageReadsBack()
    {
        QFETCH(QString, subject);
        QFETCH(QStringList, lines);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        const Sink sink;
        REQUIRE_SINK(sink);

        QTemporaryDir dir;
        const QString attachment = dir.filePath(fileName);
        test::writeAll(attachment, content);
        const QString token = newToken();
        MailMessage mail;
        mail.from = QStringLiteral("postmaster@zira.test");
        mail.to = QStringLiteral("webmaster@zira.test");
        // The token goes at the end of the subject so that received() can find this message among
        // the others in the sink.
        mail.subject = subject + QLatin1Char(' ') + token;
        mail.bodyLines = lines;
        mail.attachmentPath = attachment;
        int waits = 0;
        // The third argument is a callback SendMail may invoke while it waits; the test only
        // requires that it was invoked at least once.
        const QString error = SendMail(sink.server(), mail, [&waits] { ++waits; });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(waits > 0);

        const QJsonArray found = received(sink, token);
        QCOMPARE(found.size(), 1);
        const QJsonObject m = found[0].toObject();
        // Header addresses and envelope addresses (MAIL FROM / RCPT TO) are compared separately,
        // since either could differ.
        QCOMPARE(m["subject"].toString(), mail.subject);
        QCOMPARE(m["from"].toString(), mail.from);
        QCOMPARE(m["to"].toString(), mail.to);
        QCOMPARE(m["envelope_from"].toString(), mail.from);
        QCOMPARE(m["envelope_to"].toString(), mail.to);
        QCOMPARE(m["content_type"].toString(), QStringLiteral("multipart/mixed"));
        // defects lists what Python's email parser objected to; any entry fails the row.
        QCOMPARE(m["defects"].toArray(), QJsonArray());
        QCOMPARE(m["bare_lf"].toBool(), false);
        QVERIFY2(m["longest_line"].toInt() <= 78, qPrintable(QString::number(m["longest_line"].toInt())));
        const QJsonArray texts = m["texts"].toArray();
        QCOMPARE(texts.size(), 1);
        QString text = texts[0].toString();
        // The text is normalised from CRLF to LF before comparing with the joined lines.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        // The line break before the closing boundary belongs to the boundary.
        QCOMPARE(text, lines.join(QLatin1Char('\n')));
        const QJsonArray files = m["attachments"].toArray();
        QCOMPARE(files.size(), 1);
        const QJsonObject f = files[0].toObject();
        QCOMPARE(f["filename"].toString(), fileName);
        QCOMPARE(f["content_type"].toString(), QStringLiteral("application/octet-stream"));
        QCOMPARE(f["encoding"].toString(), QStringLiteral("base64"));
        // Decoding the reported Base64 must give the exact bytes written, including the empty
        // attachment.
        QCOMPARE(QByteArray::fromBase64(f["data"].toString().toLatin1()), content);
    }

    // Every refusal comes back as one message, with the server's own words
    // when it gave some, and never with the password.
    void failures_data()
    {
        // situation is the key failures() branches on; it differs from the row name, e.g. the row
        // "line break in the sender" uses "header injection".
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QStringList>("expected"); // parts of the message
        QTest::newRow("wrong password") << QStringLiteral("wrong password")
                                        << QStringList{QStringLiteral("Login denied"), QStringLiteral("535 5.7.8")};
        QTest::newRow("refused recipient") << QStringLiteral("refused recipient") << QStringList{QStringLiteral("550 5.1.1")};
        QTest::newRow("closed port") << QStringLiteral("closed port") << QStringList{QStringLiteral("127.0.0.1 port")};
        QTest::newRow("silent server") << QStringLiteral("silent server") << QStringList{QStringLiteral("time")};
        QTest::newRow("line break in the sender")
            << QStringLiteral("header injection") << QStringList{QStringLiteral("Endereço do remetente inválido")};
        QTest::newRow("blank in the recipient")
            << QStringLiteral("blank recipient") << QStringList{QStringLiteral("Endereço do destinatário inválido")};
        QTest::newRow("missing attachment") << QStringLiteral("missing attachment") << QStringList{QStringLiteral("Não foi possível ler o anexo")};
    }
    // Each row changes one thing in an otherwise valid send, then requires a quick failure, every
    // expected fragment (case-insensitive), no trace of the password and nothing delivered.
    void failures()
    {
        QFETCH(QString, situation);
        QFETCH(QStringList, expected);
        const Sink sink;
        REQUIRE_SINK(sink);

        SmtpServer server = sink.server();
        // A 3-second timeout keeps the silent-server row well under the 15-second check below.
        server.timeoutSeconds = 3;
        const QString token = newToken();
        MailMessage mail;
        mail.from = QStringLiteral("postmaster@zira.test");
        mail.to = QStringLiteral("webmaster@zira.test");
        mail.subject = token;
        mail.bodyLines = {QStringLiteral("corpo")};
        // Created for every row so its port stays listening through SendMail; only the
        // silent-server row uses it, and it never accepts, so no greeting is sent.
        LoopbackSocket silent(true);
        if (situation == QLatin1String("wrong password")) {
            // Including the token makes the password unique, so the checks that the error does not
            // contain it cannot match by chance.
            server.password = QStringLiteral("senha-errada-") + token;
        } else if (situation == QLatin1String("refused recipient")) {
            mail.to = QStringLiteral("recusado@zira.test");
        } else if (situation == QLatin1String("closed port")) {
            // probe is destroyed at the end of this branch, so by the time SendMail runs the port
            // it found free has nothing listening on it.
            LoopbackSocket probe(false);
            server.port = probe.port();
            QVERIFY(server.port > 0);
        } else if (situation == QLatin1String("silent server")) {
            // Listens but never greets: the kernel completes the connection.
            server.port = silent.port();
            QVERIFY(server.port > 0);
        } else if (situation == QLatin1String("header injection")) {
            // A CRLF in the sender would add a header line if copied into the message.
            mail.from = QStringLiteral("postmaster@zira.test\r\nBcc: outro@zira.test");
        } else if (situation == QLatin1String("blank recipient")) {
            mail.to = QStringLiteral("web master@zira.test");
        } else if (situation == QLatin1String("missing attachment")) {
            mail.attachmentPath = QStringLiteral("/nonexistent/Clientes.KPX");
        }
        QElapsedTimer clock;
        clock.start();
        const QString error = SendMail(server, mail);
        QVERIFY(clock.elapsed() < 15000);
        for (const QString &part : expected)
            QVERIFY2(error.contains(part, Qt::CaseInsensitive), qPrintable(error));
        // Neither the password nor its Base64 form, the encoding SMTP authentication puts on the
        // wire, may appear in the error.
        QVERIFY2(!error.contains(server.password), qPrintable(error));
        QVERIFY2(!error.contains(QString::fromLatin1(server.password.toUtf8().toBase64())), qPrintable(error));
        // Checked against the sink itself: no partial message may have been delivered.
        QCOMPARE(received(sink, token).size(), 0);
    }

    // A server that goes quiet ends the exchange after the stretch without
    // traffic, long before the limit of the whole exchange: one that never
    // greets, and one that hangs in the middle of a large attachment.
    void silentServerStopsTheExchange_data()
    {
        QTest::addColumn<bool>("midMessage");
        QTest::newRow("accepts and says nothing") << false;
        QTest::newRow("stops in the middle of the attachment") << true;
    }
    void silentServerStopsTheExchange()
    {
        QFETCH(bool, midMessage);
        const Sink sink;
        REQUIRE_SINK(sink);
        QTemporaryDir dir;
        const QString token = newToken();
        MailMessage mail;
        mail.from = QStringLiteral("postmaster@zira.test");
        mail.to = QStringLiteral("webmaster@zira.test");
        mail.subject = token;
        mail.bodyLines = {QStringLiteral("corpo")};
        // Large enough that it is still going when the proxy stalls.
        mail.attachmentPath = dir.filePath(QStringLiteral("grande.KPX"));
        // 32 << 20 is 33554432 bytes (32 MiB); 'A' + i % 23 cycles through the letters A to W, so
        // the file is plain text of known size.
        QByteArray big(32 << 20, '\0');
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char('A' + i % 23);
        test::writeAll(mail.attachmentPath, big);

        test::SilentListener silent;
        test::StallingProxy proxy(sink.port);
        // The commands and the login take a few hundred bytes; a megabyte in,
        // the attachment is under way.
        proxy.stallAfterClientBytes(1 << 20);
        SmtpServer server = sink.server();
        // Without midMessage the target is a listener that says nothing; with it, the proxy built
        // on the sink's port.
        server.port = midMessage ? proxy.port() : silent.port();
        QVERIFY(server.port > 0);
        // Connect and overall limits are 60 s each, so finishing within 20 s is possible only if
        // the 2-second stallSeconds limit ends the exchange.
        server.connectTimeoutSeconds = 60;
        server.timeoutSeconds = 60;
        server.stallSeconds = 2;
        QElapsedTimer clock;
        clock.start();
        const QString error = SendMail(server, mail);
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(error.contains(QLatin1String("O servidor de e-mail parou de responder.")), qPrintable(error));
        // Even the stalled mid-message case must leave nothing delivered in the sink.
        QCOMPARE(received(sink, token).size(), 0);
    }

    // A server that offers STARTTLS gets TLS before the login: with its
    // authority trusted the mail goes through encrypted; with an unknown
    // certificate nothing is sent, the password least of all.
    void startTls_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("trusted certificate") << true;
        QTest::newRow("unknown certificate") << false;
    }
    void startTls()
    {
        QFETCH(bool, trusted);
        const Sink sink;
        REQUIRE_SINK(sink);
        // The STARTTLS port and its CA file are optional in Sink, so this test skips on its own
        // when they are missing.
        if (sink.tlsPort <= 0 || sink.ca.isEmpty())
            QSKIP("The test SMTP sink has no STARTTLS port (ZIRA_TEST_SMTP_TLS_PORT not set: openssl missing)");
        SmtpServer server = sink.server();
        server.port = sink.tlsPort;
        // Only the trusted row sets caFile; otherwise it keeps what server() left, which does not
        // name the sink's authority.
        if (trusted)
            server.caFile = sink.ca;
        const QString token = newToken();
        MailMessage mail;
        mail.from = QStringLiteral("postmaster@zira.test");
        mail.to = QStringLiteral("webmaster@zira.test");
        mail.subject = token;
        mail.bodyLines = {QStringLiteral("corpo")};
        const QString error = SendMail(server, mail);
        const QJsonArray found = received(sink, token);
        if (trusted) {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(found.size(), 1);
            // The sink reports "yes" under tls when the message arrived over an encrypted session.
            QCOMPARE(found[0].toObject()["tls"].toString(), QStringLiteral("yes"));
        } else {
            // The untrusted row must fail with a message mentioning the certificate and deliver
            // nothing.
            QVERIFY2(error.contains(QLatin1String("certificate"), Qt::CaseInsensitive), qPrintable(error));
            QCOMPARE(found.size(), 0);
        }
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestSmtp)
#include "tst_smtp.moc"
