// The whole schema on a MySQL server: table creation, every version step in
// the MySQL dialect, the step-by-step progress that lets a failed upgrade
// resume without repeating what it did, an upgrade interrupted inside each
// kind of action (DDL commits at once there) and then run again, a probe
// that cannot ask, and two upgrades at once.
#include "../common_test/mysql_test_db.h"

#include "common/message.h"
#include "zir/catalogue.h"
#include "schema/staging.h"
#include "schema/version_steps.h"
#include "zira_version.h"

#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zira;

namespace {

class RecordingSink : public MessageSink {
public:
    int ExibeMensagem(const QString &text, MessageKind, MessageButtons, int) override
    {
        messages << text;
        return MsgResult::OK;
    }
    QStringList messages;
};

// Tables, columns, types, defaults, keys, indexes and constraints of the
// current database; columns by name, since a column added again by a resumed
// upgrade stands last.
QString dump(Database &db)
{
    QStringList out;
    QSqlQuery q = db.select("SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COALESCE(COLUMN_DEFAULT, ''), "
                            "COLUMN_KEY, EXTRA FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                            "ORDER BY TABLE_NAME, COLUMN_NAME");
    while (q.next())
        out << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                           q.value(4).toString(), q.value(5).toString(), q.value(6).toString()}
                   .join('|');
    q.finish();
    QSqlQuery i = db.select("SELECT TABLE_NAME, INDEX_NAME, NON_UNIQUE, SEQ_IN_INDEX, COLUMN_NAME FROM "
                            "information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
                            "ORDER BY TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX");
    while (i.next())
        out << "index " + QStringList{i.value(0).toString(), i.value(1).toString(), i.value(2).toString(),
                                      i.value(3).toString(), i.value(4).toString()}
                              .join('|');
    i.finish();
    QSqlQuery c = db.select("SELECT TABLE_NAME, CONSTRAINT_NAME, CONSTRAINT_TYPE FROM information_schema.TABLE_CONSTRAINTS "
                            "WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME, CONSTRAINT_NAME");
    while (c.next())
        out << "constraint " + QStringList{c.value(0).toString(), c.value(1).toString(), c.value(2).toString()}.join('|');
    return out.join('\n');
}

// Lines of two dumps that differ, for a readable failure.
QString dumpDifference(const QString &got, const QString &want)
{
    const QStringList g = got.split('\n'), w = want.split('\n');
    QStringList out;
    for (const QString &l : g)
        if (!w.contains(l))
            out << "+ " + l;
    for (const QString &l : w)
        if (!g.contains(l))
            out << "- " + l;
    return out.join('\n');
}

// Stops creation or upgrade before the first statement containing `at`, as
// a kill there would; removed again when the scope ends.
class KillBefore {
public:
    explicit KillBefore(const QString &at)
    {
        SetSchemaStatementHook([this, at](const QString &sql) {
            if (!at.isEmpty() && sql.contains(at, Qt::CaseInsensitive)) {
                reached = true;
                throw DbError("Processo interrompido (simulado).");
            }
        });
    }
    ~KillBefore() { SetSchemaStatementHook({}); }
    bool reached = false;
};

const ColumnInfo *findColumn(const QList<ColumnInfo> &cols, const QString &name)
{
    for (const ColumnInfo &c : cols)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

QStringList passwords(Database &db)
{
    QStringList out;
    QSqlQuery q = db.select("SELECT sen_Senha FROM Senhas ORDER BY sen_Usuario");
    while (q.next())
        out << q.value(0).toString();
    return out;
}

} // namespace

class TestUpgradeMySql : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_freshDump; // a database created and upgraded in one go

