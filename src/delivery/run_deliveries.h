// The backups and the delivery a run is given, built from the project's
// destination: one recipe for the wizard and the command line.
#pragma once
#include "db/providers.h"
#include "delivery/deploy_settings.h"
#include "delivery/direct_load.h"
#include "validation/run.h"

#include <QString>

namespace zira {

class MessageSink;
class ProgressSink;
class TDados;

enum class RunDestinationKind { None, Archive, Database, Online };

struct RunDestination {
    RunDestinationKind kind = RunDestinationKind::None;
    DestinationFields database; // the customer's database (Database)
    QString syncId;             // the online user (Online)
    bool sendEmail = false;     // e-mail the archive (Archive)
    DeploySettings deploy;
    QString projectFolder, projectName, stagingDatabaseFile;
    QString table, prefix, caption; // TargetTable, TargetPrefix, its caption
    QString sourcePath;
};

// Sets services.backup (the source and project, then the destination's own
// backup) and services.deliver for `run`. `*delivered` turns true when the
// delivery completes, and is set true at once when there is no destination.
// `dados`, `providers`, `progress`, `sink` and `delivered` must outlive the run.
void SetRunDeliveries(RunServices &services, TDados &dados, const Providers &providers, const RunDestination &run,
                      ProgressSink &progress, MessageSink *sink, bool *delivered);

} // namespace zira
