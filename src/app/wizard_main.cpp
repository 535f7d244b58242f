/*
 * Starts the wizard as a desktop program. DisplayProblem checks for a usable display through xcb,
 * without Qt. RunWizard creates the QApplication and installs Qt's Brazilian Portuguese texts. It
 * then sets the program name and icon, shows TAssistente with the providers found installed, and
 * runs the event loop.
 */
#include "app/wizard_main.h"

#include "app/icons.h"
#include "app/page_texts.h"
#include "app/wizard.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <xcb/xcb.h>

namespace zira {

QString DisplayProblem()
{
    // Appended to both failure messages.
    const QString hint = QStringLiteral(" Os comandos sem janela funcionam assim mesmo: veja \"zirassist --help\".");
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QString();
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("O assistente precisa de uma tela gráfica e nenhuma foi encontrada (DISPLAY vazio).") + hint;
    // The X server must also let this program in (its cookie), as Qt will ask.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool refused = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (refused)
        return QStringLiteral("O assistente não conseguiu abrir a tela gráfica %1.").arg(display) + hint;
    return QString();
}

bool LoadStandardTranslations()
{
    // Parented to the application, so an installed translator lives as long as the application
    // does. A failed one is deleted at once. The load looks for qtbase_ plus the locale name in
    // Qt's translations folder.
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
    // Called after the QApplication exists, which the translator's parent requires. A false result
    // just leaves Qt's untranslated texts.
    LoadStandardTranslations();
    QApplication::setApplicationName(QStringLiteral("zirassist"));
    QApplication::setDesktopFileName(QStringLiteral("zirassist"));
    QIcon icon;
    // One pixmap per size, so each place that shows the icon can use the nearest size.
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addPixmap(AppIcon(size));
    QApplication::setWindowIcon(icon);
    // The window lives on the stack until app.exec returns.
    TAssistente window(DetectInstalledProviders());
    window.show();
    return app.exec();
}

} // namespace zira
