// A read-only dataset over the result of a query: the rows are read when it
// opens and kept in memory, so navigation, counting and searching never go
// back to the database. Columns named like one of the fields it is given
// (the catalogue's, usually) take that field's kind, size, label and
// formats; other columns take the kind the driver reports.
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
    // Field definitions that columns of the same name take (CatalogueFields()).
    void setKnownFields(const QList<FieldDef> &fields) { m_knownFields = fields; }

protected:
    // Navigation, search and field moves are the memory table's; the rows
    // come from the statement and nothing may change them.
    QList<FieldDef> doOpen() override;
    void doClose() override;
    void doDefaults(RecordBuffer &) override {}
    void doInsert(RecordBuffer &) override;
    void doUpdate(RecordBuffer &, const QList<int> &) override;
    void doDelete(const RecordBuffer &) override;
    bool doAfterDelete(RecordBuffer &) override { return false; }
    bool doRefresh(RecordBuffer &row) override;
    bool isReadOnly() const override { return true; }

private:
    void load();

    Database &m_db;
    QString m_sql;
    QVariantMap m_params;
    QList<FieldDef> m_knownFields;
};

// The field a result column stands for: the known field of that name
// (letter case ignored) or, for other names, a read-only field of the kind
// the driver reports (`metaTypeId`).
FieldDef FieldForColumn(const QString &columnName, int metaTypeId, const QList<FieldDef> &knownFields = {});

} // namespace zira
