/*
 * Builds the wizard options dialog: two check boxes, each with an indented explanation, and an
 * OK/Cancel/Apply row. It edits the caller's InitValues in place. showEvent loads the boxes from
 * the values with signals blocked and disables Apply; any later toggle enables it. Apply copies
 * the boxes into the values and writes them with SetInitValues; OK applies first when something is
 * pending. Cancel leaves the values alone, but Apply clicks earlier in the same showing have
 * already been written.
 */
#include "app/cfg_assist.h"

#include "app/message_box.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zira {

namespace {

// An option's explanation, indented under its box in the muted text colour.
QLabel *Explanation(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // The PlaceholderText role gives the muted colour; the 22-pixel left margin lines the text up
    // under the box's caption.
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setContentsMargins(22, 0, 0, 8);
    return label;
}

} // namespace

TCfgAssist::TCfgAssist(InitValues &values, const QString &settingsFile, QWidget *parent)
    : QDialog(parent), m_values(values), m_settingsFile(settingsFile)
{
    setObjectName(QStringLiteral("TCfgAssist"));
    setWindowTitle(QStringLiteral("Configuração"));

    chkAutoBkp = new QCheckBox(QStringLiteral("Backup automático"), this);
    chkAutoBkp->setObjectName(QStringLiteral("chkAutoBkp"));
    chkPwdReq = new QCheckBox(QStringLiteral("Senha requerida"), this);
    chkPwdReq->setObjectName(QStringLiteral("chkPwdReq"));
    QLabel *autoBkpText =
        Explanation(QStringLiteral("Efetua backup da base de dados do sistema antes de aplicar dados validados."), this);
    QLabel *pwdReqText = Explanation(QStringLiteral("Restringe o acesso para iniciar projetos de validação."), this);
    // Screen readers announce the explanation as the box's description.
    chkAutoBkp->setAccessibleDescription(autoBkpText->text());
    chkPwdReq->setAccessibleDescription(pwdReqText->text());

    QHBoxLayout *buttons = OkCancelApplyRow(this, &bOk, &bCancel, &bApply);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(chkAutoBkp);
    layout->addWidget(autoBkpText);
    layout->addWidget(chkPwdReq);
    layout->addWidget(pwdReqText);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // A fixed width makes the wrapped text decide its own height. SetFixedSize then sizes the
    // dialog exactly to the layout's size hint.
    autoBkpText->setFixedWidth(340);
    pwdReqText->setFixedWidth(340);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Every toggle the user makes counts (the mouse, the keyboard, a screen
    // reader); the boxes are set from the options with their signals blocked.
    connect(chkAutoBkp, &QCheckBox::toggled, this, &TCfgAssist::AnyChange);
    connect(chkPwdReq, &QCheckBox::toggled, this, &TCfgAssist::AnyChange);
    connect(bApply, &QPushButton::clicked, this, &TCfgAssist::bApplyClick);
    connect(bOk, &QPushButton::clicked, this, &TCfgAssist::bOkClick);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TCfgAssist::showEvent(QShowEvent *event)
{
    {
        // Blocked so that loading does not count as a user toggle and enable Apply.
        const QSignalBlocker b1(chkAutoBkp), b2(chkPwdReq);
        chkAutoBkp->setChecked(m_values.autoBkp);
        chkPwdReq->setChecked(m_values.pwdReq);
    }
    bApply->setEnabled(false);
    QDialog::showEvent(event);
}

void TCfgAssist::AnyChange()
{
    bApply->setEnabled(true);
}

void TCfgAssist::bApplyClick()
{
    m_values.autoBkp = chkAutoBkp->isChecked();
    m_values.pwdReq = chkPwdReq->isChecked();
    SetInitValues(m_values, m_settingsFile);
    // Apply stays disabled until the next toggle.
    bApply->setEnabled(false);
}

void TCfgAssist::bOkClick()
{
    // An enabled Apply means toggles not yet written.
    if (bApply->isEnabled())
        bApplyClick();
    accept();
}

} // namespace zira
