#include "project/project_log.h"

#include "common/codepage.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zira {

namespace {

bool Fail(QString *error, const QString &logFile, int err)
{
    if (error)
        *error = QStringLiteral("Não foi possível gravar %1: %2")
                     .arg(QDir::toNativeSeparators(logFile), QString::fromLocal8Bit(std::strerror(err)));
    return false;
}

} // namespace

bool AppendLogLines(const QString &logFile, const QStringList &lines, QString *error)
{
    if (lines.isEmpty())
        return true;
    const int fd = ::open(QFile::encodeName(logFile).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return Fail(error, logFile, errno);
    QByteArray bytes;
    struct stat st {};
    char last = '\n';
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
        bytes += '\n';
    for (const QString &line : lines) {
        bytes += line.toUtf8();
        bytes += '\n';
    }
    // One buffer, so the lines land together even when another writer
    // appends at the same time.
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            return Fail(error, logFile, err);
        }
        p += n;
        left -= n;
    }
    if (::close(fd) != 0)
        return Fail(error, logFile, errno);
    return true;
}

QStringList LoadLogTail(const QString &logFile, int maxLines, qint64 maxBytes, QString *error)
{
    QFile file(logFile);
    if (maxLines <= 0 || !file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return {};
    }
    const qint64 size = file.size();
    if (size == 0)
        return {};

    // The final line break ends the last line; it opens no further one.
    char last = 0;
    file.seek(size - 1);
    const bool endsWithBreak = file.getChar(&last) && last == '\n';
    const qint64 end = endsWithBreak ? size - 1 : size;
    const qint64 floor = maxBytes > 0 ? qMax<qint64>(0, end - maxBytes) : 0;

    // Walk back in blocks to the line break before the first wanted line.
    constexpr qint64 kBlock = 64 * 1024;
    qint64 start = -1;
    qint64 earliestBreak = -1;
    int breaks = 0;
    QByteArray block;
    for (qint64 pos = end; pos > floor && start < 0;) {
        const qint64 from = qMax(floor, pos - kBlock);
        block.resize(pos - from);
        if (!file.seek(from) || file.read(block.data(), block.size()) != block.size()) {
            if (error)
                *error = file.errorString();
            return {};
        }
        for (qint64 i = block.size() - 1; i >= 0; --i) {
            if (block.at(i) != '\n')
                continue;
            earliestBreak = from + i;
            if (++breaks == maxLines) {
                start = from + i + 1;
                break;
            }
        }
        pos = from;
    }
    if (start < 0) {
        // Fewer breaks than lines wanted: the file's start, or the byte
        // limit. A line cut by the limit is left out, unless the limit falls
        // right after a break or the cut line is the only one.
        start = floor;
        char before = '\n';
        if (floor > 0 && !(file.seek(floor - 1) && file.getChar(&before) && before == '\n') && earliestBreak >= 0)
            start = earliestBreak + 1;
    }
    QByteArray tail(end - start, Qt::Uninitialized);
    if (!file.seek(start) || file.read(tail.data(), tail.size()) != tail.size()) {
        if (error)
            *error = file.errorString();
        return {};
    }
    QList<QByteArray> raw = tail.split('\n');
    QStringList lines;
    lines.reserve(raw.size());
    for (QByteArray &line : raw) {
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(IsValidUtf8(line) ? QString::fromUtf8(line) : DecodeCp1252(line));
    }
    return lines;
}

} // namespace zira
