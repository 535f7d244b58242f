// The wizard options dialog "Configuração": automatic backups and the access
// code, edited on the wizard's in-memory copy of its options and written to
// the settings file by "Aplicar" and "OK".
#pragma once

#include "settings/wizard_options.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QPushButton;

namespace zira {

class TCfgAssist : public QDialog {
    Q_OBJECT
public:
    // `values` is the wizard's copy of the options; it must outlive the
    // dialog. `settingsFile` is where "Aplicar" and "OK" write them.
    TCfgAssist(InitValues &values, const QString &settingsFile, QWidget *parent = nullptr);

protected:
    // Every showing starts from the copy, with "Aplicar" disabled.
    void showEvent(QShowEvent *event) override;

private:
    void AnyChange();
    // Copies the boxes into the options and writes the file. "Aplicar" keeps
    // the dialog open, also after an earlier "OK".
    void bApplyClick();
    void bOkClick();

    InitValues &m_values;
    QString m_settingsFile;
    QCheckBox *chkAutoBkp;
    QCheckBox *chkPwdReq;
    QPushButton *bOk;
    QPushButton *bCancel;
    QPushButton *bApply;
};

} // namespace zira
