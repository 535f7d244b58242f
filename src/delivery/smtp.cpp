/*
 * Builds a MIME message from a MailMessage and sends it over SMTP through libcurl.
 * BuildMailMessage first checks both addresses and reads the attachment. It then writes the
 * headers (the subject through EncodeHeaderText), a quoted-printable text part and a base64
 * attachment part, separated by a random boundary. SendMail builds that buffer and sets up one
 * curl easy handle whose three callbacks share an Exchange: readMessage streams the buffer,
 * traceServer keeps the server's last refusal, and progress calls whileWaiting. A failure is
 * reported as the curl code's text, libcurl's detail and that refusal, with the password masked.
 */
#include "delivery/smtp.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace zira {

namespace {

// Longest header line EncodeHeaderText aims for, not counting CRLF.
constexpr int kMaxLine = 78;

// True only for printable ASCII from 0x20 to 0x7E, so a tab or any accented letter sends the text
// down the encoded-word path.
bool isPlainAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    // "=?" could be read back as the start of an encoded word.
    return !text.contains(QLatin1String("=?"));
}

// A mailbox we can put in a header and in MAIL FROM / RCPT TO as it is.
bool isPlainAddress(const QString &address)
{
    // An empty address fails, and so does one over 254 characters.
    if (address.isEmpty() || address.size() > 254)
        return false;
    for (const QChar c : address) {
        const char16_t u = c.unicode();
        // Blanks, control characters, non-ASCII and the listed specials are refused, so "a b@c"
        // and "<x@y>" both fail and the address can go unchanged between angle brackets.
        if (u <= 0x20 || u > 0x7E || QStringView(u"<>()[],;:\"\\").contains(c))
            return false;
    }
    // The last '@' needs at least one character on each side: "a@b" passes, while "@b" and "a@"
    // fail.
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    return at > 0 && at < address.size() - 1;
}

QByteArray encodedWord(const QByteArray &utf8)
{
    // The caller keeps each chunk short enough for its line, as EncodeHeaderText does.
    return "=?UTF-8?B?" + utf8.toBase64() + "?=";
}

// Quoted-printable of one text line (RFC 2045 6.7), soft breaks before 76.
QByteArray quotedPrintable(const QByteArray &line)
{
    QByteArray out;
    // Counts the encoded characters already on the current output line.
    int column = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const uchar c = uchar(line[i]);
        // Only the final blank of a line is escaped, so "a b " becomes "a b=20".
        const bool last = i == line.size() - 1;
        QByteArray token;
        // A blank at the end of a line would be lost in transit.
        if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last))
            token = QByteArray(1, char(c));
        else
            token = QByteArray("=") + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        // The limit of 75 leaves room for the '=' of a soft break, so no line exceeds 76. An
        // escape such as "=3D" is added whole and never split by a break.
        if (column + token.size() > 75) {
            out += "=\r\n";
            column = 0;
        }
        out += token;
        column += int(token.size());
    }
    return out;
}

QByteArray base64Lines(const QByteArray &data)
{
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    // Reserves two CRLF bytes per full line plus one more. For example, 100 bytes of data give 136
    // base64 characters, split into lines of 76 and 60.
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

// Content-Type and Content-Disposition lines of the attachment's name.
QByteArray fileNameParameters(const QString &name)
{
    // A quote or backslash could end or escape the quoted name, so such names take the encoded
    // form.
    if (isPlainAscii(name) && !name.contains(QLatin1Char('"')) && !name.contains(QLatin1Char('\\'))) {
        const QByteArray n = name.toLatin1();
        return "Content-Type: application/octet-stream; name=\"" + n + "\"\r\n"
               "Content-Transfer-Encoding: base64\r\n"
               "Content-Disposition: attachment; filename=\"" + n + "\"\r\n";
    }
    // RFC 2231 for the disposition; the encoded word in name= for older readers.
    QByteArray percent;
    for (const char ch : name.toUtf8()) {
        const uchar c = uchar(ch);
        // Each UTF-8 byte outside RFC 2231's attribute characters becomes %XX: a space becomes
        // %20, and "é" becomes %C3%A9.
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || QByteArray("!#$&+-.^_`|~").contains(char(c)))
            percent += char(c);
        else
            percent += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
    }
    // Each parameter starts on a folded continuation line, keeping long encoded names off the
    // header's first line.
    return "Content-Type: application/octet-stream;\r\n name=\"" + encodedWord(name.toUtf8()) + "\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment;\r\n filename*=UTF-8''" + percent + "\r\n";
}

