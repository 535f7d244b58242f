// Creating and upgrading the embedded staging database: step selection, the
// final columns against the catalogue, repeat opens, re-created tables, the
// settings moved to OpcoesExtras, the discount migration, the password
// conversion, atomic failure and bad files.
#include "common/message.h"
#include "common/version.h"
#include "zir/catalogue.h"
#include "db/connection.h"
#include "db/database.h"
#include "schema/schema.h"
#include "schema/staging.h"
#include "schema/version_steps.h"
#include "zira_version.h"

#include <QDateTime>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace zira;

namespace {

class RecordingSink : public MessageSink {
public:
    int ExibeMensagem(const QString &text, MessageKind kind, MessageButtons buttons, int) override
    {
        messages << text;
        kinds << kind;
        lastButtons = buttons;
        return MsgResult::OK;
    }
    void Beep() override { ++beeps; }
    int beeps = 0;
    QStringList messages;
    QList<MessageKind> kinds;
    MessageButtons lastButtons = 0;
};

// Every statement of the schema and every row of Parametros, to see whether
// anything changed.
QString dump(Database &db)
{
    QStringList out;
    QSqlQuery q = db.select("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
    while (q.next())
        out << q.value(0).toString() + " " + q.value(1).toString() + ": " + q.value(2).toString();
    if (db.hasTable("Parametros")) {
        QSqlQuery p = db.select("SELECT Versao_Corrente, Data_Atualizacao FROM Parametros");
        while (p.next())
            out << "Parametros: " + p.value(0).toString() + " | " + p.value(1).toString();
    }
    return out.join('\n');
}

QStringList columnNames(Database &db, const QString &table)
{
    QStringList out;
    for (const ColumnInfo &c : db.columns(table))
        out << c.name;
    return out;
}

const ColumnInfo *findColumn(const QList<ColumnInfo> &cols, const QString &name)
{
    for (const ColumnInfo &c : cols)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// The company columns and then the export, backup and synchronisation
// columns that old releases kept in Opcoes, with their declared types.
const QList<QPair<QString, QString>> &oldOpcoesColumns()
{
    static const QList<QPair<QString, QString>> columns{
        {"opc_Evento", "VARCHAR(50)"},        {"opc_Reduzido", "VARCHAR(20)"},     {"opc_Nome", "VARCHAR(50)"},
        {"opc_Endereco1", "VARCHAR(75)"},     {"opc_Endereco2", "VARCHAR(75)"},    {"opc_Cidade", "VARCHAR(40)"},
        {"opc_Estado", "VARCHAR(2)"},         {"opc_CEP", "VARCHAR(10)"},          {"opc_Fone", "VARCHAR(20)"},
        {"opc_Fax", "VARCHAR(20)"},           {"opc_Email", "VARCHAR(100)"},       {"opc_Internet", "VARCHAR(100)"},
        {"opc_RegFederal", "VARCHAR(20)"},    {"opc_RegEstadual", "VARCHAR(20)"},  {"opc_Cabecalho", "TEXT"},
        {"opc_Rodape", "TEXT"},               {"opc_Mensagem", "TEXT"},            {"opc_Exp_Arquivo1", "VARCHAR(50)"},
        {"opc_Exp_Selecao1", "TEXT"},         {"opc_Exp_Arquivo2", "VARCHAR(50)"}, {"opc_Exp_Selecao2", "TEXT"},
        {"opc_Exp_Arquivo3", "VARCHAR(50)"},  {"opc_Exp_Selecao3", "TEXT"},        {"opc_Exp_Local", "VARCHAR(250)"},
        {"opc_Exp_NumeroI", "INT"},           {"opc_Exp_NumeroF", "INT"},          {"opc_Exp_DataI", "DATETIME"},
        {"opc_Exp_DataF", "DATETIME"},        {"opc_Exp_Concluido", "BIT"},        {"opc_Exp_Cancelado", "BIT"},
        {"opc_Exp_Formato", "VARCHAR(3)"},    {"opc_Exp_Delimitador", "VARCHAR(1)"}, {"opc_Bkp_Local", "VARCHAR(250)"},
        {"opc_Sync_Internet", "BIT"},         {"opc_Sync_Ultima", "DATETIME"},     {"opc_Sync_ID", "VARCHAR(20)"},
        {"opc_Sync_Senha", "VARCHAR(100)"},
    };
    return columns;
}

// One row into `table` from column names and values.
void insertRow(Database &db, const QString &table, const QVariantMap &values)
{
    QStringList names = values.keys();
    QStringList holders;
    for (const QString &n : names)
        holders << ":" + n;
    db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(", "), holders.join(", ")), values);
}

// The stored value against the written one: date-times as date-times,
// flags as flags, everything else as text.
bool sameValue(const QVariant &got, const QVariant &want)
{
    if (want.typeId() == QMetaType::QDateTime)
        return got.toDateTime() == want.toDateTime();
    if (want.typeId() == QMetaType::Bool)
        return !got.isNull() && got.toBool() == want.toBool();
    return !got.isNull() && got.toString() == want.toString();
}

} // namespace

