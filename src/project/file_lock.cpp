#include "project/file_lock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zira {

FileLock::FileLock(FileLock &&other) noexcept : m_fd(other.m_fd), m_path(std::move(other.m_path))
{
    other.m_fd = -1;
}

FileLock &FileLock::operator=(FileLock &&other) noexcept
{
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

FileLock FileLock::acquire(const QString &path, Wait wait, bool *busy, QString *error)
{
    if (busy)
        *busy = false;
    const QByteArray native = QFile::encodeName(path);
    auto fail = [&](int err) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(err));
        return FileLock();
    };
    for (;;) {
        // O_CLOEXEC: a child process (a helper we start) must not inherit
        // the lock and keep the project locked after we let it go.
        int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 && (errno == EACCES || errno == EROFS))
            fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC); // flock needs no write access
        if (fd < 0)
            return fail(errno);
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | (wait == Wait::No ? LOCK_NB : 0));
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK) {
                if (busy)
                    *busy = true;
                if (error)
                    *error = QString::fromLocal8Bit(std::strerror(err));
                return FileLock();
            }
            return fail(err);
        }
        // The holder before us may have removed the file (a deleted
        // project): our lock would then be on a name nobody else sees.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(native.constData(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino) {
            FileLock lock;
            lock.m_fd = fd;
            lock.m_path = path;
            return lock;
        }
        ::close(fd);
    }
}

void FileLock::release()
{
    if (m_fd >= 0) {
        ::close(m_fd); // closing the only descriptor drops the flock
        m_fd = -1;
    }
}

void FileLock::removeAndRelease()
{
    if (m_fd >= 0)
        ::unlink(QFile::encodeName(m_path).constData());
    release();
}

} // namespace zira
