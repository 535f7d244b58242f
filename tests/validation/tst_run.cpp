// The validation run over a real staging file and a real text source: keys,
// exceptions and their decisions, bar codes, cancel, the rejected file, and
// what stays committed.
#include "../common_test/file_bytes.h"
#include "../common_test/recording_sink.h"

#include "db/providers.h"
#include "sources/source_dataset.h"
#include "sources/text_reader.h"
#include "delivery/station_address.h"
#include "validation/run.h"
#include "zir/tdados.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace zira;

namespace {

class ScriptedDecisions : public DecisionProvider {
public:
    int AskDecision(const DecisionRequest &r, bool *remember) override
    {
        asked << r.kind;
        messages << r.message;
        if (r.rows && r.rows->recordCount() > 0)
            rowsShown << r.rows->recordCount();
        *remember = rememberAll;
        return answers.value(r.kind, Decide::Ignore);
    }
    bool asksPerson() const override { return person; }
    QMap<int, int> answers;
    QList<int> asked;
    QStringList messages;
    QList<int> rowsShown;
    bool rememberAll = false;
    bool person = false;
};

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

class Lines : public ProgressSink {
public:
    void showProgress(const ProgressView &v) override { last = v; }
    void logLine(const QString &line) override { lines << line.section(QLatin1Char(' '), 1); }
    void recordProgress(int, int, qint64) override { ++records; }
    bool yieldToUser() override { return cancelAt > 0 && records >= cancelAt; }
    QStringList lines;
    ProgressView last;
    int records = 0;
    int cancelAt = 0;
};

} // namespace

