// Creating and upgrading the embedded staging database: step selection, the
// final columns against the catalogue, repeat opens, re-created tables, the
// settings moved to OpcoesExtras, the discount migration, the password
// conversion, atomic failure (creation included), first opens racing in
// several processes, versions that forbid any change, a lost version, the
// comparison with the schema data, the change-log index, names in SQL and
// bad files.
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
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace zira;

namespace {

// Stands in for the program's message sink during opens: it shows nothing, records each message's
// text and kind and the buttons of the latest one, and counts beeps, so a test can check exactly
// what an open reported.
class RecordingSink : public MessageSink {
public:
    // Always returns MsgResult::OK whatever buttons were offered, so any question the code under
    // test asks is answered with OK; the trailing int argument is ignored.
    int ExibeMensagem(const QString &text, MessageKind kind, MessageButtons buttons, int) override
    {
        messages << text;
        kinds << kind;
        lastButtons = buttons;
        return MsgResult::OK;
    }
    // badFilesAreReportedAndKept expects exactly one beep for a file that cannot be opened.
    void Beep() override { ++beeps; }
    int beeps = 0;
    QStringList messages;
    QList<MessageKind> kinds;
    // Only the buttons of the latest message are kept; each call overwrites them, unlike the texts
    // and kinds, which accumulate.
    MessageButtons lastButtons = 0;
};

// Every statement of the schema and every row of Parametros, to see whether
// anything changed.
QString dump(Database &db)
{
    // One line per schema object and per Parametros row, joined with newlines, so two dumps
    // compare equal only if no definition and no version row changed.
    QStringList out;
    // Names matching 'sqlite_%' are SQLite's own objects, such as the auto-number table, and are
    // left out; ordering by name keeps two dumps of the same schema in the same order.
    QSqlQuery q = db.select("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
    while (q.next())
        out << q.value(0).toString() + " " + q.value(1).toString() + ": " + q.value(2).toString();
    // Guarded so the dump still works on a file whose Parametros table is gone.
    if (db.hasTable("Parametros")) {
        // The update date is included as well as the version, so an open that only rewrites
        // Data_Atualizacao still shows up as a change.
        QSqlQuery p = db.select("SELECT Versao_Corrente, Data_Atualizacao FROM Parametros");
        while (p.next())
            out << "Parametros: " + p.value(0).toString() + " | " + p.value(1).toString();
    }
    // missingTableAloneIsCreated splits this text back on '\n' to drop a single table's line.
    return out.join('\n');
}

// Names come back in the order db.columns gives them; callers that need an order-free comparison
// sort the list themselves.
QStringList columnNames(Database &db, const QString &table)
{
    QStringList out;
    for (const ColumnInfo &c : db.columns(table))
        out << c.name;
    return out;
}

// Matches without letter case, as the database does, and returns a pointer into `cols`, so that
// list must outlive the pointer; a missing name gives nullptr.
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
    // Thirty-seven entries. The first seventeen, opc_Evento through opc_Mensagem, are the company
    // columns, so mid(17) starts at opc_Exp_Arquivo1 and yields only the export, backup and
    // synchronisation ones.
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
    // A reference to the function-local static, which is built on first use and shared by every
    // caller.
    return columns;
}

// One row into `table` from column names and values.
void insertRow(Database &db, const QString &table, const QVariantMap &values)
{
    // QVariantMap keys come back sorted; each gets a named placeholder of the same name, and the
    // map itself is passed as the bindings, so names and values always line up.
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
    // Compared as date-times, so a stored form that converts back to the same QDateTime passes
    // whatever its text looks like.
    if (want.typeId() == QMetaType::QDateTime)
        return got.toDateTime() == want.toDateTime();
    // A NULL never matches a flag: NULL.toBool() is false, so without this check a flag lost in
    // the move would still match a written false.
    if (want.typeId() == QMetaType::Bool)
        return !got.isNull() && got.toBool() == want.toBool();
    // Compared as text, so 15 written as an int matches "15" read back, and a NULL fails even
    // against an empty string.
    return !got.isNull() && got.toString() == want.toString();
}

} // namespace

// Each private slot is a test function and each slot ending in _data supplies its rows. All files
// live in one temporary directory, and a per-version template file saves tests from creating and
// upgrading a database from scratch.
class TestUpgrade : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the files newPath hands out: db1.mdb, db2.mdb and so on, never reused within a run.
    int m_files = 0;
    QHash<QString, QString> m_templates; // version -> a file created and upgraded to it, never opened again
    // newerOrUnreadableVersionChangesNothing reads this to reopen the same file after closing it.
    QString m_lastPath;                  // the file createAt made last

    // Only a name is produced here; no file is created.
    QString newPath() { return m_dir.filePath(QStringLiteral("db%1.mdb").arg(++m_files)); }

    // Opens through the embedded connection string built from the path.
    void openFile(Database &db, const QString &path) { db.open(EmbeddedConnectionString(path)); }

    // A database upgraded as far as `version`: a copy of the one file built
    // for that version, so that each test does not create and upgrade anew.
    void createAt(Database &db, const QString &version)
    {
        // The first request for a version builds its template: create the tables, upgrade to that
        // version, close. Later requests only copy the file.
        if (!m_templates.contains(version)) {
            const QString path = m_dir.filePath("template-" + version + ".mdb");
            Database t;
            openFile(t, path);
            // Tables are created before the upgrade because the steps work on existing tables; the
            // list of created tables is not needed here.
            CriaTabelas(t);
            // Starts true so that the check which follows proves AtualizaVersao cleared it.
            bool newer = true;
            // QVERIFY in a helper returns only from the helper; the test is marked failed, but its
            // caller carries on.
            QVERIFY(AtualizaVersao(t, version, newer));
            QVERIFY(!newer);
            // Closed before the first copy, so the template is never copied while a connection to
            // it is open.
            t.close();
            m_templates.insert(version, path);
        }
        const QString path = newPath();
        // QFile::copy refuses to overwrite an existing file, which is why every copy goes to a
        // fresh name from newPath.
        QVERIFY(QFile::copy(m_templates.value(version), path));
        m_lastPath = path;
        openFile(db, path);
        // Every copy must read back as the version it was built for.
        QCOMPARE(StoredSchemaVersion(db), version);
    }

    QString journalMode(const QString &path)
    {
        Database db;
        openFile(db, path);
        QSqlQuery q = db.select("PRAGMA journal_mode");
        return q.next() ? q.value(0).toString() : QString();
    }

