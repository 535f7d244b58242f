#include "app/wizard_main.h"

#include "app/icons.h"
#include "app/page_texts.h"
#include "app/wizard.h"

#include <QApplication>
#include <QIcon>
#include <QRegularExpression>

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zira {

namespace {

// Whether a local X server listens on display `number`: its socket in the
// abstract namespace (where current servers listen) or in /tmp/.X11-unix.
bool localXServerAnswers(const QString &number)
{
    const QByteArray path = "/tmp/.X11-unix/X" + number.toLatin1();
    for (bool abstract : {true, false}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return true; // cannot tell: let Qt try
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + size_t(path.size()) + (abstract ? 0 : 1));
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0;
        ::close(fd);
        if (connected)
            return true;
    }
    return false;
}

} // namespace

QString DisplayProblem()
{
    const QString hint = QStringLiteral(" Os comandos sem janela funcionam assim mesmo: veja \"zirassist --help\".");
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QString();
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("O assistente precisa de uma tela gráfica e nenhuma foi encontrada (DISPLAY vazio).") + hint;
    // ":0", ":0.0", "unix:0": a local server; a host name is left to Qt.
    static const QRegularExpression local(QStringLiteral("^(?:unix)?:(\\d+)(?:\\.\\d+)?$"));
    const QRegularExpressionMatch m = local.match(display);
    if (m.hasMatch() && !localXServerAnswers(m.captured(1)))
        return QStringLiteral("O assistente não conseguiu abrir a tela gráfica %1: nenhum servidor X responde.")
                   .arg(display)
            + hint;
    return QString();
}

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
