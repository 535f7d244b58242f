// The one way staged records reach a server's table, shared by the direct
// load into the customer's database and the online load: each record looked
// up by its match keys (update mode) and sent as an UPDATE or an INSERT, only
// its non-null fields, optionally inside one tenant's rows and with columns
// the destination stamps on every statement. The deliveries differ only in
// how they connect and what they call the destination.
#pragma once

#include "db/database.h"
#include "delivery/refused_records.h"
#include "validation/progress.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace zira {

class Dataset;

// The field name with every occurrence of the prefix removed, letter case
// ignored ("cli_Codigo", "cli_" gives "Codigo").
QString ParameterName(const QString &field, const QString &prefix);

// A message fit for a log line: connection-string passwords masked, and the
// password itself replaced wherever it appears.
QString MaskedMessage(const QString &message, const QString &password);

// A column written by the load: the staged field it comes from (its index in
// the dataset; -1 for a column not taken from the record), its name in the
// destination and its parameter name.
struct LoadColumn {
    int index = -1;
    QString column;
    QString parameter;
};

// What a delivery tells the loader about its destination table. Names reach
// the SQL text as given here: the deliveries check them first.
struct TableLoadPlan {
    QString table;
    QList<LoadColumn> fields; // staged fields that may be sent, in field order
    QList<LoadColumn> keys;   // match keys, in order (their fields are in `fields` too)
    bool updateOnly = true;   // false: the table (or the tenant's rows) is emptied first
    // The owner's column and value: lookups, updates and the emptying keep to
    // its rows, inserts write it. No tenant when the column is empty.
    LoadColumn tenant;
    QVariant tenantValue;
    // Columns every update and insert writes, with values asked for per statement.
    QList<LoadColumn> stamps;
    std::function<QVariantList()> stampValues;
};

// How a delivery names and reports its destination.
struct TableLoadLabels {
    QString destination;   // "base SZIR", "base SZIR Online"
    QString caption;       // caption of the chosen table
    int loadPhase = Phase::DatabaseLoad;   // the phase while loading, and of a failure
    QString password;      // masked out of every line
    int doneCountBefore = 0;   // DoneCount when the load cannot start
    qint64 elapsedBeforeMs = 0;
    QString refusedFile;   // where refused records go; none when empty
};

// RunPhase, DoneCount and EMessage after the load.
struct TableLoadReport {
    int phase = Phase::DatabaseLoad; // loadPhase failed, 13 records refused, 19 cancelled, 99 loaded
    int doneCount = 0;               // statements that arrived (0 after a rollback)
    QString eMessage;
    bool cancelled = false;
    int refused = 0;                 // records whose statement or lookup the destination refused
    QString refusedFile;             // the file they were written to, when it was written
};

// Ends the load before any record with a message for the log.
struct LoadFailure {
    QString message;
};

// Runs a load: `connect` fills the plan and returns the open destination (it
// throws LoadFailure or DbError to stop before any row is touched). Then every
// record of `target` is sent; a statement or lookup the destination refuses is
// logged and the record goes to the refused file, the others go on. The
// cancel is asked once per record; the record being sent still goes and the
// load stops after it. Overwrite mode runs in one transaction (a savepoint
// per statement), rolled back on a cancel, a lost session or when the
// destination refused every record, so the destination keeps its old rows
// then. The last log line is always the report's eMessage.
TableLoadReport DeliverTable(Dataset &target, const TableLoadLabels &labels, ProgressSink &progress,
                             const std::function<bool()> &cancelAsked,
                             const std::function<Database &(TableLoadPlan &)> &connect);

} // namespace zira
