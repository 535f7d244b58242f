/*
 * Carries out the "project" subcommand's actions on projects in the program's project list:
 * listing, creating, configuring, inspecting, renaming, deleting and clearing. RunProjectCommand
 * checks each action's word and argument count and hands it to one helper. Most helpers find the
 * project by name, open it with its staging database through a TDados and a ProjectSession, act,
 * and close it. The core's messages go to standard error through a sink. Confirmation questions go
 * through ConfirmingSink, which answers Yes for --yes or asks on the terminal.
 */
#include "cli/project_command.h"

#include "cli/help.h"
#include "cli/output.h"
#include "cli/progress_line.h"
#include "common/message.h"
#include "db/connection.h"
#include "db/database.h"
#include "db/providers.h"
#include "project/open_project.h"
#include "project/project_file.h"
#include "project/project_options.h"
#include "project/project_log.h"
#include "project/registry.h"
#include "relations/relations.h"
#include "review/table_data.h"
#include "schema/staging.h"
#include "settings/ini_file.h"
#include "settings/program_paths.h"
#include "zir/catalogue.h"
#include "zir/tdados.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

namespace zira {

namespace {

int usage(const QString &why = QString())
{
    return UsageError(QStringLiteral("project"), why);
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
    // End of input at once gives false; an empty line (just LF) still gives true with an empty
    // value.
    if (c == EOF)
        return false;
    // A last line without LF ends at end of input and is still taken.
    for (; c != EOF && c != '\n'; c = std::getc(stdin))
        line += char(c);
    // With CR LF input the CR is left before the LF and is dropped: "abc\r\n" gives "abc".
    if (line.endsWith('\r'))
        line.chop(1);
    value = QString::fromUtf8(line);
    return true;
}

int list()
{
    // One tab-separated line per project, id then name; the first failed write stops the listing
    // with status 1.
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
    // An empty id is taken as failure; nothing more is reported here.
    if (id.isEmpty())
        return 1;
    // Opening creates the staging database.
    ProjectSession session;
    TDados dados(DetectInstalledProviders(), &sink, ProgramKeepsChangeLog());
    // The project is opened by the id just returned and the trimmed name.
    if (!OpenProject(dados, session, {id, name.trimmed()}, folder, sink))
        return 1;
    CloseProject(dados, session);
    // The new id is printed only after the project has opened and closed; a failed write gives
    // status 1.
    return PrintLine(stdout, id) ? 0 : 1;
}

// The import table `name` names, as the catalogue spells it; empty for none.
QString CanonicalImportTable(const QString &name)
{
    for (const QString &t : ImportTargetTables()) {
        // The name is trimmed and compared without letter case; the catalogue's own spelling is
        // what is returned.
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
        // Both section and key are trimmed and compared without letter case; only a field the
        // catalogue lists for the matching import table qualifies.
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
    // Assignments fall into three kinds: a name without a dot is a project option, Tabela.campo
    // naming a relatable field is a relation, and any other dotted name is a key of the project
    // file.
    for (const QString &arg : assignments) {
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        const QString field = arg.left(eq).trimmed();
        // Without '=', left(-1) is the whole argument, so eq itself must be checked: -1 (no '=')
        // and 0 ("=x") are both usage errors.
        if (eq <= 0 || field.isEmpty())
            return usage();
        QString value = arg.mid(eq + 1);
        // Each "-" takes the next line of standard input in argument order, so A=- B=- read two
        // lines.
        if (value == QLatin1String("-") && !readValueLine(value))
            return fail(QStringLiteral("Falta na entrada padrão a linha com o valor de %1.").arg(field));
        // Only the first dot splits, so "Secao.Chave.X" keeps "Chave.X" as the key.
        const qsizetype dot = field.indexOf(QLatin1Char('.'));
        QString table, target;
        if (dot < 0)
            options.append({field, value});
        else if (relationField(field.left(dot), field.mid(dot + 1), &table, &target))
            relations.append({table, target, value.trimmed()});
        else
            fileKeys.append({field.left(dot), field.mid(dot + 1), value});
    }

    // All parsing and every read from standard input come before the project is looked up.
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
        // Relation values are written as single lines of the project file, so CR or LF is refused.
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
            // Only when the section names an import table and the key starts with its field prefix
            // is the relation message given; otherwise AssignProjectKey's own error is shown.
            if (!prefix.isEmpty() && k.key.trimmed().startsWith(prefix, Qt::CaseInsensitive))
                return fail(QStringLiteral("O campo %1 não pode ser relacionado na tabela %2; campos: %3.")
                                .arg(k.key.trimmed(), CanonicalImportTable(k.section),
                                     TargetFieldNames(CanonicalImportTable(k.section)).join(QStringLiteral(", "))));
            return fail(error);
        }
    }
    // Writes go in this order: options into the opened project's data, then the project file's
    // keys, then the relations. A failure stops the later writes and leaves the earlier ones in
    // place.
    if (!options.isEmpty() && !SetProjectOptions(dados, options, &error))
        return fail(error);
    if (!fileKeys.isEmpty() && !WriteProjectSettings(session.ProjectFile, settings, folder, &error))
        return fail(error);
    if (!relations.isEmpty()) {
        // The run takes these pairs as it takes the wizard's: by field name, the column as written.
        IniFile project(session.ProjectFile, IniFile::Access::Private);
        for (const FileKey &r : relations) {
            // An empty column removes the relation, which is what "Tabela.campo=" asks for.
            if (r.value.isEmpty())
                project.deleteKey(r.section, r.key);
            else
                project.writeString(r.section, r.key, r.value);
        }
        // Nothing reaches the file until flush; its error text is reported with status 1.
        if (!project.flush())
            return fail(project.errorString());
    }
    CloseProject(dados, session);
    return 0;
}


// The project named `name` (letter case ignored); its absence is said.
bool findProject(const QString &name, ProjectEntry &entry)
{
    const QList<ProjectEntry> projects = LoadProjectList(IniProjects());
    const qsizetype index = FindProjectName(projects, name.trimmed());
    if (index < 0) {
        PrintLine(stderr, QStringLiteral("Projeto \"%1\" não encontrado.").arg(name.trimmed()));
        return false;
    }
    entry = projects.at(index);
    return true;
}

// Questions answered by --yes, else asked on the terminal; without either
// the answer is No, with a word on how to confirm.
class ConfirmingSink : public CommandSink {
public:
    explicit ConfirmingSink(bool yes) : m_yes(yes) {}
    int ExibeMensagem(const QString &text, MessageKind kind, MessageButtons buttons, int helpContext) override
    {
        // Only confirmations are taken over; every other message follows CommandSink, with its
        // quiet and failed handling.
        if (kind != MessageKind::Confirmation)
            return CommandSink::ExibeMensagem(text, kind, buttons, helpContext);
        if (m_yes)
            return MsgResult::Yes;
        // Standard input is checked, not output, because the answer is read from it; piped input
        // is never read as an answer.
        if (!ProgressLine::IsTerminal(stdin)) {
            PrintLine(stderr, text);
            PrintLine(stderr, QStringLiteral("Fora de um terminal, confirme com --yes."));
            return MsgResult::No;
        }
        std::fprintf(stderr, "%s [s/N] ", qUtf8Printable(text));
        std::fflush(stderr);
        QString answer;
        // End of input counts as No.
        if (!readValueLine(answer))
            return MsgResult::No;
        const QString a = answer.trimmed().toLower();
        // Trimmed and without letter case: s, sim, y or yes mean Yes; anything else, an empty line
        // included, is No.
        return a == QLatin1String("s") || a == QLatin1String("sim") || a == QLatin1String("y")
                || a == QLatin1String("yes")
            ? MsgResult::Yes
            : MsgResult::No;
    }

private:
    bool m_yes;
};

// "--yes" taken out of `args`; whether it was there.
bool takeYes(QStringList &args)
{
    // Every occurrence of both spellings is removed wherever it stands, so "--yes NAME" and "NAME
    // -y" both work; the removal counts tell whether any was there.
    return args.removeAll(QStringLiteral("--yes")) + args.removeAll(QStringLiteral("-y")) > 0;
}

int rename(const QString &oldName, const QString &newName)
{
    ProjectEntry entry;
    if (!findProject(oldName, entry))
        return 1;
    // The old name is checked first, so an unknown project is reported before an empty new name.
    if (newName.trimmed().isEmpty())
        return usage(QStringLiteral("O novo nome está vazio."));
    // The wizard renames the project it holds open: so does this.
    bool busy = false;
    QString error;
    // With Wait::No a project held open elsewhere fails at once; `busy` tells that case apart from
    // other lock errors, which come with `error`.
    const FileLock lock =
        FileLock::acquire(PathsOf(ProgramFolder(), entry.id).LockFile, FileLock::Wait::No, &busy, &error);
    if (!lock.isHeld())
        return fail(busy ? ProjectBusyMessage(entry.name)
                         : QStringLiteral("Não foi possível bloquear o projeto \"%1\": %2").arg(entry.name, error));
    CommandSink sink;
    // `lock` stays held until the function returns, so the whole rename runs under it.
    return RenameProject(IniProjects(), entry.id, newName, sink) ? 0 : 1;
}

int remove(QStringList args)
{
    const bool yes = takeYes(args);
    // Once --yes is taken out, exactly one non-blank name must remain.
    if (args.size() != 1 || args.at(0).trimmed().isEmpty())
        return usage();
    ProjectEntry entry;
    if (!findProject(args.at(0), entry))
        return 1;
    ConfirmingSink sink(yes);
    if (!DeleteProject(IniProjects(), ProgramFolder(), entry, sink))
        return 1;
    // The log path is printed because the project's log stays on disk after the deletion.
    PrintLine(stdout, QStringLiteral("Projeto \"%1\" excluído; o log %2 ficou.")
                          .arg(entry.name, QDir::toNativeSeparators(PathsOf(ProgramFolder(), entry.id).ProjectLogFile)));
    return 0;
}

int clear(QStringList args)
{
    const bool yes = takeYes(args);
    // A project name and at least one table name are needed, --yes anywhere among them.
    if (args.size() < 2 || args.at(0).trimmed().isEmpty())
        return usage();
    ProjectEntry entry;
    if (!findProject(args.at(0), entry))
        return 1;
    ConfirmingSink sink(yes);
    const QString folder = ProgramFolder();
    ProjectSession session;
    TDados dados(DetectInstalledProviders(), &sink, ProgramKeepsChangeLog());
    if (!OpenProject(dados, session, entry, folder, sink))
        return 1;
    ProjectCloser closer{dados, session};

    // The project's own tables only, as the wizard offers them.
    QStringList tables;
    for (const QString &wanted : args.mid(1)) {
        QString found;
        // Matching ignores letter case and keeps the project's spelling; a table named twice is
        // cleared once.
        for (const QString &t : session.TableNames)
            if (t.compare(wanted.trimmed(), Qt::CaseInsensitive) == 0)
                found = t;
        if (found.isEmpty())
            return fail(QStringLiteral("A tabela \"%1\" não é deste projeto. Tabelas: %2.")
                            .arg(wanted.trimmed(), session.TableNames.join(QStringLiteral(", "))));
        if (!tables.contains(found))
            tables << found;
    }
    // One confirmation covers all the tables; without --yes and off a terminal the answer is No
    // and the status is 1.
    if (sink.ExibeMensagem(QStringLiteral("Confirmar o apagamento de dados das tabelas selecionadas?"),
                           MessageKind::Confirmation, Btn::Yes | Btn::No, 0)
        != MsgResult::Yes)
        return 1;
    const int cleared = DeleteTableRecords(dados, tables, sink);
    // Only the first `cleared` names are reported as cleared; fewer cleared than asked gives
    // status 1.
    if (cleared > 0)
        PrintLine(stdout, QStringLiteral("Dados apagados: %1.").arg(tables.mid(0, cleared).join(QStringLiteral(", "))));
    return cleared == tables.size() ? 0 : 1;
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("sim") : QStringLiteral("não");
}

QString destinationText(const ProjectSession &session)
{
    const DeliveryDestination d = DestinationOf(session.Settings);
    const ProjectSettings::SzirKeys &szir = session.Settings.SZIR;
    switch (d.kind) {
    case Destination::Archive:
        return QStringLiteral("arquivo KPX; enviar por e-mail: %1").arg(yesNo(d.sendEmail));
    case Destination::Database: {
        // Only the parts that are set are listed, joined by "; ", so a database destination with
        // nothing filled in shows just "base de dados".
        QStringList parts{QStringLiteral("base de dados")};
        if (szir.Engine != EngineChoice::None)
            parts << EngineChoiceName(szir.Engine);
        if (!szir.Server.isEmpty())
            parts << QStringLiteral("servidor %1").arg(szir.Server);
        if (!szir.Database.isEmpty())
            parts << QStringLiteral("base %1").arg(szir.Database);
        if (!szir.Username.isEmpty())
            parts << QStringLiteral("usuário %1").arg(szir.Username);
        return parts.join(QStringLiteral("; "));
    }
    case Destination::Online:
        return QStringLiteral("base online; usuário %1").arg(d.syncId.isEmpty() ? QStringLiteral("(nenhum)") : d.syncId);
    case Destination::None:
        break;
    }
    // Destination::None, and any kind the switch does not name, ends here.
    return QStringLiteral("nenhum (os dados ficam na base do projeto)");
}

// The last run in the log: its first line and the lines that tell how it
// ended.
QStringList lastRunSummary(const QStringList &log)
{
    qsizetype start = -1;
    // The scan runs from the end, so the latest run start is found, and it stops at the first hit.
    for (qsizetype i = log.size() - 1; i >= 0 && start < 0; --i)
        if (log.at(i).contains(QStringLiteral(" Iniciando validação ")))
            start = i;
    if (start < 0)
        return {};
    static const char *const kEnds[] = {"Processo ", "Foram ", "Registros rejeitados", "Nenhum destino", "E-mail",
                                        "Não há dados válidos"};
    QStringList summary{log.at(start)};
    // The run's last line says where its delivery went, whatever it says.
    for (qsizetype i = start + 1; i < log.size(); ++i) {
        // The log's last line is kept whatever it says; earlier lines are kept only when they
        // start with one of kEnds once their first space-delimited word is dropped.
        if (i == log.size() - 1) {
            summary << log.at(i);
            break;
        }
        // section(' ', 1) drops everything up to and including the first space.
        const QString text = log.at(i).section(QLatin1Char(' '), 1);
        for (const char *end : kEnds)
            if (text.startsWith(QString::fromUtf8(end))) {
                summary << log.at(i);
                break;
            }
    }
    return summary;
}

int show(const QString &name)
{
    ProjectEntry entry;
    if (!findProject(name, entry))
        return 1;
    CommandSink sink;
    const QString folder = ProgramFolder();
    ProjectSession session;
    TDados dados(DetectInstalledProviders(), &sink, ProgramKeepsChangeLog());
    if (!OpenProject(dados, session, entry, folder, sink))
        return 1;
    // All lines are gathered first and the project is closed before anything is printed, so a
    // failed write leaves no project open.
    QStringList out;
    out << QStringLiteral("Projeto: %1").arg(session.ProjectName) << QStringLiteral("Id: %1").arg(session.ProjectSection)
        << QStringLiteral("Destino: %1").arg(destinationText(session));
    out << QStringLiteral("Tabelas: %1").arg(session.TableNames.join(QStringLiteral(", ")));
    const IniFile ini(session.ProjectFile);
    for (const QString &table : session.TableNames) {
        // A table without its own settings appears in the "Tabelas" line but gets no detail block.
        if (!session.Settings.Tables.contains(table))
            continue;
        const TableSettings t = session.Settings.table(table);
        out << QStringLiteral("  %1").arg(table);
        QString source = t.Database.isEmpty() ? QStringLiteral("(nenhuma)") : t.Database;
        if (!t.Table.isEmpty())
            source += QStringLiteral(" [%1]").arg(t.Table);
        out << QStringLiteral("    Fonte: %1").arg(source);
        QString rules = t.UpdateOnly ? QStringLiteral("apenas atualizar") : QStringLiteral("sobrepor todos os dados");
        rules += t.IgnoreEmpty ? QStringLiteral("; campos vazios ignorados") : QStringLiteral("; campos vazios gravados");
        if (t.CodbarAuto)
            rules += QStringLiteral("; código de barras sequencial a partir de %1").arg(t.CodbarStart.trimmed());
        out << QStringLiteral("    Regras: %1").arg(rules);
        QStringList pairs;
        // Relations are read straight from the project file: only catalogue fields with a key
        // there are shown, with the column as written.
        for (const TargetField &f : TargetFields(table))
            if (ini.keyExists(table, f.name))
                pairs << f.name + QLatin1Char('=') + ini.readString(table, f.name);
        out << QStringLiteral("    Relações: %1")
                   .arg(pairs.isEmpty() ? QStringLiteral("(nenhuma)") : pairs.join(QStringLiteral(", ")));
    }
    // A run whose start line is not among the lines LoadLogTail returns is shown as none.
    const QStringList summary = lastRunSummary(LoadLogTail(session.ProjectLogFile, 5000));
    out << QStringLiteral("Última execução:%1").arg(summary.isEmpty() ? QStringLiteral(" (nenhuma)") : QString());
    for (const QString &line : summary)
        out << QStringLiteral("  ") + line;
    out << QStringLiteral("Arquivos:") << QStringLiteral("  Base do projeto: %1").arg(QDir::toNativeSeparators(session.StagingDatabaseFile))
        << QStringLiteral("  Arquivo do projeto: %1").arg(QDir::toNativeSeparators(session.ProjectFile))
        << QStringLiteral("  Log: %1").arg(QDir::toNativeSeparators(session.ProjectLogFile))
        << QStringLiteral("  Pasta: %1").arg(QDir::toNativeSeparators(session.ProjectFolder));
    CloseProject(dados, session);
    for (const QString &line : out)
        if (!PrintLine(stdout, line))
            return fail(QStringLiteral("Não foi possível escrever na saída padrão."));
    return 0;
}

QString kindOf(const QString &declaredType)
{
    const QString t = declaredType.toUpper();
    // BIT is tested first, so a bit column is never taken for a number.
    if (t.startsWith(QLatin1String("BIT")))
        return QStringLiteral("lógico (1/0)");
    if (t.contains(QLatin1String("CHAR")))
        return QStringLiteral("texto %1").arg(t.section(QLatin1Char('('), 1).chopped(1));
    if (t.startsWith(QLatin1String("TEXT")) || t.startsWith(QLatin1String("MEMO")))
        return QStringLiteral("texto");
    if (t.startsWith(QLatin1String("INT")) || t.startsWith(QLatin1String("SMALLINT"))
        || t.startsWith(QLatin1String("TINYINT")))
        return QStringLiteral("inteiro");
    if (t.startsWith(QLatin1String("DATE")))
        return QStringLiteral("data");
    // Any type not matched above, a decimal for instance, is described as a number.
    return QStringLiteral("número");
}

int fields(const QString &what)
{
    QStringList out;
    const auto keyLine = [](const ProjectKeyName &k) {
        QString kind = k.boolean ? QStringLiteral("lógico (1/0)") : QStringLiteral("texto");
        // Engine keys get their allowed values in place of a plain text kind.
        if (k.name.endsWith(QLatin1String(".Engine")))
            kind = QStringLiteral("ACCESS, SQLSERVER, MYSQL ou vazio");
        return k.name + QLatin1Char('\t') + kind;
    };
    if (what.compare(QLatin1String("options"), Qt::CaseInsensitive) == 0) {
        out << QStringLiteral("# Opções do projeto: project set NOME CAMPO=VALOR");
        // The option tables as a staging database holds them after every
        // schema step: a new one, made and upgraded in a scratch folder.
        const QTemporaryDir scratch;
        CommandSink sink;
        Database db;
        bool newer = false;
        if (!scratch.isValid()
            || !OpenStaging(db, DetectInstalledProviders(), EmbeddedConnection(scratch.filePath(QStringLiteral("o.mdb"))),
                            sink, newer))
            return 1;
        QStringList seen;
        try {
            for (const QString &table : {QStringLiteral("Opcoes"), QStringLiteral("OpcoesExtras")}) {
                for (const ColumnInfo &c : db.columns(table)) {
                    // Auto-increment and key columns cannot be set, and a column found in both
                    // tables is listed once, from the first.
                    if (c.autoIncrement || c.pkPosition > 0 || seen.contains(c.name, Qt::CaseInsensitive))
                        continue;
                    seen << c.name;
                    QString kind = kindOf(c.declaredType);
                    // These two columns are given their allowed ranges in place of the kind taken
                    // from the column's type.
                    if (c.name.compare(QLatin1String("opc_TabPreco"), Qt::CaseInsensitive) == 0)
                        kind = QStringLiteral("0, 1 ou 2");
                    else if (c.name.compare(QLatin1String("opc_Preco"), Qt::CaseInsensitive) == 0)
                        kind = QStringLiteral("0 a 4");
                    out << c.name + QLatin1Char('\t') + kind;
                }
            }
        } catch (const DbError &e) {
            return fail(e.message());
        }
        // The scratch database is closed here, before `scratch` removes its folder when it goes
        // out of scope.
        db.close();
        out << QStringLiteral("# Arquivo do projeto: project set NOME SECAO.CHAVE=VALOR");
        for (const ProjectKeyName &k : ProjectFileKeys())
            out << keyLine(k);
    } else {
        const TableDef *def = FindTable(what.trimmed());
        // Only tables the catalogue marks as import targets are accepted; the error lists them,
        // and "options", as valid choices.
        if (!def || !def->importTarget)
            return fail(QStringLiteral("Tabela desconhecida: %1. Tabelas: %2; ou options.")
                            .arg(what.trimmed(), ImportTargetTables().join(QStringLiteral(", "))));
        out << QStringLiteral("# Seção %1 do arquivo do projeto: project set NOME %1.CHAVE=VALOR").arg(def->name);
        for (const ProjectKeyName &k : TableSectionKeys())
            out << keyLine({def->name + QLatin1Char('.') + k.name, k.boolean});
        out << QStringLiteral("# Relações: project set NOME %1.campo=Coluna (%1.campo= desfaz)").arg(def->name);
        for (const TargetField &f : TargetFields(def->name))
            out << def->name + QLatin1Char('.') + f.name + QLatin1Char('\t') + f.displayName;
    }
    for (const QString &line : out)
        if (!PrintLine(stdout, line))
            return fail(QStringLiteral("Não foi possível escrever na saída padrão."));
    return 0;
}

} // namespace

