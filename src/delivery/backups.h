// The backups taken at the start of a run when "Backup automático" is on:
// the source file and the project's staging database copied into the
// project folder. Each step only logs its outcome; none stops the run.
#pragma once

#include <QString>

namespace zira {

class ProgressSink;
class TDados;

// Copies the source file and the staging database into `projectFolder`
// (created when missing). The source's copy keeps its name unless a file
// this project did not write (listed in `projectFile`) has it: then it takes
// a numbered name, logged, and is recorded as the project's. A copy onto the file itself is refused with its
// message (paths compared as canonical paths, so a link or ".." is the same
// file). The staging database is closed for its copy, so the copy holds
// everything committed, and opened again without its tables.
void BackupSourceAndProject(TDados &dados, const QString &projectFolder, const QString &sourcePath,
                            const QString &stagingFile, ProgressSink &progress, const QString &projectFile = QString());

// Copies `from` onto `to` through a temporary file renamed over it, so a
// failed copy never leaves half a file; an existing `to` is replaced.
bool CopyReplacing(const QString &from, const QString &to);

} // namespace zira
