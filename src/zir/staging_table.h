// A table of the staging database (a SQLite file) as a dataset: the
// persistent fields, labels and formats its table definition gives over the
// table's columns, rows addressed by rowid, statements on the engine's own
// C API prepared once per open and bound by position, key searches through
// the table's indexes that return the whole row (text columns compare
// without ASCII letter case), and one row written at a time.
#pragma once

#include "dataset/dataset.h"
#include "db/sqlite_statement.h"
#include "zir/key_rowids.h"
#include "zir/catalogue.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <unordered_map>

namespace zira {

class Database;

class StagingTable : public Dataset {
public:
    // A table the catalogue describes: its persistent fields (in dataset
    // order), sort order and looked-up fields. `db` must outlive the dataset
    // and stay open while it is open.
    StagingTable(Database &db, const TableDef &def, const QList<LookupDef> &lookups = {}, const QString &name = {});
    // Any other table: fields as the columns declare them.
    StagingTable(Database &db, const QString &tableName, const QString &name = {});
    ~StagingTable() override;

    QString tableName() const override { return m_def.name; }
    // Rows of the table (kept up to date by this dataset's own inserts and
    // deletes; refresh() recounts).
    int recordCount() const override;
    int recNo() const override;

    // Sort order of first()/next(); empty: by rowid. From the definition,
    // unless setSortOrder gave another.
    QStringList sortOrder() const { return m_sortOrder; }
    // Sorts by `fields` instead of the definition's order from the next open
    // on (fields the table lacks are skipped); empty restores the definition's.
    void setSortOrder(const QStringList &fields) { m_sortOverride = fields; }

    // For a caller that is the table's only writer until close(): keeps the
    // rowid of every row by a hash of its key `fields` (read once now, then
    // kept by this dataset's own posts) and answers a search on exactly those
    // fields from it. A key no row has is not searched for; when `fields` are
    // the table's primary key, a row found is read by its rowid. Text keys
    // only; for any other, searches go on asking the database.
    void trackKeys(const QList<int> &fields);

protected:
    QList<FieldDef> doOpen() override;
    void doClose() override;
    bool doFirst(RecordBuffer &row) override;
    bool doNext(RecordBuffer &row) override;
    bool doLocate(const QList<int> &fields, const QVariantList &values, RecordBuffer &row) override;
    void doDefaults(RecordBuffer &row) override;
    void doInsert(RecordBuffer &row) override;
    void doUpdate(RecordBuffer &row, const QList<int> &changed) override;
    void doDelete(const RecordBuffer &row) override;
    bool doAfterDelete(RecordBuffer &row) override;
    bool doRefresh(RecordBuffer &row) override;
    bool isStale() const override;
    void doCancelInsert() override;
    QVariant doLookup(int fieldIndex, const RecordBuffer &row) const override;

private:
    bool loadByRowid(qint64 rowid, RecordBuffer &row);
    bool scanNext(RecordBuffer &row, bool *ended);
    void stopScan();
    void readRow(const SqliteStatement &q, RecordBuffer &row);
    void loadNavigation();
    void resetPosition();
    int positionOf(qint64 rowid);

    Database &m_db;
    TableDef m_def;
    QList<LookupDef> m_lookupDefs;
    QStringList m_sortOrder;
    QStringList m_sortOverride;
    QList<QString> m_columns;     // column name per field; empty for lookup fields
    QList<int> m_dataFields;      // field indexes of stored columns, in select order
    QList<int> m_insertFields;    // stored, not auto-numbered
    int m_rowidAlias = -1;        // the auto-number that is the rowid itself
    bool m_rereadAfterInsert = false; // other auto-numbered columns
    RecordBuffer m_defaults;
    QList<bool> m_hasDefault;     // per field: the column has a default
    QString m_selectList;         // "rowid, c1, c2, …"
    QString m_orderBy;            // " ORDER BY …"

    SqliteStatement m_byRowid, m_remove, m_countAll, m_first;
    // A walk from the first record to the end (an export) steps one ordered
    // statement instead of reading every row by its rowid; any change on the
    // connection ends it, and the walk goes on by the navigation list.
    SqliteStatement m_scan;
    bool m_scanning = false;
    qint64 m_scanChanges = -1;
    // A whole pass over rows stored out of their order goes on from a sort
    // of the table read in storage order (m_sorted), instead of the index.
    SqliteStatement m_sorted;
    bool m_walkSorted = false;         // the walk steps m_sorted, not m_scan
    SqliteStatement &walk() { return m_walkSorted ? m_sorted : m_scan; }
    int m_descents = 0;                // rows of the walk stored before the one above them
    void sortRestOfWalk();
    std::unordered_map<QByteArray, SqliteStatement> m_locates; // by field positions
    std::unordered_map<QByteArray, SqliteStatement> m_updates; // by changed field pattern
    std::unordered_map<QByteArray, SqliteStatement> m_inserts; // by pattern of named columns
    mutable std::unordered_map<int, SqliteStatement> m_lookups;
    QByteArray m_pattern;         // reused key of the three caches above
    RecordBuffer m_keys;          // values of the current search
    QList<int> m_trackedKey;      // fields of trackKeys; empty when off
    QList<int> m_keySlots;        // 0, 1, …: the tracked key's slots in m_keys
    bool m_trackedUnique = false; // the tracked key is the primary key
    KeyRowids m_keyRowids;
    void rememberKey(const RecordBuffer &row, qint64 rowid);
    void stopTracking();

    quint64 m_generation = 0;     // of the connection, when the rows were read
    qint64 m_rowid = -1;
    qint64 m_rowidBeforeInsert = -1;
    QList<qint64> m_rowids;       // navigation order; read at the first move past the first record
    bool m_navLoaded = false;
    int m_pos = -1;               // position of m_rowid in navigation order; -1 when unknown
    int m_posBeforeInsert = -1;
    mutable int m_count = -1;
};

} // namespace zira
