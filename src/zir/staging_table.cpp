/*
 * Presents one table of the local SQLite staging database as a dataset whose records are addressed
 * by rowid. Every SELECT returns rowid first and then the data fields, under one ORDER BY that
 * ends in rowid. Moving forward from the first record streams a scan statement while nothing
 * writes to the connection; otherwise the rowids of the whole order are read once into m_rowids
 * and walked by position. Searches, inserts, updates and lookups prepare one statement per pattern
 * of fields and keep it until close, and a tracked text key lets searches skip the database
 * through hashes of the stored keys.
 */
#include "zir/staging_table.h"

#include "db/database.h"
#include "dataset/value_convert.h"
#include "schema/schema.h"

#include <sqlite3.h>

#include <algorithm>

namespace zira {

namespace {

// A table or column name in the staging database's quotes.
QString quoted(const QString &identifier)
{
    return QuoteName(identifier, Dialect::SQLite);
}

// A database error as the dataset reports it; a DataError passes unchanged.
[[noreturn]] void rethrowAsDataError()
{
    // Only called inside a catch block, where `throw;` rethrows the exception being handled: a
    // DataError passes as it is, DbError and other std::exception become a DataError with their
    // message, and anything else propagates unchanged.
    try {
        throw;
    } catch (const DataError &) {
        throw;
    } catch (const DbError &e) {
        throw DataError(e.message());
    } catch (const std::exception &e) {
        throw DataError(QString::fromStdString(e.what()));
    }
}

void bindSlot(SqliteStatement &q, int pos, const ValueSlot &v)
{
    // The four slot kinds map to the four SQLite bindings; positions are 1-based, like the ?N
    // parameters.
    switch (v.kind) {
    case SlotKind::Null: q.bindNull(pos); break;
    case SlotKind::Integer: q.bindInt64(pos, v.integer); break;
    case SlotKind::Real: q.bindDouble(pos, v.real); break;
    case SlotKind::Text: q.bindStaticText(pos, v.text); break;
    }
}

} // namespace

// Without a name the dataset is called "Tab" plus the table name, for example "TabClientes" for
// table Clientes.
StagingTable::StagingTable(Database &db, const TableDef &def, const QList<LookupDef> &lookups, const QString &name)
    : Dataset(name.isEmpty() ? QStringLiteral("Tab") + def.name : name), m_db(db), m_def(def), m_lookupDefs(lookups)
{
}

StagingTable::StagingTable(Database &db, const QString &tableName, const QString &name)
    : Dataset(name.isEmpty() ? QStringLiteral("Tab") + tableName : name), m_db(db)
{
    // With no field definitions, doOpen builds a field for every column from its declared type.
    m_def.name = tableName;
}

StagingTable::~StagingTable()
{
    close();
}

QList<FieldDef> StagingTable::doOpen()
{
    const QString &table = m_def.name;
    // The statements below are SQLite's (rowid, double-quoted names): on a
    // server they would mean something else, or fail half-way.
    if (m_db.engine() != Engine::Embedded || !m_db.sqliteHandle())
        throw DataError(QStringLiteral("A tabela %1 não pode ser aberta: o banco de dados de preparação precisa "
                                       "ser um arquivo local.").arg(table));
    QList<ColumnInfo> cols;
    try {
        cols = m_db.columns(table);
    } catch (...) {
        rethrowAsDataError();
    }
    // No columns means there is no table of that name.
    if (cols.isEmpty())
        throw DataError(QStringLiteral("Tabela %1 não encontrada no banco de dados.").arg(table));

    // Matches ignoring case; the pointer is into `cols` and is valid only inside doOpen.
    auto findColumn = [&cols](const QString &name) -> const ColumnInfo * {
        for (const ColumnInfo &c : cols) {
            if (c.name.compare(name, Qt::CaseInsensitive) == 0)
                return &c;
        }
        return nullptr;
    };

    QList<FieldDef> fields;
    QList<QVariant> defaults;
    QList<bool> aliases;
    m_columns.clear();
    m_hasDefault.clear();
    if (!m_def.fields.isEmpty()) {
        for (const FieldDef &f : m_def.fields) {
            // A lookup field has no column: an empty column name, no default and no place in any
            // statement, so its index never enters m_dataFields.
            if (f.lookup) {
                fields.append(f);
                m_columns.append(QString());
                defaults.append(QVariant());
                m_hasDefault.append(false);
                aliases.append(false);
                continue;
            }
            const ColumnInfo *c = findColumn(f.name);
            if (!c)
                throw DataError(QStringLiteral("Campo %1 não encontrado na tabela %2.").arg(f.name, table));
            FieldDef field = f;
            // A column the database numbers by itself is read-only whatever the definition says,
            // and only a writable NOT NULL column is required.
            field.readOnly = f.readOnly || c->autoIncrement || f.type == FieldType::AutoInc;
            field.required = c->notNull && !field.readOnly;
            fields.append(field);
            m_columns.append(c->name);
            // A SQL default is converted once to the field's kind; m_hasDefault also records it,
            // so inserts name that column even when its value is NULL.
            defaults.append(c->hasDefault ? DefaultFromSql(field, c->defaultValue) : QVariant());
            m_hasDefault.append(c->hasDefault);
            aliases.append(c->autoIncrement);
        }
    } else {
        for (const ColumnInfo &c : cols) {
            const DeclaredType dt = ParseDeclaredType(c.declaredType);
            FieldDef field;
            field.name = c.name;
            // Without definitions the kind comes from the declared type, and an autoincrement or
            // identity column becomes a read-only AutoInc.
            field.type = (c.autoIncrement || dt.identity) ? FieldType::AutoInc : dt.type;
            field.size = dt.size;
            field.readOnly = field.type == FieldType::AutoInc;
            field.required = c.notNull && !field.readOnly;
            fields.append(field);
            m_columns.append(c.name);
            defaults.append(c.hasDefault ? DefaultFromSql(field, c.defaultValue) : QVariant());
            m_hasDefault.append(c.hasDefault);
            aliases.append(c.autoIncrement);
        }
    }
    m_defaults.fromList(defaults);

    m_dataFields.clear();
    m_insertFields.clear();
    m_rowidAlias = -1;
    m_rereadAfterInsert = false;
    // Column 0 of every select is rowid and column k+1 is data field m_dataFields[k]; readRow
    // depends on this layout.
    QStringList select{QStringLiteral("rowid")};
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (fields[i].lookup)
            continue;
        m_dataFields.append(int(i));
        select.append(quoted(m_columns[i]));
        // Writable fields go into inserts; the first read-only autoincrement column takes the new
        // rowid after an insert, and any other read-only data field makes an insert read its row
        // back.
        if (!fields[i].readOnly)
            m_insertFields.append(int(i));
        else if (aliases[i] && m_rowidAlias < 0)
            m_rowidAlias = int(i); // an AUTOINCREMENT key is the rowid: no re-read
        else
            m_rereadAfterInsert = true;
    }
    m_selectList = select.join(QLatin1String(", "));

