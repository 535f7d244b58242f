// The wizard as the program: a QApplication, the window, the event loop.
#pragma once

namespace zira {
int RunWizard(int &argc, char **argv);
// Qt's own Brazilian Portuguese texts (file and folder dialogs, context
// menus, standard buttons) for the running application; false when the
// translation files are not installed.
bool LoadStandardTranslations();
}
