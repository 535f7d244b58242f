// zirassist: the wizard when started without arguments; headless subcommands
// otherwise.
#include "app/wizard_main.h"
#include "cli/database_command.h"
#include "cli/help.h"
#include "cli/online_command.h"
#include "cli/project_command.h"
#include "cli/run_command.h"
#include "cli/source_command.h"
#include "cli/update_command.h"
#include "common/file_io.h"
#include "common/version.h"
#include "db/database.h"

#include <QCoreApplication>
#include <QStringList>
#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    zira::MakeCreatedFilesPrivate();
    // A file that outgrows the size limit fails its write (EFBIG), which the
    // writers report with the file's name, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    zira::ConfigureEmbeddedEngine();
    // Without arguments the wizard; it needs a QApplication of its own.
    if (argc <= 1) {
        // Without a display Qt would abort the program; say why instead.
        const QString problem = zira::DisplayProblem();
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(problem));
            return 1;
        }
        return zira::RunWizard(argc, argv);
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--version")) {
        std::printf("%s\n", qUtf8Printable(zira::WindowCaption()));
        return 0;
    }
    const QString command = args.value(0);
    if (command == QLatin1String("--help") || command == QLatin1String("-h"))
        return zira::PrintHelp(QString());
    if (command == QLatin1String("help")) {
        if (args.size() > 2 || (args.size() == 2 && zira::CommandHelp(args.at(1)).isEmpty()))
            return zira::UsageError(QString(), QStringLiteral("Comando desconhecido: %1").arg(args.mid(1).join(u' ')));
        return zira::PrintHelp(args.value(1));
    }
    if (zira::HelpCommands().contains(command) && zira::AsksHelp(args.mid(1)))
        return zira::PrintHelp(command);
    if (args.value(0) == QLatin1String("database"))
        return zira::RunDatabaseCommand(args.mid(1));
    if (args.value(0) == QLatin1String("source"))
        return zira::RunSourceCommand(args.mid(1));
    if (args.value(0) == QLatin1String("project"))
        return zira::RunProjectCommand(args.mid(1));
    if (args.value(0) == QLatin1String("run"))
        return zira::RunRunCommand(args.mid(1));
    if (args.value(0) == QLatin1String("online"))
        return zira::RunOnlineCommand(args.mid(1));
    if (args.value(0) == QLatin1String("update"))
        return zira::RunUpdateCommand(args.mid(1));
    return zira::UsageError(QString(), QStringLiteral("Comando desconhecido: %1").arg(command));
}
