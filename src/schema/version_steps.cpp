/*
 * Defines the ordered list of schema upgrade steps as data and the functions that read it. Small
 * factory helpers build each step as a list of StepAction values, and guard actions nest other
 * actions under one condition. VersionSteps builds the list once; StepSelected decides whether a
 * step applies to a stored version, and ServerStatements turns an action into statement text.
 * SchemaAtVersion replays the same actions on the base table model to predict the shape at a
 * version, and a name index built from the model and every action lets callers check table and
 * column names. DecodificaBase64 decodes stored passwords.
 */
#include "schema/version_steps.h"

#include "common/version.h"
#include "common/codepage.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <functional>

namespace zira {

namespace {

// Builds an AddColumn action from a column clause such as "BIT NULL". ParseColumnClause turns the
// clause into the column definition used both for the statement text and for the model. probed is
// true, so the action is checked against the database on its own; guard() clears this flag for its
// children.
StepAction add(const char *table, const char *column, const char *clause)
{
    StepAction a;
    a.kind = ActionKind::AddColumn;
    a.table = QString::fromLatin1(table);
    a.column = QString::fromLatin1(column);
    a.definition = ParseColumnClause(a.column, QString::fromLatin1(clause));
    a.probed = true;
    return a;
}

// An AddColumn that also fills the new column in existing rows. ServerStatements then adds "UPDATE
// <table> SET <column> = :<column>", and `value` is bound to the parameter named after the column.
// For example, add("Opcoes", "opc_Marca", "BIT NULL", T) sets opc_Marca to true in every Opcoes
// row.
StepAction add(const char *table, const char *column, const char *clause, const QVariant &value)
{
    StepAction a = add(table, column, clause);
    a.setsValue = true;
    a.value = value;
    return a;
}

// A DropColumn action, probed on its own like add().
StepAction drop(const char *table, const char *column)
{
    StepAction a;
    a.kind = ActionKind::DropColumn;
    a.table = QString::fromLatin1(table);
    a.column = QString::fromLatin1(column);
    a.probed = true;
    return a;
}

// A type change. `dflt` is the default the column gets ("0", "1"); `addDefault`
// the SQL Server statement that gives it there.
StepAction alter(const char *table, const char *column, const char *clause, const char *dflt = "",
                 const char *addDefault = "", bool removeDefault = false)
{
    // `dflt` always replaces the default parsed from the clause, even when empty, so a DEFAULT
    // written in `clause` never survives. The AlterColumn branches of ServerStatements and
    // applyToModel use addDefault and removeDefault only when onSqlServer is true.
    StepAction a;
    a.kind = ActionKind::AlterColumn;
    a.table = QString::fromLatin1(table);
    a.column = QString::fromLatin1(column);
    a.definition = ParseColumnClause(a.column, QString::fromLatin1(clause));
    a.definition.defaultValue = QString::fromLatin1(dflt);
    a.addDefault = QString::fromLatin1(addDefault);
    a.removeDefault = removeDefault;
    return a;
}

// A raw statement that is run as written. Its named parameters come from `params`, and `table`
// names the table it belongs to.
StepAction stmt(const char *table, const char *sql, const QVariantMap &params = {})
{
    StepAction a;
    a.kind = ActionKind::Statement;
    a.table = QString::fromLatin1(table);
    a.sql = QString::fromLatin1(sql);
    a.params = params;
    return a;
}

// Drops a constraint by name. applyToModel also accepts a "PK_" name that matches no stored
// constraint and then clears the primary key flags on the columns.
StepAction dropConstraint(const QString &table, const QString &name)
{
    StepAction a;
    a.kind = ActionKind::DropConstraint;
    a.table = table;
    a.name = name;
    return a;
}

// Adds a named primary key over `columns`, in the order given.
StepAction addPrimaryKey(const char *table, const char *name, const QStringList &columns)
{
    StepAction a;
    a.kind = ActionKind::AddPrimaryKey;
    a.table = QString::fromLatin1(table);
    a.name = QString::fromLatin1(name);
    a.columns = columns;
    return a;
}

// Drops a whole table. ObsoleteTables collects every table named by this kind of action.
StepAction dropTable(const QString &table)
{
    StepAction a;
    a.kind = ActionKind::DropTable;
    a.table = table;
    return a;
}

// An action with no table or column. Its work is not a statement, so ServerStatements returns
// nothing for it.
StepAction special(ActionKind kind)
{
    StepAction a;
    a.kind = kind;
    return a;
}

// Actions inside a guard have no probe of their own.
StepAction guard(GuardKind kind, const QString &table, const QString &column, QList<StepAction> children)
{
    // `children` is taken by value, so clearing probed changes only the copies stored in the
    // guard. When the guard holds, all of its children run; otherwise none of them do.
    StepAction a;
    a.kind = ActionKind::Guard;
    a.guard = kind;
    a.table = table;
    a.column = column;
    for (StepAction &c : children)
        c.probed = false;
    a.children = children;
    return a;
}

StepAction whenMissing(const char *table, const char *column, QList<StepAction> children)
{
    // Runs the children only while the named column is absent, so a block of additions is skipped
    // as a whole once its first column exists.
    return guard(GuardKind::ColumnMissing, QString::fromLatin1(table), QString::fromLatin1(column), children);
}

StepAction whenPresent(const char *table, const char *column, QList<StepAction> children)
{
    // Runs the children only while the named column still exists, so a block of drops happens
    // once.
    return guard(GuardKind::ColumnPresent, QString::fromLatin1(table), QString::fromLatin1(column), children);
}

StepAction whenTable(const QString &table, QList<StepAction> children)
{
    // Runs the children only while the table exists.
    return guard(GuardKind::TableExists, table, QString(), children);
}

VersionStep step(const char *version, QList<StepAction> actions, bool onEqual = false)
{
    // With onEqual set, StepSelected picks the step only when the stored version equals `version`,
    // not when it is lower. SchemaAtVersion never applies such a step to the model.
    VersionStep s;
    s.version = QString::fromLatin1(version);
    s.onEqual = onEqual;
    s.actions = actions;
    return s;
}

const QStringList PrecosKey = {QStringLiteral("pre_Codigo"), QStringLiteral("pre_Produto")};

QList<StepAction> step2700()
{
    // Guards group the actions, so a database that already has part of this shape skips each
    // finished group instead of failing on it.
    QList<StepAction> out;
    out << whenMissing("Produtos", "pro_Categoria",
                       {add("Produtos", "pro_Categoria", "VARCHAR(25) NULL"),
                        add("Produtos", "pro_Marca", "VARCHAR(25) NULL"),
                        add("Produtos", "pro_Referencia", "VARCHAR(25) NULL"),
                        add("Produtos", "pro_Cor", "VARCHAR(25) NULL"),
                        add("Produtos", "pro_Material", "VARCHAR(25) NULL"),
                        add("Produtos", "pro_Estampa", "VARCHAR(25) NULL"),
                        add("Produtos", "pro_Tamanho", "VARCHAR(25) NULL"),
                        add("Produtos", "pro_Peso", "INT NOT NULL DEFAULT 0"),
                        add("Produtos", "pro_Largura", "INT NOT NULL DEFAULT 0"),
                        add("Produtos", "pro_Altura", "INT NOT NULL DEFAULT 0"),
                        add("Produtos", "pro_Comprimento", "INT NOT NULL DEFAULT 0")});
    // Each obsolete table is dropped only when it exists, so a database that never had it passes
    // without error.
    for (const char *obsolete : {"EstoquesRel", "PrecosRel", "ProdutosRel"})
        out << whenTable(QString::fromLatin1(obsolete), {dropTable(QString::fromLatin1(obsolete))});
    // Counts down from ProdutosId3 to ProdutosId1. Under each table's existence guard, the
    // PedidosItens constraint named after the table is dropped before the table itself.
    for (int n = 3; n >= 1; --n) {
        const QString idTable = QStringLiteral("ProdutosId%1").arg(n);
        out << whenTable(idTable, {dropConstraint(QStringLiteral("PedidosItens"),
                                                  QStringLiteral("FK_PedidosItens_ProdutosId%1").arg(n)),
                                   dropTable(idTable)});
    }
    // The presence of opc_ProdutoId1 decides the whole block, so these Opcoes and Terminais drops
    // run together once.
    out << whenPresent("Opcoes", "opc_ProdutoId1",
                       {drop("Opcoes", "opc_ProdutoId1"), drop("Opcoes", "opc_NomeId1"),
                        drop("Opcoes", "opc_LegendaId1"), drop("Terminais", "trm_Id1"),
                        drop("Opcoes", "opc_ProdutoId2"), drop("Opcoes", "opc_NomeId2"),
                        drop("Opcoes", "opc_LegendaId2"), drop("Terminais", "trm_Id2"),
                        drop("Opcoes", "opc_ProdutoId3"), drop("Opcoes", "opc_NomeId3"),
                        drop("Opcoes", "opc_LegendaId3"), drop("Terminais", "trm_Id3"),
                        drop("Opcoes", "opc_Relacional"), drop("Opcoes", "opc_LaserGrade"),
                        drop("Opcoes", "opc_LoopID"), drop("Opcoes", "opc_AgrupaIds")});
    // The presence of opc_Quantidade decides the block. Existing NULLs are set to 0 before each
    // column becomes NOT NULL, since otherwise the ALTER would fail on those rows. PK_Precos is
    // dropped before key column pre_Codigo is altered and then rebuilt. The opc_Quantidade column
    // itself is dropped near the end, so the guard keeps holding until its actions before that
    // point have run.
    out << whenPresent(
        "Opcoes", "opc_Quantidade",
        {stmt("Produtos", "UPDATE Produtos SET pro_Quantidade = 0 WHERE pro_Quantidade IS NULL"),
         alter("Produtos", "pro_Quantidade", "INT NOT NULL", "0", "ALTER TABLE Produtos ADD DEFAULT 0 FOR pro_Quantidade"),
         stmt("Produtos", "UPDATE Produtos SET pro_Estoque = 0 WHERE pro_Estoque IS NULL"),
         alter("Produtos", "pro_Estoque", "INT NOT NULL", "0", "ALTER TABLE Produtos ADD DEFAULT 0 FOR pro_Estoque"),
         alter("Estoques", "est_Estoque", "INT NOT NULL", "0", "ALTER TABLE Estoques ADD DEFAULT 0 FOR est_Estoque"),
         alter("PedidosItens", "pit_Quantidade", "INT NOT NULL", "0",
               "ALTER TABLE PedidosItens ADD DEFAULT 0 FOR pit_Quantidade"),
         alter("Terminais", "trm_Multiplo", "INT NULL", "0"),
         alter("Terminais", "trm_Quantidade", "INT NULL", "0"),
         dropConstraint(QStringLiteral("Precos"), QStringLiteral("PK_Precos")),
         alter("Precos", "pre_Codigo", "INT NOT NULL"),
         addPrimaryKey("Precos", "PK_Precos", PrecosKey),
         alter("Clientes", "cli_TabPreco", "INT NOT NULL", "1", "ALTER TABLE Clientes ADD DEFAULT 1 FOR cli_TabPreco", true),
         alter("Pedidos", "ped_TabPreco", "INT NOT NULL", "1", "ALTER TABLE Pedidos ADD DEFAULT 1 FOR ped_TabPreco", true),
         alter("Terminais", "trm_TabPreco", "INT NULL", "1", "ALTER TABLE Terminais ADD DEFAULT 1 FOR trm_TabPreco", true),
         drop("Opcoes", "opc_Quantidade"), drop("Opcoes", "opc_IdRepresentante"),
         drop("Opcoes", "opc_Preco12Estado"), drop("Opcoes", "opc_Preco12MinMax"),
         drop("Opcoes", "opc_Preco12MaxMin")});
    // The presence of opc_InfEntrega decides both new Opcoes columns.
    out << whenMissing("Opcoes", "opc_InfEntrega",
                       {add("Opcoes", "opc_InfEntrega", "BIT NOT NULL DEFAULT 0"),
                        add("Opcoes", "opc_PrecoIPI", "BIT NOT NULL DEFAULT 0")});
    // Unguarded, so this action relies on its own probe to be skipped when the column exists.
    out << add("OpcoesExtras", "opc_Logomarca", "VARCHAR(250) NULL");
    // The presence of trm_EntregaDif decides both new Terminais columns.
    out << whenMissing("Terminais", "trm_EntregaDif",
                       {add("Terminais", "trm_EntregaDif", "BIT NULL DEFAULT 0"),
                        add("Terminais", "trm_EntregaEst", "VARCHAR(100) NULL")});
    return out;
}

// The returned list must rise by version. SchemaAtVersion stops at the first step greater than its
// target, so a step placed after a greater one would never reach the model.
QList<VersionStep> allSteps()
{
    // Values written into existing rows by add() overloads that set a value.
    const QVariant T(true), F(false);
    QList<StepAction> discounts2400;
    for (const char *c : {"opc_DescontoFinanceiro", "opc_EditaDescFinanceiro", "opc_LimitaDescFinanceiro",
                          "opc_SenhaDescFinanceiro", "opc_DescontoComercial", "opc_EditaDescComercial",
                          "opc_LimitaDescComercial", "opc_SenhaDescComercial", "opc_DescontoPromocional",
                          "opc_EditaDescPromocional", "opc_LimitaDescPromocional", "opc_SenhaDescPromocional",
                          "opc_UnidadeNegocio"})
        discounts2400 << add("Opcoes", c, "BIT NOT NULL DEFAULT 0");
    // DiscountMigration is queued after all new discount columns and before the old opc_Desconto*
    // columns are dropped, so it runs while both sets exist.
    discounts2400 << add("Terminais", "trm_DescontoFinanceiro", "REAL NOT NULL DEFAULT 0")
                  << add("Terminais", "trm_DescontoComercial", "REAL NOT NULL DEFAULT 0")
                  << add("Terminais", "trm_DescontoPromocional", "REAL NOT NULL DEFAULT 0")
                  << add("Terminais", "trm_UnidadeNegocio", "VARCHAR(10) NULL")
                  << add("Produtos", "pro_UnidadeNegocio", "VARCHAR(10) NULL")
                  << add("Pedidos", "ped_DescInicial", "REAL NOT NULL DEFAULT 0")
                  << add("Pedidos", "ped_DescProdutos", "REAL NOT NULL DEFAULT 0")
                  << add("Pedidos", "ped_ValDescProdutos", "MONEY NOT NULL DEFAULT 0")
                  << add("Pedidos", "ped_DescFinanceiro", "REAL NOT NULL DEFAULT 0")
                  << add("Pedidos", "ped_ValDescFinanceiro", "MONEY NOT NULL DEFAULT 0")
                  << add("Pedidos", "ped_DescComercial", "REAL NOT NULL DEFAULT 0")
                  << add("Pedidos", "ped_ValDescComercial", "MONEY NOT NULL DEFAULT 0")
                  << add("Pedidos", "ped_DescPromocional", "REAL NOT NULL DEFAULT 0")
                  << add("Pedidos", "ped_ValDescPromocional", "MONEY NOT NULL DEFAULT 0")
                  << add("Pedidos", "ped_UnidadeNegocio", "VARCHAR(10) NULL")
                  << special(ActionKind::DiscountMigration);
    // The old discount settings are dropped last, after the migration.
    for (const char *c : {"opc_Desconto", "opc_DescontoAutomatico", "opc_DescontoInformado", "opc_DescontoCondicao",
                          "opc_DescontoFaixa", "opc_DescontoSenha"})
        discounts2400 << drop("Opcoes", c);

    const QVariantMap allTrue{{QStringLiteral("EstoqueDif"), T}, {QStringLiteral("InfEntrega"), T},
                              {QStringLiteral("QtdEntrega"), T}, {QStringLiteral("DivEntrega"), T}};

    return {
        step("2.0.8.7", {add("Opcoes", "opc_Marca", "BIT NULL", T)}),
        step("2.0.10", {add("Opcoes", "opc_Transportadora", "BIT NULL", F),
                        add("Pedidos", "ped_Transportadora", "VARCHAR(15) NULL"),
                        add("Terminais", "trm_Condicao", "VARCHAR(10) NULL"),
                        add("Terminais", "trm_Desconto", "REAL NULL")}),
        step("2.0.10.1", {add("Opcoes", "opc_EntraTransportadora", "BIT NULL", F)}),
        step("2.0.13.0", {add("Opcoes", "opc_LoopID", "BIT NULL", F), add("Opcoes", "opc_LaserRepres", "BIT NULL", F),
                          add("Opcoes", "opc_LaserCliente", "BIT NULL", F)}),
        step("2.0.14.0", {add("Opcoes", "opc_ExcluiIPI", "BIT NULL", F)}),
        step("2.0.15.0", {add("Opcoes", "opc_MaisDadosClienteNovo", "BIT NULL", F),
                          add("Opcoes", "opc_ExtrasRepresentante", "BIT NULL", F),
                          add("Representantes", "rep_Fone1", "VARCHAR(20) NULL"),
                          add("Representantes", "rep_Fone2", "VARCHAR(20) NULL"),
                          add("Representantes", "rep_Email", "VARCHAR(100) NULL"),
                          add("Representantes", "rep_Obs", "TEXT NULL"),
                          add("Clientes", "cli_Obs", "TEXT NULL"),
                          add("Clientes", "cli_EntEndereco1", "VARCHAR(75) NULL"),
                          add("Clientes", "cli_EntEndereco2", "VARCHAR(75) NULL"),
                          add("Clientes", "cli_EntCidade", "VARCHAR(40) NULL"),
                          add("Clientes", "cli_EntEstado", "VARCHAR(2) NULL"),
                          add("Clientes", "cli_EntCEP", "VARCHAR(10) NULL")}),
        step("2.0.16.0", {add("Opcoes", "opc_DadosObrigatorios", "BIT NULL", F)}),
        step("2.0.18.0", {add("Opcoes", "opc_SemIPI", "BIT NULL", F)}),
        step("2.0.20.0", {add("Opcoes", "opc_ChecarInscricao", "BIT NULL", T)}),
        step("2.0.22.0", {add("Terminais", "trm_RegFederal", "VARCHAR(20) NULL"),
                          add("Terminais", "trm_TotalSemIPI", "MONEY NULL"),
                          add("Opcoes", "opc_NaoExibirIPI", "BIT NULL", F)}),
        step("2.0.23.0", {add("Terminais", "trm_PassoAnterior", "INT NULL"),
                          add("Opcoes", "opc_ConsultaProduto", "BIT NULL", T)}),
        step("2.0.25.0", {add("Opcoes", "opc_SenhaRelatorios", "VARCHAR(20) NULL")}),
        step("2.0.26.0", {add("Produtos", "pro_PrazoEntregaDif", "BIT NULL", F)}),
        step("2.0.27.0", {add("Opcoes", "opc_DescPrecItemTerminal", "BIT NULL", F),
                          add("Transportadoras", "tra_Denominacao", "VARCHAR(50) NULL")}),
        step("2.0.28.0", {add("Clientes", "cli_Restricao", "BIT NULL", F)}),
        step("2.1.0.0", {add("Opcoes", "opc_TransportadoraCliente", "BIT NULL", F)}),
        step("2.1.1.0", {add("Opcoes", "opc_DescontoIPI", "BIT NULL", T)}),
        step("2.1.2.0", {add("Opcoes", "opc_TabPreco", "TINYINT NULL DEFAULT 1", 1),
                         add("Produtos", "pro_Preco2", "MONEY NULL"),
                         add("Clientes", "cli_TabPreco", "TINYINT NULL DEFAULT 1", 1),
                         add("Pedidos", "ped_TabPreco", "TINYINT NULL DEFAULT 1", 1),
                         add("Terminais", "trm_TabPreco", "TINYINT NULL DEFAULT 1", 1)}),
        step("2.1.4.0", {add("Opcoes", "opc_EntraEntrega", "BIT NULL", F)}),
        step("2.1.6.0", {add("Opcoes", "opc_Preco12Estado", "BIT NULL", F),
                         add("Opcoes", "opc_Preco12MinMax", "BIT NULL", F),
                         add("Opcoes", "opc_Preco12MaxMin", "BIT NULL", F),
                         add("Produtos", "pro_MaxDesconto", "REAL NULL"),
                         add("Terminais", "trm_Unitario", "MONEY NULL")}),
        step("2.1.7.0", {add("Opcoes", "opc_RepCliente", "BIT NULL", F)}),
        step("2.1.8.0", {add("Opcoes", "opc_DescRateio", "BIT NULL", F),
                         add("Opcoes", "opc_LegendaEntrega", "VARCHAR(10) NULL", QStringLiteral("Entrega")),
                         add("Produtos", "pro_DescRateio", "BIT NULL")}),
        step("2.1.8.0", {dropConstraint(QStringLiteral("Precos"), QStringLiteral("PK_Precos")),
                         alter("Precos", "pre_Produto", "VARCHAR(20) NOT NULL"),
                         addPrimaryKey("Precos", "PK_Precos", PrecosKey)},
             true),
        step("2.2.1.0", {add("Opcoes", "opc_ImpSomaQtde", "BIT NULL", F)}),
        step("2.2.3.0", {add("Opcoes", "opc_IncluirClienteNovo", "BIT NULL", F)}),
        step("2.2.5.0", {add("Clientes", "cli_Generico1", "VARCHAR(20) NULL"),
                         add("Pedidos", "ped_Generico1", "VARCHAR(20) NULL"),
                         add("PedidosItens", "pit_Generico1", "VARCHAR(20) NULL")}),
        step("2.2.6.0", {add("Opcoes", "opc_DescontoInicial", "BIT NULL", F),
                         add("Terminais", "trm_DescontoInicial", "REAL NOT NULL DEFAULT 0")}),
        step("2.2.6.10", {add("Opcoes", "opc_ImpTabela", "BIT NULL", F)}),
        step("2.2.6.12", {add("Opcoes", "opc_TabPrecoAuto", "BIT NULL", F)}),
        step("2.2.7.0", {add("Opcoes", "opc_ImprDesconto", "BIT NULL", F)}),
        step("2.2.8.0", {add("Opcoes", "opc_ExibeDescMaximo", "BIT NULL", F)}),
        step("2.2.9.0", {add("Opcoes", "opc_ObsFonteMaior", "BIT NULL", F)}),
        step("2.3.0.0", {add("Clientes", "cli_Condicao", "VARCHAR(10) NULL"),
                         add("Clientes", "cli_Desconto", "REAL NOT NULL DEFAULT 0"),
                         add("Pedidos", "ped_LibCliente", "INT NOT NULL DEFAULT 0"),
                         add("Pedidos", "ped_LibDesconto", "INT NOT NULL DEFAULT 0"),
                         add("PedidosItens", "pit_LibEstoque", "INT NOT NULL DEFAULT 0"),
                         add("Opcoes", "opc_ClienteExclusivo", "BIT NULL", F),
                         add("Opcoes", "opc_AlteraDadosCliente", "BIT NULL", F),
                         add("Opcoes", "opc_SenhaPadrao", "BIT NULL", T),
                         add("Terminais", "trm_LibCliente", "INT NOT NULL DEFAULT 0"),
                         add("Terminais", "trm_LibDesconto", "INT NOT NULL DEFAULT 0"),
                         add("Terminais", "trm_LibEstoque", "INT NOT NULL DEFAULT 0")}),
        step("2.3.3.0", {add("Opcoes", "opc_BloqMarcaCancelado", "BIT NULL", F),
                         add("Opcoes", "opc_AgrupaIds", "BIT NULL", F),
                         add("Opcoes", "opc_VendaMinima", "BIT NULL", F)}),
        step("2.3.3.2", {add("Terminais", "trm_Minimo", "FLOAT NULL")}),
        step("2.4.0.0", discounts2400),
        step("2.4.3.2", {stmt("PedidosItens", "UPDATE PedidosItens SET pit_Desconto = 0 WHERE pit_Desconto IS NULL"),
                         alter("PedidosItens", "pit_Desconto", "REAL NOT NULL", "0",
                               "ALTER TABLE PedidosItens ADD DEFAULT 0 FOR pit_Desconto")}),
        step("2.4.3.3", {stmt("Produtos", "UPDATE Produtos SET pro_MaxDesconto = 0 WHERE pro_MaxDesconto IS NULL"),
                         alter("Produtos", "pro_MaxDesconto", "REAL NOT NULL", "0",
                               "ALTER TABLE Produtos ADD DEFAULT 0 FOR pro_MaxDesconto")}),
        step("2.4.6.0", {add("Opcoes", "opc_QtdeAuto", "BIT NULL", F), add("Opcoes", "opc_VendaConsumidor", "BIT NULL", F),
                         add("Opcoes", "opc_Consumidor", "VARCHAR(20) NULL")}),
        step("2.4.9.0", {add("Opcoes", "opc_ImpCliCodBar", "INT NULL", -1)}),
        step("2.5.1.0", {add("Opcoes", "opc_UsaEmbMaster", "BIT NULL", F)}),
        step("2.5.3.0", {add("Opcoes", "opc_LaserCondicao", "BIT NULL", F),
                         add("Opcoes", "opc_ImprFichaCad", "BIT NULL", F),
                         add("OpcoesExtras", "opc_ArquivoXSLT", "VARCHAR(250) NULL"),
                         add("Opcoes", "opc_CodMaiusculas", "BIT NULL", F),
                         add("OpcoesExtras", "opc_CamposAdCad", "VARCHAR(10) NULL"),
                         add("Opcoes", "opc_LaserGrade", "BIT NULL", F),
                         add("OpcoesExtras", "opc_ArqFichaCad", "VARCHAR(250) NULL")}),
        step("2.5.4.0", {add("Opcoes", "opc_Preco12VarAta", "BIT NULL", F),
                         add("OpcoesExtras", "opc_Exp_Indice1", "VARCHAR(50) NULL"),
                         add("OpcoesExtras", "opc_Exp_Indice2", "VARCHAR(50) NULL"),
                         add("OpcoesExtras", "opc_Exp_Indice3", "VARCHAR(50) NULL")}),
        step("2.5.4.1", {alter("Clientes", "cli_Obs", "VARCHAR(255) NULL"),
                         alter("Representantes", "rep_Obs", "VARCHAR(255) NULL")}),
        step("2.6.0.0", {add("OpcoesExtras", "opc_ArquivoLPPL", "VARCHAR(250) NULL"),
                         add("PedidosItens", "pit_Entrega", "DATETIME NULL")}),
        step("2.6.0.2", {drop("Opcoes", "opc_UsaEmbEntrega"), drop("Opcoes", "opc_LegDifProduto"),
                         drop("Opcoes", "opc_TxtDifProduto")}),
        step("2.6.1.0", {add("Produtos", "pro_DescAuto", "REAL NULL"), add("Produtos", "pro_Extra", "VARCHAR(20) NULL"),
                         add("Opcoes", "opc_DivEntrega", "BIT NULL", F)}),
        step("2.6.1.1", {add("Terminais", "trm_CodCliente", "VARCHAR(100) NULL")}),
        step("2.6.1.4", {add("OpcoesExtras", "opc_LegDifProduto", "VARCHAR(250) NULL")}),
        step("2.7.0.0", step2700()),
        step("2.7.0.1", {whenPresent("PedidosItens", "pit_ProdutoId1",
                                     {drop("PedidosItens", "pit_ProdutoId1"), drop("PedidosItens", "pit_ProdutoId2"),
                                      drop("PedidosItens", "pit_ProdutoId3")})}),
        step("2.7.0.3", {whenPresent("Opcoes", "opc_ImprDesconto",
                                     {drop("Opcoes", "opc_ImprDesconto"), drop("Opcoes", "opc_ObsFonteMaior")}),
                         add("Opcoes", "opc_ExibirEstoque", "BIT NOT NULL DEFAULT 0")}),
        step("2.7.0.5", {add("Representantes", "rep_Senha", "VARCHAR(20) NULL"),
                         add("Clientes", "cli_Senha", "VARCHAR(20) NULL"),
                         whenMissing("Produtos", "pro_Vitrine",
                                     {add("Produtos", "pro_Vitrine", "BIT NOT NULL DEFAULT 0"),
                                      add("Produtos", "pro_Destaque", "BIT NOT NULL DEFAULT 0")}),
                         add("OpcoesExtras", "opc_RepDefault", "VARCHAR(15) NULL")}),
        // The foreign key goes first and only while it is there, so that the
        // password conversion is the step's last action: on a server it is
        // committed together with the step's version and never runs twice.
        step("2.7.0.6", {guard(GuardKind::ConstraintExists, QStringLiteral("Estoques"), QString(),
                               {dropConstraint(QStringLiteral("Estoques"), QStringLiteral("FK_Estoques_Produtos"))}),
                         special(ActionKind::PasswordConversion)}),
        step("2.8.1.0", {add("Terminais", "trm_Entrega", "DATETIME NULL")}),
        step("2.8.2.0", {whenMissing("OpcoesExtras", "opc_Bkp_Auto",
                                     {add("OpcoesExtras", "opc_Bkp_Auto", "BIT NOT NULL DEFAULT 0"),
                                      add("OpcoesExtras", "opc_Bkp_Timer", "INT NOT NULL DEFAULT 60"),
                                      add("OpcoesExtras", "opc_Bkp_Data", "DATETIME NULL")})}),
        step("2.8.3.0", {add("Opcoes", "opc_QtdEntrega", "BIT NOT NULL DEFAULT 0")}),
        step("2.8.4.0", {whenMissing("Opcoes", "opc_EstoqueDif",
                                     {add("Opcoes", "opc_EstoqueDif", "BIT NOT NULL DEFAULT 0"),
                                      stmt("Opcoes", "UPDATE Opcoes SET opc_EstoqueDif = :EstoqueDif WHERE opc_InfEntrega = "
                                           ":InfEntrega OR opc_QtdEntrega = :QtdEntrega OR opc_DivEntrega = :DivEntrega",
                                           allTrue)})}),
        step("2.8.6.0", {whenMissing("OpcoesExtras", "opc_Lbl_Columns",
                                     {add("OpcoesExtras", "opc_Lbl_Columns", "INT NOT NULL DEFAULT 1"),
                                      stmt("Terminais", "UPDATE Terminais SET trm_Minimo = 0"),
                                      alter("Terminais", "trm_Minimo", "INT NOT NULL", "0")})}),
        step("2.8.6.1", {guard(GuardKind::SqlServerOnly, QString(), QString(),
                               {stmt("Terminais", "ALTER TABLE Terminais ADD DEFAULT 0 FOR trm_Minimo")})}),
        step("2.8.7.0", {add("Opcoes", "opc_MaxItens", "INT NOT NULL DEFAULT 0")}),
        step("2.8.8.0", {whenMissing("Pedidos", "ped_Email",
                                     {add("Pedidos", "ped_Email", "VARCHAR(100) NULL"),
                                      add("Pedidos", "ped_Notificado", "BIT NOT NULL DEFAULT 0"),
                                      add("Opcoes", "opc_Notificar", "BIT NOT NULL DEFAULT 0"),
                                      add("Opcoes", "opc_UniEntrega", "BIT NOT NULL DEFAULT 0")})}),
        step("2.8.9.0", {add("Pedidos", "ped_Serial", "VARCHAR(30) NULL")}),
        step("2.8.9.8", {add("Senhas", "sen_Opcoes", "BIT NOT NULL DEFAULT 0")}),
        step("2.8.9.9", {[] {
                 // Runs the alter only while Versao_Corrente does not read as text.
                 StepAction g = guard(GuardKind::NotOfType, QStringLiteral("Parametros"), QStringLiteral("Versao_Corrente"),
                                      {alter("Parametros", "Versao_Corrente", "VARCHAR(20) NULL")});
                 // The type the NotOfType guard compares the column's declared type against.
                 g.fieldType = FieldType::String;
                 return g;
             }()}),
        step("2.9.0.7", {[] {
                 // Runs the alter only while pit_Generico1's declared size differs from `size`.
                 StepAction g = guard(GuardKind::NotOfSize, QStringLiteral("PedidosItens"), QStringLiteral("pit_Generico1"),
                                      {alter("PedidosItens", "pit_Generico1", "VARCHAR(30) NULL")});
                 // Holds the size the NotOfSize guard compares against; it matches the VARCHAR(30)
                 // the child sets.
                 g.size = 30;
                 return g;
             }()}),
        step("2.9.1.0", {add("Pedidos", "ped_Observacao", "VARCHAR(250) NULL")}),
        step("2.9.2.0", {whenMissing("Opcoes", "opc_DescInicialMaximo",
                                     {add("Opcoes", "opc_DescInicialMaximo", "REAL NOT NULL DEFAULT 0"),
                                      add("Opcoes", "opc_DescInicialPadrao", "BIT NOT NULL DEFAULT 0")})}),
        step("2.9.3.0", {add("Opcoes", "opc_DescInicialBloqTerm", "BIT NOT NULL DEFAULT 0")}),
        step("2.9.4.0", {add("Pedidos", "ped_Exportado", "BIT NOT NULL DEFAULT 0"),
                         add("OpcoesExtras", "opc_BxSdEstPedExp", "BIT NOT NULL DEFAULT 0"),
                         add("OpcoesExtras", "opc_CondPagtoCliNovo", "BIT NOT NULL DEFAULT 0"),
                         add("OpcoesExtras", "opc_CondicaoCliNovo", "VARCHAR(10) NULL")}),
        step("2.9.5.0", {add("Clientes", "cli_Distribuidor", "BIT NOT NULL DEFAULT 0")}),
        step("2.9.7.0", {add("OpcoesExtras", "opc_EntraObsTerminal", "BIT NOT NULL DEFAULT 0")}),
        step("2.9.8.0", {whenMissing("OpcoesExtras", "opc_DescontoEstado",
                                     {add("OpcoesExtras", "opc_DescontoEstado", "BIT NOT NULL DEFAULT 0"),
                                      add("OpcoesExtras", "opc_DescontoPadrao", "REAL NOT NULL DEFAULT 0")})}),
    };
}

} // namespace

// Built on first call and then shared. A function-local static is initialized once, even when the
// first calls come from several threads.
const QList<VersionStep> &VersionSteps()
{
    static const QList<VersionStep> steps = allSteps();
    return steps;
}

bool StepSelected(const VersionStep &step, const QString &storedVersion)
{
    const QString cmp = ComparaVersao(storedVersion, step.version);
    return cmp == QLatin1String(step.onEqual ? "EQ" : "LT");
}

QStringList ServerStatements(const StepAction &a, bool onSqlServer)
{
    // Statements use the Access dialect, the Jet/SQL Server text. Table and column names are
    // joined in unquoted.
    const QString alterTable = QLatin1String("ALTER TABLE ") + a.table;
    switch (a.kind) {
    case ActionKind::AddColumn: {
        // The column clause comes from the parsed definition, so its default and nullability are
        // written as the dialect spells them.
        QStringList out{alterTable + QLatin1String(" ADD ") + a.column + QLatin1Char(' ')
                        + ColumnClause(a.definition, Dialect::Access)};
        if (a.setsValue)
            out << QLatin1String("UPDATE ") + a.table + QLatin1String(" SET ") + a.column + QLatin1String(" = :")
                       + a.column;
        return out;
    }
    case ActionKind::DropColumn:
        return {alterTable + QLatin1String(" DROP COLUMN ") + a.column};
    case ActionKind::AlterColumn: {
        // A copy, so clearing the default does not touch the action.
        SchemaColumn def = a.definition;
        // SQL Server's ALTER COLUMN takes no DEFAULT, so the default is cleared from the clause
        // and given separately by the addDefault statement.
        if (onSqlServer)
            def.defaultValue.clear();
        QStringList out{alterTable + QLatin1String(" ALTER COLUMN ") + a.column + QLatin1Char(' ')
                        + ColumnClause(def, Dialect::Access)};
        if (onSqlServer && !a.addDefault.isEmpty())
            out << a.addDefault;
        return out;
    }
    case ActionKind::DropConstraint:
        return {alterTable + QLatin1String(" DROP CONSTRAINT ") + a.name};
    case ActionKind::AddPrimaryKey:
        return {alterTable + QLatin1String(" ADD CONSTRAINT ") + a.name + QLatin1String(" PRIMARY KEY ( ")
                + a.columns.join(QLatin1String(", ")) + QLatin1String(" )")};
    case ActionKind::DropTable:
        return {QLatin1String("DROP TABLE ") + a.table};
    case ActionKind::Statement:
        return {a.sql};
    // Flattens every child without checking the guard's condition. The caller decides whether the
    // guard holds.
    case ActionKind::Guard: {
        QStringList out;
        for (const StepAction &c : a.children)
            out << ServerStatements(c, onSqlServer);
        return out;
    }
    // These actions are carried out by code, not by statements, so they return no text.
    case ActionKind::DiscountMigration:
    case ActionKind::PasswordConversion:
        break;
    }
    return {};
}

// Decodes Base64 text into bytes and then reads those bytes as code page 1252.
QString DecodificaBase64(const QString &text)
{
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    // Stored passwords are Base64 of code page 1252 text: each byte is one of its characters.
    QByteArray out;
    // `bits` accumulates 6 bits per symbol, and `count` is how many of them are not yet emitted.
    // Masking to 24 bits keeps the shift from overflowing while keeping every pending bit.
    quint32 bits = 0;
    int count = 0;
    // Example: "QQ==": 'Q' is 16, giving bits 16 and count 6. The second 'Q' gives bits 1040 and
    // count 12, which emits (1040 >> 4) & 0xFF = 65, 'A', and leaves count 4. The first '=' stops
    // the loop.
    for (const QChar ch : text) {
        // Line breaks inside the text are skipped, so wrapped Base64 decodes the same as
        // unwrapped.
        if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n'))
            continue;
        const int symbol = alphabet.indexOf(ch);
        // Any character outside the alphabet ends decoding, padding '=' included. Bits left over
        // that do not fill a byte are dropped.
        if (symbol < 0)
            break;
        bits = ((bits << 6) | quint32(symbol)) & 0xFFFFFF;
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += char((bits >> count) & 0xFF);
        }
    }
    return DecodeCp1252(out);
}