void initCurlOnce()
{
    static std::once_flag once;
    // curl_global_init must run before any handle and is not thread-safe; call_once runs it a
    // single time across threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one transfer, reached by every callback through its user pointer. It lives on
// SendMail's stack until curl_easy_perform returns.
struct Exchange {
    const QByteArray *data = nullptr;
    // Bytes of *data already handed to libcurl.
    qsizetype sent = 0;
    QByteArray pendingIn;      // server bytes not yet split into lines
    QList<QByteArray> reply;   // lines of the reply being read
    QByteArray lastRefusal;    // the last 4xx or 5xx reply, lines joined by blanks
    // Points at SendMail's argument, which may hold no function.
    const std::function<void()> *whileWaiting = nullptr;
};

size_t readMessage(char *buffer, size_t size, size_t count, void *user)
{
    auto *x = static_cast<Exchange *>(user);
    // size * count is the room in libcurl's buffer. Returning 0 once everything is sent ends the
    // upload.
    const qsizetype n = qMin(qsizetype(size * count), x->data->size() - x->sent);
    memcpy(buffer, x->data->constData() + x->sent, size_t(n));
    x->sent += n;
    return size_t(n);
}

// Only what the server says is kept: the client's lines carry the
// credentials of AUTH LOGIN.
int traceServer(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    // In SMTP, incoming header data is the server's reply text; client lines, payload and TLS
    // notes are all skipped.
    if (type != CURLINFO_HEADER_IN)
        return 0;
    auto *x = static_cast<Exchange *>(user);
    // A chunk longer than 4096 bytes is cut at that length.
    x->pendingIn.append(data, qsizetype(qMin<size_t>(size, 4096)));
    qsizetype eol;
    while ((eol = x->pendingIn.indexOf('\n')) >= 0) {
        // trimmed() also removes the CR of the CRLF ending.
        const QByteArray line = x->pendingIn.left(eol).trimmed();
        x->pendingIn.remove(0, eol + 1);
        // At most 20 lines of 400 characters are kept per reply, so a long reply cannot grow
        // memory without bound.
        if (x->reply.size() < 20)
            x->reply << line.left(400);
        // "250-" continues a reply, "250 " ends it.
        if (line.size() < 4 || line[3] != '-') {
            // Not the last reply: after a refusal curl still reads QUIT's "221".
            if (line.startsWith('4') || line.startsWith('5'))
                x->lastRefusal = x->reply.join(' ');
            // Cleared at each final line, so reply only ever holds the reply still in progress.
            x->reply.clear();
        }
    }
    // A line of more than 4096 bytes with no LF is dropped instead of kept growing.
    if (x->pendingIn.size() > 4096)
        x->pendingIn.clear();
    return 0;
}

// libcurl calls this repeatedly during the transfer. Returning 0 never aborts it, so whileWaiting
// cannot cancel the send.
int progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *x = static_cast<Exchange *>(user);
    if (x->whileWaiting && *x->whileWaiting)
        (*x->whileWaiting)();
    return 0;
}

// Deleters that let unique_ptr release the handle and the recipient list on every return path.
struct CurlDeleter {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

} // namespace

