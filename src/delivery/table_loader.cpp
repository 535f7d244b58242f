#include "delivery/table_loader.h"

#include "dataset/dataset.h"
#include "db/connection_target.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace zira {

namespace {

// Passwords shorter than this would blank out ordinary words of a message.
constexpr int kShortestMaskedPassword = 4;

// Savepoint statements of an engine; SQL Server has no RELEASE.
struct SavepointSql {
    QString set, undo, release;
};

SavepointSql SavepointsOf(Engine engine)
{
    if (engine == Engine::SQLServer)
        return {QStringLiteral("SAVE TRANSACTION zir_load"), QStringLiteral("ROLLBACK TRANSACTION zir_load"), {}};
    return {QStringLiteral("SAVEPOINT zir_load"), QStringLiteral("ROLLBACK TO SAVEPOINT zir_load"),
            QStringLiteral("RELEASE SAVEPOINT zir_load")};
}

// A record taken from the dataset: the values of the plan's fields (null
// where the staged value is null) and of its keys.
struct TakenRecord {
    int number = 0;
    QVariantList values;
    QVariantList keys;
};

// Rows of one multi-row statement: bounded by the server's 65,535
// placeholders when values are bound, and small enough that one refusal
// costs little to find.
constexpr int kMaxBatchRows = 2000;
constexpr int kMaxPlaceholders = 60000;
// Text of one statement of written-out values: well under the server's
// max_allowed_packet, which is at least 1 MB.
constexpr qint64 kMaxBatchBytes = 4 * 1024 * 1024;
// Room a value other than text may take written out (a date, a number).
constexpr qint64 kValueBytes = 32;
// Records between two updates of the progress view.
constexpr int kProgressEvery = 100;

// Whether a value can be written into the statement's text: the types staged
// values and stamps take. Others go bound.
bool HasLiteral(const QVariant &v)
{
    if (v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    case QMetaType::Double:
        return std::isfinite(v.toDouble());
    case QMetaType::QDate:
        return v.toDate().isValid();
    case QMetaType::QDateTime:
        return v.toDateTime().isValid();
    default:
        return false;
    }
}

// Upper bound of the bytes a value takes written out: a UTF-16 unit is at
// most three bytes of UTF-8, and an escaped character two.
qint64 LiteralBytes(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString)
        return 3 * qint64(v.toString().size()) + 4;
    if (v.typeId() == QMetaType::QByteArray)
        return 2 * qint64(v.toByteArray().size()) + 4;
    return kValueBytes;
}

// A key as a server would compare it at the most: letter case and trailing
// blanks ignored, so records that might meet the same row never share a batch.
QString LooseKey(const QVariantList &keys)
{
    QStringList parts;
    for (const QVariant &k : keys)
        parts << (k.isNull() ? QStringLiteral("\x01") : k.toString().toCaseFolded().trimmed());
    return parts.join(QChar(0));
}

// The load itself, once the destination is open. A server that takes
// multi-row statements gets its records in batches: one statement looks them
// up, one updates those found and one inserts the others. A batch the server
// refuses is sent again a record at a time, so that only the refused record
// is reported and the others arrive. Other engines get a record at a time.
class TableLoader {
public:
    TableLoader(Database &db, Dataset &target, const TableLoadPlan &plan, RefusedRecords &refused,
                const std::function<void(const QString &)> &log, bool inTransaction)
        : m_db(db), m_target(target), m_plan(plan), m_refused(refused), m_log(log),
          m_savepoint(SavepointsOf(db.engine())), m_inTransaction(inTransaction)
    {
        m_batched = db.engine() == Engine::MySQL && readServerLimits() && prepareBatches();
        int perRow = int(plan.fields.size() + plan.keys.size() + plan.stamps.size()) + 2;
        m_batchRows = std::clamp(kMaxPlaceholders / perRow, 1, kMaxBatchRows);
    }

    ~TableLoader()
    {
        if (m_lookupTable) {
            try {
                m_db.exec(QStringLiteral("DROP TEMPORARY TABLE IF EXISTS zir_lote"));
            } catch (const DbError &) {
            }
        }
    }

    int done() const { return m_done; }