    m_sortOrder.clear();
    QStringList order;
    const QStringList wanted = !m_sortOverride.isEmpty() ? m_sortOverride : m_def.sortOrder;
    // Sort names with no matching column are dropped, and rowid is appended last so rows with
    // equal sort values keep one fixed order in every statement and in the rowid list. Example:
    // ["cli_Nome", "x"] with no column "x" gives ORDER BY "cli_Nome", rowid.
    for (const QString &s : wanted) {
        if (const ColumnInfo *c = findColumn(s)) {
            m_sortOrder.append(s);
            order.append(quoted(c->name));
        }
    }
    order.append(QStringLiteral("rowid"));
    m_orderBy = QStringLiteral(" ORDER BY ") + order.join(QLatin1String(", "));

    try {
        const QString t = quoted(table);
        m_byRowid = SqliteStatement(m_db, QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?1").arg(m_selectList, t));
        m_remove = SqliteStatement(m_db, QStringLiteral("DELETE FROM %1 WHERE rowid = ?1").arg(t));
        m_countAll = SqliteStatement(m_db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(t));
        m_first = SqliteStatement(m_db, QStringLiteral("SELECT %1 FROM %2%3 LIMIT 1").arg(m_selectList, t, m_orderBy));
        m_scan = SqliteStatement(m_db, QStringLiteral("SELECT %1 FROM %2%3").arg(m_selectList, t, m_orderBy));
        // The storage-order sort is prepared only when a walk needs it.
        m_sorted = SqliteStatement();
    } catch (...) {
        // doClose drops the statements already prepared before the error is rethrown.
        doClose();
        rethrowAsDataError();
    }
    // The cached search, update, insert and lookup statements were built over the previous select
    // and column lists.
    m_locates.clear();
    m_updates.clear();
    m_inserts.clear();
    m_lookups.clear();
    resetPosition();
    return fields;
}

void StagingTable::doClose()
{
    stopTracking();
    m_byRowid = SqliteStatement();
    m_remove = SqliteStatement();
    m_countAll = SqliteStatement();
    m_first = SqliteStatement();
    m_scan = SqliteStatement();
    m_sorted = SqliteStatement();
    m_walkSorted = false;
    m_scanning = false;
    m_locates.clear();
    m_updates.clear();
    m_inserts.clear();
    m_lookups.clear();
    resetPosition();
}

void StagingTable::resetPosition()
{
    // Any running scan is stopped and the stored order, position and count become unknown; the
    // connection's generation is noted, so isStale turns true once it moves on.
    stopScan();
    m_rowids.clear();
    m_navLoaded = false;
    m_rowid = -1;
    m_pos = -1;
    m_count = -1;
    m_generation = m_db.generation();
}

bool StagingTable::isStale() const
{
    return m_generation != m_db.generation();
}

void StagingTable::readRow(const SqliteStatement &q, RecordBuffer &row)
{
    // Column 0 is the rowid, which becomes the current row; every storage class other than NULL,
    // integer and real goes through setText with its length.
    m_rowid = q.int64(0);
    for (qsizetype k = 0; k < m_dataFields.size(); ++k) {
        const int i = m_dataFields[k];
        const SqliteStatement::Column c = q.column(int(k) + 1);
        switch (c.type) {
        case SQLITE_NULL:
            row.setNull(i);
            break;
        case SQLITE_INTEGER:
            row.setInteger(i, c.integer);
            break;
        case SQLITE_FLOAT:
            row.setReal(i, c.real);
            break;
        default:
            row.setText(i, c.text, c.length);
            break;
        }
    }
}

bool StagingTable::loadByRowid(qint64 rowid, RecordBuffer &row)
{
    try {
        m_byRowid.bindInt64(1, rowid);
        // m_rowid changes only when the row exists; the statement is reset so it can be bound
        // again.
        const bool found = m_byRowid.step();
        if (found)
            readRow(m_byRowid, row);
        m_byRowid.reset();
        return found;
    } catch (...) {
        rethrowAsDataError();
    }
}

void StagingTable::loadNavigation()
{
    try {
        // Reads the rowid of every row in the dataset's order, which also gives an exact count.
        SqliteStatement q(m_db, QStringLiteral("SELECT rowid FROM %1%2").arg(quoted(m_def.name), m_orderBy));
        m_rowids.clear();
        while (q.step())
            m_rowids.append(q.int64(0));
        m_navLoaded = true;
        m_count = int(m_rowids.size());
    } catch (...) {
        rethrowAsDataError();
    }
}

int StagingTable::positionOf(qint64 rowid)
{
    if (!m_navLoaded)
        loadNavigation();
    // The current position is checked first; otherwise a linear search runs, giving -1 for a rowid
    // not in the list.
    if (m_pos >= 0 && m_pos < m_rowids.size() && m_rowids[m_pos] == rowid)
        return m_pos;
    return int(m_rowids.indexOf(rowid));
}

bool StagingTable::doFirst(RecordBuffer &row)
{
    // Only the first row: the order of every row is read when a move needs it.
    stopScan();
    // The stored order and count are dropped, to be read again when a move or a count needs them.
    m_rowids.clear();
    m_navLoaded = false;
    m_count = -1;
    m_generation = m_db.generation();
    try {
        const bool found = m_first.step();
        if (found)
            readRow(m_first, row);
        m_first.reset();
        // Position 0 is the first record; an empty table leaves no current row.
        m_pos = found ? 0 : -1;
        if (!found)
            m_rowid = -1;
        return found;
    } catch (...) {
        rethrowAsDataError();
    }
}

void StagingTable::stopScan()
{
    // The walking statement is reset only while a scan runs, and the storage-order flag is
    // cleared.
    if (m_scanning && walk().isValid())
        walk().reset();
    m_walkSorted = false;
    m_scanning = false;
}

namespace {
// Rows a whole pass reads through the index before it judges their storage
// order; more than one in eight stored before the row above them is a
// table loaded in random key order.
constexpr int kOrderSample = 1024;
}

// Reading rows in index order from a table whose rows were stored in another
// order jumps across the whole file for every row; on a table larger than the
// page cache that costs a read per row. The engine's sort of the table read
// in storage order gives the same rows in the same order (the same ORDER BY,
// rowid last), so the walk moves to it at the row it stands on. When the
// sort cannot be made (no room for its files) the walk keeps the index.
void StagingTable::sortRestOfWalk()
{
    try {
        // Prepared on first use; NOT INDEXED makes the engine read the table in storage order and
        // sort it.
        if (!m_sorted.isValid())
            m_sorted = SqliteStatement(m_db, QStringLiteral("SELECT %1 FROM %2 NOT INDEXED%3")
                                                 .arg(m_selectList, quoted(m_def.name), m_orderBy));
        m_sorted.reset();
        // Steps m_pos + 1 times to stand on the current row: at position 1024 the sorted statement
        // has read 1025 rows.
        for (int i = 0; i <= m_pos; ++i) {
            if (!m_sorted.step()) {
                m_sorted.reset();
                return;
            }
        }
        // A different row there means the two orders disagree, so the walk stays on the index.
        if (m_sorted.int64(0) != m_rowid) {
            m_sorted.reset();
            return;
        }
    } catch (const std::exception &) {
        // Any failure discards the partial sort and keeps the index walk.
        m_sorted.reset();
        return;
    }
    // The index scan is reset; m_walkSorted records that the walk now reads the sorted statement.
    m_scan.reset();
    m_walkSorted = true;
}

// The next row of an ordered walk that started at the first record. Returns
// false with *ended unset when the walk cannot go on this way (a change on
// the connection, the cursor moved elsewhere).
bool StagingTable::scanNext(RecordBuffer &row, bool *ended)
{
    *ended = false;
    if (!m_scan.isValid())
        return false;
    // SQLite's total change count on the connection; any write through it, this dataset's own
    // included, ends a running scan.
    const qint64 changes = sqlite3_total_changes64(m_db.sqliteHandle());
    if (!m_scanning) {
        // A scan starts only from the first record, and its first step must return that same row.
        if (m_pos != 0 || m_rowid < 0)
            return false;
        m_scan.reset();
        if (!m_scan.step() || m_scan.int64(0) != m_rowid) {
            m_scan.reset();
            return false;
        }
        m_scanning = true;
        m_scanChanges = changes;
        m_descents = 0;
    } else if (changes != m_scanChanges || walk().int64(0) != m_rowid) {
        // A write on the connection, or a current row other than the walk's, stops the scan, and
        // doNext falls back to the rowid list.
        stopScan();
        return false;
    }
    const qint64 above = m_rowid;
    // The scan read its last row: the walk is over and there is no next record.
    if (!walk().step()) {
        stopScan();
        *ended = true;
        return false;
    }
    readRow(walk(), row);
    ++m_pos;
    // During the first 1024 rows of a whole pass, a row whose rowid is below the previous one
    // counts as a descent; more than 128 (one in eight) at row 1024 move the rest of the walk to
    // the sorted read, unless sorts() is true.
    if (!m_walkSorted && m_pos <= kOrderSample && wholePass()) {
        if (m_rowid < above)
            ++m_descents;
        if (m_pos == kOrderSample && m_descents > kOrderSample / 8 && !m_scan.sorts())
            sortRestOfWalk();
    }
    return true;
}

bool StagingTable::doNext(RecordBuffer &row)
{
    bool ended = false;
    try {
        if (scanNext(row, &ended))
            return true;
    } catch (...) {
        stopScan();
        rethrowAsDataError();
    }
    // After the scan's end no list is read: the table has no more rows.
    if (ended)
        return false;
    const int from = positionOf(m_rowid);
    if (from < 0)
        return false;
    // Rows deleted since the list was read are skipped, and m_rowid stays on the current row after
    // each miss.
    for (int i = from + 1; i < m_rowids.size(); ++i) {
        const qint64 current = m_rowid;
        if (loadByRowid(m_rowids[i], row)) {
            m_pos = i;
            return true;
        }
        m_rowid = current;
    }
    return false;
}

int StagingTable::recNo() const
{
    // 1-based; 0 while inserting or when the position is unknown.
    if (state() == DatasetState::Insert || m_pos < 0 || m_rowid < 0)
        return 0;
    if (m_scanning)
        return m_pos + 1;
    // Before the order is read, only the first record has a known position.
    if (!m_navLoaded)
        return m_pos == 0 ? 1 : 0;
    // A list entry at m_pos for another rowid means the position is no longer valid, so 0 is
    // returned.
    if (m_pos < m_rowids.size() && m_rowids[m_pos] == m_rowid)
        return m_pos + 1;
    return 0;
}

int StagingTable::recordCount() const
{
    // COUNT(*) runs only when no count is known, and its result is kept until an insert, delete or
    // reload changes it; a closed dataset counts 0.
    if (m_count < 0 && isOpen()) {
        // The count statement is a member, but counting changes no state a
        // caller sees: it is run through a const cast.
        auto &q = const_cast<SqliteStatement &>(m_countAll);
        try {
            m_count = q.step() ? int(q.int64(0)) : 0;
            q.reset();
        } catch (...) {
            rethrowAsDataError();
        }
    }
    return qMax(m_count, 0);
}

bool StagingTable::doLocate(const QList<int> &fieldIdx, const QVariantList &values, RecordBuffer &row)
{
    m_pattern.clear();
    for (int i : fieldIdx) {
        if (fields()[i].lookup)
            throw DataError(QStringLiteral("O campo %1 não pode ser usado na busca.").arg(fields()[i].name));
        // The pattern holds two bytes per field index, low then high, as the key of the cached
        // search statement: indexes 3 and 260 give bytes 3, 0, 4, 1.
        m_pattern.append(char(i & 0xFF)).append(char(i >> 8));
    }
    try {
        auto it = m_locates.find(m_pattern);
        if (it == m_locates.end()) {
            // The search returns the whole row: a found record costs one statement.
            QStringList where;
            // Parameters ?1..?n follow fieldIdx; LIMIT 1 under the dataset's order returns the
            // first matching row.
            for (qsizetype k = 0; k < fieldIdx.size(); ++k)
                where.append(QStringLiteral("%1 = ?%2").arg(quoted(m_columns[fieldIdx[k]])).arg(k + 1));
            const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3%4 LIMIT 1")
                                    .arg(m_selectList, quoted(m_def.name), where.join(QLatin1String(" AND ")), m_orderBy);
            it = m_locates.emplace(m_pattern, SqliteStatement(m_db, sql)).first;
        }
        SqliteStatement &q = it->second;
        // The key values go through a kept buffer: no allocation per search.
        m_keys.reset(int(fieldIdx.size()));
        for (qsizetype k = 0; k < fieldIdx.size(); ++k) {
            m_keys.setVariant(int(k), values[k]);
            bindSlot(q, int(k) + 1, m_keys.slot(int(k)));
        }
        const qint64 before = m_rowid;
        quint64 h = 0;
        // The hashes are used only for a search on exactly the tracked fields whose values are all
        // text; any other search goes straight to the statement.
        if (!m_trackedKey.isEmpty() && fieldIdx == m_trackedKey && KeyRowids::hashTextKey(m_keys, m_keySlots, &h)) {
            const qint64 rowid = m_keyRowids.find(h);
            // No stored key has this hash, so no row matches and the database is not asked.
            if (rowid < 0)
                return false;
            // With a unique key the hashed row is loaded and its key checked with sameTextKey;
            // with a non-unique key the statement runs, so the first matching row in order is
            // found.
            if (m_trackedUnique && loadByRowid(rowid, row)) {
                if (KeyRowids::sameTextKey(row, m_trackedKey, m_keys, m_keySlots)) {
                    m_pos = -1;
                    return true;
                }
                m_rowid = before; // another key of the same hash: the index decides
            }
        }
        const bool found = q.step();
        if (found) {
            readRow(q, row);
            m_pos = -1; // found by key: its place in the order is looked up when needed
        } else {
            // Not found: the current row is kept.
            m_rowid = before;
        }
        q.reset();
        return found;
    } catch (...) {
        rethrowAsDataError();
    }
}

void StagingTable::doDefaults(RecordBuffer &row)
{
    // The current row and position are saved so that a cancelled insert returns to them.
    m_rowidBeforeInsert = m_rowid;
    m_posBeforeInsert = m_pos;
    m_rowid = -1;
    // A new record starts from the column defaults read at open.
    row.assign(m_defaults);
}

void StagingTable::doCancelInsert()
{
    m_rowid = m_rowidBeforeInsert;
    m_pos = m_posBeforeInsert;
}

void StagingTable::doInsert(RecordBuffer &row)
{
    // Columns left NULL that have no default are not named: the database
    // gives them NULL by itself, and a run's new rows leave most of them
    // NULL. One statement per pattern of named columns, prepared once.
    m_pattern.resize(m_insertFields.size());
    for (qsizetype k = 0; k < m_insertFields.size(); ++k) {
        const int i = m_insertFields[k];
        // One character per insert field, '1' when the column is named because it has a value or a
        // default. Example: values NULL, "x", NULL with no defaults give "010" and one named
        // column with ?1; "000" gives DEFAULT VALUES. A column with a default is named even when
        // NULL, so NULL is written over its default.
        m_pattern[k] = (!row.isNull(i) || m_hasDefault[i]) ? '1' : '0';
    }
    try {
        auto it = m_inserts.find(m_pattern);
        if (it == m_inserts.end()) {
            QStringList cols, params;
            for (qsizetype k = 0; k < m_insertFields.size(); ++k) {
                if (m_pattern[k] == '1') {
                    cols.append(quoted(m_columns[m_insertFields[k]]));
                    params.append(QStringLiteral("?%1").arg(params.size() + 1));
                }
            }
            const QString sql = cols.isEmpty()
                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(m_def.name))
                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoted(m_def.name), cols.join(QLatin1String(", ")), params.join(QLatin1String(", ")));
            it = m_inserts.emplace(m_pattern, SqliteStatement(m_db, sql)).first;
        }
        SqliteStatement &q = it->second;
        int pos = 0;
        for (qsizetype k = 0; k < m_insertFields.size(); ++k) {
            if (m_pattern[k] == '1')
                bindSlot(q, ++pos, row.slot(m_insertFields[k]));
        }
        q.exec();
        const qint64 rowid = q.lastInsertRowid();
        // The tracked key's hash is pointed at the new row.
        rememberKey(row, rowid);
        m_rowid = rowid;
        m_pos = -1;
        // The rowid-alias field takes the rowid the insert gave.
        if (m_rowidAlias >= 0)
            row.setInteger(m_rowidAlias, rowid);
        // Auto-numbers the program gives inside a composite key: read back.
        if (m_rereadAfterInsert)
            loadByRowid(rowid, row);
        // A loaded order gets the new row at its end, whatever its sort place; a known count grows
        // by one.
        if (m_navLoaded)
            m_rowids.append(rowid);
        if (m_count >= 0)
            ++m_count;
    } catch (...) {
        // A failed insert leaves no current row.
        m_rowid = -1;
        rethrowAsDataError();
    }
}

