// The source side of the page machine: the Source page's detection and
// preparation, opening the source on arrival at the Fields page with the
// structure grid, the page text and the rules, and the browse page's table
// list.
#include "app/wizard.h"
#include "sources/sheet_names.h"
#include "sources/structure.h"
#include "settings/ini_file.h"
#include "zir/catalogue.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QStackedWidget>
#include <QUrl>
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

void TAssistente::connectSourcePage()
{
    connect(bFonte, &QPushButton::clicked, this, &TAssistente::bFonteClick);
    // A kind or an encoding chosen by the user is written to the section,
    // so the next opening reads the file that way.
    connect(cbTexto, &QComboBox::activated, this, [this](int entry) {
        if (!source.SourceIsText)
            return;
        // A section that cannot be written (or a layout of too many
        // columns) is said in a box; the event loop must not see the throw.
        try {
            SetTextEntry(source, entry);
        } catch (const std::exception &e) {
            m_messages->ExibeMensagem(ErrorMessage(e), MessageKind::Error, Btn::OK);
            return;
        }
        m_lastSourceConnection.clear();
    });
    connect(cbCodificacao, &QComboBox::activated, this, [this](int index) {
        if (!source.SourceIsText || source.SchemaIniPath.isEmpty())
            return;
        try {
            SetCharacterSet(source, cbCodificacao->itemData(index).toString());
        } catch (const std::exception &e) {
            m_messages->ExibeMensagem(ErrorMessage(e), MessageKind::Error, Btn::OK);
            return;
        }
        m_lastSourceConnection.clear();
    });
    // Focus leaving the box or Enter: what was typed is complete.
    connect(eFonte, &QLineEdit::editingFinished, this, [this] { sourceFileChanged(true); });
    Notebook->widget(PageSource)->setAcceptDrops(true);
    Notebook->widget(PageSource)->installEventFilter(this);
    eFonte->installEventFilter(this);
}

// A file dropped from the desktop onto the Source page is the source.
bool TAssistente::sourcePageEvent(QObject *watched, QEvent *event)
{
    if (watched != Notebook->widget(PageSource) && watched != eFonte)
        return false;
    if (event->type() != QEvent::DragEnter && event->type() != QEvent::Drop)
        return false;
    auto *drop = static_cast<QDropEvent *>(event);
    const QList<QUrl> urls = drop->mimeData()->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile()) {
        drop->ignore();
        return true;
    }
    drop->acceptProposedAction();
    if (event->type() == QEvent::Drop)
        eFonte->setText(QDir::toNativeSeparators(urls.first().toLocalFile()));
    return true;
}

void TAssistente::bFonteClick()
{
    const auto pattern = [](const QString &list) {
        QStringList globs;
        for (const QString &ext : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
            globs << QStringLiteral("*.") + ext.trimmed();
        return globs.join(QLatin1Char(' '));
    };
    const QStringList filters = {QStringLiteral("Todos os arquivos (*)"),
                                 QStringLiteral("Arquivos de texto (%1)").arg(pattern(extensions.TextExtensions)),
                                 QStringLiteral("Tabelas dBase IV (%1)").arg(pattern(extensions.DBaseExtensions)),
                                 QStringLiteral("Arquivos do Microsoft® Office Excel (%1)")
                                     .arg(pattern(extensions.ExcelExtensions))};
    int filter = 0;
    QString folder = ProgramFolder, file;
    if (!eFonte->text().isEmpty()) {
        if (source.SourceIsText)
            filter = 1;
        if (source.SourceIsDBase)
            filter = 2;
        if (source.SourceIsExcel)
            filter = 3;
        folder = QFileInfo(eFonte->text()).absolutePath();
        file = eFonte->text();
    }
    QString chosen;
    if (m_hooks.locateSource) {
        chosen = m_hooks.locateSource(folder, file, filter);
    } else {
        QFileDialog dialog(this, QString(), folder);
        dialog.setObjectName(QStringLiteral("dlgFonte"));
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters[filter]);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (!file.isEmpty())
            dialog.selectFile(file);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().first();
    }
    if (!chosen.isEmpty())
        eFonte->setText(QDir::toNativeSeparators(chosen));
}