    // Takes the dataset's current record: sent now, or with its batch.
    void add(int recordNumber)
    {
        TakenRecord r = take(recordNumber);
        if (!m_batched) {
            sendOne(r);
            return;
        }
        const QString key = m_plan.keys.isEmpty() ? QString() : LooseKey(r.keys);
        qint64 bytes = 8;
        bool literal = true;
        for (const QVariant &v : std::as_const(r.values)) {
            bytes += LiteralBytes(v);
            literal = literal && HasLiteral(v);
        }
        for (const QVariant &v : std::as_const(r.keys)) {
            bytes += LiteralBytes(v);
            literal = literal && HasLiteral(v);
        }
        const bool bound = m_pendingBound || !literal;
        if ((!key.isEmpty() && m_pendingKeys.contains(key)) || m_pending.size() >= kMaxBatchRows ||
            (bound && m_pending.size() >= m_batchRows) || m_pendingBytes + bytes > m_maxBytes)
            flush();
        if (!key.isEmpty())
            m_pendingKeys.insert(key);
        m_pendingBound = m_pendingBound || !literal;
        m_pendingBytes += bytes;
        m_pending.append(std::move(r));
    }

    // Sends the records waiting in a batch.
    void flush()
    {
        if (m_pending.isEmpty())
            return;
        QList<TakenRecord> batch;
        batch.swap(m_pending);
        m_pendingKeys.clear();
        m_pendingBound = false;
        m_pendingBytes = 0;
        if (m_plan.updateOnly && !m_plan.keys.isEmpty())
            sendFoundAndNew(batch);
        else
            insertRows(batch);
    }

    void emptyTable()
    {
        QString sql = QStringLiteral("DELETE FROM ") + m_plan.table;
        QVariantMap params;
        if (hasTenant()) {
            sql += QStringLiteral(" WHERE ") + m_plan.tenant.column + QStringLiteral(" = :") +
                   m_plan.tenant.parameter;
            params.insert(m_plan.tenant.parameter, m_plan.tenantValue);
        }
        m_db.exec(sql, params);
    }

private:
    bool hasTenant() const { return !m_plan.tenant.column.isEmpty(); }

    bool isKey(const LoadColumn &f) const
    {
        for (const LoadColumn &k : m_plan.keys) {
            if (k.index == f.index)
                return true;
        }
        return false;
    }

    TakenRecord take(int recordNumber) const
    {
        TakenRecord r;
        r.number = recordNumber;
        r.values.reserve(m_plan.fields.size());
        for (const LoadColumn &f : m_plan.fields)
            r.values << (m_target.isNull(f.index) ? QVariant() : m_target.value(f.index));
        for (const LoadColumn &k : m_plan.keys)
            r.keys << m_target.value(k.index);
        return r;
    }

    // ---- A record at a time ----

    // The record's lookup, then its UPDATE or INSERT. Returns whether the
    // statement arrived; a refusal is logged and kept.
    bool sendOne(const TakenRecord &r)
    {
        bool update = false;
        if (m_plan.updateOnly && !m_plan.keys.isEmpty()) {
            try {
                QSqlQuery lookup = m_db.select(QStringLiteral("SELECT * FROM ") + m_plan.table + keyCondition(),
                                               keyParams(r));
                update = lookup.next();
            } catch (const DbError &e) {
                refuse(r,
                       QStringLiteral("Registro %1 não enviado: a consulta à base falhou: %2")
                           .arg(r.number)
                           .arg(e.message()),
                       e.message());
                return false;
            }
        }
        QVariantMap params;
        const QString sql = update ? updateSql(r, params) : insertSql(r, params);
        if (!m_inTransaction) {
            try {
                m_db.exec(sql, params);
                ++m_done;
                return true;
            } catch (const DbError &e) {
                // A session that is gone refuses every record: that ends the load.
                if (!m_db.isOpen())
                    throw;
                refuse(r, e.message(), e.message());
                return false;
            }
        }
        if (!guarded([&] { m_db.exec(sql, params); }, [&](const DbError &e) { refuse(r, e.message(), e.message()); }))
            return false;
        ++m_done;
        return true;
    }

