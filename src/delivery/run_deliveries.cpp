/*
 * Turns a session and a chosen table into a RunPlan, then wires that plan into the run's services
 * as a backup callable and, per destination kind, a deliver callable. The plan is copied once into
 * a shared pointer that every lambda captures. dados, providers, progress and the message sink are
 * captured by reference or pointer, so they must outlive the services. Each deliver lambda fills
 * its destination's request from the plan and from the DeliveryContext of the call, runs the
 * archive or load, and maps the outcome onto a DeliveryResult.
 */
#include "delivery/run_deliveries.h"

#include "delivery/archive.h"
#include "delivery/backups.h"
#include "delivery/destination_backup.h"
#include "delivery/online.h"
#include "delivery/online_backup.h"
#include "delivery/refused_records.h"
#include "zir/catalogue.h"
#include "zir/staging_table.h"

#include <QDateTime>
#include <memory>

namespace zira {

RunPlan MakeRunPlan(const ProjectSession &session, const QString &table, const TableSettings &rules,
                    const ConfirmationCopy &confirmation, const QString &sourceFileName, const QString &sourcePath,
                    bool autoBackup, const DeploySettings &deploy)
{
    RunPlan plan;
    RunInputs &in = plan.inputs;
    in.TargetTable = table;
    in.tableCaption = FullTableName(table);
    in.SourceFileName = sourceFileName;
    in.UpdateOnly = rules.UpdateOnly;
    in.IgnoreEmpty = rules.IgnoreEmpty;
    in.CodbarAuto = rules.CodbarAuto;
    in.CodbarStart = rules.CodbarStart;
    for (const Relation &r : confirmation.rows)
        in.confirmation.append({r.source, r.target});
    in.relationTitle = confirmation.targetTitle;
    in.relationText = RelationLogText(confirmation.rows);
    in.autoBackup = autoBackup;
    // The rejected file's path is fixed when the plan is made. The refused file's name is taken
    // anew at each delivery.
    in.rejectedFile = RejectedFilePath(session.ProjectFolder, table);

    plan.destination = DestinationOf(session.Settings);
    plan.deploy = deploy;
    plan.projectFolder = session.ProjectFolder;
    plan.projectName = session.ProjectName;
    plan.stagingDatabaseFile = session.StagingDatabaseFile;
    plan.projectFile = session.ProjectFile;
    plan.prefix = TargetPrefix(table);
    plan.sourcePath = sourcePath;
    return plan;
}

namespace {

// A load's outcome as the run keeps it.
template <typename Outcome> DeliveryResult loadResult(const Outcome &outcome)
{
    DeliveryResult result;
    result.phase = outcome.phase;
    result.doneCount = outcome.doneCount;
    result.refused = outcome.refused;
    result.refusedFile = outcome.refusedFile;
    return result;
}

} // namespace

void SetRunDeliveries(RunServices &services, TDados &dados, const Providers &providers, const RunPlan &plan,
                      ProgressSink &progress, MessageSink *sink)
{
    // The lambdas outlive this call: they share one copy of the plan.
    const auto r = std::make_shared<const RunPlan>(plan);
    // The source and project are backed up for every kind. Only Database and Online add a
    // destination backup; Archive and None add nothing.
    services.backup = [&dados, &providers, &progress, sink, r] {
        const QString &table = r->inputs.TargetTable;
        BackupSourceAndProject(dados, r->projectFolder, r->sourcePath, r->stagingDatabaseFile, progress,
                               r->projectFile);
        if (r->destination.kind == Destination::Database)
            BackupDestinationDatabase(&dados, providers, r->destination.database, r->projectFolder, table, progress,
                                      sink);
        else if (r->destination.kind == Destination::Online)
            BackupOnlineDestination(r->deploy, r->destination.syncId, r->projectFolder, table, r->prefix, progress,
                                    sink);
    };
    // Each case assigns services.deliver, so whatever callable it held before is replaced. For
    // None it becomes empty.
    switch (r->destination.kind) {
    case Destination::None:
        services.deliver = nullptr;
        break;
    case Destination::Archive:
        services.deliver = [&dados, &progress, sink, r](const DeliveryContext &context) {
            ArchiveRequest request;
            request.projectFolder = r->projectFolder;
            request.projectFile = r->projectFile;
            request.targetTable = r->inputs.TargetTable;
            request.projectName = r->projectName;
            request.tableCaption = r->inputs.tableCaption;
            request.sendEmail = r->destination.sendEmail;
            request.deploy = r->deploy;
            request.now = QDateTime::currentDateTime();
            // The run's start is derived from the elapsed time: with now 14:55:00.000 and
            // elapsedMs 90000, runStart is 14:53:30.000.
            request.runStart = request.now.addMSecs(-context.elapsedMs);
            request.doneCount = context.doneCount;
            const ArchiveOutcome outcome = DeliverArchive(dados, context.target, request, progress, sink);
            DeliveryResult result;
            result.phase = outcome.phase;
            result.doneCount = outcome.doneCount;
            result.mailAsked = request.sendEmail;
            // Mail counts as sent only when it was asked for and the archive reached
            // Phase::Complete. Every other phase leaves mailSent false.
            result.mailSent = request.sendEmail && outcome.phase == Phase::Complete;
            return result;
        };
        break;
    case Destination::Database:
        services.deliver = [&providers, &progress, r](const DeliveryContext &context) {
            DirectLoadRequest request;
            request.destination = r->destination.database;
            request.targetTable = r->inputs.TargetTable;
            request.targetPrefix = r->prefix;
            request.tableCaption = r->inputs.tableCaption;
            request.matchKeys = context.matchKeys;
            request.updateOnly = context.updateOnly;
            request.doneCount = context.doneCount;
            request.elapsedBeforeMs = context.elapsedMs;
            // The refused file's name carries this delivery's time to the second. The project
            // folder is created if it is missing.
            request.refusedFile = RefusedFilePath(r->projectFolder, r->inputs.TargetTable);
            const DirectLoadOutcome outcome = DeliverToDatabase(providers, context.target, request, progress);
            return loadResult(outcome);
        };
        break;
    case Destination::Online:
        // Only progress is captured by reference. Credentials and deploy settings travel in the
        // request, because LoadOnline performs its own login before touching any row.
        services.deliver = [&progress, r](const DeliveryContext &context) {
            OnlineLoadRequest request;
            request.targetTable = r->inputs.TargetTable;
            request.targetPrefix = r->prefix;
            request.tableCaption = r->inputs.tableCaption;
            request.syncId = r->destination.syncId;
            request.syncPassword = r->destination.syncPassword;
            request.matchKeys = context.matchKeys;
            request.updateOnly = context.updateOnly;
            request.deploy = r->deploy;
            request.elapsedMs = context.elapsedMs;
            request.refusedFile = RefusedFilePath(r->projectFolder, r->inputs.TargetTable);
            const OnlineLoadOutcome outcome = LoadOnline(context.target, request, progress);
            return loadResult(outcome);
        };
        break;
    }
}

} // namespace zira
