// The wizard's own options kept in section "SZIRA" of the settings file:
// skip the introduction page, automatic backups, access code required.
#pragma once

#include <QString>

namespace zira {

// The in-memory copy of the three options; other parts of the program read
// this copy, not the file. The initial values are the defaults of a missing file.
struct InitValues {
    bool noIntro = false; // Intro: start past the introduction page
    bool autoBkp = true;  // AutoBkp: back the staging database up before a run
    bool pwdReq = false;  // PwdReq: ask the access code before a project starts
};

// Who asks for the options to be read.
enum class InitSender {
    WizardWindow, // the first activation of the wizard window
    ConfigMenu,   // the "Configuração" menu item, after its dialog closed
    Other,
};

// Reads the options from `settingsFile` into `values`. The wizard window reads
// Intro, then writes AutoBkp=1 (so backups are on at every start) and flushes;
// the wizard window and the menu item then read AutoBkp and PwdReq; any other
// sender reads nothing. Missing or non-integer values give the defaults
// (false, true, false). Nothing is reported: a settings file that cannot be
// read or written leaves the defaults and the in-memory values in place.
void GetInitValues(InitValues &values, InitSender sender, const QString &settingsFile);

// Writes Intro, AutoBkp and PwdReq, in that order, as "1"/"0" and flushes.
// The file is created (mode 0600: it may hold deployment passwords) when
// missing; its other sections and keys stay as they are. Returns false when
// the file could not be written; callers do not report it.
bool SetInitValues(const InitValues &values, const QString &settingsFile);

} // namespace zira
