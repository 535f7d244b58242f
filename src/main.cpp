// zirassist: the wizard when started without arguments; headless subcommands
// otherwise.
#include "app/wizard_main.h"
#include "cli/database_command.h"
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

// Usage text shared by usage(), which prints it to stderr, and by --help, which prints it to
// stdout; each subcommand line shows the words that follow the subcommand's own name.
static const char kUsage[] = "uso: zirassist [--version | --help]\n"
                         "       zirassist database upgrade ARQUIVO|CONEXAO\n"
                         "       zirassist source show ARQUIVO [--sheet PLANILHA] [--rows N]\n"
                         "                             [--layout tab|comma|semicolon|pipe|fixed]\n"
                         "       zirassist project list\n"
                         "       zirassist project new NOME\n"
                         "       zirassist project set NOME CAMPO=VALOR...\n"
                         "       zirassist run --project NOME --table TABELA [--source ARQUIVO] [--sheet PLANILHA]\n"
                         "                     [--overwrite] [--no-ignore-empty] [--barcode-start N]\n"
                         "                     [--layout tab|comma|semicolon|pipe|fixed]\n"
                         "                     [--decide K=D,...] [--default-decision ignore|cancel]\n"
                         "       zirassist online test --project NOME\n"
                         "       zirassist update check\n";

// Reached for an unknown subcommand word; prints the usage text and returns exit status 2, which
// sets it apart from the 0 of --version and --help.
static int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

int main(int argc, char **argv)
{
    // Called first, before the wizard and subcommand branches split, so both paths run after it.
    zira::MakeCreatedFilesPrivate();
    // A file that outgrows the size limit fails its write (EFBIG), which the
    // writers report with the file's name, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Also done before the branch on argc, so the wizard and every subcommand share this setup.
    zira::ConfigureEmbeddedEngine();
    // Without arguments the wizard; it needs a QApplication of its own.
    if (argc <= 1)
        return zira::RunWizard(argc, argv);
    // Only the headless path builds a QCoreApplication; the wizard has returned above with its own
    // application object.
    QCoreApplication app(argc, argv);
    // arguments() gives argv as Qt strings; mid(1) drops the program name, so value(0) is the
    // subcommand word, and value() returns an empty string rather than failing when an index is
    // out of range.
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--version")) {
        // Prints the window caption to stdout and exits with 0.
        std::printf("%s\n", qUtf8Printable(zira::WindowCaption()));
        return 0;
    }
    if (args.value(0) == QLatin1String("--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Each subcommand receives only the arguments after its own word, and its return value becomes
    // the process exit status.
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
    // Any other first word, including a misspelt subcommand, ends here.
    return usage();
}
