#include "cli/project_command.h"

#include "cli/output.h"
#include "common/message.h"
#include "db/providers.h"
#include "project/open_project.h"
#include "project/project_file.h"
#include "project/project_options.h"
#include "project/registry.h"
#include "settings/program_paths.h"
#include "zir/tdados.h"

#include <QDir>
#include <cstdio>

namespace zira {

namespace {

int usage()
{
    std::fprintf(stderr, "uso: zirassist project list\n"
                         "       zirassist project new NOME\n"
                         "       zirassist project set NOME CAMPO=VALOR... | SECAO.CHAVE=VALOR...\n"
                         "       (VALOR - : lido de uma linha da entrada padrão)\n");
    return 2;
}

int fail(const QString &message)
{
    PrintLine(stderr, message);
    return 1;
}

// The value of an assignment written "-": the next line of standard input,
// without its line break (LF or CR LF), so that a password need not stand
// among the arguments, which every local user can read. False at the end of
// the input.
bool readValueLine(QString &value)
{
    QByteArray line;
    int c = std::getc(stdin);
    if (c == EOF)
        return false;
    for (; c != EOF && c != '\n'; c = std::getc(stdin))
        line += char(c);
    if (line.endsWith('\r'))
        line.chop(1);
    value = QString::fromUtf8(line);
    return true;
}

int list()
{
    for (const ProjectEntry &entry : LoadProjectList(IniProjects()))
        if (!PrintLine(stdout, entry.id + QLatin1Char('\t') + entry.name))
            return fail(QStringLiteral("Não foi possível escrever na saída padrão."));
    return 0;
}

int create(const QString &name)
{
    StderrMessageSink sink;
    const QString folder = ProgramFolder();
    const QString id = CreateProjectWithFolder(IniProjects(), folder, name, sink);
    if (id.isEmpty())
        return 1;
    // Opening creates the staging database.
    ProjectSession session;
    TDados dados(DetectInstalledProviders(), &sink, ProgramKeepsChangeLog());
    if (!OpenProject(dados, session, {id, name.trimmed()}, folder, sink))
        return 1;
    CloseProject(dados, session);
    return PrintLine(stdout, id) ? 0 : 1;
}

int set(const QString &name, const QStringList &assignments)
{
    struct FileKey {
        QString section, key, value;
    };
    QList<FileKey> fileKeys;
    QList<QPair<QString, QString>> options;
    for (const QString &arg : assignments) {
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        const QString field = arg.left(eq).trimmed();
        if (eq <= 0 || field.isEmpty())
            return usage();
        QString value = arg.mid(eq + 1);
        if (value == QLatin1String("-") && !readValueLine(value))
            return fail(QStringLiteral("Falta na entrada padrão a linha com o valor de %1.").arg(field));
        const qsizetype dot = field.indexOf(QLatin1Char('.'));
        if (dot < 0)
            options.append({field, value});
        else
            fileKeys.append({field.left(dot), field.mid(dot + 1), value});
    }

    const QList<ProjectEntry> projects = LoadProjectList(IniProjects());
    const qsizetype index = FindProjectName(projects, name.trimmed());
    if (index < 0)
        return fail(QStringLiteral("Projeto \"%1\" não encontrado.").arg(name.trimmed()));

    StderrMessageSink sink;
    const QString folder = ProgramFolder();
    ProjectSession session;
    TDados dados(DetectInstalledProviders(), &sink, ProgramKeepsChangeLog());
    if (!OpenProject(dados, session, projects.at(index), folder, sink))
        return 1;

    // Every value is checked before the first one is written.
    ProjectSettings settings = session.Settings;
    QString error;
    for (FileKey &k : fileKeys) {
        // A relative folder would mean another place to the wizard.
        if (k.section.compare(QLatin1String("Project"), Qt::CaseInsensitive) == 0
            && k.key.compare(QLatin1String("Folder"), Qt::CaseInsensitive) == 0 && !k.value.trimmed().isEmpty())
            k.value = QDir::cleanPath(QDir::current().absoluteFilePath(k.value.trimmed()));
        if (!AssignProjectKey(settings, k.section, k.key, k.value, &error))
            return fail(error);
    }
    if (!options.isEmpty() && !SetProjectOptions(dados, options, &error))
        return fail(error);
    if (!fileKeys.isEmpty() && !WriteProjectSettings(session.ProjectFile, settings, folder, &error))
        return fail(error);
    CloseProject(dados, session);
    return 0;
}

} // namespace

int RunProjectCommand(const QStringList &args)
{
    const QString action = args.value(0);
    if (action == QLatin1String("list") && args.size() == 1)
        return list();
    if (action == QLatin1String("new") && args.size() == 2 && !args.at(1).trimmed().isEmpty())
        return create(args.at(1));
    if (action == QLatin1String("set") && args.size() >= 3 && !args.at(1).trimmed().isEmpty())
        return set(args.at(1), args.mid(2));
    return usage();
}

} // namespace zira
