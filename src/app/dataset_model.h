// A grid's view of a dataset: one column per visible field, one row per
// record, rows read on demand and kept in a small cache of recently shown
// rows, so a screen costs one read per row and a source of a million records
// scrolls without the grid ever holding more than a few hundred of them.
#pragma once

#include "dataset/dataset.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QStringList>
#include <QVariantList>

class QTableView;
class QWidget;

namespace zira {

// The text a grid shows for a stored value: booleans by the field's pair of
// texts ("SIM;Não") or Sim/Não, dates as dd/MM/yyyy (with the time when it is
// not midnight), numbers in Brazilian notation, through the field's picture
// ("#,###,##0.00") when it has one; NULL as an empty text.
QString DisplayText(const FieldDef &field, const QVariant &value);
// The text an editor starts from: the display text, but numbers without
// grouping or picture, so the value converts back to what it was.
QString EditText(const FieldDef &field, const QVariant &value);

class DatasetModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // Rows kept by default; one screen of a tall grid is under a hundred.
    static constexpr int kDefaultCacheRows = 512;

    explicit DatasetModel(QObject *parent = nullptr);
    ~DatasetModel() override;

    // The dataset shown (not owned; null shows nothing). Resets the model;
    // call it again (or refresh()) after the dataset was opened or closed.
    void setDataset(Dataset *dataset);
    Dataset *dataset() const { return m_dataset; }

    // Whether setData may write to the dataset (never for a read-only one).
    void setEditable(bool editable) { m_editable = editable; }
    bool isEditable() const { return m_editable; }

    // After changes made outside the model (a find & replace, a refresh of
    // the dataset, an insert or delete): forgets every row read and resets.
    void refresh();
    // Forgets one row read; the view repaints it from the dataset.
    void invalidateRow(int row);

    // The sorted column's title is bold; -1 (or a column not shown) marks none.
    void setSortMarker(int column);
    int sortMarker() const { return m_sortMarker; }

    // Field index in the dataset of a column, -1 when out of range.
    int fieldOf(int column) const;
    // Column of a field index, -1 when the field is not shown.
    int columnOf(int field) const;
    // Makes the record of `row` the dataset's current one (posting a pending
    // edit, as any move does). False when there is no such row.
    bool moveToRow(int row);
    // Row of the dataset's current record, -1 when it has none or its
    // position is unknown.
    int currentRow() const;

    // Rows read and kept now (at most the cache size).
    int cachedRows() const { return int(m_cache.size()); }
    void setCacheRows(int rows);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Converts the text through the field's kind, posts, and keeps the row
    // shown up to date; a refused value emits error() and changes nothing.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // Sorting a large dataset is the owner's query, never the model's: this
    // only asks for it.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    // A refused edit or a failed read, with the core's own message.
    void error(const QString &message);
    void sortRequested(int column, Qt::SortOrder order);

private:
    struct Row {
        QVariantList values; // storage form, per shown column
        QStringList texts;   // display texts, per shown column
    };

    void rebuildColumns();
    // The row for a view, from the cache or read now; null when unreadable.
    const Row *row(int r) const;
    bool readRow(int r, QVariantList *values) const;
    bool liveRow(int r) const;
    Row makeRow(const QVariantList &values) const;

    Dataset *m_dataset = nullptr;
    QList<int> m_columns; // field index per column
    bool m_editable = false;
    int m_sortMarker = -1;
    mutable QCache<int, Row> m_cache;
    mutable RecordBuffer m_buffer;
    mutable bool m_readFailed = false; // a failed read is reported once per reset
    mutable Row m_live;                // the record being edited, never cached
};

// Wires a record navigator to a grid: the child tool buttons named
// nav + "First", "Prior", "Next", "Last" move the grid's current row, and
// each is enabled when its move is possible (more than one row, not already
// at that end, and no record of a DatasetModel's dataset being edited). Call
// it once, after the view has its model; it follows that model's resets.
void BindNavigator(QWidget *nav, QTableView *view);
// Sets those four buttons' enabled states again, for changes the view cannot
// see (the dataset entering or leaving edit state).
void RefreshNavigator(QWidget *nav, QTableView *view);

} // namespace zira
