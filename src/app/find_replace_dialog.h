// The find & replace dialog over the open source: it gathers the text, the
// options and the target, keeps the history lists, and leaves the search and
// the replacements to the core (RunSearch). Created once with the wizard, so
// its history and options last between uses.
#pragma once

#include "sources/find_replace.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;

namespace zira {

class Dataset;
class MessageSink;

class TFindReplace : public QDialog {
    Q_OBJECT

public:
    // Questions and notices go to `sink`, which must outlive the dialog.
    explicit TFindReplace(MessageSink &sink, QWidget *parent = nullptr);

    // Before each showing: the source (not owned; may be null), the grid's
    // record (1-based; the search starts there), the field the edit box is
    // bound to (-1 when unbound: the last field chosen stays chosen) and
    // whether the source accepts edits. Refills the field list.
    void setSource(Dataset *dataset, int currentRecNo, int boundField, bool readWrite);

    // A search is under way / a cancel was asked for during it.
    bool isRunning() const { return m_running; }
    bool cancelRequested() const { return m_cancelRequested; }

    QComboBox *cbWord = nullptr;
    QComboBox *cbNew = nullptr;
    QCheckBox *chkWhole = nullptr;
    QCheckBox *chkCase = nullptr;
    QRadioButton *rbFile = nullptr;
    QRadioButton *rbField = nullptr;
    QComboBox *cbField = nullptr;
    QPushButton *btFind = nullptr;
    QPushButton *btReplace = nullptr;
    QPushButton *btReplaceAll = nullptr;
    QPushButton *btCancel = nullptr;

signals:
    // The search stopped on record `recNo` (1-based); `field` is the chosen
    // field's index, -1 when the whole file was searched.
    void foundAt(int recNo, int field);
    // Replacements were made (or a failed batch re-read the source): the
    // grids over it must be read again.
    void dataChanged();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void AnyChange();
    void btFindClick();
    void btReplaceClick();
    void btReplaceAllClick();
    void btCancelClick();
    void RunSearch(SearchAction action);

    MessageSink &m_sink;
    Dataset *m_dataset = nullptr;
    int m_startRecNo = 0;
    bool m_readWrite = false;
    bool m_running = false;
    bool m_cancelRequested = false;
    bool m_inChange = false;
};

} // namespace zira
