/*
 * Posts XML documents over HTTP with libcurl, reads the update service's reply, and probes network
 * reachability with plain POSIX sockets. EnviaXML drives one libcurl easy handle per call:
 * appendBody collects the body, and watchRead, fed by a ReadWatch on the caller's stack, aborts a
 * transfer that stalls; every failure comes back as an error document instead of an exception.
 * VerificaAtualizacao feeds the reply of EnviaXML to AvaliaAtualizacao, which parses the whole
 * document before it sets any result. TemConexaoInternet first asks ConexaoConfigurada, which
 * matches getifaddrs interfaces against the kernel's route tables, then sends an ICMP echo to a
 * dotted number or tries a TCP connect to a name.
 */
#include "net/web.h"

#include "common/version.h"

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QStringDecoder>
#include <QStringList>
#include <QXmlStreamReader>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>

namespace zira {

namespace {

// libcurl write callback: appends size*count bytes to the QByteArray passed as CURLOPT_WRITEDATA
// and returns that same count, since any other count makes libcurl abort the transfer with a write
// error.
size_t appendBody(char *data, size_t size, size_t count, void *target)
{
    static_cast<QByteArray *>(target)->append(data, qsizetype(size * count));
    return size * count;
}

// A read time-out: libcurl bounds whole transfers or average speeds, not the
// wait for the next byte, so the progress callback keeps that clock.
struct ReadWatch {
    // The handle whose connect time watchRead queries; set before the transfer starts.
    CURL *curl = nullptr;
    int timeoutMs = 5000;
    // Steady-clock milliseconds of the last change in byte counts; EnviaXML seeds it with nowMs(),
    // so the first idle interval starts at the call.
    qint64 lastActivity = 0;
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
    // Set only when watchRead aborted the transfer, so EnviaXML can report a time-out instead of
    // libcurl's generic callback-abort error.
    bool timedOut = false;
};

// Declared ahead because watchRead, defined above it, calls it.
qint64 nowMs();

// libcurl progress callback, called repeatedly during the transfer even while no data moves; a
// nonzero return aborts it. Example: with timeoutMs 5000 and the last count change at t=1000 ms, a
// call at t=6001 ms with unchanged counts returns 1.
int watchRead(void *data, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto *w = static_cast<ReadWatch *>(data);
    const qint64 now = nowMs();
    curl_off_t connected = 0;
    // CURLINFO_CONNECT_TIME_T stays 0 until the connection is established, so the idle clock only
    // runs after connecting.
    curl_easy_getinfo(w->curl, CURLINFO_CONNECT_TIME_T, &connected);
    // Connecting runs under the client's own connect time-out.
    if (connected == 0 || dlnow != w->lastDown || ulnow != w->lastUp) {
        w->lastActivity = now;
        w->lastDown = dlnow;
        w->lastUp = ulnow;
        return 0;
    }
    if (now - w->lastActivity > w->timeoutMs) {
        w->timedOut = true;
        return 1;
    }
    return 0;
}

// The reply's text: UTF-8 when it is valid UTF-8, else the single-byte code page.
QString decodeReply(const QByteArray &body)
{
    // hasError() turns true after any invalid sequence; the whole body is then read as Latin-1,
    // where each byte maps to one character, so no byte is dropped.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(body);
    return utf8.hasError() ? QString::fromLatin1(body) : text;
}

qint64 nowMs()
{
    using namespace std::chrono;
    // steady_clock, so deadlines and idle intervals are not moved by changes to the wall clock.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool isLoopback(const sockaddr *sa)
{
    if (sa->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in *>(sa)->sin_addr.s_addr) >> 24) == 127;
    if (sa->sa_family == AF_INET6)
        return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6 *>(sa)->sin6_addr);
    return false;
}

// Whether every address of `host` is this machine's loopback.
bool resolvesToLoopback(const QByteArray &host)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    // A name that does not resolve counts as not loopback.
    if (getaddrinfo(host.constData(), nullptr, &hints, &list) != 0 || !list)
        return false;
    bool all = true;
    // The list is non-empty here; one non-loopback address makes the result false.
    for (addrinfo *a = list; a; a = a->ai_next)
        all = all && isLoopback(a->ai_addr);
    freeaddrinfo(list);
    return all;
}

