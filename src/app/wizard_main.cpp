#include "app/wizard_main.h"

#include "app/icons.h"
#include "app/page_texts.h"
#include "app/wizard.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace zira {

bool LoadStandardTranslations()
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

int RunWizard(int &argc, char **argv)
{
    QApplication app(argc, argv);
    LoadStandardTranslations();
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
