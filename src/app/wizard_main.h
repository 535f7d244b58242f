// The wizard as the program: a QApplication, the window, the event loop.
#pragma once

#include <QString>

namespace zira {

// Why the wizard cannot open a window here, in Portuguese; empty when it
// can. A platform named in QT_QPA_PLATFORM and a Wayland display are taken
// on trust; an X display must be set and let this program connect.
QString DisplayProblem();

int RunWizard(int &argc, char **argv);

// Qt's own Brazilian Portuguese texts (file and folder dialogs, context
// menus, standard buttons) for the running application; false when the
// translation files are not installed.
bool LoadStandardTranslations();

} // namespace zira
