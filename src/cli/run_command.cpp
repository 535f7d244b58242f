/*
 * Runs one import from the command line. parse turns the arguments into Options. RunRunCommand
 * opens the registered project and its table, picks and opens the source file, settles the text
 * layout and the relations, writes the source choice and relations back to the project file, and
 * hands a RunPlan to RunValidation. CommandProgress carries log lines to standard output and to
 * the project's log file, and draws the progress line on standard error. CommandDecisions answers
 * the validation's questions from --decide. Rules given as options are applied to a copy of the
 * table's settings, so the stored rules stay as they were.
 */
#include "cli/run_command.h"

#include "cli/help.h"
#include "cli/output.h"
#include "cli/progress_line.h"
#include "common/message.h"
#include "db/providers.h"
#include "delivery/deploy_settings.h"
#include "delivery/run_deliveries.h"
#include "sources/sheet_names.h"
#include "sources/source_detect.h"
#include "project/open_project.h"
#include "project/project_file.h"
#include "project/project_log.h"
#include "project/registry.h"
#include "relations/relations.h"
#include "settings/ini_file.h"
#include "settings/program_paths.h"
#include "validation/run.h"
#include "zir/catalogue.h"
#include "zir/tdados.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <optional>

namespace zira {

namespace {

// The log line that says which rules a run follows.
QString RunModeText(const TableSettings &rules)
{
    // Built from three rule fields in a fixed order: the mode, then empty fields, then the bar
    // code only when CodbarAuto is set. For example, update-only with empty fields ignored and no
    // bar code gives "Modo: apenas atualizar; campos vazios ignorados."
    QString text = rules.UpdateOnly ? QStringLiteral("Modo: apenas atualizar")
                                    : QStringLiteral("Modo: sobrepor todos os dados");
    text += rules.IgnoreEmpty ? QStringLiteral("; campos vazios ignorados") : QStringLiteral("; campos vazios gravados");
    if (rules.CodbarAuto)
        text += QStringLiteral("; código de barras sequencial a partir de %1").arg(rules.CodbarStart.trimmed());
    return text + QLatin1Char('.');
}

// Every usage failure of run goes through here, so a nonzero return from parse is the usage error
// code, and RunRunCommand passes it on unchanged.
int usage(const QString &why = {})
{
    return UsageError(QStringLiteral("run"), why);
}

// Log lines to standard output as they come, and to the project's log file
// a few times a second (a killed run loses at most the last moment of it;
// opening the file per line would cost a run with many decisions dearly).
// On a terminal, standard error shows the progress line of the phase in hand.
class CommandProgress : public ProgressSink {
public:
    // The clock starts here, so the first flush comes at the first line logged 250 ms or more
    // after construction, or at the 256th queued line, whichever comes first.
    CommandProgress(const QString &logFile, ProgressLine &line, bool quiet, bool mailsArchive)
        : m_logFile(logFile), m_line(line), m_quiet(quiet), m_mailsArchive(mailsArchive)
    {
        m_clock.start();
    }
    // The time check runs only when a line is logged, so the last lines of a run reach the file
    // only through this final flush.
    ~CommandProgress() override { flush(); }
    void showProgress(const ProgressView &view) override
    {
        // Each working phase gives the line its own label with position and maximum; any phase not
        // listed ends the line.
        switch (view.phase) {
        case Phase::Validating:
            m_line.update(QStringLiteral("Validação"), view.position, view.maximum);
            break;
        case Phase::Archive:
            m_line.update(QStringLiteral("Exportação"), view.position, view.maximum);
            break;
        case Phase::DatabaseLoad:
            m_line.update(QStringLiteral("Carga na base"), view.position, view.maximum);
            break;
        case Phase::OnlineLoad:
            m_line.update(QStringLiteral("Carga online"), view.position, view.maximum);
            break;
        case Phase::Delivered:
            // The archive is written; what follows, when it is mailed, is the mail.
            if (m_mailsArchive && m_line.phase() == QStringLiteral("Exportação"))
                m_line.update(QStringLiteral("E-mail"), 0, 0);
            else
                m_line.finish();
            break;
        default:
            m_line.finish();
            break;
        }
    }
    // Counted rows are shown under the validation label whatever phase the line was in; the third
    // argument is not used.
    void recordProgress(int current, int total, qint64) override
    {
        m_line.update(QStringLiteral("Validação"), current, total);
    }
    bool yieldToUser() override
    {
        m_line.tick();
        return false;
    }
    // When not quiet, the progress line is cleared, the log line printed and the progress line
    // drawn again, so the two never share a terminal row. The line is queued for the file even
    // when quiet. For example, 100 lines within 100 ms are only queued, and the next one at 300 ms
    // flushes all 101.
    void logLine(const QString &line) override
    {
        if (!m_quiet) {
            m_line.clear();
            PrintLine(stdout, line);
            m_line.redraw();
        }
        m_pending << line;
        if (m_pending.size() >= 256 || m_clock.elapsed() >= 250)
            flush();
    }
    // All queued lines are appended in one call. On failure the error is printed only once per
    // object (m_reported), and the lines are dropped either way, so a failing log file neither
    // floods standard error nor grows the queue. The timer restarts in both cases.
    void flush()
    {
        QString error;
        if (!AppendLogLines(m_logFile, m_pending, &error) && !m_reported) {
            m_reported = true;
            m_line.clear();
            PrintLine(stderr, error);
        }
        m_pending.clear();
        m_clock.restart();
    }

private:
    QString m_logFile;
    ProgressLine &m_line;
    bool m_quiet;
    bool m_mailsArchive;
    QStringList m_pending;
    QElapsedTimer m_clock;
    bool m_reported = false;
};

// Every question answered from --decide, else by the default decision.
class CommandDecisions : public DecisionProvider {
public:
    // remember is always cleared, so no answer is carried past this request. The answer is looked
    // up by the request's kind: with --decide 4=5, a kind 4 request gets 5 and a kind 1 request
    // gets the fallback, which is Ignore unless --default-decision cancel was given.
    int AskDecision(const DecisionRequest &request, bool *remember) override
    {
        *remember = false;
        return answers.value(request.kind, fallback);
    }
    bool asksPerson() const override { return false; }
    bool wantsRows() const override { return false; }
    // Filled from Options::decide and Options::fallback before the run starts.
    QMap<int, int> answers;
    int fallback = Decide::Ignore;
};

// A rule given on the command line applies to that run only: unset, the
// project file's rule holds.
struct Options {
    QString project, table, source, sheet;
    // An empty optional means the option was not given and the project's rule holds.
    // --overwrite/--update and --ignore-empty/--no-ignore-empty set it, and the last one given
    // wins.
    std::optional<bool> updateOnly, ignoreEmpty;
    // Set together with barcodeStart. It also keeps the run from storing the next bar code in the
    // project afterwards.
    bool barcodeGiven = false;
    bool relateAuto = false; // relate by names afresh, the stored relations set aside
    QString barcodeStart;
    QMap<int, int> decide;
    int fallback = Decide::Ignore;
    bool quiet = false;
    int layout = -1; // a text entry for this run's read, -1: none given
};

// "1=1,4=5": kinds and decisions; Editar and answers a kind does not allow
// are usage errors.
bool parseDecide(const QString &text, QMap<int, int> &out, QString *why)
{
    // Items are split on commas with empty items skipped, so "1=1,,4=5" reads like "1=1,4=5". Each
    // item must split into exactly two integers. A kind given twice keeps its last decision, since
    // QMap::insert replaces the earlier one.
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList kv = item.split(QLatin1Char('='));
        bool okK = false, okD = false;
        const int kind = kv.value(0).trimmed().toInt(&okK);
        const int decision = kv.value(1).trimmed().toInt(&okD);
        if (kv.size() != 2 || !okK || !okD) {
            *why = QStringLiteral("Decisão inválida: \"%1\" (use TIPO=DECISÃO, por exemplo 4=5).").arg(item);
            return false;
        }
        if (decision == Decide::Edit) {
            *why = QStringLiteral("A decisão 4 (Editar) não pode ser usada na linha de comando.");
            return false;
        }
        // The allowed list is looked up per kind. The message lists it without Edit, which is
        // refused above in any case.
        const QList<int> allowed = AllowedDecisions(kind);
        if (!allowed.contains(decision)) {
            QStringList names;
            for (int d : allowed) {
                if (d != Decide::Edit)
                    names << QString::number(d);
            }
            *why = QStringLiteral("Decisão %1 não permitida para o tipo %2; use %3.")
                       .arg(decision)
                       .arg(kind)
                       .arg(names.join(QStringLiteral(", ")));
            return false;
        }
        out.insert(kind, decision);
    }
    return true;
}

int parse(const QStringList &args, Options &o)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // value takes the next argument and moves i past it. It returns false when the option is
        // the last argument, so "--table" with nothing after it is a usage error.
        const auto value = [&](QString &into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        QString v;
        if (a == u"--project") {
            if (!value(o.project))
                return usage();
        } else if (a == u"--table") {
            if (!value(o.table))
                return usage();
        } else if (a == u"--source") {
            if (!value(o.source))
                return usage();
        } else if (a == u"--sheet") {
            if (!value(o.sheet))
                return usage();
        } else if (a == u"--overwrite") {
            o.updateOnly = false;
        } else if (a == u"--update") {
            o.updateOnly = true;
        } else if (a == u"--no-ignore-empty") {
            o.ignoreEmpty = false;
        } else if (a == u"--ignore-empty") {
            o.ignoreEmpty = true;
        } else if (a == u"--barcode-start") {
            if (!value(o.barcodeStart) || o.barcodeStart.trimmed().isEmpty())
                return usage();
            o.barcodeGiven = true;
        } else if (a == u"--layout") {
            // TextEntryOfName gives a negative number for a name it does not know; the result is
            // both stored in o.layout and tested here.
            if (!value(v) || (o.layout = TextEntryOfName(v)) < 0)
                return usage(QStringLiteral("--layout aceita tab, comma, semicolon, pipe ou fixed."));
        } else if (a == u"--relate") {
            if (!value(v) || v != u"auto")
                return usage(QStringLiteral("--relate aceita auto."));
            o.relateAuto = true;
        } else if (a == u"--decide") {
            QString why;
            if (!value(v) || !parseDecide(v, o.decide, &why))
                return usage(why);
        } else if (a == u"--default-decision") {
            if (!value(v))
                return usage();
            if (v == u"ignore")
                o.fallback = Decide::Ignore;
            else if (v == u"cancel")
                o.fallback = Decide::Cancel;
            else
                return usage(QStringLiteral("--default-decision aceita ignore ou cancel."));
        } else if (a == u"--quiet") {
            o.quiet = true;
        } else {
            return usage(QStringLiteral("Opção desconhecida: %1").arg(a));
        }
    }
    // Only --project and --table are required; a repeated option keeps its last value.
    if (o.project.isEmpty() || o.table.isEmpty())
        return usage();
    return 0;
}

} // namespace

