// A MessageSink that records what the core showed and answers by script.
#pragma once

#include "common/message.h"

#include <QList>
#include <QStringList>

namespace zira::test {

class RecordingSink : public MessageSink {
public:
    int ExibeMensagem(const QString &text, MessageKind kind, MessageButtons buttons, int) override
    {
        messages << text;
        kinds << kind;
        lastButtons = buttons;
        return answers.isEmpty() ? MsgResult::OK : answers.takeFirst();
    }
    void ShowMessage(const QString &text) override { plain << text; }
    void Beep() override { ++beeps; }

    QStringList messages;  // ExibeMensagem texts
    QList<MessageKind> kinds;
    QStringList plain;     // plain message boxes
    QList<int> answers;    // answers to give, in order; OK when none is left
    MessageButtons lastButtons = 0;
    int beeps = 0;
};

} // namespace zira::test
