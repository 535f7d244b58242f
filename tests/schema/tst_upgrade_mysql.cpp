// The whole schema on a MySQL server: table creation, every version step in
// the MySQL dialect, and the step-by-step progress that lets a failed upgrade
// resume without repeating what it did.
#include "../common_test/mysql_test_db.h"

#include "common/message.h"
#include "zir/catalogue.h"
#include "schema/staging.h"
#include "zira_version.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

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

// Tables, columns, types, defaults and keys of the current database.
QString dump(Database &db)
{
    QStringList out;
    QSqlQuery q = db.select("SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COALESCE(COLUMN_DEFAULT, ''), "
                            "COLUMN_KEY FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                            "ORDER BY TABLE_NAME, ORDINAL_POSITION");
    while (q.next())
        out << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                           q.value(4).toString(), q.value(5).toString()}
                   .join('|');
    return out.join('\n');
}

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

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("ZIRA_HOME", m_dir.path().toUtf8());
    }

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
};

QTEST_GUILESS_MAIN(TestUpgradeMySql)
#include "tst_upgrade_mysql.moc"