class TestRun : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_template;
    std::unique_ptr<TDados> m_dados;
    zira::test::RecordingSink m_sink;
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

    std::unique_ptr<SourceDataset> source(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("fonte%1.txt").arg(m_case));
        zira::test::writeAll(path, bytes);
        TextLayout layout;
        layout.delimiter = QLatin1Char(';');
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
    RunResult run(SourceDataset &src, const RunInputs &in, DecisionProvider &decisions, Lines &lines)
    {
        RunServices svc;
        svc.progress = &lines;
        svc.decisions = &decisions;
        return RunValidation(*m_dados, src, in, svc);
    }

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
        dados.CloseAllDatabase();
    }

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
        bool active = false;
        RunServices svc;
        svc.progress = &lines;
        svc.decisions = &decisions;
        svc.RunActive = &active;
        const RunResult r = RunValidation(*m_dados, *src, in, svc);
        QVERIFY(!active);
        QCOMPARE(decisions.asked, QList<int>{Kind::Duplicate});
        QCOMPARE(decisions.rowsShown, QList<int>{2}); // the source record and the stored one
        QCOMPARE(rows(QStringLiteral("SELECT cli_Codigo, cli_Nome FROM Clientes ORDER BY cli_Codigo")), stored);
        QCOMPARE(r.DoneCount, done);
        QCOMPARE(r.rejected, rejected);
        const QString line = QStringLiteral("Duplicidade (reg#3@fonte.txt>Clientes): O registro fonte já existe no arquivo destino.");
        QVERIFY(lines.lines.contains(line));
        if (rejected) {
            QCOMPARE(zira::test::readAll(in.rejectedFile),
                     (QStringLiteral("CODIGO;NOME;Motivo\r\n001;Terceiro;") + line + QStringLiteral("\r\n")).toLatin1());
        } else {
            QVERIFY(!QFile::exists(in.rejectedFile));
        }
        QCOMPARE(r.RunPhase, int(Phase::Undelivered)); // no destination given
    }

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
        setOption(QStringLiteral("opc_ChecarInscricao"), 1);
        auto src = source("CODIGO;NOME;CNPJ\r\n" + line + "\r\n");
        RunInputs in = inputs(QStringLiteral("Clientes"),
                              {{"CODIGO", "cli_Codigo"}, {"NOME", "cli_Nome"}, {"CNPJ", "cli_RegFederal"}});
        ScriptedDecisions decisions;
        decisions.answers[kind] = decision;
        Lines lines;
        run(*src, in, decisions, lines);
        QCOMPARE(decisions.asked, kind ? QList<int>{kind} : QList<int>{});
        QCOMPARE(rows(QStringLiteral("SELECT cli_Codigo, cli_Nome, coalesce(cli_RegFederal, '') FROM Clientes")), stored);
    }

    void updateModeWithoutAKeyStops()
    {
        openStaging();
        auto src = source("NOME\r\nSem chave\r\n");
        RunInputs in = inputs(QStringLiteral("Clientes"), {{"NOME", "cli_Nome"}});
        ScriptedDecisions decisions;
        Lines lines;
        const RunResult r = run(*src, in, decisions, lines);
        QVERIFY(r.cancelled);
        QCOMPARE(r.DoneCount, 0);
        QVERIFY(lines.lines.contains(QStringLiteral("Não há referência a qualquer chave primária (Código) para Clientes.")));
        QVERIFY(lines.lines.last().startsWith(QStringLiteral("Processo cancelado! tempo transcorrido [")));
        QCOMPARE(lines.records, 0);
    }

    void barcodes_data()
    {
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
        QVERIFY(r.loopEnded);
    }

    void cancelKeepsWhatWasPosted()
    {
        openStaging();
        auto src = source("CODIGO;NOME\r\n001;A\r\n002;" + QByteArray(60, 'x') + "\r\n003;C\r\n");
        RunInputs in = inputs(QStringLiteral("Clientes"), {{"CODIGO", "cli_Codigo"}, {"NOME", "cli_Nome"}});
        ScriptedDecisions decisions;
        decisions.answers[Kind::TooLong] = Decide::Cancel;
        Lines lines;
        bool delivered = false;
        RunServices svc;
        svc.progress = &lines;
        svc.decisions = &decisions;
        svc.deliver = [&](const DeliveryContext &c) {
            delivered = true;
            return DeliveryResult{Phase::Complete, c.doneCount};
        };
        const RunResult r = RunValidation(*m_dados, *src, in, svc);
        QVERIFY(r.cancelled);
        QVERIFY(!delivered);
        QCOMPARE(lines.records, 2);
        QCOMPARE(r.RunPhase, int(Phase::Validated));
        QVERIFY(lines.lines.last().startsWith(QStringLiteral("Processo cancelado!")));
        // Committed: a second connection sees the first record.
        Database other;
        other.open(EmbeddedConnectionString(m_dados->StagingParameters.database));
        QSqlQuery q = other.select(QStringLiteral("SELECT cli_Codigo FROM Clientes"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("001"));
        QVERIFY(!q.next());
    }

    void deliveryAndSummary()
    {
        openStaging();
        auto src = source("CODIGO;NOME\r\n001;A\r\n002;B\r\n");
        RunInputs in = inputs(QStringLiteral("Clientes"), {{"CODIGO", "cli_Codigo"}, {"NOME", "cli_Nome"}});
        in.tableCaption = QStringLiteral("Clientes");
        ScriptedDecisions decisions;
        Lines lines;
        int deliveredRows = -1;
        RunServices svc;
        svc.progress = &lines;
        svc.decisions = &decisions;
        QStringList keys;
        svc.deliver = [&](const DeliveryContext &c) {
            deliveredRows = c.target.recordCount();
            keys = c.matchKeys;
            return DeliveryResult{Phase::Complete, c.doneCount};
        };
        const RunResult r = RunValidation(*m_dados, *src, in, svc);
        QCOMPARE(deliveredRows, 2);
        QCOMPARE(keys, QStringList{"cli_Codigo"});
        QCOMPARE(r.RunPhase, int(Phase::Complete));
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
                return asked.size() == 1 ? Decide::Edit : Decide::Ignore;
            }
        } decisions;
        ScriptedInput input; // cancels
        Lines lines;
        RunServices svc;
        svc.progress = &lines;
        svc.decisions = &decisions;
        svc.input = &input;
        RunValidation(*m_dados, *src, in, svc);
        QCOMPARE(decisions.asked, QList<int>({Kind::Duplicate, Kind::Duplicate}));
        QCOMPARE(rows(QStringLiteral("SELECT cli_Codigo, cli_Nome FROM Clientes")), QStringList{"001|A"});
    }

    void overwriteOnEstadosKeepsItEmptyFirst()
    {
        openStaging();
        QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM Estados")), QStringList{"27"});
        auto src = source("UF;NOME\r\nSP;São Paulo\r\nRJ;Rio\r\n");
        RunInputs in = inputs(QStringLiteral("Estados"), {{"UF", "uf_Sigla"}, {"NOME", "uf_Nome"}});
        in.UpdateOnly = false;
        ScriptedDecisions decisions;
        Lines lines;
        run(*src, in, decisions, lines);
        QCOMPARE(rows(QStringLiteral("SELECT uf_Sigla FROM Estados ORDER BY uf_Sigla")), QStringList({"RJ", "SP"}));
        QVERIFY(decisions.asked.isEmpty());
    }

    void changedKeyComparesEveryMatchKey()
    {
        openStaging();
        const QString twenty(20, 'A');
        m_dados->ConexaoBD().exec(QStringLiteral("INSERT INTO Precos (pre_Codigo, pre_Produto, pre_Preco) VALUES (1, '%1', 5)").arg(twenty));
        auto src = source("TAB;PROD;PRECO\r\n2;" + twenty.toLatin1() + "B;7\r\n");
        RunInputs in = inputs(QStringLiteral("Precos"), {{"TAB", "pre_Codigo"}, {"PROD", "pre_Produto"}, {"PRECO", "pre_Preco"}});
        ScriptedDecisions decisions;
        decisions.answers[Kind::TooLong] = Decide::Change;
        Lines lines;
        run(*src, in, decisions, lines);
        // The truncated product exists under price table 1 only: no clash.
        QCOMPARE(decisions.asked, QList<int>{Kind::TooLong});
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
                QSqlQuery q = other.select(QStringLiteral("SELECT group_concat(cli_Codigo) FROM Clientes"));
                seen = q.next() ? q.value(0).toString() : QString();
                return ScriptedDecisions::AskDecision(r, remember);
            }
        } person;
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
        QCOMPARE(rows(QStringLiteral("SELECT trm_Endereco || '|' || trm_Servidor FROM Terminais")
                      + QStringLiteral(" UNION ALL SELECT trim(Endereco) FROM Estacoes UNION ALL SELECT ped_Servidor FROM Pedidos")),
                 stored);
    }

    void conversionFailureIsARefusedPost()
    {
        openStaging();
        auto src = source("COD;PRECO\r\nA;abc\r\nB;1,5\r\n");
        RunInputs in = inputs(QStringLiteral("Produtos"), {{"COD", "pro_Codigo"}, {"PRECO", "pro_Preco"}});
        ScriptedDecisions decisions;
        Lines lines;
        run(*src, in, decisions, lines);
        QCOMPARE(decisions.asked, QList<int>{Kind::PostRefused});
        QCOMPARE(rows(QStringLiteral("SELECT pro_Codigo, pro_Preco FROM Produtos")), QStringList{"B|1.5"});
    }
};

QTEST_GUILESS_MAIN(TestRun)
#include "tst_run.moc"
