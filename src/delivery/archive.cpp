#include "delivery/archive.h"

#include "common/codepage.h"
#include "common/version.h"
#include "delivery/own_files.h"
#include "delivery/smtp.h"
#include "exports/export_data.h"
#include "settings/program_paths.h"
#include "zir/tdados.h"

#include <QDir>
#include <QFileInfo>

namespace zira {

QString ArchiveFileName(const QString &projectFolder, const QString &targetTable, const QDateTime &now)
{
    return QDir(projectFolder).filePath(targetTable + QLatin1Char('_') + now.toString(QStringLiteral("yyyyMMddHHmm")) +
                                        QStringLiteral(".KPX"));
}

namespace {

// The mail of the archive; an empty text when it was sent, else the error.
QString mailArchive(TDados &dados, const ArchiveRequest &request, const QString &archivePath, ProgressSink &progress)
{
    const DeploySettings &d = request.deploy;
    const QString settingsError = SmtpSettingsError(d);
    if (!settingsError.isEmpty())
        return settingsError;

    // The options dialog may have changed the event or tenant since the open.
    QString evento, nome;
    try {
        StagingTable *extras = dados.GetTTable(QStringLiteral("TabOpcoesExtras"));
        if (!extras)
            return QStringLiteral("As opções extras do projeto (OpcoesExtras) não estão disponíveis.");
        if (extras->isOpen())
            extras->refresh();
        else
            extras->open();
        if (extras->hasRecord()) {
            evento = extras->value(QStringLiteral("opc_Evento")).toString();
            nome = extras->value(QStringLiteral("opc_Nome")).toString();
        }
    } catch (const std::exception &e) {
        return ErrorMessage(e);
    }

    const QString programName = request.programName.isEmpty() ? ProgramName() : request.programName;
    MailMessage mail;
    mail.from = d.smtpFrom.trimmed();
    mail.to = d.smtpTo.trimmed();
    mail.subject = QLatin1Char('[') + programName + QStringLiteral("] ") + QFileInfo(archivePath).fileName();
    mail.bodyLines = {QStringLiteral("Evento: ") + evento,
                      QStringLiteral("Locatário: ") + nome,
                      QStringLiteral("Projeto: ") + request.projectName,
                      QStringLiteral("Tabela: ") + request.targetTable,
                      QString(),
                      QStringLiteral("Mensagem enviada do ") + WindowCaption()};
    mail.attachmentPath = archivePath;

    SmtpServer server;
    server.host = d.smtpHost.trimmed();
    server.port = d.smtpPortNumber();
    server.user = d.smtpUser;
    server.password = d.smtpPassword;
    server.caFile = d.smtpCaFile;
    // The exchange blocks the run; the user can still see progress meanwhile.
    return SendMail(server, mail, [&progress] { progress.yieldToUser(); });
}

} // namespace

ArchiveOutcome DeliverArchive(TDados &dados, Dataset &target, const ArchiveRequest &request, ProgressSink &progress,
                              MessageSink *messages)
{
    ArchiveOutcome out;
    out.phase = Phase::Archive;
    out.doneCount = request.doneCount;
    const QString wanted = ArchiveFileName(request.projectFolder, request.targetTable, request.now);
    // Held until the archive is written and recorded, so no other run takes
    // the same name meanwhile; a folder that cannot be locked fails below.
    ExclusiveLock folderLock = LockFolder(request.projectFolder);
    // The export writes the archive under the CSV name first: that name must be free too.
    out.archivePath = ChooseOwnName(request.projectFile, wanted, QStringLiteral(".CSV"));
    if (out.archivePath != wanted)
        LogOtherName(progress, wanted, out.archivePath);

    ProgressView generating;
    generating.phase = Phase::Archive;
    generating.progressText = QStringLiteral("Gerando arquivo \"%1.KPX\". Aguarde...").arg(request.targetTable);
    progress.showProgress(generating);
    LogLine(progress, QStringLiteral("Gerando arquivo %1").arg(out.archivePath));
    progress.yieldToUser();

    // Text the archive's code page cannot hold is written as its nearest
    // characters, and said so: the first lines by record and field, then a count.
    constexpr int kShownReplacements = 100;
    int replacements = 0;
    const auto replaced = [&](int record, const QString &field, const QString &text) {
        if (++replacements <= kShownReplacements)
            LogLine(progress, QStringLiteral("Registro %1, campo %2: \"%3\" gravado como \"%4\" no arquivo.")
                                  .arg(record)
                                  .arg(field, text, DecodeCp1252(EncodeCp1252Lossy(text))));
    };
    // A failed export has shown its error and left it in eMessage.
    const bool exported = ExportData(dados, target, out.archivePath, {}, messages, &out.eMessage, replaced);
    if (replacements > kShownReplacements)
        LogLine(progress, QStringLiteral("Mais %1 campos gravados com caracteres aproximados no arquivo.")
                              .arg(replacements - kShownReplacements));
    if (exported && !request.projectFile.isEmpty() && !RecordOwnFile(request.projectFile, out.archivePath))
        LogLine(progress, QStringLiteral("Não foi possível registrar o arquivo %1 no arquivo do projeto.")
                              .arg(QDir::toNativeSeparators(out.archivePath)));
    folderLock.release();
    if (exported) {
        ProgressView written;
        written.phase = Phase::Archive;
        written.progressText = out.eMessage;
        progress.showProgress(written);
        out.doneCount = target.recordCount();
        out.phase = Phase::Delivered;
        const qint64 elapsed = request.runStart.isValid() ? request.runStart.msecsTo(QDateTime::currentDateTime()) : 0;
        ShowProgress(progress, Phase::Delivered, out.doneCount, out.doneCount, elapsed, request.cancelled, out.doneCount,
                     request.tableCaption);
        if (!request.sendEmail) {
            out.phase = Phase::Complete;
        } else {
            LogLine(progress, out.eMessage);
            const QString error = mailArchive(dados, request, out.archivePath, progress);
            if (error.isEmpty()) {
                out.phase = Phase::Complete;
                out.eMessage = QStringLiteral("E-mail (com o arquivo KPX anexo) foi enviado à Orlenda do Brasil!");
            } else {
                out.eMessage = error;
            }
        }
    }
    LogLine(progress, out.eMessage);
    return out;
}

} // namespace zira