int RunProjectCommand(const QStringList &args)
{
    // value(0) gives an empty action when there are no arguments, which leads to the plain usage.
    const QString action = args.value(0);
    if (action == QLatin1String("list") && args.size() == 1)
        return list();
    if (action == QLatin1String("new") && args.size() == 2 && !args.at(1).trimmed().isEmpty())
        return create(args.at(1));
    if (action == QLatin1String("set") && args.size() >= 3 && !args.at(1).trimmed().isEmpty())
        return set(args.at(1), args.mid(2));
    if (action == QLatin1String("fields") && args.size() == 2)
        return fields(args.at(1));
    if (action == QLatin1String("show") && args.size() == 2 && !args.at(1).trimmed().isEmpty())
        return show(args.at(1));
    if (action == QLatin1String("rename") && args.size() == 3 && !args.at(1).trimmed().isEmpty())
        return rename(args.at(1), args.at(2));
    // delete and clear check their own arguments, because --yes may stand anywhere among them.
    if (action == QLatin1String("delete"))
        return remove(args.mid(1));
    if (action == QLatin1String("clear"))
        return clear(args.mid(1));
    static const QStringList kActions{QStringLiteral("list"),   QStringLiteral("new"),    QStringLiteral("set"),
                                      QStringLiteral("fields"), QStringLiteral("show"),   QStringLiteral("rename"),
                                      QStringLiteral("delete"), QStringLiteral("clear")};
    // No action, or a known action with the wrong arguments, gets the plain usage; only an unknown
    // word gets a reason.
    if (action.isEmpty() || kActions.contains(action))
        return usage();
    return usage(QStringLiteral("Ação desconhecida: project %1").arg(action));
}

} // namespace zira
