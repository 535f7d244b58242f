/*
 * Adapts a DirectLoadRequest to the shared DeliverTable loader. It fills TableLoadLabels and
 * supplies two callbacks: a connect callback that builds the TableLoadPlan from the catalogue and
 * opens the destination, and a cancel callback. It then copies the report into a
 * DirectLoadOutcome. The Database lives in this function, so the reference that connect returns
 * stays valid through DeliverTable and is closed afterwards.
 */
#include "delivery/direct_load.h"

#include "dataset/dataset.h"
#include "db/connection.h"
#include "db/database.h"
#include "zir/catalogue.h"

namespace zira {

QString DestinationConnectionString(const Providers &providers, const ConnectionFields &d)
{
    return CreateStringConnection(providers, d);
}

DirectLoadOutcome DeliverToDatabase(const Providers &providers, Dataset &target, const DirectLoadRequest &request,
                                    ProgressSink &progress, const std::function<bool()> &cancelRequested)
{
    TableLoadLabels labels;
    labels.destination = QStringLiteral("base SZIR");
    labels.caption = request.tableCaption;
    labels.loadPhase = Phase::DatabaseLoad;
    labels.password = request.destination.password;
    labels.doneCountBefore = request.doneCount;
    labels.elapsedBeforeMs = request.elapsedBeforeMs;
    labels.refusedFile = request.refusedFile;

    Database db;
    // DeliverTable calls this; a LoadFailure thrown before the open ends the load without any
    // connection.
    const auto connect = [&](TableLoadPlan &plan) -> Database & {
        // Identifiers reach the SQL text only as the catalogue spells them.
        const TableDef *table = FindTable(request.targetTable);
        if (!table)
            throw LoadFailure{QStringLiteral("Tabela %1 desconhecida.").arg(request.targetTable)};
        plan.table = table->name;
        plan.updateOnly = request.updateOnly;
        const QList<FieldDef> &fields = target.fields();
        // The index i is the dataset column. A field is skipped when it is lookup, read-only or
        // auto-numbered in the dataset, or unknown, lookup or read-only in the catalogue. The
        // column takes the catalogue's spelling.
        for (int i = 0; i < fields.size(); ++i) {
            const FieldDef &f = fields.at(i);
            if (f.lookup || f.readOnly || f.type == FieldType::AutoInc)
                continue;
            const FieldDef *known = FindField(plan.table, f.name);
            if (!known || known->lookup || known->readOnly)
                continue;
            plan.fields.append({i, known->name, ParameterName(known->name, request.targetPrefix)});
        }
        // Unlike ordinary fields, a match key missing from the catalogue or from the dataset fails
        // the whole load.
        for (const QString &key : request.matchKeys) {
            const FieldDef *known = FindField(plan.table, key);
            const int index = target.fieldIndex(key);
            if (!known || index < 0)
                throw LoadFailure{QStringLiteral("Campo %1 desconhecido na tabela %2.").arg(key, plan.table)};
            plan.keys.append({index, known->name, ParameterName(known->name, request.targetPrefix)});
        }
        // Opened only after the plan is built, so an unknown table or key never opens a
        // connection.
        db.open(DestinationConnectionString(providers, request.destination), Database::OpenMode::MustExist);
        return db;
    };
    // With no callback given, each check polls progress.yieldToUser() instead.
    const auto cancelAsked = [&]() { return cancelRequested ? cancelRequested() : progress.yieldToUser(); };
    const TableLoadReport report = DeliverTable(target, labels, progress, cancelAsked, connect);
    // Closed whatever the report says, including after a failure or a cancel.
    db.close();

    DirectLoadOutcome out;
    out.phase = report.phase;
    out.doneCount = report.doneCount;
    out.eMessage = report.eMessage;
    out.cancelled = report.cancelled;
    out.refused = report.refused;
    out.refusedFile = report.refusedFile;
    return out;
}

} // namespace zira
