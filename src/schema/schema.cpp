/*
 * Holds the program's table schema as data and renders it as DDL for the Access, MySQL and SQLite
 * dialects. Small builders assemble one list of tables, built once into a function-local static.
 * BaseTables serves that list without its last table, OpcoesExtras, which OpcoesExtrasTable serves
 * on its own. Lookups return pointers into that static list, which stays unchanged for the
 * program's life. TableSchema answers questions about keys and identity columns. ColumnClause,
 * RenderCreateTable and RenderCreateIndex turn those answers into CREATE statements for each
 * dialect, and QuoteName quotes identifiers for each.
 */
#include "schema/schema.h"

#include <QRegularExpression>

namespace zira {

namespace {

// Small builders so that the table list below reads like the DDL it renders.
struct Col {
    // Holds the column being built; each chained setter edits it and returns *this, so calls read
    // left to right.
    SchemaColumn c;
    // The type text is kept as written, e.g. "VARCHAR(50)"; DialectType adapts it only when it is
    // rendered.
    Col(const char *name, const char *type, bool notNull)
    {
        c.name = QString::fromLatin1(name);
        c.type = QString::fromLatin1(type);
        c.notNull = notNull;
    }
    // ColumnClause writes this text verbatim after the type for Access, only tests that it is
    // non-empty to add AUTO_INCREMENT for MySQL, and skips it for SQLite.
    Col &identity(const char *text) { c.identity = QString::fromLatin1(text); return *this; }
    // The value is pasted unquoted after DEFAULT, so a text default must carry its own quotes.
    Col &dflt(const char *value) { c.defaultValue = QString::fromLatin1(value); return *this; }
    // Marks a column-level key; primaryKey() reads these marks only when the table has no
    // PrimaryKey constraint.
    Col &key() { c.primaryKey = true; return *this; }
    // The implicit conversion lets a chained Col sit directly in a QList<SchemaColumn>
    // initializer.
    operator SchemaColumn() const { return c; }
};

// col builds a nullable column and nn a NOT NULL one.
Col col(const char *name, const char *type) { return Col(name, type, false); }
Col nn(const char *name, const char *type) { return Col(name, type, true); }

QStringList names(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *n : list)
        out << QString::fromLatin1(n);
    return out;
}

// Builds a named table-level primary key; the order of `columns` is the column order rendered
// inside its CONSTRAINT clause.
SchemaConstraint pk(const char *name, std::initializer_list<const char *> columns)
{
    SchemaConstraint k;
    k.kind = SchemaConstraint::PrimaryKey;
    k.name = QString::fromLatin1(name);
    k.columns = names(columns);
    return k;
}

// Builds a single-column foreign key; RenderCreateTable renders notForReplication as NOT FOR
// REPLICATION only for the Access dialect.
SchemaConstraint fk(const char *name, const char *column, const char *refTable, const char *refColumn,
                    bool notForReplication = false)
{
    SchemaConstraint k;
    k.kind = SchemaConstraint::ForeignKey;
    k.name = QString::fromLatin1(name);
    k.columns = names({column});
    k.refTable = QString::fromLatin1(refTable);
    k.refColumns = names({refColumn});
    k.notForReplication = notForReplication;
    return k;
}

// Indexes default to none; LogDados is the only table here that passes any.
TableSchema table(const char *name, const QList<SchemaColumn> &columns,
                  std::initializer_list<SchemaConstraint> constraints,
                  std::initializer_list<SchemaIndex> indexes = {})
{
    TableSchema t;
    t.name = QString::fromLatin1(name);
    t.columns = columns;
    t.constraints = QList<SchemaConstraint>(constraints);
    t.indexes = QList<SchemaIndex>(indexes);
    return t;
}

// RenderCreateIndex renders only the name, `columns` and `unique`; `newestFirst` keeps order terms
// such as "log_Data DESC" exactly as given.
SchemaIndex uniqueIndex(const char *name, std::initializer_list<const char *> columns,
                        std::initializer_list<const char *> newestFirst)
{
    SchemaIndex x;
    x.name = QString::fromLatin1(name);
    x.columns = names(columns);
    x.unique = true;
    x.newestFirst = names(newestFirst);
    return x;
}

// The 17 company columns, then the 20 export, backup and synchronisation
// columns. Old releases kept them in Opcoes; the upgrade's prelude moves them
// to OpcoesExtras, which starts with exactly these.
const QList<SchemaColumn> &settingsColumns()
{
    // Built on the first call; Opcoes and OpcoesExtras both copy from this one list, and
    // CompanyColumns and ExportColumns split it, so any change here reaches all four.
    static const QList<SchemaColumn> columns{
        col("opc_Evento", "VARCHAR(50)"),
        col("opc_Reduzido", "VARCHAR(20)"),
        col("opc_Nome", "VARCHAR(50)"),
        col("opc_Endereco1", "VARCHAR(75)"),
        col("opc_Endereco2", "VARCHAR(75)"),
        col("opc_Cidade", "VARCHAR(40)"),
        col("opc_Estado", "VARCHAR(2)"),
        col("opc_CEP", "VARCHAR(10)"),
        col("opc_Fone", "VARCHAR(20)"),
        col("opc_Fax", "VARCHAR(20)"),
        col("opc_Email", "VARCHAR(100)"),
        col("opc_Internet", "VARCHAR(100)"),
        col("opc_RegFederal", "VARCHAR(20)"),
        col("opc_RegEstadual", "VARCHAR(20)"),
        col("opc_Cabecalho", "TEXT"),
        col("opc_Rodape", "TEXT"),
        col("opc_Mensagem", "TEXT"),
        col("opc_Exp_Arquivo1", "VARCHAR(50)"),
        col("opc_Exp_Selecao1", "TEXT"),
        col("opc_Exp_Arquivo2", "VARCHAR(50)"),
        col("opc_Exp_Selecao2", "TEXT"),
        col("opc_Exp_Arquivo3", "VARCHAR(50)"),
        col("opc_Exp_Selecao3", "TEXT"),
        col("opc_Exp_Local", "VARCHAR(250)"),
        col("opc_Exp_NumeroI", "INT"),
        col("opc_Exp_NumeroF", "INT"),
        col("opc_Exp_DataI", "DATETIME"),
        col("opc_Exp_DataF", "DATETIME"),
        col("opc_Exp_Concluido", "BIT"),
        col("opc_Exp_Cancelado", "BIT"),
        col("opc_Exp_Formato", "VARCHAR(3)"),
        col("opc_Exp_Delimitador", "VARCHAR(1)"),
        col("opc_Bkp_Local", "VARCHAR(250)"),
        col("opc_Sync_Internet", "BIT"),
        col("opc_Sync_Ultima", "DATETIME"),
        col("opc_Sync_ID", "VARCHAR(20)"),
        col("opc_Sync_Senha", "VARCHAR(100)")};
    return columns;
}

// Splits settingsColumns(): indexes 0 to 16 are the company columns and 17 onward the export
// columns. This count must match the list's layout.
constexpr qsizetype CompanyColumnCount = 17;

// OpcoesExtras must stay last: BaseTables drops the last entry and OpcoesExtrasTable returns it.
QList<TableSchema> allTables()
{
    const QList<SchemaColumn> &settings = settingsColumns();
    // Opcoes interleaves the settings: columns 0 to 13 (opc_Evento through opc_RegEstadual), three
    // printing columns, then 14 to 16 (opc_Cabecalho, opc_Rodape, opc_Mensagem), then its own
    // columns. It takes none of the 20 export columns, which only OpcoesExtras holds. Estacoes,
    // Senhas and Estados mark their key with key() rather than a named constraint, while
    // Parametros, Opcoes and OpcoesExtras have no key at all.
    return {
        table("Posicoes",
            {nn("pos_Arquivo", "VARCHAR(50)"),
             nn("pos_Campo", "VARCHAR(50)"),
             col("pos_Tipo", "VARCHAR(15)"),
             col("pos_Ordem", "SMALLINT"),
             col("pos_Inicio", "SMALLINT"),
             col("pos_Largura", "SMALLINT"),
             col("pos_Decimais", "TINYINT"),
             col("pos_Separador", "VARCHAR(1)"),
             col("pos_DataHora", "VARCHAR(10)")},
            {pk("PK_Posicoes", {"pos_Arquivo", "pos_Campo"})}),
        table("Opcoes",
            settings.mid(0, 14)
                + QList<SchemaColumn>{col("opc_Impressora", "VARCHAR(1)"),
                                      col("opc_Copias", "TINYINT"),
                                      col("opc_ImpressaoPropria", "BIT")}
                + settings.mid(14, 3)
                + QList<SchemaColumn>{
                    col("opc_ClienteCodigo", "BIT"),
                    col("opc_ProdutoId1", "BIT"),
                    col("opc_NomeId1", "VARCHAR(50)"),
                    col("opc_LegendaId1", "VARCHAR(10)"),
                    col("opc_ProdutoId2", "BIT"),
                    col("opc_NomeId2", "VARCHAR(50)"),
                    col("opc_LegendaId2", "VARCHAR(10)"),
                    col("opc_ProdutoId3", "BIT"),
                    col("opc_NomeId3", "VARCHAR(50)"),
                    col("opc_LegendaId3", "VARCHAR(10)"),
                    col("opc_Relacional", "BIT"),
                    col("opc_Quantidade", "TINYINT"),
                    col("opc_Preco", "TINYINT"),
                    col("opc_PontoDecimal", "BIT"),
                    col("opc_DescontoItem", "BIT"),
                    col("opc_PrecoItem", "BIT"),
                    col("opc_Desconto", "BIT"),
                    col("opc_DescontoAutomatico", "BIT"),
                    col("opc_DescontoInformado", "BIT"),
                    col("opc_Condicao", "BIT"),
                    col("opc_BloquearSaldo", "BIT"),
                    col("opc_MaiorCodCliente", "VARCHAR(20)"),
                    col("opc_Pedido", "INT"),
                    col("opc_DiasEntrega", "TINYINT"),
                    col("opc_IdRepresentante", "BIT")},
            {}),
        table("Terminais",
            {nn("trm_Endereco", "VARCHAR(20)"),
             nn("trm_Servidor", "VARCHAR(20)"),
             col("trm_Tipo", "VARCHAR(5)"),
             col("trm_Inicio", "DATETIME"),
             col("trm_Identificacao", "VARCHAR(16)"),
             col("trm_Passo", "INT"),
             col("trm_Comando", "VARCHAR(255)"),
             col("trm_Sequencia", "VARCHAR(1)"),
             col("trm_Tela", "TEXT"),
             col("trm_Termino", "DATETIME"),
             col("trm_Representante", "VARCHAR(15)"),
             col("trm_Cliente", "VARCHAR(20)"),
             col("trm_Pedido", "INT"),
             col("trm_Item", "INT"),
             col("trm_Produto", "VARCHAR(20)"),
             col("trm_Id1", "VARCHAR(20)"),
             col("trm_Id2", "VARCHAR(20)"),
             col("trm_Id3", "VARCHAR(20)"),
             col("trm_Multiplo", "FLOAT"),
             col("trm_Preco", "MONEY"),
             col("trm_Quantidade", "FLOAT"),
             col("trm_IPI", "REAL"),
             col("trm_TotalPedido", "MONEY")},
            {pk("PK_Terminais", {"trm_Endereco", "trm_Servidor"})}),
        table("Clientes",
            {nn("cli_Codigo", "VARCHAR(20)"),
             col("cli_Nome", "VARCHAR(50)"),
             col("cli_Endereco1", "VARCHAR(75)"),
             col("cli_Endereco2", "VARCHAR(75)"),
             col("cli_Cidade", "VARCHAR(40)"),
             col("cli_Estado", "VARCHAR(2)"),
             col("cli_CEP", "VARCHAR(10)"),
             col("cli_Fone", "VARCHAR(20)"),
             col("cli_Fax", "VARCHAR(20)"),
             col("cli_Email", "VARCHAR(100)"),
             col("cli_RegFederal", "VARCHAR(20)"),
             col("cli_RegEstadual", "VARCHAR(20)"),
             col("cli_Contato", "VARCHAR(50)"),
             col("cli_Representante", "VARCHAR(15)"),
             col("cli_Transportadora", "VARCHAR(15)"),
             col("cli_Novo", "BIT")},
            {pk("PK_Clientes", {"cli_Codigo"})}),
        table("Condicoes",
            {nn("cp_Codigo", "VARCHAR(10)"),
             col("cp_Descricao", "VARCHAR(50)"),
             col("cp_ValorMinimo", "MONEY"),
             col("cp_Desconto", "REAL"),
             col("cp_Acrescimo", "REAL"),
             col("cp_Pagamentos", "TINYINT"),
             col("cp_Prazo1", "TINYINT"),
             col("cp_Prazo2", "TINYINT"),
             col("cp_Prazo3", "TINYINT"),
             col("cp_Prazo4", "TINYINT"),
             col("cp_Prazo5", "TINYINT"),
             col("cp_Prazo6", "TINYINT")},
            {pk("PK_Condicoes", {"cp_Codigo"})}),
        table("Descontos",
            {nn("desc_Registro", "INT").identity("IDENTITY(1, 1)"),
             col("desc_Percentual", "REAL"),
             col("desc_ValorMinimo", "MONEY")},
            {pk("PK_Descontos", {"desc_Registro"})}),
        table("Produtos",
            {nn("pro_Codigo", "VARCHAR(20)"),
             col("pro_CodBarras", "VARCHAR(20)"),
             col("pro_Descricao", "VARCHAR(50)"),
             col("pro_Reduzida", "VARCHAR(20)"),
             col("pro_Unidade", "VARCHAR(2)"),
             col("pro_Embalagem", "VARCHAR(10)"),
             col("pro_Preco", "MONEY"),
             col("pro_Quantidade", "FLOAT"),
             col("pro_Multiplo", "BIT"),
             col("pro_IPI", "REAL"),
             col("pro_Estoque", "FLOAT")},
            {pk("PK_Produtos", {"pro_Codigo"})}),
        table("Representantes",
            {nn("rep_Codigo", "VARCHAR(15)"),
             col("rep_Nome", "VARCHAR(50)")},
            {pk("PK_Representantes", {"rep_Codigo"})}),
        table("Pedidos",
            {nn("ped_Numero", "INT"),
             col("ped_Representante", "VARCHAR(15)"),
             col("ped_Inicio", "DATETIME"),
             col("ped_Termino", "DATETIME"),
             col("ped_Cliente", "VARCHAR(20)"),
             col("ped_Itens", "MONEY"),
             col("ped_IPI", "MONEY"),
             col("ped_SubTotal", "MONEY"),
             col("ped_Condicao", "VARCHAR(10)"),
             col("ped_Desconto", "REAL"),
             col("ped_ValorDesconto", "MONEY"),
             col("ped_Acrescimo", "REAL"),
             col("ped_ValorAcrescimo", "MONEY"),
             col("ped_Total", "MONEY"),
             col("ped_Entrega", "DATETIME"),
             col("ped_Nome", "VARCHAR(50)"),
             col("ped_Endereco1", "VARCHAR(75)"),
             col("ped_Endereco2", "VARCHAR(75)"),
             col("ped_Cidade", "VARCHAR(40)"),
             col("ped_Estado", "VARCHAR(2)"),
             col("ped_CEP", "VARCHAR(10)"),
             col("ped_Concluido", "BIT"),
             col("ped_Impresso", "TINYINT"),
             col("ped_Cancelado", "BIT"),
             col("ped_Terminal", "VARCHAR(20)"),
             col("ped_Servidor", "VARCHAR(20)")},
            {pk("PK_Pedidos", {"ped_Numero"})}),
        table("PedidosItens",
            {nn("pit_Pedido", "INT"),
             nn("pit_Item", "INT").identity("IDENTITY(1, 1)"),
             col("pit_Produto", "VARCHAR(20)"),
             col("pit_Quantidade", "FLOAT"),
             col("pit_Preco", "MONEY"),
             col("pit_Desconto", "REAL"),
             col("pit_Unitario", "MONEY"),
             col("pit_Total", "MONEY"),
             col("pit_IPI", "REAL"),
             col("pit_ValorIPI", "MONEY")},
            {pk("PK_PedidosItens", {"pit_Pedido", "pit_Item"}), fk("FK_PedidosItens_Pedidos", "pit_Pedido", "Pedidos", "ped_Numero"), fk("FK_PedidosItens_Produtos", "pit_Produto", "Produtos", "pro_Codigo", true)}),
        table("Transportadoras",
            {nn("tra_Codigo", "VARCHAR(15)"),
             col("tra_Nome", "VARCHAR(50)")},
            {pk("PK_Transportadoras", {"tra_Codigo"})}),
        table("Parametros",
            {col("Versao_Corrente", "CHAR(20)"),
             col("Data_Atualizacao", "DATETIME")},
            {}),
        table("Estacoes",
            {nn("Endereco", "CHAR(15)").key(),
             col("Servidor", "BIT")},
            {}),
        table("Precos",
            {nn("pre_Codigo", "TINYINT"),
             nn("pre_Produto", "VARCHAR(20)"),
             col("pre_Preco", "MONEY")},
            {pk("PK_Precos", {"pre_Codigo", "pre_Produto"})}),
        table("Senhas",
            {nn("sen_Codigo", "INT").identity("IDENTITY(1,1)").key(),
             nn("sen_Usuario", "VARCHAR(50)"),
             nn("sen_Senha", "VARCHAR(20)"),
             nn("sen_LibCliente", "BIT").dflt("0"),
             nn("sen_LibEstoque", "BIT").dflt("0"),
             nn("sen_LibDesconto", "BIT").dflt("0")},
            {}),
        table("UnidadesNegocio",
            {nn("un_Codigo", "VARCHAR(10)"),
             col("un_Nome", "VARCHAR(50)"),
             nn("un_Desconto", "REAL").dflt("0")},
            {pk("PK_UnidadesNegocio", {"un_Codigo"})}),
        table("Estoques",
            {nn("est_Id", "INT").identity("IDENTITY(1, 1)"),
             nn("est_Produto", "VARCHAR(20)"),
             nn("est_Data", "DATETIME"),
             col("est_Estoque", "FLOAT")},
            {pk("PK_Estoques", {"est_Id"}), fk("FK_Estoques_Produtos", "est_Produto", "Produtos", "pro_Codigo")}),
        table("LogDados",
            {nn("log_Id", "INT").identity("IDENTITY(1, 1)"),
             col("log_Tabela", "VARCHAR(20)"),
             col("log_Registro", "VARCHAR(1)"),
             col("log_Chave", "VARCHAR(20)"),
             col("log_Data", "DATETIME")},
            {pk("PK_LogDados", {"log_Id"})},
            // One change-log row per record: a later change of the same key
            // updates its row instead of adding one.
            {uniqueIndex("UQ_LogDados_Tabela_Chave", {"log_Tabela", "log_Chave"}, {"log_Data DESC", "log_Id DESC"})}),
        table("PedidosNegados",
            {nn("pn_Registro", "INT").identity("IDENTITY(1, 1)"),
             col("pn_Data", "DATETIME"),
             col("pn_Representante", "VARCHAR(15)"),
             col("pn_Cliente", "VARCHAR(20)"),
             col("pn_Produto", "VARCHAR(20)"),
             col("pn_Quantidade", "INT"),
             col("pn_Entrega", "DATETIME"),
             col("pn_Estoque", "INT")},
            {pk("PK_PedidosNegados", {"pn_Registro"})}),
        table("Estados",
            {nn("uf_Sigla", "VARCHAR(2)").key(),
             col("uf_Nome", "VARCHAR(20)"),
             nn("uf_Desconto", "FLOAT").dflt("0")},
            {}),
        table("OpcoesExtras", settings, {}),
    };
}

// The full list, OpcoesExtras included, is computed on first use; every pointer handed out below
// refers into it.
const QList<TableSchema> &tablesWithExtras()
{
    static const QList<TableSchema> tables = allTables();
    return tables;
}

} // namespace

