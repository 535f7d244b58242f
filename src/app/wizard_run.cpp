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
#include <QScrollBar>

#include <algorithm>

namespace zira {

namespace {

// Paints at most every 50 ms and lets the window's events through as often,
// so Cancel stays usable without slowing a fast run down.
class PageProgress : public ProgressSink {
public:
    explicit PageProgress(TAssistente &w) : m_w(w) { m_clock.start(); }
    void showProgress(const ProgressView &view) override
    {
        // A phase without texts (99, the run complete) leaves the page as
        // the phase before it left it: only the buttons follow.
        if (!view.progressText.isEmpty())
            m_w.txProgress->setText(view.progressText);
        if (!view.timeText.isEmpty())
            m_w.txTime->setText(view.timeText);
        const bool working = view.phase == Phase::Validating || view.phase == Phase::Archive
                             || view.phase == Phase::DatabaseLoad || view.phase == Phase::OnlineLoad;
        if (working) {
            m_current = view.position;
            m_total = view.maximum;
            m_painted = true;
        }
        // A cancelled phase shows where its records stopped, not a full bar.
        if (working || view.cancelled)
            setBar(m_current, m_total);
        else if (view.phase == Phase::Validated || view.phase == Phase::Delivered)
            setBar(view.position, view.maximum);
        if (!view.summary.isEmpty())
            m_w.Text[PageConclusion]->setText(view.summary);
    }
    // The view follows the run's lines, also when older lines were loaded
    // and the view stood elsewhere.
    void logLine(const QString &line) override
    {
        m_w.mLog->appendPlainText(line);
        QScrollBar *bar = m_w.mLog->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
    void recordProgress(int current, int total, qint64 elapsedMs) override
    {
        m_current = current;
        m_total = total;
        m_elapsed = elapsedMs;
        m_painted = false;
        if (current < total && m_paint.isValid() && m_paint.elapsed() < 50)
            return;
        paint();
    }
    // Paints the record the throttle held back: a question is about the
    // record the run stands on, and the page must name that one.
    void flush()
    {
        if (!m_painted)
            paint();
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
    void paint()
    {
        m_paint.start();
        ProgressSink::recordProgress(m_current, m_total, m_elapsed);
    }
    void setBar(int position, int maximum)
    {
        m_w.bProgress->setRange(0, std::max(0, maximum));
        m_w.bProgress->setValue(std::clamp(position, 0, std::max(0, maximum)));
    }

    TAssistente &m_w;
    QElapsedTimer m_clock, m_paint;
    int m_current = 0, m_total = 0;
    qint64 m_elapsed = 0;
    bool m_painted = true;
};

// The dialog's questions, with the progress brought up to the record asked about.
class PageDecisions : public DecisionProvider {
public:
    PageDecisions(DecisionProvider &dialog, PageProgress &progress) : m_dialog(dialog), m_progress(progress) {}
    int AskDecision(const DecisionRequest &request, bool *remember) override
    {
        m_progress.flush();
        return m_dialog.AskDecision(request, remember);
    }
    bool asksPerson() const override { return m_dialog.asksPerson(); }

private:
    DecisionProvider &m_dialog;
    PageProgress &m_progress;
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
    DialogDecisions dialog(this, gbLog);
    PageDecisions decisions(dialog, progress);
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
    showCounts(result.counts);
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
