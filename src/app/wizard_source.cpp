// The source side of the page machine: the Source page's detection and
// preparation, opening the source on arrival at the Fields page with the
// structure grid, the page text and the rules, and the browse page's table
// list.
#include "app/wizard.h"
#include "files/structure.h"
#include "settings/ini_file.h"
#include "zir/catalogue.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>

namespace zira {

void TAssistente::sourceFileChanged()
{
    const QString path = eFonte->text();
    const QString storedSheet = TargetTable.isEmpty() || !session.isOpen()
                                    ? QString()
                                    : ReadProjectSettings(session.ProjectFile, ProgramFolder).table(TargetTable).Table;
    source = SourceState();
    DetectSource(source, path, extensions, storedSheet, m_messages);
    {
        const QSignalBlocker b1(cbPlanilha), b2(cbTexto);
        cbPlanilha->clear();
        cbPlanilha->addItems(source.sheets);
        cbPlanilha->setCurrentIndex(cbPlanilha->findText(source.sheet));
        cbTexto->setCurrentIndex(source.textEntry);
    }
    RefreshPage(eFonte);
}

void TAssistente::PrepareSourcePage()
{
    gbPlanilha->setVisible(source.SourceIsExcel);
    gbTexto->setVisible(source.SourceIsText);
    m_xTable.reset();
    m_lastSourceConnection.clear();
    Forward->setEnabled(SourceForwardEnabled(source, eFonte->text(), extensions));
}

void TAssistente::refreshFieldsPage()
{
    if (gridFields->currentRow() >= gridFields->rowCount() || gridFields->currentColumn() >= gridFields->columnCount())
        gridFields->setCurrentCell(0, 0);
    txFieldData->setText(QStringLiteral("Acione um duplo clique na célula de dados para seleção."));
    edFieldData->clear();
    const QString path = eFonte->text();
    if (source.SourceIsExcel && cbPlanilha->currentIndex() >= 0)
        source.sheet = cbPlanilha->currentText();
    const QString description = SourceConnectionDescription(source, path, m_dados->ProviderState);
    if (description != m_lastSourceConnection || !m_xTable) {
        m_xTable.reset();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool opened = OpenSource(source, path, m_dados->ProviderState, m_xTable, m_messages);
        QApplication::restoreOverrideCursor();
        if (opened && m_xTable) {
            m_lastSourceConnection = description;
            TableReadWrite = source.TableReadWrite;
            const QList<StructureRow> rows = StructureRows(*m_xTable, source);
            gridFields->setRowCount(int(rows.size()));
            for (int r = 0; r < rows.size(); ++r) {
                gridFields->setItem(r, 0, new QTableWidgetItem(rows[r].name));
                gridFields->setItem(r, 1, new QTableWidgetItem(rows[r].type));
                gridFields->setItem(r, 2, new QTableWidgetItem(rows[r].width));
            }
            const SourceKind kind = source.SourceIsExcel   ? SourceKind::Excel
                                    : source.SourceIsDBase ? SourceKind::DBase
                                    : source.SourceDelimiter.isNull() ? SourceKind::FixedText
                                                                      : SourceKind::DelimitedText;
            QString text = FieldsPageText(kind, TableReadWrite);
            Text[PageFields]->setText(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            for (QWidget *w : std::initializer_list<QWidget *>{edSchColName, cbSchColType, edSchColSize})
                w->setEnabled(false);
            loadRules();
            // The relation page starts from what the project file keeps.
            const IniFile project(session.ProjectFile);
            RestoreRelations(relations, project, SourceColumns(m_xTable->fields()), source.SourceFileName);
            fillRelationWidgets();
        } else {
            m_xTable.reset();
            gridFields->setRowCount(0);
        }
    }
    if (gridFields->isVisible())
        gridFields->setFocus();
    txFieldData->setEnabled(false);
    edFieldData->setEnabled(false);
    const bool hasRecords = m_xTable && m_xTable->recordCount() > 0;
    btFindReplace->setEnabled(hasRecords);
    Forward->setEnabled(hasRecords);
}

void TAssistente::fillBrowseTables()
{
    if (cbTable->count() != session.TableNames.size()) {
        const QSignalBlocker block(cbTable);
        cbTable->clear();
        for (const QString &t : session.TableNames)
            cbTable->addItem(FullTableName(t), t);
        cbTable->setCurrentIndex(-1);
    }
    if (cbTable->currentIndex() < 0)
        cbTable->setCurrentIndex(int(session.TableNames.indexOf(TargetTable)));
}

} // namespace zira