// A copy of every table but the last (OpcoesExtras), made on the first call.
const QList<TableSchema> &BaseTables()
{
    static const QList<TableSchema> tables = tablesWithExtras().mid(0, tablesWithExtras().size() - 1);
    return tables;
}

// Relies on OpcoesExtras being the last table that allTables lists.
const TableSchema &OpcoesExtrasTable()
{
    return tablesWithExtras().constLast();
}

// Searches OpcoesExtras too; names match without regard to case, and the first match is returned.
const TableSchema *FindSchemaTable(const QString &tableName)
{
    for (const TableSchema &t : tablesWithExtras())
        if (t.name.compare(tableName, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// The names of the first CompanyColumnCount (17) settings columns, in list order.
QStringList CompanyColumns()
{
    QStringList out;
    for (const SchemaColumn &c : settingsColumns().mid(0, CompanyColumnCount))
        out << c.name;
    return out;
}

// mid with one argument takes the rest: the 20 columns from opc_Exp_Arquivo1 to opc_Sync_Senha.
QStringList ExportColumns()
{
    QStringList out;
    for (const SchemaColumn &c : settingsColumns().mid(CompanyColumnCount))
        out << c.name;
    return out;
}

// Matches names without regard to case; the pointer refers into `columns` and stays valid only
// while that list is unchanged.
const SchemaColumn *TableSchema::column(const QString &columnName) const
{
    for (const SchemaColumn &c : columns)
        if (c.name.compare(columnName, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// Same search as the const overload, but it returns a pointer that lets the caller edit the found
// column in place.
SchemaColumn *TableSchema::column(const QString &columnName)
{
    for (SchemaColumn &c : columns)
        if (c.name.compare(columnName, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// A PrimaryKey constraint takes precedence; only without one are the column-level key() marks
// collected, in column order. Example: Senhas has no constraint, so its key is {sen_Codigo};
// Parametros has neither and gives an empty list.
QStringList TableSchema::primaryKey() const
{
    for (const SchemaConstraint &k : constraints)
        if (k.kind == SchemaConstraint::PrimaryKey)
            return k.columns;
    QStringList out;
    for (const SchemaColumn &c : columns)
        if (c.primaryKey)
            out << c.name;
    return out;
}

// Returns the first column with identity text; each table listed above has at most one.
const SchemaColumn *TableSchema::identityColumn() const
{
    for (const SchemaColumn &c : columns)
        if (!c.identity.isEmpty())
            return &c;
    return nullptr;
}

// True when the identity column alone is the whole key. Descontos (key desc_Registro) qualifies;
// PedidosItens (key pit_Pedido, pit_Item) does not. RenderCreateTable uses this to choose SQLite's
// rowid form.
bool TableSchema::identityIsSoleKey() const
{
    const SchemaColumn *id = identityColumn();
    const QStringList key = primaryKey();
    return id && key.size() == 1 && key.first().compare(id->name, Qt::CaseInsensitive) == 0;
}

// Parses column text back into a SchemaColumn; the parts must appear in the order type, null
// clause, IDENTITY, DEFAULT, PRIMARY KEY. Example: "VARCHAR(20) NOT NULL DEFAULT 0" gives type
// "VARCHAR(20)", notNull true, no identity, default "0", not a key.
SchemaColumn ParseColumnClause(const QString &name, const QString &clause)
{
    // The type is letters with an optional (n) or (n, m). The pattern is anchored only at the
    // start, so text after the recognised parts is ignored.
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*([A-Za-z]+(?:\s*\(\s*\d+\s*(?:,\s*\d+\s*)?\))?)(\s+NOT\s+NULL|\s+NULL)?(\s+IDENTITY\s*\([^)]*\))?)"
        R"((?:\s+DEFAULT\s+(\S+))?(\s+PRIMARY\s+KEY)?)"),
        QRegularExpression::CaseInsensitiveOption);
    SchemaColumn c;
    c.name = name;
    const auto m = re.match(clause);
    // Text that does not parse gives a column with only its name: empty type, nullable, not a key.
    if (!m.hasMatch())
        return c;
    c.type = m.captured(1);
    // Group 2 is " NULL" or " NOT NULL"; only the latter sets notNull, and a missing null clause
    // leaves the column nullable.
    c.notNull = m.captured(2).contains(QLatin1String("NOT"), Qt::CaseInsensitive);
    // The identity text keeps its arguments, e.g. "IDENTITY(1,1)", so ColumnClause can write it
    // back unchanged.
    c.identity = m.captured(3).trimmed();
    // DEFAULT takes a single token with no spaces.
    c.defaultValue = m.captured(4);
    c.primaryKey = !m.captured(5).isEmpty();
    return c;
}

// Only MONEY changes, and only for MySQL: "MONEY" becomes "DECIMAL(19,4)", while every other type
// passes through as written.
QString DialectType(const QString &type, Dialect dialect)
{
    if (dialect == Dialect::MySQL && type.compare(QLatin1String("MONEY"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("DECIMAL(19,4)");
    return type;
}

// Recognises text types by their leading keyword, with case ignored and an optional N prefix:
// "VARCHAR(50)" and "nvarchar" match, "INT" does not. The \b rejects "CHARSET", but backtracking
// still lets "CHARACTER" match.
bool IsTextColumnType(const QString &type)
{
    static const QRegularExpression re(QStringLiteral(R"(^\s*(N?VARCHAR|N?CHAR|N?TEXT|MEMO|LONGTEXT|CHARACTER)\b)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(type).hasMatch();
}

// Builds the text after the column name: the type, then the null clause and identity for the
// dialect, then DEFAULT, then SQLite's NOCASE collation for text types, then PRIMARY KEY. Example:
// nn("sen_LibCliente", "BIT").dflt("0") renders "BIT NOT NULL DEFAULT 0" in all three dialects.
QString ColumnClause(const SchemaColumn &column, Dialect dialect)
{
    QString out = DialectType(column.type, dialect);
    switch (dialect) {
    case Dialect::Access:
        out += column.notNull ? QLatin1String(" NOT NULL") : QLatin1String(" NULL");
        if (!column.identity.isEmpty())
            out += QLatin1Char(' ') + column.identity;
        break;
    case Dialect::MySQL:
        out += column.notNull ? QLatin1String(" NOT NULL") : QLatin1String(" NULL");
        if (!column.identity.isEmpty())
            out += QLatin1String(" AUTO_INCREMENT");
        break;
    // SQLite writes no NULL keyword and no identity here; RenderCreateTable turns a sole-key
    // identity into the rowid column.
    case Dialect::SQLite:
        if (column.notNull)
            out += QLatin1String(" NOT NULL");
        break;
    }
    if (!column.defaultValue.isEmpty())
        out += QLatin1String(" DEFAULT ") + column.defaultValue;
    // Makes SQLite comparisons and sorting on stored text ignore ASCII letter case.
    if (dialect == Dialect::SQLite && IsTextColumnType(column.type))
        out += QLatin1String(" COLLATE NOCASE");
    if (column.primaryKey)
        out += QLatin1String(" PRIMARY KEY");
    return out;
}

// Emits the columns first, then the named constraints, then MySQL's extra index, all in one CREATE
// TABLE statement.
QString RenderCreateTable(const TableSchema &table, Dialect dialect)
{
    // For SQLite, a table whose key is exactly its identity column declares that column as INTEGER
    // PRIMARY KEY AUTOINCREMENT and drops every other key marking, so the key is declared once.
    // Example: Descontos renders "desc_Registro INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    // desc_Percentual REAL, desc_ValorMinimo MONEY", and PK_Descontos is skipped.
    const bool sqliteRowidKey = dialect == Dialect::SQLite && table.identityIsSoleKey();
    QStringList items;
    for (const SchemaColumn &c : table.columns) {
        if (sqliteRowidKey && !c.identity.isEmpty()) {
            // Only this exact form makes the column SQLite's auto-numbered rowid.
            items << c.name + QLatin1String(" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT");
            continue;
        }
        // Works on a copy, so clearing primaryKey leaves the static schema untouched.
        SchemaColumn plain = c;
        if (sqliteRowidKey)
            plain.primaryKey = false;
        items << c.name + QLatin1Char(' ') + ColumnClause(plain, dialect);
    }
    for (const SchemaConstraint &k : table.constraints) {
        if (k.kind == SchemaConstraint::PrimaryKey) {
            // The key is already declared on the rowid column; SQLite rejects a table that
            // declares a second PRIMARY KEY.
            if (sqliteRowidKey)
                continue;
            items << QLatin1String("CONSTRAINT ") + k.name + QLatin1String(" PRIMARY KEY ( ")
                         + k.columns.join(QLatin1String(", ")) + QLatin1String(" )");
        } else {
            QString fkText = QLatin1String("CONSTRAINT ") + k.name + QLatin1String(" FOREIGN KEY ( ")
                             + k.columns.join(QLatin1String(", ")) + QLatin1String(" ) REFERENCES ") + k.refTable
                             + QLatin1String(" ( ") + k.refColumns.join(QLatin1String(", ")) + QLatin1String(" )");
            // Other dialects leave the clause out.
            if (k.notForReplication && dialect == Dialect::Access)
                fkText += QLatin1String(" NOT FOR REPLICATION");
            items << fkText;
        }
    }
    // Example: PedidosItens' key starts with pit_Pedido, not its identity pit_Item, so MySQL gets
    // "KEY IX_PedidosItens_pit_Item ( pit_Item )"; Descontos' key starts with desc_Registro, so it
    // gets none.
    if (dialect == Dialect::MySQL) {
        // InnoDB wants an AUTO_INCREMENT column to lead some index.
        const SchemaColumn *id = table.identityColumn();
        const QStringList key = table.primaryKey();
        if (id && (key.isEmpty() || key.first().compare(id->name, Qt::CaseInsensitive) != 0))
            items << QLatin1String("KEY IX_") + table.name + QLatin1Char('_') + id->name + QLatin1String(" ( ")
                         + id->name + QLatin1String(" )");
    }
    return QLatin1String("CREATE TABLE ") + table.name + QLatin1String(" ( ") + items.join(QLatin1String(", "))
           + QLatin1String(" )");
}

// Example: LogDados' index renders "CREATE UNIQUE INDEX UQ_LogDados_Tabela_Chave ON LogDados (
// log_Tabela, log_Chave )".
QString RenderCreateIndex(const QString &table, const SchemaIndex &index, Dialect)
{
    return QLatin1String(index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + index.name + QLatin1String(" ON ")
           + table + QLatin1String(" ( ") + index.columns.join(QLatin1String(", ")) + QLatin1String(" )");
}

// Wraps a name in the dialect's quotes and doubles any closing quote inside it, so the whole name
// reads as one identifier. For SQLite, a"b becomes "a""b"; MySQL doubles backticks the same way;
// Access falls through to brackets.
QString QuoteName(const QString &name, Dialect dialect)
{
    switch (dialect) {
    case Dialect::SQLite:
        return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
    case Dialect::MySQL:
        return QLatin1Char('`') + QString(name).replace(QLatin1Char('`'), QLatin1String("``")) + QLatin1Char('`');
    case Dialect::Access:
        break;
    }
    // Example: Order]X becomes [Order]]X].
    return QLatin1Char('[') + QString(name).replace(QLatin1Char(']'), QLatin1String("]]")) + QLatin1Char(']');
}

} // namespace zira
