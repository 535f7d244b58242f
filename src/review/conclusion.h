// What the conclusion page shows after a run: every importable table of the
// project by its display name, checked when the staging database holds
// records of it, and how many columns the check list takes. The result
// sentence is the run's own (MakeProgressView).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace zira {

class TDados;

struct ConclusionEntry {
    QString table;       // as in TableNames
    QString displayName; // FullTableName
    bool hasRecords = false;
    QString error;       // why the table could not be counted; empty when it was
};

// One entry per name of `tableNames`, in that order. A table the staging
// database lacks, or whose count fails, is listed unchecked with the reason
// in `error`: the list always shows every importable table.
QList<ConclusionEntry> ConclusionTables(TDados &dados, const QStringList &tableNames);

// Columns of the check list: 3 for exactly 3 entries or for 11 and more,
// 2 otherwise.
int CheckListColumns(qsizetype entries);

} // namespace zira
