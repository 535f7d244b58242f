/*
 * Keeps one key per file a run wrote, in the project file's [Written] section. The key is the
 * file's stat identity (device, inode, modification seconds and nanoseconds, size), and the value
 * is its cleaned absolute path. A file counts as the project's own only when its current identity
 * is a key and that key's stored path matches. A file replaced under the same name therefore stops
 * counting. ChooseOwnName uses this to pick a writable name, and LockFolder makes runs in one
 * folder take turns while choosing and recording.
 */
#include "delivery/own_files.h"

#include "settings/ini_file.h"
#include "validation/progress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace zira {

namespace {

const QString kSection = QStringLiteral("Written");

// The file's identity as the key of its entry; empty when there is no file.
QString Identity(const QString &path)
{
    // A missing path, a directory, or anything else that is not a regular file gets an empty
    // identity, so it can never be recorded or recognised as own.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QString();
    return QStringLiteral("%1.%2.%3.%4.%5")
        .arg(quint64(st.st_dev))
        .arg(quint64(st.st_ino))
        .arg(qint64(st.st_mtim.tv_sec))
        .arg(qint64(st.st_mtim.tv_nsec))
        .arg(qint64(st.st_size));
}

QString Clean(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

bool IsOwnFile(const QString &projectFile, const QString &path)
{
    if (projectFile.isEmpty())
        return false;
    const QString identity = Identity(path);
    if (identity.isEmpty())
        return false;
    const IniFile ini(projectFile, IniFile::Access::Private);
    // Both checks are needed: the same identity listed under another path, or this path with a
    // changed identity, is not own.
    return ini.keyExists(kSection, identity) && ini.readString(kSection, identity) == Clean(path);
}

bool RecordOwnFile(const QString &projectFile, const QString &path)
{
    if (projectFile.isEmpty())
        return false;
    const QString identity = Identity(path);
    if (identity.isEmpty())
        return false;
    IniFile ini(projectFile, IniFile::Access::Private);
    // An entry for this same path is dropped because it is rewritten below with the current
    // identity. So is every entry whose listed file now has another identity or none, such as a
    // file deleted or rewritten since.
    for (const QString &key : ini.keys(kSection)) {
        const QString listed = ini.readString(kSection, key);
        if (listed == Clean(path) || Identity(listed) != key)
            ini.deleteKey(kSection, key);
    }
    return ini.writeString(kSection, identity, Clean(path)) && ini.flush();
}

QString NumberedName(const QString &path, int n)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    // For example, "/d/out.tar.gz" with n 2 gives "/d/out.tar-2.gz", since completeBaseName keeps
    // all but the last suffix; "/d/README" gives "/d/README-2".
    const QString name = suffix.isEmpty() ? info.fileName() + QStringLiteral("-%1").arg(n)
                                          : info.completeBaseName() + QStringLiteral("-%1.").arg(n) + suffix;
    return info.dir().filePath(name);
}

QString ChooseOwnName(const QString &projectFile, const QString &wanted, const QString &sideSuffix)
{
    const auto usable = [&](const QString &candidate) {
        const QFileInfo info(candidate);
        // With sideSuffix ".CSV" and candidate "a-2.KPX", the name is refused while "a-2.CSV"
        // exists, whoever wrote it.
        if (!sideSuffix.isEmpty()
            && QFileInfo::exists(info.dir().filePath(info.completeBaseName() + sideSuffix)))
            return false;
        // A name without a file (a broken link is a file too) or one of ours.
        return (!info.exists() && !info.isSymLink()) || IsOwnFile(projectFile, candidate);
    };
    if (usable(wanted))
        return wanted;
    // No upper bound: each name held by a foreign file moves n up by one until a usable one is
    // found.
    for (int n = 2;; ++n) {
        const QString candidate = NumberedName(wanted, n);
        if (usable(candidate))
            return candidate;
    }
}

ExclusiveLock LockFolder(const QString &folder, QString *error)
{
    QDir().mkpath(folder);
    return ExclusiveLock::acquire(folder, error);
}

void LogOtherName(ProgressSink &progress, const QString &wanted, const QString &chosen)
{
    LogLine(progress, QStringLiteral("O arquivo \"%1\" já existe e não foi gravado por este projeto; a gravação será "
                                     "feita em \"%2\".")
                          .arg(QDir::toNativeSeparators(wanted), QDir::toNativeSeparators(chosen)));
}

} // namespace zira