void StagingTable::doUpdate(RecordBuffer &row, const QList<int> &changed)
{
    if (m_rowid < 0)
        throw DataError(QStringLiteral("O registro atual de %1 não está gravado.").arg(m_def.name));
    // One character per field, '1' for each changed field that is stored and writable. Example:
    // fields 2 and 5 changed give SET "c2" = ?2, "c5" = ?3, with the rowid as ?1.
    m_pattern.fill('0', fields().size());
    bool any = false;
    for (int i : changed) {
        if (!fields()[i].lookup && !fields()[i].readOnly) {
            m_pattern[i] = '1';
            any = true;
        }
    }
    // Nothing to write: no statement runs and no key hash changes.
    if (!any)
        return;
    int rows = 0;
    try {
        auto it = m_updates.find(m_pattern);
        if (it == m_updates.end()) {
            QStringList sets;
            for (qsizetype i = 0; i < m_pattern.size(); ++i) {
                if (m_pattern[i] == '1')
                    sets.append(QStringLiteral("%1 = ?%2").arg(quoted(m_columns[i])).arg(sets.size() + 2));
            }
            const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?1")
                                    .arg(quoted(m_def.name), sets.join(QLatin1String(", ")));
            it = m_updates.emplace(m_pattern, SqliteStatement(m_db, sql)).first;
        }
        SqliteStatement &q = it->second;
        q.bindInt64(1, m_rowid);
        int pos = 1;
        for (qsizetype i = 0; i < m_pattern.size(); ++i) {
            if (m_pattern[i] == '1')
                bindSlot(q, ++pos, row.slot(int(i)));
        }
        rows = q.exec();
    } catch (...) {
        rethrowAsDataError();
    }
    // The row was read before a rollback took it away, or another station
    // deleted it: the change would go nowhere.
    if (rows != 1)
        throw DataError(QStringLiteral("O registro atual de %1 não existe mais no banco de dados; a alteração não "
                                       "foi gravada.").arg(m_def.name));
    // The changed key's hash is added for this rowid; the old key's entry stays, and a search on
    // it only costs a comparison or the statement.
    rememberKey(row, m_rowid);
}

