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
    void runActive(bool active) override { m_w.RunActive = active; }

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
    // The rules as the Mode page shows them (saved to the project when it was left).
    TableSettings rules;
    rules.UpdateOnly = chkUpdate->isChecked();
    rules.IgnoreEmpty = chkIgnore->isChecked();
    rules.CodbarAuto = chkCodbar->isChecked();
    rules.CodbarStart = edCodbar->text();
    const RunPlan plan = MakeRunPlan(session, TargetTable, rules, MakeConfirmationCopy(relations, relationLists),
                                     source.SourceFileName, eFonte->text(), initValues.autoBkp,
                                     ReadDeploySettings(IniFile(SettingsFile)));

    PageProgress progress(*this);
    DialogDecisions decisions(this, gbLog);
    DialogInputPrompt prompt(this);
    RunServices services;
    services.progress = &progress;
    services.decisions = &decisions;
    services.input = &prompt;
    services.messages = m_messages;
    SetRunDeliveries(services, *m_dados, m_dados->ProviderState, plan, progress, m_messages);

    RunActive = true;
    RefreshPage(Forward);
    const RunResult result = RunValidation(*m_dados, *m_xTable, plan.inputs, services);
    RunActive = false;
    QApplication::restoreOverrideCursor();

    RunPhase = result.RunPhase;
    rebuildCheckList();
    showRejected(result.rejected, result.rejectedFile);
    NextBarcode = result.NextBarcode;
    RunEndedOnPage = RunEndedOnPage || result.loopEnded;
    LastRunComplete = result.loopEnded && !result.cancelled && result.delivered;
    // What the run left on the page stays; only the buttons follow it.
    bCancel->setVisible(false);
    Back->setVisible(true);
    Forward->setVisible(true);
    Forward->setEnabled(LastRunComplete);
    Forward->setToolTip(PageTitle(PageConclusion));
    Back->setToolTip(PageTitle(PageConfirmation));
}

} // namespace zira
