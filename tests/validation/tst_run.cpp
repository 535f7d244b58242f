// The validation run over a real staging file and a real text source: keys,
// exceptions and their decisions, bar codes, cancel, the rejected file, and
// what stays committed.
#include "../common_test/csv_rows.h"
#include "../common_test/file_bytes.h"
#include "../common_test/recording_sink.h"

#include "db/providers.h"
#include "sources/source_dataset.h"
#include "sources/text_reader.h"
#include "delivery/station_address.h"
#include "validation/run.h"
#include "zir/tdados.h"

#include <QDir>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

using namespace zira;

namespace {

// Answers each question from the per-kind answers map and records what was asked: the kind, the
// message, how many rows were shown, a copy of the request and, when rowField is set, that field
// of every shown row. A kind with no entry in the map gets Decide::Ignore, and remember is set
// from rememberAll on every call.
class ScriptedDecisions : public DecisionProvider {
public:
    int AskDecision(const DecisionRequest &r, bool *remember) override
    {
        asked << r.kind;
        messages << r.message;
        // A null or empty rows table adds nothing here, so rowsShown can hold fewer entries than
        // asked.
        if (r.rows && r.rows->recordCount() > 0)
            rowsShown << r.rows->recordCount();
        // The copy keeps the captions and flags for checks made after the run has ended.
        DecisionRequest copy = r;
        copy.rows = nullptr; // the rows live only while the question is open
        requests << copy;
        // valuesOf has to run during the call, while the shown rows can still be walked.
        if (!rowField.isEmpty())
            rowValues << valuesOf(r.rows, rowField);
        *remember = rememberAll;
        return answers.value(r.kind, Decide::Ignore);
    }
    bool asksPerson() const override { return person; }
    // Walks the shown table from its first record until eof; moving the cursor needs a non-const
    // table, hence the const_cast. A null table gives an empty list.
    static QStringList valuesOf(const MemoryTable *rows, const QString &field)
    {
        QStringList out;
        if (!rows)
            return out;
        auto *table = const_cast<MemoryTable *>(rows);
        for (table->first(); !table->eof() && table->hasRecord(); table->next())
            out << table->value(field).toString();
        return out;
    }
    QMap<int, int> answers;
    QList<int> asked;
    QStringList messages;
    QList<int> rowsShown;
    QList<DecisionRequest> requests;
    QString rowField;             // the field rowValues keeps of the rows shown
    QList<QStringList> rowValues; // per question: that field in each row, the source record first
    bool rememberAll = false;
    bool person = false;
};

// Hands out the queued answers in order, one per prompt. When none are left it returns false and
// leaves value untouched, which the tests use as a cancelled prompt.
class ScriptedInput : public InputPrompt {
public:
    bool prompt(const QString &, const QString &, QString *value) override
    {
        if (answers.isEmpty())
            return false;
        *value = answers.takeFirst();
        return true;
    }
    QStringList answers;
};

// Collects what the run reports. logLine keeps everything after the first space, which drops the
// time stamp and zone suffix that LogLineText puts before the message, so tests compare message
// text only. records counts recordProgress calls, and yieldToUser asks to stop once that count
// reaches cancelAt; it never does when cancelAt is 0.
class Lines : public ProgressSink {
public:
    void showProgress(const ProgressView &v) override { last = v; }
    void logLine(const QString &line) override { lines << line.section(QLatin1Char(' '), 1); }
    void recordProgress(int, int, qint64) override { ++records; }
    bool yieldToUser() override { return cancelAt > 0 && records >= cancelAt; }
    // Each runActive call is appended in order; a whole run is expected to give true, then false.
    void runActive(bool active) override { activity << active; }
    QStringList lines;
    QList<bool> activity;
    ProgressView last;
    int records = 0;
    int cancelAt = 0;
};

// A question as the dialog shows it: group, message, the change button's
// caption and the answers offered besides Ignorar and Cancelar.
QString shown(const DecisionRequest &r)
{
    QStringList offered;
    if (r.changeEnabled)
        offered << QStringLiteral("change");
    if (r.editEnabled)
        offered << QStringLiteral("edit");
    if (r.rememberOffered)
        offered << QStringLiteral("remember");
    // Fields are joined by '|' and offered answers by '+'. For example, a question with no change
    // caption and only remember offered reads "group|message||remember".
    return QStringList{r.groupTitle, r.message, r.changeCaption, offered.join(QLatin1Char('+'))}.join(QLatin1Char('|'));
}

} // namespace

// Runs RunValidation end to end on a fresh copy of one staging file per test, with text sources
// written to a temporary folder and scripted answers and prompts. It checks the staged rows, the
// counters, the questions asked, the log lines and the rejected file.
class TestRun : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The staging file made once in initTestCase; each test works on its own copy of it.
    QString m_template;
    // Reset before each new copy, so the previous test's object is destroyed before the next one
    // is made.
    std::unique_ptr<TDados> m_dados;
    zira::test::RecordingSink m_sink;
    // Counted up by openStaging. A test's staging copy, source file and rejected file share this
    // number in their names, so source() must be called after openStaging.
    int m_case = 0;

    // A fresh staging file per test, copied from one made at the start.
    void openStaging()
    {
        m_dados.reset();
        const QString path = m_dir.filePath(QStringLiteral("p%1.mdb").arg(++m_case));
        QVERIFY(QFile::copy(m_template, path));
        m_dados = std::make_unique<TDados>(DetectInstalledProviders(), &m_sink, false);
        m_dados->StagingParameters.database = path;
        QVERIFY(m_dados->OpenAllDatabase(true));
        setOption(QStringLiteral("opc_ClienteCodigo"), 1); // customers matched by their code
    }

    // Writes the bytes as fonteN.txt for the current case and opens them as a semicolon-delimited
    // text source. A null decimalSymbol leaves the mark of each number column to be decided from
    // its values, as decimalMarkPerColumn shows.
    std::unique_ptr<SourceDataset> source(const QByteArray &bytes, QChar decimalSymbol = {})
    {
        const QString path = m_dir.filePath(QStringLiteral("fonte%1.txt").arg(m_case));
        zira::test::writeAll(path, bytes);
        TextLayout layout;
        layout.delimiter = QLatin1Char(';');
        layout.decimalSymbol = decimalSymbol;
        auto ds = std::make_unique<SourceDataset>(OpenTextReader(path, layout), path, QStringLiteral("fonte#txt"));
        ds->open();
        return ds;
    }

    RunInputs inputs(const QString &table, const QList<QPair<QString, QString>> &pairs)
    {
        RunInputs in;
        in.TargetTable = table;
        in.tableCaption = table;
        in.SourceFileName = QStringLiteral("fonte.txt");
        StagingTable *t = m_dados->GetTTable(QStringLiteral("Tab") + table);
        for (const auto &[column, field] : pairs)
            in.confirmation.append({column, t->field(field).displayLabel()});
        in.relationTitle = QStringLiteral("Destino: ") + table;
        return in;
    }

    // Returns each result row as its cells joined by '|'; a NULL cell reads as an empty string.
    QStringList rows(const QString &sql)
    {
        QStringList out;
        QSqlQuery q = m_dados->ConexaoBD().select(sql);
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << q.value(i).toString();
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }

    // A run with scripted answers and nothing else around it.
    RunResult run(SourceDataset &src, const RunInputs &in, DecisionProvider &decisions, Lines &lines,
                  InputPrompt *input = nullptr)
    {
        // deliver stays unset here; a run without it is expected to end in Phase::Undelivered, as
        // duplicateKeyInOverwriteMode checks.
        RunServices svc;
        svc.progress = &lines;
        svc.decisions = &decisions;
        svc.input = input;
        return RunValidation(*m_dados, src, in, svc);
    }

    // Sets the field on every row of Opcoes. The field name is spliced into the SQL text and only
    // the value is bound, so only literal column names are passed.
    void setOption(const QString &field, const QVariant &value)
    {
        m_dados->ConexaoBD().exec(QStringLiteral("UPDATE Opcoes SET %1 = :v").arg(field), {{QStringLiteral("v"), value}});
    }

