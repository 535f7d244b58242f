/*
 * Builds what a run shows and logs: the progress, time and summary texts of each phase,
 * time-stamped log lines carrying the local standard-time offset, and clock-style spans.
 * MakeProgressView fills a view and, given a list, collects the phase's unstamped log lines.
 * ShowProgress sends that view to the sink and then each collected line through LogLine, which
 * stamps it. The default recordProgress shows phase-0 views and writes no log lines.
 */
#include "validation/progress.h"

#include <QStringList>
#include <QTimeZone>

#include <ctime>

namespace zira {

void ProgressSink::recordProgress(int current, int total, qint64 elapsedMs)
{
    // A null lines pointer means nothing is logged; only the bar and texts are shown.
    showProgress(MakeProgressView(Phase::Validating, current, total, elapsedMs, false, 0, QString(), nullptr));
}

QString TimeZoneSuffix(int biasMinutes)
{
    // biasMinutes is UTC minus local time, so its negation is the offset east of UTC: 180 gives
    // -180, shown as "-03:00".
    const int offset = -biasMinutes;
    const int a = offset < 0 ? -offset : offset;
    return QStringLiteral("%1%2:%3")
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(a / 60, 2, 10, QLatin1Char('0'))
        .arg(a % 60, 2, 10, QLatin1Char('0'));
}

QString TimeZoneSuffix()
{
    // Read once: every log line asks, and the zone does not change mid-run.
    static const QString suffix = [] {
        // tzset loads the zone from the environment so that the `timezone` read below is filled
        // in.
        tzset();
        // `timezone` is seconds west of UTC for standard time.
        return TimeZoneSuffix(int(timezone / 60));
    }();
    return suffix;
}

QString LogLineText(const QDateTime &when, const QString &text)
{
    // The clock time carries no zone, and the suffix is always the standard-time offset, even
    // during daylight saving.
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + TimeZoneSuffix() + QLatin1Char(' ') + text;
}

QString LogLineText(const QString &text)
{
    return LogLineText(QDateTime::currentDateTime(), text);
}

QString ClockText(qint64 ms)
{
    // Hours wrap at 24: 90061000 ms is 90061 s, which is 25 h, shown as "01:01:01".
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(int((s / 3600) % 24), 2, 10, QLatin1Char('0'))
        .arg(int((s / 60) % 60), 2, 10, QLatin1Char('0'))
        .arg(int(s % 60), 2, 10, QLatin1Char('0'));
}

QString CompactTime(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1h%2'%3")
        .arg(int((s / 3600) % 24), 2, 10, QLatin1Char('0'))
        .arg(int((s / 60) % 60), 2, 10, QLatin1Char('0'))
        .arg(int(s % 60), 2, 10, QLatin1Char('0'));
}

qint64 RemainingMilliseconds(qint64 elapsed, int current, int total)
{
    if (current <= 0)
        return 0;
    // Assumes a steady pace: 30000 ms for 100 of 400 records gives 30000×300/100 = 90000 ms left.
    return elapsed * (total - current) / current;
}

ProgressView MakeProgressView(int phase, int current, int total, qint64 elapsed, bool cancelled, int doneCount,
                              const QString &tableCaption, QStringList *lines)
{
    ProgressView v;
    v.phase = phase;
    v.cancelled = cancelled;
    v.position = current;
    v.maximum = total;
    // A cancelled run logs one combined line and builds no summary. Otherwise both lines are
    // logged, but only phase 9 keeps the summary in the view.
    const auto finished = [&](const QString &summaryFormat) {
        v.progressText = cancelled ? QStringLiteral("Processo cancelado!") : QStringLiteral("Processo concluído!");
        v.timeText = QStringLiteral("tempo transcorrido [%1]").arg(ClockText(elapsed));
        if (cancelled) {
            if (lines)
                *lines << v.progressText + QLatin1Char(' ') + v.timeText;
            return;
        }
        // The two-argument arg fills %2 with the compact time and %3 with the caption.
        const QString summary = summaryFormat.arg(doneCount).arg(CompactTime(elapsed), tableCaption);
        if (lines)
            *lines << v.progressText << summary;
        if (phase == Phase::Validated)
            v.summary = summary;
    };
    switch (phase) {
    case Phase::Validating:
    case Phase::Archive:
    case Phase::DatabaseLoad:
    case Phase::OnlineLoad:
        v.progressText = (phase == Phase::Validating ? QStringLiteral("Processando registro %1 de %2. Aguarde...")
                                                     : QStringLiteral("Exportando registro %1 de %2. Aguarde..."))
                             .arg(current)
                             .arg(total);
        v.timeText = QStringLiteral("tempo restante [%1]").arg(ClockText(RemainingMilliseconds(elapsed, current, total)));
        break;
    case Phase::Validated:
        finished(QStringLiteral("Foram validados %1 registros em %2\" para %3."));
        break;
    case Phase::Delivered:
        finished(QStringLiteral("Foram exportados %1 registros em %2\" para %3."));
        break;
    case Phase::Undelivered:
        // No time text is set, so the shown time stays as it was. Phases without a case, such as
        // 99, leave every text empty.
        v.progressText = QStringLiteral("Processo incompleto!");
        break;
    default:
        break;
    }
    return v;
}

void LogLine(ProgressSink &sink, const QString &text)
{
    sink.logLine(LogLineText(text));
}

ProgressView ShowProgress(ProgressSink &sink, int phase, int current, int total, qint64 elapsed, bool cancelled,
                          int doneCount, const QString &tableCaption)
{
    QStringList lines;
    const ProgressView view = MakeProgressView(phase, current, total, elapsed, cancelled, doneCount, tableCaption, &lines);
    sink.showProgress(view);
    // Log lines follow the view, so the log records the phase after the page has shown it.
    for (const QString &line : lines)
        LogLine(sink, line);
    return view;
}

} // namespace zira