    // A new database at `version` (2.6.1.4 comes before the step with the
    // most kinds of action), with a leftover table of an old release, a row
    // of options and a password still encoded. oldSettings: as a release
    // that kept the settings in Opcoes.
    void createAt(test::MySqlTestDb &server, Database &db, const QString &version, bool oldSettings)
    {
        db.open(server.connectionString());
        CriaTabelas(db);
        if (!oldSettings)
            db.exec("INSERT INTO Opcoes (opc_Pedido) VALUES (1)");
        bool newer = false;
        QVERIFY(AtualizaVersao(db, version, newer));
        db.exec("CREATE TABLE EstoquesRel ( x INT )");
        db.exec("INSERT INTO Senhas (sen_Usuario, sen_Senha) VALUES ('ana', 'c2VuaGE5')");
        if (oldSettings) {
            db.exec("DROP TABLE OpcoesExtras");
            // Not all 37: MariaDB's row size limit would refuse the table.
            for (const SchemaColumn &c : OpcoesExtrasTable().columns)
                if (CompanyColumns().contains(c.name) || c.name == "opc_Sync_ID")
                    db.exec("ALTER TABLE Opcoes ADD " + c.name + " " + ColumnClause(c, Dialect::MySQL));
            db.exec("INSERT INTO Opcoes (opc_Nome, opc_Sync_ID) VALUES ('Empresa', 'S1')");
        }
    }

    // Runs the upgrade as an open does; fails the test on a message.
    void upgrade(test::MySqlTestDb &server, Database &db)
    {
        RecordingSink sink;
        bool newer = true, upToDate = false;
        QVERIFY(OpenStagingString(db, server.connectionString(), sink, newer, &upToDate));
        QVERIFY2(sink.messages.isEmpty(), qPrintable(sink.messages.join('\n')));
        QVERIFY(upToDate);
        QVERIFY(!newer);
    }

    void checkLikeFresh(Database &db)
    {
        QCOMPARE(SchemaDifferences(db), QStringList());
        const QString got = dump(db);
        QVERIFY2(got == m_freshDump, qPrintable(dumpDifference(got, m_freshDump)));
        QCOMPARE(StoredSchemaVersion(db), QString::fromLatin1(version::ProgramVersion));
        QCOMPARE(passwords(db), QStringList{"senha9"});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("ZIRA_HOME", m_dir.path().toUtf8());
        test::MySqlTestDb server;
        if (!server.ok())
            QFAIL(qPrintable(server.error()));
        Database db;
        upgrade(server, db);
        m_freshDump = dump(db);
    }

    void cleanup() { SetSchemaStatementHook({}); }

