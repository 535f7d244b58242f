// "zirassist online ...": the online login from the command line.
#pragma once

#include <QStringList>

namespace zira {

// "test --project NAME": the online login of the project's online user
// (Web.Id, Web.Pwd) against the database of the settings file's [Deploy]
// section and, on success, the counters of the staging options brought up
// to the online ones. Prints the outcome. Returns 0 on success, 1 when the
// login failed or the project could not be opened, 2 for a usage error.
int RunOnlineCommand(const QStringList &args);

} // namespace zira
