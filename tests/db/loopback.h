// Servers that misbehave on purpose, on 127.0.0.1 and a port the kernel
// chooses: one that accepts connections and never says a word, and a proxy
// that forwards to a real server until it is told to stall. Plain POSIX
// sockets, so the tests need no QtNetwork.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

namespace zira::test {

// A listening socket on a free loopback port; -1 on failure.
inline int listenOnLoopback(int &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0 || ::listen(fd, 16) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// Accepts connections (the kernel completes them from the backlog) and never
// reads or writes: a client waits for a greeting that does not come.
class SilentListener {
public:
    SilentListener() { m_fd = listenOnLoopback(m_port); }
    ~SilentListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;
    int port() const { return m_fd >= 0 ? m_port : 0; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Forwards every connection to 127.0.0.1:targetPort in both directions until
// stall(); from then on nothing more goes through, and the connections stay
// open, as with a server that hangs mid-session.
class StallingProxy {
public:
    explicit StallingProxy(int targetPort) : m_target(targetPort)
    {
        m_listen = listenOnLoopback(m_port);
        if (m_listen >= 0)
            m_thread = std::thread([this] { run(); });
    }
    ~StallingProxy()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const auto &[a, b] : m_pairs) {
            ::close(a);
            ::close(b);
        }
        if (m_listen >= 0)
            ::close(m_listen);
    }
    StallingProxy(const StallingProxy &) = delete;
    StallingProxy &operator=(const StallingProxy &) = delete;

    int port() const { return m_listen >= 0 ? m_port : 0; }
    void stall() { m_stalled = true; }
    // Stalls by itself once this many bytes went from clients to the server.
    void stallAfterClientBytes(long long bytes) { m_stallAfter = bytes; }

private:
    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            if (!m_stalled) {
                for (const auto &[a, b] : m_pairs) {
                    fds.push_back({a, POLLIN, 0});
                    fds.push_back({b, POLLIN, 0});
                }
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN)
                accept();
            std::vector<bool> ended(m_pairs.size(), false);
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const auto &pair = m_pairs[(i - 1) / 2];
                const int from = fds[i].fd;
                const int to = from == pair.first ? pair.second : pair.first;
                char buffer[16384];
                const ssize_t n = ::read(from, buffer, sizeof buffer);
                if (n > 0) {
                    writeAll(to, buffer, size_t(n));
                    if (from == pair.first)
                        m_fromClients += n;
                    if (m_stallAfter >= 0 && m_fromClients >= m_stallAfter)
                        m_stalled = true;
                } else
                    ended[(i - 1) / 2] = true;
            }
            // One side gone ends the connection on both.
            for (size_t k = m_pairs.size(); k-- > 0;) {
                if (k < ended.size() && ended[k]) {
                    ::close(m_pairs[k].first);
                    ::close(m_pairs[k].second);
                    m_pairs.erase(m_pairs.begin() + std::ptrdiff_t(k));
                }
            }
        }
    }

    void accept()
    {
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(m_target));
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(client);
            if (server >= 0)
                ::close(server);
            return;
        }
        m_pairs.emplace_back(client, server);
    }

    static void writeAll(int fd, const char *data, size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n <= 0)
                return;
            data += n;
            size -= size_t(n);
        }
    }

    int m_target;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_stalled{false};
    std::atomic<long long> m_stallAfter{-1};
    long long m_fromClients = 0; // touched by the proxy thread only
    std::vector<std::pair<int, int>> m_pairs; // client, server; touched by the proxy thread only
    std::thread m_thread;
};

} // namespace zira::test
