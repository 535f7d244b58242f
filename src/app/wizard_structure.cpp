// The structure editor of the Fields page: a fixed-width text source's
// columns edited in the grid and written back to its Schema.ini section, the
// source reopened after each change.
#include "app/wizard.h"
#include "sources/structure.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>

namespace zira {

namespace {
// Reads every grid row in order as name, type and width from columns 0, 1 and 2. A cell without an
// item reads as an empty string, so a half-filled row still gives an entry to RewriteSchema.
QList<StructureRow> gridRows(const QTableWidget *grid)
{
    QList<StructureRow> rows;
    for (int r = 0; r < grid->rowCount(); ++r) {
        const auto cell = [&](int c) { return grid->item(r, c) ? grid->item(r, c)->text() : QString(); };
        rows.append({cell(0), cell(1), cell(2)});
    }
    return rows;
}
} // namespace

// Replaces the rows with one per entry, using the column order that gridRows reads back. An empty
// list leaves the grid with no rows, as after a failed open.
void TAssistente::fillStructureGrid(const QList<StructureRow> &rows)
{
    gridFields->clearSelection();
    gridFields->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        gridFields->setItem(r, 0, new QTableWidgetItem(rows[r].name));
        gridFields->setItem(r, 1, new QTableWidgetItem(rows[r].type));
        gridFields->setItem(r, 2, new QTableWidgetItem(rows[r].width));
    }
    gridFields->resizeColumnsToContents();
}

// A double click loads a row into the editor fields. Post writes the fields back, while Insert and
// Delete change rows. Each of these three then calls rewriteSchema, which reopens the source and
// rebuilds the grid from it.
void TAssistente::connectStructureEditor()
{
    edSchColName->setMaxLength(20);
    btSchInsert->setToolTip(QStringLiteral("Inserir campo na estrutura"));
    btSchDelete->setToolTip(QStringLiteral("Excluir campo da estrutura"));
    btSchPost->setToolTip(QStringLiteral("Confirmar alteração"));
    btSchCancel->setToolTip(QStringLiteral("Cancelar alteração"));
    connect(gridFields, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        // The blockers keep the fields' change signals quiet while they are filled;
        // structureEditorStates then judges the new contents.
        const QSignalBlocker b1(edSchColName), b2(cbSchColType), b3(edSchColSize);
        if (row < 0) {
            edSchColName->clear();
            cbSchColType->setCurrentIndex(-1);
            edSchColSize->clear();
        } else {
            edSchColName->setText(gridFields->item(row, 0)->text());
            // A type that is not among the combo's entries gives index -1, which keeps Post
            // disabled until a type is chosen.
            cbSchColType->setCurrentIndex(cbSchColType->findText(gridFields->item(row, 1)->text()));
            edSchColSize->setText(gridFields->item(row, 2)->text());
        }
        structureEditorStates();
    });
    connect(gridFields, &QTableWidget::currentCellChanged, this, [this](int row) {
        // The data grid follows the field of the chosen row.
        if (m_xTable && row >= 0 && gridFonte->model()) {
            const QString name = gridFields->item(row, 0) ? gridFields->item(row, 0)->text() : QString();
            int column = 0;
            // The data column is the field's place among the visible fields only, so a hidden
            // field does not advance it, and names match without regard to case. The data row
            // stays where it was, or becomes 0 when there is no current index.
            for (const FieldDef &f : m_xTable->fields()) {
                if (!f.visible)
                    continue;
                if (f.name.compare(name, Qt::CaseInsensitive) == 0) {
                    const QModelIndex at = gridFonte->model()->index(std::max(0, gridFonte->currentIndex().row()), column);
                    gridFonte->setCurrentIndex(at);
                    break;
                }
                ++column;
            }
        }
        btSchCancelClick();
    });
    connect(btSchCancel, &QPushButton::clicked, this, &TAssistente::btSchCancelClick);
    connect(btSchPost, &QPushButton::clicked, this, [this] {
        const int row = gridFields->currentRow();
        if (row < 0)
            return;
        gridFields->item(row, 0)->setText(edSchColName->text());
        gridFields->item(row, 1)->setText(cbSchColType->currentText());
        gridFields->item(row, 2)->setText(edSchColSize->text());
        rewriteSchema();
        btSchCancelClick();
    });
    connect(btSchInsert, &QPushButton::clicked, this, [this] {
        int row = gridFields->currentRow();
        // With no current row the question is skipped and the answer stays No, so the new field
        // goes at the end. Any answer other than Yes or No aborts. With three rows and row 1
        // current, Yes inserts at 1 and No inserts at 3.
        int answer = MsgResult::No;
        if (row >= 0)
            answer = m_messages->ExibeMensagem(
                QStringLiteral("Inserir campo antes de \"%1\"?\rResponda \"não\" para incluir no final.")
                    .arg(gridFields->item(row, 0)->text()),
                MessageKind::Confirmation, Btn::Yes | Btn::No | Btn::Cancel);
        if (answer != MsgResult::Yes && answer != MsgResult::No)
            return;
        if (answer == MsgResult::No)
            row = gridFields->rowCount();
        QStringList names;
        if (m_xTable)
            for (const FieldDef &f : m_xTable->fields())
                names << f.name;
        // The row is inserted first, so the count passed to NewColumnName already includes it:
        // three rows become four.
        gridFields->insertRow(row);
        gridFields->setItem(row, 0, new QTableWidgetItem(NewColumnName(gridFields->rowCount(), names)));
        gridFields->setItem(row, 1, new QTableWidgetItem(StructureTypes().value(0)));
        gridFields->setItem(row, 2, new QTableWidgetItem(QString::number(DefaultColumnWidth)));
        // The new row is made current before the rewrite, so that rewriteSchema reselects it once
        // the grid is rebuilt.
        gridFields->setCurrentCell(row, 0);
        rewriteSchema();
        gridFields->setFocus();
    });
    connect(btSchDelete, &QPushButton::clicked, this, [this] {
        const int row = gridFields->currentRow();
        if (row < 0)
            return;
        if (m_messages->ExibeMensagem(QStringLiteral("Excluir o campo \"%1\"?").arg(gridFields->item(row, 0)->text()),
                                      MessageKind::Confirmation, Btn::Yes | Btn::No)
            != MsgResult::Yes)
            return;
        gridFields->removeRow(row);
        rewriteSchema();
        structureEditorStates();
        gridFields->setFocus();
    });
}