QByteArray EncodeHeaderText(const QString &input, int nameLength)
{
    QString text = input;
    // CRLF is replaced first so it becomes one blank, not two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The column starts after "Name: "; for "Subject", a nameLength of 7 gives 9.
    int column = nameLength + 2;
    QByteArray out;
    if (isPlainAscii(text)) {
        // Consecutive blanks yield empty words, so runs of blanks survive.
        const QList<QByteArray> words = text.toLatin1().split(' ');
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (i > 0) {
                // Folding puts the line break before the blank, which stays.
                // A line of blanks alone would not unfold, so fold only before a word.
                if (column + 1 + words[i].size() > kMaxLine && column > 1 && !words[i].isEmpty()) {
                    // For example, at column 69 a 10-character word needs 69 + 1 + 10 = 80 > 78,
                    // so the line is folded and the word continues at column 11. The first word is
                    // never folded, even when it is too long.
                    out += "\r\n";
                    column = 0;
                }
                out += ' ';
                ++column;
            }
            out += words[i];
            column += int(words[i].size());
        }
        return out;
    }
    // Encoded words of whole characters, each fitting its line.
    QByteArray chunk;
    const auto flush = [&] {
        if (chunk.isEmpty())
            return;
        // Adjacent encoded words are joined by CRLF and a blank. Decoders ignore the whitespace
        // between encoded words, so the text reads back without gaps.
        if (!out.isEmpty())
            out += "\r\n ";
        out += encodedWord(chunk);
        chunk.clear();
    };
    for (const char32_t cp : text.toUcs4()) {
        const QByteArray utf8 = QString::fromUcs4(&cp, 1).toUtf8();
        // The first line shares its room with "Name: ", and each later line starts with one blank.
        const int room = out.isEmpty() ? kMaxLine - (nameLength + 2) : kMaxLine - 1;
        // The 12 characters are the "=?UTF-8?B?" prefix and "?=" suffix, and base64 turns 3 bytes
        // into 4 characters. For "Subject" the room is 69, giving (69 - 12) / 4 * 3 = 42 bytes,
        // which is 68 characters. The floor of 6 still fits one 4-byte character.
        const int maxBytes = qMax(6, (room - 12) / 4 * 3);
        // The chunk is flushed before a character that would overflow it, so a character's bytes
        // never span two words.
        if (chunk.size() + utf8.size() > maxBytes)
            flush();
        chunk += utf8;
    }
    flush();
    return out;
}

bool BuildMailMessage(const MailMessage &mail, const QDateTime &date, QByteArray *out, QString *error)
{
    // The addresses are checked before the attachment is read.
    if (!isPlainAddress(mail.from)) {
        *error = QStringLiteral("Endereço do remetente inválido: \"%1\".").arg(mail.from);
        return false;
    }
    if (!isPlainAddress(mail.to)) {
        *error = QStringLiteral("Endereço do destinatário inválido: \"%1\".").arg(mail.to);
        return false;
    }
    QByteArray attachment;
    if (!mail.attachmentPath.isEmpty()) {
        QFile f(mail.attachmentPath);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Não foi possível ler o anexo %1: %2").arg(mail.attachmentPath, f.errorString());
            return false;
        }
        attachment = f.readAll();
        // readAll can stop partway through; checking the error state catches a short read.
        if (f.error() != QFileDevice::NoError) {
            *error = QStringLiteral("Não foi possível ler o anexo %1: %2").arg(mail.attachmentPath, f.errorString());
            return false;
        }
    }
    // The text after the last '@', used as the Message-ID's domain.
    const QByteArray domain = mail.from.section(QLatin1Char('@'), -1).toLatin1();
    // "=_" never occurs in base64 or quoted-printable text.
    const QByteArray boundary = "=_zira_" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) +
                                QByteArray::number(QRandomGenerator::global()->generate64(), 16);

    QByteArray m;
    m += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    // Latin-1 conversion is exact here because isPlainAddress allowed only ASCII.
    m += "From: " + mail.from.toLatin1() + "\r\n";
    m += "To: " + mail.to.toLatin1() + "\r\n";
    // 7 is the length of "Subject".
    m += "Subject: " + EncodeHeaderText(mail.subject, 7) + "\r\n";
    m += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" + domain + ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    // The boundary goes on a continuation line, keeping the header within its length limit.
    m += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n";
    // This blank line ends the message headers; the one at 307 ends the text part's headers.
    m += "\r\n";
    m += "--" + boundary + "\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: quoted-printable\r\n";
    m += "\r\n";
    for (const QString &line : mail.bodyLines) {
        // A line break inside a line would be a bare LF on the wire.
        QString text = line;
        // CRLF and lone CR both become LF, and the split turns each piece into its own CRLF-ended
        // line.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        for (const QString &part : text.split(QLatin1Char('\n')))
            m += quotedPrintable(part.toUtf8()) + "\r\n";
    }
    if (!mail.attachmentPath.isEmpty()) {
        m += "--" + boundary + "\r\n";
        // Only the file's name is sent, without its folders.
        m += fileNameParameters(QFileInfo(mail.attachmentPath).fileName());
        m += "\r\n";
        m += base64Lines(attachment);
    }
    // The closing delimiter ends in "--".
    m += "--" + boundary + "--\r\n";
    *out = m;
    return true;
}

