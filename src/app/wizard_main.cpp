#include "app/wizard_main.h"

#include "app/icons.h"
#include "app/page_texts.h"
#include "app/wizard.h"

#include <QApplication>
#include <QIcon>

namespace zira {

int RunWizard(int &argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zirassist"));
    QApplication::setDesktopFileName(QStringLiteral("zirassist"));
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addPixmap(AppIcon(size));
    QApplication::setWindowIcon(icon);
    TAssistente window(DetectInstalledProviders());
    window.show();
    return app.exec();
}

} // namespace zira
