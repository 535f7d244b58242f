/*
 * Qt Test suite that checks the hand-entered table catalogue against the helper functions built on
 * it and against the database schema at the current program version. Each `*_data` slot declares
 * columns and rows, and QTest then runs the slot of the same name once per row, reading the values
 * back with QFETCH. Other slots walk `CatalogueTables()` and cross-check it against
 * `FallbackPKFields`, `FullTableName`, `FindField`, `FindLookup`, `MasterDetailLinks` and
 * `SchemaAtVersion`. Data that is written in two places must therefore stay aligned, or a slot
 * fails. Two helpers in the anonymous namespace build minimal field definitions and pick the
 * prefix each table's fields must carry.
 */
#include "schema/version_steps.h"
#include "zira_version.h"
#include "zir/catalogue.h"

#include <QSet>
#include <QTest>

#include <limits>

using namespace zira;

namespace {

// Builds a FieldDef that sets only name, type, size and displayWidth, leaving every other member
// at its default. The rows below can therefore test rules that depend on those four values alone.
// A size or width of 0 means "not given": for example, a Time field with width 0 gets the data
// size "8".
FieldDef field(FieldType type, int size = 0, int width = 0)
{
    FieldDef f;
    f.name = QStringLiteral("x");
    f.type = type;
    f.size = size;
    f.displayWidth = width;
    return f;
}

// The first letters that every field of a table carries.
QString fieldPrefix(const TableDef &t)
{
    // Estados is special-cased to "uf_", which matches its fields such as uf_Desconto, because its
    // stored prefix is not used for this check. GetSuffix("Estados") also yields "" in the suffix
    // rows.
    return t.name == QLatin1String("Estados") ? QStringLiteral("uf_") : t.prefix;
}

} // namespace

