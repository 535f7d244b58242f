// A stand-in for the vendor's update web service, started by a test on
// 127.0.0.1 (Python's http.server). The first piece of a request's path
// chooses the reply:
//   greater     a "Ver" newer than the program's (in a Morvane document)
//   equal       the program's own version
//   older       an older "Ver" after another element
//   malformed   XML that is not well-formed
//   noversion   no "Ver" element
//   badversion  a "Ver" that is not a version
//   slow        "equal" after 1.5 s
//   stall       "equal" after 8 s (beyond the read time-out)
//   status500   an error status
//   echo        the request's headers and body
// The server prints one line per request it answered (the kind), so a test
// sees when it was asked and when it was not.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zira::test {

class UpdateServer {
public:
    ~UpdateServer()
    {
        m_server.kill();
        m_server.waitForFinished(5000);
    }

    // Starts the server; "equal" carries `equalVersion`, "greater"
    // `greaterVersion`. False, with the reason in `error`, when it did not.
    bool start(const QString &equalVersion, const QString &greaterVersion, QString *error)
    {
        QString script = QString::fromUtf8(kScript);
        script.replace(QStringLiteral("@EQUAL@"), equalVersion).replace(QStringLiteral("@GREATER@"), greaterVersion);
        m_server.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
        if (!m_server.waitForStarted(5000)) {
            *error = QStringLiteral("python3 did not start");
            return false;
        }
        if (!m_server.waitForReadyRead(10000)) {
            *error = QString::fromUtf8(m_server.readAllStandardError());
            return false;
        }
        m_port = m_server.readLine().trimmed().toInt();
        if (m_port <= 0)
            *error = QStringLiteral("the server gave no port");
        return m_port > 0;
    }

    int port() const { return m_port; }
    // "http://127.0.0.1:PORT/"
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }

    // The kinds asked for so far, oldest first.
    QStringList requests()
    {
        m_server.waitForReadyRead(100);
        while (m_server.canReadLine())
            m_requests << QString::fromUtf8(m_server.readLine().trimmed());
        return m_requests;
    }

private:
    static constexpr const char *kScript = R"PY(
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

REPLIES = {
    'greater': b'<?xml version="1.0"?><Morvane><Software>0264</Software><Ver>@GREATER@</Ver></Morvane>',
    'equal': b'<?xml version="1.0"?><Resposta><Ver>@EQUAL@</Ver></Resposta>',
    'older': b'<?xml version="1.0"?><Resposta><Outro>9</Outro><Ver>2.9.8.0</Ver></Resposta>',
    'malformed': b'<?xml version="1.0"?><Resposta><Ver>@GREATER@</Ver><Resposta>',
    'noversion': b'<?xml version="1.0"?><Resposta><Outro>@GREATER@</Outro></Resposta>',
    'badversion': b'<?xml version="1.0"?><Resposta><Ver>tres</Ver></Resposta>',
}
DELAYS = {'slow': 1.5, 'stall': 8}

class H(BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', 0)))
        kind = self.path.strip('/').split('/')[0]
        print(kind, flush=True)
        if kind in DELAYS:
            time.sleep(DELAYS[kind])
            kind = 'equal'
        if kind == 'status500':
            self.send_error(500, 'Falhou')
            return
        if kind == 'echo':
            reply = ''.join('%s: %s\n' % (k, v) for k, v in self.headers.items()).encode() + b'\n' + body
        else:
            reply = REPLIES.get(kind, b'?')
        self.send_response(200)
        self.send_header('Content-Length', str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

s = ThreadingHTTPServer(('127.0.0.1', 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
)PY";

    QProcess m_server;
    int m_port = -1;
    QStringList m_requests;
};

// A loopback port nothing listens on.
inline int ClosedLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = -1;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

} // namespace zira::test
