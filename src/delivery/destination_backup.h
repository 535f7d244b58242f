// The backup of a database destination taken at the start of a run when
// "Backup automático" is on, after those of the source and the project: an
// embedded destination file copied to "<name>.bak" in the project folder; a
// server destination asked for its own backup, or saved as
// "<table>-backup.xls" when the server refuses. Each step only logs its
// outcome; none stops the run.
#pragma once

#include "common/message.h"
#include "db/connection_target.h"
#include "db/providers.h"
#include "delivery/direct_load.h"

#include <QString>

namespace zira {

class Dataset;

class ProgressSink;
class TDados;

// The server's backup statement: "BACKUP DATABASE <name> TO DISK='<file>'
// WITH INIT", the name quoted as an identifier of the engine ([...] with "]"
// doubled on SQL Server, `...` on MySQL, "..." otherwise) and the file as a
// literal with its single quotes doubled.
QString BackupDatabaseSql(Engine engine, const QString &database, const QString &file);

// Backs up the destination into `projectFolder` (created when missing).
// "ACCESS": the file copied to "<projectFolder>/<name>.bak" through a
// temporary file (paths compared as canonical paths; a copy onto itself is
// refused); the staging database of `dados` (may be null) is closed for the
// copy and opened again, tables not included. Other engines: the backup
// statement to "<projectFolder>/<database>.bak"; when the connection is
// still open after it failed, "SELECT * FROM <table>" written as
// "<projectFolder>/<targetTable>-backup.xls". The export writer's errors go
// to `messages` (may be null). No log line holds the password.
// The rows of a backup as an Excel 97-2003 workbook at `target`, with the
// lines of a backup: none to copy, the copy made, or the writer's own error.
void WriteBackupWorkbook(Dataset &rows, const QString &target, ProgressSink &progress, MessageSink *messages);

void BackupDestinationDatabase(TDados *dados, const Providers &providers, const ConnectionFields &destination,
                               const QString &projectFolder, const QString &targetTable, ProgressSink &progress,
                               MessageSink *messages = nullptr);

} // namespace zira