    void wholeSchemaAndEveryStep()
    {
        test::MySqlTestDb server;
        if (!server.ok())
            QFAIL(qPrintable(server.error()));
        Database db;
        RecordingSink sink;
        bool newer = true, upToDate = false;
        QVERIFY(OpenStagingString(db, server.connectionString(), sink, newer, &upToDate));
        QVERIFY2(sink.messages.isEmpty(), qPrintable(sink.messages.join('\n')));
        QVERIFY(upToDate);
        QVERIFY(!newer);
        QCOMPARE(db.engine(), Engine::MySQL);
        QCOMPARE(StoredSchemaVersion(db), QString::fromLatin1(version::ProgramVersion));
        QCOMPARE(db.userTables().size(), 21);

        for (const QString &table : ImportTargetTables()) {
            const QList<ColumnInfo> cols = db.columns(table);
            int expected = 0;
            for (const FieldDef &f : FindTable(table)->fields) {
                if (f.lookup)
                    continue;
                ++expected;
                const QString where = table + "." + f.name;
                const ColumnInfo *c = findColumn(cols, f.name);
                QVERIFY2(c, qPrintable(where));
                const SchemaColumn want = ParseColumnClause(f.name, CatalogueColumnType(table, f.name));
                const DeclaredType got = ParseDeclaredType(c->declaredType);
                if (want.type.compare("MONEY", Qt::CaseInsensitive) == 0)
                    QVERIFY2(c->declaredType.startsWith("DECIMAL(19,4)"), qPrintable(where));
                else
                    QVERIFY2(got.type == ParseDeclaredType(want.type).type, qPrintable(where + " " + c->declaredType));
                QVERIFY2(c->notNull == want.notNull, qPrintable(where));
                QVERIFY2(c->autoIncrement == !want.identity.isEmpty(), qPrintable(where));
                if (!want.defaultValue.isEmpty()) {
                    // MariaDB writes a BIT default as b'0'.
                    QString dflt = QString(c->defaultValue).remove('\'');
                    if (dflt.startsWith('b'))
                        dflt.remove(0, 1);
                    QVERIFY2(dflt.startsWith(want.defaultValue), qPrintable(where + " " + c->defaultValue));
                }
            }
            QCOMPARE(cols.size(), expected);
        }
        QCOMPARE(db.primaryKey("Precos"), (QStringList{"pre_Codigo", "pre_Produto"}));
        QVERIFY(!ExisteConstraint(db, "Estoques", "FK_Estoques_Produtos"));
        QVERIFY(!ExisteCampo(db, "Opcoes", "opc_Quantidade"));
        QVERIFY(ExisteCampo(db, "OpcoesExtras", "opc_DescontoPadrao"));

        // Accented text goes through, and a second open changes nothing.
        db.exec("INSERT INTO Clientes (cli_Codigo, cli_Nome) VALUES (:c, :n)",
                {{"c", "1"}, {"n", QStringLiteral("João Conceição")}});
        const QString before = dump(db);
        QVERIFY(OpenStagingString(db, server.connectionString(), sink, newer, &upToDate));
        QVERIFY(upToDate);
        QVERIFY(sink.messages.isEmpty());
        QCOMPARE(dump(db), before);
        QSqlQuery q = db.select("SELECT cli_Nome FROM Clientes");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("João Conceição"));
    }

    void failedUpgradeResumesAfterTheLastStep()
    {
        test::MySqlTestDb server;
        if (!server.ok())
            QFAIL(qPrintable(server.error()));
        Database db;
        db.open(server.connectionString());
        CriaTabelas(db);
        bool newer = false;
        QVERIFY(AtualizaVersao(db, "2.7.0.5", newer));
        QCOMPARE(StoredSchemaVersion(db), QStringLiteral("2.7.0.5"));
        db.exec("INSERT INTO Senhas (sen_Usuario, sen_Senha) VALUES ('ana', 'c2VuaGE5')");
        // Step 2.8.6.0 sets trm_Minimo: without the column it fails.
        db.exec("ALTER TABLE Terminais DROP COLUMN trm_Minimo");
        QVERIFY_THROWS_EXCEPTION(DbError, AtualizaVersao(db, version::ProgramVersion, newer));
        QCOMPARE(StoredSchemaVersion(db), QStringLiteral("2.8.4.0"));
        QCOMPARE(passwords(db), QStringList{"senha9"});
        QVERIFY(!ExisteConstraint(db, "Estoques", "FK_Estoques_Produtos"));

        db.exec("ALTER TABLE Terminais ADD trm_Minimo FLOAT NULL");
        QVERIFY(AtualizaVersao(db, version::ProgramVersion, newer));
        QCOMPARE(StoredSchemaVersion(db), QString::fromLatin1(version::ProgramVersion));
        QCOMPARE(passwords(db), QStringList{"senha9"});
        QVERIFY(ExisteCampo(db, "Opcoes", "opc_DescInicialBloqTerm"));
    }

    // Databases that a kill inside step 2.7.0.0 left behind: the next run
    // finishes the step and ends like a fresh database.
    void leftoversOfAnInterruptedStep_data()
    {
        QTest::addColumn<QStringList>("sql");
        QTest::newRow("primary key of Precos dropped")
            << QStringList{"ALTER TABLE Opcoes ADD opc_Quantidade TINYINT", "ALTER TABLE Precos DROP PRIMARY KEY"};
        QTest::newRow("first columns of a group added")
            << QStringList{"ALTER TABLE Produtos DROP pro_Estampa, DROP pro_Tamanho, DROP pro_Peso"};
    }
    void leftoversOfAnInterruptedStep()
    {
        QFETCH(QStringList, sql);
        test::MySqlTestDb server;
        if (!server.ok())
            QFAIL(qPrintable(server.error()));
        Database db;
        upgrade(server, db);
        // Passwords were still encoded at that version.
        db.exec("INSERT INTO Senhas (sen_Usuario, sen_Senha) VALUES ('ana', 'c2VuaGE5')");
        db.exec("UPDATE Parametros SET Versao_Corrente = '2.6.1.4'");
        for (const QString &s : sql)
            db.exec(s);
        upgrade(server, db);
        checkLikeFresh(db);
    }

    // A kill before each kind of statement of the upgrade, then a second run:
    // the second run ends like a fresh database, data converted once.
    void interruptedInsideEachKindOfAction_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("killAt");
        QTest::addColumn<bool>("oldSettings");
        QTest::newRow("settings table created") << "2.6.1.4" << "CREATE TABLE OpcoesExtras" << true;
        QTest::newRow("settings copied") << "2.6.1.4" << "INSERT INTO OpcoesExtras" << true;
        QTest::newRow("settings column dropped") << "2.6.1.4" << "DROP COLUMN opc_Cidade" << true;
        QTest::newRow("new column's value") << "2.6.0.2" << "UPDATE Opcoes SET opc_DivEntrega" << false;
        QTest::newRow("column added in a group") << "2.6.1.4" << "ADD pro_Estampa" << false;
        QTest::newRow("column dropped in a group") << "2.6.1.4" << "DROP COLUMN opc_NomeId2" << false;
        QTest::newRow("table dropped") << "2.6.1.4" << "DROP TABLE EstoquesRel" << false;
        QTest::newRow("data statement") << "2.6.1.4" << "UPDATE Produtos SET pro_Estoque" << false;
        QTest::newRow("column type changed") << "2.6.1.4" << "MODIFY pro_Estoque" << false;
        QTest::newRow("primary key dropped") << "2.6.1.4" << "DROP PRIMARY KEY" << false;
        QTest::newRow("column of the key changed") << "2.6.1.4" << "MODIFY pre_Codigo" << false;
        QTest::newRow("primary key added") << "2.6.1.4" << "ADD CONSTRAINT PK_Precos" << false;
        QTest::newRow("foreign key dropped") << "2.6.1.4" << "DROP FOREIGN KEY" << false;
        QTest::newRow("passwords converted") << "2.6.1.4" << "UPDATE Senhas" << false;
        QTest::newRow("a step's version written") << "2.6.1.4" << "UPDATE Parametros SET Versao_Corrente = :" << false;
        QTest::newRow("index added") << "2.6.1.4" << "CREATE UNIQUE INDEX" << false;
    }
    void interruptedInsideEachKindOfAction()
    {
        QFETCH(QString, from);
        QFETCH(QString, killAt);
        QFETCH(bool, oldSettings);
        test::MySqlTestDb server;
        if (!server.ok())
            QFAIL(qPrintable(server.error()));
        Database db;
        createAt(server, db, from, oldSettings);
        if (killAt == "CREATE UNIQUE INDEX")
            db.exec("DROP INDEX UQ_LogDados_Tabela_Chave ON LogDados");
        {
            KillBefore kill(killAt);
            RecordingSink sink;
            bool newer = false;
            OpenStagingString(db, server.connectionString(), sink, newer);
            QVERIFY(kill.reached);
            QCOMPARE(sink.messages, QStringList{"Processo interrompido (simulado)."});
        }
        upgrade(server, db);
        checkLikeFresh(db);
        if (!oldSettings) {
            // Every value a step gives its new column is there.
            QSqlQuery q = db.select("SELECT COUNT(*) FROM Opcoes WHERE opc_DivEntrega IS NULL OR opc_UsaEmbMaster IS NULL");
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 0);
        } else {
            QSqlQuery q = db.select("SELECT opc_Nome, opc_Sync_ID FROM OpcoesExtras");
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("Empresa"));
            QCOMPARE(q.value(1).toString(), QStringLiteral("S1"));
            QVERIFY(!q.next());
        }
    }

    // A probe that cannot ask fails its step, whose version stays unwritten:
    // here another connection holds PedidosItens, which the probe of step
    // 2.7.0.1 reads, longer than this connection waits.
    // The native driver reads a BIT back as one character, 0 or 1: the
    // discount migration must see false as false.
    void discountMigrationReadsBits()
    {
        test::MySqlTestDb server;
        QVERIFY2(server.ok(), qPrintable(server.error()));
        Database db;
        db.open(server.connectionString());
        CriaTabelas(db);
        bool newer = false;
        QVERIFY(AtualizaVersao(db, "2.3.3.2", newer));
        for (const char *c : {"opc_DescontoCondicao", "opc_DescontoFaixa", "opc_DescontoSenha"})
            db.exec(QStringLiteral("ALTER TABLE Opcoes ADD %1 BIT NULL").arg(c));
        db.exec("DELETE FROM Opcoes");
        db.exec("INSERT INTO Opcoes (opc_Desconto, opc_DescontoCondicao, opc_DescontoInformado, opc_DescontoFaixa, "
                "opc_DescontoSenha) VALUES (1, 0, 0, 1, 0)");
        QVERIFY(AtualizaVersao(db, version::ProgramVersion, newer));
        QSqlQuery q = db.select("SELECT opc_DescontoComercial + 0, opc_EditaDescComercial + 0, opc_LimitaDescComercial + 0, "
                                "opc_SenhaDescComercial + 0, opc_DescontoFinanceiro + 0 FROM Opcoes");
        QVERIFY(q.next());
        QString flags;
        for (int i = 0; i < 5; ++i)
            flags += q.value(i).toInt() ? '1' : '0';
        QCOMPARE(flags, QStringLiteral("10000")); // comercial on, nothing financial (faixa has no commercial twin)
    }

    void probeThatCannotAskFailsTheStep()
    {
        test::MySqlTestDb server;
        if (!server.ok())
            QFAIL(qPrintable(server.error()));
        Database db;
        db.open(server.connectionString());
        CriaTabelas(db);
        bool newer = false;
        QVERIFY(AtualizaVersao(db, "2.7.0.0", newer));
        db.exec("ALTER TABLE PedidosItens ADD pit_ProdutoId1 INT NULL, ADD pit_ProdutoId2 INT NULL, "
                "ADD pit_ProdutoId3 INT NULL");
        Database holder;
        holder.open(server.connectionString());
        holder.exec("LOCK TABLES PedidosItens WRITE");
        db.exec("SET SESSION lock_wait_timeout = 1");
        QVERIFY_THROWS_EXCEPTION(DbError, AtualizaVersao(db, "2.7.0.1", newer));
        QCOMPARE(StoredSchemaVersion(db), QStringLiteral("2.7.0.0"));
        holder.exec("UNLOCK TABLES");
        QVERIFY(AtualizaVersao(db, "2.7.0.1", newer));
        QVERIFY(!ExisteCampo(db, "PedidosItens", "pit_ProdutoId1"));
    }

    // Two upgrades of one new database at once, in two processes: the
    // second waits for the first, then finds nothing to do.
    void twoProcessesUpgradeOneDatabase()
    {
        for (int round = 0; round < 2; ++round) {
            test::MySqlTestDb server;
            if (!server.ok())
                QFAIL(qPrintable(server.error()));
            std::vector<std::unique_ptr<QProcess>> processes;
            for (int i = 0; i < 2; ++i) {
                processes.push_back(std::make_unique<QProcess>());
                processes.back()->start(ZIRA_BINARY, {"database", "upgrade", server.connectionString()});
            }
            for (auto &p : processes) {
                QVERIFY(p->waitForFinished(120000));
                const QString err = QString::fromUtf8(p->readAllStandardError());
                QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, qPrintable(err));
                QCOMPARE(QString::fromUtf8(p->readAllStandardOutput()).trimmed(),
                         QString::fromLatin1(version::ProgramVersion));
            }
            Database db;
            db.open(server.connectionString());
            QCOMPARE(SchemaDifferences(db), QStringList());
            QSqlQuery q = db.select("SELECT COUNT(*) FROM Parametros");
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestUpgradeMySql)
#include "tst_upgrade_mysql.moc"
