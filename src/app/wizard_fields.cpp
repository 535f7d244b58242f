// The Fields page's data side: a cell chosen in the data grid binds the edit
// box to its field, a double click edits it where the source accepts edits,
// Enter posts after the question, Escape cancels; and find & replace.
#include "app/dataset_model.h"
#include "app/find_replace_dialog.h"
#include "app/wizard.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>

namespace zira {

// Runs the Fields page's data side from two pieces of state: m_boundField, the dataset field the
// edit box shows, and m_editRow, the grid row being edited or -1 when nothing is. A click binds a
// field, a double click opens a row for editing, and Enter or Escape in the box posts or cancels
// it. Each of these paths ends in refreshDataEditing, which rebuilds the label, the box and the
// navigator buttons from those two values. Find & replace works on the same source dataset and
// moves the grid to each record it stops on.
void TAssistente::connectFieldsPage()
{
    btFindReplace->setText(QStringLiteral("Procurar && Substituir"));
    btFindReplace->setToolTip(QStringLiteral("Procurar & Substituir"));
    btFindReplace->setAccessibleName(QStringLiteral("Procurar & Substituir"));
    connect(gridFonte, &QTableView::clicked, this, [this](const QModelIndex &index) {
        const int field = m_sourceModel->fieldOf(index.column());
        if (field < 0 || !m_xTable)
            return;
        const QString name = m_xTable->fields()[field].name;
        // A name can also appear in other columns of the structure grid, so only a match in column
        // 0, the name column, moves its current cell; the blocker keeps that move from firing the
        // structure grid's own handlers.
        const QList<QTableWidgetItem *> rows = gridFields->findItems(name, Qt::MatchFixedString);
        for (QTableWidgetItem *item : rows) {
            if (item->column() == 0) {
                const QSignalBlocker block(gridFields);
                gridFields->setCurrentCell(item->row(), 0);
                break;
            }
        }
        m_boundField = field;
        refreshDataEditing();
    });
    connect(gridFonte, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        // Editing is reset first, so a double click that fails any condition below leaves no row
        // open for editing.
        m_editRow = -1;
        const int row = gridFields->currentRow();
        if (row >= 0 && TableReadWrite && m_xTable) {
            const int field = m_sourceModel->fieldOf(index.column());
            if (field >= 0) {
                m_boundField = field;
                m_editRow = index.row();
                const FieldDef &def = m_xTable->fields()[field];
                // The dataset's current record has to be this row before value(field) is read,
                // since that call reads the current record.
                m_sourceModel->moveToRow(index.row());
                edFieldData->setText(EditText(def, m_xTable->value(field)));
                edFieldData->setFocus();
                edFieldData->selectAll();
            }
        }
        refreshDataEditing();
    });
    edFieldData->installEventFilter(this);
    const auto navButton = [this](const char *which) {
        return navFonte->findChild<QAbstractButton *>(QStringLiteral("navFonte") + QLatin1String(which));
    };
    connect(navButton("Post"), &QAbstractButton::clicked, this, &TAssistente::postFieldData);
    connect(navButton("Cancel"), &QAbstractButton::clicked, this, &TAssistente::cancelFieldData);
    connect(navButton("Refresh"), &QAbstractButton::clicked, m_sourceModel, &DatasetModel::refresh);
    connect(navButton("Delete"), &QAbstractButton::clicked, this, [this] {
        const int row = gridFonte->currentIndex().row();
        // Deleting is refused while a row is open for editing, so an unposted value cannot be tied
        // to a row that was removed.
        if (!m_xTable || !TableReadWrite || row < 0 || m_editRow >= 0)
            return;
        if (m_messages->ExibeMensagem(QStringLiteral("Excluir o registro corrente?"), MessageKind::Confirmation,
                                      Btn::Yes | Btn::No)
            != MsgResult::Yes)
            return;
        try {
            m_sourceModel->moveToRow(row);
            m_xTable->remove();
        } catch (const std::exception &e) {
            m_messages->ExibeMensagem(ErrorMessage(e), MessageKind::Error, Btn::OK);
        }
        m_sourceModel->refresh();
        // The selection stays at the same row number, clamped to the new last row; deleting row 4
        // of 5 leaves rowCount 4 and selects min(4, 3) = 3.
        gridFonte->setCurrentIndex(m_sourceModel->index(std::min(row, m_sourceModel->rowCount() - 1), 0));
        refreshDataEditing();
    });
    connect(navTable->findChild<QAbstractButton *>(QStringLiteral("navTableRefresh")), &QAbstractButton::clicked, this,
            &TAssistente::showBrowseData);
    connect(btFindReplace, &QPushButton::clicked, this, &TAssistente::btFindReplaceClick);
}

