// The command line's help: the usage of every command with all its options,
// the exception kinds and answers that "run --decide" takes, and the exit
// statuses every command shares. One place, so "--help", "help COMMAND",
// "COMMAND --help" and the usage printed after a usage error agree.
#pragma once

#include <QString>
#include <QStringList>

namespace zira {

// The commands that have a help text, in the order the general help lists
// them.
QStringList HelpCommands();

// The full help of `command` ("run", "project", ...); the general help for
// an empty `command`. Empty for an unknown command.
QString CommandHelp(const QString &command);

// The short usage of `command` (its synopsis lines only); of every command
// for an empty `command`.
QString CommandUsage(const QString &command);

// The exception kinds "--decide" takes, one per line: code, group title,
// what it means and the answers it allows by code and name.
QString DecisionKindsHelp();

// The table of exit statuses.
QString ExitStatusHelp();

// Prints the usage of `command` on standard error, after `why` when given,
// and returns 2, the exit status of a usage error.
int UsageError(const QString &command, const QString &why = QString());

// Whether `args` ask for help: "--help" or "-h" anywhere among them.
bool AsksHelp(const QStringList &args);

// Prints the full help of `command` on standard output; 0, or 1 when it
// could not be written.
int PrintHelp(const QString &command);

} // namespace zira
