/*
 * Tests the staging-database layer: opening, option and state seeding, display formats, automatic
 * codes, checks run before a post, the change log, transactions, key lookup and field display.
 * Once per run, initTestCase creates and upgrades a template file. Before each test, init copies
 * that template into a fresh directory and opens a new TDados on the copy, so every test starts
 * from the same data. A RecordingSink stands in for the user: it keeps every message and counts
 * beeps, so the tests can check what would have been shown.
 */
#include "zir/catalogue.h"
#include "db/connection.h"
#include "zir/record_rules.h"
#include "zir/tdados.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zira;

namespace {

// Records every message instead of showing it, and counts beeps, so a test can assert both the
// text and the order of the two signals.
class RecordingSink : public MessageSink {
public:
    QStringList texts;
    QList<int> beepsBefore;  // beeps heard before each message
    int beeps = 0;
    int ExibeMensagem(const QString &text, MessageKind, MessageButtons, int) override
    {
        texts << text;
        // Storing the beep count at the moment each message arrives lets a test check that a beep
        // came before that message, not only that one happened.
        beepsBefore << beeps;
        // Every message is answered with OK, so no question ever waits for input during a run.
        return MsgResult::OK;
    }
    void Beep() override { ++beeps; }
};

// Returns its argument unchanged; the tests use it to mark expected strings.
QString sv(const QString &v)
{
    return v;
}

} // namespace

class TestRecordRules : public QObject {
    Q_OBJECT

    QTemporaryDir m_templateDir;
    QString m_template; // a staging file created and upgraded once, copied for each test
    // Per-test directory. It is reset last in cleanup, after the TDados that uses its file has
    // been destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RecordingSink> m_sink;
    // Holds a raw pointer to m_sink, so it must be destroyed before m_sink; cleanup resets it
    // first.
    std::unique_ptr<TDados> m_dados;

    Database &db() { return m_dados->ConexaoBD(); }
    // Aborts the run on an unknown dataset name rather than returning a null reference that later
    // calls would dereference.
    StagingTable &tab(const char *name)
    {
        StagingTable *t = m_dados->GetTTable(QString::fromLatin1(name));
        if (!t)
            qFatal("no dataset %s", name);
        return *t;
    }
    // A missing row yields the text "<no row>" instead of a null QVariant, so a comparison against
    // 0 or an empty string fails visibly rather than passing by accident.
    QVariant scalar(const QString &sql)
    {
        QSqlQuery q = db().select(sql);
        return q.next() ? q.value(0) : QVariant(QStringLiteral("<no row>"));
    }
    // Edits the current row of TabOpcoes; the opening test confirms that Opcoes holds exactly one
    // row.
    void setOption(const QString &field, const QVariant &value)
    {
        StagingTable &op = tab("TabOpcoes");
        op.edit();
        op.setValue(field, value);
        op.post();
    }
    // Returns the code that insert assigned, even when sourceCode then replaces it. For example,
    // with the counter at 000001, newClient("C-77") returns 000002 and stores the row as C-77.
    QString newClient(const QString &sourceCode = {})
    {
        StagingTable &t = tab("TabClientes");
        t.insert();
        const QString given = t.value(QStringLiteral("cli_Codigo")).toString();
        if (!sourceCode.isEmpty())
            t.setValue(QStringLiteral("cli_Codigo"), sourceCode);
        // A null code means insert could not produce one and no override was given; the row is
        // cancelled rather than posted without a key, and the empty code is returned.
        if (t.isNull(QStringLiteral("cli_Codigo"))) {
            t.cancel();
            return given;
        }
        t.post();
        return given;
    }

private slots:
    // Sets ZIRA_HOME to the template directory, then opens with true so the file is created and
    // upgraded once; later tests only copy it. An empty sink proves the preparation raised no
    // message.
    void initTestCase()
    {
        qputenv("ZIRA_HOME", m_templateDir.path().toUtf8());
        m_template = m_templateDir.filePath(QStringLiteral("template.mdb"));
        RecordingSink sink;
        TDados dados(DetectInstalledProviders(), &sink);
        dados.StagingParameters.database = m_template;
        QVERIFY(dados.OpenAllDatabase(true));
        dados.CloseAllDatabase();
        QVERIFY2(sink.texts.isEmpty(), qPrintable(sink.texts.join('\n')));
    }

