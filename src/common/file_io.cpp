#include "common/file_io.h"

#include "common/data_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>
#include <sys/stat.h>

namespace zira {

namespace {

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
                return false;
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

void AtomicWrite(const QString &path, const std::function<bool(QIODevice &)> &write)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw DataError(QStringLiteral("Não foi possível gravar %1: %2").arg(path, file.errorString()));
    bool ok = false;
    try {
        ok = write(file);
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    if (!ok) {
        const QString why = file.errorString();
        file.cancelWriting();
        throw DataError(QStringLiteral("Não foi possível gravar %1: %2").arg(path, why));
    }
    if (!file.commit())
        throw DataError(QStringLiteral("Não foi possível gravar %1: %2").arg(path, file.errorString()));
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
