// A read-only dataset over the result of a query: the rows are read when it
// opens and kept in memory, so navigation, counting and searching never go
// back to the database. Columns named like a catalogue field take that
// field's kind, size, label and formats; other columns take the kind the
// driver reports.
#pragma once

#include "data/dataset.h"

#include <QVariantMap>

namespace zira {

class Database;

class QueryDataset : public Dataset {
public:
    // `db` must outlive the dataset and be open when it opens.
    explicit QueryDataset(Database &db, const QString &name = {});
    ~QueryDataset() override;

    // The statement (named parameters) run at the next open or refresh.
    void setSql(const QString &sql, const QVariantMap &params = {});
    QString sql() const { return m_sql; }

    int recordCount() const override { return int(m_rows.size()); }
    int recNo() const override { return m_pos + 1; }

protected:
    QList<FieldDef> doOpen() override;
    void doClose() override;
    bool doFirst(QVariantList &row) override;
    bool doNext(QVariantList &row) override;
    bool doLocate(const QList<int> &fields, const QVariantList &values, QVariantList &row) override;
    QVariantList doDefaults() override { return {}; }
    void doInsert(QVariantList &) override;
    void doUpdate(const QVariantList &, QVariantList &, const QList<int> &) override;
    void doDelete(const QVariantList &) override;
    bool doAfterDelete(QVariantList &) override { return false; }
    bool doRefresh(QVariantList &row) override;
    bool doMoveField(int from, int to) override;
    bool isReadOnly() const override { return true; }

private:
    void load();

    Database &m_db;
    QString m_sql;
    QVariantMap m_params;
    QList<FieldDef> m_defs;
    QList<QVariantList> m_rows;
    int m_pos = -1;
};

// The field a result column stands for: the catalogue field of that name
// (found through its prefix, letter case ignored) or, for other names, a
// field of the kind the driver reports (`metaTypeId`).
FieldDef FieldForColumn(const QString &columnName, int metaTypeId);

} // namespace zira
