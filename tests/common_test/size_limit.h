// Runs a piece of a test in a child process whose files may not grow past a
// size limit (RLIMIT_FSIZE), as a user's quota or a small disk would stop
// them: a write past the limit fails with EFBIG (SIGXFSZ is ignored there, as
// the program does). The child's answer comes back as text.
#pragma once

#include <QByteArray>
#include <QString>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zira::test {

struct ChildAnswer {
    bool exited = false; // ended by _exit, not by a signal
    int signal = 0;      // the signal that ended it otherwise
    QString text;        // what `body` returned
};

inline ChildAnswer UnderFileSizeLimit(rlim_t bytes, const std::function<QString()> &body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(20); // a test that hangs ends all the same
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        QByteArray out = ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? body().toUtf8() : QByteArray("setrlimit falhou");
        for (const char *p = out.constData(); out.size() > p - out.constData();) {
            const ssize_t n = ::write(fds[1], p, size_t(out.size() - (p - out.constData())));
            if (n <= 0)
                break;
            p += n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildAnswer answer;
    QByteArray text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0)
            break;
        text.append(buffer, n);
    }
    ::close(fds[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
        answer.exited = WIFEXITED(status);
        answer.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    answer.text = QString::fromUtf8(text);
    return answer;
}

} // namespace zira::test
