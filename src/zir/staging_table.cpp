#include "zir/staging_table.h"

#include "zir/catalogue.h"
#include "db/database.h"
#include "dataset/value_convert.h"

#include <QSqlError>

namespace zira {

struct StagingTable::Statements {
    QSqlQuery byRowid;
    QSqlQuery remove;
    QSqlQuery navigation;
    QSqlQuery count;
};

namespace {

QString quoted(const QString &identifier)
{
    return QLatin1Char('"') + QString(identifier).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// Placeholder names, made once: binding by name is a hash lookup, binding by
// position formats the name again on every call.
const QString &placeholder(char prefix, qsizetype n)
{
    static QList<QString> p, k;
    QList<QString> &list = prefix == 'p' ? p : k;
    while (list.size() <= n)
        list.append(QStringLiteral(":%1%2").arg(QLatin1Char(prefix)).arg(list.size()));
    return list[n];
}

const QString kRid = QStringLiteral(":rid");

QString indexKey(const QList<int> &indexes)
{
    QString key;
    for (int i : indexes)
        key += QString::number(i) + QLatin1Char(',');
    return key;
}

} // namespace

StagingTable::StagingTable(Database &db, const QString &tableName, const QString &name)
    : Dataset(name.isEmpty() ? QStringLiteral("Tab") + tableName : name), m_db(db), m_table(tableName)
{
}

StagingTable::~StagingTable()
{
    close();
}

void StagingTable::rethrow(const std::exception &e) const
{
    if (const auto *db = dynamic_cast<const DbError *>(&e))
        throw DataError(db->message());
    if (const auto *de = dynamic_cast<const DataError *>(&e))
        throw *de;
    throw DataError(QString::fromStdString(e.what()));
}

QList<FieldDef> StagingTable::doOpen()
{
    QList<ColumnInfo> cols;
    try {
        cols = m_db.columns(m_table);
    } catch (const std::exception &e) {
        rethrow(e);
    }
    if (cols.isEmpty())
        throw DataError(QStringLiteral("Tabela %1 não encontrada no banco de dados.").arg(m_table));

    auto findColumn = [&cols](const QString &name) -> const ColumnInfo * {
        for (const ColumnInfo &c : cols) {
            if (c.name.compare(name, Qt::CaseInsensitive) == 0)
                return &c;
        }
        return nullptr;
    };

    QList<FieldDef> fields;
    m_columns.clear();
    m_defaults.clear();
    m_hasDefault.clear();
    const TableDef *def = FindTable(m_table);
    if (def && !def->fields.isEmpty()) {
        for (const FieldDef &f : def->fields) {
            if (f.lookup) {
                fields.append(f);
                m_columns.append(QString());
                m_defaults.append(QVariant());
                m_hasDefault.append(false);
                continue;
            }
            const ColumnInfo *c = findColumn(f.name);
            if (!c)
                throw DataError(QStringLiteral("Campo %1 não encontrado na tabela %2.").arg(f.name, m_table));
            FieldDef field = f;
            field.readOnly = f.readOnly || c->autoIncrement || f.type == FieldType::AutoInc;
            field.required = c->notNull && !field.readOnly;
            fields.append(field);
            m_columns.append(c->name);
            m_defaults.append(c->hasDefault ? DefaultFromSql(field, c->defaultValue) : QVariant());
            m_hasDefault.append(c->hasDefault);
        }
    } else {
        for (const ColumnInfo &c : cols) {
            const DeclaredType dt = ParseDeclaredType(c.declaredType);
            FieldDef field;
            field.name = c.name;
            field.type = (c.autoIncrement || dt.identity) ? FieldType::AutoInc : dt.type;
            field.size = dt.size;
            field.readOnly = field.type == FieldType::AutoInc;
            field.required = c.notNull && !field.readOnly;
            fields.append(field);
            m_columns.append(c.name);
            m_defaults.append(c.hasDefault ? DefaultFromSql(field, c.defaultValue) : QVariant());
            m_hasDefault.append(c.hasDefault);
        }
    }

    m_dataFields.clear();
    m_insertFields.clear();
    m_hasAutoNumber = false;
    QStringList select{QStringLiteral("rowid")};
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (fields[i].lookup)
            continue;
        m_dataFields.append(int(i));
        select.append(quoted(m_columns[i]));
        if (fields[i].readOnly)
            m_hasAutoNumber = true;
        else
            m_insertFields.append(int(i));
    }
    m_selectList = select.join(QLatin1String(", "));

