// A read-only dataset over the result of a query: the rows are read when it
// opens and kept in memory, so navigation, counting and searching never go
// back to the database. Columns named like a catalogue field take that
// field's kind, size, label and formats; other columns take the kind the
// driver reports.
#pragma once

#include "dataset/dataset.h"

#include <QVariantMap>

namespace zira {

class Database;

class QueryDataset : public MemoryTable {
public:
    // `db` must outlive the dataset and be open when it opens.
    explicit QueryDataset(Database &db, const QString &name = {});
    ~QueryDataset() override;

    // The statement (named parameters) run at the next open or refresh.
    void setSql(const QString &sql, const QVariantMap &params = {});
    QString sql() const { return m_sql; }

protected:
    // Navigation, search and field moves are the memory table's; the rows
    // come from the statement and nothing may change them.
    QList<FieldDef> doOpen() override;
    void doClose() override;
    QVariantList doDefaults() override { return {}; }
    void doInsert(QVariantList &) override;
    void doUpdate(const QVariantList &, QVariantList &, const QList<int> &) override;
    void doDelete(const QVariantList &) override;
    bool doAfterDelete(QVariantList &) override { return false; }
    bool doRefresh(QVariantList &row) override;
    bool isReadOnly() const override { return true; }

private:
    void load();

    Database &m_db;
    QString m_sql;
    QVariantMap m_params;
};

// The field a result column stands for: the catalogue field of that name
// (found through its prefix, letter case ignored) or, for other names, a
// field of the kind the driver reports (`metaTypeId`).
FieldDef FieldForColumn(const QString &columnName, int metaTypeId);

} // namespace zira
