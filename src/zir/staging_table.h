// A table of the staging database (a SQLite file) as a dataset: the
// catalogue's persistent fields, labels and formats over the table's columns,
// rows addressed by rowid, statements prepared once per open, key searches
// through the table's indexes with SQL equality (text columns compare without
// letter case), inserts and updates of one row at a time.
#pragma once

#include "dataset/dataset.h"

#include <QHash>
#include <QList>
#include <QSqlQuery>
#include <QString>

#include <memory>

namespace zira {

class Database;

class StagingTable : public Dataset {
public:
    // `db` must outlive the dataset and stay open while it is open.
    StagingTable(Database &db, const QString &tableName, const QString &name = {});
    ~StagingTable() override;

    QString tableName() const override { return m_table; }
    // Rows of the table (kept up to date by this dataset's own inserts and
    // deletes; refresh() recounts).
    int recordCount() const override;
    int recNo() const override;

    // Sort order of first()/next(); empty: by rowid. From the catalogue,
    // unless setSortOrder gave another.
    QStringList sortOrder() const { return m_sortOrder; }
    // Sorts by `fields` instead of the catalogue's order from the next open
    // on (fields the table lacks are skipped); empty restores the catalogue's.
    void setSortOrder(const QStringList &fields) { m_sortOverride = fields; }

protected:
    QList<FieldDef> doOpen() override;
    void doClose() override;
    bool doFirst(QVariantList &row) override;
    bool doNext(QVariantList &row) override;
    bool doLocate(const QList<int> &fields, const QVariantList &values, QVariantList &row) override;
    QVariantList doDefaults() override;
    void doInsert(QVariantList &row) override;
    void doUpdate(const QVariantList &original, QVariantList &row, const QList<int> &changed) override;
    void doDelete(const QVariantList &row) override;
    bool doAfterDelete(QVariantList &row) override;
    bool doRefresh(QVariantList &row) override;
    void doCancelInsert() override;
    QVariant doLookup(int fieldIndex, const QVariantList &row) const override;

private:
    struct Statements;
    bool loadByRowid(qint64 rowid, QVariantList &row);
    void readRow(QSqlQuery &q, QVariantList &row);
    void loadNavigation();
    [[noreturn]] void rethrow(const std::exception &e) const;

    Database &m_db;
    QString m_table;
    QStringList m_sortOrder;
    QStringList m_sortOverride;
    QList<QString> m_columns;     // column name per field; empty for lookup fields
    QList<int> m_dataFields;      // field indexes of stored columns, in select order
    QList<int> m_insertFields;    // stored, not auto-numbered
    bool m_hasAutoNumber = false;
    QVariantList m_defaults;
    QList<bool> m_hasDefault;     // per field: the column has a default
    QString m_selectList;         // "rowid, c1, c2, …"
    QString m_orderBy;            // " ORDER BY …" or empty

    std::unique_ptr<Statements> m_st;
    QHash<QString, QSqlQuery> m_locates;  // by field index list
    QHash<QString, QSqlQuery> m_updates;  // by changed field list
    QHash<QByteArray, QSqlQuery> m_inserts; // by pattern of named columns
    mutable QHash<int, QSqlQuery> m_lookups;

    qint64 m_rowid = -1;
    qint64 m_rowidBeforeInsert = -1;
    QList<qint64> m_rowids;       // navigation order; loaded by first()
    bool m_navLoaded = false;
    int m_pos = -1;
    mutable int m_count = -1;
};

} // namespace zira