    // Each data row of a data-driven test also runs through here, so rows never see each other's
    // inserts or option changes.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("ZIRA_HOME", m_dir->path().toUtf8());
        m_sink = std::make_unique<RecordingSink>();
        m_dados = std::make_unique<TDados>(DetectInstalledProviders(), m_sink.get());
        m_dados->StagingParameters.database = m_dir->filePath(QStringLiteral("p.mdb"));
        QVERIFY(QFile::copy(m_template, m_dados->StagingParameters.database));
        QVERIFY(m_dados->OpenAllDatabase(true));
        QVERIFY2(m_sink->texts.isEmpty(), qPrintable(m_sink->texts.join('\n')));
    }
    // Order matters: TDados still points at the sink and uses the file in the directory.
    void cleanup()
    {
        m_dados.reset();
        m_sink.reset();
        m_dir.reset();
    }

    // --- Opening ---------------------------------------------------------

    void openingPreparesOptionsStatesAndFormats()
    {
        // Every dataset in the opening order must be registered and open after a successful open.
        for (const QString &name : TDados::OpeningOrder())
            QVERIFY2(m_dados->GetTTable(name) && m_dados->GetTTable(name)->isOpen(), qPrintable(name));
        // Lookup ignores case, and the log, parameter and DS-prefixed names are not registered as
        // datasets.
        QVERIFY(m_dados->GetTTable(QStringLiteral("tabclientes")));
        QVERIFY(!m_dados->GetTTable(QStringLiteral("TabLogDados")));
        QVERIFY(!m_dados->GetTTable(QStringLiteral("TabParametros")));
        QVERIFY(!m_dados->GetTTable(QStringLiteral("DSClientes")));

        // Defaults expected in the single options row: price precision 2, the delivery caption,
        // and -1 for the barcode flag.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Opcoes")).toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT opc_Preco FROM Opcoes")).toInt(), 2);
        QCOMPARE(scalar(QStringLiteral("SELECT opc_LegendaEntrega FROM Opcoes")).toString(), sv("Entrega"));
        QCOMPARE(scalar(QStringLiteral("SELECT opc_ImpCliCodBar FROM Opcoes")).toInt(), -1);

        // The states table is filled with 27 rows; TO is expected with a zero discount.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Estados")).toInt(), 27);
        QCOMPARE(scalar(QStringLiteral("SELECT uf_Nome FROM Estados WHERE uf_Sigla = 'MG'")).toString(), sv("Minas Gerais"));
        QCOMPARE(scalar(QStringLiteral("SELECT uf_Nome FROM Estados WHERE uf_Sigla = 'SP'")).toString(), sv("São Paulo"));
        QCOMPARE(scalar(QStringLiteral("SELECT uf_Desconto FROM Estados WHERE uf_Sigla = 'TO'")).toDouble(), 0.0);

        // The price display format follows opc_Preco: 2 decimals give ".00", and after setting 3
        // the open dataset shows ".000" without a reopen.
        QCOMPARE(tab("TabPrecos").field(QStringLiteral("pre_Preco")).displayFormat, sv("#,###,##0.00"));
        setOption(QStringLiteral("opc_Preco"), 3);
        QCOMPARE(tab("TabPrecos").field(QStringLiteral("pre_Preco")).displayFormat, sv("#,###,##0.000"));
        QCOMPARE(tab("TabProdutos").field(QStringLiteral("pro_MaxDesconto")).displayFormat, sv("##0.####%"));

        // A second opening finds everything in place and adds nothing.
        m_dados->CloseAllDatabase();
        // After CloseAllDatabase the datasets are closed but still registered, so tab() still
        // finds them.
        QVERIFY(!tab("TabOpcoes").isOpen());
        // The reopen must not seed Opcoes or Estados a second time; both counts stay at 1 and 27.
        QVERIFY(m_dados->OpenAllDatabase(true));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Opcoes")).toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Estados")).toInt(), 27);
    }

    void clientsBrowsedByName()
    {
        // Rows are inserted out of name order; the dataset is reopened so it picks them up under
        // its sort.
        db().exec(QStringLiteral("INSERT INTO Clientes (cli_Codigo, cli_Nome) VALUES ('1', 'Zeca'), ('2', 'ana'), ('3', 'Bia')"));
        StagingTable &cli = tab("TabClientes");
        cli.close();
        cli.open();
        QCOMPARE(cli.sortOrder(), QStringList{sv("cli_Nome")});
        QStringList names;
        for (cli.first(); !cli.eof(); cli.next())
            names << cli.value(QStringLiteral("cli_Nome")).toString();
        // The expected order ana, Bia, Zeca ignores case; a plain code-point order would put "ana"
        // last.
        QCOMPARE(names, (QStringList{sv("ana"), sv("Bia"), sv("Zeca")}));
    }

    void precisionFormats_data()
    {
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("priceDisplay");
        QTest::addColumn<QString>("priceEdit");
        // With 0 decimals the point disappears from both masks; with 2 or 4 decimals each mask
        // repeats the digit as many times.
        QTest::newRow("0") << 0 << sv("#,###,##0") << sv("#######;1; ");
        QTest::newRow("2") << 2 << sv("#,###,##0.00") << sv("#######.##;1; ");
        QTest::newRow("4") << 4 << sv("#,###,##0.0000") << sv("#######.####;1; ");
    }
    void precisionFormats()
    {
        QFETCH(int, decimals);
        QFETCH(QString, priceDisplay);
        QFETCH(QString, priceEdit);
        const PrecisionFormats f = FormatsForPrecision(decimals);
        QCOMPARE(f.priceDisplay, priceDisplay);
        QCOMPARE(f.priceEdit, priceEdit);
        // The percent edit mask and the total display are the same for every precision.
        QCOMPARE(f.percentEdit, sv("##0.####;1; "));
        QCOMPARE(f.totalDisplay, sv("###,###,##0.00"));
    }

    void openFailureIsShownOnce()
    {
        m_dados->CloseAllDatabase();
        // The folder does not exist, so the open must fail.
        m_dados->StagingParameters.database = m_dir->filePath(QStringLiteral("nao/existe/p.mdb"));
        QVERIFY(!m_dados->OpenAllDatabase(true));
        // The failure produces exactly one message, not one per dataset.
        QCOMPARE(m_sink->texts.size(), 1);
        QVERIFY(!tab("TabClientes").isOpen());
        QVERIFY(m_dados->GetPKFields(QStringLiteral("Precos")).isEmpty()); // closed: the fixed list only
    }

    void newerSchemaLeavesDatasetsClosed()
    {
        m_dados->CloseAllDatabase();
        {
            // The second connection lives in its own block so it is gone before TDados reopens the
            // file.
            Database other;
            other.open(EmbeddedConnectionString(m_dados->StagingParameters.database));
            // Stores a version above the program's own.
            other.exec(QStringLiteral("UPDATE Parametros SET Versao_Corrente = '9.9.9.9'"));
        }
        // The open still reports success, but NewerDatabase is set and the datasets stay closed,
        // so nothing is written to a file with a newer schema.
        QVERIFY(m_dados->OpenAllDatabase(true));
        QVERIFY(m_dados->NewerDatabase());
        QVERIFY(!tab("TabClientes").isOpen());
        QVERIFY(!tab("TabOpcoes").isOpen());
    }

    // --- Codes -------------------------------------------------------------

    void clientCodesAdvanceTheCounter()
    {
        // From an empty counter the first code is 000001, and the counter in Opcoes is written at
        // once.
        QCOMPARE(newClient(), sv("000001"));
        QCOMPARE(scalar(QStringLiteral("SELECT opc_MaiorCodCliente FROM Opcoes")).toString(), sv("000001"));
        // The run overwrites the code with the source's; the counter still moves.
        QCOMPARE(newClient(QStringLiteral("C-77")), sv("000002"));
        QCOMPARE(scalar(QStringLiteral("SELECT opc_MaiorCodCliente FROM Opcoes")).toString(), sv("000002"));
        // The open TabOpcoes dataset holds the same value as the file.
        QCOMPARE(tab("TabOpcoes").value(QStringLiteral("opc_MaiorCodCliente")).toString(), sv("000002"));
        StagingTable &t = tab("TabClientes");
        QVERIFY(t.locate({QStringLiteral("cli_Codigo")}, {QStringLiteral("000001")}));
        // New clients are expected to start marked new, without restriction, on price table 1.
        QCOMPARE(t.value(QStringLiteral("cli_Novo")), QVariant(true));
        QCOMPARE(t.value(QStringLiteral("cli_Restricao")), QVariant(false));
        QCOMPARE(t.value(QStringLiteral("cli_TabPreco")).toInt(), 1);
    }

    void counterMovedByAnotherStation()
    {
        QCOMPARE(newClient(), sv("000001"));
        // Another station sharing the file hands out codes meanwhile.
        db().exec(QStringLiteral("UPDATE Opcoes SET opc_MaiorCodCliente = '000050'"));
        QCOMPARE(newClient(), sv("000051"));
        QCOMPARE(scalar(QStringLiteral("SELECT opc_MaiorCodCliente FROM Opcoes")).toString(), sv("000051"));
        QCOMPARE(newClient(), sv("000052"));
    }

    void nextClientCode_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("next");
        // Null, empty and blank counters all restart at 000001.
        QTest::newRow("null") << QVariant() << sv("000001");
        QTest::newRow("empty") << QVariant(QString()) << sv("000001");
        QTest::newRow("blanks") << QVariant(QStringLiteral("  ")) << sv("000001");
        // Zero-padding keeps the stored width, 000009 giving 000010; when the digits overflow that
        // width the code grows, 999999 giving 1000000.
        QTest::newRow("width kept") << QVariant(QStringLiteral("000009")) << sv("000010");
        QTest::newRow("grows") << QVariant(QStringLiteral("999999")) << sv("1000000");
        // Twenty nines, or any letter anywhere, yield an empty string, meaning no next code.
        QTest::newRow("does not fit") << QVariant(QString(20, QLatin1Char('9'))) << QString();
        QTest::newRow("letters") << QVariant(QStringLiteral("ABC")) << QString();
        QTest::newRow("letters after digits") << QVariant(QStringLiteral("12Z")) << QString();
    }
    void nextClientCode()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, next);
        QCOMPARE(NextClientCode(stored), next);
    }

    void clientCounterThatCannotMove_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("counter");
        // The first two rows store a counter that cannot be incremented. The third row adds a
        // trigger that aborts every update of Opcoes. The fourth uses RAISE(IGNORE), which makes
        // SQLite skip the update without an error, so the write looks successful but changes
        // nothing.
        QTest::newRow("letters") << QString() << sv("ABC");
        QTest::newRow("too long") << QString() << QString(20, QLatin1Char('9'));
        QTest::newRow("write refused") << sv("CREATE TRIGGER t BEFORE UPDATE ON Opcoes BEGIN SELECT RAISE(ABORT, 'bloqueado'); END")
                                       << sv("000005");
        QTest::newRow("write lost to another station")
            << sv("CREATE TRIGGER t BEFORE UPDATE ON Opcoes BEGIN SELECT RAISE(IGNORE); END") << sv("000005");
    }
    void clientCounterThatCannotMove()
    {
        QFETCH(QString, setup);
        QFETCH(QString, counter);
        // The counter is passed as a bound parameter, so the twenty-nines row is stored as text.
        db().exec(QStringLiteral("UPDATE Opcoes SET opc_MaiorCodCliente = :c"), {{QStringLiteral("c"), counter}});
        if (!setup.isEmpty())
            db().exec(setup);
        StagingTable &t = tab("TabClientes");
        t.insert();
        // In every case the code stays null while the other defaults, such as cli_Novo, are still
        // set.
        QVERIFY(t.isNull(QStringLiteral("cli_Codigo")));
        QCOMPARE(t.value(QStringLiteral("cli_Novo")), QVariant(true));
        t.cancel();
        // The stored counter must be unchanged after the failed attempt.
        QCOMPARE(scalar(QStringLiteral("SELECT opc_MaiorCodCliente FROM Opcoes")).toString(), counter);
    }

    void clientCodeSeed()
    {
        // Expected seeds: a digit code is kept with its zeros; "C-12" gives "12" above the counter
        // 5; "12" gives empty because it does not exceed 20; "ABC" gives empty.
        QCOMPARE(ClientCodeSeed(QStringLiteral("0150"), QVariant()), sv("0150"));
        QCOMPARE(ClientCodeSeed(QStringLiteral("C-12"), QStringLiteral("5")), sv("12"));
        QCOMPARE(ClientCodeSeed(QStringLiteral("12"), QStringLiteral("20")), QString());
        QCOMPARE(ClientCodeSeed(QStringLiteral("ABC"), QVariant()), QString());

        // Opening with a NULL counter seeds it from the longest stored codes.
        m_dados->CloseAllDatabase();
        {
            Database other;
            other.open(EmbeddedConnectionString(m_dados->StagingParameters.database));
            // With the counter NULL, the next open must seed it from the client codes.
            other.exec(QStringLiteral("UPDATE Opcoes SET opc_MaiorCodCliente = NULL"));
            // Of these codes, 0150 and 0042 are the longest; 0150 is the larger, 99 is shorter,
            // and A7 is not numeric. The expected seed is 0150, and the next code keeps its
            // four-digit width: 0151.
            for (const char *c : {"99", "0150", "0042", "A7"})
                other.exec(QStringLiteral("INSERT INTO Clientes (cli_Codigo) VALUES (:c)"), {{QStringLiteral("c"), QString::fromLatin1(c)}});
        }
        QVERIFY(m_dados->OpenAllDatabase(true));
        QCOMPARE(scalar(QStringLiteral("SELECT opc_MaiorCodCliente FROM Opcoes")).toString(), sv("0150"));
        QCOMPARE(newClient(), sv("0151"));
    }

    void tableCodes()
    {
        StagingTable &cp = tab("TabCondicoes");
        cp.insert();
        // Payment-condition codes use four digits and start at 0001; a posted 0001 makes the next
        // insert propose 0002.
        QCOMPARE(cp.value(QStringLiteral("cp_Codigo")).toString(), sv("0001"));
        QCOMPARE(cp.value(QStringLiteral("cp_Pagamentos")).toInt(), 1);
        cp.post();
        cp.insert();
        QCOMPARE(cp.value(QStringLiteral("cp_Codigo")).toString(), sv("0002"));
        cp.cancel();

        StagingTable &pro = tab("TabProdutos");
        pro.insert();
        // Product codes use six digits; the expected defaults are a 100% maximum discount,
        // quantity 1, and both flags false.
        QCOMPARE(pro.value(QStringLiteral("pro_Codigo")).toString(), sv("000001"));
        QCOMPARE(pro.value(QStringLiteral("pro_MaxDesconto")).toDouble(), 100.0);
        QCOMPARE(pro.value(QStringLiteral("pro_Quantidade")).toInt(), 1);
        QCOMPARE(pro.value(QStringLiteral("pro_Multiplo")), QVariant(false));
        QCOMPARE(pro.value(QStringLiteral("pro_DescRateio")), QVariant(false));
        pro.cancel();

        StagingTable &rep = tab("TabRepresentantes");
        // Only the digits of the stored R-0041 are counted, so the next representative code is
        // 0042.
        db().exec(QStringLiteral("INSERT INTO Representantes (rep_Codigo) VALUES ('R-0041')"));
        rep.insert();
        QCOMPARE(rep.value(QStringLiteral("rep_Codigo")).toString(), sv("0042"));
        rep.cancel();

        // A next code longer than the field leaves it empty.
        db().exec(QStringLiteral("INSERT INTO Transportadoras (tra_Codigo) VALUES ('999999999999999')"));
        StagingTable &tra = tab("TabTransportadoras");
        tra.insert();
        QVERIFY(tra.isNull(QStringLiteral("tra_Codigo")));
        tra.cancel();

        StagingTable &sen = tab("TabSenhas");
        sen.insert();
        // Every new password row starts with all its permissions off.
        for (const char *f : {"sen_LibCliente", "sen_LibEstoque", "sen_LibDesconto", "sen_Opcoes"})
            QCOMPARE(sen.value(QString::fromLatin1(f)), QVariant(false));
        sen.cancel();
    }

    // --- Before post --------------------------------------------------------

    void productDefaultsBeforePost()
    {
        StagingTable &pro = tab("TabProdutos");
        pro.insert();
        // The short name is cleared and the quantity zeroed, so the rules that run before the post
        // must fill both.
        pro.setValue(QStringLiteral("pro_Descricao"), QStringLiteral("Parafuso sextavado inox 3/8 polegada"));
        pro.setValue(QStringLiteral("pro_Reduzida"), QString());
        pro.setValue(QStringLiteral("pro_Quantidade"), 0);
        pro.post();
        // The empty short name becomes the first 20 characters of the description ("Parafuso
        // sextavado i").
        QCOMPARE(scalar(QStringLiteral("SELECT pro_Reduzida FROM Produtos")).toString(), sv("Parafuso sextavado i"));
        QCOMPARE(scalar(QStringLiteral("SELECT pro_Unidade FROM Produtos")).toString(), sv("UN"));
        // The unit defaults to UN, a zero quantity becomes 1, and the price is stored as 0 rather
        // than NULL.
        QCOMPARE(scalar(QStringLiteral("SELECT pro_Quantidade FROM Produtos")).toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT pro_Preco FROM Produtos")).toDouble(), 0.0);
        QVERIFY(!scalar(QStringLiteral("SELECT pro_Preco FROM Produtos")).isNull());
    }

    void nullClearing()
    {
        StagingTable &cli = tab("TabClientes");
        cli.insert();
        // An empty string becomes NULL, while the null discount and distributor become 0.
        cli.setValue(QStringLiteral("cli_Email"), QString());
        cli.setValue(QStringLiteral("cli_Nome"), QStringLiteral("Ana"));
        cli.setValue(QStringLiteral("cli_Desconto"), QVariant());
        cli.setValue(QStringLiteral("cli_Distribuidor"), QVariant());
        cli.post();
        QSqlQuery q = db().select(QStringLiteral("SELECT cli_Email, cli_Nome, cli_Desconto, cli_Distribuidor, cli_Fone FROM Clientes"));
        QVERIFY(q.next());
        QVERIFY(q.value(0).isNull());
        QCOMPARE(q.value(1).toString(), sv("Ana"));
        QVERIFY(!q.value(2).isNull());
        QCOMPARE(q.value(2).toDouble(), 0.0);
        QCOMPARE(q.value(3).toInt(), 0);
        QVERIFY(!q.value(3).isNull());
        // cli_Fone was never set and stays NULL.
        QVERIFY(q.value(4).isNull());

        // A null date becomes NULL.
        StagingTable &est = tab("TabEstoques");
        est.insert();
        est.setValue(QStringLiteral("est_Produto"), QStringLiteral("P1"));
        est.setValue(QStringLiteral("est_Data"), QStringLiteral("30/12/1899"));
        // ClearNulls is called directly on the unposted row, so the result is visible without a
        // post.
        ClearNulls(est);
        QVERIFY(est.isNull(QStringLiteral("est_Data")));
        // A numeric field left unset reads as 0 after the call.
        QCOMPARE(est.value(QStringLiteral("est_Estoque")).toInt(), 0);
        est.cancel();
    }

    void businessUnitCheck_data()
    {
        QTest::addColumn<bool>("option");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        // With the option on, a unit is accepted only when it exists in UnidadesNegocio, ignoring
        // case; an empty value is refused. With the option off, nothing is checked.
        QTest::newRow("option on, known") << true << sv("U1") << true;
        QTest::newRow("option on, other case") << true << sv("u1") << true;
        QTest::newRow("option on, unknown") << true << sv("U9") << false;
        QTest::newRow("option on, empty") << true << QString() << false;
        QTest::newRow("option off, unknown") << false << sv("U9") << true;
    }
    void businessUnitCheck()
    {
        QFETCH(bool, option);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        // This runs once per data row; init gives each row a fresh file, so U1 is never
        // duplicated.
        db().exec(QStringLiteral("INSERT INTO UnidadesNegocio (un_Codigo) VALUES ('U1')"));
        setOption(QStringLiteral("opc_UnidadeNegocio"), option);
        StagingTable &pro = tab("TabProdutos");
        pro.insert();
        // A refusal is thrown from setValue itself and leaves the field null; the catch checks
        // both the message and the null field.
        try {
            pro.setValue(QStringLiteral("pro_UnidadeNegocio"), value);
            QVERIFY(accepted);
            QCOMPARE(pro.value(QStringLiteral("pro_UnidadeNegocio")).toString(), value);
        } catch (const RuleError &e) {
            QVERIFY(!accepted);
            QCOMPARE(e.message(), sv("Indique uma unidade de negócia válida!"));
            QVERIFY(pro.isNull(QStringLiteral("pro_UnidadeNegocio")));
        }
        // A lookup is expected only when the option is on and the value is not empty;
        // LastFindTable and LastFindResult record the last search.
        if (option && !value.isEmpty()) {
            QCOMPARE(m_dados->LastFindTable(), sv("UnidadesNegocio"));
            QCOMPARE(m_dados->LastFindResult(), accepted);
        }
        pro.cancel();
    }

    void unitNameAndPriceCheck()
    {
        StagingTable &un = tab("TabUnidadesNegocio");
        un.insert();
        un.setValue(QStringLiteral("un_Codigo"), QStringLiteral("NORTE"));
        un.post();
        // A unit posted without a name gets "UN-" followed by its code.
        QCOMPARE(scalar(QStringLiteral("SELECT un_Nome FROM UnidadesNegocio")).toString(), sv("UN-NORTE"));

        StagingTable &pre = tab("TabPrecos");
        pre.insert();
        try {
            // The text uses a comma as the decimal separator; -0,01 must be refused, while 0 is
            // accepted next.
            pre.setValue(QStringLiteral("pre_Preco"), QStringLiteral("-0,01"));
            QFAIL("negative price accepted");
        } catch (const RuleError &e) {
            QCOMPARE(e.message(), sv("Preço inválido!"));
        }
        pre.setValue(QStringLiteral("pre_Preco"), 0);
        pre.setValue(QStringLiteral("pre_Codigo"), 3);
        pre.setValue(QStringLiteral("pre_Produto"), QStringLiteral("P1"));
        pre.post();
        // With opc_TabPreco as opened, the list holds "1" together with the stored table 3.
        QCOMPARE(m_dados->TabelasPreco(), (QStringList{sv("1"), sv("3")}));

        // With no fixed number of tables the list comes from the stored prices.
        setOption(QStringLiteral("opc_TabPreco"), 0);
        // The dataset is reopened so that TabelasPreco is rebuilt from the stored rows under the
        // new option.
        pre.close();
        pre.open();
        QCOMPARE(m_dados->TabelasPreco(), QStringList{sv("3")});
    }

    void discountChecks()
    {
        StagingTable &d = tab("TabDescontos");
        d.insert();
        d.setValue(QStringLiteral("desc_Percentual"), 5);
        d.setValue(QStringLiteral("desc_ValorMinimo"), 0);
        // A zero minimum is refused when posting; the error reports that it was already shown
        // through the sink.
        try {
            d.post();
            QFAIL("a zero minimum passed");
        } catch (const RuleError &e) {
            QCOMPARE(e.message(), sv("Valor Mínimo inválido!"));
            QVERIFY(e.shown());
        }
        // The refusal leaves the row in insert mode, so the user can correct it and post again.
        QCOMPARE(d.state(), DatasetState::Insert);
        // "100,00" is accepted with a comma decimal separator.
        d.setValue(QStringLiteral("desc_ValorMinimo"), QStringLiteral("100,00"));
        d.post();
        // Posting the same row again is not a duplicate of itself.
        d.edit();
        d.setValue(QStringLiteral("desc_Percentual"), 6);
        d.post();

        // A second row with the same minimum of 100 must be refused as a duplicate.
        d.insert();
        d.setValue(QStringLiteral("desc_ValorMinimo"), 100);
        QVERIFY_THROWS_EXCEPTION(RuleError, d.post());
        d.cancel();
        // Only the two refusals reached the sink, in order.
        QCOMPARE(m_sink->texts, (QStringList{sv("Valor Mínimo inválido!"), sv("Valor Mínimo já cadastrado!")}));
        // Each refusal beeps before its message.
        QCOMPARE(m_sink->beepsBefore, (QList<int>{1, 2}));
        // Only the corrected row was stored.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Descontos")).toInt(), 1);
    }

    // --- Change log ----------------------------------------------------------

    void changeLog()
    {
        StagingTable &cli = tab("TabClientes");
        // The insert writes log code I, keyed by the client code.
        newClient(QStringLiteral("K1"));
        QCOMPARE(scalar(QStringLiteral("SELECT log_Registro FROM LogDados WHERE log_Chave = 'K1'")).toString(), sv("I"));
        // Locate ignores case: "k1" finds K1.
        QVERIFY(cli.locate({QStringLiteral("cli_Codigo")}, {QStringLiteral("k1")}));
        cli.edit();
        cli.setValue(QStringLiteral("cli_Nome"), QStringLiteral("Outro"));
        cli.post();
        // The edit replaces the log row for the key instead of adding one, so the count stays 1
        // and the code becomes A.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM LogDados WHERE log_Tabela = 'Clientes'")).toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT log_Registro FROM LogDados WHERE log_Chave = 'K1'")).toString(), sv("A"));
        // log_Data is stored as "yyyy-MM-dd HH:mm:ss" local time and must be within five seconds
        // of now.
        const QDateTime when = QDateTime::fromString(
            scalar(QStringLiteral("SELECT log_Data FROM LogDados WHERE log_Chave = 'K1'")).toString(), "yyyy-MM-dd HH:mm:ss");
        QVERIFY(qAbs(when.secsTo(QDateTime::currentDateTime())) < 5);
        cli.remove();
        // Removing the row turns its entry into E.
        QCOMPARE(scalar(QStringLiteral("SELECT log_Registro FROM LogDados WHERE log_Chave = 'K1'")).toString(), sv("E"));

        // States and options keep no log.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM LogDados WHERE log_Tabela IN ('Estados', 'Opcoes')")).toInt(), 0);

        // A call with an empty key or an empty table name writes nothing, so only the first call
        // adds a row.
        m_dados->InsereLogDados(QStringLiteral("Pedidos"), QStringLiteral("12"));
        m_dados->InsereLogDados(QStringLiteral("Pedidos"), QString());
        m_dados->InsereLogDados(QString(), QStringLiteral("13"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM LogDados WHERE log_Tabela = 'Pedidos' OR log_Chave = '13'")).toInt(), 1);

        // A broken log does not stop the post.
        db().exec(QStringLiteral("DROP TABLE LogDados"));
        // With LogDados dropped the post still succeeds, and the client can be found.
        newClient(QStringLiteral("K2"));
        QVERIFY(cli.locate({QStringLiteral("cli_Codigo")}, {QStringLiteral("K2")}));
    }

    // --- Keys and display ----------------------------------------------------

    // Inside a transaction the log rows reach the file with the commit, in
    // order, whatever the key holds; a rollback takes them away with the rest.
    void changeLogWithinATransaction()
    {
        StagingTable &cli = tab("TabClientes");
        // The key holds a double quote, a backslash, a tab and an accented letter, to check that
        // keys reach the log unchanged.
        const QString odd = QStringLiteral("Q\"\\\tÉ");
        db().begin();
        newClient(QStringLiteral("T1"));
        newClient(odd);
        const QString quoted = QStringLiteral("R\"\\Ç");
        newClient(quoted);
        QVERIFY(cli.locate({QStringLiteral("cli_Codigo")}, {QStringLiteral("T1")}));
        cli.edit();
        cli.setValue(QStringLiteral("cli_Nome"), QStringLiteral("Alterado"));
        cli.post();
        m_dados->InsereLogDados(QStringLiteral("Pedidos"), QStringLiteral("7"));
        db().commit();
        // T1 was inserted and then edited inside the transaction, so its single log row ends as A.
        QCOMPARE(scalar(QStringLiteral("SELECT log_Registro FROM LogDados WHERE log_Chave = 'T1'")).toString(), sv("A"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM LogDados WHERE log_Tabela = 'Clientes'")).toInt(), 3);
        for (const QString &key : {odd, quoted}) {
            QSqlQuery q = db().select(QStringLiteral("SELECT log_Registro FROM LogDados WHERE log_Chave = :k"),
                                      {{QStringLiteral("k"), key}});
            QVERIFY2(q.next(), qPrintable(key));
            QCOMPARE(q.value(0).toString(), sv("I"));
        }
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM LogDados WHERE log_Tabela = 'Pedidos'")).toInt(), 1);

        // The rollback removes T9 and its log row; T8, posted after it, is still logged, so
        // logging continues normally.
        db().begin();
        newClient(QStringLiteral("T9"));
        db().rollback();
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM LogDados WHERE log_Chave = 'T9'")).toInt(), 0);
        newClient(QStringLiteral("T8"));
        QCOMPARE(scalar(QStringLiteral("SELECT log_Registro FROM LogDados WHERE log_Chave = 'T8'")).toString(), sv("I"));
    }

    // A caller's own hook sits beside the rules: the change log stays.
    void callerHooksKeepTheRules()
    {
        StagingTable &cli = tab("TabClientes");
        int seen = 0;
        // Assigning afterPost must not replace the rules' own after-post work.
        cli.afterPost = [&seen](Dataset &) { ++seen; };
        newClient(QStringLiteral("H1"));
        QCOMPARE(seen, 1);
        QCOMPARE(scalar(QStringLiteral("SELECT log_Registro FROM LogDados WHERE log_Chave = 'H1'")).toString(), sv("I"));
        // Cleared before `seen` goes out of scope, since the hook captures it by reference.
        cli.afterPost = nullptr;
    }

    void changeLogCanBeOff()
    {
        // The old TDados is destroyed before a new one, built with the log turned off, opens the
        // same file.
        m_dados.reset();
        m_dados = std::make_unique<TDados>(DetectInstalledProviders(), m_sink.get(), false);
        m_dados->StagingParameters.database = m_dir->filePath(QStringLiteral("p.mdb"));
        QVERIFY(m_dados->OpenAllDatabase(true));
        QVERIFY(!m_dados->LogDadosAtivo());
        newClient(QStringLiteral("N1"));
        m_dados->InsereLogDados(QStringLiteral("Pedidos"), QStringLiteral("12"));
        // With the log off, neither posts nor explicit InsereLogDados calls write anything.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM LogDados")).toInt(), 0);
    }

    // A table that cannot open is reported, and the open is not a success.
    void tableThatFailsToOpenFailsTheOpen()
    {
        m_dados->CloseAllDatabase();
        {
            Database other;
            other.open(EmbeddedConnectionString(m_dados->StagingParameters.database));
            // The states list cannot be filled: opening Estados fails.
            other.exec(QStringLiteral("DELETE FROM Estados"));
            other.exec(QStringLiteral("CREATE TRIGGER nao_aceita BEFORE INSERT ON Estados "
                                      "BEGIN SELECT RAISE(ABORT, 'estados recusados'); END"));
        }
        // Cleared so that only messages from this open are counted.
        m_sink->texts.clear();
        QVERIFY(!m_dados->OpenAllDatabase(true));
        QCOMPARE(m_sink->texts.size(), 1);
        // The single message carries the database error text from the trigger.
        QVERIFY2(m_sink->texts.first().contains(QStringLiteral("estados recusados")), qPrintable(m_sink->texts.first()));
    }

    // Inside a transaction the counter moves in memory and reaches the file
    // with the commit; a rollback leaves it where it was.
    void clientCounterWithinATransaction()
    {
        QCOMPARE(newClient(), sv("000001"));
        db().begin();
        // Inside the transaction, each insert takes the next code from the counter held in memory.
        QCOMPARE(newClient(), sv("000002"));
        QCOMPARE(newClient(), sv("000003"));
        QCOMPARE(newClient(), sv("000004"));
        db().commit();
        QCOMPARE(scalar(QStringLiteral("SELECT opc_MaiorCodCliente FROM Opcoes")).toString(), sv("000004"));
        db().begin();
        QCOMPARE(newClient(), sv("000005"));
        QCOMPARE(newClient(), sv("000006"));
        db().rollback();
        // After the rollback, the stored counter is back to 000004, and only the four committed
        // clients remain.
        QCOMPARE(scalar(QStringLiteral("SELECT opc_MaiorCodCliente FROM Opcoes")).toString(), sv("000004"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Clientes")).toInt(), 4);
        // The counter held in memory was rolled back too, so 000005 is handed out again.
        QCOMPARE(newClient(), sv("000005"));
        QCOMPARE(scalar(QStringLiteral("SELECT opc_MaiorCodCliente FROM Opcoes")).toString(), sv("000005"));
    }

    // Rows a rollback took away are not shown, and an edit to one is not lost
    // in silence.
    void rollbackIsSeenByTheDatasets()
    {
        StagingTable &cli = tab("TabClientes");
        newClient(QStringLiteral("R0"));
        db().begin();
        newClient(QStringLiteral("R1"));
        // After a post, the dataset stays on the new row.
        QCOMPARE(cli.value(QStringLiteral("cli_Codigo")).toString(), sv("R1"));
        db().rollback();
        cli.edit(); // re-reads: R1 is gone
        QVERIFY(cli.value(QStringLiteral("cli_Codigo")).toString() != sv("R1"));
        cli.cancel();

        db().begin();
        newClient(QStringLiteral("R2"));
        cli.edit();
        cli.setValue(QStringLiteral("cli_Nome"), QStringLiteral("perdido?"));
        db().rollback();
        // Posting an edit to a row the rollback removed throws DataError instead of silently
        // writing nothing; the cancel afterwards leaves only R0 stored.
        QVERIFY_THROWS_EXCEPTION(DataError, cli.post());
        cli.cancel();
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Clientes")).toInt(), 1);
    }

    // Names reach the statement's text only from the catalogue.
    void findRecordTakesCatalogueNamesOnly()
    {
        newClient(QStringLiteral("F1"));
        // Table and field names are matched to the catalogue ignoring case, and the value "f1"
        // finds F1.
        QVERIFY(m_dados->FindRecord(QStringLiteral("clientes"), QStringLiteral("CLI_CODIGO"), QStringLiteral("f1")));
        QVERIFY(!m_dados->FindRecord(QStringLiteral("Clientes"), QStringLiteral("cli_Codigo"), QStringLiteral("F2")));
        // A field name that is not in the catalogue throws DataError, even if it is valid SQL; so
        // does a table outside the catalogue, such as SQLite's own sqlite_master.
        QVERIFY_THROWS_EXCEPTION(DataError, m_dados->FindRecord(QStringLiteral("Clientes"),
                                                                QStringLiteral("cli_Codigo = cli_Codigo OR 1"), 1));
        QVERIFY_THROWS_EXCEPTION(DataError, m_dados->FindRecord(QStringLiteral("sqlite_master"),
                                                                QStringLiteral("name"), QStringLiteral("x")));
    }

    void keysFromTheDatabase()
    {
        // Composite keys come back in key order.
        QCOMPARE(m_dados->GetPKFields(QStringLiteral("Precos")), (QStringList{sv("pre_Codigo"), sv("pre_Produto")}));
        QCOMPARE(m_dados->GetPKFields(QStringLiteral("PedidosItens")), (QStringList{sv("pit_Pedido"), sv("pit_Item")}));
        QCOMPARE(m_dados->GetKeyField(QStringLiteral("Clientes")), sv("cli_Codigo"));
        // GetKeyField gives a name only for a table with a single key field; Opcoes gets an empty
        // string.
        QCOMPARE(m_dados->GetKeyField(QStringLiteral("Opcoes")), QString());
    }

    void keysFallBackWithoutDatabaseKeys()
    {
        m_dados->CloseAllDatabase();
        const QString path = m_dir->filePath(QStringLiteral("semchaves.mdb"));
        // A raw connection is opened on a new file without OpenAllDatabase, so the tables exist
        // without primary keys.
        m_dados->ConexaoBD().open(EmbeddedConnectionString(path));
        m_dados->ConexaoBD().exec(QStringLiteral("CREATE TABLE Precos (pre_Codigo INT, pre_Produto VARCHAR(20), pre_Preco MONEY)"));
        m_dados->ConexaoBD().exec(QStringLiteral("CREATE TABLE PedidosItens (pit_Pedido INT, pit_Item INT)"));
        // The output list starts non-empty to prove that the call clears it.
        QStringList keys{sv("lixo")};
        m_dados->GetPKFields(QStringLiteral("Precos"), keys);
        QVERIFY(keys.isEmpty());
        // PedidosItens and clientes fall back to the fixed key lists; clientes does not even exist
        // in this file.
        QCOMPARE(m_dados->GetPKFields(QStringLiteral("PedidosItens")), (QStringList{sv("pit_Pedido"), sv("pit_Item")}));
        QCOMPARE(m_dados->GetPKFields(QStringLiteral("clientes")), QStringList{sv("cli_Codigo")});
        // A composite key has no single key field.
        QCOMPARE(m_dados->GetKeyField(QStringLiteral("PedidosItens")), QString());
    }

    void fieldsDisplayFromTheCatalogue()
    {
        // Fields are added out of catalogue order, together with an Extra field the catalogue
        // lacks.
        MemoryTable cd(QStringLiteral("CDTable"));
        for (const char *n : {"cli_Nome", "Extra", "cli_Novo", "cli_Codigo"}) {
            FieldDef f;
            f.name = QString::fromLatin1(n);
            f.type = QByteArray(n) == "cli_Novo" ? FieldType::Boolean : FieldType::String;
            f.size = 100;
            cd.addField(f);
        }
        cd.open();
        m_dados->GetFieldsDisplay(cd, QStringLiteral("Clientes"));
        QStringList names;
        for (const FieldDef &f : cd.fields())
            names << f.name;
        // Catalogue fields come first, in catalogue order, and unknown fields follow.
        QCOMPARE(names, (QStringList{sv("cli_Codigo"), sv("cli_Nome"), sv("cli_Novo"), sv("Extra")}));
        QCOMPARE(cd.field(QStringLiteral("cli_Codigo")).label, sv("Código"));
        // The boolean gets its display values from the catalogue and is hidden; Extra keeps its
        // own name as its label.
        QCOMPARE(cd.field(QStringLiteral("cli_Novo")).values, sv("SIM;Não"));
        QVERIFY(!cd.field(QStringLiteral("cli_Novo")).visible);
        QCOMPARE(cd.field(QStringLiteral("Extra")).displayLabel(), sv("Extra"));
    }
};

// Runs without a GUI. The moc include is needed because Q_OBJECT is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestRecordRules)
#include "tst_record_rules.moc"