void StagingTable::trackKeys(const QList<int> &fields)
{
    stopTracking();
    // Tracking stays off for a closed dataset, an empty list, or any field that is out of range, a
    // lookup or not text.
    if (!isOpen() || fields.isEmpty())
        return;
    QStringList names;
    for (int i : fields) {
        if (i < 0 || i >= this->fields().size() || this->fields()[i].lookup || !IsTextType(this->fields()[i].type))
            return;
        names.append(this->fields()[i].name.toLower());
    }
    QStringList primary;
    for (const QString &k : m_def.primaryKey)
        primary.append(k.toLower());
    std::sort(names.begin(), names.end());
    std::sort(primary.begin(), primary.end());
    // The key counts as unique only when its field names, lower-cased and sorted, equal the
    // primary key's: ("B", "a") against a primary key ("A", "b") matches.
    m_trackedUnique = !primary.isEmpty() && names == primary;
    // m_keySlots numbers 0..n-1, the slots of a key buffer laid out in tracked order.
    for (qsizetype k = 0; k < fields.size(); ++k)
        m_keySlots.append(int(k));
    try {
        QStringList columns;
        for (int i : fields)
            columns.append(quoted(m_columns[i]));
        SqliteStatement q(m_db, QStringLiteral("SELECT rowid, %1 FROM %2").arg(columns.join(QLatin1String(", ")), quoted(m_def.name)));
        // Room for every row, so filling the set does not grow it.
        m_keyRowids.reserve(size_t(recordCount()));
        RecordBuffer key;
        key.reset(int(fields.size()));
        while (q.step()) {
            bool text = true, null = false;
            for (qsizetype k = 0; k < fields.size(); ++k) {
                const SqliteStatement::Column col = q.column(int(k) + 1);
                // A row with a NULL key part is not hashed: equality never matches NULL, so no
                // search could find it through the statement either.
                if (col.type == SQLITE_NULL)
                    null = true;
                else if (col.type == SQLITE_TEXT)
                    key.setText(int(k), col.text, col.length);
                else
                    text = false;
            }
            if (!text) { // a key stored as a number: its hash would not match its search
                stopTracking();
                return;
            }
            quint64 h = 0;
            if (!null && KeyRowids::hashTextKey(key, m_keySlots, &h))
                m_keyRowids.insert(h, q.int64(0));
        }
    } catch (...) {
        stopTracking();
        rethrowAsDataError();
    }
    // Set last, so a failure on the way leaves no key tracked.
    m_trackedKey = fields;
}