// One dialog for the wizard's life, so its history lists and options last
// between uses; the grid shows the record the search stopped on.
void TAssistente::btFindReplaceClick()
{
    if (!m_xTable)
        return;
    if (!m_findReplace) {
        m_findReplace = std::make_unique<TFindReplace>(*m_messages, this);
        connect(m_findReplace.get(), &TFindReplace::foundAt, this, [this](int recNo, int field) {
            // recNo is 1-based, so the grid row is recNo - 1. A negative field keeps the current
            // column, and columnOf's -1 becomes column 0.
            const int column = field >= 0 ? std::max(0, m_sourceModel->columnOf(field))
                                          : std::max(0, gridFonte->currentIndex().column());
            gridFonte->setCurrentIndex(m_sourceModel->index(recNo - 1, column));
        });
        // Replacements are read again with the grid's place kept.
        connect(m_findReplace.get(), &TFindReplace::dataChanged, this, [this] {
            const QModelIndex at = gridFonte->currentIndex();
            m_sourceModel->refresh();
            gridFonte->setCurrentIndex(m_sourceModel->index(std::max(0, at.row()), std::max(0, at.column())));
        });
    }
    // Grid rows are 0-based and the dialog takes a 1-based record number; with no current cell,
    // row -1 becomes 0 and the search starts at record 1.
    const int row = std::max(0, gridFonte->currentIndex().row());
    m_findReplace->setSource(m_xTable.get(), row + 1, m_boundField, TableReadWrite);
    execDialog(*m_findReplace);
    refreshDataEditing();
}

void TAssistente::refreshDataEditing()
{
    const bool editing = m_editRow >= 0;
    if (m_xTable && m_boundField >= 0 && m_boundField < m_xTable->fields().size())
        txFieldData->setText(m_xTable->fields()[m_boundField].name);
    txFieldData->setEnabled(editing);
    edFieldData->setEnabled(editing);
    if (!editing)
        edFieldData->clear();
    btFindReplace->setEnabled(m_xTable && m_xTable->recordCount() > 0);
    RefreshNavigator(navFonte, gridFonte);
    // The editing buttons exist only where the source accepts edits.
    for (const char *which : {"Delete", "Post", "Cancel"}) {
        auto *b = navFonte->findChild<QAbstractButton *>(QStringLiteral("navFonte") + QLatin1String(which));
        b->setVisible(TableReadWrite);
        // Delete needs records and no open edit, while Post and Cancel work only during an edit;
        // the visibility line above hides all three on a read-only source.
        b->setEnabled(TableReadWrite && (QLatin1String(which) == QLatin1String("Delete")
                                             ? !editing && m_xTable && m_xTable->recordCount() > 0
                                             : editing));
    }
    // Refresh is off while editing, so reloading the model cannot happen under an unposted value.
    navFonte->findChild<QAbstractButton *>(QStringLiteral("navFonteRefresh"))->setEnabled(!editing && m_xTable);
}

bool TAssistente::fieldsPageEvent(QObject *watched, QEvent *event)
{
    // Only key presses in edFieldData while a row is being edited are handled; every other event
    // goes on to normal processing.
    if (watched != edFieldData || event->type() != QEvent::KeyPress || m_editRow < 0)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Escape) {
        cancelFieldData();
        return true;
    }
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    postFieldData();
    return true;
}

// The edit box's value into the record, after the question; the source
// file is rewritten by the post.
void TAssistente::postFieldData()
{
    if (m_editRow < 0)
        return;
    if (m_messages->ExibeMensagem(QStringLiteral("Confirmar a alteração do registro corrente?"),
                                  MessageKind::Confirmation, Btn::Yes | Btn::No)
        != MsgResult::Yes)
        return;
    // The grid column is found from the bound field, because grid columns and dataset fields are
    // mapped through columnOf rather than taken as equal.
    const QModelIndex at = m_sourceModel->index(m_editRow, m_sourceModel->columnOf(m_boundField));
    // If the model refuses the value, editing stays open with the typed text, so the user can
    // correct it or cancel.
    if (m_sourceModel->setData(at, edFieldData->text(), Qt::EditRole)) {
        m_editRow = -1;
        refreshDataEditing();
        gridFonte->setCurrentIndex(at);
        gridFonte->setFocus();
    }
}

void TAssistente::cancelFieldData()
{
    // The typed text is dropped here because refreshDataEditing clears the box once m_editRow is
    // -1.
    m_editRow = -1;
    refreshDataEditing();
    gridFonte->setFocus();
}

} // namespace zira
