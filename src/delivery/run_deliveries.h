// The run plan: what a run needs besides its source and its answers, built
// once from the open project for the wizard and the command line alike, and
// the backups and the delivery it is given.
#pragma once
#include "db/providers.h"
#include "delivery/deploy_settings.h"
#include "project/open_project.h"
#include "project/project_file.h"
#include "relations/relations.h"
#include "validation/run.h"

#include <QString>

namespace zira {

class MessageSink;
class ProgressSink;
class TDados;

struct RunPlan {
    RunInputs inputs;                // the validation's
    DeliveryDestination destination; // where the validated records go
    DeploySettings deploy;           // the mail and online servers of the settings file
    QString projectFolder, projectName, stagingDatabaseFile;
    QString projectFile;             // lists the files the project's runs wrote
    QString prefix;                  // the target's field prefix ("cli_")
    QString sourcePath;              // the source file, for its backup
};

// The plan of a run of `table` in the open project: the destination the
// project chose (session.Settings), the rules given (the project's, or the
// ones a caller overrides for this run), the confirmed relations and the
// source. Abandoned records go to RejectedFilePath in the project folder.
RunPlan MakeRunPlan(const ProjectSession &session, const QString &table, const TableSettings &rules,
                    const ConfirmationCopy &confirmation, const QString &sourceFileName, const QString &sourcePath,
                    bool autoBackup, const DeploySettings &deploy);

// Sets services.backup (the source and project, then the destination's own
// backup) and services.deliver for `plan`. The delivery's outcome comes back
// in the run's result. `dados`, `providers`, `progress` and `sink` must
// outlive the run.
void SetRunDeliveries(RunServices &services, TDados &dados, const Providers &providers, const RunPlan &plan,
                      ProgressSink &progress, MessageSink *sink);

} // namespace zira
