#include "cli/update_command.h"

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
    std::fprintf(stderr, "uso: zirassist update check\n");
    return 2;
}

// Whether the line reached the stream: a closed pipe is an error too.
bool printLine(FILE *stream, const QString &text)
{
    const QByteArray line = text.toUtf8() + '\n';
    const bool written = std::fwrite(line.constData(), 1, size_t(line.size()), stream) == size_t(line.size());
    return std::fflush(stream) == 0 && written;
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
    if (check.state == UpdateCheck::State::Checking) {
        printLine(stderr, QStringLiteral("Não foi possível verificar atualizações: ") + check.error);
        return 1;
    }
    bool ok = printLine(stdout, QStringLiteral("Versão publicada: ") + check.published);
    if (check.state == UpdateCheck::State::Newer) {
        ok = printLine(stdout, QStringLiteral("Esta versão (%1) está desatualizada: %2")
                                   .arg(program, check.checkingText)) && ok;
        return ok ? 3 : 1;
    }
    ok = printLine(stdout, QStringLiteral("Esta versão (%1) está atualizada.").arg(program)) && ok;
    return ok ? 0 : 1;
}

} // namespace zira
