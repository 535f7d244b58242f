// The conclusion and browse pages, and the data grids of the Fields and
// browse pages: the check list of tables holding records, the four ways on,
// the link to the rejected records, and the read-only browser with its
// filter and sorting.
#include "app/dataset_model.h"
#include "app/wizard.h"
#include "review/browse.h"
#include "review/conclusion.h"
#include "zir/query_dataset.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QStyle>
#include <QUrl>

namespace zira {

void TAssistente::connectReviewPages()
{
    m_sourceModel = new DatasetModel(this);
    gridFonte->setModel(m_sourceModel);
    BindNavigator(navFonte, gridFonte);
    connect(m_sourceModel, &DatasetModel::error, this,
            [this](const QString &message) { m_messages->ExibeMensagem(message, MessageKind::Error, Btn::OK); });
    m_browseModel = new DatasetModel(this);
    gridTable->setModel(m_browseModel);
    BindNavigator(navTable, gridTable);
    gridTable->horizontalHeader()->setSectionsClickable(true);
    connect(gridTable->horizontalHeader(), &QHeaderView::sectionClicked, this, &TAssistente::gridTableTitleClick);

    connect(bViewRecords, &QPushButton::clicked, this, [this] { btOptionClick(bViewRecords); });
    connect(bRunAnother, &QPushButton::clicked, this, [this] { btOptionClick(bRunAnother); });
    connect(bHomeStart, &QPushButton::clicked, this, [this] { btOptionClick(bHomeStart); });
    connect(bExitApplication, &QPushButton::clicked, this, [this] { btOptionClick(bExitApplication); });
    connect(txCounts, &QLabel::linkActivated, this,
            [](const QString &link) { QDesktopServices::openUrl(QUrl(link)); });
}

// The grid lets go of the source before it closes.
void TAssistente::closeSource()
{
    m_sourceModel->setDataset(nullptr);
    m_xTable.reset();
    m_lastSourceConnection.clear();
}

void TAssistente::closeBrowse()
{
    m_browseModel->setDataset(nullptr);
    m_browseData.reset();
}

void TAssistente::showSourceData()
{
    m_sourceModel->setDataset(m_xTable.get());
    m_sourceModel->setEditable(m_xTable && TableReadWrite);
    gridFonte->resizeColumnsToContents();
}

void TAssistente::btOptionClick(QObject *sender)
{
    // The jumps leave LeftPageIndex as it was.
    if (sender == bViewRecords)
        setCurrentPage(PageBrowse);
    else if (sender == bRunAnother)
        setCurrentPage(PageTarget);
    else if (sender == bHomeStart)
        setCurrentPage(PageInitialization);
    else if (sender == bExitApplication) {
        close();
        return;
    }
    RefreshPage(sender);
}

void TAssistente::rebuildCheckList()
{
    const QList<ConclusionEntry> entries = ConclusionTables(*m_dados, session.TableNames);
    chkTables->clear();
    for (const ConclusionEntry &e : entries) {
        auto *item = new QListWidgetItem(e.displayName, chkTables);
        item->setFlags(Qt::ItemIsEnabled);
        item->setCheckState(e.hasRecords ? Qt::Checked : Qt::Unchecked);
        item->setToolTip(e.error);
    }
    layoutCheckList();
    const QSignalBlocker block(cbTable);
    cbTable->clear();
    for (const ConclusionEntry &e : entries)
        cbTable->addItem(e.displayName, e.table);
    cbTable->setCurrentIndex(-1);
}

// The check list in 2 columns, or 3 for exactly 3 or at least 11 tables;
// laid out again whenever the page shows, when its width is known.
void TAssistente::layoutCheckList()
{
    const int columns = CheckListColumns(chkTables->count());
    chkTables->setViewMode(QListView::ListMode);
    chkTables->setFlow(QListView::LeftToRight);
    chkTables->setWrapping(true);
    chkTables->setResizeMode(QListView::Adjust);
    // The view lays items out in its width less a scroll bar's, shown or not.
    const int scrollBar = chkTables->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, chkTables);
    const int width = std::max(120, (chkTables->viewport()->width() - scrollBar - 4) / columns);
    chkTables->setGridSize(QSize(width, chkTables->fontMetrics().height() + 10));
}

// The counts of the run, each on its line; the rejected and refused ones
// open the file their records went to.
void TAssistente::showCounts(const RunCounts &counts)
{
    QStringList lines;
    for (const CountLine &line : RunCountLines(counts)) {
        lines << (line.file.isEmpty() ? line.text.toHtmlEscaped()
                                      : QStringLiteral("<a href=\"%1\">%2</a>")
                                            .arg(QUrl::fromLocalFile(line.file).toString(QUrl::FullyEncoded),
                                                 line.text.toHtmlEscaped()));
    }
    txCounts->setText(lines.join(QStringLiteral("<br>")));
    txCounts->setVisible(true);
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

// Re-runs the browse query for the chosen table with the filter and sort of
// the page; errors are shown with their own message.
void TAssistente::showBrowseData()
{
    closeBrowse();
    const QString table = cbTable->currentData().toString();
    if (table.isEmpty()) {
        gbFilter->setTitle(RecordCountCaption(0));
        return;
    }
    BrowseFilter filter;
    filter.enabled = chkFilter->isChecked();
    filter.field = cbField->currentData().toString();
    filter.value = edValue->isEnabled() ? edValue->text() : QString();
    try {
        m_browseData = OpenBrowseQuery(*m_dados, table, filter, m_browseSort);
    } catch (const std::exception &e) {
        m_messages->ExibeMensagem(ErrorMessage(e), MessageKind::Error, Btn::OK);
    }
    m_browseModel->setDataset(m_browseData.get());
    int marker = -1;
    if (m_browseData && !m_browseSort.field.isEmpty()) {
        for (int i = 0; i < m_browseData->fields().size(); ++i)
            if (m_browseData->fields()[i].name.compare(m_browseSort.field, Qt::CaseInsensitive) == 0)
                marker = m_browseModel->columnOf(i);
    }
    m_browseModel->setSortMarker(marker);
    gridTable->resizeColumnsToContents();
    gbFilter->setTitle(RecordCountCaption(m_browseData ? m_browseData->recordCount() : 0));
    navTable->findChild<QWidget *>(QStringLiteral("navTableRefresh"))->setEnabled(m_browseData != nullptr);
}

void TAssistente::browseChange(QObject *sender)
{
    if (sender == cbTable) {
        const QSignalBlocker b1(cbField), b2(edValue), b3(chkFilter);
        cbField->clear();
        const QString table = cbTable->currentData().toString();
        if (!table.isEmpty())
            for (const BrowseField &f : BrowseFields(*m_dados, table))
                cbField->addItem(f.label, f.name);
        cbField->setCurrentIndex(-1);
        edValue->clear();
        edValue->setEnabled(false);
        chkFilter->setChecked(false);
        showBrowseData();
        return;
    }
    if (sender == cbField || sender == edValue) {
        edValue->setEnabled(cbField->currentIndex() >= 0);
        if (chkFilter->isChecked()) {
            SetQuietly(chkFilter, false);
            showBrowseData();
        }
        return;
    }
    if (sender == chkFilter)
        showBrowseData();
}

void TAssistente::gridTableTitleClick(int column)
{
    if (!m_browseData)
        return;
    const int field = m_browseModel->fieldOf(column);
    if (field < 0 || m_browseData->fields()[field].lookup)
        return;
    m_browseSort = NextBrowseSort(m_browseSort, m_browseData->fields()[field].name);
    showBrowseData();
}

} // namespace zira
