// The progress line of a long command on a terminal: the phase, the records
// done of the total, the rate and the time left, redrawn in place a few
// times a second on standard error. Log lines on standard output stay as
// they are: the line is cleared before each and drawn again after it.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdio>

namespace zira {

class ProgressLine {
public:
    // Draws on `stream` only when `enabled` (a terminal, and not --quiet).
    ProgressLine(FILE *stream, bool enabled);
    ~ProgressLine() { clear(); }

    // Whether `stream` is a terminal.
    static bool IsTerminal(FILE *stream);

    // The phase `name` with `done` of `total` records (total 0: no count).
    // A new phase is drawn at once; the same phase at most every 200 ms.
    void update(const QString &name, qint64 done, qint64 total);
    // Redraws the current phase when it is due (its clock moves on while a
    // server is waited for).
    void tick();
    // Takes the line away (before a log line, at the end).
    void clear();
    // Draws the line again after a log line, when a phase is shown.
    void redraw();
    // The phase shown; empty when none.
    QString phase() const { return m_name; }
    // Ends the phase: the line is cleared and stays away until the next one.
    void finish();

    // The text of the line: "Validação: 1.234 de 20.000 registros, 5.678/s,
    // faltam 00:00:03"; without a total, the name and the time elapsed.
    static QString Text(const QString &name, qint64 done, qint64 total, qint64 phaseMs);

private:
    void draw();

    FILE *m_stream;
    bool m_enabled;
    bool m_shown = false;
    QString m_name;
    qint64 m_done = 0, m_total = 0;
    QElapsedTimer m_phaseClock, m_drawClock;
};

} // namespace zira