private slots:
    // Runs once before any test. It points ZIRA_HOME at the temporary directory and builds the
    // program-version template, which most tests then copy.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set before any database is opened; child processes started later in
        // processesCreateOneFile inherit it with the rest of the environment.
        qputenv("ZIRA_HOME", m_dir.path().toUtf8());
        Database db;
        createAt(db, version::ProgramVersion);
    }

    // Runs after every test function and data row, so a throwing hook installed by one failure
    // test never reaches the next.
    void cleanup() { SetSchemaStatementHook({}); }

    void selection_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("first");   // first step selected; empty: none
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("eqStep");
        // A never-upgraded file selects 72 steps, the first being 2.0.8.7.
        QTest::newRow("fresh") << "0.0.0.0" << "2.0.8.7" << 72 << false;
        QTest::newRow("2.1.7.0") << "2.1.7.0" << "2.1.8.0" << 51 << false;
        QTest::newRow("2.1.8.0") << "2.1.8.0" << "2.1.8.0" << 51 << true;
        QTest::newRow("2.6.1.4") << "2.6.1.4" << "2.7.0.0" << 24 << false;
        // A three-part version equal to the last step's selects nothing, not even an EQ step.
        QTest::newRow("short form equal to the last") << "2.9.8" << "" << 0 << false;
        // Newer than every step: nothing is selected.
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
        // Steps are walked in their listed order, so the first one selected is the first that
        // would run; on an empty selection, value(0) gives an empty string, which matches the rows
        // expecting none.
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

    // A new file must come out of creation plus upgrade exactly as the catalogue describes: 20
    // tables created, the version and update date written, and every import table's columns
    // matching in name, type, NOT NULL and default.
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
        // finish() releases the result set before the statements that follow run.
        p.finish();

        // Lookup fields are left out of the expected set. Both lists are sorted without case, so
        // column order does not matter, but QCOMPARE still demands the exact spelling of each
        // name.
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
                // ParseColumnClause splits the catalogue's column text into type, NOT NULL,
                // default and identity, the same parts ColumnInfo reports for the file.
                const SchemaColumn want = ParseColumnClause(name, CatalogueColumnType(table, name));
                const ColumnInfo *got = findColumn(cols, name);
                const QString where = table + "." + name;
                QVERIFY2(got, qPrintable(where));
                // For an identity column only auto-numbering and first place in the primary key
                // are checked; its declared type, nullability and default are not compared.
                if (!want.identity.isEmpty()) {
                    QVERIFY2(got->autoIncrement && got->pkPosition == 1, qPrintable(where));
                    continue;
                }
                QCOMPARE(got->declaredType, want.type);
                QVERIFY2(got->notNull == want.notNull, qPrintable(where));
                QCOMPARE(got->defaultValue, want.defaultValue);
            }
        }
        // 31 columns in Produtos, the same count missingTableAloneIsCreated expects after
        // recreating it.
        QCOMPARE(columnNames(db, "Produtos").size(), 31);
        const QList<ColumnInfo> produtos = db.columns("Produtos");
        const ColumnInfo *quantidade = findColumn(produtos, "pro_Quantidade");
        // pro_Quantidade ends up as INT NOT NULL DEFAULT '0'; upgradeFrom2614KeepsData writes a
        // NULL into it before the upgrade.
        QCOMPARE(quantidade->declaredType, QStringLiteral("INT"));
        QVERIFY(quantidade->notNull);
        QCOMPARE(quantidade->defaultValue, QStringLiteral("0"));
        const QStringList opcoes = columnNames(db, "Opcoes");
        // opc_Evento is gone from Opcoes here but listed in OpcoesExtras below: it was moved, not
        // dropped.
        for (const char *gone : {"opc_Quantidade", "opc_Desconto", "opc_ProdutoId1", "opc_Relacional", "opc_Evento"})
            QVERIFY2(!opcoes.contains(gone), gone);
        for (const char *there : {"opc_UsaEmbMaster", "opc_MaxItens", "opc_DescInicialBloqTerm", "opc_Marca"})
            QVERIFY2(opcoes.contains(there), there);
        const QStringList extras = columnNames(db, "OpcoesExtras");
        for (const char *there : {"opc_Evento", "opc_Sync_Senha", "opc_DescontoPadrao", "opc_Logomarca"})
            QVERIFY2(extras.contains(there), there);
        // Key columns are compared in order: code first, then product.
        QCOMPARE(db.primaryKey("Precos"), (QStringList{"pre_Codigo", "pre_Produto"}));
        QCOMPARE(findColumn(db.columns("Parametros"), "Versao_Corrente")->declaredType, QStringLiteral("VARCHAR(20)"));
        QCOMPARE(findColumn(db.columns("PedidosItens"), "pit_Generico1")->declaredType, QStringLiteral("VARCHAR(30)"));
        // Estoques has no foreign key to Produtos, while PedidosItens does; both cases are checked
        // so neither can pass by accident.
        QVERIFY(!ExisteConstraint(db, "Estoques", "FK_Estoques_Produtos"));
        QVERIFY(ExisteConstraint(db, "PedidosItens", "FK_PedidosItens_Produtos"));
        // Text compares without letter case: "ABC" repeats the key "abc".
        db.exec("INSERT INTO Clientes (cli_Codigo) VALUES ('abc')");
        QVERIFY_THROWS_EXCEPTION(DbError, db.exec("INSERT INTO Clientes (cli_Codigo) VALUES ('ABC')"));
    }

    // A new file opened through OpenStaging is created and brought up to date with no message; a
    // second open of the same file must leave its schema and version row exactly as they were.
    void secondOpenChangesNothing()
    {
        const QString path = newPath();
        RecordingSink sink;
        Providers providers = DetectInstalledProviders();
        const ConnectionFields params = EmbeddedConnection(path);
        Database db;
        bool newer = true, upToDate = false;
        QVERIFY(OpenStaging(db, providers, params, sink, newer, &upToDate));
        QVERIFY2(sink.messages.isEmpty(), qPrintable(sink.messages.join('\n')));
        QVERIFY(upToDate);
        QVERIFY(!newer);
        const QString before = dump(db);
        // Gives the clock time to move, so a second write of Data_Atualizacao could show in the
        // dump.
        QTest::qWait(20);
        // The same Database object is passed again while it is still open.
        QVERIFY(OpenStaging(db, providers, params, sink, newer, &upToDate));
        QVERIFY(upToDate);
        QVERIFY(sink.messages.isEmpty());
        QCOMPARE(dump(db), before);
    }

    // Parametros with no row counts as never upgraded. Every step runs, pro_Vitrine, which a step
    // adds, is present, and exactly one version row is written, not a second.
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

    // Each row gives a table to drop and the column count it must have once it is recreated and
    // upgraded.
    void missingTableAloneIsCreated_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("columns");
        QTest::newRow("Estados") << "Estados" << 3;
        QTest::newRow("Produtos, with every later column") << "Produtos" << 31;
        QTest::newRow("Precos") << "Precos" << 3;
    }
    // A second copy of the program-version file supplies the expected column shape; the other copy
    // loses the table and gets a Clientes row that must survive.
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
        // On a file missing only this table, CriaTabelas creates just that one and reports it.
        QCOMPARE(CriaTabelas(db), QStringList{table});
        bool newer = false;
        // The fourth argument names the table just created. The stored version is already current,
        // so this is what brings the new table to the program's shape, for example Produtos to 31
        // columns.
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
        // Only the recreated table's own CREATE line is removed; any other difference, including a
        // changed Parametros row, fails the comparison.
        after.removeIf([&](const QString &l) { return l.startsWith("table " + table + ":"); });
        QCOMPARE(after, others);
        QSqlQuery q = db.select("SELECT cli_Nome FROM Clientes");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("Já gravado"));
    }

    // Each row gives the version the file claims and whether Precos ends up repaired.
    void eqStepRepairsPrecosOnlyAtItsVersion_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("repaired");
        QTest::newRow("2.1.8.0 runs the EQ step") << "2.1.8.0" << true;
        // Nothing else repairs it, and the final comparison refuses a schema
        // other than the program's.
        QTest::newRow("2.1.7.0 does not: refused") << "2.1.7.0" << false;
    }
    // Precos is rebuilt in an older shape: pre_Codigo TINYINT, pre_Produto VARCHAR(15), and one
    // row of data.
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
        // A NULL quantity is written into the column the current schema declares NOT NULL DEFAULT
        // 0.
        db.exec("INSERT INTO Produtos (pro_Codigo, pro_Quantidade, pro_Estoque) VALUES ('X1', NULL, 7.0)");
        db.exec("INSERT INTO Estoques (est_Produto, est_Data, est_Estoque) VALUES ('X1', '2024-01-02', 3)");
        bool newer = false;
        QVERIFY(AtualizaVersao(db, version::ProgramVersion, newer));
        // The row was written as 'X1' and is read back as 'x1', which relies on keys comparing
        // without letter case.
        QSqlQuery q = db.select("SELECT pro_Quantidade, pro_Estoque, pro_Peso FROM Produtos WHERE pro_Codigo = 'x1'");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        QCOMPARE(q.value(1).toInt(), 7);
        QCOMPARE(q.value(2).toInt(), 0);
        q.finish();
        // The stock row written before the upgrade keeps est_Id 1.
        QSqlQuery e = db.select("SELECT est_Id, est_Estoque FROM Estoques");
        QVERIFY(e.next());
        QCOMPARE(e.value(0).toInt(), 1);
        e.finish();
        // The auto-number goes on after the rebuild.
        db.exec("INSERT INTO Estoques (est_Produto, est_Data, est_Estoque) VALUES ('X1', '2024-01-03', 4)");
        QSqlQuery m = db.select("SELECT MAX(est_Id) FROM Estoques");
        QVERIFY(m.next());
        // MAX is 2: the counter continues from the kept row rather than starting over.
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
        // CriaTabelas already gives Opcoes the seventeen company columns, so only the export,
        // backup and synchronisation ones are added; the version reads back as 0.0.0.0.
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
            // All 37 old columns go back into Opcoes, the company ones included.
            for (const auto &c : oldOpcoesColumns())
                db.exec("ALTER TABLE Opcoes ADD " + c.first + " " + c.second + " NULL");
        }
        QVERIFY(!db.hasTable("OpcoesExtras"));
        QCOMPARE(StoredSchemaVersion(db), stored);

        // The values mix accented text, a line break, a euro sign, date-times, an int and both
        // flag values, so a lost conversion of any of these kinds would show.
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
        // Settings that stay in Opcoes; they must keep their values through the same upgrade.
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
        // OpcoesExtras must hold exactly one row, the one moved from Opcoes.
        QSqlQuery e = db.select("SELECT * FROM OpcoesExtras");
        QVERIFY(e.next());
        const QSqlRecord extras = e.record();
        QVERIFY(!e.next());
        e.finish();
        // Every old column exists in OpcoesExtras. Written ones must match, and the rest must be
        // NULL rather than filled with a default.
        for (const auto &c : oldOpcoesColumns()) {
            QVERIFY2(extras.indexOf(c.first) >= 0, qPrintable(c.first));
            const QVariant got = extras.value(c.first);
            if (moved.contains(c.first))
                QVERIFY2(sameValue(got, moved.value(c.first)), qPrintable(c.first + ": " + got.toString()));
            else
                QVERIFY2(got.isNull(), qPrintable(c.first + ": " + got.toString()));
        }

        // None of the moved columns may remain in Opcoes, in any letter case.
        const QStringList opcoes = columnNames(db, "Opcoes");
        for (const auto &c : oldOpcoesColumns())
            QVERIFY2(!opcoes.contains(c.first, Qt::CaseInsensitive), qPrintable(c.first));
        QSqlQuery o = db.select("SELECT * FROM Opcoes");
        QVERIFY(o.next());
        const QSqlRecord options = o.record();
        QVERIFY(!o.next());
        o.finish();
        QVERIFY(options.indexOf("opc_UsaEmbMaster") >= 0);
        // sameValue rejects NULL for a flag, so the restored column must hold an actual false.
        QVERIFY(sameValue(options.value("opc_UsaEmbMaster"), false));
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            QVERIFY2(sameValue(options.value(it.key()), it.value()),
                     qPrintable(it.key() + ": " + options.value(it.key()).toString()));
    }

    // Each flag as 0/1 in the order Desconto, EditaDesc, LimitaDesc, SenhaDesc.
    void discountOptionsMigrateAt2400_data()
    {
        // The old settings: a general discount flag, the condition flag, and three mutually
        // exclusive kinds of discount (informado, faixa, senha).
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
        // Discount without condition goes to Comercial instead. Informado gives 1100 and senha
        // 1001, but faixa gives only 1000: no LimitaDesc.
        QTest::newRow("desconto only, informado") << true << false << true << false << false << "0000" << "1100";
        QTest::newRow("desconto only, faixa") << true << false << false << true << false << "0000" << "1000";
        QTest::newRow("desconto only, senha") << true << false << false << false << true << "0000" << "1001";
        // Without the discount flag nothing is set anywhere, whatever the other flags say, even
        // when the condition is set.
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
        // Builds one '0'/'1' character per flag in a fixed order; a missing or NULL column returns
        // its name with "missing", so the QCOMPARE message names it.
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
        // Promocional flags always come out all zero.
        QCOMPARE(flags("Promocional"), QStringLiteral("0000"));
        const QStringList opcoes = columnNames(db, "Opcoes");
        // All five old columns are gone, checked without letter case.
        for (const char *gone : {"opc_Desconto", "opc_DescontoCondicao", "opc_DescontoInformado", "opc_DescontoFaixa",
                                 "opc_DescontoSenha"})
            QVERIFY2(!opcoes.contains(gone, Qt::CaseInsensitive), gone);
    }

    // The stored passwords are converted once by the upgrade; neither a second upgrade at the
    // current version nor a full open may convert them again.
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
        // Read back in user order: ana, then bia.
        QCOMPARE(passwords(), (QStringList{"senha9", "abcd"}));
        QVERIFY(AtualizaVersao(db, version::ProgramVersion, newer));
        RecordingSink sink;
        // Reopens through the connection string of the database already open.
        QVERIFY(OpenStagingString(db, db.connectionString(), sink, newer));
        QCOMPARE(passwords(), (QStringList{"senha9", "abcd"}));
    }

    void failureInTheMiddleChangesNothing()
    {
        Database db;
        createAt(db, "2.6.1.4");
        // A stored password that a later step converts, so the completed upgrade further down
        // shows the steps really ran.
        db.exec("INSERT INTO Senhas (sen_Usuario, sen_Senha) VALUES ('ana', 'c2VuaGE5')");
        const QString before = dump(db);
        // A failure inside step 2.7.0.0, after earlier steps' changes.
        SetSchemaStatementHook([](const QString &sql) {
            if (sql.contains("pro_Estampa"))
                throw DbError("Falha simulada.");
        });
        bool newer = false;
        QVERIFY_THROWS_EXCEPTION(DbError, AtualizaVersao(db, version::ProgramVersion, newer));
        QCOMPARE(dump(db), before);
        QCOMPARE(StoredSchemaVersion(db), QStringLiteral("2.6.1.4"));
        // pro_Categoria is absent after the failure, so changes made before the failing statement
        // did not survive.
        QVERIFY(!ExisteCampo(db, "Produtos", "pro_Categoria"));

        RecordingSink sink;
        bool upToDate = true;
        // OpenStagingString still returns true, but the error comes out as exactly one Error
        // message with an OK button, and upToDate turns false.
        QVERIFY(OpenStagingString(db, db.connectionString(), sink, newer, &upToDate));
        QCOMPARE(sink.messages, QStringList{"Falha simulada."});
        QCOMPARE(sink.kinds.value(0), MessageKind::Error);
        QCOMPARE(sink.lastButtons, Btn::OK);
        QVERIFY(!upToDate);
        QCOMPARE(dump(db), before);

        // Without the failure the same open finishes the upgrade.
        SetSchemaStatementHook({});
        sink.messages.clear();
        // With the hook cleared, the same open completes the upgrade and the password comes back
        // converted.
        QVERIFY(OpenStagingString(db, db.connectionString(), sink, newer, &upToDate));
        QVERIFY(upToDate);
        QSqlQuery q = db.select("SELECT sen_Senha FROM Senhas");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("senha9"));
    }

    // A failure anywhere in the first open of a new file, creation included,
    // leaves no table at all: creation and upgrade are one transaction.
    void failedFirstOpenLeavesNoTable_data()
    {
        // Each row is a piece of SQL; the hook fails the first statement containing it, covering
        // creation, the version row, the index, the prelude, a step and the final version write.
        QTest::addColumn<QString>("failAt");
        QTest::newRow("first table") << "CREATE TABLE Posicoes";
        QTest::newRow("a later table") << "CREATE TABLE Precos";
        QTest::newRow("the version row") << "INSERT INTO Parametros";
        QTest::newRow("the index") << "CREATE UNIQUE INDEX";
        QTest::newRow("the prelude") << "CREATE TABLE OpcoesExtras";
        QTest::newRow("a step") << "pro_Vitrine";
        QTest::newRow("the final version") << "Data_Atualizacao";
    }
    void failedFirstOpenLeavesNoTable()
    {
        QFETCH(QString, failAt);
        const QString path = newPath();
        bool reached = false;
        // `reached` records that the matching statement was actually issued, so a row whose text
        // never appears fails instead of passing silently.
        SetSchemaStatementHook([&](const QString &sql) {
            if (sql.contains(failAt)) {
                reached = true;
                throw DbError("Disco cheio (simulado).");
            }
        });
        RecordingSink sink;
        Database db;
        bool newer = false, upToDate = true;
        // The return value is not checked; the message, upToDate and the file's contents are.
        OpenStagingString(db, EmbeddedConnectionString(path), sink, newer, &upToDate);
        QVERIFY(reached);
        QCOMPARE(sink.messages, QStringList{"Disco cheio (simulado)."});
        QVERIFY(!upToDate);
        db.close();
        // A separate connection must find no user table: creation was rolled back together with
        // everything else.
        Database check;
        openFile(check, path);
        QCOMPARE(check.userTables(), QStringList());
    }

    // First opens of one new file in three processes: one creates the file
    // and the schema, the others wait for it and then find nothing to do.
    void processesCreateOneFile()
    {
        // Four rounds of three processes each, to give the race more chances to show.
        for (int round = 0; round < 4; ++round) {
            const QString path = newPath();
            QList<QProcess *> processes;
            for (int i = 0; i < 3; ++i) {
                // Parented to the test object, so processes not yet deleted when a check fails
                // early are destroyed along with it.
                auto *p = new QProcess(this);
                // Each process is given the same new path; every one must exit with code 0 and
                // print the program version.
                p->start(ZIRA_BINARY, {"database", "upgrade", path});
                processes << p;
            }
            for (QProcess *p : processes) {
                QVERIFY(p->waitForFinished(60000));
                const QString err = QString::fromUtf8(p->readAllStandardError());
                QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, qPrintable(err));
                QCOMPARE(QString::fromUtf8(p->readAllStandardOutput()).trimmed(), QString::fromLatin1(version::ProgramVersion));
                delete p;
            }
            Database db;
            openFile(db, path);
            // One schema with no differences and a single Parametros row: no process created
            // tables twice or wrote a second version row.
            QCOMPARE(SchemaDifferences(db), QStringList());
            QSqlQuery q = db.select("SELECT COUNT(*) FROM Parametros");
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 1);
        }
    }

    // Nothing may change when the stored version is newer than the program
    // or cannot be read: not a missing table, not the journal mode.
    void newerOrUnreadableVersionChangesNothing_data()
    {
        // versionSql is an SQL literal, so the binary row can store a blob; message is a fragment
        // the single report must contain, and empty means no report at all.
        QTest::addColumn<QString>("versionSql");
        QTest::addColumn<bool>("newer");
        QTest::addColumn<QString>("message");
        QTest::newRow("newer") << "'9.9.9.9'" << true << "";
        // A fifth part counts as newer than 3.0.0.0.
        QTest::newRow("a fifth part") << "'3.0.0.0.1'" << true << "";
        // An unreadable version is not treated as newer, and the report quotes the part it could
        // not read.
        QTest::newRow("not a version") << "'2.x.1'" << false << "'x'";
        QTest::newRow("binary") << "X'00FF10'" << false << "não é um texto";
    }
    void newerOrUnreadableVersionChangesNothing()
    {
        QFETCH(QString, versionSql);
        QFETCH(bool, newer);
        QFETCH(QString, message);
        QCOMPARE(QString::fromLatin1(version::ProgramVersion), QStringLiteral("3.0.0.0"));
        Database db;
        createAt(db, version::ProgramVersion);
        const QString path = m_lastPath;
        db.exec("UPDATE Parametros SET Versao_Corrente = " + versionSql);
        // Estados is dropped so there is a missing table the open could be tempted to recreate; it
        // must stay missing.
        db.exec("DROP TABLE Estados");
        const QString before = dump(db);
        // Closed so the journal mode is read with no other connection open.
        db.close();
        QCOMPARE(journalMode(path), QStringLiteral("delete"));

        RecordingSink sink;
        // Both outputs start opposite to what is expected, so the checks prove the open set them.
        bool isNewer = !newer, upToDate = true;
        // The open returns true even though it changed nothing, and upToDate stays false.
        QVERIFY(OpenStagingString(db, EmbeddedConnectionString(path), sink, isNewer, &upToDate));
        QCOMPARE(isNewer, newer);
        QVERIFY(!upToDate);
        if (message.isEmpty()) {
            QCOMPARE(sink.messages, QStringList());
        } else {
            QCOMPARE(sink.messages.size(), 1);
            QVERIFY2(sink.messages.first().contains(message), qPrintable(sink.messages.first()));
        }
        QCOMPARE(dump(db), before);
        db.close();
        QCOMPARE(journalMode(path), QStringLiteral("delete"));
    }

    // A current file whose version was lost is recognised by its shape and
    // only gets its version back: its data is not converted a second time
    // and no obsolete column comes back.
    void lostVersionOnACurrentFile_data()
    {
        // Three ways to lose the version: no table, no row, or a NULL value.
        QTest::addColumn<QString>("sql");
        QTest::newRow("no Parametros") << "DROP TABLE Parametros";
        QTest::newRow("no row") << "DELETE FROM Parametros";
        QTest::newRow("NULL") << "UPDATE Parametros SET Versao_Corrente = NULL";
    }
    void lostVersionOnACurrentFile()
    {
        QFETCH(QString, sql);
        Database db;
        createAt(db, version::ProgramVersion);
        // The password is written in its stored, unconverted form; had the steps rerun, it would
        // come back converted.
        db.exec("INSERT INTO Senhas (sen_Usuario, sen_Senha) VALUES ('ana', 'c2VuaGE5')");
        db.exec(sql);
        RecordingSink sink;
        bool newer = true, upToDate = false;
        // The open must restore the program version silently, leave no schema difference and keep
        // the password as written.
        QVERIFY(OpenStagingString(db, db.connectionString(), sink, newer, &upToDate));
        QVERIFY2(sink.messages.isEmpty(), qPrintable(sink.messages.join('\n')));
        QVERIFY(upToDate);
        QCOMPARE(StoredSchemaVersion(db), QString::fromLatin1(version::ProgramVersion));
        QCOMPARE(SchemaDifferences(db), QStringList());
        QSqlQuery q = db.select("SELECT sen_Senha FROM Senhas");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("c2VuaGE5"));
    }

    // The comparison with the schema data names each kind of difference, and
    // an upgrade that ends with one fails without writing its version.
    void differencesFailTheUpgrade_data()
    {
        // Each row changes one thing on a current file and gives the single line SchemaDifferences
        // must report for it.
        QTest::addColumn<QStringList>("sql");
        QTest::addColumn<QString>("difference");
        QTest::newRow("obsolete column") << QStringList{"ALTER TABLE Opcoes ADD opc_LoopID BIT NULL"}
                                         << "Coluna Opcoes.opc_LoopID não prevista.";
        // The Estados rows each differ in one point from the shape the catalogue expects: uf_Sigla
        // as primary key, uf_Nome VARCHAR(20), uf_Desconto FLOAT NOT NULL DEFAULT 0.
        QTest::newRow("column type")
            << QStringList{"DROP TABLE Estados", "CREATE TABLE Estados ( uf_Sigla VARCHAR(2) NOT NULL PRIMARY KEY, "
                                                  "uf_Nome VARCHAR(30), uf_Desconto FLOAT NOT NULL DEFAULT 0 )"}
            << "Coluna Estados.uf_Nome: tipo VARCHAR(30), esperado VARCHAR(20).";
        QTest::newRow("NOT NULL")
            << QStringList{"DROP TABLE Estados", "CREATE TABLE Estados ( uf_Sigla VARCHAR(2) NOT NULL PRIMARY KEY, "
                                                  "uf_Nome VARCHAR(20), uf_Desconto FLOAT DEFAULT 0 )"}
            << "Coluna Estados.uf_Desconto: NULL, esperado NOT NULL.";
        QTest::newRow("default")
            << QStringList{"DROP TABLE Estados", "CREATE TABLE Estados ( uf_Sigla VARCHAR(2) NOT NULL PRIMARY KEY, "
                                                  "uf_Nome VARCHAR(20), uf_Desconto FLOAT NOT NULL DEFAULT 1 )"}
            << "Coluna Estados.uf_Desconto: valor padrão \"1\", esperado \"0\".";
        QTest::newRow("primary key")
            << QStringList{"DROP TABLE Estados", "CREATE TABLE Estados ( uf_Sigla VARCHAR(2) NOT NULL, "
                                                  "uf_Nome VARCHAR(20), uf_Desconto FLOAT NOT NULL DEFAULT 0 )"}
            << "Tabela Estados: chave primária (), esperada (uf_Sigla).";
        QTest::newRow("index of other columns")
            << QStringList{"DROP INDEX UQ_LogDados_Tabela_Chave",
                           "CREATE UNIQUE INDEX UQ_LogDados_Tabela_Chave ON LogDados ( log_Chave )"}
            << "Tabela LogDados: índice UQ_LogDados_Tabela_Chave único (log_Chave), esperado único (log_Tabela, log_Chave).";
        QTest::newRow("obsolete table") << QStringList{"CREATE TABLE ProdutosRel ( x INT )"}
                                        << "Tabela obsoleta ProdutosRel ainda presente.";
    }
    void differencesFailTheUpgrade()
    {
        QFETCH(QStringList, sql);
        QFETCH(QString, difference);
        Database db;
        createAt(db, version::ProgramVersion);
        // The starting file has no differences, so the single reported line comes from the change
        // alone.
        QCOMPARE(SchemaDifferences(db), QStringList());
        for (const QString &s : sql)
            db.exec(s);
        QCOMPARE(SchemaDifferences(db), QStringList{difference});
        // From the version before the last step, which leaves all this alone
        // (the index of other columns is the one thing the upgrade replaces).
        db.exec("UPDATE Parametros SET Versao_Corrente = '2.9.7.0'");
        bool newer = false;
        // The index case is the one the upgrade repairs, so it must succeed and leave no
        // difference.
        if (difference.contains("índice")) {
            QVERIFY(AtualizaVersao(db, version::ProgramVersion, newer));
            QCOMPARE(SchemaDifferences(db), QStringList());
            return;
        }
        try {
            AtualizaVersao(db, version::ProgramVersion, newer);
            QFAIL("no error");
        } catch (const DbError &e) {
            QVERIFY2(e.message().endsWith("3.0.0.0:\n" + difference), qPrintable(e.message()));
        }
        QCOMPARE(StoredSchemaVersion(db), QStringLiteral("2.9.7.0"));
    }

    // A file of a release without the change log's unique index gets it; of
    // each key's duplicate rows the newest stays.
    void changeLogIndexOnAnOlderFile()
    {
        Database db;
        createAt(db, version::ProgramVersion);
        db.exec("DROP INDEX UQ_LogDados_Tabela_Chave");
        // Rows 1 to 3 share one key for Clientes, because 'K1' and 'k1' compare equal, and their
        // dates make row 2 the newest. Rows 5 and 6 have no date. Rows 7 and 8 have a NULL table.
        const QStringList rows{
            "1, 'Clientes', 'I', 'K1', '2024-01-01 10:00:00'", "2, 'Clientes', 'A', 'k1', '2024-01-03 10:00:00'",
            "3, 'Clientes', 'E', 'K1', '2024-01-02 10:00:00'", "4, 'Produtos', 'I', 'K1', '2024-01-01 10:00:00'",
            "5, 'Produtos', 'A', 'P2', NULL",                  "6, 'Produtos', 'E', 'P2', NULL",
            "7, NULL, 'I', 'P3', NULL",                         "8, NULL, 'I', 'P3', NULL"};
        for (const QString &r : rows)
            db.exec("INSERT INTO LogDados (log_Id, log_Tabela, log_Registro, log_Chave, log_Data) VALUES (" + r + ")");
        db.exec("UPDATE Parametros SET Versao_Corrente = '2.9.8.0'");
        bool newer = false;
        QVERIFY(AtualizaVersao(db, version::ProgramVersion, newer));
        QStringList kept;
        QSqlQuery q = db.select("SELECT log_Id FROM LogDados ORDER BY log_Id");
        while (q.next())
            kept << q.value(0).toString();
        q.finish();
        // The latest date wins; without dates, the highest number.
        QCOMPARE(kept, (QStringList{"2", "4", "6", "7", "8"}));
        // The ON CONFLICT target only works if a unique index on exactly these columns exists, so
        // this statement checks that index too.
        db.exec("INSERT INTO LogDados (log_Tabela, log_Registro, log_Chave) VALUES ('Clientes', 'E', 'K1') "
                "ON CONFLICT (log_Tabela, log_Chave) DO UPDATE SET log_Registro = excluded.log_Registro");
        QSqlQuery r = db.select("SELECT COUNT(*), MAX(log_Registro) FROM LogDados WHERE log_Tabela = 'Clientes'");
        QVERIFY(r.next());
        QCOMPARE(r.value(0).toInt(), 1);
        // One Clientes row left, now holding the updated 'E'.
        QCOMPARE(r.value(1).toString(), QStringLiteral("E"));
    }

    void badFilesAreReportedAndKept_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Text repeated 200 times, with no SQLite header at all.
        QTest::newRow("not a database") << QByteArray("Isto não é um banco de dados.\n").repeated(200);
        QByteArray header("SQLite format 3");
        header.append('\0');
        // The 16-byte SQLite signature and 84 more bytes make 100, the size of the file header,
        // with no page after it.
        QTest::newRow("truncated") << header + QByteArray(84, '\x01');
    }
    // A file that cannot be used as a database is reported once, with one beep, and left byte for
    // byte as it was.
    void badFilesAreReportedAndKept()
    {
        QFETCH(QByteArray, content);
        const QString path = newPath();
        {
            // The QFile goes out of scope at the closing brace, which closes it and writes the
            // bytes before the open begins.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        RecordingSink sink;
        const ConnectionFields params = EmbeddedConnection(path);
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

    // A file held under an exclusive transaction by another connection is reported once, and the
    // open creates nothing in it.
    void lockedFileIsReported()
    {
        const QString path = newPath();
        Database holder;
        openFile(holder, path);
        holder.exec("CREATE TABLE Ocupada ( x INT )");
        holder.exec("BEGIN EXCLUSIVE");
        RecordingSink sink;
        Database db;
        // Waits only 100 ms for the lock, so the open gives up quickly instead of stalling the
        // test.
        db.setBusyTimeout(100);
        bool newer = false;
        OpenStagingString(db, EmbeddedConnectionString(path), sink, newer);
        QCOMPARE(sink.messages.size(), 1);
        holder.exec("COMMIT");
        db.close();
        QVERIFY(holder.hasTable("Ocupada"));
        // After the holder commits, it sees its own table but no Clientes: the failed open created
        // no tables.
        QVERIFY(!holder.hasTable("Clientes"));
    }

    void probeStatement_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("sql");
        // Drivers named MySQL or MariaDB both map to the MySQL engine, with backtick quoting and
        // LIMIT 1.
        QTest::newRow("MySQL driver") << "DRIVER={MySQL ODBC 5.1 Driver};SERVER=S;DATABASE=D;" << int(Engine::MySQL)
                                      << "SELECT * FROM `Opcoes` LIMIT 1";
        QTest::newRow("MariaDB driver") << "DRIVER={MariaDB Unicode};SERVER=S;" << int(Engine::MySQL)
                                        << "SELECT * FROM `Opcoes` LIMIT 1";
        // SQL Server uses brackets and TOP 1; the embedded engine uses double quotes and LIMIT 1.
        QTest::newRow("SQL Server") << "DRIVER={FreeTDS};SERVER=S;" << int(Engine::SQLServer)
                                    << "SELECT TOP 1 * FROM [Opcoes]";
        QTest::newRow("embedded") << "Provider=ZIRA.Embedded.1;Data Source=a.mdb;" << int(Engine::Embedded)
                                  << "SELECT * FROM \"Opcoes\" LIMIT 1";
        // A ']' inside the name is doubled, so the whole name stays a single bracketed identifier.
        QTest::newRow("quote characters doubled") << "DRIVER={FreeTDS};SERVER=S;" << int(Engine::SQLServer)
                                                  << "SELECT TOP 1 * FROM [a]]; DROP TABLE x; --]";
    }
    void probeStatement()
    {
        QFETCH(QString, connection);
        QFETCH(int, engine);
        QFETCH(QString, sql);
        // The data rows carry only the expected SQL, so the table name for the quoting row is
        // picked here by its tag.
        const QString table = QTest::currentDataTag() == QByteArray("quote characters doubled") ? "a]; DROP TABLE x; --"
                                                                                               : "Opcoes";
        QCOMPARE(ProbeSql(table, connection, Engine(engine)), sql);
    }

    void probes()
    {
        Database db;
        createAt(db, "2.0.8.7");
        // Column names match without letter case.
        QVERIFY(ExisteCampo(db, "Opcoes", "OPC_MARCA"));
        QVERIFY(!ExisteCampo(db, "Opcoes", "opc_Nada"));
        QVERIFY(!ExisteCampo(db, "EstoquesRel", "x")); // a table of the schema data, not in this file
        // A table that is neither in the schema data nor in the file throws, whereas a schema-data
        // table missing from the file just gives false.
        QVERIFY_THROWS_EXCEPTION(DbError, ExisteCampo(db, "TabelaQueNaoExiste", "x"));
        // A name the database lists may be anything; it is quoted, not refused.
        db.exec("CREATE TABLE \"Minha Tabela\" ( \"Meu Campo\" INT )");
        // A name with a space works once the table exists in the database.
        QVERIFY(ExisteCampo(db, "Minha Tabela", "Meu Campo"));
        QVERIFY(CampoTemTipo(db, "Parametros", "Versao_Corrente", FieldType::FixedChar));
        QVERIFY(!CampoTemTipo(db, "Parametros", "Versao_Corrente", FieldType::String));
        QVERIFY(CampoTemTamanho(db, "Clientes", "cli_Codigo", 20));
        QVERIFY(!CampoTemTamanho(db, "Clientes", "cli_Codigo", 30));
        QVERIFY(!CampoTemTamanho(db, "Clientes", "cli_Nada", 20));
        RemoveDefault(db, "sen_LibCliente", "Senhas"); // nothing to do off SQL Server
        // The default is still "0" after RemoveDefault.
        QCOMPARE(findColumn(db.columns("Senhas"), "sen_LibCliente")->defaultValue, QStringLiteral("0"));
    }

    void compositeIdentityCounter()
    {
        Database db;
        createAt(db, version::ProgramVersion);
        // Gives 1 on an empty table, and the highest pit_Item plus one once a row exists: 41 then
        // 42.
        QCOMPARE(NextIdentityValue(db, "PedidosItens", "pit_Item"), 1);
        db.exec("INSERT INTO PedidosItens (pit_Pedido, pit_Item) VALUES (1, 41)");
        QCOMPARE(NextIdentityValue(db, "PedidosItens", "pit_Item"), 42);
        // Names come from the schema data or the database, never from elsewhere.
        QVERIFY_THROWS_EXCEPTION(DbError, NextIdentityValue(db, "PedidosItens; DROP TABLE Clientes; --", "pit_Item"));
        QVERIFY_THROWS_EXCEPTION(DbError, NextIdentityValue(db, "PedidosItens", "pit_Item) FROM Clientes; --"));
        QVERIFY(db.hasTable("Clientes"));
    }
};

// Builds a main() on a QCoreApplication with no GUI; the moc include supplies the meta-object code
// for the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(TestUpgrade)
#include "tst_upgrade.moc"
