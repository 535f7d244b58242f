// The Validation page's share of the run: the progress the page paints,
// the log view, the decision dialog, and the run of the core started on
// arrival at the page.
#include "app/decision_dialog.h"
#include "app/message_box.h"
#include "app/wizard.h"
#include "delivery/run_deliveries.h"
#include "settings/ini_file.h"
#include "validation/run.h"
#include "zir/catalogue.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace zira {

namespace {

// Paints at most every 50 ms and lets the window's events through as often,
// so Cancel stays usable without slowing a fast run down.
class PageProgress : public ProgressSink {
public:
    explicit PageProgress(TAssistente &w) : m_w(w) { m_clock.start(); }
    void showProgress(const ProgressView &view) override
    {
        m_w.txProgress->setText(view.progressText);
        m_w.txTime->setText(view.timeText);
        m_w.bProgress->setRange(0, std::max(0, view.maximum));
        m_w.bProgress->setValue(std::min(view.position, std::max(0, view.maximum)));
        if (!view.summary.isEmpty())
            m_w.Text[PageConclusion]->setText(view.summary);
    }
    void logLine(const QString &line) override { m_w.mLog->appendPlainText(line); }
    void recordProgress(int current, int total, qint64 elapsedMs) override
    {
        if (current < total && m_paint.isValid() && m_paint.elapsed() < 50)
            return;
        m_paint.start();
        ProgressSink::recordProgress(current, total, elapsedMs);
    }
    bool yieldToUser() override
    {
        if (m_clock.elapsed() >= 50) {
            QApplication::processEvents();
            m_clock.restart();
        }
        return m_w.CancelRequested;
    }

private:
    TAssistente &m_w;
    QElapsedTimer m_clock, m_paint;
};

} // namespace

void TAssistente::runValidation()
{
    if (!session.isOpen() || !m_xTable || TargetTable.isEmpty())
        return;
    CancelRequested = false;
    LastRunComplete = false;
    const ConfirmationCopy confirmation = MakeConfirmationCopy(relations, relationLists);
    RunInputs in;
    in.TargetTable = TargetTable;
    in.tableCaption = FullTableName(TargetTable);
    in.SourceFileName = source.SourceFileName;
    in.UpdateOnly = chkUpdate->isChecked();
    in.IgnoreEmpty = chkIgnore->isChecked();
    in.CodbarAuto = chkCodbar->isChecked();
    in.CodbarStart = edCodbar->text();
    for (const Relation &r : confirmation.rows)
        in.confirmation.append({r.source, r.target});
    in.relationTitle = confirmation.targetTitle;
    in.relationText = RelationLogText(confirmation.rows);
    in.autoBackup = initValues.autoBkp;
    in.rejectedFile = RejectedFilePath(session.ProjectFolder, TargetTable);

    RunDestination destination;
    destination.kind = DestArchive    ? RunDestinationKind::Archive
                       : DestDatabase ? RunDestinationKind::Database
                       : DestOnline   ? RunDestinationKind::Online
                                      : RunDestinationKind::None;
    destination.database = {eEngine->currentText(), eServer->text(), integratedSecurity(), eUsername->text(),
                            ePassword->text(), eDatabase->text()};
    destination.syncId = eSyncId->text();
    destination.sendEmail = chkEmail->isChecked();
    destination.deploy = ReadDeploySettings(IniFile(SettingsFile));
    destination.projectFolder = session.ProjectFolder;
    destination.projectName = session.ProjectName;
    destination.stagingDatabaseFile = session.StagingDatabaseFile;
    destination.table = TargetTable;
    destination.prefix = TargetPrefix;
    destination.caption = in.tableCaption;
    destination.sourcePath = eFonte->text();

    PageProgress progress(*this);
    DialogDecisions decisions(this, gbLog);
    DialogInputPrompt prompt(this);
    RunServices services;
    services.progress = &progress;
    services.decisions = &decisions;
    services.input = &prompt;
    services.messages = m_messages;
    services.RunActive = &RunActive;
    bool delivered = false;
    SetRunDeliveries(services, *m_dados, m_dados->ProviderState, destination, progress, m_messages, &delivered);

    RunActive = true;
    RefreshPage(Forward);
    const RunResult result = RunValidation(*m_dados, *m_xTable, in, services);
    RunActive = false;
    QApplication::restoreOverrideCursor();

    RunPhase = result.RunPhase;
    rebuildCheckList();
    showRejected(result.rejected, result.rejectedFile);
    NextBarcode = result.NextBarcode;
    RunEndedOnPage = RunEndedOnPage || result.loopEnded;
    LastRunComplete = result.loopEnded && !result.cancelled && delivered;
    // What the run left on the page stays; only the buttons follow it.
    bCancel->setVisible(false);
    Back->setVisible(true);
    Forward->setVisible(true);
    Forward->setEnabled(LastRunComplete);
    Forward->setToolTip(PageTitle(PageConclusion));
    Back->setToolTip(PageTitle(PageConfirmation));
}

} // namespace zira