void StagingTable::stopTracking()
{
    m_trackedKey.clear();
    m_keySlots.clear();
    m_trackedUnique = false;
    m_keyRowids.clear();
}

void StagingTable::rememberKey(const RecordBuffer &row, qint64 rowid)
{
    if (m_trackedKey.isEmpty())
        return;
    quint64 h = 0;
    // A key with all-text slots is hashed; one with NULL parts is skipped and tracking goes on,
    // since such rows cannot match a search.
    if (KeyRowids::hashTextKey(row, m_trackedKey, &h)) {
        m_keyRowids.insert(h, rowid);
        return;
    }
    // A key stored as other than text (NULL aside) cannot be told apart by
    // its hash: from here on every search asks the database.
    for (int i : m_trackedKey) {
        if (row.slot(i).kind != SlotKind::Text && row.slot(i).kind != SlotKind::Null) {
            stopTracking();
            return;
        }
    }
}

void StagingTable::doDelete(const RecordBuffer &)
{
    if (m_rowid < 0)
        throw DataError(QStringLiteral("O registro atual de %1 não está gravado.").arg(m_def.name));
    int rows = 0;
    try {
        m_remove.bindInt64(1, m_rowid);
        rows = m_remove.exec();
    } catch (...) {
        rethrowAsDataError();
    }
    if (rows != 1)
        throw DataError(QStringLiteral("O registro atual de %1 não existe mais no banco de dados.").arg(m_def.name));
    // The count is lowered only when known; the rowid list is adjusted in doAfterDelete. The
    // deleted key's hash stays and costs a search the statement.
    if (m_count > 0)
        --m_count;
}

