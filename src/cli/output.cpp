#include "cli/output.h"

namespace zira {

bool PrintLine(FILE *stream, const QString &text)
{
    const QByteArray line = text.toUtf8() + '\n';
    const bool written = std::fwrite(line.constData(), 1, size_t(line.size()), stream) == size_t(line.size());
    return std::fflush(stream) == 0 && written;
}

int CommandSink::ExibeMensagem(const QString &text, MessageKind kind, MessageButtons buttons, int helpContext)
{
    if (kind == MessageKind::Error)
        failed = true;
    return StderrMessageSink::ExibeMensagem(text, kind, buttons, helpContext);
}

} // namespace zira