    m_sortOrder.clear();
    QStringList order;
    const QStringList wanted = !m_sortOverride.isEmpty() ? m_sortOverride : def ? def->sortOrder : QStringList();
    for (const QString &s : wanted) {
        if (const ColumnInfo *c = findColumn(s)) {
            m_sortOrder.append(s);
            order.append(quoted(c->name));
        }
    }
    order.append(QStringLiteral("rowid"));
    m_orderBy = QStringLiteral(" ORDER BY ") + order.join(QLatin1String(", "));

    // The statements every open needs are prepared once here.
    m_st = std::make_unique<Statements>();
    try {
        m_st->byRowid = m_db.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = :rid").arg(m_selectList, quoted(m_table)));
        m_st->byRowid.setForwardOnly(true);
        m_st->remove = m_db.prepare(QStringLiteral("DELETE FROM %1 WHERE rowid = :rid").arg(quoted(m_table)));
        m_st->navigation = m_db.prepare(QStringLiteral("SELECT rowid FROM %1%2").arg(quoted(m_table), m_orderBy));
        m_st->count = m_db.prepare(QStringLiteral("SELECT COUNT(*) FROM %1").arg(quoted(m_table)));
    } catch (const std::exception &e) {
        m_st.reset();
        rethrow(e);
    }
    m_locates.clear();
    m_updates.clear();
    m_inserts.clear();
    m_lookups.clear();
    m_rowid = -1;
    m_rowids.clear();
    m_navLoaded = false;
    m_pos = -1;
    m_count = -1;
    return fields;
}

void StagingTable::doClose()
{
    // Statements go before the connection may be closed.
    m_st.reset();
    m_locates.clear();
    m_updates.clear();
    m_inserts.clear();
    m_lookups.clear();
    m_rowids.clear();
    m_navLoaded = false;
    m_rowid = -1;
    m_count = -1;
}

void StagingTable::readRow(QSqlQuery &q, QVariantList &row)
{
    const QList<FieldDef> &f = fields();
    row = QVariantList(m_columns.size());
    m_rowid = q.value(0).toLongLong();
    for (qsizetype k = 0; k < m_dataFields.size(); ++k) {
        const int i = m_dataFields[k];
        row[i] = FromDatabase(f[i], q.value(int(k) + 1));
    }
}

bool StagingTable::loadByRowid(qint64 rowid, QVariantList &row)
{
    try {
        QSqlQuery &q = m_st->byRowid;
        q.bindValue(kRid, rowid);
        Database::execPrepared(q);
        const bool found = q.next();
        if (found)
            readRow(q, row);
        q.finish();
        return found;
    } catch (const std::exception &e) {
        rethrow(e);
    }
}

void StagingTable::loadNavigation()
{
    try {
        QSqlQuery &q = m_st->navigation;
        Database::execPrepared(q);
        m_rowids.clear();
        while (q.next())
            m_rowids.append(q.value(0).toLongLong());
        q.finish();
        m_navLoaded = true;
        m_count = int(m_rowids.size());
    } catch (const std::exception &e) {
        rethrow(e);
    }
}

bool StagingTable::doFirst(QVariantList &row)
{
    loadNavigation();
    m_pos = -1;
    for (qsizetype i = 0; i < m_rowids.size(); ++i) {
        if (loadByRowid(m_rowids[i], row)) {
            m_pos = int(i);
            return true;
        }
    }
    m_rowid = -1;
    row = QVariantList(m_columns.size());
    return false;
}

bool StagingTable::doNext(QVariantList &row)
{
    if (!m_navLoaded)
        loadNavigation();
    int from = m_pos;
    if (m_pos < 0 || m_pos >= m_rowids.size() || m_rowids[m_pos] != m_rowid) {
        // The current record was reached by locate or insert: go on from its
        // place in the navigation order.
        from = int(m_rowids.indexOf(m_rowid));
        if (from < 0)
            return false;
    }
    for (int i = from + 1; i < m_rowids.size(); ++i) {
        QVariantList r;
        if (loadByRowid(m_rowids[i], r)) {
            row = r;
            m_pos = i;
            return true;
        }
    }
    return false;
}

int StagingTable::recNo() const
{
    if (m_navLoaded && m_pos >= 0 && m_pos < m_rowids.size() && m_rowids[m_pos] == m_rowid
        && state() != DatasetState::Insert)
        return m_pos + 1;
    return 0;
}

int StagingTable::recordCount() const
{
    if (m_count < 0 && m_st) {
        try {
            QSqlQuery &q = m_st->count;
            Database::execPrepared(q);
            m_count = q.next() ? q.value(0).toInt() : 0;
            q.finish();
        } catch (const std::exception &e) {
            rethrow(e);
        }
    }
    return qMax(m_count, 0);
}

bool StagingTable::doLocate(const QList<int> &fieldIdx, const QVariantList &values, QVariantList &row)
{
    for (int i : fieldIdx) {
        if (fields()[i].lookup)
            throw DataError(QStringLiteral("O campo %1 não pode ser usado na busca.").arg(fields()[i].name));
    }
    const QString key = indexKey(fieldIdx);
    auto it = m_locates.find(key);
    qint64 rowid = -1;
    try {
        if (it == m_locates.end()) {
            // Only the rowid: the driver describes every result column on
            // each execution, and most searches of a run find nothing.
            QStringList where;
            for (qsizetype k = 0; k < fieldIdx.size(); ++k)
                where.append(QStringLiteral("%1 = :k%2").arg(quoted(m_columns[fieldIdx[k]])).arg(k));
            const QString sql = QStringLiteral("SELECT rowid FROM %1 WHERE %2%3 LIMIT 1")
                                    .arg(quoted(m_table), where.join(QLatin1String(" AND ")), m_orderBy);
            it = m_locates.insert(key, m_db.prepare(sql));
            it.value().setForwardOnly(true);
        }
        QSqlQuery &q = it.value();
        for (qsizetype k = 0; k < fieldIdx.size(); ++k)
            q.bindValue(placeholder('k', k), ToDatabase(fields()[fieldIdx[k]], values[k]));
        Database::execPrepared(q);
        if (q.next())
            rowid = q.value(0).toLongLong();
        q.finish();
    } catch (const std::exception &e) {
        rethrow(e);
    }
    if (rowid < 0)
        return false;
    const qint64 before = m_rowid;
    if (loadByRowid(rowid, row))
        return true;
    m_rowid = before;
    return false;
}

QVariantList StagingTable::doDefaults()
{
    m_rowidBeforeInsert = m_rowid;
    m_rowid = -1;
    return m_defaults;
}

void StagingTable::doCancelInsert()
{
    m_rowid = m_rowidBeforeInsert;
}

void StagingTable::doInsert(QVariantList &row)
{
    // Columns left NULL that have no default are not named: the database
    // gives them NULL by itself, and a run's new rows leave most of them
    // NULL. One statement per pattern of named columns, prepared once.
    QByteArray pattern(m_insertFields.size(), '0');
    for (qsizetype k = 0; k < m_insertFields.size(); ++k) {
        const int i = m_insertFields[k];
        if (!row[i].isNull() || m_hasDefault[i])
            pattern[k] = '1';
    }
    try {
        auto it = m_inserts.find(pattern);
        if (it == m_inserts.end()) {
            QStringList cols, params;
            for (qsizetype k = 0; k < m_insertFields.size(); ++k) {
                if (pattern[k] == '1') {
                    cols.append(quoted(m_columns[m_insertFields[k]]));
                    params.append(QStringLiteral(":p%1").arg(k));
                }
            }
            const QString sql = cols.isEmpty()
                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(m_table))
                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoted(m_table), cols.join(QLatin1String(", ")), params.join(QLatin1String(", ")));
            it = m_inserts.insert(pattern, m_db.prepare(sql));
        }
        QSqlQuery &q = it.value();
        for (qsizetype k = 0; k < m_insertFields.size(); ++k) {
            if (pattern[k] == '1') {
                const int i = m_insertFields[k];
                q.bindValue(placeholder('p', k), ToDatabase(fields()[i], row[i]));
            }
        }
        Database::execPrepared(q);
        const qint64 rowid = q.lastInsertId().toLongLong();
        q.finish();
        m_rowid = rowid;
        // Auto-numbers are given by the database: read the row back.
        if (m_hasAutoNumber)
            loadByRowid(rowid, row);
        if (m_navLoaded)
            m_rowids.append(rowid);
        if (m_count >= 0)
            ++m_count;
    } catch (const std::exception &e) {
        m_rowid = -1;
        rethrow(e);
    }
}