// A path is told about (a refused or unknown kind) once it is complete: it
// names a file, or the user left the box; while it is typed, the first
// letters of an extension are no verdict.
void TAssistente::sourceFileChanged(bool complete)
{
    const QString path = eFonte->text();
    complete = complete || (!path.isEmpty() && QFileInfo(path).isFile());
    if (complete && path == m_detectedPath)
        return;
    m_detectedPath = complete ? path : QString();
    const QString storedSheet = TargetTable.isEmpty() || !session.isOpen()
                                    ? QString()
                                    : ReadProjectSettings(session.ProjectFile, ProgramFolder).table(TargetTable).Table;
    source = SourceState();
    DetectSource(source, path, extensions, storedSheet, complete ? m_messages : nullptr);
    {
        const QSignalBlocker b1(cbPlanilha), b2(cbTexto);
        cbPlanilha->clear();
        for (const QString &sheet : source.sheets)
            cbPlanilha->addItem(SheetDisplayName(sheet), sheet);
        cbPlanilha->setCurrentIndex(cbPlanilha->findData(source.sheet));
        cbTexto->setCurrentIndex(source.textEntry);
        const QString set = source.characterSet.compare(QStringLiteral("850")) == 0 ? QStringLiteral("OEM")
                                                                                      : source.characterSet;
        cbCodificacao->setCurrentIndex(cbCodificacao->findData(set, Qt::UserRole, Qt::MatchFixedString));
    }
    RefreshPage(eFonte);
}

void TAssistente::PrepareSourcePage()
{
    gbPlanilha->setVisible(source.SourceIsExcel);
    gbTexto->setVisible(source.SourceIsText);
    closeSource();
    Forward->setEnabled(SourceForwardEnabled(source, eFonte->text(), extensions));
}

void TAssistente::refreshFieldsPage()
{
    if (gridFields->currentRow() >= gridFields->rowCount() || gridFields->currentColumn() >= gridFields->columnCount())
        gridFields->setCurrentCell(0, 0);
    txFieldData->setText(QStringLiteral("Acione um duplo clique na célula de dados para seleção."));
    edFieldData->clear();
    m_boundField = -1;
    m_editRow = -1;
    if (source.SourceIsExcel && cbPlanilha->currentIndex() >= 0)
        source.sheet = cbPlanilha->currentData().toString();
    const QString description = SourceConnectionDescription(source, eFonte->text(), m_dados->ProviderState);
    if (description != m_lastSourceConnection || !m_xTable) {
        openSourceOnFieldsPage();
        if (m_xTable)
            loadRules();
    }
    if (gridFields->isVisible())
        gridFields->setFocus();
    txFieldData->setEnabled(false);
    edFieldData->setEnabled(false);
    const bool hasRecords = m_xTable && m_xTable->recordCount() > 0;
    btFindReplace->setEnabled(hasRecords);
    refreshDataEditing();
    Forward->setEnabled(hasRecords);
}

// Opens the source named on the Source page and shows it: the structure
// grid, the data grid, the page text, and the relation page's source side.
void TAssistente::openSourceOnFieldsPage()
{
    closeSource();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool opened = OpenSource(source, eFonte->text(), m_dados->ProviderState, m_xTable, m_messages);
    QApplication::restoreOverrideCursor();
    if (!opened || !m_xTable) {
        closeSource();
        fillStructureGrid({});
        showSourceData();
        return;
    }
    m_lastSourceConnection = SourceConnectionDescription(source, eFonte->text(), m_dados->ProviderState);
    TableReadWrite = source.TableReadWrite;
    fillStructureGrid(StructureRows(*m_xTable, source));
    showSourceData();
    const SourceKind kind = source.SourceIsExcel             ? SourceKind::Excel
                            : source.SourceIsDBase           ? SourceKind::DBase
                            : source.SourceDelimiter.isNull() ? SourceKind::FixedText
                                                              : SourceKind::DelimitedText;
    Text[PageFields]->setText(LabelText(FieldsPageText(kind, TableReadWrite)));
    btSchCancelClick();
    // The relation page starts from what the project file keeps, with every
    // target field offered again before the stored pairs take theirs (a
    // field paired earlier would otherwise vanish from both lists).
    ChooseTarget(relations, relationLists, TargetTable, relations.targetFields, relationLists.targetTitle);
    const IniFile project(session.ProjectFile);
    RestoreRelations(relations, relationLists, project, SourceColumns(m_xTable->fields()), source.SourceFileName);
    fillRelationWidgets();
}

} // namespace zira