// Internet checksum: 16-bit big-endian words are summed, an odd last byte counts as a high byte,
// carries fold back in and the result is complemented. Example: a sum of 0x1A2B3 folds to 0xA2B3 +
// 0x1 = 0xA2B4, and its complement is 0x5D4B.
quint16 icmpChecksum(const unsigned char *data, size_t length)
{
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += quint32(data[i] << 8 | data[i + 1]);
    if (length % 2)
        sum += quint32(data[length - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

// One echo request to an IPv4 address; true when a reply with data came back
// within `timeoutMs`.
bool icmpEcho(const QByteArray &dotted, int timeoutMs)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (inet_pton(AF_INET, dotted.constData(), &to.sin_addr) != 1)
        return false;
    // The ping socket needs net.ipv4.ping_group_range to hold our group; the
    // raw socket needs CAP_NET_RAW. Without either there is no honest answer
    // but "no".
    bool raw = false;
    // The datagram ICMP socket is tried first; `raw` records whether the fallback was used,
    // because replies are parsed differently on the two kinds.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        raw = true;
    }
    if (fd < 0)
        return false;

    // The low 16 bits of the process id, written big-endian into bytes 4 and 5; the raw path
    // matches replies by these bytes.
    const quint16 ident = quint16(getpid() & 0xffff);
    // An 8-byte ICMP header followed by a 32-byte payload; the checksum bytes 2 and 3 stay zero
    // while the checksum is summed.
    unsigned char packet[8 + 32] = {};
    packet[0] = ICMP_ECHO;
    packet[4] = ident >> 8;
    packet[5] = ident & 0xff;
    packet[7] = 1; // sequence
    std::memcpy(packet + 8, "ZIRAssist internet probe........", 32);
    const quint16 sum = icmpChecksum(packet, sizeof packet);
    packet[2] = sum >> 8;
    packet[3] = sum & 0xff;

    bool answered = false;
    // A failed or short send skips the wait, and `answered` stays false.
    if (sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) == ssize_t(sizeof packet)) {
        const qint64 deadline = nowMs() + timeoutMs;
        while (!answered) {
            // The time left is recomputed on every pass, so packets that are skipped do not extend
            // the total wait.
            const qint64 left = deadline - nowMs();
            if (left <= 0)
                break;
            pollfd p{fd, POLLIN, 0};
            // A poll time-out or error ends the wait with no answer.
            if (poll(&p, 1, int(left)) <= 0)
                break;
            unsigned char reply[1500];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (n <= 0)
                break;
            // Packets from other hosts are skipped while the wait goes on.
            if (from.sin_addr.s_addr != to.sin_addr.s_addr)
                continue;
            size_t offset = 0;
            if (raw) {
                // A raw socket sees the IP header, and on loopback our own request too.
                offset = size_t(reply[0] & 0x0f) * 4;
                // The IP header length is the low nibble of the first byte times 4, e.g. 0x45
                // gives 20 bytes; a reply too short for an ICMP header, or with another
                // identifier, is skipped.
                if (size_t(n) < offset + 8 || reply[offset + 4] != packet[4] || reply[offset + 5] != packet[5])
                    continue;
            } else if (size_t(n) < 8) {
                continue;
            }
            // Only the type byte decides; the raw socket's copy of our own request on loopback has
            // type ICMP_ECHO, so the loop keeps waiting.
            answered = reply[offset] == ICMP_ECHOREPLY && size_t(n) > offset;
        }
    }
    close(fd);
    return answered;
}

// A TCP connection to host:port within `timeoutMs`, closed at once.
bool tcpConnects(const QByteArray &host, const QByteArray &port, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(host.constData(), port.constData(), &hints, &list) != 0 || !list)
        return false;
    const qint64 deadline = nowMs() + timeoutMs;
    bool connected = false;
    for (addrinfo *a = list; a && !connected; a = a->ai_next) {
        // Non-blocking, so connect returns EINPROGRESS at once and poll bounds the wait.
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            // A single deadline covers all the resolved addresses, not each one separately.
            const qint64 left = deadline - nowMs();
            pollfd p{fd, POLLOUT, 0};
            if (left > 0 && poll(&p, 1, int(left)) == 1) {
                int error = 0;
                socklen_t length = sizeof error;
                // Writability only means the attempt finished; SO_ERROR tells whether it
                // succeeded.
                connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
            }
        }
        close(fd);
        // Once the deadline has passed, the remaining addresses are not tried.
        if (nowMs() >= deadline)
            break;
    }
    freeaddrinfo(list);
    return connected;
}

