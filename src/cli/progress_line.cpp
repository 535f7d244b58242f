/*
 * Draws one self-overwriting status line. `update` stores the phase and counts; `draw` builds the
 * text from them and the phase clock, cuts it to the terminal width and rewrites it after a
 * carriage return; `clear` erases it. Two clocks are shared: the phase clock restarts with each
 * new phase name and feeds the rate and the time left, and the draw clock limits redraws to one
 * per 200 ms. A caller writing other lines calls `clear` first and `redraw` after.
 */
#include "cli/progress_line.h"

#include "validation/progress.h"

#include <QLocale>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zira {

namespace {

// Redraws at most this often: a terminal is slow, and the eye needs no more.
constexpr qint64 kRedrawMs = 200;

// Columns of the terminal; the line is cut to fit, since a wrapped line
// could not be cleared with one carriage return.
int terminalColumns(FILE *stream)
{
    winsize size{};
    // When the stream is not a terminal or reports zero columns, 80 is assumed.
    if (::ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace

ProgressLine::ProgressLine(FILE *stream, bool enabled) : m_stream(stream), m_enabled(enabled) {}

bool ProgressLine::IsTerminal(FILE *stream)
{
    return ::isatty(fileno(stream)) == 1;
}

QString ProgressLine::Text(const QString &name, qint64 done, qint64 total, qint64 phaseMs)
{
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    if (total <= 0)
        return QStringLiteral("%1: %2").arg(name, ClockText(phaseMs));
    QString text = QStringLiteral("%1: %2 de %3 registros").arg(name, brazil.toString(done), brazil.toString(total));
    // Rate and time left need elapsed time and at least one record done: 1000 of 4000 after 2000
    // ms gives 500/s and 2000 * 3000 / 1000 = 3000 ms left.
    if (phaseMs > 0 && done > 0) {
        text += QStringLiteral(", %1/s").arg(brazil.toString(done * 1000 / phaseMs));
        text += QStringLiteral(", faltam %1").arg(ClockText(phaseMs * (total - done) / done));
    }
    return text;
}

void ProgressLine::update(const QString &name, qint64 done, qint64 total)
{
    if (!m_enabled)
        return;
    // An invalid phase clock, at the start or after `finish`, makes even the same name count as a
    // new phase, so it is drawn at once.
    const bool newPhase = name != m_name || !m_phaseClock.isValid();
    if (newPhase) {
        m_name = name;
        m_phaseClock.start();
    }
    m_done = done;
    m_total = total;
    if (newPhase || !m_drawClock.isValid() || m_drawClock.elapsed() >= kRedrawMs)
        draw();
}

void ProgressLine::tick()
{
    if (m_enabled && !m_name.isEmpty() && (!m_drawClock.isValid() || m_drawClock.elapsed() >= kRedrawMs))
        draw();
}

void ProgressLine::draw()
{
    QString text = Text(m_name, m_done, m_total, m_phaseClock.elapsed());
    // One column is left free so the cursor does not wrap past the last character; a width of 1 or
    // less leaves an empty text.
    const int room = terminalColumns(m_stream) - 1;
    if (text.size() > room)
        text.truncate(qMax(0, room));
    // The carriage return goes back to the line's start and ESC[K erases whatever a longer earlier
    // text left to the right.
    const QByteArray bytes = "\r" + text.toUtf8() + "\033[K";
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_stream);
    std::fflush(m_stream);
    m_shown = true;
    m_drawClock.start();
}

void ProgressLine::clear()
{
    // Nothing is written when no line is shown, so log lines get no stray escape sequences.
    if (!m_shown)
        return;
    std::fputs("\r\033[K", m_stream);
    std::fflush(m_stream);
    m_shown = false;
}

void ProgressLine::redraw()
{
    if (m_enabled && !m_name.isEmpty())
        draw();
}

void ProgressLine::finish()
{
    clear();
    m_name.clear();
    m_phaseClock.invalidate();
}

} // namespace zira
