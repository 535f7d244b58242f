// "zirassist update check": asks the vendor's web service for the latest
// published version of the wizard.
#pragma once

#include <QStringList>

namespace zira {

// Runs the update subcommand with the arguments after "update". "check"
// posts the update request to [Deploy] WebServiceUrl + "websync.asp" and
// prints the published version and whether this one is current. Returns 0
// when this version is current (equal or newer), 3 when a newer one is
// published, 1 on an error (no WebServiceUrl, no reply, a reply without a
// version; the reason on standard error), 2 for a usage error.
int RunUpdateCommand(const QStringList &args);

} // namespace zira
