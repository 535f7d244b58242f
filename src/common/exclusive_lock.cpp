/*
 * Locks whole folders with flock, keyed by device and inode so that two paths to one folder share
 * one lock. A mutex-guarded process-wide map holds one Held record per locked folder, with a count
 * of the ExclusiveLocks using it. Acquire either raises that count or opens and flocks a new
 * descriptor. Release closes the descriptor once the count reaches zero.
 */
#include "common/exclusive_lock.h"

#include <QFile>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zira {

// One open descriptor per folder this process holds, with how many
// ExclusiveLocks share it.
struct ExclusiveLock::Held {
    int fd = -1;
    int count = 0;
    std::pair<dev_t, ino_t> id;
};

namespace {

QMutex &HeldMutex()
{
    static QMutex mutex;
    return mutex;
}

std::map<std::pair<dev_t, ino_t>, ExclusiveLock::Held *> &HeldFolders()
{
    static std::map<std::pair<dev_t, ino_t>, ExclusiveLock::Held *> held;
    return held;
}

} // namespace

ExclusiveLock::ExclusiveLock(ExclusiveLock &&other) noexcept : m_key(other.m_key)
{
    other.m_key = nullptr;
}

ExclusiveLock &ExclusiveLock::operator=(ExclusiveLock &&other) noexcept
{
    if (this != &other) {
        release();
        m_key = other.m_key;
        other.m_key = nullptr;
    }
    return *this;
}

ExclusiveLock ExclusiveLock::acquire(const QString &folder, QString *error)
{
    const auto fail = [error](int err) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(err));
        return ExclusiveLock();
    };
    // O_CLOEXEC: a helper we start must not keep the lock after we let it go.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(err);
    }
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    {
        QMutexLocker locker(&HeldMutex());
        const auto it = HeldFolders().find(id);
        // Already held here, so the new descriptor is closed and the count shared; flocking it
        // would wait on this process's own lock.
        if (it != HeldFolders().end()) {
            ::close(fd);
            ++it->second->count;
            ExclusiveLock lock;
            lock.m_key = it->second;
            return lock;
        }
    }
    int rc;
    // A signal can interrupt flock while it waits, and the wait is then retried.
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        return fail(err);
    }
    // The mutex is not held during the blocking flock, so other threads never stall behind this
    // wait.
    QMutexLocker locker(&HeldMutex());
    auto *held = new Held{fd, 1, id};
    HeldFolders()[id] = held;
    ExclusiveLock lock;
    lock.m_key = held;
    return lock;
}

void ExclusiveLock::release()
{
    if (!m_key)
        return;
    QMutexLocker locker(&HeldMutex());
    // The last sharer erases the entry before closing, so a later acquire opens and flocks afresh.
    if (--m_key->count == 0) {
        HeldFolders().erase(m_key->id);
        ::close(m_key->fd); // closing the only descriptor drops the flock
        delete m_key;
    }
    m_key = nullptr;
}

} // namespace zira