    // Runs `work`; inside the overwrite transaction under a savepoint, so that
    // a refusal undoes only itself and the transaction goes on. False, after
    // `refused` was told, when the server refused it.
    bool guarded(const std::function<void()> &work, const std::function<void(const DbError &)> &refused)
    {
        if (!m_inTransaction) {
            try {
                work();
                return true;
            } catch (const DbError &e) {
                if (!m_db.isOpen())
                    throw;
                refused(e);
                return false;
            }
        }
        m_db.exec(m_savepoint.set);
        try {
            work();
        } catch (const DbError &e) {
            refused(e);
            // A savepoint that cannot be rolled back means the transaction
            // itself is gone (a lost connection): that throws and ends the load.
            m_db.exec(m_savepoint.undo);
            if (!m_savepoint.release.isEmpty())
                m_db.exec(m_savepoint.release);
            return false;
        }
        if (!m_savepoint.release.isEmpty())
            m_db.exec(m_savepoint.release);
        return true;
    }

    // " WHERE tenant = :t AND k1 = :k1 ..."
    QString keyCondition() const
    {
        QString sql;
        if (hasTenant())
            sql += QStringLiteral(" WHERE ") + m_plan.tenant.column + QStringLiteral(" = :") + m_plan.tenant.parameter;
        for (const LoadColumn &k : m_plan.keys) {
            sql += (sql.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + k.column +
                   QStringLiteral(" = :") + k.parameter;
        }
        return sql;
    }

    QVariantMap keyParams(const TakenRecord &r) const
    {
        QVariantMap params;
        if (hasTenant())
            params.insert(m_plan.tenant.parameter, m_plan.tenantValue);
        for (int k = 0; k < m_plan.keys.size(); ++k)
            params.insert(m_plan.keys.at(k).parameter, r.keys.at(k));
        return params;
    }

    void addStamps(QVariantMap &params) const
    {
        if (m_plan.stamps.isEmpty())
            return;
        const QVariantList values = m_plan.stampValues();
        for (int i = 0; i < m_plan.stamps.size(); ++i)
            params.insert(m_plan.stamps.at(i).parameter, values.value(i));
    }

    QString updateSql(const TakenRecord &r, QVariantMap &params) const
    {
        QString assignments;
        const auto assign = [&](const LoadColumn &c) {
            assignments += (assignments.isEmpty() ? QStringLiteral(" SET ") : QStringLiteral(", ")) + c.column +
                           QStringLiteral(" = :") + c.parameter;
        };
        for (int i = 0; i < m_plan.fields.size(); ++i) {
            const LoadColumn &f = m_plan.fields.at(i);
            if (isKey(f) || r.values.at(i).isNull())
                continue;
            assign(f);
            params.insert(f.parameter, r.values.at(i));
        }
        for (const LoadColumn &s : m_plan.stamps)
            assign(s);
        addStamps(params);
        params.insert(keyParams(r));
        return QStringLiteral("UPDATE ") + m_plan.table + assignments + keyCondition();
    }

    QString insertSql(const TakenRecord &r, QVariantMap &params) const
    {
        QStringList columns, values;
        const auto add = [&](const LoadColumn &c) {
            columns << c.column;
            values << QLatin1Char(':') + c.parameter;
        };
        if (hasTenant()) {
            add(m_plan.tenant);
            params.insert(m_plan.tenant.parameter, m_plan.tenantValue);
        }
        for (int i = 0; i < m_plan.fields.size(); ++i) {
            if (r.values.at(i).isNull())
                continue;
            add(m_plan.fields.at(i));
            params.insert(m_plan.fields.at(i).parameter, r.values.at(i));
        }
        for (const LoadColumn &s : m_plan.stamps)
            add(s);
        addStamps(params);
        return QStringLiteral("INSERT INTO ") + m_plan.table + QStringLiteral(" (") +
               columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") + values.join(QStringLiteral(", ")) +
               QLatin1Char(')');
    }

    // The destination's message goes to the log and, with the record, to the refused file.
    void refuse(const TakenRecord &r, const QString &logText, const QString &reason)
    {
        m_log(logText);
        m_refused.add(r.values, reason);
    }

    // ---- Batches ----

    // The session's escaping rule and packet limit, which size and write the
    // batches. False when the server does not tell them.
    bool readServerLimits()
    {
        try {
            QSqlQuery q = m_db.select(QStringLiteral("SELECT @@SESSION.sql_mode, @@SESSION.max_allowed_packet"));
            if (!q.next())
                return false;
            m_backslashEscapes = !q.value(0).toString().contains(QLatin1String("NO_BACKSLASH_ESCAPES"));
            const qint64 packet = q.value(1).toLongLong();
            m_maxBytes = std::clamp(packet / 4, qint64(64 * 1024), kMaxBatchBytes);
        } catch (const DbError &) {
            return false;
        }
        return true;
    }

    // A statement of many rows: its values written out as the server reads
    // them (no prepare, no binding per value), or bound when one has no
    // written form here.
    struct RowsStatement {
        QString sql;
        QVariantList values;
        bool literal = true;
    };

    void put(RowsStatement &s, const QVariant &v) const
    {
        if (!s.literal) {
            s.sql += QLatin1Char('?');
            s.values << v;
            return;
        }
        appendLiteral(s.sql, v);
    }

    // `v` as the server reads it in a statement's text, the same value the
    // bound path sends: text escaped by the session's rule (the statement
    // goes as UTF-8, the connection's character set), a floating number as a
    // double literal in its shortest exact form, dates by their local fields.
    void appendLiteral(QString &sql, const QVariant &v) const
    {
        if (v.isNull()) {
            sql += QLatin1String("NULL");
            return;
        }
        switch (v.typeId()) {
        case QMetaType::QString: {
            const QString text = v.toString();
            sql += QLatin1Char('\'');
            for (const QChar c : text) {
                if (c == QLatin1Char('\'')) {
                    sql += QLatin1String("''");
                } else if (m_backslashEscapes && c == QLatin1Char('\\')) {
                    sql += QLatin1String("\\\\");
                } else if (m_backslashEscapes && c.unicode() == 0) {
                    sql += QLatin1String("\\0");
                } else {
                    sql += c;
                }
            }
            sql += QLatin1Char('\'');
            return;
        }
        case QMetaType::QByteArray:
            sql += QLatin1String("X'") + QString::fromLatin1(v.toByteArray().toHex()) + QLatin1Char('\'');
            return;
        case QMetaType::Bool:
            sql += v.toBool() ? QLatin1Char('1') : QLatin1Char('0');
            return;
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
            sql += QString::number(v.toULongLong());
            return;
        case QMetaType::Double: {
            QString number = QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
            if (!number.contains(QLatin1Char('e')))
                number += QLatin1String("E0");
            sql += number;
            return;
        }
        case QMetaType::QDate:
            sql += QLatin1Char('\'') + v.toDate().toString(Qt::ISODate) + QLatin1Char('\'');
            return;
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            sql += QLatin1Char('\'') + dt.date().toString(Qt::ISODate) + QLatin1Char(' ') +
                   dt.time().toString(QStringLiteral("HH:mm:ss.zzz")) + QLatin1Char('\'');
            return;
        }
        default:
            sql += QString::number(v.toLongLong());
            return;
        }
    }

