/*
 * Keeps the project registry, an INI file with one section per project id and the display name
 * under Name. Every change locks a file beside the registry and waits for it, re-reads the
 * registry, checks names and then writes and flushes, all under that lock. Creating a project
 * picks a fresh id and runs an optional prepare step before the registry names the id. If writing
 * the registry then fails, an undo step runs. Deleting a project asks first, locks the project
 * without waiting, removes its files and then erases its section under the registry lock.
 */
#include "project/registry.h"

#include "common/text.h"
#include "project/file_lock.h"
#include "project/project_file.h"
#include "settings/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>

namespace zira {

namespace {

// Key under each project section that holds the display name.
const QString kNameKey = QStringLiteral("Name");

// Beside the registry: its own rewrite is a rename, so the lock cannot sit
// on the registry file itself.
QString RegistryLockFile(const QString &registryFile)
{
    const QFileInfo info(registryFile);
    // completeBaseName drops only the last suffix: "/p/SZIRV.ini" gives "/p/SZIRV.lock", and
    // "/p/a.b.ini" gives "/p/a.b.lock".
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".lock");
}

// Holds the registry for one read-modify-write; reports a failure to take it.
bool LockRegistry(const QString &registryFile, FileLock &lock, MessageSink &sink)
{
    QString error;
    // Wait::Yes blocks until any other holder lets go, so no busy flag is needed. The lock moves
    // into the caller's object and stays held until that object ends.
    lock = FileLock::acquire(RegistryLockFile(registryFile), FileLock::Wait::Yes, nullptr, &error);
    if (lock.isHeld())
        return true;
    sink.ExibeMensagem(QStringLiteral("Não foi possível bloquear o registro de projetos %1: %2")
                           .arg(QDir::toNativeSeparators(registryFile), error),
                       MessageKind::Error, Btn::OK);
    return false;
}

QList<ProjectEntry> Entries(const IniFile &ini)
{
    QList<ProjectEntry> list;
    for (const QString &section : ini.sections())
        list.append({section, ini.readString(section, kNameKey, QStringLiteral("(sem nome)"))});
    return list;
}

bool Flush(IniFile &ini, MessageSink &sink)
{
    if (ini.flush())
        return true;
    sink.ExibeMensagem(ini.errorString(), MessageKind::Error, Btn::OK);
    return false;
}

bool Write(IniFile &ini, const QString &id, const QString &name, MessageSink &sink)
{
    // A rejected write returns before the flush, so nothing partial is flushed by this call.
    if (!ini.writeString(id, kNameKey, name)) {
        sink.ExibeMensagem(QStringLiteral("O nome \"%1\" não pode ser gravado.").arg(name), MessageKind::Error,
                           Btn::OK);
        return false;
    }
    return Flush(ini, sink);
}

// Removes a file that may be missing; false, with the reason shown, when it
// stays.
bool RemoveIfThere(const QString &path, MessageSink &sink)
{
    QFile file(path);
    // A file that does not exist counts as removed.
    if (!file.exists() || file.remove())
        return true;
    sink.ExibeMensagem(QStringLiteral("Não foi possível excluir %1: %2")
                           .arg(QDir::toNativeSeparators(path), file.errorString()),
                       MessageKind::Error, Btn::OK);
    return false;
}

} // namespace

ProjectPaths PathsOf(const QString &programFolder, const QString &id)
{
    // With folder "/p" and id "X", this gives "/p/X.mdb", "/p/X.ini", "/p/X.log" and "/p/X.lock",
    // in the order of the struct's fields.
    const QString base = programFolder + QLatin1Char('/') + id;
    return {base + QStringLiteral(".mdb"), base + QStringLiteral(".ini"), base + QStringLiteral(".log"),
            base + QStringLiteral(".lock")};
}

QList<ProjectEntry> LoadProjectList(const QString &registryFile)
{
    // Reads without taking the registry lock, so the list can already be out of date when it is
    // used.
    return Entries(IniFile(registryFile));
}

