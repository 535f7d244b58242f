#include "delivery/direct_load.h"

#include "dataset/dataset.h"
#include "db/connection.h"
#include "db/database.h"
#include "delivery/refused_records.h"
#include "zir/catalogue.h"

#include <QElapsedTimer>
#include <QVariantMap>

#include <optional>

namespace zira {

namespace {

// Passwords shorter than this would blank out ordinary words of a message.
constexpr int kShortestMaskedPassword = 4;

// A field that is sent: its catalogue name and parameter name.
struct SentField {
    int index = -1;
    QString column;
    QString parameter;
};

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

// Ends the load: the error's message becomes EMessage.
struct LoadFailure {
    QString message;
};

} // namespace

QString DestinationConnectionString(const Providers &providers, const ConnectionFields &d)
{
    return CreateStringConnection(providers, d);
}

QString MaskedMessage(const QString &message, const QString &password)
{
    QString text = MaskPasswords(message);
    if (password.size() >= kShortestMaskedPassword)
        text.replace(password, QStringLiteral("***"));
    return text;
}

QString ParameterName(const QString &field, const QString &prefix)
{
    QString name = field;
    if (!prefix.isEmpty())
        name.remove(prefix, Qt::CaseInsensitive);
    return name;
}

DirectLoadOutcome DeliverToDatabase(const Providers &providers, Dataset &target, const DirectLoadRequest &request,
                                    ProgressSink &progress, const std::function<bool()> &cancelRequested)
{
    DirectLoadOutcome out;
    out.phase = Phase::DatabaseLoad;
    out.doneCount = request.doneCount;
    const QString &password = request.destination.password;
    const auto log = [&](const QString &text) { LogLine(progress, MaskedMessage(text, password)); };
    const auto cancelAsked = [&]() { return cancelRequested ? cancelRequested() : progress.yieldToUser(); };
    QElapsedTimer timer;
    timer.start();
    const auto elapsed = [&]() { return request.elapsedBeforeMs + timer.elapsed(); };

    ProgressView start;
    start.phase = Phase::DatabaseLoad;
    start.progressText = QStringLiteral("Carregando dados na base SZIR de %1. Aguarde...").arg(request.tableCaption);
    progress.showProgress(start);
    LogLine(progress, QStringLiteral("Carregando base SZIR de %1").arg(request.tableCaption));
    bool cancelled = false;

    Database db;
    bool overwriteTransaction = false;
    std::optional<RefusedRecords> refused;
    try {
        // Identifiers reach the SQL text only as the catalogue spells them.
        const TableDef *table = FindTable(request.targetTable);
        if (!table)
            throw LoadFailure{QStringLiteral("Tabela %1 desconhecida.").arg(request.targetTable)};
        const QString tableName = table->name;

        QList<SentField> candidates; // stored, not auto-numbered, in field order
        const QList<FieldDef> &fields = target.fields();
        for (int i = 0; i < fields.size(); ++i) {
            const FieldDef &f = fields.at(i);
            if (f.lookup || f.readOnly || f.type == FieldType::AutoInc)
                continue;
            const FieldDef *known = FindField(tableName, f.name);
            if (!known || known->lookup || known->readOnly)
                continue;
            candidates.append({i, known->name, ParameterName(known->name, request.targetPrefix)});
        }
        QStringList sentColumns;
        for (const SentField &f : candidates)
            sentColumns << f.column;
        refused.emplace(sentColumns);
        // The destination's message goes to the log and, with the record, to the refused file.
        const auto refuse = [&](const QString &message) {
            log(message);
            QList<QVariant> values;
            for (const SentField &f : candidates)
                values << (target.isNull(f.index) ? QVariant() : target.value(f.index));
            refused->add(values, MaskedMessage(message, password));
        };
        QList<SentField> keys;
        for (const QString &key : request.matchKeys) {
            const FieldDef *known = FindField(tableName, key);
            const int index = target.fieldIndex(key);
            if (!known || index < 0)
                throw LoadFailure{QStringLiteral("Campo %1 desconhecido na tabela %2.").arg(key, tableName)};
            keys.append({index, known->name, ParameterName(known->name, request.targetPrefix)});
        }
        const auto isKey = [&](const SentField &f) {
            for (const SentField &k : keys) {
                if (k.index == f.index)
                    return true;
            }
            return false;
        };

        db.open(DestinationConnectionString(providers, request.destination), Database::OpenMode::MustExist);
        const SavepointSql savepoint = SavepointsOf(db.engine());

        if (!request.updateOnly) {
            db.begin();
            overwriteTransaction = true;
            db.exec(QStringLiteral("DELETE FROM ") + tableName);
        }

        const int total = target.recordCount();
        out.doneCount = 0;
        int current = 0;
        target.first();
        while (!target.eof() && target.hasRecord() && !cancelled) {
            ++current;
            ShowProgress(progress, Phase::DatabaseLoad, current, total, elapsed(), false, out.doneCount,
                         request.tableCaption);
            if (cancelAsked())
                cancelled = true;

            int action = 0;
            if (request.updateOnly && !keys.isEmpty()) {
                QString sql = QStringLiteral("SELECT * FROM ") + tableName;
                QVariantMap params;
                for (int k = 0; k < keys.size(); ++k) {
                    sql += (k == 0 ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + keys.at(k).column +
                           QStringLiteral(" = :") + keys.at(k).parameter;
                    params.insert(keys.at(k).parameter, target.value(keys.at(k).index));
                }
                try {
                    QSqlQuery lookup = db.select(sql, params);
                    action = lookup.next() ? 2 : 3;
                } catch (const DbError &e) {
                    refuse(e.message());
                }
            } else {
                action = 3;
            }

            QString sql;
            QVariantMap params;
            if (action == 2) {
                sql = QStringLiteral("UPDATE ") + tableName;
                bool first = true;
                for (const SentField &f : candidates) {
                    if (isKey(f) || target.isNull(f.index))
                        continue;
                    sql += (first ? QStringLiteral(" SET ") : QStringLiteral(", ")) + f.column + QStringLiteral(" = :") +
                           f.parameter;
                    params.insert(f.parameter, target.value(f.index));
                    first = false;
                }
                for (int k = 0; k < keys.size(); ++k) {
                    sql += (k == 0 ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + keys.at(k).column +
                           QStringLiteral(" = :") + keys.at(k).parameter;
                    params.insert(keys.at(k).parameter, target.value(keys.at(k).index));
                }
            } else if (action == 3) {
                QString columns, values;
                for (const SentField &f : candidates) {
                    if (target.isNull(f.index))
                        continue;
                    const bool first = columns.isEmpty();
                    columns += (first ? QStringLiteral(" (") : QStringLiteral(", ")) + f.column;
                    values += (first ? QStringLiteral(" (:") : QStringLiteral(", :")) + f.parameter;
                    params.insert(f.parameter, target.value(f.index));
                }
                sql = QStringLiteral("INSERT INTO ") + tableName + columns + QStringLiteral(") VALUES") + values +
                      QStringLiteral(")");
            }

            if (!sql.isEmpty()) {
                if (overwriteTransaction) {
                    // A rejected insert is undone alone; the transaction goes on.
                    db.exec(savepoint.set);
                    try {
                        db.exec(sql, params);
                        ++out.doneCount;
                        if (!savepoint.release.isEmpty())
                            db.exec(savepoint.release);
                    } catch (const DbError &e) {
                        refuse(e.message());
                        // A savepoint that cannot be rolled back means the
                        // transaction itself is gone (a lost connection).
                        db.exec(savepoint.undo);
                        if (!savepoint.release.isEmpty())
                            db.exec(savepoint.release);
                    }
                } else {
                    try {
                        db.exec(sql, params);
                        ++out.doneCount;
                    } catch (const DbError &e) {
                        refuse(e.message());
                    }
                }
            }
            target.next();
        }

        if (overwriteTransaction) {
            if (cancelled) {
                db.rollback();
                out.doneCount = 0;
            } else {
                db.commit();
            }
            overwriteTransaction = false;
        }

        out.phase = Phase::Delivered;
        out.cancelled = cancelled;
        ShowProgress(progress, Phase::Delivered, current, total, elapsed(), cancelled, out.doneCount,
                     request.tableCaption);
        if (cancelled) {
            out.eMessage = QStringLiteral("Processo cancelado!");
        } else if (refused->count() > 0) {
            // Some records did not arrive: the load is not complete.
            out.phase = Phase::Undelivered;
            out.eMessage = QStringLiteral("Carga da base SZIR incompleta: %1 de %2 registros recusados!")
                               .arg(refused->count())
                               .arg(total);
        } else {
            out.phase = Phase::Complete;
            out.eMessage = QStringLiteral("Base SZIR carregada!");
        }
    } catch (const LoadFailure &e) {
        out.eMessage = e.message;
    } catch (const DbError &e) {
        out.eMessage = e.message();
    } catch (const DataError &e) {
        out.eMessage = e.message();
    }
    if (overwriteTransaction) {
        // Nothing of the overwrite stays: the destination keeps its old rows.
        try {
            db.rollback();
        } catch (const DbError &) {
        }
        out.doneCount = 0;
    }
    db.close();
    if (refused && refused->count() > 0) {
        out.refused = refused->count();
        try {
            refused->write(request.refusedFile);
            if (!request.refusedFile.isEmpty()) {
                out.refusedFile = request.refusedFile;
                LogLine(progress, QStringLiteral("Registros recusados gravados em %1").arg(out.refusedFile));
            }
        } catch (const DataError &e) {
            log(e.message());
        }
    }
    out.eMessage = MaskedMessage(out.eMessage, password);
    LogLine(progress, out.eMessage);
    return out;
}

} // namespace zira
