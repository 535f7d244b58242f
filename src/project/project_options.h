// The project's options in the staging database: the one row of Opcoes and
// of OpcoesExtras, written field by field as the options dialog saves them.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace zira {

class StagingTable;
class TDados;

// The option table dataset `name` ("TabOpcoes", "TabOpcoesExtras") of the
// open staging database, opened, or re-read when it was open already.
// Throws DataError when the data module has no such table.
StagingTable &OpenOptionsTable(TDados &dados, const QString &name);

// Assigns each (field, value text) to the field of that name (letter case
// ignored) in the Opcoes row, else in the OpcoesExtras row (added when the
// table has none), converted to the field's kind: booleans as 1/0,
// sim/não, true/false; an empty value is NULL, or an empty text. The
// dialog's choices hold for opc_TabPreco (0, 1, 2) and opc_Preco (0 to 4).
// All values are checked before anything is written; both rows are then
// saved in one transaction. The staging database must be open on `dados`.
// False, with a Portuguese `error` and nothing written, for an unknown
// field, a value the field cannot take, or a failing save.
bool SetProjectOptions(TDados &dados, const QList<QPair<QString, QString>> &assignments, QString *error);

} // namespace zira
