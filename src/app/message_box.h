// The wizard's message and input boxes: how the core's questions, warnings
// and errors (MessageSink) and its input boxes (InputPrompt) reach the user.
// One Qt dialog serves every button set: titles and icons by kind,
// Portuguese captions, result codes of the button pressed.
#pragma once

#include "common/message.h"
#include "validation/decisions.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <memory>

class QDialog;
class QHBoxLayout;
class QPushButton;

namespace zira {

// The answer Escape and the window's close button give for a set: Cancel
// when the set has it, else No, else OK; for any other set the last of its
// buttons. An empty set is shown as {OK} and answers OK.
int EscapeResult(MessageButtons buttons);

// The message box for `text`, not shown: title (MessageTitle) and icon by
// kind, one push button per button of the set in ButtonResults order,
// captioned by ButtonCaption and carrying its result code, the first one the
// default; "Não para todos" and "Sim para todos" at least 100 px wide. Help
// adds no button (there is no help file); a set without any other button gets
// OK. `owner` may be null.
std::unique_ptr<QMessageBox> BuildMessageBox(QWidget *owner, const QString &text, int kind, MessageButtons buttons);

// The result code of the button that closed `box`; EscapeResult(buttons) when
// it closed in any other way (Escape, the close button, a foreign done()).
int MessageBoxResult(const QMessageBox &box, MessageButtons buttons);

// Shows `box` modally (every window of the application disabled) and
// returns MessageBoxResult.
int RunMessageBox(QMessageBox &box, MessageButtons buttons);

// Message boxes owned by a window of the wizard.
class DialogMessageSink : public MessageSink {
public:
    // `owner` may be null: the active window then owns each box.
    explicit DialogMessageSink(QWidget *owner = nullptr) : m_owner(owner) {}

    // Blocks until the user answers; the result is always one of the codes
    // of `buttons` (see EscapeResult). A help context is shown as the same box.
    int ExibeMensagem(const QString &text, MessageKind kind, MessageButtons buttons,
                      int helpContext = 0) override;
    // The plain box of success notices: application title, no icon, OK.
    void ShowMessage(const QString &text) override;
    void Beep() override;

private:
    QWidget *owner() const;

    QPointer<QWidget> m_owner;
};

// The input box, not shown: objectName "InputBox", the prompt label, the
// line edit "edInput" holding `value`, buttons "OK" (bOk, the default) and
// "Cancelar" (bCancel). `masked` shows every typed character as "*".
std::unique_ptr<QDialog> BuildInputBox(QWidget *parent, const QString &caption, const QString &prompt,
                                       const QString &value, bool masked);

// Shows the input box modally. On OK `*value` takes the text typed and the
// result is true; Cancelar, Escape and the close button return false and
// leave `*value` alone.
bool InputBox(QWidget *parent, const QString &caption, const QString &prompt, QString *value);

// The access-code box: "Acesso Restrito", prompt "Senha", empty, masked.
// False when cancelled; otherwise `*answer` is what was typed.
bool AskAccessCode(QWidget *parent, QString *answer);

// InputPrompt of the core over InputBox.
// The options dialogs' row of "OK" (default), "Cancelar" and "Aplicar" at
// the right, named bOk, bCancel and bApply.
QHBoxLayout *OkCancelApplyRow(QDialog *dialog, QPushButton **ok, QPushButton **cancel, QPushButton **apply);

class DialogInputPrompt : public InputPrompt {
public:
    explicit DialogInputPrompt(QWidget *parent = nullptr) : m_parent(parent) {}
    bool prompt(const QString &title, const QString &label, QString *value) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace zira
