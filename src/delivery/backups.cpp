/*
 * Copies the run's source file and staging database into the project folder; each step ends in a
 * log line and none stops the run. CopyReplacing wraps CopyFileAtomically and turns a thrown error
 * into false. The source copy holds the folder lock while ChooseOwnName picks a name against the
 * project file, then copies and records it. The staging copy closes the TDados databases first and
 * reopens them with OpenAllDatabase(false) afterwards.
 */
#include "delivery/backups.h"

#include "common/file_io.h"
#include "delivery/own_files.h"
#include "validation/progress.h"
#include "zir/tdados.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zira {

bool CopyReplacing(const QString &from, const QString &to)
{
    // Any std::exception from the copy becomes false, because callers only log the outcome.
    try {
        CopyFileAtomically(from, to);
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

void BackupSourceAndProject(TDados &dados, const QString &projectFolder, const QString &sourcePath,
                            const QString &stagingFile, ProgressSink &progress, const QString &projectFile)
{
    // Creates the folder and any missing parents; if that fails, the copies below fail and only
    // log.
    QDir().mkpath(projectFolder);
    const QDir folder(projectFolder);

    LogLine(progress, QStringLiteral("Preparando cópia do arquivo fonte \"%1\"...").arg(sourcePath));
    const QString wanted = folder.filePath(QFileInfo(sourcePath).fileName());
    if (SameFile(sourcePath, wanted)) {
        LogLine(progress, QStringLiteral("A cópia de segurança do arquivo fonte não foi efetuada porque a origem e o "
                                         "destino são idênticos!"));
    } else {
        // Held until the copy is recorded: another run in the folder waits for its name.
        ExclusiveLock folderLock = LockFolder(projectFolder);
        // Returns `wanted` unless a file not recorded in the project file already has that name.
        const QString sourceTarget = ChooseOwnName(projectFile, wanted);
        if (sourceTarget != wanted)
            LogOtherName(progress, wanted, sourceTarget);
        if (CopyReplacing(sourcePath, sourceTarget)) {
            // Recorded only after a successful copy, so a failed copy never claims the name.
            RecordOwnFile(projectFile, sourceTarget);
            LogLine(progress,
                    QStringLiteral("Backup do arquivo fonte efetuado! Arquivo \"%1\" pronto!").arg(sourceTarget));
        } else {
            LogLine(progress, QStringLiteral("A cópia de segurança do arquivo fonte não foi efetuada!"));
        }
    }

    LogLine(progress, QStringLiteral("Preparando cópia do projeto \"%1\"...").arg(stagingFile));
    const QString projectTarget = folder.filePath(QFileInfo(stagingFile).fileName());
    if (SameFile(stagingFile, projectTarget)) {
        LogLine(progress, QStringLiteral("A cópia de segurança do projeto não foi efetuada porque a origem e o destino "
                                         "são idênticos!"));
        // Returning here also skips the close and reopen of the staging database.
        return;
    }
    // Closing checkpoints the journal into the file, so the copy is whole.
    const bool wasOpen = dados.ConexaoBD().isOpen();
    // wasOpen is remembered so a database that was closed before the call stays closed after it.
    if (wasOpen)
        dados.CloseAllDatabase();
    if (CopyReplacing(stagingFile, projectTarget))
        LogLine(progress, QStringLiteral("Backup do projeto efetuado! Arquivo \"%1\" pronto!").arg(projectTarget));
    else
        LogLine(progress, QStringLiteral("A cópia de segurança do projeto não foi efetuada!"));
    if (wasOpen)
        dados.OpenAllDatabase(false);
}

} // namespace zira
