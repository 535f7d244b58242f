/*
 * Holds the fixed description of the sales database's tables and answers lookups over it.
 * Per-table arrays of Row give each persistent field's declared column type, version and display
 * attributes. buildCatalogue joins them with a table list into TableDef and FieldDef values, plus
 * one ColumnDef per field keyed by lower-cased table and field name. A second pass gives the one
 * lookup field, Produtos.un_Nome, the type and size of the field it shows. The result is built
 * once, on the first call to catalogue(); the pointers the lookups return into it stay valid for
 * the rest of the program.
 */
#include "zir/catalogue.h"

#include <QHash>

#include <algorithm>
#include <iterator>

namespace zira {

namespace {

// Display attributes of one field; designated so that each row names only
// what differs from a plain visible field.
struct Display {
    bool hidden = false;
    const char *format = "";
    int width = 0;
    // A ';'-separated pair such as "SIM;Não", given in the tables below only to BIT columns.
    const char *values = "";
    const char *mask = "";
    // buildCatalogue copies only values of zero or more into ColumnDef::maxValue, so
    // pro_MaxDesconto's 100 becomes a limit and every other field gets none.
    double maxValue = -1; // negative: no limit
};

// One persistent field as the field tables list it: name, column type as
// created (or "lookup"), the schema version that added it ("" = from
// creation), label and display.
struct Row {
    const char *name;
    // Either a type as in a CREATE statement, such as "VARCHAR(20) NOT NULL", parsed into the
    // field's type, size, read-only and required flags, or kLookup, which leaves the ColumnDef's
    // type empty.
    const char *column;
    // Copied into ColumnDef::sinceVersion only for data fields; lookup rows keep an empty
    // sinceVersion.
    const char *since;
    const char *label;
    Display display;
};

// Compared by content with qstrcmp, not by pointer, so any "lookup" text in a column slot marks a
// lookup field.
constexpr const char *kLookup = "lookup";

// Row order here becomes the order of TableDef::fields; rows are not sorted by version, so a
// later-added field such as cli_Senha sits among the original ones.
const Row kClientes[] = {
    {"cli_Codigo", "VARCHAR(20) NOT NULL", "", "Código", {}},
    {"cli_Nome", "VARCHAR(50) NULL", "", "Nome", {}},
    {"cli_Endereco1", "VARCHAR(75) NULL", "", "Endereço", {}},
    {"cli_Endereco2", "VARCHAR(75) NULL", "", "Complemento", {}},
    {"cli_Cidade", "VARCHAR(40) NULL", "", "Cidade", {}},
    {"cli_Estado", "VARCHAR(2) NULL", "", "Estado", {}},
    {"cli_CEP", "VARCHAR(10) NULL", "", "CEP", {}},
    {"cli_Fone", "VARCHAR(20) NULL", "", "Fone", {}},
    {"cli_Fax", "VARCHAR(20) NULL", "", "Fax", {}},
    {"cli_Email", "VARCHAR(100) NULL", "", "E-mail", {}},
    {"cli_RegFederal", "VARCHAR(20) NULL", "", "CPF/CNPJ", {}},
    {"cli_RegEstadual", "VARCHAR(20) NULL", "", "RG/IE", {}},
    {"cli_Senha", "VARCHAR(20) NULL", "2.7.0.5", "Senha", {.hidden = true}},
    {"cli_Contato", "VARCHAR(50) NULL", "", "Contato", {}},
    {"cli_Representante", "VARCHAR(15) NULL", "", "Representante", {}},
    {"cli_Transportadora", "VARCHAR(15) NULL", "", "Transportadora", {}},
    {"cli_Condicao", "VARCHAR(10) NULL", "2.3.0.0", "Cond.Pagto.", {}},
    {"cli_Novo", "BIT NULL", "", "Novo", {.hidden = true, .values = "SIM;Não"}},
    {"cli_Restricao", "BIT NULL", "2.0.28.0", "Restrição", {.values = "SIM;Não"}},
    {"cli_EntEndereco1", "VARCHAR(75) NULL", "2.0.15.0", "Endereço de Entrega", {}},
    {"cli_Desconto", "REAL NOT NULL DEFAULT 0", "2.3.0.0", "Desconto", {.format = "##0.##%"}},
    {"cli_TabPreco", "INT NOT NULL DEFAULT 1", "2.1.2.0", "Tabela", {}},
    {"cli_Distribuidor", "BIT NOT NULL DEFAULT 0", "2.9.5.0", "Distribuidor", {.values = "SIM;Não"}},
    {"cli_EntEndereco2", "VARCHAR(75) NULL", "2.0.15.0", "Complemento de Entrega", {}},
    {"cli_EntCidade", "VARCHAR(40) NULL", "2.0.15.0", "Cidade de Entrega", {}},
    {"cli_EntEstado", "VARCHAR(2) NULL", "2.0.15.0", "Estado de Entrega", {}},
    {"cli_EntCEP", "VARCHAR(10) NULL", "2.0.15.0", "CEP de Entrega", {}},
    {"cli_Obs", "VARCHAR(255) NULL", "2.0.15.0", "Observação", {.width = 255}},
    {"cli_Generico1", "VARCHAR(20) NULL", "2.2.5.0", "Genérico #1", {.hidden = true}},
};

const Row kCondicoes[] = {
    {"cp_Codigo", "VARCHAR(10) NOT NULL", "", "Código", {}},
    {"cp_Descricao", "VARCHAR(50) NULL", "", "Descrição", {}},
    {"cp_ValorMinimo", "MONEY NULL", "", "Valor Mínimo", {.format = "#,###,##0.00", .width = 20}},
    {"cp_Desconto", "REAL NULL", "", "Desconto", {.format = "##0.####%", .width = 10}},
    {"cp_Acrescimo", "REAL NULL", "", "Acréscimo", {.format = "##0.####%", .width = 10}},
    {"cp_Pagamentos", "TINYINT NULL", "", "Pagamentos", {.format = "#0", .width = 10}},
    {"cp_Prazo1", "TINYINT NULL", "", "Prazo #1", {.format = "##0", .width = 10}},
    {"cp_Prazo2", "TINYINT NULL", "", "Prazo #2", {.format = "##0", .width = 10}},
    {"cp_Prazo3", "TINYINT NULL", "", "Prazo #3", {.format = "##0", .width = 10}},
    {"cp_Prazo4", "TINYINT NULL", "", "Prazo #4", {.format = "##0", .width = 10}},
    {"cp_Prazo5", "TINYINT NULL", "", "Prazo #5", {.format = "##0", .width = 10}},
    {"cp_Prazo6", "TINYINT NULL", "", "Prazo #6", {.format = "##0", .width = 10}},
};

// desc_Registro is an identity column, so it becomes read-only and not required even though its
// type says NOT NULL.
const Row kDescontos[] = {
    {"desc_Registro", "INT NOT NULL IDENTITY(1, 1)", "", "Registro", {.hidden = true}},
    {"desc_Percentual", "REAL NULL", "", "Percentual", {.format = "##0.####%"}},
    {"desc_ValorMinimo", "MONEY NULL", "", "Valor Mínimo", {.format = "#,###,##0.00"}},
};

const Row kEstados[] = {
    {"uf_Sigla", "VARCHAR(2) NOT NULL PRIMARY KEY", "", "Sigla", {}},
    {"uf_Nome", "VARCHAR(20) NULL", "", "Nome", {}},
    {"uf_Desconto", "FLOAT NOT NULL DEFAULT 0", "", "Desconto", {.format = "##0.##%"}},
};

// est_Data is the only field with an edit mask; the hidden est_Produto is the detail field of the
// Estoques master-detail link.
const Row kEstoques[] = {
    {"est_Id", "INT NOT NULL IDENTITY(1, 1)", "", "Id", {.hidden = true}},
    {"est_Produto", "VARCHAR(20) NOT NULL", "", "Produto", {.hidden = true}},
    {"est_Data", "DATETIME NOT NULL", "", "Data", {.format = "dd/mm/yyyy", .width = 10, .mask = "!99/99/9999;1; "}},
    {"est_Estoque", "INT NOT NULL DEFAULT 0", "", "Estoque", {}},
};

// The key is pre_Codigo then pre_Produto, but the table's sort order reverses them, putting
// pre_Produto, the detail field of its master-detail link, first.
const Row kPrecos[] = {
    {"pre_Codigo", "INT NOT NULL", "", "Tabela", {}},
    {"pre_Produto", "VARCHAR(20) NOT NULL", "", "Produto", {.hidden = true}},
    {"pre_Preco", "MONEY NULL", "", "Preço", {.format = "#,###,##0.00", .width = 14}},
};

// un_Nome is a lookup row placed right after its key field pro_UnidadeNegocio; its type and size
// come from UnidadesNegocio.un_Nome in buildCatalogue's second pass.
const Row kProdutos[] = {
    {"pro_UnidadeNegocio", "VARCHAR(10) NULL", "2.4.0.0", "UN", {}},
    {"un_Nome", kLookup, "", "Unidade de Negócio", {.width = 20}},
    {"pro_Codigo", "VARCHAR(20) NOT NULL", "", "Código", {}},
    {"pro_CodBarras", "VARCHAR(20) NULL", "", "Cód.Barras", {}},
    {"pro_Descricao", "VARCHAR(50) NULL", "", "Descrição", {}},
    {"pro_Reduzida", "VARCHAR(20) NULL", "", "Descrição Reduzida", {}},
    {"pro_Unidade", "VARCHAR(2) NULL", "", "Unidade", {}},
    {"pro_Embalagem", "VARCHAR(10) NULL", "", "Embalagem", {}},
    {"pro_DescAuto", "REAL NULL", "2.6.1.0", "Desc.Auto", {.format = "##0.####%"}},
    {"pro_Preco", "MONEY NULL", "", "Preço", {.format = "#,###,##0.00", .width = 14}},
    {"pro_Preco2", "MONEY NULL", "2.1.2.0", "Preço #2", {.format = "#,###,##0.00", .width = 14}},
    {"pro_Quantidade", "INT NOT NULL DEFAULT 0", "", "Qtde.Base", {}},
    {"pro_Multiplo", "BIT NULL", "", "Venda Qtde.Múltipla", {.values = "SIM;Não"}},
    {"pro_IPI", "REAL NULL", "", "IPI", {.format = "##0.##%"}},
    {"pro_Estoque", "INT NOT NULL DEFAULT 0", "", "Estoque Inicial", {}},
    {"pro_PrazoEntregaDif", "BIT NULL", "2.0.26.0", "Prazo Entrega Diferenciado", {.values = "SIM;Não"}},
    {"pro_MaxDesconto", "REAL NOT NULL DEFAULT 0", "2.1.6.0", "Desc.Máximo", {.format = "##0.####%", .maxValue = 100}},
    {"pro_DescRateio", "BIT NULL", "2.1.8.0", "Rateia Desc.", {.values = "SIM;Não"}},
    {"pro_Extra", "VARCHAR(20) NULL", "2.6.1.0", "Extra", {}},
    {"pro_Categoria", "VARCHAR(25) NULL", "2.7.0.0", "Categoria", {}},
    {"pro_Marca", "VARCHAR(25) NULL", "2.7.0.0", "Marca", {}},
    {"pro_Referencia", "VARCHAR(25) NULL", "2.7.0.0", "Referência", {}},
    {"pro_Cor", "VARCHAR(25) NULL", "2.7.0.0", "Cor", {}},
    {"pro_Material", "VARCHAR(25) NULL", "2.7.0.0", "Material", {}},
    {"pro_Estampa", "VARCHAR(25) NULL", "2.7.0.0", "Estampa", {}},
    {"pro_Tamanho", "VARCHAR(25) NULL", "2.7.0.0", "Tamanho", {}},
    {"pro_Peso", "INT NOT NULL DEFAULT 0", "2.7.0.0", "Peso", {}},
    {"pro_Largura", "INT NOT NULL DEFAULT 0", "2.7.0.0", "Largura", {}},
    {"pro_Altura", "INT NOT NULL DEFAULT 0", "2.7.0.0", "Altura", {}},
    {"pro_Comprimento", "INT NOT NULL DEFAULT 0", "2.7.0.0", "Comprimento", {}},
    {"pro_Vitrine", "BIT NOT NULL DEFAULT 0", "2.7.0.5", "Vitrine", {.values = "SIM;Não"}},
    {"pro_Destaque", "BIT NOT NULL DEFAULT 0", "2.7.0.5", "Destaque", {.values = "SIM;Não"}},
};

const Row kRepresentantes[] = {
    {"rep_Codigo", "VARCHAR(15) NOT NULL", "", "Código", {}},
    {"rep_Nome", "VARCHAR(50) NULL", "", "Nome", {}},
    {"rep_Fone1", "VARCHAR(20) NULL", "2.0.15.0", "Fone #1", {}},
    {"rep_Fone2", "VARCHAR(20) NULL", "2.0.15.0", "Fone #2", {}},
    {"rep_Email", "VARCHAR(100) NULL", "2.0.15.0", "E-mail", {}},
    {"rep_Obs", "VARCHAR(255) NULL", "2.0.15.0", "Observação", {}},
    {"rep_Senha", "VARCHAR(20) NULL", "2.7.0.5", "Senha", {.hidden = true}},
};

// The BIT fields here use "Sim;NÃO", which differs in letter case from the "SIM;Não" of the other
// tables.
const Row kSenhas[] = {
    {"sen_Codigo", "INT NOT NULL IDENTITY(1,1) PRIMARY KEY", "", "Código", {.hidden = true}},
    {"sen_Usuario", "VARCHAR(50) NOT NULL", "", "Usuário", {.width = 44}},
    {"sen_Senha", "VARCHAR(20) NOT NULL", "", "Senha", {.hidden = true, .width = 20}},
    {"sen_LibCliente", "BIT NOT NULL DEFAULT 0", "", "Libera Cliente", {.values = "Sim;NÃO"}},
    {"sen_LibEstoque", "BIT NOT NULL DEFAULT 0", "", "Libera Estoque", {.values = "Sim;NÃO"}},
    {"sen_LibDesconto", "BIT NOT NULL DEFAULT 0", "", "Libera Desconto", {.values = "Sim;NÃO"}},
    {"sen_Opcoes", "BIT NOT NULL DEFAULT 0", "2.8.9.8", "Edita Opções", {.values = "Sim;NÃO"}},
};

const Row kTransportadoras[] = {
    {"tra_Codigo", "VARCHAR(15) NOT NULL", "", "Código", {}},
    {"tra_Nome", "VARCHAR(50) NULL", "", "Nome", {}},
    {"tra_Denominacao", "VARCHAR(50) NULL", "2.0.27.0", "Denominação", {}},
};

// Also has a field named un_Nome; columnKey includes the table name, so it and the Produtos lookup
// field get separate ColumnDef entries.
const Row kUnidadesNegocio[] = {
    {"un_Codigo", "VARCHAR(10) NOT NULL", "", "Código", {}},
    {"un_Nome", "VARCHAR(50) NULL", "", "Nome", {}},
    {"un_Desconto", "REAL NOT NULL DEFAULT 0", "", "Desconto", {.format = "##0.##%"}},
};

// A half-open range over one of the Row arrays; the default pair of null pointers is an empty
// range, used by tables with no field list.
struct RowSpan {
    const Row *begin = nullptr;
    const Row *end = nullptr;
};

template <std::size_t N>
constexpr RowSpan rows(const Row (&a)[N])
{
    // N is the array length deduced from its type, so the end pointer lies one past the last row.
    return {a, a + N};
}

// One row of the table list: name, prefix, display name, key, sort order.
struct TableRow {
    const char *name;
    const char *prefix;
    const char *displayName;
    QStringList primaryKey;
    // Set for Descontos, Estoques, Senhas, PedidosNegados and LogDados; copied into
    // TableDef::autoNumberKey.
    bool autoNumberKey;
    QStringList sortOrder;
    // Set only for the eleven tables that have a field array; ImportTargetTables lists exactly
    // these.
    bool importTarget;
    bool hasDataset;
    RowSpan fields;
};

// Builds a key or sort list from plain ASCII names, so fromLatin1 keeps every character.
QStringList keys(std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *n : names)
        out << QString::fromLatin1(n);
    return out;
}

// The catalogue's single lookup: Produtos.un_Nome shows the un_Nome of the UnidadesNegocio row
// whose un_Codigo equals pro_UnidadeNegocio. Built once on first use and shared by FindLookup and
// TableLookups.
const LookupDef &unidadeLookup()
{
    static const LookupDef def{QStringLiteral("Produtos"), QStringLiteral("un_Nome"),
                               QStringLiteral("pro_UnidadeNegocio"), QStringLiteral("UnidadesNegocio"),
                               QStringLiteral("un_Codigo"), QStringLiteral("un_Nome")};
    return def;
}

// Lower-cases both parts so that FindColumnDef ignores letter case; the 0x1F separator, which no
// catalogue name contains, keeps ("ab", "c") and ("a", "bc") apart.
QString columnKey(const QString &table, const QString &field)
{
    return table.toLower() + QLatin1Char('\x1f') + field.toLower();
}

struct Catalogue {
    QList<TableDef> tables;
    QHash<QString, ColumnDef> columns; // by columnKey()
};

// Copies name, label and display attributes, with fromUtf8 keeping the accented labels; type,
// size, required and read-only are left to buildCatalogue, which knows whether the row is a
// lookup.
FieldDef toFieldDef(const Row &r)
{
    FieldDef f;
    f.name = QString::fromUtf8(r.name);
    f.label = QString::fromUtf8(r.label);
    f.visible = !r.display.hidden;
    f.displayFormat = QString::fromUtf8(r.display.format);
    f.displayWidth = r.display.width;
    f.values = QString::fromUtf8(r.display.values);
    return f;
}

// Pass one turns each TableRow and its Row range into a TableDef and a ColumnDef per field. Pass
// two resolves lookup fields and needs every table built first, because the shown field belongs to
// UnidadesNegocio, which comes after Produtos.
Catalogue buildCatalogue()
{
    // clang-format off
    const TableRow tableRows[] = {
        {"Clientes", "cli_", "Clientes", keys({"cli_Codigo"}), false, keys({"cli_Codigo"}), true, true, rows(kClientes)},
        {"Condicoes", "cp_", "Condições de Pagamento", keys({"cp_Codigo"}), false, keys({"cp_Codigo"}), true, true, rows(kCondicoes)},
        {"Descontos", "desc_", "Descontos", keys({"desc_Registro"}), true, keys({"desc_ValorMinimo"}), true, true, rows(kDescontos)},
        {"Estados", "", "Estados", keys({"uf_Sigla"}), false, keys({"uf_Sigla"}), true, true, rows(kEstados)},
        {"Estoques", "est_", "Estoques", keys({"est_Id"}), true, keys({"est_Produto", "est_Data"}), true, true, rows(kEstoques)},
        {"Precos", "pre_", "Tabela de Preços", keys({"pre_Codigo", "pre_Produto"}), false, keys({"pre_Produto", "pre_Codigo"}), true, true, rows(kPrecos)},
        {"Produtos", "pro_", "Produtos", keys({"pro_Codigo"}), false, keys({"pro_Codigo"}), true, true, rows(kProdutos)},
        {"Representantes", "rep_", "Representantes", keys({"rep_Codigo"}), false, keys({"rep_Codigo"}), true, true, rows(kRepresentantes)},
        {"Senhas", "sen_", "Senhas", keys({"sen_Codigo"}), true, keys({"sen_Usuario"}), true, true, rows(kSenhas)},
        {"Transportadoras", "tra_", "Transportadoras", keys({"tra_Codigo"}), false, keys({"tra_Codigo"}), true, true, rows(kTransportadoras)},
        {"UnidadesNegocio", "un_", "Unidades de Negócio", keys({"un_Codigo"}), false, keys({"un_Codigo"}), true, true, rows(kUnidadesNegocio)},
        {"Opcoes", "opc_", "Opções", {}, false, {}, false, true, {}},
        {"OpcoesExtras", "opc_", "Opções Extras", {}, false, {}, false, true, {}},
        {"Terminais", "trm_", "Terminais", keys({"trm_Endereco", "trm_Servidor"}), false, keys({"trm_Endereco", "trm_Servidor"}), false, true, {}},
        {"Pedidos", "ped_", "Pedidos", keys({"ped_Numero"}), false, keys({"ped_Numero"}), false, true, {}},
        {"PedidosItens", "pit_", "Itens Pedidos", keys({"pit_Pedido", "pit_Item"}), false, keys({"pit_Pedido", "pit_Produto", "pit_Entrega"}), false, true, {}},
        {"PedidosNegados", "pn_", "Pedidos Negados", keys({"pn_Registro"}), true, {}, false, true, {}},
        {"Posicoes", "pos_", "Posições", keys({"pos_Arquivo", "pos_Campo"}), false, keys({"pos_Arquivo", "pos_Ordem", "pos_Inicio"}), false, true, {}},
        {"Parametros", "", "Parâmetros", {}, false, {}, false, false, {}},
        {"Estacoes", "", "Estações de Trabalho", keys({"Endereco"}), false, keys({"Endereco"}), false, true, {}},
        {"LogDados", "", "Log de Dados", keys({"log_Id"}), true, {}, false, false, {}},
    };
    // clang-format on

    Catalogue cat;
    for (const TableRow &t : tableRows) {
        TableDef def;
        def.name = QString::fromUtf8(t.name);
        def.prefix = QString::fromUtf8(t.prefix);
        def.displayName = QString::fromUtf8(t.displayName);
        def.primaryKey = t.primaryKey;
        def.autoNumberKey = t.autoNumberKey;
        def.sortOrder = t.sortOrder;
        def.importTarget = t.importTarget;
        def.hasDataset = t.hasDataset;
        // Tables without a field array have an empty range, so they get no fields and no ColumnDef
        // entries.
        for (const Row *r = t.fields.begin; r != t.fields.end; ++r) {
            FieldDef f = toFieldDef(*r);
            ColumnDef col;
            col.editMask = QString::fromUtf8(r->display.mask);
            // A negative maxValue leaves the optional empty.
            if (r->display.maxValue >= 0)
                col.maxValue = r->display.maxValue;
            if (qstrcmp(r->column, kLookup) == 0) {
                f.lookup = true; // kind and size come from the field it shows, below
            } else {
                col.declaredType = QString::fromUtf8(r->column);
                col.sinceVersion = QString::fromUtf8(r->since);
                const DeclaredType d = ParseDeclaredType(col.declaredType);
                f.type = d.type;
                f.size = d.size;
                // When ParseDeclaredType reports an identity column the field is read-only and
                // never required; otherwise "REAL NOT NULL DEFAULT 0" is required and "VARCHAR(20)
                // NULL" is not, as it lacks the text NOT NULL.
                f.readOnly = d.identity;
                f.required = !d.identity && col.declaredType.contains(QLatin1String("NOT NULL"), Qt::CaseInsensitive);
            }
            // Lookup fields get an entry too, with empty type and version, so FindColumnDef finds
            // them while CatalogueColumnType returns an empty string.
            cat.columns.insert(columnKey(def.name, f.name), col);
            def.fields << f;
        }
        cat.tables << def;
    }

    // Exact-case search by table and field name over the finished first pass; it returns a pointer
    // into cat.tables, which is not resized from here on.
    const auto findIn = [&cat](const QString &table, const QString &field) -> const FieldDef * {
        for (const TableDef &t : std::as_const(cat.tables))
            if (t.name == table)
                for (const FieldDef &f : t.fields)
                    if (f.name == field)
                        return &f;
        return nullptr;
    };
    for (TableDef &def : cat.tables) {
        for (FieldDef &f : def.fields) {
            // Only fields marked lookup consult FindLookup; for Produtos.un_Nome the result is
            // UnidadesNegocio.un_Nome, whose type and size it takes. If no result field is found,
            // the field keeps FieldDef's default type and size.
            const LookupDef *lk = f.lookup ? FindLookup(def.name, f.name) : nullptr;
            if (const FieldDef *res = lk ? findIn(lk->lookupTable, lk->resultField) : nullptr) {
                f.type = res->type;
                f.size = res->size;
            }
        }
    }
    return cat;
}

const Catalogue &catalogue()
{
    // Function-local static: built on the first call, once even when threads race, and never
    // rebuilt.
    static const Catalogue cat = buildCatalogue();
    return cat;
}

} // namespace