void StagingTable::doUpdate(const QVariantList &, QVariantList &row, const QList<int> &changed)
{
    if (m_rowid < 0)
        throw DataError(QStringLiteral("O registro atual de %1 não está gravado.").arg(m_table));
    QList<int> stored;
    for (int i : changed) {
        if (!fields()[i].lookup && !fields()[i].readOnly)
            stored.append(i);
    }
    if (stored.isEmpty())
        return;
    const QString key = indexKey(stored);
    try {
        auto it = m_updates.find(key);
        if (it == m_updates.end()) {
            QStringList sets;
            for (qsizetype k = 0; k < stored.size(); ++k)
                sets.append(QStringLiteral("%1 = :p%2").arg(quoted(m_columns[stored[k]])).arg(k));
            const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE rowid = :rid")
                                    .arg(quoted(m_table), sets.join(QLatin1String(", ")));
            it = m_updates.insert(key, m_db.prepare(sql));
        }
        QSqlQuery &q = it.value();
        for (qsizetype k = 0; k < stored.size(); ++k)
            q.bindValue(placeholder('p', k), ToDatabase(fields()[stored[k]], row[stored[k]]));
        q.bindValue(kRid, m_rowid);
        Database::execPrepared(q);
        q.finish();
    } catch (const std::exception &e) {
        rethrow(e);
    }
}

