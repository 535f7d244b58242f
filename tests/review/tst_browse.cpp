// The browse page's query on a real staging database: the fields offered,
// filtering by the contents of a field (letters folded, accented ones too,
// wildcards literal), sorting both ways, names checked against the schema,
// and the record count caption.
#include "review/browse.h"
#include "zir/query_dataset.h"
#include "zir/tdados.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "../common_test/recording_sink.h"

using namespace zira;

namespace {

// One test row: codigo, nome and cidade are UTF-8 text, with a null nome inserted as a database
// NULL. tabela goes into cli_TabPreco.
struct Cliente {
    const char *codigo, *nome, *cidade;
    int tabela;
};

// Inserted out of key order, so the key order is the query's doing.
const Cliente kClientes[] = {
    {"C05", "100% ALGODÃO", "Recife", 1},
    {"C02", "josé souza", "Belo Horizonte", 1},
    {"c09", "Élio", "Fortaleza", 1},
    {"C01", "JOSÉ DA SILVA", "Curitiba", 1},
    {"C07", "AXB LTDA", "Salvador", 1},
    {"C03", "JOSE SEM ACENTO", "Natal", 1},
    {"C06", "A_B LTDA", "Natal", 1},
    {"C08", nullptr, "Manaus", 1},
    {"C04", "Ação Comercial", "Aracaju", 2},
};

// The clients' own order: by name (accented capitals after the unaccented
// letters, as the engine compares), then by code.
const QStringList kTableOrder = {"C08", "C05", "C06", "C07", "C04", "C03", "C01", "C02", "c09"};
// By city; the two in Natal in the table's order, whichever way the city goes.
const QStringList kByCity = {"C04", "C02", "C01", "c09", "C08", "C06", "C03", "C05", "C07"};
const QStringList kByCityDesc = {"C07", "C05", "C06", "C03", "C08", "c09", "C01", "C02", "C04"};

// Walks the query from first to end and collects cli_Codigo, so each test checks both which rows
// came back and their order. The hasRecord check ends the loop at once on a query with no rows.
QStringList codes(QueryDataset &q)
{
    QStringList out;
    for (q.first(); q.hasRecord() && !q.eof(); q.next())
        out << q.value(QStringLiteral("cli_Codigo")).toString();
    return out;
}

// Flattens browse fields into "name=label" strings, so the field list compares as text and absent
// names can be found with filter().
QStringList names(const QList<BrowseField> &fields)
{
    QStringList out;
    for (const BrowseField &f : fields)
        out << f.name + QLatin1Char('=') + f.label;
    return out;
}

} // namespace

Q_DECLARE_METATYPE(BrowseFilter)
Q_DECLARE_METATYPE(BrowseSort)

