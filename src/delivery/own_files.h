// The files a project's runs wrote into a shared folder (its archives and
// source backups), so that a run replaces only its own: each one listed in
// the project file's [Written] section with the identity it had when
// written (device, inode, modification time and size), which a file put
// there later under the same name does not share.
#pragma once

#include "common/exclusive_lock.h"

#include <QString>

namespace zira {

class ProgressSink;

// Whether `path` is, as it stands now, a file this project wrote. Without
// a project file nothing is.
bool IsOwnFile(const QString &projectFile, const QString &path);

// Lists `path` as it stands now as written by this project; entries whose
// file is gone or is another file now are dropped. False when the project
// file could not be written.
bool RecordOwnFile(const QString &projectFile, const QString &path);

// "<base>-<n>.<suffix>" ("Clientes_202612131455-2.KPX"); "<name>-<n>" for a
// name without a suffix.
QString NumberedName(const QString &path, int n);

// Where a run may write `wanted`: the name itself when nothing is there or
// the file there is this project's; otherwise the first NumberedName from 2
// that is. `sideSuffix` (".CSV" for the archive, written under that name
// first) must be free as well beside the chosen name. Call it holding the
// folder's lock (LockFolder) until the file is written and recorded.
QString ChooseOwnName(const QString &projectFile, const QString &wanted, const QString &sideSuffix = QString());

// Holds `folder` (created when missing) while a run chooses a name in it,
// writes the file and records it; two runs in one folder take turns. Not
// held when the folder cannot be created or opened.
ExclusiveLock LockFolder(const QString &folder, QString *error = nullptr);

// The log line of a name taken because `wanted` belongs to someone else.
void LogOtherName(ProgressSink &progress, const QString &wanted, const QString &chosen);

} // namespace zira