    // Runs a statement of many rows; throws DbError.
    void execRows(const RowsStatement &s)
    {
        if (s.literal)
            m_db.exec(s.sql);
        else
            execBound(s.sql, s.values);
    }

    // Whether the batch and the values sent with each of its rows can all be
    // written out.
    bool literalBatch(const QList<TakenRecord> &records, const QVariantList &shared) const
    {
        for (const QVariant &v : shared) {
            if (!HasLiteral(v))
                return false;
        }
        for (const TakenRecord &r : records) {
            for (const QVariant &v : r.values) {
                if (!HasLiteral(v))
                    return false;
            }
            for (const QVariant &v : r.keys) {
                if (!HasLiteral(v))
                    return false;
            }
        }
        return true;
    }

    // Update mode looks its records up through a temporary table of the
    // destination's own column types, so that keys compare there as they do
    // in a lookup of one record. Without it (no right to make temporary
    // tables, or a key the table lacks) the load goes a record at a time.
    bool prepareBatches()
    {
        if (!m_plan.updateOnly || m_plan.keys.isEmpty())
            return true;
        m_lookupColumns.clear();
        for (const LoadColumn &f : m_plan.fields)
            m_lookupColumns << f.column;
        for (const LoadColumn &k : m_plan.keys) {
            if (!m_lookupColumns.contains(k.column))
                m_lookupColumns << k.column;
        }
        QStringList selected{QStringLiteral("CAST(0 AS SIGNED) AS zir_n")};
        for (const QString &c : m_lookupColumns)
            selected << QStringLiteral("t.") + c;
        try {
            m_db.exec(QStringLiteral("DROP TEMPORARY TABLE IF EXISTS zir_lote"));
            // The outer join makes every column nullable, keeping its type and collation.
            m_db.exec(QStringLiteral("CREATE TEMPORARY TABLE zir_lote AS SELECT ") + selected.join(QStringLiteral(", ")) +
                      QStringLiteral(" FROM (SELECT 1) AS zir_um LEFT JOIN ") + m_plan.table +
                      QStringLiteral(" AS t ON 1 = 0 LIMIT 0"));
        } catch (const DbError &) {
            return false;
        }
        m_lookupTable = true;
        return true;
    }

