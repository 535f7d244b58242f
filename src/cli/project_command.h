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
//   "Clientes.UpdateOnly=0"); every value is checked before any is written;
// - "fields TABLE|options": what set takes, one "name<TAB>kind" per line;
// - "show NAME": destination, tables with source, rules and relations, the
//   last run's summary from the log, and the project's files;
// - "rename NAME NEW", "delete NAME [--yes]", "clear NAME TABLE... [--yes]":
//   "Alterar Nome", "Excluir Projeto" and "Apagar Dados"; delete and clear
//   ask on a terminal and otherwise need --yes.
// NAME is matched without letter case. Every command but list and fields
// holds the project's lock, so a project open in another process is
// refused. Warnings and errors go to standard error. Returns 0 on success,
// 1 on an error (a refused confirmation too), 2 for a usage error.
int RunProjectCommand(const QStringList &args);

} // namespace zira
