// The backup of the online destination at the start of a run: this online
// user's rows of the target's online table as an Excel 97-2003 workbook in
// the project folder. Every outcome is a log line; nothing stops the run.
#pragma once

#include <QString>

namespace zira {

class MessageSink;
class ProgressSink;
struct DeploySettings;

// Writes <projectFolder>/ZIR_<targetTable>-backup.xls from the rows of
// ZIR_<targetTable> whose tenant column holds `syncId`.
void BackupOnlineDestination(const DeploySettings &deploy, const QString &syncId, const QString &projectFolder,
                             const QString &targetTable, const QString &targetPrefix, ProgressSink &progress,
                             MessageSink *messages = nullptr);

} // namespace zira