void TAssistente::btSchCancelClick()
{
    const QSignalBlocker b1(edSchColName), b2(cbSchColType), b3(edSchColSize);
    edSchColName->clear();
    cbSchColType->setCurrentIndex(-1);
    edSchColSize->clear();
    structureEditorStates();
    gridFields->setFocus();
}

void TAssistente::structureEditorStates()
{
    // Insert needs an editable source with an open table, and Delete also needs a current row.
    // Post and Cancel need a name, a size and a type. The three fields are enabled only when a row
    // is current and they are already full, so a cleared editor stays disabled until a double
    // click fills it.
    const bool editable = StructureEditable(source) && m_xTable;
    const bool dataRow = gridFields->currentRow() >= 0 && gridFields->currentRow() < gridFields->rowCount();
    gbSchema->setEnabled(true); // the grid stays readable; only the editor follows the source
    btSchInsert->setEnabled(editable);
    btSchDelete->setEnabled(editable && dataRow);
    const bool post = editable && !edSchColName->text().isEmpty() && !edSchColSize->text().isEmpty()
                      && cbSchColType->currentIndex() >= 0;
    btSchPost->setEnabled(post);
    btSchCancel->setEnabled(post);
    for (QWidget *w : std::initializer_list<QWidget *>{edSchColName, cbSchColType, edSchColSize})
        w->setEnabled(dataRow && post);
}

void TAssistente::rewriteSchema()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString note;
    try {
        // If closing or rewriting throws, the error is shown and the source stays closed, while
        // the grid keeps the edited rows.
        closeSource();
        note = RewriteSchema(source, gridRows(gridFields));
    } catch (const std::exception &e) {
        QApplication::restoreOverrideCursor();
        m_messages->ExibeMensagem(ErrorMessage(e), MessageKind::Error, Btn::OK);
        return;
    }
    // The row is read before reopening, because openSourceOnFieldsPage refills the grid. It is
    // reselected only when the rebuilt grid still reaches it.
    const int row = gridFields->currentRow();
    openSourceOnFieldsPage();
    if (row >= 0 && row < gridFields->rowCount())
        gridFields->setCurrentCell(row, 0);
    QApplication::restoreOverrideCursor();
    // The note comes after the wait cursor is restored, and only when RewriteSchema returned one.
    if (!note.isEmpty())
        m_messages->ShowMessage(note);
}

} // namespace zira