// QObject subclass whose private slots QTest discovers and runs in declaration order. Q_OBJECT
// needs the moc include at the end of the file.
class TestCatalogue : public QObject {
    Q_OBJECT
private slots:
    // GetSuffix removes "ZIR_" in either letter case wherever it occurs, so "ZIR_PrecosZIR_"
    // becomes Precos and gives "pre_". The remaining name is matched case-sensitively, so
    // "produtos" gives "". Tables without a prefix, unknown names, partial names like "Cliente"
    // and empty input all give "".
    void suffix_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("plain") << "Clientes" << "cli_";
        QTest::newRow("ZIR_ prefix") << "ZIR_Clientes" << "cli_";
        QTest::newRow("zir_ lower") << "zir_Produtos" << "pro_";
        QTest::newRow("ZIR_ removed everywhere") << "ZIR_PrecosZIR_" << "pre_";
        QTest::newRow("case significant") << "produtos" << "";
        QTest::newRow("Opcoes") << "Opcoes" << "opc_";
        QTest::newRow("OpcoesExtras") << "OpcoesExtras" << "opc_";
        QTest::newRow("PedidosNegados") << "PedidosNegados" << "pn_";
        QTest::newRow("UnidadesNegocio") << "UnidadesNegocio" << "un_";
        QTest::newRow("Estados") << "Estados" << "";
        QTest::newRow("LogDados") << "LogDados" << "";
        QTest::newRow("Estacoes") << "Estacoes" << "";
        QTest::newRow("Parametros") << "Parametros" << "";
        QTest::newRow("unknown") << "Fornecedores" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("part of a name") << "Cliente" << "";
    }
    // QFETCH names must match the addColumn names in suffix_data, or the fetch fails at run time.
    void suffix()
    {
        QFETCH(QString, table);
        QFETCH(QString, prefix);
        QCOMPARE(GetSuffix(table), prefix);
    }

    // FullTableName matches names without regard to case, as "opcoesextras" shows. It keeps a
    // leading "ZIR_" and replaces the name after it. It also replaces names found inside a longer
    // text, so "Tabela Precos" becomes "Tabela Tabela de Preços". Unknown names come back
    // unchanged.
    void fullTableName_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("display");
        QTest::newRow("Clientes unchanged") << "Clientes" << "Clientes";
        QTest::newRow("Opcoes") << "Opcoes" << "Opções";
        QTest::newRow("OpcoesExtras") << "OpcoesExtras" << "Opções Extras";
        QTest::newRow("lower case") << "opcoesextras" << "Opções Extras";
        QTest::newRow("ZIR_Precos") << "ZIR_Precos" << "ZIR_Tabela de Preços";
        QTest::newRow("Condicoes") << "Condicoes" << "Condições de Pagamento";
        QTest::newRow("PedidosItens") << "PedidosItens" << "Itens Pedidos";
        QTest::newRow("PedidosNegados") << "PedidosNegados" << "Pedidos Negados";
        QTest::newRow("Pedidos unchanged") << "Pedidos" << "Pedidos";
        QTest::newRow("Estacoes") << "Estacoes" << "Estações de Trabalho";
        QTest::newRow("LogDados") << "LogDados" << "Log de Dados";
        QTest::newRow("Parametros") << "Parametros" << "Parâmetros";
        QTest::newRow("Posicoes") << "Posicoes" << "Posições";
        QTest::newRow("UnidadesNegocio") << "UnidadesNegocio" << "Unidades de Negócio";
        QTest::newRow("inside a text") << "Tabela Precos e Condicoes" << "Tabela Tabela de Preços e Condições de Pagamento";
        QTest::newRow("unknown") << "Fornecedores" << "Fornecedores";
    }
    void fullTableName()
    {
        QFETCH(QString, table);
        QFETCH(QString, display);
        QCOMPARE(FullTableName(table), display);
    }

    // FallbackPKFields matches the table name without regard to case and returns the key columns
    // in order. It does not strip "ZIR_", and tables it does not list give an empty list.
    void fallbackKeys_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("PedidosItens") << "PedidosItens" << QStringList{"pit_Pedido", "pit_Item"};
        QTest::newRow("letter case ignored") << "PEDIDOSITENS" << QStringList{"pit_Pedido", "pit_Item"};
        QTest::newRow("Posicoes") << "Posicoes" << QStringList{"pos_Arquivo", "pos_Campo"};
        QTest::newRow("Terminais") << "Terminais" << QStringList{"trm_Endereco", "trm_Servidor"};
        QTest::newRow("Descontos") << "Descontos" << QStringList{"desc_Registro"};
        QTest::newRow("Transportadoras") << "Transportadoras" << QStringList{"tra_Codigo"};
        QTest::newRow("Precos not listed") << "Precos" << QStringList{};
        QTest::newRow("Estados not listed") << "Estados" << QStringList{};
        QTest::newRow("Senhas not listed") << "Senhas" << QStringList{};
        QTest::newRow("ZIR_ not stripped") << "ZIR_Clientes" << QStringList{};
    }
    void fallbackKeys()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, keys);
        // Comparing QStringLists checks element order, so the order of the fallback key columns is
        // part of the contract.
        QCOMPARE(FallbackPKFields(table), keys);
    }

    // Every fallback key is a key column the catalogue knows for that table.
    void fallbackKeysMatchCatalogue()
    {
        // Tables without a fallback are skipped. Where one exists, it must equal the catalogue's
        // primaryKey element by element, in the same order.
        for (const TableDef &t : CatalogueTables()) {
            const QStringList keys = FallbackPKFields(t.name);
            if (!keys.isEmpty())
                QCOMPARE(keys, t.primaryKey);
        }
    }

    // The type is stored as an int column and cast back to FieldType in standardDataType. Byte,
    // Extended, Time, Guid, Blob and Unknown all fall back to "Text", not to a numeric or date
    // name.
    void standardDataType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("portuguese");
        QTest::newRow("smallint") << int(FieldType::SmallInt) << "Byte" << "Inteiro";
        QTest::newRow("integer") << int(FieldType::Integer) << "Long" << "Inteiro";
        QTest::newRow("autoinc") << int(FieldType::AutoInc) << "Long" << "Inteiro";
        QTest::newRow("largeint") << int(FieldType::LargeInt) << "Long" << "Inteiro";
        QTest::newRow("longword") << int(FieldType::LongWord) << "Long" << "Inteiro";
        QTest::newRow("word") << int(FieldType::Word) << "Short" << "Inteiro";
        QTest::newRow("shortint") << int(FieldType::ShortInt) << "Short" << "Inteiro";
        QTest::newRow("byte is text") << int(FieldType::Byte) << "Text" << "Texto";
        QTest::newRow("boolean") << int(FieldType::Boolean) << "Bit" << "Lógico";
        QTest::newRow("float") << int(FieldType::Float) << "Double" << "Numérico";
        QTest::newRow("currency") << int(FieldType::Currency) << "Double" << "Numérico";
        QTest::newRow("bcd") << int(FieldType::BCD) << "Double" << "Numérico";
        QTest::newRow("fmtbcd") << int(FieldType::FMTBcd) << "Double" << "Numérico";
        QTest::newRow("single") << int(FieldType::Single) << "Single" << "Numérico";
        QTest::newRow("extended is text") << int(FieldType::Extended) << "Text" << "Texto";
        QTest::newRow("date") << int(FieldType::Date) << "DateTime" << "Data/Hora";
        QTest::newRow("datetime") << int(FieldType::DateTime) << "DateTime" << "Data/Hora";
        QTest::newRow("timestamp") << int(FieldType::TimeStamp) << "DateTime" << "Data/Hora";
        QTest::newRow("time is text") << int(FieldType::Time) << "Text" << "Texto";
        QTest::newRow("memo") << int(FieldType::Memo) << "Memo" << "Memorando";
        QTest::newRow("fmtmemo") << int(FieldType::FmtMemo) << "Memo" << "Memorando";
        QTest::newRow("widememo") << int(FieldType::WideMemo) << "Memo" << "Memorando";
        QTest::newRow("string") << int(FieldType::String) << "Text" << "Texto";
        QTest::newRow("widestring") << int(FieldType::WideString) << "Text" << "Texto";
        QTest::newRow("guid") << int(FieldType::Guid) << "Text" << "Texto";
        QTest::newRow("blob") << int(FieldType::Blob) << "Text" << "Texto";
        QTest::newRow("unknown") << int(FieldType::Unknown) << "Text" << "Texto";
    }
    // Chains the two lookups: the standard name is fed into the translation. For example, Currency
    // becomes "Double", which becomes "Numérico".
    void standardDataType()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QString, portuguese);
        QCOMPARE(StandardDataType(FieldType(type)), name);
        QCOMPARE(DataTypeTranslation(name), portuguese);
    }

    // Names the translation table does not hold come back unchanged. Matching is exact in letter
    // case, so "text" is not treated as "Text".
    void translationPassesOtherNames()
    {
        QCOMPARE(DataTypeTranslation("Currency"), QStringLiteral("Currency"));
        QCOMPARE(DataTypeTranslation("text"), QStringLiteral("text")); // names are exact
        QCOMPARE(DataTypeTranslation(""), QString());
    }

    // GetDataSize returns a size only for text types that have one, such as "50" and "3". Memo,
    // numeric, boolean and date kinds give "". Time is the exception: it gives its displayWidth
    // when one is set (12) and "8" otherwise.
    void dataSize_data()
    {
        QTest::addColumn<FieldDef>("f");
        QTest::addColumn<QString>("size");
        QTest::newRow("text 50") << field(FieldType::String, 50) << "50";
        QTest::newRow("fixed text 3") << field(FieldType::FixedChar, 3) << "3";
        QTest::newRow("memo") << field(FieldType::Memo, 0) << "";
        QTest::newRow("integer") << field(FieldType::Integer) << "";
        QTest::newRow("boolean") << field(FieldType::Boolean) << "";
        QTest::newRow("money") << field(FieldType::Currency, 0, 14) << "";
        QTest::newRow("datetime") << field(FieldType::DateTime) << "";
        QTest::newRow("time of day: no size, display width") << field(FieldType::Time, 0, 12) << "12";
        QTest::newRow("time of day: default width") << field(FieldType::Time) << "8";
    }
    void dataSize()
    {
        QFETCH(FieldDef, f);
        QFETCH(QString, size);
        QCOMPARE(GetDataSize(f), size);
    }

    // GetFieldLength's second argument selects delimited (true) or fixed-width (false) length.
    // Text uses its size and ignores the width (20, not 44). Boolean is 1, and memo kinds are 255.
    // Date kinds are longer when delimited: date is 10 vs 8, time 8 vs 6, datetime 19 vs 14.
    // Numbers use the explicit width (14) or the default (Integer 11, SmallInt 6).
    void fieldLength_data()
    {
        QTest::addColumn<FieldDef>("f");
        QTest::addColumn<int>("delimited");
        QTest::addColumn<int>("fixed");
        QTest::newRow("text") << field(FieldType::String, 20, 44) << 20 << 20;
        QTest::newRow("wide text") << field(FieldType::WideString, 7) << 7 << 7;
        QTest::newRow("boolean") << field(FieldType::Boolean, 0, 9) << 1 << 1;
        QTest::newRow("date") << field(FieldType::Date) << 10 << 8;
        QTest::newRow("time") << field(FieldType::Time) << 8 << 6;
        QTest::newRow("datetime") << field(FieldType::DateTime) << 19 << 14;
        QTest::newRow("timestamp") << field(FieldType::TimeStamp) << 19 << 14;
        QTest::newRow("memo") << field(FieldType::Memo) << 255 << 255;
        QTest::newRow("wide memo") << field(FieldType::WideMemo) << 255 << 255;
        QTest::newRow("formatted memo") << field(FieldType::FmtMemo) << 255 << 255;
        QTest::newRow("money with width") << field(FieldType::Currency, 0, 14) << 14 << 14;
        QTest::newRow("integer default width") << field(FieldType::Integer) << 11 << 11;
        QTest::newRow("smallint default width") << field(FieldType::SmallInt) << 6 << 6;
    }
    void fieldLength()
    {
        QFETCH(FieldDef, f);
        QFETCH(int, delimited);
        QFETCH(int, fixed);
        // Both modes are checked on the same field, so a row fixes the delimited and fixed lengths
        // together.
        QCOMPARE(GetFieldLength(f, true), delimited);
        QCOMPARE(GetFieldLength(f, false), fixed);
    }

    // A default width must hold the widest value of its kind as text, or a
    // fixed-width export would cut it.
    void defaultWidthFitsValues()
    {
        // qint32's minimum printed as "-2147483648" is 11 characters, which is exactly the Integer
        // default of 11 seen in fieldLength. The qint64 minimum printed is 20 characters.
        QVERIFY(DefaultDisplayWidth(field(FieldType::Integer)) >= QString::number(std::numeric_limits<qint32>::min()).size());
        QVERIFY(DefaultDisplayWidth(field(FieldType::LargeInt)) >= QString::number(std::numeric_limits<qint64>::min()).size());
        QVERIFY(DefaultDisplayWidth(field(FieldType::Word)) >= 5);
        // The currency text is 21 characters: a sign, 15 integer digits, a point and 4 decimals.
        QVERIFY(DefaultDisplayWidth(field(FieldType::Currency)) >= QStringLiteral("-922337203685477.5808").size());
        // With 15 significant digits, QString::number gives "-1.23456789012346e-300", which is 22
        // characters, so the Float default must be at least 22.
        QVERIFY(DefaultDisplayWidth(field(FieldType::Float)) >= QString::number(-1.2345678901234567e-300, 'g', 15).size());
        // A text field's default width is its size, here 33.
        QCOMPARE(DefaultDisplayWidth(field(FieldType::String, 33)), 33);
        QCOMPARE(DefaultDisplayWidth(field(FieldType::DateTime)), 19);
        FieldDef b = field(FieldType::Boolean);
        // Both options, "Sim" and "NÃO", are 3 characters, and the boolean default width comes out
        // as 3.
        b.values = QStringLiteral("Sim;NÃO");
        QCOMPARE(DefaultDisplayWidth(b), 3);
        // The explicit width wins only in the effective width.
        QCOMPARE(DefaultDisplayWidth(field(FieldType::String, 20, 44)), 20);
        // EffectiveDisplayWidth takes the explicit displayWidth of 44. DefaultDisplayWidth ignores
        // it and stays at the size of 20.
        QCOMPARE(EffectiveDisplayWidth(field(FieldType::String, 20, 44)), 44);
    }

    void tableList()
    {
        const QList<TableDef> &tables = CatalogueTables();
        // The catalogue holds exactly 21 tables.
        QCOMPARE(tables.size(), 21);
        QSet<QString> names;
        for (const TableDef &t : tables)
            names.insert(t.name.toLower());
        // Lower-casing the names still yields 21 distinct entries, so no two table names differ
        // only in letter case. This matters because FindTable matches without regard to case.
        QCOMPARE(names.size(), 21);
        // The import targets are compared as an ordered list of 11 names, so the order returned is
        // fixed.
        QCOMPARE(ImportTargetTables(),
                 (QStringList{"Clientes", "Condicoes", "Descontos", "Estados", "Estoques", "Precos", "Produtos",
                              "Representantes", "Senhas", "Transportadoras", "UnidadesNegocio"}));
        // Parametros and LogDados have no dataset and no sort order.
        for (const char *name : {"Parametros", "LogDados"}) {
            const TableDef *t = FindTable(QLatin1String(name));
            QVERIFY(t);
            QVERIFY(!t->hasDataset);
            QVERIFY(t->sortOrder.isEmpty());
        }
        QCOMPARE(FindTable("Parametros")->displayName, QStringLiteral("Parâmetros"));
        QCOMPARE(FindTable("Estacoes")->primaryKey, QStringList{"Endereco"});
        QCOMPARE(FindTable("Terminais")->sortOrder, (QStringList{"trm_Endereco", "trm_Servidor"}));
        QCOMPARE(FindTable("PedidosItens")->sortOrder, (QStringList{"pit_Pedido", "pit_Produto", "pit_Entrega"}));
        QVERIFY(FindTable("PedidosNegados")->autoNumberKey);
        QVERIFY(FindTable("PedidosNegados")->sortOrder.isEmpty());
        QVERIFY(FindTable("Opcoes")->primaryKey.isEmpty());
        // FindTable matches "precos" without regard to case.
        QCOMPARE(FindTable("precos")->displayName, QStringLiteral("Tabela de Preços"));
        QCOMPARE(FindTable("Precos")->sortOrder, (QStringList{"pre_Produto", "pre_Codigo"}));
        // FindTable does not strip "ZIR_", and empty input finds nothing.
        QVERIFY(!FindTable("ZIR_Clientes"));
        QVERIFY(!FindTable(""));
    }

    // FullTableName and the catalogue's display names must agree.
    void displayNamesAgree()
    {
        // For each table, FullTableName of its name must equal the stored displayName, so the two
        // name tables cannot drift apart.
        for (const TableDef &t : CatalogueTables())
            QCOMPARE(FullTableName(t.name), t.displayName);
    }

    // Faults of data entry: wrong prefix, repeated label, key or sort field
    // missing from the list, key flags inconsistent with the field kinds.
    void importTablesAreConsistent()
    {
        for (const TableDef &t : CatalogueTables()) {
            // Tables that are not import targets must carry no field list. Import targets must
            // have fields and a dataset.
            if (!t.importTarget) {
                QVERIFY2(t.fields.isEmpty(), qPrintable(t.name));
                continue;
            }
            QVERIFY2(!t.fields.isEmpty(), qPrintable(t.name));
            QVERIFY(t.hasDataset);
            QSet<QString> labels;
            QSet<QString> names;
            for (const FieldDef &f : t.fields) {
                const QString where = t.name + QLatin1Char('.') + f.name;
                // Lookup fields are exempt from the prefix, type and declared-column checks. They
                // have no column of their own, as lookupField shows with un_Nome.
                if (!f.lookup) {
                    QVERIFY2(f.name.startsWith(fieldPrefix(t)), qPrintable(where));
                    QVERIFY2(f.type != FieldType::Unknown, qPrintable(where));
                    QVERIFY2(!CatalogueColumnType(t.name, f.name).isEmpty(), qPrintable(where));
                    // Parsing the declared SQL text of the column must give back the same
                    // FieldType that the field stores.
                    QCOMPARE(ParseDeclaredType(CatalogueColumnType(t.name, f.name)).type, f.type);
                }
                QVERIFY2(!f.label.isEmpty(), qPrintable(where));
                // Labels must be unique within a table, and field names must be unique ignoring
                // letter case.
                QVERIFY2(!labels.contains(f.label), qPrintable(where + " label " + f.label));
                labels.insert(f.label);
                QVERIFY2(!names.contains(f.name.toLower()), qPrintable(where));
                names.insert(f.name.toLower());
                // Text kinds need a positive size.
                QVERIFY2(!IsTextType(f.type) || f.size > 0, qPrintable(where));
                // Only Boolean fields carry values, and every Boolean does. Exactly one ';' means
                // exactly two options.
                QVERIFY2(f.values.isEmpty() == (f.type != FieldType::Boolean), qPrintable(where));
                QVERIFY2(f.values.isEmpty() || f.values.count(QLatin1Char(';')) == 1, qPrintable(where));
                QVERIFY2(!(f.readOnly && f.required), qPrintable(where));
                // readOnly holds exactly for AutoInc fields. Together with the previous check,
                // this means an AutoInc field is never required.
                QCOMPARE(f.readOnly, f.type == FieldType::AutoInc);
            }
            // QStringList addition joins the key and sort columns. Each must name a real,
            // non-lookup field of the table.
            for (const QString &k : t.primaryKey + t.sortOrder) {
                const FieldDef *f = FindField(t.name, k);
                QVERIFY2(f && !f->lookup, qPrintable(t.name + " key/sort " + k));
            }
            // The first key column decides: the table's autoNumberKey flag must be true exactly
            // when that column is AutoInc.
            const FieldDef *first = FindField(t.name, t.primaryKey.value(0));
            QCOMPARE(first->type == FieldType::AutoInc, t.autoNumberKey);
            // When the key is not auto-numbered, every key column must be required.
            if (!t.autoNumberKey)
                for (const QString &k : t.primaryKey)
                    QVERIFY2(FindField(t.name, k)->required, qPrintable(t.name + " key " + k));
        }
    }

    // dataFields counts non-lookup fields. hidden counts fields with visible false, lookups
    // included.
    void fieldCounts_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("dataFields");
        QTest::addColumn<int>("hidden");
        QTest::newRow("Clientes") << "Clientes" << 29 << 3;
        QTest::newRow("Condicoes") << "Condicoes" << 12 << 0;
        QTest::newRow("Descontos") << "Descontos" << 3 << 1;
        QTest::newRow("Estados") << "Estados" << 3 << 0;
        QTest::newRow("Estoques") << "Estoques" << 4 << 2;
        QTest::newRow("Precos") << "Precos" << 3 << 1;
        QTest::newRow("Produtos") << "Produtos" << 31 << 0;
        QTest::newRow("Representantes") << "Representantes" << 7 << 1;
        QTest::newRow("Senhas") << "Senhas" << 7 << 2;
        QTest::newRow("Transportadoras") << "Transportadoras" << 3 << 0;
        QTest::newRow("UnidadesNegocio") << "UnidadesNegocio" << 3 << 0;
    }
    void fieldCounts()
    {
        QFETCH(QString, table);
        QFETCH(int, dataFields);
        QFETCH(int, hidden);
        const TableDef *t = FindTable(table);
        QVERIFY(t);
        int data = 0, notShown = 0;
        for (const FieldDef &f : t->fields) {
            data += f.lookup ? 0 : 1;
            notShown += f.visible ? 0 : 1;
        }
        QCOMPARE(data, dataFields);
        QCOMPARE(notShown, hidden);
    }

    // A width or size of 0 means none was set. Boolean values differ in letter case between fields
    // ("SIM;Não" vs "Sim;NÃO") and are compared exactly. The last row shows that both table and
    // field names are matched without regard to case.
    void fieldDetails_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("values");
        QTest::newRow("pro_Quantidade") << "Produtos" << "pro_Quantidade" << int(FieldType::Integer) << 0 << "Qtde.Base" << true << "" << 0 << "";
        QTest::newRow("pro_Codigo") << "Produtos" << "pro_Codigo" << int(FieldType::String) << 20 << "Código" << true << "" << 0 << "";
        QTest::newRow("pro_Preco2") << "Produtos" << "pro_Preco2" << int(FieldType::Currency) << 0 << "Preço #2" << false << "#,###,##0.00" << 14 << "";
        QTest::newRow("pro_Vitrine") << "Produtos" << "pro_Vitrine" << int(FieldType::Boolean) << 0 << "Vitrine" << true << "" << 0 << "SIM;Não";
        QTest::newRow("pro_MaxDesconto") << "Produtos" << "pro_MaxDesconto" << int(FieldType::Float) << 0 << "Desc.Máximo" << true << "##0.####%" << 0 << "";
        QTest::newRow("cli_Endereco1") << "Clientes" << "cli_Endereco1" << int(FieldType::String) << 75 << "Endereço" << false << "" << 0 << "";
        QTest::newRow("cli_Condicao") << "Clientes" << "cli_Condicao" << int(FieldType::String) << 10 << "Cond.Pagto." << false << "" << 0 << "";
        QTest::newRow("cli_Generico1") << "Clientes" << "cli_Generico1" << int(FieldType::String) << 20 << "Genérico #1" << false << "" << 0 << "";
        QTest::newRow("cli_Obs") << "Clientes" << "cli_Obs" << int(FieldType::String) << 255 << "Observação" << false << "" << 255 << "";
        QTest::newRow("cli_Desconto") << "Clientes" << "cli_Desconto" << int(FieldType::Float) << 0 << "Desconto" << true << "##0.##%" << 0 << "";
        QTest::newRow("cli_Restricao") << "Clientes" << "cli_Restricao" << int(FieldType::Boolean) << 0 << "Restrição" << false << "" << 0 << "SIM;Não";
        QTest::newRow("cp_Pagamentos") << "Condicoes" << "cp_Pagamentos" << int(FieldType::Word) << 0 << "Pagamentos" << false << "#0" << 10 << "";
        QTest::newRow("cp_Prazo6") << "Condicoes" << "cp_Prazo6" << int(FieldType::Word) << 0 << "Prazo #6" << false << "##0" << 10 << "";
        QTest::newRow("cp_ValorMinimo") << "Condicoes" << "cp_ValorMinimo" << int(FieldType::Currency) << 0 << "Valor Mínimo" << false << "#,###,##0.00" << 20 << "";
        QTest::newRow("desc_Registro") << "Descontos" << "desc_Registro" << int(FieldType::AutoInc) << 0 << "Registro" << false << "" << 0 << "";
        QTest::newRow("uf_Desconto") << "Estados" << "uf_Desconto" << int(FieldType::Float) << 0 << "Desconto" << true << "##0.##%" << 0 << "";
        QTest::newRow("est_Data") << "Estoques" << "est_Data" << int(FieldType::DateTime) << 0 << "Data" << true << "dd/mm/yyyy" << 10 << "";
        QTest::newRow("pre_Codigo") << "Precos" << "pre_Codigo" << int(FieldType::Integer) << 0 << "Tabela" << true << "" << 0 << "";
        QTest::newRow("sen_Codigo") << "Senhas" << "sen_Codigo" << int(FieldType::AutoInc) << 0 << "Código" << false << "" << 0 << "";
        QTest::newRow("sen_Usuario") << "Senhas" << "sen_Usuario" << int(FieldType::String) << 50 << "Usuário" << true << "" << 44 << "";
        QTest::newRow("sen_Opcoes") << "Senhas" << "sen_Opcoes" << int(FieldType::Boolean) << 0 << "Edita Opções" << true << "" << 0 << "Sim;NÃO";
        QTest::newRow("tra_Denominacao") << "Transportadoras" << "tra_Denominacao" << int(FieldType::String) << 50 << "Denominação" << false << "" << 0 << "";
        QTest::newRow("name case ignored") << "unidadesnegocio" << "UN_NOME" << int(FieldType::String) << 50 << "Nome" << false << "" << 0 << "";
    }
    void fieldDetails()
    {
        QFETCH(QString, table);
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(QString, label);
        QFETCH(bool, required);
        QFETCH(QString, format);
        QFETCH(int, width);
        QFETCH(QString, values);
        const FieldDef *f = FindField(table, name);
        QVERIFY(f);
        QCOMPARE(int(f->type), type);
        QCOMPARE(f->size, size);
        QCOMPARE(f->label, label);
        QCOMPARE(f->required, required);
        QCOMPARE(f->displayFormat, format);
        QCOMPARE(f->displayWidth, width);
        QCOMPARE(f->values, values);
        // In every row, readOnly follows whether the type is AutoInc.
        QCOMPARE(f->readOnly, FieldType(type) == FieldType::AutoInc);
    }

    // Field order is pinned. In Produtos, the lookup field un_Nome sits at index 1, right after
    // its key field pro_UnidadeNegocio. In Clientes, cli_Desconto is at index 20 and
    // cli_EntEndereco2 at index 23.
    void fieldOrder()
    {
        QStringList names;
        for (const FieldDef &f : FindTable("Produtos")->fields)
            names << f.name;
        QCOMPARE(names.mid(0, 4), (QStringList{"pro_UnidadeNegocio", "un_Nome", "pro_Codigo", "pro_CodBarras"}));
        QCOMPARE(names.last(), QStringLiteral("pro_Destaque"));
        names.clear();
        for (const FieldDef &f : FindTable("Clientes")->fields)
            names << f.name;
        QCOMPARE(names.indexOf("cli_Desconto"), 20);
        QCOMPARE(names.indexOf("cli_EntEndereco2"), 23);
        QCOMPARE(names.last(), QStringLiteral("cli_Generico1"));
    }

    void lookupField()
    {
        // The lookup field is visible, not required, a String with width 20, and has no declared
        // column.
        const FieldDef *f = FindField("Produtos", "un_Nome");
        QVERIFY(f);
        QVERIFY(f->lookup);
        QVERIFY(f->visible);
        QVERIFY(!f->required);
        QCOMPARE(f->label, QStringLiteral("Unidade de Negócio"));
        QCOMPARE(f->displayWidth, 20);
        QCOMPARE(int(f->type), int(FieldType::String));
        QVERIFY(CatalogueColumnType("Produtos", "un_Nome").isEmpty());
        // FindLookup also matches without regard to case. The key field must exist in the source
        // table, the lookup key in the lookup table, and the result field must be a real column
        // there, not another lookup.
        const LookupDef *lk = FindLookup("produtos", "UN_NOME");
        QVERIFY(lk);
        QCOMPARE(lk->keyField, QStringLiteral("pro_UnidadeNegocio"));
        QVERIFY(FindField(lk->table, lk->keyField));
        QVERIFY(FindField(lk->lookupTable, lk->lookupKeyField));
        QVERIFY(!FindField(lk->lookupTable, lk->resultField)->lookup);
        // No lookup is defined on the lookup table itself.
        QVERIFY(!FindLookup("UnidadesNegocio", "un_Nome"));
    }

    // declared holds the full SQL column text, including nullability, DEFAULT and IDENTITY. since
    // holds the column's sinceVersion, or "" when there is none. An unknown field, or a table that
    // has no fields, gives an empty declared type.
    void columnTypes_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("declared");
        QTest::addColumn<QString>("since");
        QTest::newRow("cli_Codigo") << "Clientes" << "cli_Codigo" << "VARCHAR(20) NOT NULL" << "";
        QTest::newRow("cli_Senha") << "Clientes" << "cli_Senha" << "VARCHAR(20) NULL" << "2.7.0.5";
        QTest::newRow("un_Desconto") << "UnidadesNegocio" << "un_Desconto" << "REAL NOT NULL DEFAULT 0" << "";
        QTest::newRow("sen_Codigo") << "Senhas" << "sen_Codigo" << "INT NOT NULL IDENTITY(1,1) PRIMARY KEY" << "";
        QTest::newRow("sen_Opcoes") << "Senhas" << "sen_Opcoes" << "BIT NOT NULL DEFAULT 0" << "2.8.9.8";
        QTest::newRow("letter case ignored") << "PRODUTOS" << "PRO_MAXDESCONTO" << "REAL NOT NULL DEFAULT 0" << "2.1.6.0";
        QTest::newRow("unknown field") << "Produtos" << "pro_Nada" << "" << "";
        QTest::newRow("table without fields") << "Pedidos" << "ped_Numero" << "" << "";
    }
    void columnTypes()
    {
        QFETCH(QString, table);
        QFETCH(QString, name);
        QFETCH(QString, declared);
        QFETCH(QString, since);
        QCOMPARE(CatalogueColumnType(table, name), declared);
        const ColumnDef *c = FindColumnDef(table, name);
        // A null ColumnDef is turned into an empty string, so missing columns compare equal to a
        // "" row.
        QCOMPARE(c ? c->sinceVersion : QString(), since);
    }

    void columnExtras()
    {
        QCOMPARE(FindColumnDef("Estoques", "est_Data")->editMask, QStringLiteral("!99/99/9999;1; "));
        // maxValue is optional. pro_MaxDesconto is capped at 100, and pro_IPI has no cap.
        QCOMPARE(FindColumnDef("Produtos", "pro_MaxDesconto")->maxValue, std::optional<double>(100));
        QVERIFY(!FindColumnDef("Produtos", "pro_IPI")->maxValue);
    }

    // The catalogue's fields and the schema the program creates and upgrades
    // to are written separately: they must describe the same columns.
    void catalogueAgreesWithSchemaData()
    {
        // All mismatches are collected and reported in one failure, so a single run lists every
        // difference instead of stopping at the first.
        QStringList differences;
        // Compares against the schema as it stands at ProgramVersion.
        const QList<TableSchema> current = SchemaAtVersion(QString::fromLatin1(version::ProgramVersion));
        for (const TableDef &t : CatalogueTables()) {
            const TableSchema *schema = nullptr;
            // The loop does not break, so the last name that matches without regard to case is the
            // one used.
            for (const TableSchema &candidate : current) {
                if (candidate.name.compare(t.name, Qt::CaseInsensitive) == 0)
                    schema = &candidate;
            }
            if (!schema) {
                differences << t.name + QStringLiteral(": no schema table");
                continue;
            }
            // Keys are compared as comma-joined text, ignoring case. Tables whose catalogue key is
            // empty, such as Opcoes, are exempt.
            if (t.primaryKey.join(',').compare(schema->primaryKey().join(','), Qt::CaseInsensitive) != 0
                && !t.primaryKey.isEmpty())
                differences << t.name + QStringLiteral(": key ") + t.primaryKey.join(',') + QStringLiteral(" vs ")
                                   + schema->primaryKey().join(',');
            for (const FieldDef &f : t.fields) {
                if (f.lookup)
                    continue;
                const SchemaColumn *c = schema->column(f.name);
                if (!c) {
                    differences << t.name + '.' + f.name + QStringLiteral(": no schema column");
                    continue;
                }
                const QString catalogueType = CatalogueColumnType(t.name, f.name);
                const DeclaredType a = ParseDeclaredType(catalogueType);
                DeclaredType b = ParseDeclaredType(c->type);
                // The identity clause is appended so the schema side parses like the catalogue's
                // "INT NOT NULL IDENTITY(1,1) PRIMARY KEY", which sen_Codigo stores as AutoInc.
                if (!c->identity.isEmpty())
                    b = ParseDeclaredType(c->type + QStringLiteral(" ") + c->identity);
                // Only the type and size are compared. DEFAULT clauses are not.
                if (a.type != b.type || a.size != b.size)
                    differences << t.name + '.' + f.name + QStringLiteral(": ") + catalogueType + QStringLiteral(" vs ")
                                       + c->type;
                // This is a substring test on the declared text. On the schema side, a primary key
                // column counts as NOT NULL even without the flag.
                const bool catalogueNotNull = catalogueType.contains(QStringLiteral("NOT NULL"), Qt::CaseInsensitive);
                if (catalogueNotNull != (c->notNull || c->primaryKey))
                    differences << t.name + '.' + f.name + QStringLiteral(": NOT NULL differs");
            }
        }
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join('\n')));
    }

    void alwaysOffered()
    {
        // Counts matching fields across all tables; exactly 12 fields answer true.
        int count = 0;
        for (const TableDef &t : CatalogueTables())
            for (const FieldDef &f : t.fields)
                count += IsAlwaysOfferedField(f.name) ? 1 : 0;
        QCOMPARE(count, 12);
        QVERIFY(IsAlwaysOfferedField("sen_Senha"));
        // The check ignores letter case.
        QVERIFY(IsAlwaysOfferedField("CLI_SENHA"));
        QVERIFY(!IsAlwaysOfferedField("sen_Codigo"));
        QVERIFY(!IsAlwaysOfferedField("est_Id"));
        // Every hidden data field outside the twelve is an auto-number key.
        for (const TableDef &t : CatalogueTables())
            for (const FieldDef &f : t.fields)
                if (!f.visible && !IsAlwaysOfferedField(f.name))
                    QVERIFY2(f.readOnly, qPrintable(f.name));
    }

    void masterDetail()
    {
        // For each link, the detail table's first sort column must be the link field, and the
        // master table's primary key must contain the master field.
        for (const MasterDetailLink &l : MasterDetailLinks()) {
            const TableDef *detail = FindTable(l.detailTable);
            QVERIFY(detail && FindTable(l.masterTable));
            // value(0) gives an empty string when sortOrder is empty, so the compare fails instead
            // of reading past the end.
            QCOMPARE(detail->sortOrder.value(0), l.detailField);
            QVERIFY(FindTable(l.masterTable)->primaryKey.contains(l.masterField));
        }
        // There are exactly 3 links.
        QCOMPARE(MasterDetailLinks().size(), 3);
    }
};

// Generates a main() that runs TestCatalogue under a QCoreApplication with no GUI. The moc include
// that follows supplies the Q_OBJECT code for a class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
