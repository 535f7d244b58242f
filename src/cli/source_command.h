// "zirassist source ...": what the program reads from a source file, before
// any run.
#pragma once

#include <QStringList>

namespace zira {

// Runs the source subcommand with the arguments after "source".
// "show FILE [--sheet SHEET] [--rows N] [--layout L]" detects FILE as the
// Source page does (writing the Schema.ini section of a text file; --layout
// reads it another way, that once), opens it and prints in UTF-8: "Tipo:
// ...", "Formato: ...", for text where the layout came from when not from
// detection, "Codificação: ..." with its reason and where the section was
// kept, "Planilhas: ..." (workbooks),
// "Colunas: N", one line "name<TAB>type<TAB>width" per column, an empty
// line, the column names and the first N records (default 10), tab-separated,
// NULL as nothing, tab, line break and backslash escaped as \t, \n, \\.
// Returns 0; 1 with the reader's message on standard error when the file
// cannot be read; 2 for a usage error.
int RunSourceCommand(const QStringList &args);

} // namespace zira
