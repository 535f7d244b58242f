// The archive delivery of a run: the staging table of the target written as
// a KPX archive in the project folder and, when asked, e-mailed to the vendor.
#pragma once

#include "common/message.h"
#include "dataset/dataset.h"
#include "delivery/deploy_settings.h"
#include "validation/progress.h"

#include <QDateTime>
#include <QString>

namespace zira {

class TDados;

// What the run hands to the archive delivery.
struct ArchiveRequest {
    QString projectFolder;  // ProjectFolder
    QString projectFile;    // lists the archives this project wrote; empty: none is its own
    QString targetTable;    // TargetTable, e.g. "Clientes"
    QString projectName;    // ProjectName
    QString tableCaption;   // the chosen table's caption, for the delivery summary
    bool sendEmail = false; // mail the archive to the vendor after writing it
    DeploySettings deploy;  // the [Deploy] section of the settings file
    QDateTime now;          // names the file (the minute of its creation)
    QDateTime runStart;     // RunStart, for the elapsed time; invalid: 0
    bool cancelled = false; // CancelRequested
    int doneCount = 0;      // DoneCount before the delivery
    QString programName;    // ProgramName for the subject; empty: ProgramName()
};

// RunPhase, DoneCount and EMessage after the delivery, and the file written.
struct ArchiveOutcome {
    int phase = Phase::Archive; // 1 export failed, 19 e-mail failed, 99 done
    int doneCount = 0;
    QString eMessage;
    QString archivePath;
};

// "<projectFolder>/<table>_yyyyMMddHHmm.KPX".
QString ArchiveFileName(const QString &projectFolder, const QString &targetTable, const QDateTime &now);

// Writes `target` (the staging table of the target, open) as the archive
// under ArchiveFileName, or under a numbered name (logged) when a file this
// project did not write has that name, and records it in the project file;
// runs in one folder take turns for the name. Then, with request.sendEmail, mails it: subject "[ProgramName] <file>",
// body "Evento: ", "Locatário: " (OpcoesExtras read again), "Projeto: ",
// "Tabela: ", an empty line and "Mensagem enviada do <caption>"; the
// archive attached. Progress and log lines go to `progress`; the export
// writer's error boxes to `messages` (may be null). The archive stays in
// the folder whatever happens to the e-mail. The last log line is always
// the outcome's eMessage.
ArchiveOutcome DeliverArchive(TDados &dados, Dataset &target, const ArchiveRequest &request, ProgressSink &progress,
                              MessageSink *messages);

} // namespace zira
