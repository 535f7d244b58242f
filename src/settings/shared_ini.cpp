/*
 * Runs a read-modify-write of an INI file while holding its folder's exclusive lock, which lives
 * until return, so the load, change and flush all happen under it.
 */
#include "settings/shared_ini.h"

#include "common/exclusive_lock.h"

#include <QDir>
#include <QFileInfo>

namespace zira {

bool ChangeSharedIni(const QString &path, const std::function<bool(IniFile &)> &change, QString *error,
                     IniFile::Access access)
{
    QString why;
    const QString folder = QFileInfo(path).absolutePath();
    const ExclusiveLock lock = ExclusiveLock::acquire(folder, &why);
    if (!lock.isHeld()) {
        if (error)
            *error = QStringLiteral("Não foi possível bloquear a pasta %1: %2").arg(QDir::toNativeSeparators(folder), why);
        return false;
    }
    IniFile ini(path, access);
    // A false from change counts as success, with nothing written.
    if (!change(ini) || ini.flush())
        return true;
    if (error)
        *error = ini.errorString();
    return false;
}

} // namespace zira
