// The message box contract between the core and the user: kinds, button bits,
// result codes and the Portuguese captions. The core asks through MessageSink;
// src/app shows a dialog, src/cli answers by policy, tests answer by script.
#pragma once

#include <QString>
#include <cstdint>
#include <exception>

namespace zira {

enum class MessageKind : std::uint8_t {
    Warning = 0,      // "Atenção", exclamation
    Error = 1,        // "Erro", stop
    Information = 2,  // "Informação", information
    Confirmation = 3, // "Confirmação", question
    Custom = 4,       // application title, exclamation
};

using MessageButtons = std::uint16_t;
namespace Btn {
inline constexpr MessageButtons Yes = 1, No = 2, OK = 4, Cancel = 8, Abort = 16, Retry = 32,
                                Ignore = 64, All = 128, NoToAll = 256, YesToAll = 512, Help = 1024;
}

// Result codes of the message box; callers test against Yes or OK only.
namespace MsgResult {
inline constexpr int OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7,
                     All = 8, NoToAll = 9, YesToAll = 10;
}

enum class MessageIcon { None, Exclamation, Stop, Information, Question };

// Title of the box for a kind; kinds 4 and above take the application title.
QString MessageTitle(int kind);
MessageIcon MessageIconFor(int kind);

// Caption of the push button that returns `resultCode` ("OK", "Cancelar", ...,
// "Sim para todos"); empty for an unknown code.
QString ButtonCaption(int resultCode);

// The result codes of the buttons in a set, in the order a dialog lays them out.
QList<int> ButtonResults(MessageButtons buttons);

// Where ExibeMensagem goes. Implementations block until the user answers and
// return one of the codes of the buttons passed.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual int ExibeMensagem(const QString &text, MessageKind kind, MessageButtons buttons,
                              int helpContext = 0) = 0;
    // The plain message box (application title, no icon, OK) of success
    // notices. By default it goes the way of ExibeMensagem's custom kind.
    virtual void ShowMessage(const QString &text) { ExibeMensagem(text, MessageKind::Custom, Btn::OK); }
    // The audible signal some errors give before their message; silent
    // where there is no display.
    virtual void Beep() {}
};

// The message of a caught error, for reporting it as it is. Every error type
// of the program keeps its text in UTF-8 in what().
QString ErrorMessage(const std::exception &e);

// Headless policy: writes the message to standard error and answers with the
// first of OK, Yes, Ignore present in the set (else the first button).
class StderrMessageSink : public MessageSink {
public:
    int ExibeMensagem(const QString &text, MessageKind kind, MessageButtons buttons,
                      int helpContext = 0) override;
};

} // namespace zira