// Interfaces that carry a route, from the kernel's routing tables.
QSet<QString> routedInterfaces()
{
    QSet<QString> names;
    QFile v4(QStringLiteral("/proc/net/route"));
    if (v4.open(QIODevice::ReadOnly)) {
        // Each later line starts with the interface name followed by a tab.
        v4.readLine(); // header
        while (!v4.atEnd()) {
            const QStringList cols = QString::fromLatin1(v4.readLine()).split(QLatin1Char('\t'));
            if (!cols.isEmpty() && !cols.first().trimmed().isEmpty())
                names.insert(cols.first().trimmed());
        }
    }
    QFile v6(QStringLiteral("/proc/net/ipv6_route"));
    if (v6.open(QIODevice::ReadOnly)) {
        while (!v6.atEnd()) {
            // This file has no header line; simplified() collapses runs of spaces, and the device
            // name is the last of the columns.
            const QStringList cols = QString::fromLatin1(v6.readLine()).simplified().split(QLatin1Char(' '));
            if (cols.size() >= 10)
                names.insert(cols.last());
        }
    }
    return names;
}

} // namespace

QString UpdateRequestDocument()
{
    return QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?><Morvane><Software>0264</Software></Morvane>");
}

QString ErrorDocument(const QString &message)
{
    return QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?><ZIR><Erro>") + message
        + QStringLiteral("</Erro></ZIR>");
}

QString EnviaXML(const QString &address, const QString &document, int readTimeoutMs)
{
    static std::once_flag globalInit;
    // curl_global_init must run once before any handle is made; call_once ensures that even when
    // several threads reach this first.
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    CURL *curl = curl_easy_init();
    if (!curl)
        return ErrorDocument(QStringLiteral("Não foi possível iniciar o cliente HTTP."));
    const QByteArray url = address.toUtf8();
    const QByteArray body = document.toLatin1();
    QByteArray reply;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_slist *headers = nullptr;
    headers = curl_slist_append(headers, "Accept: */*");
    headers = curl_slist_append(headers, "Content-Type: text/XML");
    headers = curl_slist_append(headers, "Connection: Keep-Alive");
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // CURLOPT_POSTFIELDS does not copy the data, so `body` must outlive curl_easy_perform; it
    // does, as a local of this function. The size is set explicitly.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // Makes an HTTP status of 400 or above a transfer error, so an error page is never returned as
    // the reply.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Stops libcurl from using signals for its time-outs, which matters when it runs outside the
    // main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Only http and https are allowed.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    ReadWatch watch;
    watch.curl = curl;
    watch.timeoutMs = readTimeoutMs;
    watch.lastActivity = nowMs();
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watchRead);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
    // Without this libcurl never calls watchRead, and a stalled read would never end.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // Checked before `code`, because an abort by watchRead only shows up as libcurl's generic
    // callback-abort code.
    if (watch.timedOut)
        return ErrorDocument(QStringLiteral("Tempo esgotado: o servidor não respondeu em %1 ms.").arg(readTimeoutMs));
    if (code != CURLE_OK) {
        // The error buffer holds libcurl's detailed message when one was written; otherwise the
        // generic text for the code is used.
        const QString message = errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(code));
        return ErrorDocument(message);
    }
    return decodeReply(reply);
}

UpdateCheck AvaliaAtualizacao(const QString &reply, const QString &programVersion, bool &ProgramaAtualizado)
{
    UpdateCheck check;
    // The whole reply is read before anything is shown: a document that turns
    // out malformed further on leaves everything as it was.
    QStringList versions;
    QXmlStreamReader xml(reply);
    int depth = 0;
    // The document element is at depth 1 and its children at depth 2, so only top-level Ver
    // children are taken.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (depth == 2 && xml.name() == QLatin1String("Ver")) {
                versions << xml.readElementText(QXmlStreamReader::IncludeChildElements);
                // readElementText consumes the element's end tag, so no end-element event comes
                // for it; this decrement balances the increment above.
                --depth;
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    // Checked before any result is set, so a malformed reply returns with state Checking.
    if (xml.hasError()) {
        check.error = QStringLiteral("Resposta inválida do serviço de atualização: %1").arg(xml.errorString());
        return check;
    }
    bool current = false;
    // The result is built on a copy, so an exception from ComparaVersao returns the untouched
    // `check` with only the error set.
    UpdateCheck result = check;
    try {
        // Each Ver overwrites state, text and published, so the last one decides; `current` stays
        // true once any Ver is not newer. Example: program 1.5 with Ver 2.0 then 1.0 ends as
        // Current with published 1.0, provided ComparaVersao gives LT for the first only.
        for (const QString &ver : versions) {
            if (ComparaVersao(programVersion, ver) == QLatin1String("LT")) {
                result.state = UpdateCheck::State::Newer;
                result.checkingText = ver + QStringLiteral(" disponível!");
            } else {
                result.state = UpdateCheck::State::Current;
                result.checkingText.clear();
                current = true;
            }
            result.published = ver;
        }
    } catch (const std::exception &e) {
        check.error = QStringLiteral("Versão inválida na resposta do serviço de atualização: %1")
                          .arg(QString::fromUtf8(e.what()));
        return check;
    }
    // With no Ver the state stays Checking and only the error is set.
    if (versions.isEmpty())
        result.error = QStringLiteral("A resposta do serviço de atualização não traz a versão publicada.");
    // The flag is only ever set, never cleared, here.
    if (current)
        ProgramaAtualizado = true;
    return result;
}

