// The wizard as the program: a QApplication, the window, the event loop.
#pragma once

namespace zira {
int RunWizard(int &argc, char **argv);
}
