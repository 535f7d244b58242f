/*
 * Runs a SQL statement with named parameters against the database and keeps every result row in
 * memory for the memory table to navigate. load builds one field per result column through
 * FieldForColumn and converts each value to that field's kind with FromDatabase. Opening calls it
 * and hands the fields over; refreshing calls it again and puts the new rows back into the field
 * order the dataset already has. Insert, update and delete always throw a DataError, so the rows
 * change only by reloading.
 */
#include "zir/query_dataset.h"

#include "db/database.h"
#include "dataset/value_convert.h"

#include <QSqlField>
#include <QSqlRecord>

namespace zira {

FieldDef FieldForColumn(const QString &columnName, int metaTypeId, const QList<FieldDef> &knownFields)
{
    for (const FieldDef &known : knownFields) {
        // Lookup fields are never matched, and the first known field whose name matches ignoring
        // case wins; its copy keeps kind, size and formats but takes the column's spelling and is
        // never required or editable.
        if (!known.lookup && known.name.compare(columnName, Qt::CaseInsensitive) == 0) {
            FieldDef out = known;
            out.name = columnName;
            out.required = false;
            out.readOnly = true;
            return out;
        }
    }
    FieldDef f;
    f.name = columnName;
    f.readOnly = true;
    switch (metaTypeId) {
    case QMetaType::Bool: f.type = FieldType::Boolean; break;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort:
        f.type = FieldType::Integer;
        break;
    case QMetaType::LongLong: case QMetaType::ULongLong: f.type = FieldType::LargeInt; break;
    case QMetaType::Double: case QMetaType::Float: f.type = FieldType::Float; break;
    case QMetaType::QDateTime: f.type = FieldType::DateTime; break;
    case QMetaType::QDate: f.type = FieldType::Date; break;
    case QMetaType::QTime: f.type = FieldType::Time; break;
    case QMetaType::QByteArray: f.type = FieldType::Blob; break;
    // Any type not listed, text included, becomes a memo, so no length limit is put on the column.
    default: f.type = FieldType::Memo; break; // text of any length
    }
    return f;
}

QueryDataset::QueryDataset(Database &db, const QString &name) : MemoryTable(name), m_db(db) {}

QueryDataset::~QueryDataset()
{
    close();
}

void QueryDataset::setSql(const QString &sql, const QVariantMap &params)
{
    m_sql = sql;
    m_params = params;
}

void QueryDataset::load()
{
    QSqlQuery q;
    try {
        q = m_db.select(m_sql, m_params);
    } catch (const DbError &e) {
        // Database errors reach the dataset's callers as a DataError with the same message.
        throw DataError(e.message());
    }
    const QSqlRecord rec = q.record();
    m_defs.clear();
    for (int i = 0; i < rec.count(); ++i)
        m_defs.append(FieldForColumn(rec.fieldName(i), rec.field(i).metaType().id(), m_knownFields));
    m_rows.clear();
    while (q.next()) {
        QVariantList row(m_defs.size());
        for (qsizetype i = 0; i < m_defs.size(); ++i)
            row[i] = FromDatabase(m_defs[i], q.value(int(i)));
        m_rows.append(row);
    }
}

QList<FieldDef> QueryDataset::doOpen()
{
    load();
    // Opening leaves no row current.
    m_pos = -1;
    return m_defs;
}

void QueryDataset::doClose()
{
    m_rows.clear();
    m_pos = -1;
}

void QueryDataset::doInsert(RecordBuffer &)
{
    throw DataError(QStringLiteral("O conjunto de dados %1 é somente leitura.").arg(name()));
}

void QueryDataset::doUpdate(RecordBuffer &, const QList<int> &)
{
    throw DataError(QStringLiteral("O conjunto de dados %1 é somente leitura.").arg(name()));
}

void QueryDataset::doDelete(const RecordBuffer &)
{
    throw DataError(QStringLiteral("O conjunto de dados %1 é somente leitura.").arg(name()));
}

bool QueryDataset::doRefresh(RecordBuffer &row)
{
    // The field list stays as it was opened; a statement whose columns
    // changed needs close() and open().
    const int before = m_pos;
    const qsizetype columns = m_defs.size();
    // Taken before load, which replaces m_defs with the statement's own column order.
    const QList<FieldDef> defs = fields();
    load();
    if (m_defs.size() != columns)
        throw DataError(QStringLiteral("As colunas de %1 mudaram; feche e abra a consulta.").arg(name()));
    // Rows follow the dataset's field order, which moveField may have changed.
    QList<int> map;
    // Each dataset field finds its column by exact name, the last match winning; a field with no
    // column gets -1, and its values become null. For example, fields (B, A) over columns (A, B)
    // give map [1, 0].
    for (const FieldDef &f : defs) {
        int at = -1;
        for (qsizetype i = 0; i < m_defs.size(); ++i) {
            if (m_defs[i].name == f.name)
                at = int(i);
        }
        map.append(at);
    }
    for (QVariantList &r : m_rows) {
        QVariantList ordered(map.size());
        for (qsizetype i = 0; i < map.size(); ++i)
            ordered[i] = map[i] >= 0 ? r[map[i]] : QVariant();
        r = ordered;
    }
    // Restored so the next refresh compares its column count with the same list.
    m_defs = defs;
    if (m_rows.isEmpty()) {
        m_pos = -1;
        return false;
    }
    // The cursor keeps its position, clamped to the new row count: position 5 with three rows
    // becomes 2, and -1 becomes 0.
    m_pos = qBound(0, before, int(m_rows.size()) - 1);
    row.fromList(m_rows[m_pos]);
    return true;
}

} // namespace zira
