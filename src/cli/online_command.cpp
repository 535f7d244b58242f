/*
 * Runs "online test --project NAME". It finds the project in the project list and opens it. It
 * then logs the project's online user in against the deploy database of the settings file. When
 * the login succeeds, it brings the staging counters up to date, and finally it closes the
 * connection and the project.
 */
#include "cli/online_command.h"

#include "cli/help.h"
#include "cli/output.h"
#include "common/message.h"
#include "db/providers.h"
#include "delivery/deploy_settings.h"
#include "delivery/online.h"
#include "project/open_project.h"
#include "project/registry.h"
#include "settings/ini_file.h"
#include "settings/program_paths.h"
#include "zir/tdados.h"
#include "zira_version.h"

#include <cstdio>

namespace zira {

namespace {

int usage()
{
    return UsageError(QStringLiteral("online"));
}

} // namespace

int RunOnlineCommand(const QStringList &args)
{
    // Exactly three arguments in this order; a missing, extra or reordered word is a usage error
    // with status 2.
    if (args.size() != 3 || args[0] != u"test" || args[1] != u"--project")
        return usage();
    const QList<ProjectEntry> projects = LoadProjectList(IniProjects());
    const qsizetype at = FindProjectName(projects, args[2]);
    if (at < 0) {
        PrintLine(stderr, QStringLiteral("Projeto \"%1\" não encontrado.").arg(args[2]));
        return 1;
    }
    StderrMessageSink sink;
    TDados dados(DetectInstalledProviders(), &sink, ProgramKeepsChangeLog());
    ProjectSession session;
    if (!OpenProject(dados, session, projects[at], ProgramFolder(), sink))
        return 1;
    const DeploySettings deploy = ReadDeploySettings(IniFile(SettingsFile()));
    OnlineConnection iConn;
    QString message;
    // The program version goes with the login; on failure `message` holds the reason, which is
    // printed on standard error.
    const bool ok = AutenticaUsuarioOnline(iConn, deploy, session.Settings.Web.Id, session.Settings.Web.Pwd,
                                           QString::fromLatin1(version::ProgramVersion), message);
    if (ok) {
        AtualizarCtrlUltimos(dados, iConn, deploy, session.Settings.Web.Id);
        PrintLine(stdout, QStringLiteral("Teste de conexão executado com sucesso!"));
    } else {
        PrintLine(stderr, message);
    }
    // The connection and the project are closed on both outcomes, before the status is chosen.
    iConn.close();
    CloseProject(dados, session);
    return ok ? 0 : 1;
}

} // namespace zira
