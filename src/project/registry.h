// The project registry (SZIRV.ini in the program's folder: one section per
// project, named by its id, with the display name in Name) and the files a
// project keeps beside it. Headless: questions and warnings go through the
// MessageSink, which the wizard shows as boxes and the command line prints.
#pragma once

#include "common/message.h"

#include <QList>
#include <QString>

namespace zira {

// One project of the registry: its section and its name, in the same order.
struct ProjectEntry {
    QString id;   // the registry section, a GUID text
    QString name; // Name, or "(sem nome)" when the section has none
};

// The files of project `id`, all in the program's folder whatever the
// project's own folder says.
struct ProjectPaths {
    QString StagingDatabaseFile; // <id>.mdb
    QString ProjectFile;         // <id>.ini
    QString ProjectLogFile;      // <id>.log
    QString LockFile;            // <id>.lock, held while a process has the project open
};
ProjectPaths PathsOf(const QString &programFolder, const QString &id);

// The registry's sections in file order, each with its Name ("(sem nome)"
// when missing). A missing or unreadable registry gives an empty list.
QList<ProjectEntry> LoadProjectList(const QString &registryFile);

// Position of the first entry whose name equals `name` without regard to
// letter case; -1 when none.
qsizetype FindProjectName(const QList<ProjectEntry> &list, const QString &name);

// A new project id: a random GUID as 36 upper-case characters in groups of
// 8-4-4-4-12, no braces.
QString NewProjectId();

// "Já existe um projeto "<name>". Verifique!"
QString DuplicateProjectMessage(const QString &name);
// "O projeto "<name>" já está aberto em outro processo."
QString ProjectBusyMessage(const QString &name);

// Steps of "Incluir NOVO" that touch the registry: the name is trimmed; an
// empty one does nothing and says nothing; a name already listed (letter
// case ignored) gets the duplicate warning; otherwise a new id gets a
// section with Name, the registry is flushed, and the id is returned. The
// registry is re-read under its lock, so two processes creating projects
// at once both keep theirs. Empty result when nothing was created (a write
// failure is shown as an error).
QString CreateProject(const QString &registryFile, const QString &name, MessageSink &sink);

// What "Incluir NOVO" and "project new" do: CreateProject, and before the
// registry names the id, the project's own folder <programFolder>/<id>
// (mode 0700) and its project file with Project.Folder set to it. The
// staging database, project file and log stay in the program's folder.
// Nothing is left behind when a step fails (its error shown). Empty result
// when nothing was created.
QString CreateProjectWithFolder(const QString &registryFile, const QString &programFolder, const QString &name,
                                MessageSink &sink);

// "Alterar Nome": the name is trimmed; empty changes nothing silently; a
// name held by another entry (letter case ignored) gets the duplicate
// warning; the project's own name in other letter case is accepted.
// Returns whether Name was written.
bool RenameProject(const QString &registryFile, const QString &id, const QString &newName, MessageSink &sink);

// "Excluir Projeto": asks "Excluir o projeto "<name>"?" ({Yes, No}); on Yes
// deletes the staging database (with any journal files SQLite left) and
// the project file when they exist, keeps the log and the project folder,
// and erases the registry section. The caller closes the project first; a
// project another process holds open is refused with ProjectBusyMessage.
// Returns whether the project was deleted.
bool DeleteProject(const QString &registryFile, const QString &programFolder, const ProjectEntry &project,
                   MessageSink &sink);

} // namespace zira
