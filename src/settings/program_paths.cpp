/*
 * Works out the program's folder and the paths inside it from the environment and the running
 * executable's name. ProgramFolder tries three places in order and may create the one it picks;
 * SettingsFile and IniProjects build on it, while ProgramName and ProgramKeepsChangeLog depend
 * only on the executable's base name.
 */
#include "settings/program_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace zira {

static QString executableBaseName()
{
    QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    QString base = QFileInfo(path).completeBaseName();
    return base.isEmpty() ? QStringLiteral("zirassist") : base;
}

QString ProgramFolder()
{
    const QString home = qEnvironmentVariable("ZIRA_HOME");
    if (!home.isEmpty()) {
        QDir().mkpath(home);
        return QDir(home).absolutePath();
    }
    if (QCoreApplication::instance()) {
        const QString exeDir = QCoreApplication::applicationDirPath();
        // access() checks write permission for the real user; if the executable's folder is
        // read-only, the files go to the data folder instead.
        if (!exeDir.isEmpty() && ::access(QFile::encodeName(exeDir).constData(), W_OK) == 0)
            return exeDir;
    }
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = data + QStringLiteral("/zirassist");
    QDir().mkpath(folder);
    return folder;
}

QString ProgramName()
{
    return executableBaseName().toUpper();
}

bool ProgramKeepsChangeLog()
{
    return ProgramName() != QLatin1String("ZIRA");
}

QString SettingsFile()
{
    return ProgramFolder() + QLatin1Char('/') + executableBaseName() + QStringLiteral(".ini");
}

QString IniProjects()
{
    return ProgramFolder() + QStringLiteral("/SZIRV.ini");
}

} // namespace zira
