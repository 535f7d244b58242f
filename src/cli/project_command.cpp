#include "cli/project_command.h"

#include "cli/output.h"
#include "common/message.h"
#include "db/providers.h"
#include "project/open_project.h"
#include "project/project_file.h"
#include "project/project_options.h"
#include "project/registry.h"
#include "relations/relations.h"
#include "settings/ini_file.h"
#include "settings/program_paths.h"
#include "zir/catalogue.h"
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
                         "                                  | Tabela.campo=Coluna | Tabela.campo=\n"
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

// The import table `name` names, as the catalogue spells it; empty for none.
QString CanonicalImportTable(const QString &name)
{
    for (const QString &t : ImportTargetTables()) {
        if (t.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return t;
    }
    return {};
}

QStringList TargetFieldNames(const QString &table)
{
    QStringList names;
    for (const TargetField &f : TargetFields(table))
        names << f.name;
    return names;
}

// A relation named as Tabela.campo: the import table and its relatable field
// as the catalogue spells them; false when the pair names none.
bool relationField(const QString &section, const QString &key, QString *table, QString *field)
{
    for (const QString &t : ImportTargetTables()) {
        if (t.compare(section.trimmed(), Qt::CaseInsensitive) != 0)
            continue;
        for (const TargetField &f : TargetFields(t)) {
            if (f.name.compare(key.trimmed(), Qt::CaseInsensitive) == 0) {
                *table = t;
                *field = f.name;
                return true;
            }
        }
    }
    return false;
}

int set(const QString &name, const QStringList &assignments)
{
    struct FileKey {
        QString section, key, value;
    };
    QList<FileKey> fileKeys;
    QList<FileKey> relations; // table, field, source column (empty: no relation)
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
        QString table, target;
        if (dot < 0)
            options.append({field, value});
        else if (relationField(field.left(dot), field.mid(dot + 1), &table, &target))
            relations.append({table, target, value.trimmed()});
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
    for (const FileKey &r : relations) {
        if (r.value.contains(QLatin1Char('\n')) || r.value.contains(QLatin1Char('\r')))
            return fail(QStringLiteral("O valor de %1.%2 não pode conter quebra de linha.").arg(r.section, r.key));
    }
    for (FileKey &k : fileKeys) {
        // A relative folder would mean another place to the wizard.
        if (k.section.compare(QLatin1String("Project"), Qt::CaseInsensitive) == 0
            && k.key.compare(QLatin1String("Folder"), Qt::CaseInsensitive) == 0 && !k.value.trimmed().isEmpty())
            k.value = QDir::cleanPath(QDir::current().absoluteFilePath(k.value.trimmed()));
        if (!AssignProjectKey(settings, k.section, k.key, k.value, &error)) {
            // A field-like key of an import table is a relation the table does not offer.
            const QString prefix = TargetPrefix(CanonicalImportTable(k.section));
            if (!prefix.isEmpty() && k.key.trimmed().startsWith(prefix, Qt::CaseInsensitive))
                return fail(QStringLiteral("O campo %1 não pode ser relacionado na tabela %2; campos: %3.")
                                .arg(k.key.trimmed(), CanonicalImportTable(k.section),
                                     TargetFieldNames(CanonicalImportTable(k.section)).join(QStringLiteral(", "))));
            return fail(error);
        }
    }
    if (!options.isEmpty() && !SetProjectOptions(dados, options, &error))
        return fail(error);
    if (!fileKeys.isEmpty() && !WriteProjectSettings(session.ProjectFile, settings, folder, &error))
        return fail(error);
    if (!relations.isEmpty()) {
        // The run takes these pairs as it takes the wizard's: by field name, the column as written.
        IniFile project(session.ProjectFile, IniFile::Access::Private);
        for (const FileKey &r : relations) {
            if (r.value.isEmpty())
                project.deleteKey(r.section, r.key);
            else
                project.writeString(r.section, r.key, r.value);
        }
        if (!project.flush())
            return fail(project.errorString());
    }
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