void StagingTable::doDelete(const QVariantList &)
{
    if (m_rowid < 0)
        throw DataError(QStringLiteral("O registro atual de %1 não está gravado.").arg(m_table));
    try {
        QSqlQuery &q = m_st->remove;
        q.bindValue(kRid, m_rowid);
        Database::execPrepared(q);
        q.finish();
    } catch (const std::exception &e) {
        rethrow(e);
    }
    if (m_count > 0)
        --m_count;
}

bool StagingTable::doAfterDelete(QVariantList &row)
{
    const qint64 deleted = m_rowid;
    if (!m_navLoaded)
        loadNavigation();
    qsizetype at = m_rowids.indexOf(deleted);
    if (at >= 0)
        m_rowids.removeAt(at);
    else
        at = 0;
    m_count = int(m_rowids.size());
    for (qsizetype i = at; i < m_rowids.size(); ++i) {
        if (loadByRowid(m_rowids[i], row)) {
            m_pos = int(i);
            return true;
        }
    }
    // The deleted row was the last one: the one before it becomes current.
    for (qsizetype i = qMin(at, m_rowids.size()) - 1; i >= 0; --i) {
        if (loadByRowid(m_rowids[i], row)) {
            m_pos = int(i);
            return true;
        }
    }
    m_rowid = -1;
    m_pos = -1;
    row = QVariantList(m_columns.size());
    return false;
}

bool StagingTable::doRefresh(QVariantList &row)
{
    const qint64 current = m_rowid;
    m_updates.clear();
    loadNavigation();
    if (current >= 0 && loadByRowid(current, row)) {
        m_pos = int(m_rowids.indexOf(current));
        return true;
    }
    return doFirst(row);
}

QVariant StagingTable::doLookup(int fieldIndex, const QVariantList &row) const
{
    const FieldDef &f = fields()[fieldIndex];
    const LookupDef *lk = FindLookup(m_table, f.name);
    if (!lk)
        return {};
    const int keyIdx = fieldIndex >= 0 ? this->fieldIndex(lk->keyField) : -1;
    if (keyIdx < 0 || row[keyIdx].isNull())
        return {};
    try {
        auto it = m_lookups.find(fieldIndex);
        if (it == m_lookups.end()) {
            const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :k LIMIT 1")
                                    .arg(quoted(lk->resultField), quoted(lk->lookupTable), quoted(lk->lookupKeyField));
            it = m_lookups.insert(fieldIndex, m_db.prepare(sql));
        }
        QSqlQuery &q = it.value();
        q.bindValue(QStringLiteral(":k"), row[keyIdx]);
        Database::execPrepared(q);
        const QVariant v = q.next() ? q.value(0) : QVariant();
        q.finish();
        return v.isNull() ? QVariant() : QVariant(v.toString());
    } catch (const std::exception &) {
        return {}; // a lookup table that cannot be read shows nothing
    }
}

} // namespace zira
