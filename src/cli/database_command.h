// "zirassist database ...": staging and customer databases from the command
// line.
#pragma once

#include <QStringList>

namespace zira {

// Runs the database subcommand with the arguments after "database".
// "upgrade TARGET" opens TARGET as a project's staging database is opened
// (a missing file created, missing tables created, the schema upgraded) and
// prints the schema version it holds afterwards. TARGET is a file path (an
// existing file even when its path contains "="), or else a connection string
// when it contains "=". Errors go to standard error in their own words.
// Returns 0 when the schema is at the program's version, 1 otherwise (a newer
// schema is left untouched and reported; the version could not be written to
// standard output), 2 for a usage error.
int RunDatabaseCommand(const QStringList &args);

} // namespace zira