bool StagingTable::doAfterDelete(RecordBuffer &row)
{
    const qint64 deleted = m_rowid;
    // positionOf reads the order first if needed; a rowid not in the list starts the search for
    // the next row at 0.
    int at = positionOf(deleted);
    if (at >= 0)
        m_rowids.removeAt(at);
    else
        at = 0;
    m_count = int(m_rowids.size());
    // The row that took the deleted one's place becomes current: deleting 20 from [10, 20, 30]
    // moves to 30, while deleting 30 finds nothing forward and goes back to 20.
    for (int i = at; i < m_rowids.size(); ++i) {
        if (loadByRowid(m_rowids[i], row)) {
            m_pos = i;
            return true;
        }
    }
    // The deleted row was the last one: the one before it becomes current.
    for (int i = int(qMin(qsizetype(at), m_rowids.size())) - 1; i >= 0; --i) {
        if (loadByRowid(m_rowids[i], row)) {
            m_pos = i;
            return true;
        }
    }
    // Every listed row is gone: there is no current row.
    m_rowid = -1;
    m_pos = -1;
    return false;
}

bool StagingTable::doRefresh(RecordBuffer &row)
{
    const qint64 current = m_rowid;
    // Update statements are dropped, and the order and count are read again when needed.
    m_updates.clear();
    m_rowids.clear();
    m_navLoaded = false;
    m_count = -1;
    m_generation = m_db.generation();
    // The same row stays current if it still exists, with its position unknown; otherwise the
    // dataset goes to the first row.
    if (current >= 0 && loadByRowid(current, row)) {
        m_pos = -1;
        return true;
    }
    return doFirst(row);
}