private slots:
    void initTestCase()
    {
        qputenv("ZIRA_HOME", m_dir.path().toUtf8());
        m_template = m_dir.filePath(QStringLiteral("modelo.mdb"));
        TDados dados(DetectInstalledProviders(), &m_sink, false);
        dados.StagingParameters.database = m_template;
        QVERIFY(dados.OpenAllDatabase(true));
        // Closed so that openStaging can copy the finished file.
        dados.CloseAllDatabase();
    }

    // Overwrite mode, with customer 999 stored beforehand and source code 001 on records 1 and 3.
    // Substituir lets record 3 update the first 001 and counts it done, 3 in all. Ignorar keeps
    // the first name, rejects record 3 and counts 2. Customer 999 never survives.
    void duplicateKeyInOverwriteMode_data()
    {
        QTest::addColumn<int>("decision");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("rejected");
        QTest::newRow("Substituir updates the first") << int(Decide::Change) << QStringList{"001|Terceiro", "002|Segundo"} << 3 << 0;
        QTest::newRow("Ignorar skips it") << int(Decide::Ignore) << QStringList{"001|Primeiro", "002|Segundo"} << 2 << 1;
    }
    void duplicateKeyInOverwriteMode()
    {
        QFETCH(int, decision);
        QFETCH(QStringList, stored);
        QFETCH(int, done);
        QFETCH(int, rejected);
        openStaging();
        m_dados->ConexaoBD().exec(QStringLiteral("INSERT INTO Clientes (cli_Codigo, cli_Nome) VALUES ('999', 'Antigo')"));
        auto src = source("CODIGO;NOME\r\n001;Primeiro\r\n002;Segundo\r\n001;Terceiro\r\n");
        RunInputs in = inputs(QStringLiteral("Clientes"), {{"CODIGO", "cli_Codigo"}, {"NOME", "cli_Nome"}});
        in.UpdateOnly = false;
        in.rejectedFile = m_dir.filePath(QStringLiteral("rej%1.csv").arg(m_case));
        ScriptedDecisions decisions;
        decisions.answers[Kind::Duplicate] = decision;
        Lines lines;
        RunServices svc;
        svc.progress = &lines;
        svc.decisions = &decisions;
        const RunResult r = RunValidation(*m_dados, *src, in, svc);
        // The run reports itself active once at the start and inactive once at the end.
        QCOMPARE(lines.activity, (QList<bool>{true, false}));
        QCOMPARE(decisions.asked, QList<int>{Kind::Duplicate});
        QCOMPARE(decisions.rowsShown, QList<int>{2}); // the source record and the stored one
        QCOMPARE(rows(QStringLiteral("SELECT cli_Codigo, cli_Nome FROM Clientes ORDER BY cli_Codigo")), stored);
        QCOMPARE(r.DoneCount, done);
        QCOMPARE(r.rejected, rejected);
        // reg#3 counts data records from 1, not counting the header line.
        const QString line = QStringLiteral("Duplicidade (reg#3@fonte.txt>Clientes): O registro fonte já existe no arquivo destino.");
        QVERIFY(lines.lines.contains(line));
        if (rejected) {
            // The rejected file repeats the source header plus a Motivo column, then the record as
            // read with the logged message as its reason, in Latin-1 with CRLF line ends.
            QCOMPARE(zira::test::readAll(in.rejectedFile),
                     (QStringLiteral("CODIGO;NOME;Motivo\r\n001;Terceiro;") + line + QStringLiteral("\r\n")).toLatin1());
        } else {
            // When nothing is rejected, no file is made at all.
            QVERIFY(!QFile::exists(in.rejectedFile));
        }
        QCOMPARE(r.RunPhase, int(Phase::Undelivered)); // no destination given
    }

    // A record with more or fewer fields than the header is asked about
    // before anything of it is staged; empty fields with their delimiters
    // present are no misalignment.
    void misalignedRecords_data()
    {
        // Against a header of 4, record 2 has 5 fields and record 4 has 2. Record 3's empty fields
        // still count, so it is staged with an empty city. Ignorar asks twice and a remembered
        // Ignorar once. Cancelar stops at record 2, so records 3 and 4 are never staged.
        QTest::addColumn<int>("decision");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<QList<int>>("asked");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("Ignorar each") << int(Decide::Ignore) << false << QList<int>{7, 7}
                                      << QStringList{"001|Ana|Natal", "003|Bia|"};
        QTest::newRow("Ignorar remembered") << int(Decide::Ignore) << true << QList<int>{7}
                                            << QStringList{"001|Ana|Natal", "003|Bia|"};
        QTest::newRow("Cancelar stops") << int(Decide::Cancel) << false << QList<int>{7} << QStringList{"001|Ana|Natal"};
        // An answer the kind does not offer is taken as Ignorar.
        QTest::newRow("Substituir is no answer") << int(Decide::Change) << false << QList<int>{7, 7}
                                                 << QStringList{"001|Ana|Natal", "003|Bia|"};
    }
    void misalignedRecords()
    {
        QFETCH(int, decision);
        QFETCH(bool, remember);
        QFETCH(QList<int>, asked);
        QFETCH(QStringList, stored);
        openStaging();
        auto src = source("CODIGO;NOME;CIDADE;UF\r\n001;Ana;Natal;RN\r\n002;Silva; Souza;Natal;RN\r\n"
                          "003;Bia;;\r\n004;Caio\r\n");
        RunInputs in = inputs(QStringLiteral("Clientes"),
                              {{"CODIGO", "cli_Codigo"}, {"NOME", "cli_Nome"}, {"CIDADE", "cli_Cidade"}});
        in.UpdateOnly = false;
        in.rejectedFile = m_dir.filePath(QStringLiteral("rej%1.csv").arg(m_case));
        ScriptedDecisions decisions;
        decisions.answers[Kind::Misaligned] = decision;
        decisions.rememberAll = remember;
        Lines lines;
        const RunResult r = run(*src, in, decisions, lines);
        QCOMPARE(decisions.asked, asked);
        // The first question gives the counts of record 2: 5 fields against 4.
        QCOMPARE(decisions.messages.first(), QStringLiteral("O registro fonte tem 5 campos; o cabeçalho tem 4."));
        const DecisionRequest &q = decisions.requests.first();
        // A misaligned record offers no change caption, neither Substituir nor Editar; it only
        // offers to remember the answer.
        QVERIFY(q.changeCaption.isEmpty() && !q.changeEnabled && !q.editEnabled && q.rememberOffered);
        QCOMPARE(q.groupTitle, QStringLiteral("Exceção"));
        QCOMPARE(rows(QStringLiteral("SELECT cli_Codigo, cli_Nome, cli_Cidade FROM Clientes ORDER BY cli_Codigo")), stored);
        QCOMPARE(r.cancelled, decision == Decide::Cancel);
        // The record as read goes to the rejected file, the message as its reason.
        QList<QStringList> rejected{{"CODIGO", "NOME", "CIDADE", "UF", "Motivo"},
                                    {"002", "Silva", "Souza", "Natal",
                                     "Exceção (reg#2@fonte.txt>Clientes): O registro fonte tem 5 campos; o cabeçalho tem 4."}};
        // After Cancelar, record 4 is never reached, so only record 2 is in the rejected file.
        if (decision != Decide::Cancel)
            rejected.append({"004", "Caio", "", "",
                             "Exceção (reg#4@fonte.txt>Clientes): O registro fonte tem 2 campos; o cabeçalho tem 4."});
        // As read back, each rejected row has the header's four columns before the reason: the
        // long record loses its fifth field and the short one is filled with empty ones.
        QCOMPARE(zira::test::Cp1252CsvRows(in.rejectedFile), rejected);
    }

    // Overwriting a table of auto-numbered records: the new records are
    // numbered on from the old ones, as after emptying the table.
    void overwriteKeepsTheAutoNumbersGoing()
    {
        openStaging();
        // The test takes these as records 1 to 3. Deleting 3 leaves 2 as the highest number,
        // although 3 has already been used.
        m_dados->ConexaoBD().exec(QStringLiteral(
            "INSERT INTO Descontos (desc_Percentual, desc_ValorMinimo) VALUES (5, 100), (10, 200), (15, 300)"));
        m_dados->ConexaoBD().exec(QStringLiteral("DELETE FROM Descontos WHERE desc_Registro = 3"));
        auto src = source("PERC;MINIMO\r\n20;400\r\n");
        RunInputs in = inputs(QStringLiteral("Descontos"), {{"PERC", "desc_Percentual"}, {"MINIMO", "desc_ValorMinimo"}});
        in.UpdateOnly = false;
        ScriptedDecisions decisions;
        Lines lines;
        const RunResult r = run(*src, in, decisions, lines);
        QCOMPARE(r.DoneCount, 1);
        // The old rows are gone and the one new record gets 4, not 3: numbering goes on past the
        // deleted record.
        QCOMPARE(rows(QStringLiteral("SELECT desc_Registro, desc_Percentual FROM Descontos")), QStringList{"4|20"});
    }

    // The rejected file has its name only once it is whole: while the run
    // goes on (and after a kill) nothing stands under that name; a name in
    // use is never replaced, the run takes the next free one.
    void rejectedFileAppearsWholeUnderAFreeName_data()
    {
        QTest::addColumn<QStringList>("taken"); // files already under the run's names
        QTest::addColumn<QString>("expected");  // the name the run's file gets
        QTest::newRow("free name") << QStringList{} << "rej.csv";
        QTest::newRow("a run of the same second") << QStringList{"rej.csv"} << "rej_2.csv";
        QTest::newRow("two of them") << QStringList{"rej.csv", "rej_2.csv"} << "rej_3.csv";
    }
    void rejectedFileAppearsWholeUnderAFreeName()
    {
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        openStaging();
        const QString folder = m_dir.filePath(QStringLiteral("rejeitados%1").arg(m_case));
        QVERIFY(QDir().mkpath(folder));
        for (const QString &name : taken)
            zira::test::writeAll(QDir(folder).filePath(name), "de outra rodada\r\n");
        // Three records share code 001 in overwrite mode, with no scripted answer. Records 2 and 3
        // are each asked about, ignored and rejected.
        auto src = source("CODIGO;NOME\r\n001;Primeiro\r\n001;Segundo\r\n001;Terceiro\r\n");
        RunInputs in = inputs(QStringLiteral("Clientes"), {{"CODIGO", "cli_Codigo"}, {"NOME", "cli_Nome"}});
        in.UpdateOnly = false;
        in.rejectedFile = QDir(folder).filePath(QStringLiteral("rej.csv"));

        // Asked about the third record, after the second was rejected.
        struct Watching : ScriptedDecisions {
            QString folder;
            QStringList seen;
            int AskDecision(const DecisionRequest &r, bool *remember) override
            {
                // Takes a snapshot of the csv files at each question; the second comes after
                // record 2 was already rejected.
                seen << QDir(folder).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name).join(QLatin1Char(','));
                return ScriptedDecisions::AskDecision(r, remember);
            }
        } decisions;
        decisions.folder = folder;
        Lines lines;
        const RunResult r = run(*src, in, decisions, lines);

        QCOMPARE(decisions.seen.size(), 2);
        // At that point only the files made beforehand are there; the run's file has no name in
        // the folder yet.
        QCOMPARE(decisions.seen.last(), taken.join(QLatin1Char(',')));
        QCOMPARE(r.rejected, 2);
        // The run passes over every taken name: rej.csv, then rej_2.csv, then rej_3.csv.
        QCOMPARE(r.rejectedFile, QDir(folder).filePath(expected));
        QVERIFY(lines.lines.contains(QStringLiteral("Registros rejeitados gravados em ") + r.rejectedFile));
        const QByteArray reason = "Duplicidade (reg#%1@fonte.txt>Clientes): O registro fonte j\xE1 existe no arquivo destino.";
        QCOMPARE(zira::test::readAll(r.rejectedFile), "CODIGO;NOME;Motivo\r\n001;Segundo;" + QByteArray(reason).replace("%1", "2")
                                                          + "\r\n001;Terceiro;" + QByteArray(reason).replace("%1", "3") + "\r\n");
        // Files from other runs keep their bytes.
        for (const QString &name : taken)
            QCOMPARE(zira::test::readAll(QDir(folder).filePath(name)), QByteArray("de outra rodada\r\n"));
        // Nothing else is left in the folder: no temporary file.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), taken.size() + 1);
    }

    // The name a run chooses before it starts passes by the names in use.
    void rejectedFilePathIsFree()
    {
        const QString folder = m_dir.filePath(QStringLiteral("nomes"));
        const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
        // The name is made of the folder, the table name, "_rejeitados_" and the time as fourteen
        // digits from year to second, with a .csv extension.
        const QString first = RejectedFilePath(folder, QStringLiteral("Clientes"), when);
        QCOMPARE(first, QDir(folder).filePath(QStringLiteral("Clientes_rejeitados_20240305140709.csv")));
        // Once that file exists, the same call adds "_2" before the extension.
        zira::test::writeAll(first, "x");
        QCOMPARE(RejectedFilePath(folder, QStringLiteral("Clientes"), when),
                 QDir(folder).filePath(QStringLiteral("Clientes_rejeitados_20240305140709_2.csv")));
    }

    // A folder that cannot take the file: the failure is logged with the
    // file's name and the system's reason, and the result names no file.
    void rejectedFileThatCannotBeWritten()
    {
        openStaging();
        auto src = source("CODIGO;NOME\r\n001;Primeiro\r\n001;Segundo\r\n001;Terceiro\r\n");
        RunInputs in = inputs(QStringLiteral("Clientes"), {{"CODIGO", "cli_Codigo"}, {"NOME", "cli_Nome"}});
        in.UpdateOnly = false;
        // The folder does not exist, so writing the file fails with ENOENT.
        in.rejectedFile = m_dir.filePath(QStringLiteral("nao-existe/rej.csv"));
        ScriptedDecisions decisions;
        Lines lines;
        const RunResult r = run(*src, in, decisions, lines);
        // Only record 1 is staged. Records 2 and 3 repeat its code and are still rejected, though
        // the file cannot be written.
        QCOMPARE(r.DoneCount, 1);
        QCOMPARE(r.rejectedFile, QString());
        // The expected reason is the system's text for ENOENT as strerror gives it, read in the
        // local 8-bit encoding.
        const QString failure = QStringLiteral("Não foi possível gravar os registros rejeitados em %1: %2")
                                    .arg(in.rejectedFile, QString::fromLocal8Bit(std::strerror(ENOENT)));
        QCOMPARE(lines.lines.count(failure), 1); // once, not once per record
        // No line claims the rejected records were saved.
        QVERIFY(!lines.lines.join(QLatin1Char('\n')).contains(QStringLiteral("gravados em")));
    }

    // Each row pairs a source line with the question expected and the answer given. 51 characters
    // in cli_Nome go over its 50: Truncar keeps the first 50, and Ignorar drops the record. An
    // invalid CNPJ, with or without punctuation, is emptied by Limpar or dropped with its record
    // under Ignorar. A kind of 0 means no question is expected at all.
    void fieldExceptions_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("decision");
        QTest::addColumn<QStringList>("stored");
        const QByteArray longName = QByteArray(51, 'N');
        QTest::newRow("too long, Truncar") << ("001;" + longName + ";") << int(Kind::TooLong) << int(Decide::Change)
                                           << QStringList{"001|" + QString(50, 'N') + "|"};
        QTest::newRow("too long, Ignorar") << ("001;" + longName + ";") << int(Kind::TooLong) << int(Decide::Ignore)
                                           << QStringList{};
        QTest::newRow("invalid CNPJ, Limpar") << QByteArray("002;Nome;12.345.678/0001-00") << int(Kind::InvalidTaxpayer)
                                              << int(Decide::Change) << QStringList{"002|Nome|"};
        QTest::newRow("invalid CNPJ, Ignorar") << QByteArray("002;Nome;12345678000100") << int(Kind::InvalidTaxpayer)
                                               << int(Decide::Ignore) << QStringList{};
        QTest::newRow("valid CNPJ with 12 digits padded") << QByteArray("003;Nome;191") << 0 << 0
                                                          << QStringList{"003|Nome|191"};
    }
    void fieldExceptions()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, kind);
        QFETCH(int, decision);
        QFETCH(QStringList, stored);
        openStaging();
        // Set to 1 so that CNPJ values are checked; the rows above expect InvalidTaxpayer with it.
        setOption(QStringLiteral("opc_ChecarInscricao"), 1);
        auto src = source("CODIGO;NOME;CNPJ\r\n" + line + "\r\n");
        RunInputs in = inputs(QStringLiteral("Clientes"),
                              {{"CODIGO", "cli_Codigo"}, {"NOME", "cli_Nome"}, {"CNPJ", "cli_RegFederal"}});
        ScriptedDecisions decisions;
        decisions.answers[kind] = decision;
        Lines lines;
        run(*src, in, decisions, lines);
        QCOMPARE(decisions.asked, kind ? QList<int>{kind} : QList<int>{});
        // coalesce shows a NULL CNPJ as an empty cell, so a cleared field and an empty one compare
        // the same.
        QCOMPARE(rows(QStringLiteral("SELECT cli_Codigo, cli_Nome, coalesce(cli_RegFederal, '') FROM Clientes")), stored);
    }

    void updateModeWithoutAKeyStops()
    {
        openStaging();
        // Only NOME is related, so no relation reaches the customer code.
        auto src = source("NOME\r\nSem chave\r\n");
        RunInputs in = inputs(QStringLiteral("Clientes"), {{"NOME", "cli_Nome"}});
        ScriptedDecisions decisions;
        Lines lines;
        // UpdateOnly keeps its default. The run is expected to refuse to start: it logs the
        // missing key, cancels and reports no record, so records stays 0.
        const RunResult r = run(*src, in, decisions, lines);
        QVERIFY(r.cancelled);
        QCOMPARE(r.DoneCount, 0);
        QVERIFY(lines.lines.contains(QStringLiteral("Não há referência a qualquer chave primária (Código) para Clientes.")));
        QVERIFY(lines.lines.last().startsWith(QStringLiteral("Processo cancelado! tempo transcorrido [")));
        QCOMPARE(lines.records, 0);
    }

    void barcodes_data()
    {
        // With no start the codes begin at 1; a given start is trimmed and used as the first code.
        // The width follows the record count: two records give four digits and 10,000 give six.
        // NextBarcode is the code after the last one given: 0003, 0502 or 010001.
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("extra"); // more products after A and B
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("next");
        QTest::newRow("from nothing") << "" << 0 << QStringList{"A|0001", "B|0002"} << "0003";
        QTest::newRow("from a given start") << " 0500 " << 0 << QStringList{"A|0500", "B|0501"} << "0502";
        // 10,000 records: five digits, rounded up to six.
        QTest::newRow("ten thousand records") << "" << 9998 << QStringList{"A|000001", "B|000002"} << "010001";
    }
    void barcodes()
    {
        QFETCH(QString, start);
        QFETCH(int, extra);
        QFETCH(QStringList, codes);
        QFETCH(QString, next);
        openStaging();
        QByteArray data = "COD;DESC\r\nA;Um\r\nB;Dois\r\n";
        // Products X0, X1 and so on follow A and B, so only the count grows.
        for (int i = 0; i < extra; ++i)
            data += "X" + QByteArray::number(i) + ";x\r\n";
        auto src = source(data);
        RunInputs in = inputs(QStringLiteral("Produtos"), {{"COD", "pro_Codigo"}, {"DESC", "pro_Descricao"}});
        in.CodbarAuto = true;
        in.CodbarStart = start;
        ScriptedDecisions decisions;
        Lines lines;
        const RunResult r = run(*src, in, decisions, lines);
        QCOMPARE(rows(QStringLiteral("SELECT pro_Codigo, pro_CodBarras FROM Produtos WHERE pro_Codigo IN ('A', 'B') ORDER BY pro_Codigo")),
                 codes);
        QCOMPARE(r.NextBarcode, next);
        // loopEnded is expected to be true once every record has been read without a cancel.
        QVERIFY(r.loopEnded);
    }

    // In both modes: an overwrite run's rows replace the table at the cancel.
    void cancelKeepsWhatWasPosted_data()
    {
        // Customer 999 is stored first: update mode keeps it beside 001, while overwrite mode
        // leaves 001 alone.
        QTest::addColumn<bool>("updateOnly");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("update") << true << QStringList{"001", "999"};
        QTest::newRow("overwrite") << false << QStringList{"001"};
    }
    void cancelKeepsWhatWasPosted()
    {
        QFETCH(bool, updateOnly);
        QFETCH(QStringList, stored);
        openStaging();
        m_dados->ConexaoBD().exec(QStringLiteral("INSERT INTO Clientes (cli_Codigo, cli_Nome) VALUES ('999', 'Antigo')"));
        // Record 2's 60-character name raises TooLong, which is answered with Cancelar, so record
        // 3 is never staged.
        auto src = source("CODIGO;NOME\r\n001;A\r\n002;" + QByteArray(60, 'x') + "\r\n003;C\r\n");
        RunInputs in = inputs(QStringLiteral("Clientes"), {{"CODIGO", "cli_Codigo"}, {"NOME", "cli_Nome"}});
        in.UpdateOnly = updateOnly;
        ScriptedDecisions decisions;
        decisions.answers[Kind::TooLong] = Decide::Cancel;
        Lines lines;
        bool delivered = false;
        RunServices svc;
        svc.progress = &lines;
        svc.decisions = &decisions;
        // Set only to show that a cancelled run never delivers.
        svc.deliver = [&](const DeliveryContext &c) {
            delivered = true;
            return DeliveryResult{Phase::Complete, c.doneCount};
        };
        const RunResult r = RunValidation(*m_dados, *src, in, svc);
        QVERIFY(r.cancelled);
        QVERIFY(!delivered);
        // recordProgress is called for records 1 and 2, the cancelled one included.
        QCOMPARE(lines.records, 2);
        // The phase stays at Validated: the run stops before any delivery.
        QCOMPARE(r.RunPhase, int(Phase::Validated));
        QVERIFY(lines.lines.last().startsWith(QStringLiteral("Processo cancelado!")));
        // Committed: a second connection sees the first record.
        Database other;
        other.open(EmbeddedConnectionString(m_dados->StagingParameters.database));
        QSqlQuery q = other.select(QStringLiteral("SELECT cli_Codigo FROM Clientes ORDER BY cli_Codigo"));
        QStringList seen;
        while (q.next())
            seen << q.value(0).toString();
        QCOMPARE(seen, stored);
    }

    void deliveryAndSummary()
    {
        openStaging();
        auto src = source("CODIGO;NOME\r\n001;A\r\n002;B\r\n");
        RunInputs in = inputs(QStringLiteral("Clientes"), {{"CODIGO", "cli_Codigo"}, {"NOME", "cli_Nome"}});
        in.tableCaption = QStringLiteral("Clientes");
        ScriptedDecisions decisions;
        Lines lines;
        // Stays -1 unless deliver runs, so a deliver that is never called fails the count check.
        int deliveredRows = -1;
        RunServices svc;
        svc.progress = &lines;
        svc.decisions = &decisions;
        QStringList keys;
        svc.deliver = [&](const DeliveryContext &c) {
            // The delivery context carries the staged target rows and the fields records are
            // matched by; with opc_ClienteCodigo at 1, that is cli_Codigo.
            deliveredRows = c.target.recordCount();
            keys = c.matchKeys;
            // Returning Phase::Complete makes it the run's final phase.
            return DeliveryResult{Phase::Complete, c.doneCount};
        };
        const RunResult r = RunValidation(*m_dados, *src, in, svc);
        QCOMPARE(deliveredRows, 2);
        QCOMPARE(keys, QStringList{"cli_Codigo"});
        QCOMPARE(r.RunPhase, int(Phase::Complete));
        // Elapsed time is under ten seconds here, so only the leading 00h00'0 is fixed.
        QVERIFY(r.summary.startsWith(QStringLiteral("Foram validados 2 registros em 00h00'0")));
        QVERIFY(r.summary.endsWith(QStringLiteral("\" para Clientes.")));
        QVERIFY(lines.lines.first().startsWith(QStringLiteral("Iniciando validação de 2 registros de \"fonte.txt\" para \"Clientes\"")));
    }

    void editedKeyIsKept()
    {
        openStaging();
        auto src = source("CODIGO;NOME\r\n001;A\r\n001;B\r\n");
        RunInputs in = inputs(QStringLiteral("Clientes"), {{"CODIGO", "cli_Codigo"}, {"NOME", "cli_Nome"}});
        in.UpdateOnly = false;
        ScriptedDecisions decisions;
        // Record 2 repeats 001. Editar prompts for a new code, and the typed 009 is staged as its
        // key.
        decisions.answers[Kind::Duplicate] = Decide::Edit;
        ScriptedInput input;
        input.answers = {QStringLiteral("009")};
        Lines lines;
        RunServices svc;
        svc.progress = &lines;
        svc.decisions = &decisions;
        svc.input = &input;
        RunValidation(*m_dados, *src, in, svc);
        QCOMPARE(rows(QStringLiteral("SELECT cli_Codigo, cli_Nome FROM Clientes ORDER BY cli_Codigo")),
                 QStringList({"001|A", "009|B"}));
    }

    void cancelledKeyPromptAsksAgainWithoutTheRememberedAnswer()
    {
        openStaging();
        auto src = source("CODIGO;NOME\r\n001;A\r\n001;B\r\n");
        RunInputs in = inputs(QStringLiteral("Clientes"), {{"CODIGO", "cli_Codigo"}, {"NOME", "cli_Nome"}});
        in.UpdateOnly = false;
        // "Editar" remembered, and the prompt cancelled: the question comes
        // back; answered Edit again forever would loop, so the script ends
        // with Ignorar on the repeated question.
        class Once : public ScriptedDecisions {
        public:
            int AskDecision(const DecisionRequest &r, bool *remember) override
            {
                ScriptedDecisions::AskDecision(r, remember);
                *remember = true;
                // asked already holds this call, so the first question gets Editar and any later
                // one Ignorar, always with remember set.
                return asked.size() == 1 ? Decide::Edit : Decide::Ignore;
            }
        } decisions;
        // With no queued answers, the first prompt returns false, as a cancelled prompt.
        ScriptedInput input; // cancels
        Lines lines;
        RunServices svc;
        svc.progress = &lines;
        svc.decisions = &decisions;
        svc.input = &input;
        RunValidation(*m_dados, *src, in, svc);
        // After the cancelled prompt, the run asks the same question again instead of reusing the
        // remembered Editar.
        QCOMPARE(decisions.asked, QList<int>({Kind::Duplicate, Kind::Duplicate}));
        // Record 2 ends up ignored, so only record 1 is stored.
        QCOMPARE(rows(QStringLiteral("SELECT cli_Codigo, cli_Nome FROM Clientes")), QStringList{"001|A"});
    }

    void overwriteOnEstadosKeepsItEmptyFirst()
    {
        openStaging();
        // A new staging file starts with 27 states.
        QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM Estados")), QStringList{"27"});
        auto src = source("UF;NOME\r\nSP;São Paulo\r\nRJ;Rio\r\n");
        RunInputs in = inputs(QStringLiteral("Estados"), {{"UF", "uf_Sigla"}, {"NOME", "uf_Nome"}});
        in.UpdateOnly = false;
        ScriptedDecisions decisions;
        Lines lines;
        run(*src, in, decisions, lines);
        // Overwrite leaves only the two source records, and neither is asked about as a duplicate
        // of the old rows.
        QCOMPARE(rows(QStringLiteral("SELECT uf_Sigla FROM Estados ORDER BY uf_Sigla")), QStringList({"RJ", "SP"}));
        QVERIFY(decisions.asked.isEmpty());
    }

    void changedKeyComparesEveryMatchKey()
    {
        openStaging();
        const QString twenty(20, 'A');
        // A stored price under table code 1 with a 20-character product.
        m_dados->ConexaoBD().exec(QStringLiteral("INSERT INTO Precos (pre_Codigo, pre_Produto, pre_Preco) VALUES (1, '%1', 5)").arg(twenty));
        // The source product has 21 characters and price table 2; truncating it gives the stored
        // product.
        auto src = source("TAB;PROD;PRECO\r\n2;" + twenty.toLatin1() + "B;7\r\n");
        RunInputs in = inputs(QStringLiteral("Precos"), {{"TAB", "pre_Codigo"}, {"PROD", "pre_Produto"}, {"PRECO", "pre_Preco"}});
        ScriptedDecisions decisions;
        decisions.answers[Kind::TooLong] = Decide::Change;
        Lines lines;
        run(*src, in, decisions, lines);
        // The truncated product exists under price table 1 only: no clash.
        QCOMPARE(decisions.asked, QList<int>{Kind::TooLong});
        // Both rows stand: the truncated key matches the stored row only on the product, while the
        // table code differs.
        QCOMPARE(rows(QStringLiteral("SELECT pre_Codigo, pre_Preco FROM Precos ORDER BY pre_Codigo")),
                 QStringList({"1|5", "2|7"}));
    }

    void answersOutsideTheKindAreIgnorar()
    {
        openStaging();
        auto src = source("COD;PRECO\r\nA;abc\r\n");
        RunInputs in = inputs(QStringLiteral("Produtos"), {{"COD", "pro_Codigo"}, {"PRECO", "pro_Preco"}});
        ScriptedDecisions decisions;
        decisions.answers[Kind::PostRefused] = Decide::Change; // not offered for a refused post
        Lines lines;
        const RunResult r = run(*src, in, decisions, lines);
        // Change is not offered for PostRefused and is taken as Ignorar: nothing is staged or
        // done, and the run is not cancelled.
        QCOMPARE(r.DoneCount, 0);
        QVERIFY(!r.cancelled);
        QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM Produtos")), QStringList{"0"});
    }

    void aPersonIsAskedAfterACommit()
    {
        openStaging();
        auto src = source("CODIGO;NOME\r\n001;A\r\n002;" + QByteArray(60, 'x') + "\r\n");
        RunInputs in = inputs(QStringLiteral("Clientes"), {{"CODIGO", "cli_Codigo"}, {"NOME", "cli_Nome"}});
        const QString path = m_dados->StagingParameters.database;
        class Person : public ScriptedDecisions {
        public:
            QString path;
            QString seen;
            int AskDecision(const DecisionRequest &r, bool *remember) override
            {
                Database other;
                other.open(EmbeddedConnectionString(path));
                // Reads the staging file through a connection of its own while the question is
                // open.
                QSqlQuery q = other.select(QStringLiteral("SELECT group_concat(cli_Codigo) FROM Clientes"));
                seen = q.next() ? q.value(0).toString() : QString();
                return ScriptedDecisions::AskDecision(r, remember);
            }
        } person;
        // With asksPerson true, the run is expected to commit what it has posted before asking, so
        // record 1 is visible at the question about record 2.
        person.person = true;
        person.path = path;
        Lines lines;
        run(*src, in, person, lines);
        QCOMPARE(person.seen, QStringLiteral("001"));
    }

    void countersFromADestination()
    {
        openStaging();
        const QString path = m_dir.filePath(QStringLiteral("destino%1.mdb").arg(m_case));
        {
            TDados destino(DetectInstalledProviders(), &m_sink, false);
            destino.StagingParameters.database = path;
            QVERIFY(destino.OpenAllDatabase(false));
            destino.SQLCmd(QStringLiteral("INSERT INTO Clientes (cli_Codigo) VALUES ('9'), ('10')"));
            destino.SQLCmd(QStringLiteral("INSERT INTO Pedidos (ped_Numero) VALUES (40)"));
            destino.CloseAllDatabase();
        }
        Database destination;
        destination.open(EmbeddedConnectionString(path));
        // Expected to store in the staging file's Opcoes the destination's highest customer code
        // and highest order number.
        AtualizarCtrlUltimos(*m_dados, destination);
        // Codes compare as texts: "9" is the greatest.
        QCOMPARE(rows(QStringLiteral("SELECT opc_MaiorCodCliente, opc_Pedido FROM Opcoes")), QStringList{"9|40"});
    }

    void stationAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("local");     // LocalAddress afterwards
        QTest::addColumn<QStringList>("stored"); // Terminais, Estacoes, Pedidos
        const QStringList old{"10.0.0.1|10.0.0.1", "10.0.0.1", "10.0.0.1"};
        QTest::newRow("private address moves every table") << "192.168.0.5" << "192.168.0.5"
                                                           << QStringList{"192.168.0.5|192.168.0.5", "192.168.0.5", "192.168.0.5"};
        QTest::newRow("loopback changes nothing") << "127.0.0.1" << "10.0.0.1" << old;
        QTest::newRow("public address changes nothing") << "200.1.2.3" << "10.0.0.1" << old;
        QTest::newRow("172.32 is not private") << "172.32.0.1" << "10.0.0.1" << old;
    }
    void stationAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, local);
        QFETCH(QStringList, stored);
        openStaging();
        m_dados->SQLCmd(QStringLiteral("INSERT INTO Terminais (trm_Endereco, trm_Servidor) VALUES ('10.0.0.1', '10.0.0.1')"));
        m_dados->SQLCmd(QStringLiteral("INSERT INTO Estacoes (Endereco) VALUES ('10.0.0.1')"));
        m_dados->SQLCmd(QStringLiteral("INSERT INTO Pedidos (ped_Numero, ped_Servidor) VALUES (1, '10.0.0.1')"));
        QString LocalAddress = QStringLiteral("10.0.0.1");
        AtualizaEnderecoIP(*m_dados, LocalAddress, address);
        QCOMPARE(LocalAddress, local);
        // One row per table: the terminal's address and server joined, the station's address
        // trimmed, and the order's server.
        QCOMPARE(rows(QStringLiteral("SELECT trm_Endereco || '|' || trm_Servidor FROM Terminais")
                      + QStringLiteral(" UNION ALL SELECT trim(Endereco) FROM Estacoes UNION ALL SELECT ped_Servidor FROM Pedidos")),
                 stored);
    }

    void conversionFailureIsARefusedPost()
    {
        openStaging();
        // abc cannot become a price, so posting A is refused and asked about; 1,5 reads with a
        // comma mark as 1.5.
        auto src = source("COD;PRECO\r\nA;abc\r\nB;1,5\r\n");
        RunInputs in = inputs(QStringLiteral("Produtos"), {{"COD", "pro_Codigo"}, {"PRECO", "pro_Preco"}});
        ScriptedDecisions decisions;
        Lines lines;
        run(*src, in, decisions, lines);
        // The default Ignorar drops A, and the run goes on to B.
        QCOMPARE(decisions.asked, QList<int>{Kind::PostRefused});
        QCOMPARE(rows(QStringLiteral("SELECT pro_Codigo, pro_Preco FROM Produtos")), QStringList{"B|1.5"});
    }

    // Customers matched by their CPF/CNPJ: a code another staged customer
    // holds is asked about before the post, and no answer touches that customer.
    void codeOfAnotherRecord_data()
    {
        // All four records carry code 001. Records 2 and 3 hold other CPFs, so their code belongs
        // to the staged record 1, while record 4 repeats record 1's CPF and updates it. Ignorar
        // asks for records 2 and 3, and a remembered Ignorar asks once. Editar asks three times:
        // the typed 001 is still taken, then 002 and 003 are free.
        QTest::addColumn<int>("decision");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("Ignorar") << int(Decide::Ignore) << QStringList{} << false << 2
                                 << QStringList{"001|Ana de novo|11144477735"};
        QTest::newRow("Ignorar remembered") << int(Decide::Ignore) << QStringList{} << true << 1
                                            << QStringList{"001|Ana de novo|11144477735"};
        QTest::newRow("Editar until free") << int(Decide::Edit) << QStringList{"001", "002", "003"} << false << 3
                                           << QStringList{"001|Ana de novo|11144477735", "002|Bia|52998224725", "003|Caio|39053344705"};
    }
    void codeOfAnotherRecord()
    {
        QFETCH(int, decision);
        QFETCH(QStringList, typed);
        QFETCH(bool, remember);
        QFETCH(int, asked);
        QFETCH(QStringList, stored);
        openStaging();
        // 0 makes customers match by CPF/CNPJ instead of by code.
        setOption(QStringLiteral("opc_ClienteCodigo"), 0);
        auto src = source("CODIGO;NOME;CPF\r\n001;Ana;11144477735\r\n001;Bia;52998224725\r\n001;Caio;39053344705\r\n"
                          "001;Ana de novo;11144477735\r\n");
        RunInputs in = inputs(QStringLiteral("Clientes"),
                              {{"CODIGO", "cli_Codigo"}, {"NOME", "cli_Nome"}, {"CPF", "cli_RegFederal"}});
        ScriptedDecisions decisions;
        decisions.answers[Kind::CodeTaken] = decision;
        decisions.rememberAll = remember;
        decisions.rowField = QStringLiteral("cli_Nome");
        ScriptedInput input;
        input.answers = typed;
        Lines lines;
        const RunResult r = run(*src, in, decisions, lines, &input);
        QCOMPARE(decisions.asked, QList<int>(asked, Kind::CodeTaken));
        // The question has no change caption and no Substituir; it offers only Editar and
        // remembering the answer.
        QCOMPARE(shown(decisions.requests.first()),
                 QStringLiteral("Duplicidade|Código \"001\" do arquivo fonte já pertence a outro registro do destino.||edit+remember"));
        QCOMPARE(decisions.rowValues.first(), (QStringList{"Bia", "Ana"})); // the source record, then the other one
        QCOMPARE(rows(QStringLiteral("SELECT cli_Codigo, cli_Nome, cli_RegFederal FROM Clientes ORDER BY cli_Codigo")),
                 stored);
        // Record 4 counts as done besides every stored row; with Ignorar, that is records 1 and 4,
        // 2 in all.
        QCOMPARE(r.DoneCount, stored.size() + 1); // the last record changes Ana, under her own code
        // The clash is logged for records 2 and 3 even when the answer is remembered, so the count
        // is 2 then; otherwise there is one line per question.
        QCOMPARE(int(lines.lines.filter(QStringLiteral("já pertence a outro registro")).size()), remember ? 2 : asked);
    }

    // Each number column is read by one decimal mark, decided from all of its
    // values (or the file's DecimalSymbol); a value that reads otherwise is
    // asked about.
    void decimalMarkPerColumn_data()
    {
        // PRECO and ESTOQUE are each read by their own mark. Values like 1.500 and 2.000 alone
        // could be thousands, so both columns read them that way and log one ambiguity line each.
        // 2.345,67 makes the comma decimal, so 1.500 is 1500; 12.5 makes the dot decimal, so 1.500
        // is 1.5. Two comma values decide against 12.5, which is then asked about and dropped
        // under Ignorar. A given DecimalSymbol decides and logs nothing.
        QTest::addColumn<QByteArray>("records");
        QTest::addColumn<QChar>("symbol");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("questions");
        QTest::addColumn<int>("ambiguityLines");
        QTest::newRow("only 1.500-like: thousands") << QByteArray("A;1.500;1.500\r\nB;2.000;3\r\n") << QChar()
                                                   << QStringList{"A|1500|1500", "B|2000|3"} << 0 << 2;
        QTest::newRow("a comma decides") << QByteArray("A;1.500;7\r\nB;2.345,67;3\r\n") << QChar()
                                         << QStringList{"A|1500|7", "B|2345.67|3"} << 0 << 0;
        QTest::newRow("a dot decimal decides") << QByteArray("A;1.500;7\r\nB;12.5;3\r\n") << QChar()
                                               << QStringList{"A|1.5|7", "B|12.5|3"} << 0 << 0;
        QTest::newRow("a contradiction is asked") << QByteArray("A;3,5;7\r\nB;4,25;1\r\nC;12.5;2\r\n") << QChar()
                                                  << QStringList{"A|3.5|7", "B|4.25|1"} << 1 << 0;
        QTest::newRow("DecimalSymbol holds") << QByteArray("A;1.500;7\r\n") << QChar(u'.') << QStringList{"A|1.5|7"} << 0
                                             << 0;
    }
    void decimalMarkPerColumn()
    {
        QFETCH(QByteArray, records);
        QFETCH(QChar, symbol);
        QFETCH(QStringList, stored);
        QFETCH(int, questions);
        QFETCH(int, ambiguityLines);
        openStaging();
        auto src = source("COD;PRECO;ESTOQUE\r\n" + records, symbol);
        RunInputs in = inputs(QStringLiteral("Produtos"),
                              {{"COD", "pro_Codigo"}, {"PRECO", "pro_Preco"}, {"ESTOQUE", "pro_Estoque"}});
        ScriptedDecisions decisions;
        Lines lines;
        run(*src, in, decisions, lines);
        QCOMPARE(int(decisions.asked.size()), questions);
        if (questions)
            QCOMPARE(decisions.messages.first(), QStringLiteral("'12.5' não é um valor numérico válido para o campo Preço."));
        QCOMPARE(rows(QStringLiteral("SELECT pro_Codigo, pro_Preco, pro_Estoque FROM Produtos ORDER BY 1")),
                 stored);
        // Counts the log lines noting that a dot was taken as separating thousands.
        QCOMPARE(int(lines.lines.filter(QStringLiteral("separando milhares")).size()), ambiguityLines);
    }

    // A column the file's description types as a number keeps its mark in
    // the run: a value the reader could not read by it is asked about, not
    // read by the general rule.
    void typedColumnKeepsItsMark()
    {
        openStaging();
        const QString path = m_dir.filePath(QStringLiteral("fixo%1.txt").arg(m_case));
        // Fixed columns of 1 and 10 characters with no header; the values are right-aligned.
        zira::test::writeAll(path, "A  1.234,50\r\nB     -2.00\r\nC         7\r\n");
        TextLayout layout;
        layout.fixed = true;
        layout.header = false;
        // PRECO is typed Double. 1.234,50 reads as 1234.5 and 7 as 7, while -2.00 is asked about
        // instead of being read as -2, and under Ignorar it is not staged.
        layout.columns = {{QStringLiteral("COD"), QStringLiteral("Text"), 1}, {QStringLiteral("PRECO"), QStringLiteral("Double"), 10}};
        SourceDataset src(OpenTextReader(path, layout), path, QStringLiteral("fixo#txt"));
        src.open();
        RunInputs in = inputs(QStringLiteral("Produtos"), {{"COD", "pro_Codigo"}, {"PRECO", "pro_Preco"}});
        ScriptedDecisions decisions;
        Lines lines;
        run(src, in, decisions, lines);
        QCOMPARE(decisions.messages, QStringList{QStringLiteral("'-2.00' não é um valor numérico válido para o campo Preço.")});
        QCOMPARE(rows(QStringLiteral("SELECT pro_Codigo, pro_Preco FROM Produtos ORDER BY 1")), (QStringList{"A|1234.5", "C|7"}));
    }

    // Kinds 2 and 3: a new product's code is a staged product's bar code, or
    // its bar code is a staged product's code. The second record carries the
    // code of the product the first one clashed with.
    void productCodeClashes_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("decision");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("stored"); // code|bar code|description|price
        const QString other = QStringLiteral("P9|555|Outro|");
        // Substituir deletes P1: the second record stages it anew, with the
        // price of a new record rather than the deleted one's.
        QTest::newRow("code is a bar code, Substituir") << QByteArray("789;111;Novo") << int(Decide::Change) << QString()
                                                        << QStringList{"789|111|Novo|0", "P1|444|Volta|0", other};
        QTest::newRow("code is a bar code, Editar") << QByteArray("789;111;Novo") << int(Decide::Edit) << QStringLiteral("N5")
                                                    << QStringList{"N5|111|Novo|0", "P1|444|Volta|9.5", other};
        QTest::newRow("code is a bar code, Ignorar") << QByteArray("789;111;Novo") << int(Decide::Ignore) << QString()
                                                     << QStringList{"P1|444|Volta|9.5", other};
        QTest::newRow("code is a bar code, Cancelar") << QByteArray("789;111;Novo") << int(Decide::Cancel) << QString()
                                                      << QStringList{"P1|789|Antigo|9.5", other};
        // P1 deleted, and its code is now the new product's bar code: staging
        // P1 again is asked about (and ignored).
        QTest::newRow("bar code is a code, Substituir") << QByteArray("N1;P1;Novo") << int(Decide::Change) << QString()
                                                        << QStringList{"N1|P1|Novo|0", other};
        QTest::newRow("bar code is a code, Editar") << QByteArray("N1;P1;Novo") << int(Decide::Edit) << QStringLiteral("222")
                                                    << QStringList{"N1|222|Novo|0", "P1|444|Volta|9.5", other};
        QTest::newRow("bar code is a code, Ignorar") << QByteArray("N1;P1;Novo") << int(Decide::Ignore) << QString()
                                                     << QStringList{"P1|444|Volta|9.5", other};
        QTest::newRow("bar code is a code, Cancelar") << QByteArray("N1;P1;Novo") << int(Decide::Cancel) << QString()
                                                      << QStringList{"P1|789|Antigo|9.5", other};
    }
    void productCodeClashes()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, decision);
        QFETCH(QString, typed);
        QFETCH(QStringList, stored);
        const bool byCode = line.startsWith("789");
        const int kind = byCode ? Kind::CodeIsBarcode : Kind::BarcodeIsCode;
        const QString message =
            byCode ? QStringLiteral("Código \"789\" do arquivo fonte já está cadastrado como Código de Barras de outro produto.")
                   : QStringLiteral("Código de Barras \"P1\" do arquivo fonte já está cadastrado como Código pricipal de outro produto.");
        openStaging();
        // P1 holds bar code 789. P9 is untouched in every row, and its NULL price shows as empty.
        m_dados->ConexaoBD().exec(QStringLiteral("INSERT INTO Produtos (pro_Codigo, pro_CodBarras, pro_Descricao, pro_Preco) "
                                                 "VALUES ('P1', '789', 'Antigo', 9.5), ('P9', '555', 'Outro', NULL)"));
        // Record 1 is the clashing one; record 2 is P1 again, with bar code 444.
        auto src = source("COD;BARRAS;DESC\r\n" + line + "\r\nP1;444;Volta\r\n");
        RunInputs in = inputs(QStringLiteral("Produtos"),
                              {{"COD", "pro_Codigo"}, {"BARRAS", "pro_CodBarras"}, {"DESC", "pro_Descricao"}});
        in.rejectedFile = m_dir.filePath(QStringLiteral("rej%1.csv").arg(m_case));
        ScriptedDecisions decisions;
        decisions.answers[kind] = decision;
        decisions.rowField = QStringLiteral("pro_Codigo");
        ScriptedInput input;
        input.answers = {typed};
        Lines lines;
        const RunResult r = run(*src, in, decisions, lines, &input);

        // When Substituir deletes P1 over the bar-code clash, N1 carries P1 as its bar code, so
        // record 2's code P1 raises CodeIsBarcode. That question has no scripted answer, so record
        // 2 is ignored and rejected.
        const bool restagedClash = !byCode && decision == Decide::Change;
        QCOMPARE(decisions.asked, restagedClash ? QList<int>({kind, Kind::CodeIsBarcode}) : QList<int>{kind});
        // Clashes offer Substituir as the change caption, plus Editar and remembering the answer.
        QCOMPARE(shown(decisions.requests.first()), QStringLiteral("Duplicidade|%1|Substituir|change+edit+remember").arg(message));
        // The source record, then the staged product it clashes with.
        QCOMPARE(decisions.rowValues.first(), QStringList({QString::fromLatin1(line.left(line.indexOf(';'))), "P1"}));
        QCOMPARE(rows(QStringLiteral("SELECT pro_Codigo, pro_CodBarras, pro_Descricao, coalesce(pro_Preco, '') "
                                     "FROM Produtos ORDER BY pro_Codigo")),
                 stored);
        const QString logged = QStringLiteral("Duplicidade (reg#1@fonte.txt>Produtos): ") + message;
        // Logged once, for record 1, whatever the answer.
        QCOMPARE(lines.lines.count(logged), 1);
        const bool abandoned = decision == Decide::Ignore || decision == Decide::Cancel;
        QCOMPARE(r.cancelled, decision == Decide::Cancel);
        QCOMPARE(r.rejected, abandoned || restagedClash ? 1 : 0);
        // P9 is never counted, and under Cancelar the old P1 row is not counted either. Editar on
        // a code clash, for example, stores three rows, so 2 are done.
        QCOMPARE(r.DoneCount, int(stored.size()) - 1 - (decision == Decide::Cancel ? 1 : 0));
    }

    // Kind 40: a key changed by a decision is the key of a staged record. The
    // only answers are Ignorar and Cancelar; the next record goes on after
    // Ignorar.
    void changedKeyAlreadyStaged_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("first");       // the kind whose decision changes the key
        QTest::addColumn<int>("firstAnswer"); // Substituir or Editar
        QTest::addColumn<int>("decision");    // the answer to kind 40
        QTest::addColumn<QStringList>("rowsShown"); // the key of the source record and of the staged one
        QTest::addColumn<QStringList>("stored");
        // For customers, the 21-character code truncated by Substituir becomes the stored
        // 20-character one; Ignorar keeps the old customer and goes on to 002, while Cancelar
        // stops before it. For products, 789 is P1's bar code, and P9, typed under Editar, is
        // already staged.
        const QString twenty(20, 'A');
        const QStringList customers{"002|Seguinte", twenty + "|Antigo"};
        const QStringList products{"P1|789", "P9|555", "Q1|666"};
        QTest::newRow("code truncated onto a staged one, Ignorar")
            << "Clientes" << int(Kind::TooLong) << int(Decide::Change) << int(Decide::Ignore)
            << QStringList{twenty + "A", twenty} << customers;
        QTest::newRow("code truncated onto a staged one, Cancelar")
            << "Clientes" << int(Kind::TooLong) << int(Decide::Change) << int(Decide::Cancel)
            << QStringList{twenty + "A", twenty} << QStringList{twenty + "|Antigo"};
        QTest::newRow("code typed in over a clash, Ignorar")
            << "Produtos" << int(Kind::CodeIsBarcode) << int(Decide::Edit) << int(Decide::Ignore)
            << QStringList{"789", "P9"} << products;
        QTest::newRow("code typed in over a clash, Substituir is not offered")
            << "Produtos" << int(Kind::CodeIsBarcode) << int(Decide::Edit) << int(Decide::Change)
            << QStringList{"789", "P9"} << products;
        QTest::newRow("code typed in over a clash, Cancelar")
            << "Produtos" << int(Kind::CodeIsBarcode) << int(Decide::Edit) << int(Decide::Cancel)
            << QStringList{"789", "P9"} << QStringList{"P1|789", "P9|555"};
    }
    void changedKeyAlreadyStaged()
    {
        QFETCH(QString, table);
        QFETCH(int, first);
        QFETCH(int, firstAnswer);
        QFETCH(int, decision);
        QFETCH(QStringList, rowsShown);
        QFETCH(QStringList, stored);
        openStaging();
        const QByteArray twenty(20, 'A');
        std::unique_ptr<SourceDataset> src;
        RunInputs in;
        QString query;
        if (table == u"Clientes") {
            m_dados->ConexaoBD().exec(QStringLiteral("INSERT INTO Clientes (cli_Codigo, cli_Nome) VALUES ('%1', 'Antigo')")
                                          .arg(QString::fromLatin1(twenty)));
            src = source("CODIGO;NOME\r\n" + twenty + "A;Novo\r\n002;Seguinte\r\n");
            in = inputs(table, {{"CODIGO", "cli_Codigo"}, {"NOME", "cli_Nome"}});
            query = QStringLiteral("SELECT cli_Codigo, cli_Nome FROM Clientes ORDER BY cli_Codigo");
        } else {
            m_dados->ConexaoBD().exec(
                QStringLiteral("INSERT INTO Produtos (pro_Codigo, pro_CodBarras) VALUES ('P1', '789'), ('P9', '555')"));
            src = source("COD;BARRAS\r\n789;111\r\nQ1;666\r\n");
            in = inputs(table, {{"COD", "pro_Codigo"}, {"BARRAS", "pro_CodBarras"}});
            query = QStringLiteral("SELECT pro_Codigo, pro_CodBarras FROM Produtos ORDER BY pro_Codigo");
        }
        ScriptedDecisions decisions;
        decisions.answers[first] = firstAnswer;
        decisions.answers[Kind::ChangedKeyStaged] = decision;
        decisions.rowField = table == u"Clientes" ? QStringLiteral("cli_Codigo") : QStringLiteral("pro_Codigo");
        ScriptedInput input;
        // The code typed when the product clash is answered with Editar; customers never prompt.
        input.answers = {QStringLiteral("P9")};
        Lines lines;
        const RunResult r = run(*src, in, decisions, lines, &input);

        QCOMPARE(decisions.asked, QList<int>({first, Kind::ChangedKeyStaged}));
        // The caption still reads Substituir, yet nothing besides Ignorar and Cancelar is offered.
        QCOMPARE(shown(decisions.requests.last()),
                 QStringLiteral("Duplicidade|O registro fonte já existe no arquivo destino.|Substituir|"));
        QCOMPARE(decisions.rowValues.last(), rowsShown);
        QVERIFY(lines.lines.contains(
            QStringLiteral("Duplicidade (reg#1@fonte.txt>%1): O registro fonte já existe no arquivo destino.").arg(table)));
        QCOMPARE(rows(query), stored);
        QCOMPARE(r.cancelled, decision == Decide::Cancel);
        // After Ignorar only the next record is done; Cancelar leaves none.
        QCOMPARE(r.DoneCount, decision == Decide::Cancel ? 0 : 1);
    }

    // Kind 11: a relation into an auto-increment field. The automatic
    // relation never makes one, so the pairs are given by hand here. Every
    // record is asked about (the answer cannot be remembered) and none is
    // staged, whatever the answer.
    void autoIncrementTarget_data()
    {
        QTest::addColumn<bool>("relateId");
        QTest::addColumn<int>("decision");
        QTest::addColumn<QList<int>>("asked");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<bool>("cancelled");
        // Two records, so each kept question list holds one entry per record unless Cancelar stops
        // at the first.
        const QList<int> twice{Kind::AutoIncrement, Kind::AutoIncrement};
        QTest::newRow("Ignorar, remembered") << true << int(Decide::Ignore) << twice << QStringList{} << false;
        QTest::newRow("Cancelar") << true << int(Decide::Cancel) << QList<int>{Kind::AutoIncrement} << QStringList{} << true;
        QTest::newRow("Substituir is not offered") << true << int(Decide::Change) << twice << QStringList{} << false;
        QTest::newRow("Editar is not offered") << true << int(Decide::Edit) << twice << QStringList{} << false;
        QTest::newRow("not related: no question") << false << int(Decide::Ignore) << QList<int>{}
                                                  << QStringList{"Ana|s1", "Bia|s2"} << false;
    }
    void autoIncrementTarget()
    {
        QFETCH(bool, relateId);
        QFETCH(int, decision);
        QFETCH(QList<int>, asked);
        QFETCH(QStringList, stored);
        QFETCH(bool, cancelled);
        openStaging();
        auto src = source("ID;USUARIO;SENHA\r\n7;Ana;s1\r\n8;Bia;s2\r\n");
        QList<QPair<QString, QString>> pairs{{"USUARIO", "sen_Usuario"}, {"SENHA", "sen_Senha"}};
        if (relateId)
            pairs.prepend({"ID", "sen_Codigo"});
        RunInputs in = inputs(QStringLiteral("Senhas"), pairs);
        ScriptedDecisions decisions;
        decisions.answers[Kind::AutoIncrement] = decision;
        // Set in every row, yet each record is still expected to be asked about, because this
        // kind's answer is not remembered.
        decisions.rememberAll = true;
        Lines lines;
        const RunResult r = run(*src, in, decisions, lines);

        QCOMPARE(decisions.asked, asked);
        const QString message = QStringLiteral("O campo \"Código\" destino é autoincremental.");
        // Every question shows Substituir as its caption but offers nothing beyond Ignorar and
        // Cancelar.
        for (const DecisionRequest &q : decisions.requests)
            QCOMPARE(shown(q), QStringLiteral("Exceção|%1|Substituir|").arg(message));
        for (int rec = 1; rec <= int(asked.size()); ++rec)
            QVERIFY(lines.lines.contains(QStringLiteral("Exceção (reg#%1@fonte.txt>Senhas): %2").arg(rec).arg(message)));
        QCOMPARE(rows(QStringLiteral("SELECT sen_Usuario, sen_Senha FROM Senhas ORDER BY sen_Senha")), stored);
        QCOMPARE(r.cancelled, cancelled);
        // Done equals the stored rows, which is 0 whenever ID is related.
        QCOMPARE(r.DoneCount, int(stored.size()));
    }

    // Kind 12: a required field left empty, raised where a related field's
    // source value is empty and where a record is completed (a field no
    // relation feeds, or an empty key, which "0" never fills).
    void requiredFieldEmpty_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("ignoreEmpty");
        QTest::addColumn<int>("decision");
        QTest::addColumn<QList<int>>("asked");
        QTest::addColumn<QString>("label"); // the field named by the question
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<bool>("cancelled");
        // emptyUser leaves sen_Usuario empty in record 1. noUser has no USUARIO column, so every
        // record lacks it. emptyKey leaves the key sen_Senha empty in record 1.
        const QByteArray emptyUser = "USUARIO;SENHA\r\n;s1\r\nBia;s2\r\n";
        const QByteArray noUser = "SENHA\r\ns1\r\ns2\r\n";
        const QByteArray emptyKey = "USUARIO;SENHA\r\nAna;\r\nBia;s2\r\n";
        const QList<int> once{Kind::Required};
        QTest::newRow("related field empty, Ignorar") << emptyUser << false << int(Decide::Ignore) << once << "Usuário"
                                                      << QStringList{"Bia|s2"} << false;
        QTest::newRow("related field empty, Cancelar") << emptyUser << false << int(Decide::Cancel) << once << "Usuário"
                                                       << QStringList{} << true;
        QTest::newRow("related field empty, Editar is not offered") << emptyUser << false << int(Decide::Edit) << once
                                                                    << "Usuário" << QStringList{"Bia|s2"} << false;
        // Asked in the field pass: the over-long key after it is never looked at.
        QTest::newRow("related field empty, asked before the next field")
            << ("USUARIO;SENHA\r\n;" + QByteArray(21, 's') + "\r\nBia;s2\r\n") << false << int(Decide::Ignore) << once
            << "Usuário" << QStringList{"Bia|s2"} << false;
        QTest::newRow("related field empty, chkIgnore fills 0") << emptyUser << true << int(Decide::Ignore) << QList<int>{}
                                                                << "" << QStringList{"0|s1", "Bia|s2"} << false;
        QTest::newRow("field not related, Ignorar") << noUser << false << int(Decide::Ignore)
                                                    << QList<int>{Kind::Required, Kind::Required} << "Usuário"
                                                    << QStringList{} << false;
        QTest::newRow("field not related, Cancelar") << noUser << false << int(Decide::Cancel) << once << "Usuário"
                                                     << QStringList{} << true;
        QTest::newRow("field not related, chkIgnore fills 0") << noUser << true << int(Decide::Ignore) << QList<int>{}
                                                              << "" << QStringList{"0|s1", "0|s2"} << false;
        QTest::newRow("empty key, even with chkIgnore") << emptyKey << true << int(Decide::Ignore) << once << "Senha"
                                                        << QStringList{"Bia|s2"} << false;
        QTest::newRow("empty key, Editar is not offered") << emptyKey << false << int(Decide::Edit) << once << "Senha"
                                                          << QStringList{"Bia|s2"} << false;
    }
    void requiredFieldEmpty()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, ignoreEmpty);
        QFETCH(int, decision);
        QFETCH(QList<int>, asked);
        QFETCH(QString, label);
        QFETCH(QStringList, stored);
        QFETCH(bool, cancelled);
        openStaging();
        auto src = source(data);
        QList<QPair<QString, QString>> pairs{{"SENHA", "sen_Senha"}};
        if (data.startsWith("USUARIO"))
            pairs.prepend({"USUARIO", "sen_Usuario"});
        RunInputs in = inputs(QStringLiteral("Senhas"), pairs);
        // IgnoreEmpty fills an empty non-key field with 0 instead of asking, as the chkIgnore rows
        // expect.
        in.IgnoreEmpty = ignoreEmpty;
        ScriptedDecisions decisions;
        decisions.answers[Kind::Required] = decision;
        ScriptedInput input;
        input.answers = {QStringLiteral("digitado")}; // never asked: Editar is not offered
        Lines lines;
        const RunResult r = run(*src, in, decisions, lines, &input);

        QCOMPARE(decisions.asked, asked);
        const QString message = QStringLiteral("O campo \"%1\" destino é requerido.").arg(label);
        // Required-field questions have no caption and offer nothing besides Ignorar and Cancelar.
        for (const DecisionRequest &q : decisions.requests)
            QCOMPARE(shown(q), QStringLiteral("Exceção|%1||").arg(message));
        if (!asked.isEmpty())
            QVERIFY(lines.lines.contains(QStringLiteral("Exceção (reg#1@fonte.txt>Senhas): ") + message));
        QCOMPARE(rows(QStringLiteral("SELECT sen_Usuario, sen_Senha FROM Senhas ORDER BY sen_Senha")), stored);
        // The queued answer is still there, so no prompt was made.
        QCOMPARE(input.answers.size(), 1);
        QCOMPARE(r.cancelled, cancelled);
        QCOMPARE(r.DoneCount, int(stored.size()));
    }
    // The product Substituir deletes may have been staged by this same run;
    // its code staged again afterwards is a new product, not an update of the
    // deleted row.
    void replacedProductStagedByTheSameRun()
    {
        openStaging();
        // Record 1 stages P1 with bar code 789. Record 2's code 789 is that bar code, and
        // Substituir deletes the P1 just staged. Record 3 then stages P1 anew with 444.
        auto src = source("COD;BARRAS\r\nP1;789\r\n789;111\r\nP1;444\r\n");
        RunInputs in = inputs(QStringLiteral("Produtos"), {{"COD", "pro_Codigo"}, {"BARRAS", "pro_CodBarras"}});
        ScriptedDecisions decisions;
        decisions.answers[Kind::CodeIsBarcode] = Decide::Change;
        Lines lines;
        const RunResult r = run(*src, in, decisions, lines);
        QCOMPARE(decisions.asked, QList<int>{Kind::CodeIsBarcode});
        QCOMPARE(rows(QStringLiteral("SELECT pro_Codigo, pro_CodBarras FROM Produtos ORDER BY pro_Codigo")),
                 QStringList({"789|111", "P1|444"}));
        // All three records count as done.
        QCOMPARE(r.DoneCount, 3);
    }
};

// Creates only a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestRun)
#include "tst_run.moc"
