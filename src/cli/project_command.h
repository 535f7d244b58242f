// "zirassist project ...": the project registry and a project's settings
// from the command line.
#pragma once

#include <QStringList>

namespace zira {

// Runs the project subcommand with the arguments after "project":
// - "list": one line per project, id, a tab, the name;
// - "new NAME": creates the project as "Incluir NOVO" does (registry entry,
//   staging database created and upgraded, Folder written) and prints its id;
// - "set NAME FIELD=VALUE...": fields of the staging Opcoes/OpcoesExtras row
//   ("opc_ClienteCodigo=0") or project-file keys ("KPX.Make=1",
//   "Clientes.UpdateOnly=0"); every value is checked before any is written.
// NAME is matched without letter case. new and set hold the project's lock,
// so a project open in another process is refused. Warnings and errors go
// to standard error. Returns 0 on success, 1 on an error, 2 for a usage error.
int RunProjectCommand(const QStringList &args);

} // namespace zira
