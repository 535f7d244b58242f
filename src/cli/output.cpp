/*
 * Writes UTF-8 lines and routes the core's messages to standard error, keeping a terminal progress
 * line out of their way by clearing it before each write and drawing it again after.
 */
#include "cli/output.h"

#include "cli/progress_line.h"

#include <QList>

namespace zira {

bool PrintLine(FILE *stream, const QString &text)
{
    const QByteArray line = text.toUtf8() + '\n';
    const bool written = std::fwrite(line.constData(), 1, size_t(line.size()), stream) == size_t(line.size());
    // The flush runs even after a short write, and either failure makes the result false.
    return std::fflush(stream) == 0 && written;
}

int CommandSink::ExibeMensagem(const QString &text, MessageKind kind, MessageButtons buttons, int helpContext)
{
    // An error marks the command failed before the quiet check, and errors are never hidden by
    // quiet.
    if (kind == MessageKind::Error)
        failed = true;
    if (quiet && kind != MessageKind::Error && kind != MessageKind::Warning) {
        // The answer the headless policy gives, unwritten.
        const QList<int> results = ButtonResults(buttons);
        // Quiet, with nothing written: OK is preferred, then Yes, then Ignore among the offered
        // buttons, else the first offered, else OK when none are offered.
        for (int preferred : {MsgResult::OK, MsgResult::Yes, MsgResult::Ignore})
            if (results.contains(preferred))
                return preferred;
        return results.isEmpty() ? MsgResult::OK : results.first();
    }
    if (progressLine)
        progressLine->clear();
    const int answer = StderrMessageSink::ExibeMensagem(text, kind, buttons, helpContext);
    if (progressLine)
        progressLine->redraw();
    return answer;
}

void CommandSink::ShowMessage(const QString &text)
{
    if (quiet)
        return;
    if (progressLine)
        progressLine->clear();
    PrintLine(stderr, text);
    if (progressLine)
        progressLine->redraw();
}

} // namespace zira
