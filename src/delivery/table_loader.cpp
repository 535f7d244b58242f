#include "delivery/table_loader.h"

#include "dataset/dataset.h"
#include "db/connection_target.h"

#include <QElapsedTimer>
#include <QVariantMap>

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

// The load itself, once the destination is open.
class TableLoader {
public:
    TableLoader(Database &db, Dataset &target, const TableLoadPlan &plan, RefusedRecords &refused,
                const std::function<void(const QString &)> &log)
        : m_db(db), m_target(target), m_plan(plan), m_refused(refused), m_log(log),
          m_savepoint(SavepointsOf(db.engine()))
    {
    }

    // Sends the current record: its lookup, then its UPDATE or INSERT.
    // Returns whether the statement arrived; a refusal is logged and kept.
    bool sendCurrent(int recordNumber, bool inTransaction)
    {
        bool update = false;
        if (m_plan.updateOnly && !m_plan.keys.isEmpty()) {
            try {
                QSqlQuery lookup = m_db.select(lookupSql(), keyParams());
                update = lookup.next();
            } catch (const DbError &e) {
                refuse(QStringLiteral("Registro %1 não enviado: a consulta à base falhou: %2")
                           .arg(recordNumber)
                           .arg(e.message()),
                       e.message());
                return false;
            }
        }
        QVariantMap params;
        const QString sql = update ? updateSql(params) : insertSql(params);
        if (!inTransaction) {
            try {
                m_db.exec(sql, params);
                return true;
            } catch (const DbError &e) {
                // A session that is gone refuses every record: that ends the load.
                if (!m_db.isOpen())
                    throw;
                refuse(e.message(), e.message());
                return false;
            }
        }
        // A refused statement is undone alone; the transaction goes on.
        m_db.exec(m_savepoint.set);
        try {
            m_db.exec(sql, params);
        } catch (const DbError &e) {
            refuse(e.message(), e.message());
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

    // "WHERE tenant = :t AND k1 = :k1 ..." with the current record's keys.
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

    QVariantMap keyParams() const
    {
        QVariantMap params;
        if (hasTenant())
            params.insert(m_plan.tenant.parameter, m_plan.tenantValue);
        for (const LoadColumn &k : m_plan.keys)
            params.insert(k.parameter, m_target.value(k.index));
        return params;
    }

    QString lookupSql() const { return QStringLiteral("SELECT * FROM ") + m_plan.table + keyCondition(); }

    void addStamps(QVariantMap &params) const
    {
        if (m_plan.stamps.isEmpty())
            return;
        const QVariantList values = m_plan.stampValues();
        for (int i = 0; i < m_plan.stamps.size(); ++i)
            params.insert(m_plan.stamps.at(i).parameter, values.value(i));
    }

    QString updateSql(QVariantMap &params) const
    {
        QString assignments;
        const auto assign = [&](const LoadColumn &c) {
            assignments += (assignments.isEmpty() ? QStringLiteral(" SET ") : QStringLiteral(", ")) + c.column +
                           QStringLiteral(" = :") + c.parameter;
        };
        for (const LoadColumn &f : m_plan.fields) {
            if (isKey(f) || m_target.isNull(f.index))
                continue;
            assign(f);
            params.insert(f.parameter, m_target.value(f.index));
        }
        for (const LoadColumn &s : m_plan.stamps)
            assign(s);
        addStamps(params);
        params.insert(keyParams());
        return QStringLiteral("UPDATE ") + m_plan.table + assignments + keyCondition();
    }

    QString insertSql(QVariantMap &params) const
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
        for (const LoadColumn &f : m_plan.fields) {
            if (m_target.isNull(f.index))
                continue;
            add(f);
            params.insert(f.parameter, m_target.value(f.index));
        }
        for (const LoadColumn &s : m_plan.stamps)
            add(s);
        addStamps(params);
        return QStringLiteral("INSERT INTO ") + m_plan.table + QStringLiteral(" (") +
               columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") + values.join(QStringLiteral(", ")) +
               QLatin1Char(')');
    }

    // The destination's message goes to the log and, with the record, to the refused file.
    void refuse(const QString &logText, const QString &reason)
    {
        m_log(logText);
        QList<QVariant> values;
        for (const LoadColumn &f : m_plan.fields)
            values << (m_target.isNull(f.index) ? QVariant() : m_target.value(f.index));
        m_refused.add(values, reason);
    }

    Database &m_db;
    Dataset &m_target;
    const TableLoadPlan &m_plan;
    RefusedRecords &m_refused;
    const std::function<void(const QString &)> &m_log;
    SavepointSql m_savepoint;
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
        TableLoader loader(db, target, plan, *refused, log);

        // Overwrite: the emptying and every insert stand or fall together.
        std::optional<TransactionGuard> transaction;
        if (!plan.updateOnly) {
            overwrite = true;
            transaction.emplace(db);
            loader.emptyTable();
        }

        const int total = target.recordCount();
        out.doneCount = 0;
        int current = 0;
        bool cancelled = false;
        target.first();
        while (!cancelled && target.hasRecord() && !target.eof()) {
            ++current;
            ShowProgress(progress, labels.loadPhase, current, total, elapsed(), false, out.doneCount, labels.caption);
            // A cancel lets the record in hand go and stops after it.
            cancelled = cancelAsked();
            if (loader.sendCurrent(current, transaction.has_value()))
                ++out.doneCount;
            target.next();
        }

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