qsizetype FindProjectName(const QList<ProjectEntry> &list, const QString &name)
{
    // A linear scan that returns the first match, ignoring letter case.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString NewProjectId()
{
    // The platform's text has braces and lower-case digits; the id keeps
    // the upper-case form without them.
    return FiltraCaracteres(QUuid::createUuid().toString(QUuid::WithBraces).toUpper(),
                            QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-"));
}

QString DuplicateProjectMessage(const QString &name)
{
    return QStringLiteral("Já existe um projeto \"%1\". Verifique!").arg(name);
}

QString ProjectBusyMessage(const QString &name)
{
    return QStringLiteral("O projeto \"%1\" já está aberto em outro processo.").arg(name);
}

namespace {

// CreateProject's steps; `prepare` runs under the registry's lock once the
// id is chosen, before the registry names it, and says whether to go on.
QString Create(const QString &registryFile, const QString &name, MessageSink &sink,
               const std::function<bool(const QString &id)> &prepare, const std::function<void(const QString &id)> &undo)
{
    // The name is trimmed before both the empty check and the duplicate check, so " Loja " clashes
    // with an existing "loja".
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QString();
    // The lock is declared before the INI object, so the INI object is destroyed while the lock is
    // still held.
    FileLock lock;
    if (!LockRegistry(registryFile, lock, sink))
        return QString();
    // The registry is opened only after locking, so the duplicate check sees entries written by
    // other processes.
    IniFile ini(registryFile, IniFile::Access::Private);
    if (FindProjectName(Entries(ini), trimmed) >= 0) {
        sink.ExibeMensagem(DuplicateProjectMessage(trimmed), MessageKind::Warning, Btn::OK);
        return QString();
    }
    const QString id = NewProjectId();
    // prepare runs before Write, so the registry never names an id whose preparation failed. When
    // prepare returns false it has already reported the problem and cleaned up.
    if (prepare && !prepare(id))
        return QString();
    if (Write(ini, id, trimmed, sink))
        return id;
    // undo runs only when writing the registry fails after prepare succeeded.
    if (undo)
        undo(id);
    return QString();
}

} // namespace

QString CreateProject(const QString &registryFile, const QString &name, MessageSink &sink)
{
    return Create(registryFile, name, sink, nullptr, nullptr);
}

QString CreateProjectWithFolder(const QString &registryFile, const QString &programFolder, const QString &name,
                                MessageSink &sink)
{
    // The project folder is the id without an extension, beside the files that PathsOf names.
    const auto folderOf = [&programFolder](const QString &id) { return programFolder + QLatin1Char('/') + id; };
    const auto undo = [&](const QString &id) {
        // QDir::rmdir removes only an empty directory.
        QFile::remove(PathsOf(programFolder, id).ProjectFile);
        QDir().rmdir(folderOf(id));
    };
    const auto prepare = [&](const QString &id) {
        const QString folder = folderOf(id);
        // Private from the start: the folder gets the project's backups and archives.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0
            || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0) {
            sink.ExibeMensagem(QStringLiteral("Não foi possível criar a pasta do projeto %1: %2")
                                   .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(std::strerror(errno))),
                               MessageKind::Error, Btn::OK);
            return false;
        }
        QString error;
        // The project file stays in the program folder and records the new folder.
        if (!WriteProjectFolder(PathsOf(programFolder, id).ProjectFile, folder, &error)) {
            sink.ExibeMensagem(error, MessageKind::Error, Btn::OK);
            undo(id);
            return false;
        }
        return true;
    };
    return Create(registryFile, name, sink, prepare, undo);
}

bool RenameProject(const QString &registryFile, const QString &id, const QString &newName, MessageSink &sink)
{
    const QString trimmed = newName.trimmed();
    if (trimmed.isEmpty())
        return false;
    FileLock lock;
    if (!LockRegistry(registryFile, lock, sink))
        return false;
    IniFile ini(registryFile, IniFile::Access::Private);
    // The section may have been erased by another process since the caller read the list.
    if (!ini.sectionExists(id)) {
        sink.ExibeMensagem(QStringLiteral("O projeto não está mais no registro de projetos."), MessageKind::Error,
                           Btn::OK);
        return false;
    }
    const QList<ProjectEntry> list = Entries(ini);
    for (const ProjectEntry &entry : list) {
        // A match on the project's own id is skipped, so changing only the letter case of its name
        // is accepted.
        if (entry.name.compare(trimmed, Qt::CaseInsensitive) == 0
            && entry.id.compare(id, Qt::CaseInsensitive) != 0) {
            sink.ExibeMensagem(DuplicateProjectMessage(trimmed), MessageKind::Warning, Btn::OK);
            return false;
        }
    }
    return Write(ini, id, trimmed, sink);
}

bool DeleteProject(const QString &registryFile, const QString &programFolder, const ProjectEntry &project,
                   MessageSink &sink)
{
    // The question comes before any lock is taken; anything but Yes leaves everything untouched.
    if (sink.ExibeMensagem(QStringLiteral("Excluir o projeto \"%1\"?").arg(project.name), MessageKind::Confirmation,
                           Btn::Yes | Btn::No)
        != MsgResult::Yes)
        return false;
    const ProjectPaths paths = PathsOf(programFolder, project.id);
    bool busy = false;
    QString error;
    // Wait::No fails at once; busy tells a project held by another process apart from any other
    // locking error.
    FileLock projectLock = FileLock::acquire(paths.LockFile, FileLock::Wait::No, &busy, &error);
    if (!projectLock.isHeld()) {
        sink.ExibeMensagem(busy ? ProjectBusyMessage(project.name)
                                : QStringLiteral("Não foi possível bloquear o projeto \"%1\": %2")
                                      .arg(project.name, error),
                           busy ? MessageKind::Warning : MessageKind::Error, Btn::OK);
        return false;
    }
    // The journal files go before the database: a -wal left without its
    // database would be nobody's.
    for (const QString &path : {paths.StagingDatabaseFile + QStringLiteral("-wal"),
                                paths.StagingDatabaseFile + QStringLiteral("-shm"),
                                paths.StagingDatabaseFile + QStringLiteral("-journal"), paths.StagingDatabaseFile,
                                paths.ProjectFile})
        if (!RemoveIfThere(path, sink))
            return false;

    // The registry lock is taken only for erasing the section, while the project lock is still
    // held.
    FileLock registryLock;
    if (!LockRegistry(registryFile, registryLock, sink))
        return false;
    IniFile ini(registryFile, IniFile::Access::Private);
    ini.eraseSection(project.id);
    if (!Flush(ini, sink))
        return false;
    // The project's lock file is removed only after the registry change has been flushed.
    projectLock.removeAndRelease();
    return true;
}

} // namespace zira
