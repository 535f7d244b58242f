// "zirassist run": the wizard's road without windows.
#pragma once

#include <QStringList>

namespace zira {

// Runs an import with the arguments after "run":
//   --project NAME --table TABLE [--source FILE] [--sheet SHEET]
//   [--overwrite] [--no-ignore-empty] [--barcode-start N]
//   [--layout tab|comma|semicolon|pipe|fixed]
//   [--decide K=D,...] [--default-decision ignore|cancel] [--quiet]
// (all of them in "zirassist help run"). Opens the project, detects and opens
// the source (the option, else the project file's Database key of the table;
// a text file read with the --layout given, else the layout a person chose in
// the wizard for it), restores the stored relations
// or relates automatically, saves source, relations and rules to the project
// file, runs the validation and the archive delivery, and appends the log to
// the project's .log. Log lines go to standard output as they are written;
// errors to standard error, where a terminal also shows the progress line.
// --quiet writes only errors and warnings; the .log is written in full. A
// run without a destination logs that the data stayed in staging. Returns
// 0 when the validation ran to its end and the chosen delivery, if any,
// completed; 1 when it was cancelled, could not start or its delivery
// failed; 2 for a usage error.
int RunRunCommand(const QStringList &args);

} // namespace zira