UpdateCheck VerificaAtualizacao(const QString &webServiceUrl, const QString &programVersion,
                                bool &ProgramaAtualizado, int readTimeoutMs)
{
    // A URL made only of spaces is treated as missing.
    if (webServiceUrl.trimmed().isEmpty()) {
        UpdateCheck check;
        check.error = QStringLiteral("Configuração incompleta: [Deploy] WebServiceUrl não definido no arquivo de "
                                     "configurações.");
        return check;
    }
    const QString reply =
        EnviaXML(webServiceUrl.trimmed() + QStringLiteral("websync.asp"), UpdateRequestDocument(), readTimeoutMs);
    UpdateCheck check = AvaliaAtualizacao(reply, programVersion, ProgramaAtualizado);
    // The error document explains itself better than "no version".
    if (check.state == UpdateCheck::State::Checking && reply.contains(QLatin1String("<ZIR><Erro>"))) {
        const qsizetype from = reply.indexOf(QLatin1String("<Erro>")) + 6;
        check.error = reply.mid(from, reply.lastIndexOf(QLatin1String("</Erro>")) - from);
    }
    return check;
}

QString NormalizaIP(const QString &address)
{
    QString out;
    for (const QString &piece : address.split(QLatin1Char('.')))
        out += piece.rightJustified(3, QLatin1Char('0'), true) + QStringLiteral("\r\n");
    return out;
}

bool IPNaFaixa(const QString &address, const QString &first, const QString &last)
{
    const QString a = NormalizaIP(address);
    return a >= NormalizaIP(first) && a <= NormalizaIP(last);
}

QString EnderecoIPLocal()
{
    char name[256] = {};
    // The buffer starts zeroed and one byte is kept back, so the name stays terminated even if
    // gethostname truncates it without a terminator.
    if (gethostname(name, sizeof name - 1) != 0 || !name[0])
        return QStringLiteral("127.0.0.1");
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list)
        return QStringLiteral("127.0.0.1");
    char text[INET_ADDRSTRLEN] = {};
    // Only the first resolved address is used.
    const bool ok =
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(list->ai_addr)->sin_addr, text, sizeof text) != nullptr;
    freeaddrinfo(list);
    return ok ? QString::fromLatin1(text) : QStringLiteral("127.0.0.1");
}

bool ConexaoConfigurada()
{
    const QSet<QString> routed = routedInterfaces();
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool configured = false;
    for (ifaddrs *i = list; i && !configured; i = i->ifa_next) {
        // Skips interfaces that are loopback, down, not running or without an address.
        if (!i->ifa_addr || (i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_RUNNING))
            continue;
        if (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6)
            continue;
        // The loop stops at the first such interface whose name appears in the route tables.
        configured = routed.contains(QString::fromLocal8Bit(i->ifa_name));
    }
    freeifaddrs(list);
    return configured;
}

bool TemConexaoInternet(const QString &host)
{
    const QString h = host.trimmed();
    if (h.isEmpty())
        return ConexaoConfigurada();
    bool numeric = true;
    for (const QChar c : h)
        numeric = numeric && (c.isDigit() || c == QLatin1Char('.'));
    QByteArray name = h.toUtf8();
    QByteArray port("80");
    if (!numeric) {
        // "name:port": one colon and digits after it (an IPv6 address has more).
        const qsizetype colon = h.lastIndexOf(QLatin1Char(':'));
        // Example: "host:8080" gives name "host" and port 8080; "::1" has two colons, so it stays
        // a whole name with port 80.
        if (colon > 0 && h.count(QLatin1Char(':')) == 1) {
            bool ok = false;
            const int p = h.mid(colon + 1).toInt(&ok);
            // A port that is not a number from 1 to 65535 answers false without probing.
            if (!ok || p < 1 || p > 65535)
                return false;
            name = h.left(colon).toUtf8();
            port = QByteArray::number(p);
        }
    }
    // This machine answers without a network; anything else needs one.
    if (!resolvesToLoopback(name) && !ConexaoConfigurada())
        return false;
    // In the numeric case `name` is still the dotted text that icmpEcho parses.
    return numeric ? icmpEcho(name, 500) : tcpConnects(name, port, 5000);
}

} // namespace zira