    // Runs a statement with its values bound in order; throws DbError.
    void execBound(const QString &sql, const QVariantList &values)
    {
        QSqlQuery q = m_db.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        Database::execPrepared(q);
    }

    // The records sent again one at a time, to find the ones refused.
    void oneByOne(const QList<TakenRecord> &records)
    {
        for (const TakenRecord &r : records)
            sendOne(r);
    }

    // One INSERT of many rows; a null field takes the column's default, as
    // a column left out of a one-record INSERT does.
    void insertRows(const QList<TakenRecord> &records)
    {
        if (records.isEmpty())
            return;
        QStringList columns;
        if (hasTenant())
            columns << m_plan.tenant.column;
        for (const LoadColumn &f : m_plan.fields)
            columns << f.column;
        for (const LoadColumn &s : m_plan.stamps)
            columns << s.column;
        QVariantList shared = m_plan.stamps.isEmpty() ? QVariantList() : m_plan.stampValues();
        const qsizetype stampCount = shared.size();
        if (hasTenant())
            shared << m_plan.tenantValue;
        RowsStatement s;
        s.literal = literalBatch(records, shared);
        s.sql = QStringLiteral("INSERT INTO ") + m_plan.table + QStringLiteral(" (") +
                columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES ");
        for (int n = 0; n < records.size(); ++n) {
            const TakenRecord &r = records.at(n);
            s.sql += n == 0 ? QStringLiteral("(") : QStringLiteral(", (");
            bool first = true;
            const auto next = [&] {
                if (!first)
                    s.sql += QStringLiteral(", ");
                first = false;
            };
            if (hasTenant()) {
                next();
                put(s, m_plan.tenantValue);
            }
            for (const QVariant &v : r.values) {
                next();
                if (v.isNull())
                    s.sql += QStringLiteral("DEFAULT");
                else
                    put(s, v);
            }
            for (qsizetype i = 0; i < stampCount; ++i) {
                next();
                put(s, shared.at(i));
            }
            s.sql += QLatin1Char(')');
        }
        if (guarded([&] { execRows(s); }, [](const DbError &) {}))
            m_done += int(records.size());
        else
            oneByOne(records);
    }

    // Update mode: the batch goes into the temporary table, one query tells
    // which records the destination has, one UPDATE renews those and one
    // INSERT adds the rest.
    void sendFoundAndNew(const QList<TakenRecord> &batch)
    {
        QList<TakenRecord> single; // records whose statement must be their own
        QList<TakenRecord> candidates;
        for (const TakenRecord &r : batch) {
            // An update without a field to assign is refused by the server,
            // which says so for that record alone.
            bool assigns = !m_plan.stamps.isEmpty();
            for (int i = 0; i < m_plan.fields.size() && !assigns; ++i)
                assigns = !isKey(m_plan.fields.at(i)) && !r.values.at(i).isNull();
            (assigns ? candidates : single).append(r);
        }
        QSet<int> found;
        try {
            m_db.exec(QStringLiteral("DELETE FROM zir_lote"));
            if (!candidates.isEmpty()) {
                RowsStatement s;
                s.literal = literalBatch(candidates, {});
                s.sql = QStringLiteral("INSERT INTO zir_lote (zir_n, ") + m_lookupColumns.join(QStringLiteral(", ")) +
                        QStringLiteral(") VALUES ");
                for (int n = 0; n < candidates.size(); ++n) {
                    const TakenRecord &r = candidates.at(n);
                    s.sql += n == 0 ? QStringLiteral("(") : QStringLiteral(", (");
                    put(s, n);
                    for (const QVariant &v : r.values) {
                        s.sql += QStringLiteral(", ");
                        put(s, v);
                    }
                    for (int k = 0; k < m_plan.keys.size(); ++k) {
                        if (m_lookupColumns.indexOf(m_plan.keys.at(k).column) >= m_plan.fields.size()) {
                            s.sql += QStringLiteral(", ");
                            put(s, r.keys.at(k));
                        }
                    }
                    s.sql += QLatin1Char(')');
                }
                execRows(s);
                QString match;
                if (hasTenant())
                    match = QStringLiteral("t.") + m_plan.tenant.column + QStringLiteral(" = ?");
                for (const LoadColumn &k : m_plan.keys) {
                    match += (match.isEmpty() ? QString() : QStringLiteral(" AND ")) + QStringLiteral("t.") +
                             k.column + QStringLiteral(" = s.") + k.column;
                }
                m_match = match;
                QSqlQuery q = m_db.prepare(QStringLiteral("SELECT s.zir_n FROM zir_lote AS s WHERE EXISTS (SELECT 1 FROM ") +
                                           m_plan.table + QStringLiteral(" AS t WHERE ") + match + QLatin1Char(')'));
                if (hasTenant())
                    q.addBindValue(m_plan.tenantValue);
                Database::execPrepared(q);
                while (q.next())
                    found.insert(q.value(0).toInt());
            }
        } catch (const DbError &e) {
            if (!m_db.isOpen())
                throw;
            oneByOne(batch);
            return;
        }
        QList<TakenRecord> updated, inserted;
        for (int n = 0; n < candidates.size(); ++n)
            (found.contains(n) ? updated : inserted).append(candidates.at(n));
        if (!updated.isEmpty())
            updateFound(updated);
        insertRows(inserted);
        oneByOne(single);
    }

