// The schema as data, rendered per dialect: the Jet/SQL Server text word for
// word, the SQLite and MySQL forms by their rules, and the version steps'
// statements.
#include "common/version.h"
#include "schema/schema.h"
#include "schema/version_steps.h"

#include <QRegularExpression>
#include <QTest>

using namespace zira;

// Checks the schema tables against fixed text per dialect, the version steps' statements and
// order, the schema reached at a given version, name quoting and the Base64 decoder. Every
// function is self-contained and touches no database.
class TestSchema : public QObject {
    Q_OBJECT
private slots:
    // Each row is compared as one whole string, so any change in spacing, type spelling,
    // nullability or constraint order fails that table's row.
    void accessText_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("expected");
    // A composite primary key is written as a named CONSTRAINT PK_ clause after the last column.
    QTest::newRow("Posicoes") << QStringLiteral("Posicoes") << QStringLiteral("CREATE TABLE Posicoes ( pos_Arquivo VARCHAR(50) NOT NULL, pos_Campo VARCHAR(50) NOT NULL, pos_Tipo VARCHAR(15) NULL, pos_Ordem SMALLINT NULL, pos_Inicio SMALLINT NULL, pos_Largura SMALLINT NULL, pos_Decimais TINYINT NULL, pos_Separador VARCHAR(1) NULL, pos_DataHora VARCHAR(10) NULL, CONSTRAINT PK_Posicoes PRIMARY KEY ( pos_Arquivo, pos_Campo ) )");
    QTest::newRow("Opcoes") << QStringLiteral("Opcoes") << QStringLiteral("CREATE TABLE Opcoes ( opc_Evento VARCHAR(50) NULL, opc_Reduzido VARCHAR(20) NULL, opc_Nome VARCHAR(50) NULL, opc_Endereco1 VARCHAR(75) NULL, opc_Endereco2 VARCHAR(75) NULL, opc_Cidade VARCHAR(40) NULL, opc_Estado VARCHAR(2) NULL, opc_CEP VARCHAR(10) NULL, opc_Fone VARCHAR(20) NULL, opc_Fax VARCHAR(20) NULL, opc_Email VARCHAR(100) NULL, opc_Internet VARCHAR(100) NULL, opc_RegFederal VARCHAR(20) NULL, opc_RegEstadual VARCHAR(20) NULL, opc_Impressora VARCHAR(1) NULL, opc_Copias TINYINT NULL, opc_ImpressaoPropria BIT NULL, opc_Cabecalho TEXT NULL, opc_Rodape TEXT NULL, opc_Mensagem TEXT NULL, opc_ClienteCodigo BIT NULL, opc_ProdutoId1 BIT NULL, opc_NomeId1 VARCHAR(50) NULL, opc_LegendaId1 VARCHAR(10) NULL, opc_ProdutoId2 BIT NULL, opc_NomeId2 VARCHAR(50) NULL, opc_LegendaId2 VARCHAR(10) NULL, opc_ProdutoId3 BIT NULL, opc_NomeId3 VARCHAR(50) NULL, opc_LegendaId3 VARCHAR(10) NULL, opc_Relacional BIT NULL, opc_Quantidade TINYINT NULL, opc_Preco TINYINT NULL, opc_PontoDecimal BIT NULL, opc_DescontoItem BIT NULL, opc_PrecoItem BIT NULL, opc_Desconto BIT NULL, opc_DescontoAutomatico BIT NULL, opc_DescontoInformado BIT NULL, opc_Condicao BIT NULL, opc_BloquearSaldo BIT NULL, opc_MaiorCodCliente VARCHAR(20) NULL, opc_Pedido INT NULL, opc_DiasEntrega TINYINT NULL, opc_IdRepresentante BIT NULL )");
    QTest::newRow("Terminais") << QStringLiteral("Terminais") << QStringLiteral("CREATE TABLE Terminais ( trm_Endereco VARCHAR(20) NOT NULL, trm_Servidor VARCHAR(20) NOT NULL, trm_Tipo VARCHAR(5) NULL, trm_Inicio DATETIME NULL, trm_Identificacao VARCHAR(16) NULL, trm_Passo INT NULL, trm_Comando VARCHAR(255) NULL, trm_Sequencia VARCHAR(1) NULL, trm_Tela TEXT NULL, trm_Termino DATETIME NULL, trm_Representante VARCHAR(15) NULL, trm_Cliente VARCHAR(20) NULL, trm_Pedido INT NULL, trm_Item INT NULL, trm_Produto VARCHAR(20) NULL, trm_Id1 VARCHAR(20) NULL, trm_Id2 VARCHAR(20) NULL, trm_Id3 VARCHAR(20) NULL, trm_Multiplo FLOAT NULL, trm_Preco MONEY NULL, trm_Quantidade FLOAT NULL, trm_IPI REAL NULL, trm_TotalPedido MONEY NULL, CONSTRAINT PK_Terminais PRIMARY KEY ( trm_Endereco, trm_Servidor ) )");
    QTest::newRow("Clientes") << QStringLiteral("Clientes") << QStringLiteral("CREATE TABLE Clientes ( cli_Codigo VARCHAR(20) NOT NULL, cli_Nome VARCHAR(50) NULL, cli_Endereco1 VARCHAR(75) NULL, cli_Endereco2 VARCHAR(75) NULL, cli_Cidade VARCHAR(40) NULL, cli_Estado VARCHAR(2) NULL, cli_CEP VARCHAR(10) NULL, cli_Fone VARCHAR(20) NULL, cli_Fax VARCHAR(20) NULL, cli_Email VARCHAR(100) NULL, cli_RegFederal VARCHAR(20) NULL, cli_RegEstadual VARCHAR(20) NULL, cli_Contato VARCHAR(50) NULL, cli_Representante VARCHAR(15) NULL, cli_Transportadora VARCHAR(15) NULL, cli_Novo BIT NULL, CONSTRAINT PK_Clientes PRIMARY KEY ( cli_Codigo ) )");
    QTest::newRow("Condicoes") << QStringLiteral("Condicoes") << QStringLiteral("CREATE TABLE Condicoes ( cp_Codigo VARCHAR(10) NOT NULL, cp_Descricao VARCHAR(50) NULL, cp_ValorMinimo MONEY NULL, cp_Desconto REAL NULL, cp_Acrescimo REAL NULL, cp_Pagamentos TINYINT NULL, cp_Prazo1 TINYINT NULL, cp_Prazo2 TINYINT NULL, cp_Prazo3 TINYINT NULL, cp_Prazo4 TINYINT NULL, cp_Prazo5 TINYINT NULL, cp_Prazo6 TINYINT NULL, CONSTRAINT PK_Condicoes PRIMARY KEY ( cp_Codigo ) )");
    QTest::newRow("Descontos") << QStringLiteral("Descontos") << QStringLiteral("CREATE TABLE Descontos ( desc_Registro INT NOT NULL IDENTITY(1, 1), desc_Percentual REAL NULL, desc_ValorMinimo MONEY NULL, CONSTRAINT PK_Descontos PRIMARY KEY ( desc_Registro ) )");
    QTest::newRow("Produtos") << QStringLiteral("Produtos") << QStringLiteral("CREATE TABLE Produtos ( pro_Codigo VARCHAR(20) NOT NULL, pro_CodBarras VARCHAR(20) NULL, pro_Descricao VARCHAR(50) NULL, pro_Reduzida VARCHAR(20) NULL, pro_Unidade VARCHAR(2) NULL, pro_Embalagem VARCHAR(10) NULL, pro_Preco MONEY NULL, pro_Quantidade FLOAT NULL, pro_Multiplo BIT NULL, pro_IPI REAL NULL, pro_Estoque FLOAT NULL, CONSTRAINT PK_Produtos PRIMARY KEY ( pro_Codigo ) )");
    QTest::newRow("Representantes") << QStringLiteral("Representantes") << QStringLiteral("CREATE TABLE Representantes ( rep_Codigo VARCHAR(15) NOT NULL, rep_Nome VARCHAR(50) NULL, CONSTRAINT PK_Representantes PRIMARY KEY ( rep_Codigo ) )");
    QTest::newRow("Pedidos") << QStringLiteral("Pedidos") << QStringLiteral("CREATE TABLE Pedidos ( ped_Numero INT NOT NULL, ped_Representante VARCHAR(15) NULL, ped_Inicio DATETIME NULL, ped_Termino DATETIME NULL, ped_Cliente VARCHAR(20) NULL, ped_Itens MONEY NULL, ped_IPI MONEY NULL, ped_SubTotal MONEY NULL, ped_Condicao VARCHAR(10) NULL, ped_Desconto REAL NULL, ped_ValorDesconto MONEY NULL, ped_Acrescimo REAL NULL, ped_ValorAcrescimo MONEY NULL, ped_Total MONEY NULL, ped_Entrega DATETIME NULL, ped_Nome VARCHAR(50) NULL, ped_Endereco1 VARCHAR(75) NULL, ped_Endereco2 VARCHAR(75) NULL, ped_Cidade VARCHAR(40) NULL, ped_Estado VARCHAR(2) NULL, ped_CEP VARCHAR(10) NULL, ped_Concluido BIT NULL, ped_Impresso TINYINT NULL, ped_Cancelado BIT NULL, ped_Terminal VARCHAR(20) NULL, ped_Servidor VARCHAR(20) NULL, CONSTRAINT PK_Pedidos PRIMARY KEY ( ped_Numero ) )");
    // The identity column is part of a composite key here. Of the two foreign keys, only the one
    // on Produtos ends in NOT FOR REPLICATION.
    QTest::newRow("PedidosItens") << QStringLiteral("PedidosItens") << QStringLiteral("CREATE TABLE PedidosItens ( pit_Pedido INT NOT NULL, pit_Item INT NOT NULL IDENTITY(1, 1), pit_Produto VARCHAR(20) NULL, pit_Quantidade FLOAT NULL, pit_Preco MONEY NULL, pit_Desconto REAL NULL, pit_Unitario MONEY NULL, pit_Total MONEY NULL, pit_IPI REAL NULL, pit_ValorIPI MONEY NULL, CONSTRAINT PK_PedidosItens PRIMARY KEY ( pit_Pedido, pit_Item ), CONSTRAINT FK_PedidosItens_Pedidos FOREIGN KEY ( pit_Pedido ) REFERENCES Pedidos ( ped_Numero ), CONSTRAINT FK_PedidosItens_Produtos FOREIGN KEY ( pit_Produto ) REFERENCES Produtos ( pro_Codigo ) NOT FOR REPLICATION )");
    QTest::newRow("Transportadoras") << QStringLiteral("Transportadoras") << QStringLiteral("CREATE TABLE Transportadoras ( tra_Codigo VARCHAR(15) NOT NULL, tra_Nome VARCHAR(50) NULL, CONSTRAINT PK_Transportadoras PRIMARY KEY ( tra_Codigo ) )");
    // Parametros has no key at all, so the text ends right after its last column.
    QTest::newRow("Parametros") << QStringLiteral("Parametros") << QStringLiteral("CREATE TABLE Parametros ( Versao_Corrente CHAR(20) NULL, Data_Atualizacao DATETIME NULL )");
    QTest::newRow("Estacoes") << QStringLiteral("Estacoes") << QStringLiteral("CREATE TABLE Estacoes ( Endereco CHAR(15) NOT NULL PRIMARY KEY, Servidor BIT NULL )");
    QTest::newRow("Precos") << QStringLiteral("Precos") << QStringLiteral("CREATE TABLE Precos ( pre_Codigo TINYINT NOT NULL, pre_Produto VARCHAR(20) NOT NULL, pre_Preco MONEY NULL, CONSTRAINT PK_Precos PRIMARY KEY ( pre_Codigo, pre_Produto ) )");
    // Unlike the other identity tables, Senhas writes IDENTITY(1,1) without a space and declares
    // its key inline instead of as a named constraint; the expected text keeps both as they are.
    QTest::newRow("Senhas") << QStringLiteral("Senhas") << QStringLiteral("CREATE TABLE Senhas ( sen_Codigo INT NOT NULL IDENTITY(1,1) PRIMARY KEY, sen_Usuario VARCHAR(50) NOT NULL, sen_Senha VARCHAR(20) NOT NULL, sen_LibCliente BIT NOT NULL DEFAULT 0, sen_LibEstoque BIT NOT NULL DEFAULT 0, sen_LibDesconto BIT NOT NULL DEFAULT 0 )");
    QTest::newRow("UnidadesNegocio") << QStringLiteral("UnidadesNegocio") << QStringLiteral("CREATE TABLE UnidadesNegocio ( un_Codigo VARCHAR(10) NOT NULL, un_Nome VARCHAR(50) NULL, un_Desconto REAL NOT NULL DEFAULT 0, CONSTRAINT PK_UnidadesNegocio PRIMARY KEY ( un_Codigo ) )");
    QTest::newRow("Estoques") << QStringLiteral("Estoques") << QStringLiteral("CREATE TABLE Estoques ( est_Id INT NOT NULL IDENTITY(1, 1), est_Produto VARCHAR(20) NOT NULL, est_Data DATETIME NOT NULL, est_Estoque FLOAT NULL, CONSTRAINT PK_Estoques PRIMARY KEY ( est_Id ), CONSTRAINT FK_Estoques_Produtos FOREIGN KEY ( est_Produto ) REFERENCES Produtos ( pro_Codigo ) )");
    QTest::newRow("LogDados") << QStringLiteral("LogDados") << QStringLiteral("CREATE TABLE LogDados ( log_Id INT NOT NULL IDENTITY(1, 1), log_Tabela VARCHAR(20) NULL, log_Registro VARCHAR(1) NULL, log_Chave VARCHAR(20) NULL, log_Data DATETIME NULL, CONSTRAINT PK_LogDados PRIMARY KEY ( log_Id ) )");
    QTest::newRow("PedidosNegados") << QStringLiteral("PedidosNegados") << QStringLiteral("CREATE TABLE PedidosNegados ( pn_Registro INT NOT NULL IDENTITY(1, 1), pn_Data DATETIME NULL, pn_Representante VARCHAR(15) NULL, pn_Cliente VARCHAR(20) NULL, pn_Produto VARCHAR(20) NULL, pn_Quantidade INT NULL, pn_Entrega DATETIME NULL, pn_Estoque INT NULL, CONSTRAINT PK_PedidosNegados PRIMARY KEY ( pn_Registro ) )");
    QTest::newRow("Estados") << QStringLiteral("Estados") << QStringLiteral("CREATE TABLE Estados ( uf_Sigla VARCHAR(2) NOT NULL PRIMARY KEY, uf_Nome VARCHAR(20) NULL, uf_Desconto FLOAT NOT NULL DEFAULT 0 )");
    // OpcoesExtras is not among BaseTables but is still found by FindSchemaTable.
    QTest::newRow("OpcoesExtras") << QStringLiteral("OpcoesExtras") << QStringLiteral("CREATE TABLE OpcoesExtras ( opc_Evento VARCHAR(50) NULL, opc_Reduzido VARCHAR(20) NULL, opc_Nome VARCHAR(50) NULL, opc_Endereco1 VARCHAR(75) NULL, opc_Endereco2 VARCHAR(75) NULL, opc_Cidade VARCHAR(40) NULL, opc_Estado VARCHAR(2) NULL, opc_CEP VARCHAR(10) NULL, opc_Fone VARCHAR(20) NULL, opc_Fax VARCHAR(20) NULL, opc_Email VARCHAR(100) NULL, opc_Internet VARCHAR(100) NULL, opc_RegFederal VARCHAR(20) NULL, opc_RegEstadual VARCHAR(20) NULL, opc_Cabecalho TEXT NULL, opc_Rodape TEXT NULL, opc_Mensagem TEXT NULL, opc_Exp_Arquivo1 VARCHAR(50) NULL, opc_Exp_Selecao1 TEXT NULL, opc_Exp_Arquivo2 VARCHAR(50) NULL, opc_Exp_Selecao2 TEXT NULL, opc_Exp_Arquivo3 VARCHAR(50) NULL, opc_Exp_Selecao3 TEXT NULL, opc_Exp_Local VARCHAR(250) NULL, opc_Exp_NumeroI INT NULL, opc_Exp_NumeroF INT NULL, opc_Exp_DataI DATETIME NULL, opc_Exp_DataF DATETIME NULL, opc_Exp_Concluido BIT NULL, opc_Exp_Cancelado BIT NULL, opc_Exp_Formato VARCHAR(3) NULL, opc_Exp_Delimitador VARCHAR(1) NULL, opc_Bkp_Local VARCHAR(250) NULL, opc_Sync_Internet BIT NULL, opc_Sync_Ultima DATETIME NULL, opc_Sync_ID VARCHAR(20) NULL, opc_Sync_Senha VARCHAR(100) NULL )");
    }
    void accessText()
    {
        QFETCH(QString, table);
        QFETCH(QString, expected);
        const TableSchema *t = FindSchemaTable(table);
        // Guards the dereference on the next line when a table name is not found.
        QVERIFY(t);
        QCOMPARE(RenderCreateTable(*t, Dialect::Access), expected);
    }

    void creationOrder()
    {
        QStringList names;
        for (const TableSchema &t : BaseTables())
            names << t.name;
        // The order is compared exactly. Pedidos and Produtos come before PedidosItens and
        // Estoques, whose foreign keys reference them.
        QCOMPARE(names, (QStringList{"Posicoes", "Opcoes", "Terminais", "Clientes", "Condicoes", "Descontos",
                                     "Produtos", "Representantes", "Pedidos", "PedidosItens", "Transportadoras",
                                     "Parametros", "Estacoes", "Precos", "Senhas", "UnidadesNegocio", "Estoques",
                                     "LogDados", "PedidosNegados", "Estados"}));
        // OpcoesExtras is reached through its own function rather than through BaseTables.
        QCOMPARE(OpcoesExtrasTable().name, QStringLiteral("OpcoesExtras"));
    }

    void sqliteText_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("expected");
        // In the SQLite form, nullable columns lose their NULL word, text columns get COLLATE
        // NOCASE, and MONEY is kept as written.
        QTest::newRow("composite key, text collation")
            << "Precos"
            << "CREATE TABLE Precos ( pre_Codigo TINYINT NOT NULL, pre_Produto VARCHAR(20) NOT NULL COLLATE NOCASE, "
               "pre_Preco MONEY, CONSTRAINT PK_Precos PRIMARY KEY ( pre_Codigo, pre_Produto ) )";
        // A single-column identity key becomes INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT on the
        // column itself.
        QTest::newRow("identity as the rowid, defaults")
            << "Senhas"
            << "CREATE TABLE Senhas ( sen_Codigo INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, sen_Usuario VARCHAR(50) "
               "NOT NULL COLLATE NOCASE, sen_Senha VARCHAR(20) NOT NULL COLLATE NOCASE, sen_LibCliente BIT NOT NULL "
               "DEFAULT 0, sen_LibEstoque BIT NOT NULL DEFAULT 0, sen_LibDesconto BIT NOT NULL DEFAULT 0 )";
        // Here the key was a named constraint in the Jet text. Once the identity column carries
        // PRIMARY KEY inline, the PK_Estoques constraint disappears, while the foreign key
        // constraint stays.
        QTest::newRow("identity key by constraint, foreign key")
            << "Estoques"
            << "CREATE TABLE Estoques ( est_Id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, est_Produto VARCHAR(20) "
               "NOT NULL COLLATE NOCASE, est_Data DATETIME NOT NULL, est_Estoque FLOAT, CONSTRAINT "
               "FK_Estoques_Produtos FOREIGN KEY ( est_Produto ) REFERENCES Produtos ( pro_Codigo ) )";
        // The collation comes right after NOT NULL and before the inline PRIMARY KEY.
        QTest::newRow("inline key")
            << "Estacoes"
            << "CREATE TABLE Estacoes ( Endereco CHAR(15) NOT NULL COLLATE NOCASE PRIMARY KEY, Servidor BIT )";
    }
    void sqliteText()
    {
        QFETCH(QString, table);
        QFETCH(QString, expected);
        QCOMPARE(RenderCreateTable(*FindSchemaTable(table), Dialect::SQLite), expected);
    }

    // An identity column that is only part of a composite key cannot carry AUTOINCREMENT in
    // SQLite. It stays a plain INT inside the named key, and the NOT FOR REPLICATION tail is
    // dropped.
    void sqliteCompositeIdentityIsAPlainColumn()
    {
        const QString sql = RenderCreateTable(*FindSchemaTable("PedidosItens"), Dialect::SQLite);
        QVERIFY2(sql.contains("pit_Item INT NOT NULL,"), qPrintable(sql));
        QVERIFY(!sql.contains("AUTOINCREMENT"));
        QVERIFY(sql.contains("CONSTRAINT PK_PedidosItens PRIMARY KEY ( pit_Pedido, pit_Item )"));
        QVERIFY(!sql.contains("NOT FOR REPLICATION"));
        QVERIFY(sql.endsWith("REFERENCES Produtos ( pro_Codigo ) )"));
    }

    // Checks every column of every table, OpcoesExtras included: the collation must appear exactly
    // on the types IsTextColumnType accepts.
    void everyTextColumnComparesWithoutCase()
    {
        QList<TableSchema> all = BaseTables();
        all << OpcoesExtrasTable();
        for (const TableSchema &t : all) {
            for (const SchemaColumn &c : t.columns) {
                const QString clause = ColumnClause(c, Dialect::SQLite);
                QCOMPARE(clause.contains("COLLATE NOCASE"), IsTextColumnType(c.type));
                // This is a prefix test on the stored type text, so a rendering that only extends
                // the type, such as INTEGER for INT, still passes.
                QVERIFY2(clause.startsWith(c.type), qPrintable(t.name + "." + c.name));
            }
        }
    }

    void mysqlText()
    {
        // In the MySQL form, IDENTITY becomes AUTO_INCREMENT, MONEY becomes DECIMAL(19,4), and the
        // NULL words are kept.
        QCOMPARE(RenderCreateTable(*FindSchemaTable("Descontos"), Dialect::MySQL),
                 QStringLiteral("CREATE TABLE Descontos ( desc_Registro INT NOT NULL AUTO_INCREMENT, desc_Percentual "
                                "REAL NULL, desc_ValorMinimo DECIMAL(19,4) NULL, CONSTRAINT PK_Descontos PRIMARY KEY "
                                "( desc_Registro ) )"));
        const QString items = RenderCreateTable(*FindSchemaTable("PedidosItens"), Dialect::MySQL);
        // MySQL requires an AUTO_INCREMENT column to lead some index. pit_Item is second in the
        // composite key, so an extra KEY IX_PedidosItens_pit_Item is expected for it.
        QVERIFY(items.contains("pit_Item INT NOT NULL AUTO_INCREMENT,"));
        QVERIFY2(items.contains("KEY IX_PedidosItens_pit_Item ( pit_Item )"), qPrintable(items));
        QVERIFY(!items.contains("MONEY"));
        // Senhas keeps its inline key, now after AUTO_INCREMENT.
        QVERIFY(RenderCreateTable(*FindSchemaTable("Senhas"), Dialect::MySQL)
                    .contains("sen_Codigo INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"));
    }

    void parseColumnClause_data()
    {
        QTest::addColumn<QString>("clause");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("notNull");
        QTest::addColumn<QString>("dflt");
        // Each row parses a bare column clause, then renders it back in the Jet dialect to show
        // nothing is lost.
        QTest::newRow("bit default") << "BIT NOT NULL DEFAULT 0" << "BIT" << true << "0";
        QTest::newRow("nullable default") << "TINYINT NULL DEFAULT 1" << "TINYINT" << false << "1";
        QTest::newRow("sized") << "VARCHAR(250) NULL" << "VARCHAR(250)" << false << "";
        // Keywords are recognised in lower case, while the type keeps the spelling it was written
        // with, here "int".
        QTest::newRow("lower case") << "int not null default 60" << "int" << true << "60";
    }
    void parseColumnClause()
    {
        QFETCH(QString, clause);
        QFETCH(QString, type);
        QFETCH(bool, notNull);
        QFETCH(QString, dflt);
        const SchemaColumn c = ParseColumnClause("x", clause);
        QCOMPARE(c.type, type);
        QCOMPARE(c.notNull, notNull);
        QCOMPARE(c.defaultValue, dflt);
        // Rendering the parsed column must reproduce the clause up to letter case, so parse and
        // render stay inverse for these forms.
        QCOMPARE(ColumnClause(c, Dialect::Access).toUpper(), clause.toUpper());
    }

    // Statements of a step in the Jet text and in the SQL Server variant.
    void stepStatements_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("onEqual");
        QTest::addColumn<bool>("onSqlServer");
        QTest::addColumn<QStringList>("expected");
        // The added column's value is not inlined: the UPDATE carries a named placeholder spelled
        // after the column.
        QTest::newRow("added with a value") << "2.0.8.7" << false << false
                                            << QStringList{"ALTER TABLE Opcoes ADD opc_Marca BIT NULL",
                                                           "UPDATE Opcoes SET opc_Marca = :opc_Marca"};
        QTest::newRow("EQ step") << "2.1.8.0" << true << false
                                 << QStringList{"ALTER TABLE Precos DROP CONSTRAINT PK_Precos",
                                                "ALTER TABLE Precos ALTER COLUMN pre_Produto VARCHAR(20) NOT NULL",
                                                "ALTER TABLE Precos ADD CONSTRAINT PK_Precos PRIMARY KEY ( pre_Codigo, "
                                                "pre_Produto )"};
        // Existing NULLs are filled before the column turns NOT NULL. In the Jet text the default
        // rides on the same ALTER COLUMN.
        QTest::newRow("default appended")
            << "2.4.3.2" << false << false
            << QStringList{"UPDATE PedidosItens SET pit_Desconto = 0 WHERE pit_Desconto IS NULL",
                           "ALTER TABLE PedidosItens ALTER COLUMN pit_Desconto REAL NOT NULL DEFAULT 0"};
        // On SQL Server the same step splits the default into a separate ADD DEFAULT ... FOR
        // statement after the ALTER COLUMN.
        QTest::newRow("default added on SQL Server")
            << "2.4.3.2" << false << true
            << QStringList{"UPDATE PedidosItens SET pit_Desconto = 0 WHERE pit_Desconto IS NULL",
                           "ALTER TABLE PedidosItens ALTER COLUMN pit_Desconto REAL NOT NULL",
                           "ALTER TABLE PedidosItens ADD DEFAULT 0 FOR pit_Desconto"};
        // This step gives no ADD DEFAULT statement on SQL Server. The added OpcoesExtras column
        // keeps its default inline, and trm_Minimo is filled and then made NOT NULL with no
        // default.
        QTest::newRow("no ADD DEFAULT given")
            << "2.8.6.0" << false << true
            << QStringList{"ALTER TABLE OpcoesExtras ADD opc_Lbl_Columns INT NOT NULL DEFAULT 1",
                           "UPDATE Terminais SET trm_Minimo = 0",
                           "ALTER TABLE Terminais ALTER COLUMN trm_Minimo INT NOT NULL"};
        // Text and bit columns alike get a placeholder UPDATE, while pro_DescRateio is added with
        // no value at all.
        QTest::newRow("value of text") << "2.1.8.0" << false << false
                                       << QStringList{"ALTER TABLE Opcoes ADD opc_DescRateio BIT NULL",
                                                      "UPDATE Opcoes SET opc_DescRateio = :opc_DescRateio",
                                                      "ALTER TABLE Opcoes ADD opc_LegendaEntrega VARCHAR(10) NULL",
                                                      "UPDATE Opcoes SET opc_LegendaEntrega = :opc_LegendaEntrega",
                                                      "ALTER TABLE Produtos ADD pro_DescRateio BIT NULL"};
    }
    void stepStatements()
    {
        QFETCH(QString, version);
        QFETCH(bool, onEqual);
        QFETCH(bool, onSqlServer);
        QFETCH(QStringList, expected);
        // Only the first step matching both version and onEqual is compared, and the function
        // returns right after it.
        for (const VersionStep &s : VersionSteps()) {
            if (s.version == version && s.onEqual == onEqual) {
                QStringList got;
                for (const StepAction &a : s.actions)
                    got << ServerStatements(a, onSqlServer);
                QCOMPARE(got, expected);
                return;
            }
        }
        // Reached only when no step matched the row's version and onEqual pair.
        QFAIL("step not found");
    }

    void step2700OnSqlServer()
    {
        QStringList got;
        for (const VersionStep &s : VersionSteps())
            if (s.version == "2.7.0.0")
                for (const StepAction &a : s.actions)
                    got << ServerStatements(a, true);
        QVERIFY(got.contains("ALTER TABLE Clientes ALTER COLUMN cli_TabPreco INT NOT NULL"));
        QVERIFY(got.contains("ALTER TABLE Clientes ADD DEFAULT 1 FOR cli_TabPreco"));
        QVERIFY(got.contains("ALTER TABLE Terminais ALTER COLUMN trm_Multiplo INT NULL"));
        QVERIFY(got.contains("ALTER TABLE PedidosItens DROP CONSTRAINT FK_PedidosItens_ProdutosId2"));
        // The foreign key on ProdutosId3 must be dropped before the table it points to, and
        // ProdutosId3 must be dropped before ProdutosId1.
        QVERIFY(got.indexOf("ALTER TABLE PedidosItens DROP CONSTRAINT FK_PedidosItens_ProdutosId3")
                < got.indexOf("DROP TABLE ProdutosId3"));
        QVERIFY(got.indexOf("DROP TABLE ProdutosId3") < got.indexOf("DROP TABLE ProdutosId1"));
        QCOMPARE(got.last(), QStringLiteral("ALTER TABLE Terminais ADD trm_EntregaEst VARCHAR(100) NULL"));
    }

    void stepsAscend()
    {
        const QList<VersionStep> &steps = VersionSteps();
        // The step count is fixed at 73. Any added or removed step fails here until the count is
        // updated.
        QCOMPARE(steps.size(), 73);
        for (int i = 1; i < steps.size(); ++i)
            QVERIFY2(ComparaVersao(steps[i - 1].version, steps[i].version) != "GT", qPrintable(steps[i].version));
        QCOMPARE(steps.constLast().version, QStringLiteral("2.9.8.0"));
    }

    void quoteName_data()
    {
        QTest::addColumn<int>("dialect");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("quoted");
        // Each dialect wraps the name in its own quote and doubles that quote inside it. For
        // example, a"b becomes "a""b" in SQLite.
        QTest::newRow("SQLite") << int(Dialect::SQLite) << "Minha Tabela" << "\"Minha Tabela\"";
        QTest::newRow("SQLite, quote doubled") << int(Dialect::SQLite) << "a\"b" << "\"a\"\"b\"";
        // The statement-like text stays inside one backquoted name because its backquote is
        // doubled.
        QTest::newRow("MySQL") << int(Dialect::MySQL) << "x`; DROP TABLE y" << "`x``; DROP TABLE y`";
        // SQL Server brackets double only the closing bracket, so a]b[ becomes [a]]b[] with the
        // opening bracket left alone.
        QTest::newRow("SQL Server") << int(Dialect::Access) << "a]b[" << "[a]]b[]";
    }
    void quoteName()
    {
        QFETCH(int, dialect);
        QFETCH(QString, name);
        QFETCH(QString, quoted);
        QCOMPARE(QuoteName(name, Dialect(dialect)), quoted);
    }

    // The change log's unique index, the same text on every engine.
    void changeLogIndex()
    {
        const TableSchema *log = FindSchemaTable("LogDados");
        QVERIFY(log);
        // LogDados has exactly one index.
        QCOMPARE(log->indexes.size(), 1);
        for (Dialect d : {Dialect::Access, Dialect::SQLite, Dialect::MySQL})
            QCOMPARE(RenderCreateIndex(log->name, log->indexes.first(), d),
                     QStringLiteral("CREATE UNIQUE INDEX UQ_LogDados_Tabela_Chave ON LogDados ( log_Tabela, log_Chave )"));
    }

    // The schema an upgrade leads to: the settings out of Opcoes, the step
    // changes in, nothing of a later step.
    void schemaAtVersion()
    {
        // Returns the column's type, "absent" when the table lacks the column, or "no table" when
        // the table itself is missing, so a check can tell the two cases apart.
        auto column = [](const QList<TableSchema> &tables, const QString &table, const QString &name) {
            for (const TableSchema &t : tables)
                if (t.name == table)
                    return t.column(name) ? t.column(name)->type : QStringLiteral("absent");
            return QStringLiteral("no table");
        };
        const QList<TableSchema> at2614 = SchemaAtVersion("2.6.1.4");
        QCOMPARE(column(at2614, "Opcoes", "opc_Nome"), QStringLiteral("absent"));
        QCOMPARE(column(at2614, "OpcoesExtras", "opc_Nome"), QStringLiteral("VARCHAR(50)"));
        QCOMPARE(column(at2614, "Opcoes", "opc_Quantidade"), QStringLiteral("TINYINT"));
        QCOMPARE(column(at2614, "Produtos", "pro_Estampa"), QStringLiteral("absent"));
        QCOMPARE(column(at2614, "Parametros", "Versao_Corrente"), QStringLiteral("CHAR(20)"));
        const QList<TableSchema> current = SchemaAtVersion("3.0.0.0");
        QCOMPARE(column(current, "Opcoes", "opc_Quantidade"), QStringLiteral("absent"));
        QCOMPARE(column(current, "Produtos", "pro_Estampa"), QStringLiteral("VARCHAR(25)"));
        QCOMPARE(column(current, "Precos", "pre_Codigo"), QStringLiteral("INT"));
        QCOMPARE(column(current, "Parametros", "Versao_Corrente"), QStringLiteral("VARCHAR(20)"));
        QCOMPARE(column(current, "Terminais", "trm_Id2"), QStringLiteral("absent"));
        // The table count is exact, so a table left behind or added by the steps fails here.
        QCOMPARE(current.size(), 21);
        // Guards against a vacuous loop below. Each obsolete table must be missing from the
        // current schema, which the "no table" answer shows whatever column name is asked.
        QVERIFY(!ObsoleteTables().isEmpty());
        for (const QString &t : ObsoleteTables())
            QCOMPARE(column(current, t, "x"), QStringLiteral("no table"));
    }

    void base64_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("plain");
        QTest::newRow("full groups") << "c2VuaGE5" << "senha9";
        // Decoding stops at the first '=', and line breaks are skipped rather than ending the
        // text.
        QTest::newRow("padding ends it") << "YWJjZA==" << "abcd";
        QTest::newRow("line breaks skipped") << "YWJj\r\nZGVm" << "abcdef";
        // Any character outside the Base64 alphabet and the skipped line breaks ends decoding,
        // keeping what came before it.
        QTest::newRow("stops at a foreign character") << "YWJj*ZGVm" << "abc";
        // A lone fifth character carries only six bits, fewer than a byte, so it yields nothing.
        QTest::newRow("leftover bits dropped") << "YWJjZ" << "abc";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("bytes above 127") << "6Q==" << "\u00e9";
        // The euro sign and these letters do not exist in Latin-1, so this row passes only if
        // decoded bytes are read as code page 1252.
        QTest::newRow("code page 1252") << "gIqc" << "\u20ac\u0160\u0153";
    }
    void base64()
    {
        QFETCH(QString, stored);
        QFETCH(QString, plain);
        QCOMPARE(DecodificaBase64(stored), plain);
    }
};

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