namespace {

// What went wrong, in the user's words; libcurl's own text follows as detail.
QString failureText(CURLcode rc)
{
    // Codes not listed here get the generic message that the server did not accept the mail.
    switch (rc) {
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("O servidor de e-mail recusou o usuário ou a senha.");
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("O servidor de e-mail não foi encontrado.");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Não foi possível conectar ao servidor de e-mail.");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("O servidor de e-mail parou de responder.");
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("A conexão segura (TLS) com o servidor de e-mail falhou.");
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return QStringLiteral("A conexão com o servidor de e-mail foi interrompida.");
    default:
        return QStringLiteral("O servidor de e-mail não aceitou a mensagem.");
    }
}

} // namespace

QString SendMail(const SmtpServer &server, const MailMessage &mail, const std::function<void()> &whileWaiting)
{
    QByteArray message;
    QString error;
    // The message is built before libcurl is touched, so a bad address or unreadable attachment
    // returns without connecting.
    if (!BuildMailMessage(mail, QDateTime::currentDateTime(), &message, &error))
        return error;

    initCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return QStringLiteral("Não foi possível iniciar o cliente de e-mail (libcurl).");
    CURL *c = curl.get();

    QString host = server.host.trimmed();
    // An IPv6 literal needs brackets in a URL: "::1" becomes "[::1]", while "[::1]" is left as it
    // is.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const QByteArray url = QStringLiteral("smtp://%1:%2").arg(host).arg(server.port).toUtf8();
    const QByteArray user = server.user.toUtf8(), password = server.password.toUtf8();
    const QByteArray from = "<" + mail.from.toLatin1() + ">";
    const QByteArray caFile = server.caFile.toLocal8Bit();
    // A single recipient in angle brackets, freed by SlistDeleter after the transfer.
    std::unique_ptr<curl_slist, SlistDeleter> recipients(curl_slist_append(nullptr, ("<" + mail.to.toLatin1() + ">").constData()));

    Exchange x;
    x.data = &message;
    x.whileWaiting = &whileWaiting;
    // Zeroed so that an empty message after a failure can be detected at 419.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    // This handle may only speak SMTP.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
    // Keeps libcurl from using signals, which matters when it runs off the main thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(server.connectTimeoutSeconds));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(server.timeoutSeconds));
    // A silent server: no reply to a command, or the message not moving.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(server.stallSeconds));
    // Fewer than 1 byte per second for stallSeconds aborts the transfer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(server.stallSeconds));
    // STARTTLS when the server offers it; the vendor's server may not.
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    // Forces the LOGIN mechanism rather than letting libcurl choose one.
    curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    // Upload mode makes libcurl send the DATA body through readMessage, expecting exactly the size
    // given at 403.
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(c, CURLOPT_READDATA, &x);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    // The trace is the only way to the server's own words; it is kept in
    // memory, never printed.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, traceServer);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &x);
    // The transfer-info callback only runs while progress reporting is switched on.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);

    // Blocks until the exchange ends; every callback runs on this thread.
    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK)
        return {};

    // libcurl's error buffer is more specific than curl_easy_strerror, which is only the fallback.
    QString detail = QString::fromUtf8(errorBuffer).trimmed();
    if (detail.isEmpty())
        detail = QString::fromUtf8(curl_easy_strerror(rc));
    QString text = failureText(rc) + QStringLiteral(" Detalhe: ") + detail;
    const QString reply = QString::fromUtf8(x.lastRefusal);
    // The refusal is added only when libcurl's text does not already quote it.
    if (!reply.isEmpty() && !detail.contains(reply))
        text += QStringLiteral(" (resposta do servidor: %1)").arg(reply);
    // A server could echo what it was sent; the password stays out of messages.
    if (!server.password.isEmpty()) {
        text.replace(server.password, QStringLiteral("****"));
        // AUTH LOGIN sends the password in base64, so that form is masked as well.
        text.replace(QString::fromLatin1(password.toBase64()), QStringLiteral("****"));
    }
    return text;
}

} // namespace zira
