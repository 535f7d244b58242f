#include "delivery/run_deliveries.h"

#include "delivery/archive.h"
#include "delivery/backups.h"
#include "delivery/destination_backup.h"
#include "delivery/online.h"
#include "delivery/online_backup.h"
#include "zir/staging_table.h"

#include <QDateTime>
#include <memory>

namespace zira {

void SetRunDeliveries(RunServices &services, TDados &dados, const Providers &providers, const RunDestination &run,
                      ProgressSink &progress, MessageSink *sink, bool *delivered)
{
    // The lambdas outlive this call: they share one copy of the request.
    const auto r = std::make_shared<const RunDestination>(run);
    *delivered = r->kind == RunDestinationKind::None;
    services.backup = [&dados, &providers, &progress, sink, r] {
        BackupSourceAndProject(dados, r->projectFolder, r->sourcePath, r->stagingDatabaseFile, progress);
        if (r->kind == RunDestinationKind::Database)
            BackupDestinationDatabase(&dados, providers, r->database, r->projectFolder, r->table, progress, sink);
        else if (r->kind == RunDestinationKind::Online)
            BackupOnlineDestination(r->deploy, r->syncId, r->projectFolder, r->table, r->prefix, progress, sink);
    };
    switch (r->kind) {
    case RunDestinationKind::None:
        services.deliver = nullptr;
        break;
    case RunDestinationKind::Archive:
        services.deliver = [&dados, &progress, sink, delivered, r](const DeliveryContext &context) {
            ArchiveRequest request;
            request.projectFolder = r->projectFolder;
            request.targetTable = r->table;
            request.projectName = r->projectName;
            request.tableCaption = r->caption;
            request.sendEmail = r->sendEmail;
            request.deploy = r->deploy;
            request.now = QDateTime::currentDateTime();
            request.runStart = request.now.addMSecs(-context.elapsedMs);
            request.doneCount = context.doneCount;
            const ArchiveOutcome outcome = DeliverArchive(dados, context.target, request, progress, sink);
            *delivered = outcome.phase == Phase::Complete;
            return DeliveryResult{outcome.phase, outcome.doneCount};
        };
        break;
    case RunDestinationKind::Database:
        services.deliver = [&providers, &progress, delivered, r](const DeliveryContext &context) {
            DirectLoadRequest request;
            request.destination = r->database;
            request.targetTable = r->table;
            request.targetPrefix = r->prefix;
            request.tableCaption = r->caption;
            request.matchKeys = context.matchKeys;
            request.updateOnly = context.updateOnly;
            request.doneCount = context.doneCount;
            request.elapsedBeforeMs = context.elapsedMs;
            const DirectLoadOutcome outcome = DeliverToDatabase(providers, context.target, request, progress);
            *delivered = outcome.phase == Phase::Complete;
            return DeliveryResult{outcome.phase, outcome.doneCount};
        };
        break;
    case RunDestinationKind::Online:
        services.deliver = [&progress, delivered, r](const DeliveryContext &context) {
            OnlineLoadRequest request;
            request.targetTable = r->table;
            request.targetPrefix = r->prefix;
            request.tableCaption = r->caption;
            request.syncId = r->syncId;
            request.matchKeys = context.matchKeys;
            request.updateOnly = context.updateOnly;
            request.deploy = r->deploy;
            request.elapsedMs = context.elapsedMs;
            const OnlineLoadOutcome outcome = LoadOnline(context.target, request, progress);
            *delivered = outcome.phase == Phase::Complete;
            return DeliveryResult{outcome.phase, outcome.doneCount};
        };
        break;
    }
}

} // namespace zira