QVariant StagingTable::doLookup(int fieldIndex, const RecordBuffer &row) const
{
    const FieldDef &f = fields()[fieldIndex];
    const LookupDef *lk = nullptr;
    // The last lookup definition whose field name matches, ignoring case, is used.
    for (const LookupDef &d : m_lookupDefs) {
        if (d.field.compare(f.name, Qt::CaseInsensitive) == 0)
            lk = &d;
    }
    if (!lk)
        return {};
    const int keyIdx = this->fieldIndex(lk->keyField);
    // A missing key field or a NULL key shows nothing, without a query.
    if (keyIdx < 0 || row.isNull(keyIdx))
        return {};
    try {
        auto it = m_lookups.find(fieldIndex);
        if (it == m_lookups.end()) {
            const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?1 LIMIT 1")
                                    .arg(quoted(lk->resultField), quoted(lk->lookupTable), quoted(lk->lookupKeyField));
            it = m_lookups.emplace(fieldIndex, SqliteStatement(m_db, sql)).first;
        }
        SqliteStatement &q = it->second;
        bindSlot(q, 1, row.slot(keyIdx));
        // A NULL or missing result shows as a null value; any other result is read as text.
        const QVariant v = q.step() && !q.isNull(0) ? QVariant(q.text(0)) : QVariant();
        q.reset();
        return v;
    } catch (const std::exception &) {
        return {}; // a lookup table that cannot be read shows nothing
    }
}

} // namespace zira
