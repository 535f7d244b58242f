// Where the program keeps its files: the settings file, the project registry
// and, per project, the staging database, project file and run log.
#pragma once

#include <QString>

namespace zira {

// $ZIRA_HOME when set; else the executable's folder when writable; else
// $XDG_DATA_HOME/zirassist (created). Needs a QCoreApplication for the
// executable's folder.
QString ProgramFolder();

// "ZIRASSIST": the executable's base name in upper case.
QString ProgramName();

// Whether the staging change log is kept: always, unless the executable is
// named "ZIRA" (the vendor's own build, which keeps none).
bool ProgramKeepsChangeLog();

// <ProgramFolder>/<executable base name>.ini
QString SettingsFile();

// <ProgramFolder>/SZIRV.ini, the project registry.
QString IniProjects();

} // namespace zira