int RunRunCommand(const QStringList &args)
{
    Options o;
    if (const int rc = parse(args, o))
        return rc;

    CommandSink sink;
    sink.quiet = o.quiet;
    const QString programFolder = ProgramFolder();
    const QList<ProjectEntry> projects = LoadProjectList(IniProjects());
    const qsizetype at = FindProjectName(projects, o.project);
    if (at < 0) {
        PrintLine(stderr, QStringLiteral("Projeto \"%1\" não encontrado.").arg(o.project));
        return 1;
    }
    const Providers providers = DetectInstalledProviders();
    TDados dados(providers, &sink, ProgramKeepsChangeLog());
    ProjectSession session;
    if (!OpenProject(dados, session, projects[at], programFolder, sink))
        return 1;
    // Declared right after a successful open, so every return below passes through its destructor
    // with dados and session.
    ProjectCloser closer{dados, session};

    QString table;
    // Table names are matched without letter case, and the project's own spelling is kept in table
    // for every later lookup; for example, --table clientes finds Clientes.
    for (const QString &t : session.TableNames) {
        if (t.compare(o.table, Qt::CaseInsensitive) == 0)
            table = t;
    }
    if (table.isEmpty()) {
        PrintLine(stderr, QStringLiteral("A tabela \"%1\" não pode ser importada neste projeto. Tabelas: %2.")
                            .arg(o.table, session.TableNames.join(QStringLiteral(", "))));
        return 1;
    }

    TableSettings rules = session.Settings.table(table);
    // --source is made absolute against the working directory; without it, the stored Database
    // path is used as it stands.
    const QString sourcePath = o.source.isEmpty() ? rules.Database : QFileInfo(o.source).absoluteFilePath();
    if (sourcePath.isEmpty()) {
        PrintLine(stderr, QStringLiteral("Nenhum arquivo fonte para %1: informe --source.").arg(table));
        return 1;
    }
    if (!QFileInfo(sourcePath).isFile()) {
        PrintLine(stderr, QStringLiteral("Arquivo não encontrado: %1").arg(sourcePath));
        return 1;
    }

    // An empty file is refused before detection is tried.
    if (QFileInfo(sourcePath).size() == 0) {
        PrintLine(stderr, QStringLiteral("O arquivo %1 está vazio.").arg(sourcePath));
        return 1;
    }
    // Detection fills state, with the rules' stored Table as its fourth argument. sink.failed is
    // checked as well, so a failure reported through the sink stops the run even when the
    // extension is known.
    SourceState state;
    // Without a known extension nothing says how to read the file: refused,
    // as source show refuses it.
    if (DetectSource(state, sourcePath, MakeExtensionLists(providers), rules.Table, &sink) != ExtensionCheck::Known
        || sink.failed)
        return 1;
    // --sheet replaces whatever sheet detection picked, resolved through SheetTableName over the
    // sheets that were found.
    if (state.SourceIsExcel && !o.sheet.isEmpty())
        state.sheet = SheetTableName(state.sheets, o.sheet);
    IniFile projectIni(session.ProjectFile, IniFile::Access::Private);
    const QString typeKey = QStringLiteral("Type");
    // Read before SaveSourceChoice, so that a one-run --layout can put the stored value back
    // afterwards.
    const QString storedType = projectIni.readString(table, typeKey);
    // --layout wins for this run; else a layout a person chose in the wizard
    // for this very file.
    try {
        if (o.layout >= 0) {
            UseTextEntryOnce(state, o.layout);
        } else if (state.SourceIsText
                   && projectIni.readBool(table, QString::fromUtf16(TypeChosenKey), false)
                   && QFileInfo(rules.Database).absoluteFilePath() == sourcePath) {
            // A missing Type key reads as 99. TextEntryOfTypeCode turns the stored code into an
            // entry, and a negative result leaves the detected layout. The wizard's choice is used
            // only when the stored Database is this very file, so --source pointing at another
            // file ignores it.
            const int chosen = TextEntryOfTypeCode(projectIni.readInteger(table, typeKey, 99));
            if (chosen >= 0 && chosen != state.textEntry) {
                SetTextEntry(state, chosen);
                state.LayoutNote = QStringLiteral("Layout %1 escolhido no assistente.").arg(state.SourceFormat);
            }
        }
    } catch (const std::exception &e) {
        PrintLine(stderr, ErrorMessage(e));
        return 1;
    }
    std::unique_ptr<SourceDataset> source;
    if (!OpenSource(state, sourcePath, providers, source, &sink))
        return 1;

    SaveSourceChoice(projectIni, table, state, sourcePath);
    // A layout given for one run leaves the stored one as it was.
    if (o.layout >= 0) {
        // An empty stored value means there was no key, so the key is removed rather than written
        // empty.
        if (storedType.isEmpty())
            projectIni.deleteKey(table, typeKey);
        else
            projectIni.writeString(table, typeKey, storedType);
        projectIni.flush();
    }

    // Relations: the stored ones, else (or with --relate auto) the automatic relation.
    RelationSet relations;
    // ChooseTarget fills targetFields for the table. With --relate auto, only the source columns
    // are filled in and the stored pairs are never read.
    ChooseTarget(relations, table);
    const QStringList columns = SourceColumns(source->fields());
    if (o.relateAuto)
        FillSource(relations, columns);
    else
        RestoreRelations(relations, projectIni, columns);
    // AutoRelate runs only when no pair came from the stored set, and its message is shown only
    // when it related something.
    if (relations.pairs.isEmpty() && AutoRelate(relations))
        sink.ShowMessage(kAutoRelated);
    // What the run leaves aside is said before it starts: the source's
    // columns without a field, and stored pairs whose column this file lacks.
    // A stored key whose column is missing stops the run: its records could
    // not be matched.
    QStringList notes;
    if (!o.relateAuto) {
        // MatchKeyCandidates gives the fields that can match records. For example, a stored
        // Codigo=COD in a file without a COD column stops the run with 1 when Codigo is a key; a
        // field that is not a key goes into the notes as Codigo=COD.
        const QStringList keys = MatchKeyCandidates(dados, table);
        QStringList missing;
        for (const TargetField &f : relations.targetFields) {
            // The stored column is read straight from the project-file key named after the field,
            // and is compared against the source columns without letter case.
            const QString column = projectIni.readString(table, f.name).trimmed();
            if (column.isEmpty() || columns.contains(column, Qt::CaseInsensitive))
                continue;
            if (keys.contains(f.name, Qt::CaseInsensitive)) {
                PrintLine(stderr, QStringLiteral("A chave %1 (%2) está relacionada à coluna \"%3\", que %4 não tem. "
                                                 "Relacione a chave (project set %5 %6.%7=COLUNA) ou use --relate auto.")
                                    .arg(f.name, f.displayName, column, state.SourceFileName, o.project, table, f.name));
                return 1;
            }
            missing << QStringLiteral("%1=%2").arg(f.name, column);
        }
        if (!missing.isEmpty())
            notes << QStringLiteral("Relações guardadas sem coluna em %1: %2.")
                         .arg(state.SourceFileName, missing.join(QStringLiteral(", ")));
    }
    // No pair at all, stored or automatic: nothing could be written, so the run stops and lists
    // the target fields.
    if (relations.pairs.isEmpty()) {
        QStringList expected;
        for (const TargetField &f : relations.targetFields)
            expected << f.name;
        PrintLine(stderr, QStringLiteral("Nenhuma coluna de %1 foi relacionada a um campo de %2. Campos esperados: %3.")
                            .arg(state.SourceFileName, table, expected.join(QStringLiteral(", "))));
        return 1;
    }
    // Names are compared case-folded, so a column Nome related as NOME is not listed as unrelated.
    QStringList related;
    for (const Relation &r : relations.pairs)
        related << r.source.toCaseFolded();
    QStringList unrelated;
    for (const QString &c : columns) {
        if (!related.contains(c.toCaseFolded()))
            unrelated << c;
    }
    if (!unrelated.isEmpty())
        notes << QStringLiteral("Colunas de %1 sem relação: %2.").arg(state.SourceFileName, unrelated.join(QStringLiteral(", ")));

    // The source chosen is kept, as the wizard keeps it; the rules given as
    // options are not.
    rules.Database = QDir::toNativeSeparators(sourcePath);
    rules.Table = state.SourceTableName;
    session.Settings.Tables.insert(table, rules);
    QString error;
    // A failure to write is printed but does not stop the run.
    if (!WriteProjectSettings(session.ProjectFile, session.Settings, programFolder, &error))
        PrintLine(stderr, error);

    // The options change only runRules; the settings written above came from rules.
    // --barcode-start also turns the sequence on, for this run only.
    TableSettings runRules = rules;
    if (o.updateOnly)
        runRules.UpdateOnly = *o.updateOnly;
    if (o.ignoreEmpty)
        runRules.IgnoreEmpty = *o.ignoreEmpty;
    if (o.barcodeGiven) {
        runRules.CodbarAuto = true;
        runRules.CodbarStart = o.barcodeStart.trimmed();
    }
    // AutoBkp in the SZIRA section of the program settings counts as true when absent.
    const IniFile settings(SettingsFile());
    const ConfirmationCopy confirmation =
        MakeConfirmationCopy(relations, RelationSourceTitle(state.SourceFileName),
                             RelationTargetTitle(table, DestinationOf(session.Settings)));
    const RunPlan plan = MakeRunPlan(session, table, runRules, confirmation,
                                     state.SourceFileName, sourcePath,
                                     settings.readBool(QStringLiteral("SZIRA"), QStringLiteral("AutoBkp"), true),
                                     ReadDeploySettings(settings));

    ProgressLine line(stderr, !o.quiet && ProgressLine::IsTerminal(stderr));
    sink.progressLine = &line;
    CommandProgress progress(session.ProjectLogFile, line, o.quiet,
                             plan.destination.kind == Destination::Archive && plan.destination.sendEmail);
    progress.logLine(LogLineText(RunModeText(runRules)));
    // Detection notes are logged only for text sources. The relation notes gathered above follow
    // them, all before any validation line.
    for (const QString &note : {state.LayoutNote, state.EncodingNote, state.SchemaNote}) {
        if (state.SourceIsText && !note.isEmpty())
            progress.logLine(LogLineText(note));
    }
    for (const QString &note : notes)
        progress.logLine(LogLineText(note));
    CommandDecisions decisions;
    decisions.answers = o.decide;
    decisions.fallback = o.fallback;
    RunServices services;
    services.progress = &progress;
    services.decisions = &decisions;
    services.messages = &sink;
    SetRunDeliveries(services, dados, providers, plan, progress, &sink);

    const RunResult result = RunValidation(dados, *source, plan.inputs, services);
    line.finish();
    // Only a run without a destination whose loop ended without cancelling logs where the records
    // stayed, the staging database.
    if (plan.destination.kind == Destination::None && result.loopEnded && !result.cancelled)
        LogLine(progress, QStringLiteral("Nenhum destino escolhido: os registros validados ficaram na base do projeto "
                                         "(%1).")
                              .arg(QDir::toNativeSeparators(session.StagingDatabaseFile)));
    sink.progressLine = nullptr;

    // Relations are kept only by a run that got to validate: one that
    // stopped before (no key related) must not leave a set without the key.
    if (result.validationStarted && !SaveRelations(projectIni, table, relations.pairs))
        PrintLine(stderr, projectIni.errorString());

    // The next automatic bar code is kept after every run whose loop ended,
    // when the run followed the project's own sequence.
    if (result.loopEnded && rules.CodbarAuto && !o.barcodeGiven && !result.NextBarcode.isEmpty()) {
        // For example, a project sequence that ends a run with NextBarcode 1250 stores 1250 for
        // the next run. A run given --barcode-start 5000 stores nothing, leaving the project's
        // sequence as it was.
        session.Settings.Tables[table].CodbarStart = result.NextBarcode;
        if (!WriteProjectSettings(session.ProjectFile, session.Settings, programFolder, &error))
            PrintLine(stderr, error);
    }
    // What the run did, as the wizard's conclusion page shows it.
    if (result.loopEnded && !o.quiet) {
        // Here line is each CountLine, which hides the ProgressLine of the same name inside this
        // loop. A count that has a file prints that file in parentheses.
        for (const CountLine &line : RunCountLines(result.counts))
            PrintLine(stdout, line.file.isEmpty() ? line.text : QStringLiteral("%1 (%2)").arg(line.text, line.file));
    }
    if (!result.rejectedFile.isEmpty() && !o.quiet)
        PrintLine(stdout, QStringLiteral("Registros rejeitados: %1").arg(result.rejectedFile));
    // Returns 1 when the run was cancelled, stopped before its loop ended, or lost rejected
    // records. With a destination it also returns 1 when nothing was done or delivery failed.
    // Without a destination, a finished loop returns 0 even when no record was done.
    if (result.cancelled || !result.loopEnded || result.rejectedLost)
        return 1;
    if (plan.destination.kind != Destination::None && (result.DoneCount == 0 || !result.delivered))
        return 1;
    return 0;
}

} // namespace zira
