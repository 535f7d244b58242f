#include "common/file_io.h"

#include "common/data_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace zira {

namespace {

QString Reason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// A write-only device over a file descriptor with a buffer of its own. A
// failed write keeps the system's reason as the device's error string and
// fails every write after it; flushAll() says whether every byte reached
// the file. (QSaveFile loses the reason, and takes a last buffer that could
// not be written for a success.)
class DescriptorDevice final : public QIODevice {
public:
    explicit DescriptorDevice(int fd) : m_fd(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    int error() const { return m_error; }
    bool flushAll() { return m_error == 0 && drain(); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override
    {
        if (m_error != 0)
            return -1;
        m_buffer.append(data, len);
        if (m_buffer.size() >= kChunk && !drain())
            return -1;
        return len;
    }

private:
    static constexpr qsizetype kChunk = 1 << 16;

    bool drain()
    {
        const char *p = m_buffer.constData();
        qsizetype left = m_buffer.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, p, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                m_error = errno;
                setErrorString(Reason(m_error));
                return false;
            }
            p += n;
            left -= n;
        }
        m_buffer.clear();
        return true;
    }

    int m_fd;
    int m_error = 0;
    QByteArray m_buffer;
};

// The umask the program was started with; -1 until MakeCreatedFilesPrivate().
std::atomic<int> startUmask{-1};

} // namespace

void KeepOriginalCopy(const QString &path)
{
    const QString copy = path + QStringLiteral(".original");
    if (!QFileInfo::exists(copy))
        CopyFileAtomically(path, copy);
}

void CopyFileAtomically(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("Não foi possível ler %1: %2").arg(from, source.errorString()));
    AtomicWrite(to, [&](QIODevice &out) {
        char buffer[1 << 16];
        for (;;) {
            const qint64 n = source.read(buffer, sizeof buffer);
            if (n < 0)
                throw DataError(QStringLiteral("Não foi possível ler %1: %2").arg(from, source.errorString()));
            if (n == 0)
                return true;
            if (out.write(buffer, n) != n)
                return false;
        }
    });
}

bool SameFile(const QString &a, const QString &b)
{
    const auto canonical = [](const QString &p) {
        const QFileInfo info(p);
        const QString c = info.canonicalFilePath();
        return c.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : c;
    };
    return canonical(a) == canonical(b);
}

void AtomicWrite(const QString &path, const std::function<bool(QIODevice &)> &write,
                 std::optional<mode_t> newFileMode)
{
    // A link is followed: the file it names is the one replaced.
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.symLinkTarget() : path;
    const auto fail = [&](const QString &why) {
        return DataError(QStringLiteral("Não foi possível gravar %1: %2").arg(path, why));
    };
    QByteArray temp = QFile::encodeName(target) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw fail(Reason(errno));
    struct Cleanup {
        int fd;
        const char *temp;
        bool done = false;
        ~Cleanup()
        {
            if (fd >= 0)
                ::close(fd);
            if (!done)
                ::unlink(temp);
        }
    } cleanup{fd, temp.constData()};

    // An existing file keeps its mode; a new one gets the usual mode.
    struct stat st {};
    mode_t mode;
    if (::stat(QFile::encodeName(target).constData(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else if (newFileMode) {
        mode = *newFileMode;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);

    DescriptorDevice out(fd);
    if (!write(out))
        throw fail(out.error() != 0 ? out.errorString() : QStringLiteral("a gravação foi interrompida"));
    if (!out.flushAll())
        throw fail(out.errorString());
    // Data a file system only reports as lost at fsync or close is lost all the same.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        throw fail(Reason(errno));
    if (::close(std::exchange(cleanup.fd, -1)) != 0)
        throw fail(Reason(errno));
    if (::rename(temp.constData(), QFile::encodeName(target).constData()) != 0)
        throw fail(Reason(errno));
    cleanup.done = true;
}

void MakeCreatedFilesPrivate()
{
    const mode_t before = ::umask(077);
    int expected = -1;
    startUmask.compare_exchange_strong(expected, int(before));
}

mode_t UserFileMode()
{
    int mask = startUmask.load();
    if (mask < 0) {
        // umask() can only be read by setting it; put it back at once.
        const mode_t current = ::umask(077);
        ::umask(current);
        mask = int(current);
    }
    return 0666 & ~mode_t(mask);
}

} // namespace zira
