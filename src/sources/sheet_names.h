// A workbook's sheets as people name them and as the project files keep
// them: "Plan1$", "'Clientes SP$'" (quoted when the name is not a plain
// word, quotes inside doubled) are shown as "Plan1" and "Clientes SP".
#pragma once

#include <QString>
#include <QStringList>

namespace zira {

// The name of the sheet a table name stands for: quotes and the "$" removed.
QString SheetDisplayName(const QString &table);

// The entry of `tables` (table names as listed) that `given` names, as a
// table name or as the sheet's own name, letter case ignored; `given` as it
// stands when none does.
QString SheetTableName(const QStringList &tables, const QString &given);

} // namespace zira
