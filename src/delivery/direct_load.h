// The direct load: the staged records of the target copied into the table of
// the same name in the customer's own ZIR database (the destination page's
// connection), each record as an UPDATE of the row with the same match keys
// or as an INSERT, always through named parameters.
#pragma once

#include "db/connection.h"
#include "db/providers.h"
#include "delivery/table_loader.h"
#include "validation/progress.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace zira {

class Dataset;

// The destination's connection string (CreateStringConnection of the fields).
QString DestinationConnectionString(const Providers &providers, const ConnectionFields &destination);

struct DirectLoadRequest {
    ConnectionFields destination;
    QString targetTable;   // TargetTable: a table of the catalogue
    QString targetPrefix;  // TargetPrefix, e.g. "cli_"
    QString tableCaption;  // caption of the chosen table
    QStringList matchKeys; // MatchKeys, in order
    bool updateOnly = true; // update mode; false: overwrite mode (DELETE first)
    int doneCount = 0;      // DoneCount of the run before the load
    qint64 elapsedBeforeMs = 0; // run time before the load, for the summary
    // Where the records the destination refuses go (RefusedFilePath); none when empty.
    QString refusedFile;
};

// RunPhase, DoneCount and EMessage after the load.
struct DirectLoadOutcome {
    int phase = Phase::DatabaseLoad; // 2 failed, 13 records refused, 19 cancelled, 99 loaded
    int doneCount = 0;
    QString eMessage;
    bool cancelled = false;
    int refused = 0;     // records whose statement or lookup the destination refused
    QString refusedFile; // the file they were written to, when it was written
};

// Loads every record of `target` (open) into the destination. Table and
// column names are taken from the catalogue only; null and auto-numbered
// fields are never sent. A statement (or lookup) the destination refuses is
// logged and skipped, and the record goes to request.refusedFile; the load
// then ends in phase 13 with a message that counts them, never as loaded.
// DoneCount counts the statements that succeeded. In overwrite mode
// the DELETE and the inserts form one transaction (a savepoint per insert),
// committed at the end and rolled back on a cancel, a lost connection or
// when every record was refused (phase 2 then), so the destination is never
// left half replaced. `cancelRequested` is asked once per record, and the
// record in hand still goes; none: progress.yieldToUser().
// Phases 2 → 19 → 99 only when the loop reached its end without a cancel
// and without a refusal.
// The last log line is always the outcome's eMessage; no line holds the
// password.
DirectLoadOutcome DeliverToDatabase(const Providers &providers, Dataset &target, const DirectLoadRequest &request,
                                    ProgressSink &progress, const std::function<bool()> &cancelRequested = {});

} // namespace zira
