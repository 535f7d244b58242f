// Emptying staging tables: which of the project's tables hold records, and
// deleting every record of the ones the user picked.
#pragma once

#include <QStringList>

namespace zira {

class MessageSink;
class TDados;

// The names of `tableNames` whose COUNT(*) is above 0, in that order. A
// count that fails is shown to `sink` as an error and leaves its table out.
QStringList TablesWithRecords(TDados &dados, const QStringList &tableNames, MessageSink &sink);

// Deletes every record of each of `tables`, in order. The first failing
// DELETE is shown to `sink` as an error and stops: the tables before it stay
// emptied, the rest keep their records. Returns how many were emptied.
int DeleteTableRecords(TDados &dados, const QStringList &tables, MessageSink &sink);

} // namespace zira