class TestUpgrade : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;

    QString newPath() { return m_dir.filePath(QStringLiteral("db%1.mdb").arg(++m_files)); }

    void openFile(Database &db, const QString &path) { db.open(EmbeddedConnectionString(path)); }

    // A database created now and upgraded as far as `version`.
    void createAt(Database &db, const QString &version)
    {
        openFile(db, newPath());
        CriaTabelas(db);
        bool newer = true;
        QVERIFY(AtualizaVersao(db, version, newer));
        QVERIFY(!newer);
        QCOMPARE(StoredSchemaVersion(db), version);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("ZIRA_HOME", m_dir.path().toUtf8());
    }

    void selection_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("first");   // first step selected; empty: none
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("eqStep");
        QTest::newRow("fresh") << "0.0.0.0" << "2.0.8.7" << 72 << false;
        QTest::newRow("2.1.7.0") << "2.1.7.0" << "2.1.8.0" << 51 << false;
        QTest::newRow("2.1.8.0") << "2.1.8.0" << "2.1.8.0" << 51 << true;
        QTest::newRow("2.6.1.4") << "2.6.1.4" << "2.7.0.0" << 24 << false;
        QTest::newRow("short form equal to the last") << "2.9.8" << "" << 0 << false;
        QTest::newRow("newer") << "9.9.9.9" << "" << 0 << false;
    }
    void selection()
    {
        QFETCH(QString, stored);
        QFETCH(QString, first);
        QFETCH(int, count);
        QFETCH(bool, eqStep);
        QStringList selected;
        bool sawEq = false;
        for (const VersionStep &s : VersionSteps()) {
            if (StepSelected(s, stored)) {
                selected << s.version;
                sawEq = sawEq || s.onEqual;
            }
        }
        QCOMPARE(selected.value(0), first);
        QCOMPARE(selected.size(), count);
        QCOMPARE(sawEq, eqStep);
        if (stored == "2.6.1.4")
            QVERIFY(!selected.contains("2.6.1.4"));
    }

    void freshDatabaseMatchesTheCatalogue()
    {
        Database db;
        openFile(db, newPath());
        QCOMPARE(CriaTabelas(db).size(), 20);
        bool newer = true;
        QVERIFY(AtualizaVersao(db, version::ProgramVersion, newer));
        QVERIFY(!newer);
        QCOMPARE(StoredSchemaVersion(db), QString::fromLatin1(version::ProgramVersion));
        QSqlQuery p = db.select("SELECT Data_Atualizacao FROM Parametros");
        QVERIFY(p.next());
        QVERIFY(!p.value(0).isNull());
        p.finish();

        for (const QString &table : ImportTargetTables()) {
            const TableDef *def = FindTable(table);
            QVERIFY(def);
            QStringList expected;
            for (const FieldDef &f : def->fields)
                if (!f.lookup)
                    expected << f.name;
            QStringList actual = columnNames(db, table);
            expected.sort(Qt::CaseInsensitive);
            actual.sort(Qt::CaseInsensitive);
            QCOMPARE(actual, expected);

            const QList<ColumnInfo> cols = db.columns(table);
            for (const QString &name : expected) {
                const SchemaColumn want = ParseColumnClause(name, CatalogueColumnType(table, name));
                const ColumnInfo *got = findColumn(cols, name);
                const QString where = table + "." + name;
                QVERIFY2(got, qPrintable(where));
                if (!want.identity.isEmpty()) {
                    QVERIFY2(got->autoIncrement && got->pkPosition == 1, qPrintable(where));
                    continue;
                }
                QCOMPARE(got->declaredType, want.type);
                QVERIFY2(got->notNull == want.notNull, qPrintable(where));
                QCOMPARE(got->defaultValue, want.defaultValue);
            }
        }
        QCOMPARE(columnNames(db, "Produtos").size(), 31);
        const QList<ColumnInfo> produtos = db.columns("Produtos");
        const ColumnInfo *quantidade = findColumn(produtos, "pro_Quantidade");
        QCOMPARE(quantidade->declaredType, QStringLiteral("INT"));
        QVERIFY(quantidade->notNull);
        QCOMPARE(quantidade->defaultValue, QStringLiteral("0"));
        const QStringList opcoes = columnNames(db, "Opcoes");
        for (const char *gone : {"opc_Quantidade", "opc_Desconto", "opc_ProdutoId1", "opc_Relacional", "opc_Evento"})
            QVERIFY2(!opcoes.contains(gone), gone);
        for (const char *there : {"opc_UsaEmbMaster", "opc_MaxItens", "opc_DescInicialBloqTerm", "opc_Marca"})
            QVERIFY2(opcoes.contains(there), there);
        const QStringList extras = columnNames(db, "OpcoesExtras");
        for (const char *there : {"opc_Evento", "opc_Sync_Senha", "opc_DescontoPadrao", "opc_Logomarca"})
            QVERIFY2(extras.contains(there), there);
        QCOMPARE(db.primaryKey("Precos"), (QStringList{"pre_Codigo", "pre_Produto"}));
        QCOMPARE(findColumn(db.columns("Parametros"), "Versao_Corrente")->declaredType, QStringLiteral("VARCHAR(20)"));
        QCOMPARE(findColumn(db.columns("PedidosItens"), "pit_Generico1")->declaredType, QStringLiteral("VARCHAR(30)"));
        QVERIFY(!ExisteConstraint(db, "Estoques", "FK_Estoques_Produtos"));
        QVERIFY(ExisteConstraint(db, "PedidosItens", "FK_PedidosItens_Produtos"));
        // Text compares without letter case, as on the original engine.
        db.exec("INSERT INTO Clientes (cli_Codigo) VALUES ('abc')");
        QVERIFY_THROWS_EXCEPTION(DbError, db.exec("INSERT INTO Clientes (cli_Codigo) VALUES ('ABC')"));
    }

    void secondOpenChangesNothing()
    {
        const QString path = newPath();
        RecordingSink sink;
        Providers providers = DetectInstalledProviders();
        StagingParams params;
        params.database = path;
        Database db;
        bool newer = true, upToDate = false;
        QVERIFY(OpenStaging(db, providers, params, sink, newer, &upToDate));
        QVERIFY2(sink.messages.isEmpty(), qPrintable(sink.messages.join('\n')));
        QVERIFY(upToDate);
        QVERIFY(!newer);
        const QString before = dump(db);
        QTest::qWait(20);
        QVERIFY(OpenStaging(db, providers, params, sink, newer, &upToDate));
        QVERIFY(upToDate);
        QVERIFY(sink.messages.isEmpty());
        QCOMPARE(dump(db), before);
    }

    void parametrosWithoutRowIsUpgradedFromScratch()
    {
        Database db;
        openFile(db, newPath());
        CriaTabelas(db);
        db.exec("DELETE FROM Parametros");
        bool newer = false;
        QVERIFY(AtualizaVersao(db, version::ProgramVersion, newer));
        QSqlQuery q = db.select("SELECT COUNT(*) FROM Parametros");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        QVERIFY(ExisteCampo(db, "Produtos", "pro_Vitrine"));
    }

    void newerSchemaIsLeftAlone()
    {
        Database db;
        createAt(db, version::ProgramVersion);
        db.exec("UPDATE Parametros SET Versao_Corrente = '9.9.9.9'");
        const QString before = dump(db);
        bool newer = false;
        QVERIFY(!AtualizaVersao(db, version::ProgramVersion, newer));
        QVERIFY(newer);
        QCOMPARE(dump(db), before);

        RecordingSink sink;
        bool upToDate = true;
        QVERIFY(OpenStagingString(db, db.connectionString(), sink, newer, &upToDate));
        QVERIFY(newer);
        QVERIFY(!upToDate);
        QVERIFY(sink.messages.isEmpty());
    }

    void missingTableAloneIsCreated_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("columns");
        QTest::newRow("Estados") << "Estados" << 3;
        QTest::newRow("Produtos, with every later column") << "Produtos" << 31;
        QTest::newRow("Precos") << "Precos" << 3;
    }
    void missingTableAloneIsCreated()
    {
        QFETCH(QString, table);
        QFETCH(int, columns);
        Database reference;
        createAt(reference, version::ProgramVersion);
        const QList<ColumnInfo> wanted = reference.columns(table);

        Database db;
        createAt(db, version::ProgramVersion);
        db.exec("INSERT INTO Clientes (cli_Codigo, cli_Nome) VALUES ('1', 'Já gravado')");
        db.exec("DROP TABLE " + table);
        const QString withoutTable = dump(db);
        QCOMPARE(CriaTabelas(db), QStringList{table});
        bool newer = false;
        QVERIFY(AtualizaVersao(db, version::ProgramVersion, newer, {table}));
        const QList<ColumnInfo> got = db.columns(table);
        QCOMPARE(got.size(), columns);
        for (const ColumnInfo &w : wanted) {
            const ColumnInfo *g = findColumn(got, w.name);
            QVERIFY2(g, qPrintable(w.name));
            QCOMPARE(g->declaredType, w.declaredType);
            QCOMPARE(g->notNull, w.notNull);
            QCOMPARE(g->defaultValue, w.defaultValue);
            QCOMPARE(g->pkPosition, w.pkPosition);
        }
        // Every other table and the stored version are as they were.
        QStringList others = withoutTable.split('\n');
        QStringList after = dump(db).split('\n');
        after.removeIf([&](const QString &l) { return l.startsWith("table " + table + ":"); });
        QCOMPARE(after, others);
        QSqlQuery q = db.select("SELECT cli_Nome FROM Clientes");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("Já gravado"));
    }

    void eqStepRepairsPrecosOnlyAtItsVersion_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("repaired");
        QTest::newRow("2.1.8.0 runs the EQ step") << "2.1.8.0" << true;
        // Nothing else repairs it, and the final comparison refuses a schema
        // other than the program's.
        QTest::newRow("2.1.7.0 does not: refused") << "2.1.7.0" << false;
    }
    void eqStepRepairsPrecosOnlyAtItsVersion()
    {
        QFETCH(QString, stored);
        QFETCH(bool, repaired);
        Database db;
        createAt(db, stored);
        // Precos as an old release left it: a shorter product column.
        db.exec("DROP TABLE Precos");
        db.exec("CREATE TABLE Precos ( pre_Codigo TINYINT NOT NULL, pre_Produto VARCHAR(15) NOT NULL, pre_Preco MONEY, "
                "CONSTRAINT PK_Precos PRIMARY KEY ( pre_Codigo, pre_Produto ) )");
        db.exec("INSERT INTO Precos VALUES (1, 'P1', 2.5)");
        bool newer = false;
        if (!repaired) {
            const QString before = dump(db);
            try {
                AtualizaVersao(db, version::ProgramVersion, newer);
                QFAIL("an upgrade that leaves Precos.pre_Produto VARCHAR(15) must fail");
            } catch (const DbError &e) {
                QVERIFY2(e.message().contains("Precos.pre_Produto: tipo VARCHAR(15), esperado VARCHAR(20)"),
                         qPrintable(e.message()));
            }
            QCOMPARE(dump(db), before);
            return;
        }
        QVERIFY(AtualizaVersao(db, version::ProgramVersion, newer));
        const QList<ColumnInfo> cols = db.columns("Precos");
        QCOMPARE(findColumn(cols, "pre_Produto")->declaredType, QStringLiteral("VARCHAR(20)"));
        QCOMPARE(findColumn(cols, "pre_Codigo")->declaredType, QStringLiteral("INT"));
        QCOMPARE(db.primaryKey("Precos"), (QStringList{"pre_Codigo", "pre_Produto"}));
        QSqlQuery q = db.select("SELECT pre_Codigo, pre_Produto, pre_Preco FROM Precos");
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toString(), QStringLiteral("P1"));
        QCOMPARE(q.value(2).toDouble(), 2.5);
    }

    void upgradeFrom2614KeepsData()
    {
        Database db;
        createAt(db, "2.6.1.4");
        QVERIFY(ExisteCampo(db, "Opcoes", "opc_Quantidade"));
        db.exec("INSERT INTO Produtos (pro_Codigo, pro_Quantidade, pro_Estoque) VALUES ('X1', NULL, 7.0)");
        db.exec("INSERT INTO Estoques (est_Produto, est_Data, est_Estoque) VALUES ('X1', '2024-01-02', 3)");
        bool newer = false;
        QVERIFY(AtualizaVersao(db, version::ProgramVersion, newer));
        QSqlQuery q = db.select("SELECT pro_Quantidade, pro_Estoque, pro_Peso FROM Produtos WHERE pro_Codigo = 'x1'");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        QCOMPARE(q.value(1).toInt(), 7);
        QCOMPARE(q.value(2).toInt(), 0);
        q.finish();
        QSqlQuery e = db.select("SELECT est_Id, est_Estoque FROM Estoques");
        QVERIFY(e.next());
        QCOMPARE(e.value(0).toInt(), 1);
        e.finish();
        // The auto-number goes on after the rebuild.
        db.exec("INSERT INTO Estoques (est_Produto, est_Data, est_Estoque) VALUES ('X1', '2024-01-03', 4)");
        QSqlQuery m = db.select("SELECT MAX(est_Id) FROM Estoques");
        QVERIFY(m.next());
        QCOMPARE(m.value(0).toInt(), 2);
    }

    // Old releases kept the company and export settings in Opcoes; the
    // upgrade moves them into OpcoesExtras without losing a value.
    void companyAndExportColumnsMoveToOpcoesExtras_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("never upgraded") << "0.0.0.0";
        QTest::newRow("2.6.1.4, past the step that adds opc_UsaEmbMaster") << "2.6.1.4";
    }
    void companyAndExportColumnsMoveToOpcoesExtras()
    {
        QFETCH(QString, stored);
        Database db;
        if (stored == "0.0.0.0") {
            openFile(db, newPath());
            CriaTabelas(db);
            for (const auto &c : oldOpcoesColumns().mid(17))
                db.exec("ALTER TABLE Opcoes ADD " + c.first + " " + c.second + " NULL");
        } else {
            // The release of that version, before the settings had a table
            // of their own.
            createAt(db, stored);
            db.exec("DROP TABLE OpcoesExtras");
            db.exec("ALTER TABLE Opcoes DROP COLUMN opc_UsaEmbMaster");
            for (const auto &c : oldOpcoesColumns())
                db.exec("ALTER TABLE Opcoes ADD " + c.first + " " + c.second + " NULL");
        }
        QVERIFY(!db.hasTable("OpcoesExtras"));
        QCOMPARE(StoredSchemaVersion(db), stored);

        const QVariantMap moved{
            {"opc_Nome", "Distribuidora São João Ltda."},
            {"opc_Cidade", "Ribeirão Preto"},
            {"opc_Estado", "SP"},
            {"opc_RegFederal", "12.345.678/0001-95"},
            {"opc_Cabecalho", "Pedido de venda nº\nObrigado pela preferência!"},
            {"opc_Mensagem", "Atenção: preços sujeitos a alteração."},
            {"opc_Exp_Arquivo1", "Exportação.txt"},
            {"opc_Exp_NumeroI", 15},
            {"opc_Exp_DataI", QDateTime(QDate(2023, 3, 14), QTime(8, 30, 5))},
            {"opc_Exp_Concluido", true},
            {"opc_Exp_Cancelado", false},
            {"opc_Sync_Ultima", QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59))},
            {"opc_Sync_Senha", "çãõ€é"},
        };
        const QVariantMap kept{
            {"opc_Impressora", "L"},     {"opc_Copias", 2},         {"opc_MaiorCodCliente", "00042"},
            {"opc_Pedido", 1234},        {"opc_DiasEntrega", 5},    {"opc_BloquearSaldo", true},
            {"opc_PrecoItem", false},
        };
        QVariantMap row = moved;
        row.insert(kept);
        insertRow(db, "Opcoes", row);

        bool newer = true;
        QVERIFY(AtualizaVersao(db, version::ProgramVersion, newer));
        QVERIFY(!newer);

        QVERIFY(db.hasTable("OpcoesExtras"));
        QSqlQuery e = db.select("SELECT * FROM OpcoesExtras");
        QVERIFY(e.next());
        const QSqlRecord extras = e.record();
        QVERIFY(!e.next());
        e.finish();
        for (const auto &c : oldOpcoesColumns()) {
            QVERIFY2(extras.indexOf(c.first) >= 0, qPrintable(c.first));
            const QVariant got = extras.value(c.first);
            if (moved.contains(c.first))
                QVERIFY2(sameValue(got, moved.value(c.first)), qPrintable(c.first + ": " + got.toString()));
            else
                QVERIFY2(got.isNull(), qPrintable(c.first + ": " + got.toString()));
        }

        const QStringList opcoes = columnNames(db, "Opcoes");
        for (const auto &c : oldOpcoesColumns())
            QVERIFY2(!opcoes.contains(c.first, Qt::CaseInsensitive), qPrintable(c.first));
        QSqlQuery o = db.select("SELECT * FROM Opcoes");
        QVERIFY(o.next());
        const QSqlRecord options = o.record();
        QVERIFY(!o.next());
        o.finish();
        QVERIFY(options.indexOf("opc_UsaEmbMaster") >= 0);
        QVERIFY(sameValue(options.value("opc_UsaEmbMaster"), false));
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            QVERIFY2(sameValue(options.value(it.key()), it.value()),
                     qPrintable(it.key() + ": " + options.value(it.key()).toString()));
    }

    // Each flag as 0/1 in the order Desconto, EditaDesc, LimitaDesc, SenhaDesc.
    void discountOptionsMigrateAt2400_data()
    {
        QTest::addColumn<bool>("desconto");
        QTest::addColumn<bool>("condicao");
        QTest::addColumn<bool>("informado");
        QTest::addColumn<bool>("faixa");
        QTest::addColumn<bool>("senha");
        QTest::addColumn<QString>("financeiro");
        QTest::addColumn<QString>("comercial");
        // One of the row's flags set at a time, so that no flag can stand in
        // for another.
        QTest::newRow("both, informado") << true << true << true << false << false << "1100" << "0000";
        QTest::newRow("both, faixa") << true << true << false << true << false << "1010" << "0000";
        QTest::newRow("both, senha") << true << true << false << false << true << "1001" << "0000";
        QTest::newRow("desconto only, informado") << true << false << true << false << false << "0000" << "1100";
        QTest::newRow("desconto only, faixa") << true << false << false << true << false << "0000" << "1000";
        QTest::newRow("desconto only, senha") << true << false << false << false << true << "0000" << "1001";
        QTest::newRow("neither") << false << false << true << true << true << "0000" << "0000";
        QTest::newRow("condicao without desconto") << false << true << true << true << true << "0000" << "0000";
    }
    void discountOptionsMigrateAt2400()
    {
        QFETCH(bool, desconto);
        QFETCH(bool, condicao);
        QFETCH(bool, informado);
        QFETCH(bool, faixa);
        QFETCH(bool, senha);
        QFETCH(QString, financeiro);
        QFETCH(QString, comercial);
        Database db;
        createAt(db, "2.3.3.2");
        // Columns of the old discount settings that the base table lacks.
        for (const char *c : {"opc_DescontoCondicao", "opc_DescontoFaixa", "opc_DescontoSenha"})
            db.exec(QStringLiteral("ALTER TABLE Opcoes ADD %1 BIT NULL").arg(c));
        db.exec("DELETE FROM Opcoes");
        insertRow(db, "Opcoes",
                  {{"opc_Desconto", desconto},
                   {"opc_DescontoCondicao", condicao},
                   {"opc_DescontoInformado", informado},
                   {"opc_DescontoFaixa", faixa},
                   {"opc_DescontoSenha", senha}});
        bool newer = false;
        QVERIFY(AtualizaVersao(db, version::ProgramVersion, newer));

        QSqlQuery q = db.select("SELECT * FROM Opcoes");
        QVERIFY(q.next());
        const QSqlRecord row = q.record();
        q.finish();
        auto flags = [&row](const QString &kind) {
            QString out;
            for (const QString &c : {"opc_Desconto" + kind, "opc_EditaDesc" + kind, "opc_LimitaDesc" + kind,
                                     "opc_SenhaDesc" + kind}) {
                if (row.indexOf(c) < 0 || row.value(c).isNull())
                    return c + " missing";
                out += row.value(c).toBool() ? '1' : '0';
            }
            return out;
        };
        QCOMPARE(flags("Financeiro"), financeiro);
        QCOMPARE(flags("Comercial"), comercial);
        QCOMPARE(flags("Promocional"), QStringLiteral("0000"));
        const QStringList opcoes = columnNames(db, "Opcoes");
        for (const char *gone : {"opc_Desconto", "opc_DescontoCondicao", "opc_DescontoInformado", "opc_DescontoFaixa",
                                 "opc_DescontoSenha"})
            QVERIFY2(!opcoes.contains(gone, Qt::CaseInsensitive), gone);
    }

    void passwordsDecodedOnce()
    {
        Database db;
        createAt(db, "2.7.0.5");
        db.exec("INSERT INTO Senhas (sen_Usuario, sen_Senha) VALUES ('ana', 'c2VuaGE5')");
        db.exec("INSERT INTO Senhas (sen_Usuario, sen_Senha) VALUES ('bia', 'YWJjZA==')");
        bool newer = false;
        QVERIFY(AtualizaVersao(db, version::ProgramVersion, newer));
        auto passwords = [&db] {
            QStringList out;
            QSqlQuery q = db.select("SELECT sen_Senha FROM Senhas ORDER BY sen_Usuario");
            while (q.next())
                out << q.value(0).toString();
            return out;
        };
        QCOMPARE(passwords(), (QStringList{"senha9", "abcd"}));
        QVERIFY(AtualizaVersao(db, version::ProgramVersion, newer));
        RecordingSink sink;
        QVERIFY(OpenStagingString(db, db.connectionString(), sink, newer));
        QCOMPARE(passwords(), (QStringList{"senha9", "abcd"}));
    }

    void failureInTheMiddleChangesNothing()
    {
        Database db;
        createAt(db, "2.6.1.4");
        // A leftover table of a very old release without the key that step
        // 2.7.0.0 drops: the step fails after earlier steps' changes.
        db.exec("CREATE TABLE ProdutosId1 ( x INT )");
        db.exec("INSERT INTO Senhas (sen_Usuario, sen_Senha) VALUES ('ana', 'c2VuaGE5')");
        const QString before = dump(db);
        bool newer = false;
        QVERIFY_THROWS_EXCEPTION(DbError, AtualizaVersao(db, version::ProgramVersion, newer));
        QCOMPARE(dump(db), before);
        QCOMPARE(StoredSchemaVersion(db), QStringLiteral("2.6.1.4"));
        QVERIFY(!ExisteCampo(db, "Produtos", "pro_Categoria"));

        RecordingSink sink;
        bool upToDate = true;
        QVERIFY(OpenStagingString(db, db.connectionString(), sink, newer, &upToDate));
        QCOMPARE(sink.messages.size(), 1);
        QCOMPARE(sink.kinds.value(0), MessageKind::Error);
        QCOMPARE(sink.lastButtons, Btn::OK);
        QVERIFY2(sink.messages.value(0).contains("FK_PedidosItens_ProdutosId1"), qPrintable(sink.messages.value(0)));
        QVERIFY(!upToDate);
        QCOMPARE(dump(db), before);

        // Once the leftover is gone, the same open finishes the upgrade.
        db.exec("DROP TABLE ProdutosId1");
        sink.messages.clear();
        QVERIFY(OpenStagingString(db, db.connectionString(), sink, newer, &upToDate));
        QVERIFY(upToDate);
        QSqlQuery q = db.select("SELECT sen_Senha FROM Senhas");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("senha9"));
    }

    void versionThatIsNotAVersion()
    {
        Database db;
        createAt(db, "2.0.8.7");
        db.exec("UPDATE Parametros SET Versao_Corrente = '2.x.1'");
        const QString before = dump(db);
        RecordingSink sink;
        bool newer = true, upToDate = true;
        QVERIFY(OpenStagingString(db, db.connectionString(), sink, newer, &upToDate));
        QCOMPARE(sink.messages.size(), 1);
        QVERIFY(!sink.messages.first().isEmpty());
        QVERIFY(!newer);
        QVERIFY(!upToDate);
        QCOMPARE(dump(db), before);
    }

    void badFilesAreReportedAndKept_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not a database") << QByteArray("Isto não é um banco de dados.\n").repeated(200);
        QByteArray header("SQLite format 3");
        header.append('\0');
        QTest::newRow("truncated") << header + QByteArray(84, '\x01');
    }
    void badFilesAreReportedAndKept()
    {
        QFETCH(QByteArray, content);
        const QString path = newPath();
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        RecordingSink sink;
        StagingParams params;
        params.database = path;
        Database db;
        bool newer = true;
        OpenStaging(db, DetectInstalledProviders(), params, sink, newer);
        QCOMPARE(sink.messages.size(), 1);
        QCOMPARE(sink.beeps, 1);
        QVERIFY(!sink.messages.first().isEmpty());
        db.close();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }

    void lockedFileIsReported()
    {
        const QString path = newPath();
        Database holder;
        openFile(holder, path);
        holder.exec("CREATE TABLE Ocupada ( x INT )");
        holder.exec("BEGIN EXCLUSIVE");
        RecordingSink sink;
        Database db;
        db.setBusyTimeout(100);
        bool newer = false;
        OpenStagingString(db, EmbeddedConnectionString(path), sink, newer);
        QCOMPARE(sink.messages.size(), 1);
        holder.exec("COMMIT");
        db.close();
        QVERIFY(holder.hasTable("Ocupada"));
        QVERIFY(!holder.hasTable("Clientes"));
    }

    void probeStatement_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("sql");
        QTest::newRow("MySQL driver") << "DRIVER={MySQL ODBC 5.1 Driver};SERVER=S;DATABASE=D;" << int(Engine::MySQL)
                                      << "SELECT * FROM Opcoes LIMIT 1";
        QTest::newRow("MariaDB driver") << "DRIVER={MariaDB Unicode};SERVER=S;" << int(Engine::MySQL)
                                        << "SELECT * FROM Opcoes LIMIT 1";
        QTest::newRow("SQL Server") << "DRIVER={FreeTDS};SERVER=S;" << int(Engine::SQLServer)
                                    << "SELECT TOP 1 * FROM Opcoes";
        QTest::newRow("embedded") << "Provider=ZIRA.Embedded.1;Data Source=a.mdb;" << int(Engine::Embedded)
                                  << "SELECT * FROM Opcoes LIMIT 1";
    }
    void probeStatement()
    {
        QFETCH(QString, connection);
        QFETCH(int, engine);
        QFETCH(QString, sql);
        QCOMPARE(ProbeSql("Opcoes", connection, Engine(engine)), sql);
    }

    void probes()
    {
        Database db;
        createAt(db, "2.0.8.7");
        QVERIFY(ExisteCampo(db, "Opcoes", "OPC_MARCA"));
        QVERIFY(!ExisteCampo(db, "Opcoes", "opc_Nada"));
        QVERIFY(!ExisteCampo(db, "TabelaQueNaoExiste", "x"));
        QVERIFY(CampoTemTipo(db, "Parametros", "Versao_Corrente", FieldType::FixedChar));
        QVERIFY(!CampoTemTipo(db, "Parametros", "Versao_Corrente", FieldType::String));
        QVERIFY(CampoTemTamanho(db, "Clientes", "cli_Codigo", 20));
        QVERIFY(!CampoTemTamanho(db, "Clientes", "cli_Codigo", 30));
        QVERIFY(!CampoTemTamanho(db, "Clientes", "cli_Nada", 20));
        RemoveDefault(db, "sen_LibCliente", "Senhas"); // nothing to do off SQL Server
        QCOMPARE(findColumn(db.columns("Senhas"), "sen_LibCliente")->defaultValue, QStringLiteral("0"));
    }

    void compositeIdentityCounter()
    {
        Database db;
        createAt(db, version::ProgramVersion);
        QCOMPARE(NextIdentityValue(db, "PedidosItens", "pit_Item"), 1);
        db.exec("INSERT INTO PedidosItens (pit_Pedido, pit_Item) VALUES (1, 41)");
        QCOMPARE(NextIdentityValue(db, "PedidosItens", "pit_Item"), 42);
    }
};

QTEST_GUILESS_MAIN(TestUpgrade)
#include "tst_upgrade.moc"
