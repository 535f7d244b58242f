// What every subcommand writes: lines in UTF-8, and the core's messages on
// standard error.
#pragma once

#include "common/message.h"

#include <QString>
#include <cstdio>

namespace zira {

// Writes `text` and a line break to `stream` and flushes it. Returns whether
// the line got there: a full disk or a closed pipe is an error the caller
// reports.
bool PrintLine(FILE *stream, const QString &text);

class ProgressLine;

// The core's questions and messages on standard error, answered by the
// headless policy; an error message marks the command as failed. A
// progress line on the terminal is taken away while a message is written.
// Quiet, only errors and warnings are written.
class CommandSink : public StderrMessageSink {
public:
    int ExibeMensagem(const QString &text, MessageKind kind, MessageButtons buttons, int helpContext) override;
    void ShowMessage(const QString &text) override;
    bool failed = false;
    bool quiet = false;
    ProgressLine *progressLine = nullptr;
};

} // namespace zira
