// The wizard as the program: a QApplication, the window, the event loop.
#pragma once

#include <QString>

namespace zira {

// Why the wizard cannot open a window here, in Portuguese; empty when it
// can. A platform named in QT_QPA_PLATFORM and a Wayland display are taken
// on trust; an X display must be set and let this program connect.
QString DisplayProblem();

int RunWizard(int &argc, char **argv);

} // namespace zira
