// The SMTP client of the e-mail delivery, through libcurl: one message with
// a sender, one recipient, a subject, text lines and one file attachment,
// sent with AUTH LOGIN, over STARTTLS whenever the server offers it.
//
// The attachment goes as a standard MIME part (base64,
// application/octet-stream, the file's name), never uuencoded inside the
// text: every mail reader decodes MIME, while uuencoded text needs the
// reader to guess, and the bytes received are the same either way.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace zira {

struct SmtpServer {
    QString host;           // name or address (an IPv6 address without brackets)
    int port = 587;
    QString user;           // AUTH LOGIN
    QString password;
    QString caFile;         // PEM of the authorities trusted for STARTTLS; empty: the system's
    int connectTimeoutSeconds = 30;
    int timeoutSeconds = 600; // the whole exchange, attachment included
    // A server that sends and takes nothing for this long (a reply awaited,
    // or under 1 byte/s of the message) ends the exchange; a large
    // attachment on a slow line still goes as long as bytes move.
    int stallSeconds = 30;
};

struct MailMessage {
    QString from;            // sender address, e.g. "postmaster@example.com"
    QString to;              // the one recipient address
    QString subject;         // any text; RFC 2047 encoded when not plain ASCII
    QStringList bodyLines;   // sent as UTF-8 text, quoted-printable
    QString attachmentPath;  // the file attached; empty: none
};

// The message as it goes over the wire: headers (Date from `date`, From,
// To, Subject, Message-ID, MIME-Version), a multipart/mixed body with the
// text and the attachment, CRLF line ends, no line over 78 characters
// except an ASCII subject or file name that has no blank to fold at.
// Returns false with *error set (Portuguese) for an address that is not a
// plain ASCII mailbox (line breaks, blanks, angle brackets...) or an
// attachment that cannot be read.
bool BuildMailMessage(const MailMessage &mail, const QDateTime &date, QByteArray *out, QString *error);

// A header's text as RFC 5322/2047 want it after "Name: " (of `nameLength`
// characters): plain ASCII as it is, folded at blanks; any other text as
// UTF-8 "B" encoded words that never split a character. Line breaks in the
// text become blanks.
QByteArray EncodeHeaderText(const QString &text, int nameLength);

// Connects, sends `mail` and disconnects. Returns an empty text on success,
// otherwise the error's message: what failed in Portuguese, libcurl's text
// as detail, and the server's last refusal (a 4xx or 5xx reply) when there
// was one ("O servidor de e-mail recusou o usuário ou a senha. Detalhe:
// Login denied (resposta do servidor: 535 5.7.8 ...)"). The password never
// appears in it.
// `whileWaiting`, when given, is called now and then during the exchange
// (to keep a window painted); it cannot stop the exchange.
QString SendMail(const SmtpServer &server, const MailMessage &mail,
                 const std::function<void()> &whileWaiting = {});

} // namespace zira
