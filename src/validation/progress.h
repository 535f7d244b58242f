// Progress and log of a run: the phase codes, the texts each phase shows, the
// time-stamped log line, and the sink through which the core reaches the
// Validation page (or the command line's output).
#pragma once

#include <QDateTime>
#include <QString>

namespace zira {

// RunPhase values.
namespace Phase {
inline constexpr int Validating = 0, Archive = 1, DatabaseLoad = 2, OnlineLoad = 3, Validated = 9,
                     Undelivered = 13, Delivered = 19, Complete = 99;
}

// What a phase shows: the progress text, the elapsed and remaining time text
// and the bar (position of maximum). Empty texts leave what is shown as it is.
struct ProgressView {
    int phase = Phase::Validating;
    QString progressText;
    QString timeText;
    int position = 0;
    int maximum = 0;
    bool cancelled = false;
    QString summary; // the run's result sentence (phase 9, not cancelled)
};

// Where progress and log lines go. The wizard's page paints at most about
// every 50 ms; the command line prints log lines as they come.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void showProgress(const ProgressView &view) = 0;
    // One complete log line, time stamp included (LogLineText).
    virtual void logLine(const QString &line) = 0;
    // Every record of a phase reports here; a page paints at most every
    // 50 ms or so. By default the phase-0 view is built and shown.
    virtual void recordProgress(int current, int total, qint64 elapsedMs);
    // The core calls this once per record and while it waits on a server,
    // so the user can still answer and cancel; it must return quickly.
    // True when the user asked to cancel the work in hand.
    virtual bool yieldToUser() { return false; }
    // The run tells when it starts working (true) and, on every way out,
    // when it stops (false).
    virtual void runActive(bool) {}
};

// "+hh:mm" / "-hh:mm" of the local standard time (daylight saving not
// applied); `biasMinutes` is UTC minus local time (180 gives -03:00).
QString TimeZoneSuffix(int biasMinutes);
QString TimeZoneSuffix();

// "2015-03-02T09:05:03-03:00 text".
QString LogLineText(const QDateTime &when, const QString &text);
QString LogLineText(const QString &text);

// A span as "hh:nn:ss" (hours wrap at 24) and as "00h01'05".
QString ClockText(qint64 milliseconds);
QString CompactTime(qint64 milliseconds);

// Remaining time: elapsed × (total − current) / current; 0 when current ≤ 0.
qint64 RemainingMilliseconds(qint64 elapsed, int current, int total);

// The view of a phase: 0 "Processando registro %d de %d. Aguarde...",
// 1–3 "Exportando registro ...", 9 and 19 the finished texts (the summary of
// 9, the delivery line of 19), 13 "Processo incompleto!".
// `lines` receives the log lines the phase writes (without time stamps).
ProgressView MakeProgressView(int phase, int current, int total, qint64 elapsed, bool cancelled, int doneCount,
                              const QString &tableCaption, QStringList *lines);

// Writes `text` as a time-stamped log line to the sink.
void LogLine(ProgressSink &sink, const QString &text);

// ShowProgress: the view of the phase to the sink, and the log lines the
// phase writes.
ProgressView ShowProgress(ProgressSink &sink, int phase, int current, int total, qint64 elapsed, bool cancelled,
                          int doneCount, const QString &tableCaption);

} // namespace zira
