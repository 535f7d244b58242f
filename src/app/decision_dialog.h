// The decision dialog TTryException: what the run cannot take unchanged,
// the source record and the stored one side by side, and the answers the
// kind allows. It can be left only through its buttons.
#pragma once
#include "validation/decisions.h"

#include <QColor>
#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace zira {

inline const QColor ColorNew(176, 168, 255);
inline const QColor ColorValidated(180, 239, 160);
inline const QColor ColorDiffers(150, 0, 0); // text of the fields in which the two rows differ

class TTryException : public QDialog {
    Q_OBJECT
public:
    explicit TTryException(QWidget *parent = nullptr);
    // Fills the dialog for `request`; the caller then shows it.
    void setRequest(const DecisionRequest &request);
    // The code of the button pressed: 1 change, 2 cancel, 4 edit, 5 ignore.
    int decision() const { return m_result; }
    bool rememberTicked() const;

    QGroupBox *gbException;
    QTableWidget *gridException;
    QLabel *txException;
    QCheckBox *chkException;
    QPushButton *bChange, *bIgnore, *bEdit, *bCancel;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void answer(int code);
    int m_result = 0;
};

// The run's questions answered by that dialog, laid over `anchor` (the
// log group of the Validation page) when given.
class DialogDecisions : public DecisionProvider {
public:
    DialogDecisions(QWidget *parent, QWidget *anchor) : m_dialog(parent), m_anchor(anchor) {}
    int AskDecision(const DecisionRequest &request, bool *remember) override;
    TTryException &dialog() { return m_dialog; }

private:
    TTryException m_dialog;
    QWidget *m_anchor;
};

} // namespace zira