    // One UPDATE of the destination's rows from the temporary table: a field
    // whose staged value is null keeps the row's value.
    void updateFound(const QList<TakenRecord> &records)
    {
        QStringList assignments;
        for (const LoadColumn &f : m_plan.fields) {
            if (!isKey(f))
                assignments << QStringLiteral("t.%1 = COALESCE(s.%1, t.%1)").arg(f.column);
        }
        QVariantList values; // the tenant's in the join first, then the stamps'
        if (hasTenant())
            values << m_plan.tenantValue;
        if (!m_plan.stamps.isEmpty()) {
            const QVariantList stamps = m_plan.stampValues();
            for (int i = 0; i < m_plan.stamps.size(); ++i) {
                assignments << QStringLiteral("t.") + m_plan.stamps.at(i).column + QStringLiteral(" = ?");
                values << stamps.value(i);
            }
        }
        const QString sql = QStringLiteral("UPDATE ") + m_plan.table + QStringLiteral(" AS t JOIN zir_lote AS s ON ") +
                            m_match + QStringLiteral(" SET ") + assignments.join(QStringLiteral(", "));
        if (guarded([&] { execBound(sql, values); }, [](const DbError &) {}))
            m_done += int(records.size());
        else
            oneByOne(records);
    }

    Database &m_db;
    Dataset &m_target;
    const TableLoadPlan &m_plan;
    RefusedRecords &m_refused;
    const std::function<void(const QString &)> &m_log;
    SavepointSql m_savepoint;
    bool m_inTransaction = false;
    bool m_batched = false;
    bool m_lookupTable = false;
    bool m_backslashEscapes = true; // the session reads \\ in text as an escape
    qint64 m_maxBytes = kMaxBatchBytes;
    int m_batchRows = 1;
    int m_done = 0;
    QStringList m_lookupColumns; // of the temporary table, after zir_n
    QString m_match;             // the join of a destination row "t" and a batch row "s"
    QList<TakenRecord> m_pending;
    QSet<QString> m_pendingKeys;
    bool m_pendingBound = false; // a pending value must go bound
    qint64 m_pendingBytes = 0;   // an upper bound of the pending rows written out
};

QString Capitalized(const QString &text)
{
    return text.isEmpty() ? text : text.at(0).toUpper() + text.mid(1);
}

} // namespace

QString ParameterName(const QString &field, const QString &prefix)
{
    QString name = field;
    if (!prefix.isEmpty())
        name.remove(prefix, Qt::CaseInsensitive);
    return name;
}

QString MaskedMessage(const QString &message, const QString &password)
{
    QString text = MaskPasswords(message);
    if (password.size() >= kShortestMaskedPassword)
        text.replace(password, QStringLiteral("***"));
    return text;
}