namespace {

// Case-insensitive lookup that returns a pointer into the list, or null when no table matches.
TableSchema *modelTable(QList<TableSchema> &tables, const QString &name)
{
    for (TableSchema &t : tables)
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// False when the table itself is missing from the model.
bool modelHasColumn(QList<TableSchema> &tables, const QString &table, const QString &column)
{
    const TableSchema *t = modelTable(tables, table);
    return t && t->column(column);
}

void dropModelColumn(TableSchema &t, const QString &column)
{
    // Removes every column whose name matches, ignoring case. A name that is absent leaves the
    // table unchanged.
    t.columns.removeIf([&column](const SchemaColumn &c) { return c.name.compare(column, Qt::CaseInsensitive) == 0; });
}

// Evaluates a guard on the model instead of the database, so SchemaAtVersion follows the same
// branches an upgrade would.
bool modelGuardHolds(QList<TableSchema> &tables, const StepAction &g, bool onSqlServer)
{
    switch (g.guard) {
    case GuardKind::ColumnMissing:
        return !modelHasColumn(tables, g.table, g.column);
    case GuardKind::ColumnPresent:
        return modelHasColumn(tables, g.table, g.column);
    case GuardKind::NotOfType:
    case GuardKind::NotOfSize: {
        const TableSchema *t = modelTable(tables, g.table);
        const SchemaColumn *c = t ? t->column(g.column) : nullptr;
        // A missing column counts as not of that type or size, so the guard holds.
        if (!c)
            return true;
        const DeclaredType d = ParseDeclaredType(c->type);
        return g.guard == GuardKind::NotOfType ? d.type != g.fieldType : d.size != g.size;
    }
    case GuardKind::TableExists:
        return modelTable(tables, g.table) != nullptr;
    // The constraint name is taken from the guard's first child. With no children, value(0) yields
    // an action with an empty name.
    case GuardKind::ConstraintExists: {
        const TableSchema *t = modelTable(tables, g.table);
        if (!t)
            return false;
        for (const SchemaConstraint &k : t->constraints)
            if (k.name.compare(g.children.value(0).name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    // Holds only when the model is built for SQL Server.
    case GuardKind::SqlServerOnly:
        return onSqlServer;
    }
    return false;
}

// Applies an action to the model. Actions on a table the model lacks are ignored, and adding a
// column that is already there changes nothing.
void applyToModel(QList<TableSchema> &tables, const StepAction &a, bool onSqlServer)
{
    if (a.kind == ActionKind::Guard) {
        // Guard children go through the model's own guard check, one after another, so each child
        // sees the changes of the children before it.
        if (modelGuardHolds(tables, a, onSqlServer))
            for (const StepAction &c : a.children)
                applyToModel(tables, c, onSqlServer);
        return;
    }
    TableSchema *t = modelTable(tables, a.table);
    if (!t)
        return;
    switch (a.kind) {
    case ActionKind::AddColumn:
        if (!t->column(a.column))
            t->columns << a.definition;
        break;
    case ActionKind::DropColumn:
        dropModelColumn(*t, a.column);
        break;
    case ActionKind::AlterColumn:
        // A type change also drops any auto-numbering from the column.
        if (SchemaColumn *c = t->column(a.column)) {
            c->type = a.definition.type;
            c->notNull = a.definition.notNull;
            c->identity.clear();
            // On other engines a non-empty `dflt` replaces the default; an empty one keeps the
            // previous default.
            if (onSqlServer) {
                // There the default is a constraint of its own beside the type.
                if (a.removeDefault)
                    c->defaultValue.clear();
                if (!a.addDefault.isEmpty())
                    c->defaultValue = a.definition.defaultValue;
            } else if (!a.definition.defaultValue.isEmpty()) {
                c->defaultValue = a.definition.defaultValue;
            }
        }
        break;
    case ActionKind::DropConstraint: {
        // Counting the constraints before and after shows whether a constraint of that name was
        // actually removed.
        const qsizetype before = t->constraints.size();
        t->constraints.removeIf(
            [&a](const SchemaConstraint &k) { return k.name.compare(a.name, Qt::CaseInsensitive) == 0; });
        // When no stored constraint matched a "PK_" name, the key is held as column flags instead,
        // so all of those flags are cleared.
        if (t->constraints.size() == before && a.name.startsWith(QLatin1String("PK_"), Qt::CaseInsensitive))
            for (SchemaColumn &c : t->columns)
                c.primaryKey = false;
        break;
    }
    case ActionKind::AddPrimaryKey: {
        SchemaConstraint k;
        k.kind = SchemaConstraint::PrimaryKey;
        k.name = a.name;
        k.columns = a.columns;
        // Prepended, so the primary key comes first among the table's constraints.
        t->constraints.prepend(k);
        break;
    }
    case ActionKind::DropTable:
        // Removes the table from the model. `t` is not used after this.
        tables.removeIf([&a](const TableSchema &x) { return x.name.compare(a.table, Qt::CaseInsensitive) == 0; });
        break;
    case ActionKind::Statement: {
        // The one schema statement among the data statements: a SQL Server default.
        static const QRegularExpression re(QStringLiteral(R"(^ALTER TABLE \w+ ADD DEFAULT (\S+) FOR (\w+)$)"),
                                           QRegularExpression::CaseInsensitiveOption);
        // Only statements of exactly this shape change the model. For example, "ALTER TABLE
        // Terminais ADD DEFAULT 0 FOR trm_Minimo" sets trm_Minimo's default to "0"; UPDATE
        // statements change nothing.
        const auto m = re.match(a.sql);
        if (m.hasMatch())
            if (SchemaColumn *c = t->column(m.captured(2)))
                c->defaultValue = m.captured(1);
        break;
    }
    default:
        break;
    }
}

// Records the action's table, its column and any key columns, all lower-cased, then walks into
// guard children. A table with no column still gets an entry, as dropped tables do.
void collectNames(const StepAction &a, QHash<QString, QSet<QString>> &names)
{
    if (!a.table.isEmpty()) {
        QSet<QString> &columns = names[a.table.toLower()];
        if (!a.column.isEmpty())
            columns.insert(a.column.toLower());
        for (const QString &c : a.columns)
            columns.insert(c.toLower());
    }
    for (const StepAction &c : a.children)
        collectNames(c, names);
}

// Lower-cased table name -> lower-cased column names, over the base tables,
// OpcoesExtras and every step.
const QHash<QString, QSet<QString>> &schemaNames()
{
    // Built once on first use from the base tables, OpcoesExtras and the names in every step. This
    // includes tables and columns that only ever appear in order to be dropped.
    static const QHash<QString, QSet<QString>> names = [] {
        QHash<QString, QSet<QString>> out;
        QList<TableSchema> tables = BaseTables();
        tables << OpcoesExtrasTable();
        for (const TableSchema &t : tables) {
            QSet<QString> &columns = out[t.name.toLower()];
            for (const SchemaColumn &c : t.columns)
                columns.insert(c.name.toLower());
        }
        for (const VersionStep &s : VersionSteps())
            for (const StepAction &a : s.actions)
                collectNames(a, out);
        return out;
    }();
    return names;
}

} // namespace

// Predicts the tables at `version` by replaying the steps on the model, not by reading a database.
// `onSqlServer` changes how defaults come out of type changes and whether SqlServerOnly guards
// hold.
QList<TableSchema> SchemaAtVersion(const QString &version, bool onSqlServer)
{
    QList<TableSchema> tables = BaseTables();
    // The prelude: the settings move out of Opcoes into their own table.
    tables << OpcoesExtrasTable();
    // Opcoes is looked up only after OpcoesExtras has been appended. The code assumes BaseTables
    // contains Opcoes.
    TableSchema *opcoes = modelTable(tables, QStringLiteral("Opcoes"));
    // The prelude removes the columns that moved to OpcoesExtras. If opc_UsaEmbMaster is absent,
    // it is added as BIT NULL.
    for (const QString &c : CompanyColumns() + ExportColumns())
        dropModelColumn(*opcoes, c);
    if (!opcoes->column(QStringLiteral("opc_UsaEmbMaster")))
        opcoes->columns << ParseColumnClause(QStringLiteral("opc_UsaEmbMaster"), QStringLiteral("BIT NULL"));

    // Replays every step up to and including `version`, stopping at the first greater one.
    for (const VersionStep &s : VersionSteps()) {
        if (ComparaVersao(s.version, version) == QLatin1String("GT"))
            break;
        // Equal-version steps repair only databases stored at exactly that version, so they never
        // shape the model.
        if (s.onEqual)
            continue;
        for (const StepAction &a : s.actions)
            applyToModel(tables, a, onSqlServer);
    }
    return tables;
}

// Collects the tables named by drop actions across all steps, including those inside guards. Each
// name appears once, ignoring case, in step order: EstoquesRel, PrecosRel, ProdutosRel, then
// ProdutosId3 down to ProdutosId1.
QStringList ObsoleteTables()
{
    QStringList out;
    std::function<void(const StepAction &)> visit = [&](const StepAction &a) {
        if (a.kind == ActionKind::DropTable && !out.contains(a.table, Qt::CaseInsensitive))
            out << a.table;
        for (const StepAction &c : a.children)
            visit(c);
    };
    for (const VersionStep &s : VersionSteps())
        for (const StepAction &a : s.actions)
            visit(a);
    return out;
}

// Case-insensitive check against the name index. It also matches tables that only the steps
// mention.
bool IsSchemaTableName(const QString &table)
{
    return schemaNames().contains(table.toLower());
}

bool IsSchemaColumnName(const QString &table, const QString &column)
{
    // True only when the table is known and the column appears for it in the base tables,
    // OpcoesExtras or any step action, compared case-insensitively.
    const auto it = schemaNames().constFind(table.toLower());
    return it != schemaNames().cend() && it->contains(column.toLower());
}

} // namespace zira
