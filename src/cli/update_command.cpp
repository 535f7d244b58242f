/*
 * Handles "update check": it reads the deploy settings from the settings file, passes the web
 * service URL and this program's version to VerificaAtualizacao, and turns the UpdateCheck it
 * returns into printed lines and an exit code.
 */
#include "cli/update_command.h"

#include "cli/help.h"
#include "cli/output.h"
#include "delivery/deploy_settings.h"
#include "net/web.h"
#include "settings/ini_file.h"
#include "settings/program_paths.h"
#include "zira_version.h"

#include <cstdio>

namespace zira {

namespace {

int usage()
{
    return UsageError(QStringLiteral("update"));
}

} // namespace

int RunUpdateCommand(const QStringList &args)
{
    if (args.size() != 1 || args.first() != QLatin1String("check"))
        return usage();
    const IniFile settings(SettingsFile());
    const DeploySettings deploy = ReadDeploySettings(settings);
    const QString program = QString::fromLatin1(version::ProgramVersion);
    bool ProgramaAtualizado = false;
    const UpdateCheck check = VerificaAtualizacao(deploy.webServiceUrl, program, ProgramaAtualizado);
    // A result still in the Checking state means no answer was obtained, so its error text goes to
    // standard error and the exit code is 1.
    if (check.state == UpdateCheck::State::Checking) {
        PrintLine(stderr, QStringLiteral("Não foi possível verificar atualizações: ") + check.error);
        return 1;
    }
    bool ok = PrintLine(stdout, QStringLiteral("Versão publicada: ") + check.published);
    if (check.state == UpdateCheck::State::Newer) {
        ok = PrintLine(stdout, QStringLiteral("Esta versão (%1) está desatualizada: %2")
                                   .arg(program, check.checkingText)) && ok;
        // Every print must succeed for the status to stand: a failed write turns 3, or 0 below,
        // into 1.
        return ok ? 3 : 1;
    }
    ok = PrintLine(stdout, QStringLiteral("Esta versão (%1) está atualizada.").arg(program)) && ok;
    return ok ? 0 : 1;
}

} // namespace zira