TableLoadReport DeliverTable(Dataset &target, const TableLoadLabels &labels, ProgressSink &progress,
                             const std::function<bool()> &cancelAsked,
                             const std::function<Database &(TableLoadPlan &)> &connect)
{
    TableLoadReport out;
    out.phase = labels.loadPhase;
    out.doneCount = labels.doneCountBefore;
    const std::function<void(const QString &)> log = [&](const QString &text) {
        LogLine(progress, MaskedMessage(text, labels.password));
    };
    QElapsedTimer timer;
    timer.start();
    const auto elapsed = [&]() { return labels.elapsedBeforeMs + timer.elapsed(); };

    ProgressView start;
    start.phase = labels.loadPhase;
    start.progressText =
        QStringLiteral("Carregando dados na %1 de %2. Aguarde...").arg(labels.destination, labels.caption);
    progress.showProgress(start);
    LogLine(progress, QStringLiteral("Carregando %1 de %2").arg(labels.destination, labels.caption));

    std::optional<RefusedRecords> refused;
    bool overwrite = false;
    try {
        TableLoadPlan plan;
        Database &db = connect(plan);
        QStringList sentColumns;
        for (const LoadColumn &f : plan.fields)
            sentColumns << f.column;
        refused.emplace(sentColumns);

        // Overwrite: the emptying and every insert stand or fall together.
        std::optional<TransactionGuard> transaction;
        if (!plan.updateOnly) {
            overwrite = true;
            transaction.emplace(db);
        }
        TableLoader loader(db, target, plan, *refused, log, transaction.has_value());
        if (transaction)
            loader.emptyTable();

        const int total = target.recordCount();
        out.doneCount = 0;
        int current = 0;
        bool cancelled = false;
        target.first();
        while (!cancelled && target.hasRecord() && !target.eof()) {
            ++current;
            if (current == 1 || current % kProgressEvery == 0 || current == total)
                ShowProgress(progress, labels.loadPhase, current, total, elapsed(), false, loader.done(),
                             labels.caption);
            // A cancel lets the record in hand go and stops after it.
            cancelled = cancelAsked();
            loader.add(current);
            target.next();
        }
        loader.flush();
        out.doneCount = loader.done();

        // An overwrite that nothing survived would leave the table empty.
        const bool allRefused = transaction && !cancelled && out.doneCount == 0 && refused->count() > 0;
        if (transaction) {
            if (cancelled || allRefused) {
                transaction.reset();
                out.doneCount = 0;
            } else {
                transaction->commit();
            }
        }

        out.cancelled = cancelled;
        if (allRefused) {
            out.eMessage = QStringLiteral("Carga da %1 desfeita: todos os %2 registros foram recusados e a tabela "
                                          "ficou como estava!")
                               .arg(labels.destination)
                               .arg(refused->count());
        } else {
            out.phase = Phase::Delivered;
            ShowProgress(progress, Phase::Delivered, current, total, elapsed(), cancelled, out.doneCount,
                         labels.caption);
            if (cancelled) {
                out.eMessage = QStringLiteral("Processo cancelado!");
            } else if (refused->count() > 0) {
                // Some records did not arrive: the load is not complete.
                out.phase = Phase::Undelivered;
                out.eMessage = QStringLiteral("Carga da %1 incompleta: %2 de %3 registros recusados!")
                                   .arg(labels.destination)
                                   .arg(refused->count())
                                   .arg(total);
            } else {
                out.phase = Phase::Complete;
                out.eMessage = Capitalized(labels.destination) + QStringLiteral(" carregada!");
            }
        }
    } catch (const LoadFailure &e) {
        out.eMessage = e.message;
    } catch (const DbError &e) {
        out.eMessage = e.message();
    } catch (const DataError &e) {
        out.eMessage = e.message();
    }
    // Its transaction guard has rolled a failed overwrite back: nothing of it stays.
    if (overwrite && out.phase == labels.loadPhase)
        out.doneCount = 0;
    if (refused && refused->count() > 0) {
        out.refused = refused->count();
        try {
            refused->write(labels.refusedFile);
            if (!labels.refusedFile.isEmpty()) {
                out.refusedFile = labels.refusedFile;
                LogLine(progress, QStringLiteral("Registros recusados gravados em %1").arg(out.refusedFile));
            }
        } catch (const DataError &e) {
            log(e.message());
        }
    }
    out.eMessage = MaskedMessage(out.eMessage, labels.password);
    LogLine(progress, out.eMessage);
    return out;
}

} // namespace zira
