/*
 * Builds and runs the modal message and input boxes behind DialogMessageSink and
 * DialogInputPrompt. A message box gets one push button per result of its set, and each button
 * carries its result code in a dynamic property. After exec, MessageBoxResult reads that property
 * back from the clicked button; any other way of closing falls back to EscapeResult, so the answer
 * is always a code of the shown set. An input box is a QDialog with a label, a line edit that is
 * found again by its object name, and OK and Cancelar buttons; masked boxes share one style that
 * draws asterisks.
 */
#include "app/message_box.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QVBoxLayout>

namespace zira {

namespace {

// Dynamic property name that BuildMessageBox writes on each button and MessageBoxResult reads
// back, so both must use this one name.
const char kResultProperty[] = "ziraResult";

// The buttons a box shows: the set's, or OK when it names none we know.
QList<int> ShownResults(MessageButtons buttons)
{
    QList<int> results = ButtonResults(buttons);
    // A set that maps to no known button would give a box nobody could answer, so OK is added;
    // EscapeResult and MessageBoxResult then see the same one-button list.
    if (results.isEmpty())
        results << MsgResult::OK;
    return results;
}

QMessageBox::Icon QtIcon(int kind)
{
    // Kinds that MessageIconFor maps to None, and any value the switch does not list, fall through
    // to NoIcon.
    switch (MessageIconFor(kind)) {
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Stop: return QMessageBox::Critical;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// Masks a password line edit with "*" instead of the style's bullet.
class AsteriskStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // Qt asks the style for the echo character of a Password line edit; only that hint is
        // answered here, and every other hint goes to the base style.
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// One style for every masked box, living as long as the application, so no
// line edit can outlive the style it paints with.
QStyle *MaskingStyle()
{
    // The QPointer turns null if the style object is ever deleted, so the next call builds a fresh
    // one instead of handing out a dangling pointer.
    static QPointer<AsteriskStyle> style;
    if (!style) {
        style = new AsteriskStyle;
        style->setParent(qApp);
    }
    return style;
}

} // namespace

int EscapeResult(MessageButtons buttons)
{
    const QList<int> results = ShownResults(buttons);
    // Preference order is Cancel, then No, then OK. For example, Yes|No answers No and
    // Yes|No|Cancel answers Cancel; a set holding none of the three answers with whatever
    // ButtonResults lists last.
    for (int answer : {MsgResult::Cancel, MsgResult::No, MsgResult::OK})
        if (results.contains(answer))
            return answer;
    return results.last();
}

std::unique_ptr<QMessageBox> BuildMessageBox(QWidget *owner, const QString &text, int kind, MessageButtons buttons)
{
    // The box has `owner` as its Qt parent but belongs to the returned unique_ptr; deleting a
    // QObject detaches it from its parent, so the parent never deletes it a second time.
    auto box = std::make_unique<QMessageBox>(owner);
    box->setWindowTitle(MessageTitle(kind));
    box->setIcon(QtIcon(kind));
    box->setText(text);
    // Plain text keeps characters such as "<" and "&" in data-derived messages literal, because
    // Qt's automatic format detection could otherwise read them as markup.
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    const int escape = EscapeResult(buttons);
    bool first = true;
    for (int result : ShownResults(buttons)) {
        // One role for all keeps the buttons in the set's order on every
        // platform's button layout; the result rides on the button itself.
        QPushButton *button = box->addButton(ButtonCaption(result), QMessageBox::ActionRole);
        button->setProperty(kResultProperty, result);
        if (result == MsgResult::NoToAll || result == MsgResult::YesToAll)
            button->setMinimumWidth(100);
        if (first)
            box->setDefaultButton(button);
        // Because the escape button is set, Escape clicks this button, so clickedButton() still
        // reports a result code for it.
        if (result == escape)
            box->setEscapeButton(button);
        first = false;
    }
    return box;
}

int MessageBoxResult(const QMessageBox &box, MessageButtons buttons)
{
    const QList<int> results = ShownResults(buttons);
    // clickedButton() is null when the box closed without any button, and that case drops to the
    // escape answer below.
    if (const QAbstractButton *clicked = box.clickedButton()) {
        bool ok = false;
        const int result = clicked->property(kResultProperty).toInt(&ok);
        // Both checks keep the answer inside the shown set: a button without the property fails
        // the conversion, and a stray code is rejected by contains().
        if (ok && results.contains(result))
            return result;
    }
    return EscapeResult(buttons);
}

int RunMessageBox(QMessageBox &box, MessageButtons buttons)
{
    // exec's own return value is not used, because custom-role buttons do not map to standard
    // codes; the answer is read from the clicked button instead.
    box.exec();
    return MessageBoxResult(box, buttons);
}

QWidget *DialogMessageSink::owner() const
{
    // m_owner is a QPointer, so a destroyed owner reads as null and the box goes to the active
    // window, which itself may be null.
    if (m_owner)
        return m_owner;
    return QApplication::activeWindow();
}

int DialogMessageSink::ExibeMensagem(const QString &text, MessageKind kind, MessageButtons buttons, int)
{
    // The help context is ignored. The box is deleted when this scope ends, after the user has
    // answered.
    const std::unique_ptr<QMessageBox> box = BuildMessageBox(owner(), text, int(kind), buttons);
    return RunMessageBox(*box, buttons);
}

void DialogMessageSink::ShowMessage(const QString &text)
{
    // Any kind above Custom: the application title and no icon.
    const std::unique_ptr<QMessageBox> box = BuildMessageBox(owner(), text, int(MessageKind::Custom) + 1, Btn::OK);
    // The result is discarded, since OK is the only possible answer.
    RunMessageBox(*box, Btn::OK);
}

void DialogMessageSink::Beep()
{
    QApplication::beep();
}

std::unique_ptr<QDialog> BuildInputBox(QWidget *parent, const QString &caption, const QString &prompt,
                                       const QString &value, bool masked)
{
    auto dialog = std::make_unique<QDialog>(parent);
    dialog->setObjectName(QStringLiteral("InputBox"));
    dialog->setWindowTitle(caption);
    dialog->setWindowModality(Qt::ApplicationModal);

    auto *label = new QLabel(prompt, dialog.get());
    auto *edit = new QLineEdit(value, dialog.get());
    edit->setObjectName(QStringLiteral("edInput"));
    edit->setMinimumWidth(260);
    // Making the edit the label's buddy lets the label's mnemonic move focus to the edit.
    label->setBuddy(edit);
    if (masked) {
        // The shared style is set on the line edit only, so the dialog and its buttons keep the
        // application style.
        edit->setStyle(MaskingStyle());
        edit->setEchoMode(QLineEdit::Password);
    }

    auto *buttons = new QDialogButtonBox(dialog.get());
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    ok->setObjectName(QStringLiteral("bOk"));
    cancel->setObjectName(QStringLiteral("bCancel"));
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);

    auto *layout = new QVBoxLayout(dialog.get());
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    // SetFixedSize pins the dialog to its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The preset value starts selected, so the first keystroke replaces it.
    edit->selectAll();
    edit->setFocus();
    return dialog;
}

static bool RunInputBox(QWidget *parent, const QString &caption, const QString &prompt, QString *value,
                        bool masked)
{
    // A null `value` opens the box empty and returns only whether OK was pressed.
    const std::unique_ptr<QDialog> dialog = BuildInputBox(parent, caption, prompt, value ? *value : QString(), masked);
    if (dialog->exec() != QDialog::Accepted)
        return false;
    if (value)
        *value = dialog->findChild<QLineEdit *>(QStringLiteral("edInput"))->text();
    return true;
}

bool InputBox(QWidget *parent, const QString &caption, const QString &prompt, QString *value)
{
    return RunInputBox(parent, caption, prompt, value, false);
}

bool AskAccessCode(QWidget *parent, QString *answer)
{
    // A local is used so that `*answer` stays untouched when the box is cancelled; the box also
    // always starts empty, whatever `*answer` holds.
    QString typed;
    if (!RunInputBox(parent, QStringLiteral("Acesso Restrito"), QStringLiteral("Senha"), &typed, true))
        return false;
    if (answer)
        *answer = typed;
    return true;
}

bool DialogInputPrompt::prompt(const QString &title, const QString &label, QString *value)
{
    // m_parent is a QPointer, so a destroyed parent gives a parentless box.
    return InputBox(m_parent, title, label, value);
}

// The three buttons are parented to `dialog`, but the returned layout has no parent, so the caller
// must insert it into a layout. The three out-pointers are dereferenced and must not be null.
QHBoxLayout *OkCancelApplyRow(QDialog *dialog, QPushButton **ok, QPushButton **cancel, QPushButton **apply)
{
    *ok = new QPushButton(QStringLiteral("OK"), dialog);
    (*ok)->setObjectName(QStringLiteral("bOk"));
    (*ok)->setDefault(true);
    *cancel = new QPushButton(QStringLiteral("Cancelar"), dialog);
    (*cancel)->setObjectName(QStringLiteral("bCancel"));
    *apply = new QPushButton(QStringLiteral("Aplicar"), dialog);
    (*apply)->setObjectName(QStringLiteral("bApply"));
    auto *row = new QHBoxLayout;
    // The leading stretch pushes the three buttons to the right edge.
    row->addStretch();
    row->addWidget(*ok);
    row->addWidget(*cancel);
    row->addWidget(*apply);
    return row;
}

} // namespace zira