const QList<TableDef> &CatalogueTables()
{
    return catalogue().tables;
}

const TableDef *FindTable(const QString &tableName)
{
    // Linear scan ignoring case; the returned pointer points into the static catalogue.
    for (const TableDef &t : CatalogueTables())
        if (t.name.compare(tableName, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

const FieldDef *FindField(const QString &tableName, const QString &fieldName)
{
    const TableDef *t = FindTable(tableName);
    if (!t)
        return nullptr;
    // Tables that are not import targets have no fields, so every field name gives nullptr for
    // them.
    for (const FieldDef &f : t->fields)
        if (f.name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

QStringList ImportTargetTables()
{
    QStringList out;
    for (const TableDef &t : CatalogueTables())
        if (t.importTarget)
            out << t.name;
    return out;
}

// Compares the whole name ignoring case, whatever table it belongs to.
bool IsAlwaysOfferedField(const QString &fieldName)
{
    static const char *const names[] = {
        "rep_Senha",
        "cli_Novo", "cli_EntEndereco1", "cli_EntEndereco2", "cli_EntCidade", "cli_EntEstado", "cli_EntCEP",
        "cli_Generico1", "cli_Senha",
        "pre_Produto",
        "est_Produto",
        "sen_Senha",
    };
    return std::any_of(std::begin(names), std::end(names), [&](const char *n) {
        return fieldName.compare(QLatin1String(n), Qt::CaseInsensitive) == 0;
    });
}

QString GetSuffix(const QString &tableName)
{
    QString name = tableName;
    // remove drops every occurrence, so "ZIR_ZIR_Produtos" also gives "pro_"; the exact-case
    // compare that follows makes "produtos" give "".
    name.remove(QLatin1String("ZIR_"), Qt::CaseInsensitive);
    for (const TableDef &t : CatalogueTables())
        if (t.name == name)
            return t.prefix;
    return {};
}

QString FullTableName(const QString &tableName)
{
    // OpcoesExtras goes before Opcoes: the other way round would leave "Opções" + "Extras".
    static const char *const order[] = {"Condicoes", "Estacoes", "LogDados", "OpcoesExtras", "Opcoes", "Parametros",
                                        "PedidosItens", "PedidosNegados", "Posicoes", "Precos", "UnidadesNegocio"};
    // The list holds exactly the tables whose display name differs from their name, and each is in
    // the catalogue, so t is never null below.
    QString out = tableName;
    for (const char *name : order) {
        const TableDef *t = FindTable(QLatin1String(name));
        // Example: "ZIR_OpcoesExtras" becomes "ZIR_Opções Extras" on the OpcoesExtras pass, and
        // the later Opcoes pass no longer matches, since "Opções" is spelled differently.
        out.replace(QLatin1String(name), t->displayName, Qt::CaseInsensitive);
    }
    return out;
}

QStringList FallbackPKFields(const QString &tableName)
{
    // Compared lower-cased, so "CLIENTES" and "Clientes" give the same list; each list equals that
    // table's primaryKey in the catalogue.
    const QString name = tableName.toLower();
    if (name == QLatin1String("posicoes"))
        return keys({"pos_Arquivo", "pos_Campo"});
    if (name == QLatin1String("terminais"))
        return keys({"trm_Endereco", "trm_Servidor"});
    if (name == QLatin1String("clientes"))
        return keys({"cli_Codigo"});
    if (name == QLatin1String("condicoes"))
        return keys({"cp_Codigo"});
    if (name == QLatin1String("descontos"))
        return keys({"desc_Registro"});
    if (name == QLatin1String("produtos"))
        return keys({"pro_Codigo"});
    if (name == QLatin1String("representantes"))
        return keys({"rep_Codigo"});
    if (name == QLatin1String("pedidos"))
        return keys({"ped_Numero"});
    if (name == QLatin1String("pedidositens"))
        return keys({"pit_Pedido", "pit_Item"});
    if (name == QLatin1String("transportadoras"))
        return keys({"tra_Codigo"});
    return {};
}

const ColumnDef *FindColumnDef(const QString &tableName, const QString &fieldName)
{
    // Only fields from the field arrays have entries, so tables other than the import targets
    // always give nullptr.
    const auto &cols = catalogue().columns;
    const auto it = cols.constFind(columnKey(tableName, fieldName));
    return it == cols.constEnd() ? nullptr : &it.value();
}

QString CatalogueColumnType(const QString &tableName, const QString &fieldName)
{
    const ColumnDef *c = FindColumnDef(tableName, fieldName);
    return c ? c->declaredType : QString();
}

const LookupDef *FindLookup(const QString &tableName, const QString &fieldName)
{
    // With only one lookup defined, this is a case-insensitive test against Produtos.un_Nome.
    const LookupDef &lk = unidadeLookup();
    if (lk.table.compare(tableName, Qt::CaseInsensitive) == 0 && lk.field.compare(fieldName, Qt::CaseInsensitive) == 0)
        return &lk;
    return nullptr;
}

QList<FieldDef> CatalogueFields()
{
    QList<FieldDef> all;
    // Fields are appended table by table, so names can repeat: un_Nome appears for both Produtos
    // and UnidadesNegocio.
    for (const TableDef &t : CatalogueTables())
        all += t.fields;
    return all;
}

QList<LookupDef> TableLookups(const QString &tableName)
{
    // Gives the single lookup for Produtos in any letter case, and an empty list for every other
    // table.
    const LookupDef &lk = unidadeLookup();
    if (lk.table.compare(tableName, Qt::CaseInsensitive) == 0)
        return {lk};
    return {};
}

const QList<MasterDetailLink> &MasterDetailLinks()
{
    // Each detailField is the first entry of its detail table's sort order, and each masterField
    // is its master table's key.
    static const QList<MasterDetailLink> links = {
        {QStringLiteral("Precos"), QStringLiteral("Produtos"), QStringLiteral("pro_Codigo"), QStringLiteral("pre_Produto")},
        {QStringLiteral("Estoques"), QStringLiteral("Produtos"), QStringLiteral("pro_Codigo"), QStringLiteral("est_Produto")},
        {QStringLiteral("PedidosItens"), QStringLiteral("Pedidos"), QStringLiteral("ped_Numero"), QStringLiteral("pit_Pedido")},
    };
    return links;
}

} // namespace zira