class TestBrowse : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // m_sink collects anything TDados reports; m_dados owns the staging database opened in
    // initTestCase and is released in cleanupTestCase.
    test::RecordingSink m_sink;
    std::unique_ptr<TDados> m_dados;

    // Counts rows with a direct statement that bypasses the browse code; -1 means the query
    // returned no row.
    int count(const QString &table)
    {
        QSqlQuery &q = m_dados->SQLTmp(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        return q.next() ? q.value(0).toInt() : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("ZIRA_HOME", m_dir.path().toUtf8());
        m_dados = std::make_unique<TDados>(DetectInstalledProviders(), &m_sink, false);
        // The staging database file lies inside the temporary directory, so OpenAllDatabase works
        // on a file created for this run.
        m_dados->StagingParameters.database = m_dir.filePath(QStringLiteral("p.mdb"));
        QVERIFY(m_dados->OpenAllDatabase(true));
        // Values go in as bound parameters. A null nome becomes a null QVariant, which gives C08
        // the NULL name that sorts first.
        for (const Cliente &c : kClientes) {
            m_dados->SQLCmd(QStringLiteral("INSERT INTO Clientes (cli_Codigo, cli_Nome, cli_Cidade, cli_TabPreco) "
                                           "VALUES (:c, :n, :d, :t)"),
                            {{":c", QString::fromUtf8(c.codigo)},
                             {":n", c.nome ? QVariant(QString::fromUtf8(c.nome)) : QVariant()},
                             {":d", QString::fromUtf8(c.cidade)},
                             {":t", c.tabela}});
        }
        m_dados->SQLCmd(QStringLiteral("INSERT INTO Representantes (rep_Codigo, rep_Nome) VALUES ('R1', 'Ana')"));
        // A table outside the catalogue, used by the field list that falls back to a table's own
        // columns.
        m_dados->SQLCmd(QStringLiteral("CREATE TABLE Extra (ex_Id INTEGER PRIMARY KEY, ex_Nome TEXT)"));
        // No message may have been raised while the data was built; later checks assume every
        // insert went through.
        QVERIFY(m_sink.messages.isEmpty());
    }
    void cleanupTestCase() { m_dados.reset(); }

    void fieldList_data()
    {
        // Unlike TargetFields, the browse list leaves out every hidden field, passwords and
        // Generico1 included: 26 fields for Clientes against 29 offered for relating.
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("hidden fields left out")
            << "Clientes" << 26 << QStringList{"cli_Codigo=Código", "cli_Nome=Nome", "cli_Endereco1=Endereço"}
            << QStringList{"cli_Senha", "cli_Novo", "cli_Generico1"};
        QTest::newRow("looked-up field left out")
            << "Produtos" << 31 << QStringList{"pro_UnidadeNegocio=UN", "pro_Codigo=Código", "pro_CodBarras=Cód.Barras"}
            << QStringList{"un_Nome"};
        QTest::newRow("table name in other letter case")
            << "clientes" << 26 << QStringList{"cli_Codigo=Código"} << QStringList{};
        QTest::newRow("a table outside the catalogue by its columns")
            << "EXTRA" << 2 << QStringList{"ex_Id=ex_Id", "ex_Nome=ex_Nome"} << QStringList{};
        QTest::newRow("no such table") << "Inexistente" << 0 << QStringList{} << QStringList{};
    }
    void fieldList()
    {
        QFETCH(QString, table);
        QFETCH(int, size);
        QFETCH(QStringList, first);
        QFETCH(QStringList, absent);
        const QStringList got = names(BrowseFields(*m_dados, table));
        QCOMPARE(got.size(), size);
        QCOMPARE(got.mid(0, first.size()), first);
        for (const QString &name : absent)
            QVERIFY2(got.filter(name + QLatin1Char('=')).isEmpty(), qPrintable(name));
    }

    // The query's columns carry the catalogue's order, labels, hidden flags and read-only flags,
    // even when the table is named in lower case.
    void columnsTakeTheTableDisplay()
    {
        const auto q = OpenBrowseQuery(*m_dados, QStringLiteral("clientes"));
        QCOMPARE(q->fields().first().name, QStringLiteral("cli_Codigo"));
        QCOMPARE(q->field(QStringLiteral("cli_Endereco1")).displayLabel(), QStringLiteral("Endereço"));
        QVERIFY(!q->field(QStringLiteral("cli_Senha")).visible);
        QVERIFY(q->field(QStringLiteral("cli_Nome")).readOnly);
    }

    void filter_data()
    {
        // The filter matches anywhere in the field and folds letter case and accents. It treats %
        // and _ as plain characters and compares a numeric field as text. It accepts the field
        // name in any case, and text with quotes simply matches nothing.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("expected");
        const QString nome = QStringLiteral("cli_Nome");
        QTest::newRow("accented letters fold") << nome << "josé" << QStringList{"C01", "C02"};
        QTest::newRow("upper case finds lower case") << nome << "JOSÉ" << QStringList{"C01", "C02"};
        QTest::newRow("first letter accented") << nome << "élio" << QStringList{"c09"};
        QTest::newRow("cedilla and tilde") << nome << "AÇÃO" << QStringList{"C04"};
        QTest::newRow("percent sign is text") << nome << "%" << QStringList{"C05"};
        QTest::newRow("underscore is text") << nome << "a_b" << QStringList{"C06"};
        QTest::newRow("contains, not begins with") << nome << "ltda" << QStringList{"C06", "C07"};
        QTest::newRow("quote is text") << nome << "x' OR '1'='1" << QStringList{};
        QTest::newRow("number field as text") << "cli_TabPreco" << "2" << QStringList{"C04"};
        QTest::newRow("field name in other letter case") << "CLI_CIDADE" << "NATAL" << QStringList{"C06", "C03"};
    }
    void filter()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QStringList, expected);
        // The filter fields are on, field and value, in that order, as the rows of order_data also
        // show.
        const auto q = OpenBrowseQuery(*m_dados, QStringLiteral("Clientes"), {true, field, value});
        QCOMPARE(codes(*q), expected);
        // recordCount must agree with the rows walked, since the caption is built from it.
        QCOMPARE(q->recordCount(), expected.size());
        // Typed text is bound, never written into the statement.
        QVERIFY(!q->sql().contains(QLatin1Char('\'')));
    }

    void order_data()
    {
        // Without a sort the table's own order applies. A filter field with no value selects all
        // rows ordered by that field, and an explicit sort overrides that order.
        QTest::addColumn<BrowseFilter>("filter");
        QTest::addColumn<BrowseSort>("sort");
        QTest::addColumn<QStringList>("expected");
        const QString cidade = QStringLiteral("cli_Cidade");
        QTest::newRow("the table's own order") << BrowseFilter{} << BrowseSort{} << kTableOrder;
        QTest::newRow("filter on without a field filters nothing")
            << BrowseFilter{true, {}, "JOSÉ"} << BrowseSort{} << kTableOrder;
        QTest::newRow("filter off ignores field and value")
            << BrowseFilter{false, "cli_Nome", "josé"} << BrowseSort{} << kTableOrder;
        QTest::newRow("a field and no value: all, by that field")
            << BrowseFilter{true, cidade, {}} << BrowseSort{} << kByCity;
        QTest::newRow("sort ascending") << BrowseFilter{} << BrowseSort{cidade, false} << kByCity;
        QTest::newRow("sort descending") << BrowseFilter{} << BrowseSort{"CLI_CIDADE", true} << kByCityDesc;
        QTest::newRow("sort over the filter's field")
            << BrowseFilter{true, "cli_Nome", {}} << BrowseSort{cidade, true} << kByCityDesc;
        // Accented letters and either case sort with their letter; null first, digits before letters.
        QTest::newRow("sort by name, Portuguese")
            << BrowseFilter{} << BrowseSort{"cli_Nome", false}
            << QStringList{"C08", "C05", "C06", "C04", "C07", "c09", "C01", "C03", "C02"};
        QTest::newRow("sort by name descending, Portuguese")
            << BrowseFilter{} << BrowseSort{"cli_Nome", true}
            << QStringList{"C02", "C03", "C01", "c09", "C07", "C04", "C06", "C05", "C08"};
        QTest::newRow("sort of filtered rows")
            << BrowseFilter{true, "cli_Nome", "LTDA"} << BrowseSort{cidade, true} << QStringList{"C07", "C06"};
    }
    void order()
    {
        QFETCH(BrowseFilter, filter);
        QFETCH(BrowseSort, sort);
        QFETCH(QStringList, expected);
        const auto q = OpenBrowseQuery(*m_dados, QStringLiteral("Clientes"), filter, sort);
        QCOMPARE(codes(*q), expected);
    }

    void nextSort_data()
    {
        // Clicking the sorted column flips its direction, and any other column starts ascending.
        // An empty name leaves the sort as it was. The pro_Preco row shows that field names are
        // compared whole, not by prefix.
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("descending");
        QTest::newRow("first click ascending") << QStringList{"cli_Nome"} << "cli_Nome" << false;
        QTest::newRow("second click descending") << QStringList{"cli_Nome", "cli_Nome"} << "cli_Nome" << true;
        QTest::newRow("third click ascending again")
            << QStringList{"cli_Nome", "cli_Nome", "cli_Nome"} << "cli_Nome" << false;
        QTest::newRow("another column ascending")
            << QStringList{"cli_Nome", "cli_Nome", "cli_Cidade"} << "cli_Cidade" << false;
        QTest::newRow("a name the sorted one begins with")
            << QStringList{"pro_Preco2", "pro_Preco"} << "pro_Preco" << false;
        QTest::newRow("no column keeps the sort") << QStringList{"cli_Nome", "cli_Nome", ""} << "cli_Nome" << true;
    }
    void nextSort()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QString, field);
        QFETCH(bool, descending);
        BrowseSort sort;
        for (const QString &click : clicks)
            sort = NextBrowseSort(sort, click);
        QCOMPARE(sort.field, field);
        QCOMPARE(sort.descending, descending);
    }

    void namesOutsideTheSchemaRefused_data()
    {
        // The table, filter field and sort field are each checked against the schema. A name not
        // found there, or a looked-up field such as un_Nome, throws DataError.
        QTest::addColumn<QString>("table");
        QTest::addColumn<BrowseFilter>("filter");
        QTest::addColumn<BrowseSort>("sort");
        QTest::newRow("table") << "Clientes; DROP TABLE Clientes" << BrowseFilter{} << BrowseSort{};
        QTest::newRow("missing table") << "Inexistente" << BrowseFilter{} << BrowseSort{};
        QTest::newRow("filter field")
            << "Clientes" << BrowseFilter{true, "cli_Nome) > 0; DELETE FROM Clientes; --", "a"} << BrowseSort{};
        QTest::newRow("looked-up field") << "Produtos" << BrowseFilter{true, "un_Nome", "a"} << BrowseSort{};
        QTest::newRow("sort field") << "Clientes" << BrowseFilter{} << BrowseSort{"cli_Nome; DELETE FROM Clientes", false};
    }
    void namesOutsideTheSchemaRefused()
    {
        QFETCH(QString, table);
        QFETCH(BrowseFilter, filter);
        QFETCH(BrowseSort, sort);
        QVERIFY_THROWS_EXCEPTION(DataError, OpenBrowseQuery(*m_dados, table, filter, sort));
        // After each refusal Clientes must still hold every inserted row, so nothing in the
        // refused names was run.
        QCOMPARE(count(QStringLiteral("Clientes")), int(std::size(kClientes)));
    }

    void caption_data()
    {
        // Zero and one have their own wording; larger counts print the bare number without a
        // thousands separator.
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("caption");
        QTest::newRow("none") << 0 << "nenhum registro selecionado";
        QTest::newRow("one") << 1 << "apenas 1 registro selecionado";
        QTest::newRow("two") << 2 << "2 registros selecionados";
        QTest::newRow("many, no separator") << 12345 << "12345 registros selecionados";
    }
    void caption()
    {
        QFETCH(int, count);
        QFETCH(QString, caption);
        QCOMPARE(RecordCountCaption(count), caption);
    }

    void captionOfTheShownTable_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("caption");
        QTest::newRow("empty table") << "Produtos" << "nenhum registro selecionado";
        QTest::newRow("one record") << "Representantes" << "apenas 1 registro selecionado";
        QTest::newRow("all records") << "Clientes" << "9 registros selecionados";
    }
    // The caption is built from the opened query's recordCount, tying a real table's size to the
    // wording; no rows were inserted into Produtos.
    void captionOfTheShownTable()
    {
        QFETCH(QString, table);
        QFETCH(QString, caption);
        QCOMPARE(RecordCountCaption(OpenBrowseQuery(*m_dados, table)->recordCount()), caption);
    }
};

QTEST_GUILESS_MAIN(TestBrowse)
#include "tst_browse.moc"
