// The online load and login against the test MariaDB: the ZIR_ tables are
// made here, with rows of two online users, and the other user's rows must
// come through every load untouched.
#include "delivery/online.h"

#include "../common_test/csv_rows.h"
#include "../common_test/mysql_test_db.h"
#include "dataset/dataset.h"
#include "db/providers.h"
#include "zir/staging_table.h"
#include "zir/tdados.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace zira;
using zira::test::MySqlTestDb;

namespace {

// User 99's two seeded rows, in the same "code|name|limit|source|sync" form that rowsOf builds,
// joined by ';'. Tests split this into a list and compare it after every load. A load for user 12
// must leave this tenant untouched, including its code 1, which user 12 also has.
const QString kOtherRows = QStringLiteral("1|Outro|7|X|1;3|Terceiro||X|1");
// Matches the password that init stores for user 12. There it is written as 'pw''1;--' because the
// quote is doubled inside the SQL literal. The quote, semicolon and comment marker make sure a
// login that pasted it into SQL text could not match it.
const QString kPassword = QStringLiteral("pw'1;--"); // user 12's
const QString kOutdated = QStringLiteral("Este programa está desatualizado em relação ao banco de dados online!");
// Quotes, a semicolon, a comment and a backslash: data, never SQL.
const QString kHostile = QStringLiteral("O'Brien \"Ltda\"; DROP TABLE ZIR_Clientes; -- \\' é");

// A ProgressSink that keeps every logged line and scripts cancellation. Each yieldToUser call is
// counted from 1. The optional hook runs first, and then the call returns true only when the count
// equals m_cancelAt. Example: with cancelAt 2, the calls return false, true, false, false and so
// on. With the default -1, no call ever cancels.
class ScriptedSink : public ProgressSink {
public:
    explicit ScriptedSink(int cancelAt = -1) : m_cancelAt(cancelAt) {}
    void showProgress(const ProgressView &) override {}
    // Kept in order, so tests can check the first line, the last line and the one before it, and
    // scan all of them for a leaked password.
    void logLine(const QString &line) override { lines << line; }
    // The hook runs before the cancel decision. This lets lostSessionRollsBack act at an exact
    // point in the load, whatever the return value will be.
    bool yieldToUser() override
    {
        ++m_calls;
        if (onCall)
            onCall(m_calls);
        // Equality rather than >= means only one call asks to cancel. Any later call returns false
        // again.
        return m_calls == m_cancelAt;
    }
    QStringList lines;
    // Receives the 1-based count of the yieldToUser call that is running.
    std::function<void(int)> onCall;

private:
    int m_cancelAt;
    int m_calls = 0;
};

// Builds a field definition for the staged table. The size is only given for String fields, and
// the other types keep the default 0.
FieldDef field(const QString &name, FieldType type, int size = 0)
{
    FieldDef f;
    f.name = name;
    f.type = type;
    f.size = size;
    return f;
}

// The staged customers: "code|name|limit" (an empty limit is NULL).
void fillStaged(MemoryTable &t, const QStringList &rows, const QString &extraField = {})
{
    // The auto-increment field is staged but never compared. rowsOf reads only code, name, limit,
    // source and sync from the online table.
    t.addField(field(QStringLiteral("cli_Auto"), FieldType::AutoInc));
    t.addField(field(QStringLiteral("cli_Codigo"), FieldType::String, 20));
    t.addField(field(QStringLiteral("cli_Nome"), FieldType::String, 200));
    t.addField(field(QStringLiteral("cli_Limite"), FieldType::Float));
    // The tests that pass an extra field name one that ZIR_Clientes lacks, "cli_Ausente". Every
    // record that carries it then fails on the server.
    if (!extraField.isEmpty())
        t.addField(field(extraField, FieldType::String, 10));
    t.open();
    // Each staged row gets its own auto value, 1000, 1001 and so on, in the order the rows are
    // given.
    int auto_ = 1000;
    for (const QString &row : rows) {
        // A row such as "1|Novo|" still splits into three parts, the last one empty, so p.at(2)
        // exists. A row with fewer than three parts would make at() fail.
        const QStringList p = row.split(QLatin1Char('|'));
        t.insert();
        t.setRawValue(QStringLiteral("cli_Auto"), auto_++);
        t.setValue(QStringLiteral("cli_Codigo"), p.at(0));
        // "@hostile" stands in for kHostile, so the expected lists stay readable. rowsOf maps the
        // text back to the same placeholder.
        t.setValue(QStringLiteral("cli_Nome"), p.at(1) == QLatin1String("@hostile") ? kHostile : p.at(1));
        // An empty limit leaves the field unset. In update mode the online row then keeps its old
        // limit, as in "1|Novo|5|V|0" from the load test.
        if (!p.at(2).isEmpty())
            t.setValue(QStringLiteral("cli_Limite"), p.at(2).toDouble());
        // Every staged row gets the same value in the extra field. What matters is that the column
        // exists, not what it holds.
        if (!extraField.isEmpty())
            t.setValue(extraField, QStringLiteral("x"));
        t.post();
    }
}

} // namespace

// Each test function, and each data row of it, starts from the tables that init rebuilds. The load
// under test opens its own session from deploy(). m_admin is a separate connection used only to
// seed the tables, change them and read them back.
class TstOnline : public QObject {
    Q_OBJECT

    MySqlTestDb *m_db = nullptr;
    // Opened once in initTestCase with the test database's connection string and closed in
    // cleanupTestCase. It is shared by every test and by the hooks that run during a load.
    Database m_admin;

    // Points at the test server. Host and port come from environment variables, while user,
    // password and database come from MySqlTestDb. loadRefused and tls change one field of a copy
    // of these settings.
    DeploySettings deploy() const
    {
        DeploySettings d;
        d.onlineHost = qEnvironmentVariable("ZIRA_TEST_MYSQL_HOST");
        d.onlinePort = qEnvironmentVariable("ZIRA_TEST_MYSQL_PORT");
        d.onlineUser = MySqlTestDb::user();
        d.onlinePassword = MySqlTestDb::password();
        d.onlineDatabase = m_db->name();
        return d;
    }

    // A load of customers for user 12, who logs in with the right password.
    OnlineLoadRequest request(bool updateOnly) const
    {
        OnlineLoadRequest r;
        r.targetTable = QStringLiteral("Clientes");
        r.targetPrefix = QStringLiteral("cli_");
        r.tableCaption = QStringLiteral("Clientes");
        // User 12 is the tenant whose rows the load replaces or updates. It is also the active
        // user that init seeds in ZIR_Usuarios.
        r.syncId = QStringLiteral("12");
        r.syncPassword = kPassword;
        // Checked against the minimum version in ZIR_Parametros. init leaves that table empty, so
        // only tests that insert a row there can refuse this version.
        r.programVersion = QStringLiteral("3.0.0.0");
        // With update mode, staged code 1 finds user 12's existing row "1|Antigo". Staged codes 4
        // and 5 find nothing and are inserted.
        r.matchKeys = QStringList{QStringLiteral("cli_Codigo")};
        r.updateOnly = updateOnly;
        r.deploy = deploy();
        return r;
    }

    // Rows of one online user: "code|name|limit|source|sync", by code.
    QStringList rowsOf(const QString &id)
    {
        QStringList rows;
        // The rows are filtered by a bound tenant id and ordered by code, so the same contents
        // always compare as the same list.
        QSqlQuery q = m_admin.select(QStringLiteral("SELECT cli_Codigo, cli_Nome, cli_Limite, cli_LPSource, "
                                                    "cli_LPSync FROM ZIR_Clientes WHERE cli_ID = :ID "
                                                    "ORDER BY cli_Codigo"),
                                     {{QStringLiteral("ID"), id}});
        while (q.next()) {
            QString name = q.value(1).toString();
            // Mapped back to the placeholder that fillStaged expands, so the expected rows can
            // name it.
            if (name == kHostile)
                name = QStringLiteral("@hostile");
            // A NULL limit becomes an empty field. User 12's seeded row 2 therefore reads
            // "2|Velho||X|1".
            rows << QStringList{q.value(0).toString(), name, q.value(2).isNull() ? QString() : q.value(2).toString(),
                                q.value(3).toString(), q.value(4).toString()}
                        .join(QLatin1Char('|'));
        }
        return rows;
    }

private slots:
    void initTestCase()
    {
        m_db = new MySqlTestDb;
        // Without the test server no test can run. QFAIL ends the whole test case here with the
        // server's error.
        if (!m_db->ok())
            QFAIL(qPrintable(m_db->error()));
        m_admin.open(m_db->connectionString());
    }

    void cleanupTestCase()
    {
        m_admin.close();
        delete m_db;
    }

    // Runs before every test function and every data row. It drops and recreates all four tables,
    // so a CHECK constraint, a dropped column or a rebuilt ZIR_Usuarios from one test never
    // reaches the next. The composite primary key lets users 12 and 99 both own code 1, and it
    // refuses a second code 4 for the same user. User 13 is seeded inactive. ZIR_Pedidos gives
    // user 12 the numbers 40 and 41 and user 99 the number 900, which the counter tests read.
    void init()
    {
        for (const char *sql : {
                 "DROP TABLE IF EXISTS ZIR_Clientes, ZIR_Pedidos, ZIR_Usuarios, ZIR_Parametros",
                 "CREATE TABLE ZIR_Clientes (cli_ID VARCHAR(20) NOT NULL, cli_Codigo VARCHAR(20) NOT NULL, "
                 "cli_Nome VARCHAR(200), cli_Limite DOUBLE NULL, cli_LPStamp DATETIME, cli_LPSource VARCHAR(1), "
                 "cli_LPSync INT, PRIMARY KEY (cli_ID, cli_Codigo)) CHARACTER SET utf8mb4",
                 "INSERT INTO ZIR_Clientes VALUES ('12','1','Antigo',5,'2001-01-01','X',1),"
                 "('12','2','Velho',NULL,'2001-01-01','X',1),('99','1','Outro',7,'2001-01-01','X',1),"
                 "('99','3','Terceiro',NULL,'2001-01-01','X',1)",
                 "CREATE TABLE ZIR_Pedidos (ped_ID VARCHAR(20), ped_Numero INT)",
                 "INSERT INTO ZIR_Pedidos VALUES ('12',40),('12',41),('99',900)",
                 "CREATE TABLE ZIR_Usuarios (usr_ID VARCHAR(20), usr_Senha VARCHAR(40), usr_Ativo TINYINT(1))",
                 "INSERT INTO ZIR_Usuarios VALUES ('12','pw''1;--',1),('13','x',0)",
                 "CREATE TABLE ZIR_Parametros (Versao_Minima VARCHAR(20))",
             })
            m_admin.exec(QString::fromUtf8(sql));
    }

    // The tenant column is the prefix plus "ID", except for OpcoesExtras. That table uses
    // opc_Sync_ID, and its name is matched whatever its case, as the two spellings show.
    void tenantColumn_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("column");
        QTest::newRow("Clientes") << "Clientes" << "cli_" << "cli_ID";
        QTest::newRow("Produtos") << "Produtos" << "pro_" << "pro_ID";
        QTest::newRow("OpcoesExtras") << "OpcoesExtras" << "opc_" << "opc_Sync_ID";
        QTest::newRow("OPCOESEXTRAS") << "OPCOESEXTRAS" << "opc_" << "opc_Sync_ID";
    }
    void tenantColumn()
    {
        QFETCH(QString, table);
        QFETCH(QString, prefix);
        QFETCH(QString, column);
        QCOMPARE(TenantColumn(table, prefix), column);
    }

    // Overwrite replaces only this user's rows; update renews matches and
    // keeps what was not staged; a cancel leaves an overwrite untouched.
    void load_data()
    {
        // The data rows, as worked cases. In "update", staged code 1 without a limit meets
        // "1|Antigo|5|X|1" and becomes "1|Novo|5|V|0": the new name, the kept limit, source V and
        // sync 0. Code 2 was not staged and stays "X|1". In "overwrite", only the staged rows
        // remain for user 12.
        QTest::addColumn<bool>("updateOnly");
        QTest::addColumn<QStringList>("staged");
        // Counted in yieldToUser calls, as ScriptedSink counts them.
        QTest::addColumn<int>("cancelAt"); // record whose yieldToUser call cancels; -1 none
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("done");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("refused");
        // The third row's name is the hostile text, so every mode also checks that it arrives
        // unchanged.
        const QStringList staged{QStringLiteral("1|Novo|"), QStringLiteral("4|Quatro|2.5"),
                                 QStringLiteral("5|@hostile|")};
        QTest::newRow("overwrite") << false << staged << -1
                                   << QStringList{"1|Novo||V|0", "4|Quatro|2.5|V|0", "5|@hostile||V|0"} << 99 << 3
                                   << "Base SZIR Online carregada!" << 0;
        QTest::newRow("update") << true << staged << -1
                                << QStringList{"1|Novo|5|V|0", "2|Velho||X|1", "4|Quatro|2.5|V|0", "5|@hostile||V|0"}
                                << 99 << 3 << "Base SZIR Online carregada!" << 0;
        // The cancel comes while the second record is sent: it still goes, the third not.
        QTest::newRow("overwrite cancelled") << false << staged << 2
                                             << QStringList{"1|Antigo|5|X|1", "2|Velho||X|1"} << 19 << 0
                                             << "Processo cancelado!" << 0;
        // An update keeps what it sent before the cancel. Codes 1 and 4 arrive and code 5 does
        // not, so doneCount is 2.
        QTest::newRow("update cancelled") << true << staged << 2
                                          << QStringList{"1|Novo|5|V|0", "2|Velho||X|1", "4|Quatro|2.5|V|0"} << 19
                                          << 2 << "Processo cancelado!" << 0;
        // Code 4 is staged twice. The second copy breaks the (cli_ID, cli_Codigo) primary key, so
        // 1 of the 3 records is refused and 2 are done, which the message counts.
        QTest::newRow("overwrite, one rejected")
            << false << QStringList{QStringLiteral("4|Quatro|"), QStringLiteral("4|Repetido|"), QStringLiteral("6|Seis|")}
            << -1 << QStringList{"4|Quatro||V|0", "6|Seis||V|0"} << 13 << 2
            << "Carga da base SZIR Online incompleta: 1 de 3 registros recusados!" << 1;
    }
    void load()
    {
        QFETCH(bool, updateOnly);
        QFETCH(QStringList, staged);
        QFETCH(int, cancelAt);
        QFETCH(QStringList, rows);
        QFETCH(int, phase);
        QFETCH(int, done);
        QFETCH(QString, message);
        QFETCH(int, refused);

        MemoryTable t(QStringLiteral("TabClientes"));
        fillStaged(t, staged);
        OnlineLoadRequest r = request(updateOnly);
        QTemporaryDir dir;
        // The refused file lives in a temporary directory, which is removed when dir goes out of
        // scope at the end of the test.
        r.refusedFile = dir.filePath(QStringLiteral("Clientes_recusados.csv"));
        // DATETIME keeps whole seconds, so the server can truncate a stamp written in this same
        // second. Example: now is 10:00:00.700 and the stored stamp is 10:00:00. With one second
        // taken off, the bound is 09:59:59.700 and the stamp still passes.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        ScriptedSink sink(cancelAt);
        const OnlineLoadOutcome out = LoadOnline(t, r, sink);

        QCOMPARE(rowsOf(QStringLiteral("12")), rows);
        QCOMPARE(rowsOf(QStringLiteral("99")), kOtherRows.split(QLatin1Char(';')));
        QCOMPARE(out.phase, phase);
        QCOMPARE(out.doneCount, done);
        QCOMPARE(out.eMessage, message);
        QCOMPARE(out.refused, refused);
        // The outcome message is also the last line that the load logs.
        QVERIFY(sink.lines.last().endsWith(message));
        // The refused file is created only when some record was refused, and the outcome names it
        // only then.
        QCOMPARE(QFile::exists(r.refusedFile), refused > 0);
        QCOMPARE(out.refusedFile, refused > 0 ? r.refusedFile : QString());
        if (refused > 0) {
            // The file holds one header row and then one row per refused record.
            QCOMPARE(test::Cp1252CsvRows(r.refusedFile).size(), 1 + refused);
            // The line just before the final message reports where the refused records were
            // written.
            QVERIFY(sink.lines.at(sink.lines.size() - 2).endsWith(QStringLiteral("Registros recusados gravados em ")
                                                                  + r.refusedFile));
        }
        QVERIFY(sink.lines.first().endsWith(QStringLiteral("Carregando base SZIR Online de Clientes")));
        // Every row the load wrote carries a fresh stamp.
        QSqlQuery q = m_admin.select(QStringLiteral("SELECT cli_LPStamp FROM ZIR_Clientes WHERE cli_LPSource = 'V'"));
        while (q.next())
            QVERIFY(q.value(0).toDateTime() >= before);
        // Checked on every line, the error lines included, for the database password of the deploy
        // settings.
        for (const QString &line : sink.lines)
            QVERIFY(!line.contains(MySqlTestDb::password()));
    }

    // A session lost in the middle of an overwrite leaves this user's rows as
    // they were: the server drops the unfinished transaction.
    void lostSessionRollsBack()
    {
        MemoryTable t(QStringLiteral("TabClientes"));
        fillStaged(t, {QStringLiteral("4|Quatro|"), QStringLiteral("5|Cinco|"), QStringLiteral("6|Seis|")});
        OnlineLoadRequest r = request(false);
        // The overwrite runs with no match keys.
        r.matchKeys.clear();
        ScriptedSink sink;
        // At the third yieldToUser call, every other session on the test database is killed. That
        // takes down the load's own session in the middle of its work. The admin session is left
        // out by CONNECTION_ID(), so it can still read the result.
        sink.onCall = [&](int call) {
            if (call != 3)
                return;
            QSqlQuery q = m_admin.select(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = :DB "
                                                        "AND ID <> CONNECTION_ID()"),
                                         {{QStringLiteral("DB"), m_db->name()}});
            while (q.next())
                m_admin.exec(QStringLiteral("KILL %1").arg(q.value(0).toLongLong()));
        };
        const OnlineLoadOutcome out = LoadOnline(t, r, sink);
        QCOMPARE(out.phase, 3);
        QCOMPARE(out.doneCount, 0);
        QVERIFY(!out.eMessage.isEmpty());
        // The deletion of user 12's rows never became permanent: both seeded rows are back
        // unchanged.
        QCOMPARE(rowsOf(QStringLiteral("12")), QStringList({"1|Antigo|5|X|1", "2|Velho||X|1"}));
        QCOMPARE(rowsOf(QStringLiteral("99")), kOtherRows.split(QLatin1Char(';')));
    }

    // An overwrite whose every record the server refused keeps this user's
    // rows: the deletion is rolled back and the load is a failure.
    void everyRecordRefused()
    {
        MemoryTable t(QStringLiteral("TabClientes"));
        // cli_Ausente is not a column of ZIR_Clientes, so both staged records are refused.
        fillStaged(t, {QStringLiteral("4|Quatro|"), QStringLiteral("5|Cinco|")}, QStringLiteral("cli_Ausente"));
        OnlineLoadRequest r = request(false);
        QTemporaryDir dir;
        r.refusedFile = dir.filePath(QStringLiteral("Clientes_recusados.csv"));
        ScriptedSink sink;
        const OnlineLoadOutcome out = LoadOnline(t, r, sink);
        QCOMPARE(out.phase, int(Phase::OnlineLoad));
        QCOMPARE(out.doneCount, 0);
        QCOMPARE(out.refused, 2);
        QCOMPARE(out.eMessage, QStringLiteral("Carga da base SZIR Online desfeita: todos os 2 registros foram "
                                              "recusados e a tabela ficou como estava!"));
        // One header row plus the two refused records.
        QCOMPARE(test::Cp1252CsvRows(r.refusedFile).size(), 3);
        QCOMPARE(rowsOf(QStringLiteral("12")), QStringList({"1|Antigo|5|X|1", "2|Velho||X|1"}));
        QCOMPARE(rowsOf(QStringLiteral("99")), kOtherRows.split(QLatin1Char(';')));
    }

    // Records travel in batches: one the server refuses in the middle of a
    // batch is reported alone, and the records around it arrive.
    void refusedInBatch_data()
    {
        // In "update, refused row found", code 2 already exists and its update is refused, so
        // "2|Velho||X|1" stays as seeded. In "update, refused row new", the refused code 4 is
        // simply absent. In both cases codes 1 and 6 arrive.
        QTest::addColumn<bool>("updateOnly");
        QTest::addColumn<QString>("refusedCode");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("overwrite") << false << "4" << QStringList{"1|Novo||V|0", "6|Seis||V|0"};
        QTest::newRow("update, refused row found") << true << "2"
                                                   << QStringList{"1|Novo|5|V|0", "2|Velho||X|1", "6|Seis||V|0"};
        QTest::newRow("update, refused row new") << true << "4"
                                                 << QStringList{"1|Novo|5|V|0", "2|Velho||X|1", "6|Seis||V|0"};
    }
    void refusedInBatch()
    {
        QFETCH(bool, updateOnly);
        QFETCH(QString, refusedCode);
        QFETCH(QStringList, rows);
        // The server refuses any row named 'Recusado'. init drops the table, so the constraint
        // lasts only for this test.
        m_admin.exec(QStringLiteral("ALTER TABLE ZIR_Clientes ADD CONSTRAINT nome_aceito CHECK (cli_Nome <> 'Recusado')"));
        MemoryTable t(QStringLiteral("TabClientes"));
        // The refused record sits between two good ones, so it travels in the same batch as they
        // do.
        fillStaged(t, {QStringLiteral("1|Novo|"), refusedCode + QStringLiteral("|Recusado|"), QStringLiteral("6|Seis|")});
        OnlineLoadRequest r = request(updateOnly);
        QTemporaryDir dir;
        r.refusedFile = dir.filePath(QStringLiteral("Clientes_recusados.csv"));
        ScriptedSink sink;
        const OnlineLoadOutcome out = LoadOnline(t, r, sink);
        QCOMPARE(out.phase, int(Phase::Undelivered));
        QCOMPARE(out.doneCount, 2);
        QCOMPARE(out.refused, 1);
        // The constraint's name appears in exactly one log line, so the refused record is reported
        // alone and the batch is not reported as a whole.
        QCOMPARE(sink.lines.filter(QStringLiteral("nome_aceito")).size(), 1);
        const QList<QStringList> refused = test::Cp1252CsvRows(r.refusedFile);
        QCOMPARE(refused.size(), 2);
        // Finds the cli_Codigo column in the header row and checks that the one refused row is the
        // record that was refused.
        QCOMPARE(refused.at(1).at(refused.at(0).indexOf(QStringLiteral("cli_Codigo"))), refusedCode);
        QCOMPARE(rowsOf(QStringLiteral("12")), rows);
        QCOMPARE(rowsOf(QStringLiteral("99")), kOtherRows.split(QLatin1Char(';')));
    }

    // Text that would break a statement written out by hand arrives as it
    // was staged, on rows found and new ones, all in one batch: a batch the
    // server refused would go a record at a time, one prepared statement each.
    void awkwardTextRoundTrips_data()
    {
        QTest::addColumn<bool>("updateOnly");
        // With NO_BACKSLASH_ESCAPES a backslash inside a string literal is an ordinary character.
        // Text escaped by hand for one mode would then arrive changed in the other.
        QTest::addColumn<bool>("noBackslashEscapes"); // a server where \\ is an ordinary character
        QTest::newRow("overwrite") << false << false;
        QTest::newRow("update") << true << false;
        QTest::newRow("overwrite, no backslash escapes") << false << true;
        QTest::newRow("update, no backslash escapes") << true << true;
    }
    void awkwardTextRoundTrips()
    {
        QFETCH(bool, updateOnly);
        QFETCH(bool, noBackslashEscapes);
        // Only the global mode is changed. That mode applies to sessions opened later, such as the
        // load's own, while m_admin's session keeps its mode.
        QSqlQuery modeQuery = m_admin.select(QStringLiteral("SELECT @@GLOBAL.sql_mode"));
        QVERIFY(modeQuery.next());
        const QString mode = modeQuery.value(0).toString();
        // The guard restores the global mode when the function returns, including the early return
        // that a failing QCOMPARE makes. Without it, the mode would leak into the other tests on
        // the server.
        const auto restoreMode = qScopeGuard([&] {
            m_admin.exec(QStringLiteral("SET GLOBAL sql_mode = :m"), {{QStringLiteral("m"), mode}});
        });
        if (noBackslashEscapes) {
            m_admin.exec(QStringLiteral("SET GLOBAL sql_mode = :m"),
                         {{QStringLiteral("m"), mode + QStringLiteral(",NO_BACKSLASH_ESCAPES")}});
        }
        // Each name is one hazard for hand-written SQL or for the transport: quotes, backslashes,
        // a trailing backslash, LIKE wildcards, an embedded NUL, control characters, accented
        // text, and a character outside the Basic Multilingual Plane. The last one needs the
        // table's utf8mb4 character set.
        const QStringList names{
            kHostile,
            QStringLiteral("fim com barra\\"),
            QStringLiteral("\\'); DELETE FROM ZIR_Clientes; -- "),
            QStringLiteral("'' \\\\' \\n \\0 \\Z %_"),
            QStringLiteral("nul") + QChar(0) + QStringLiteral("dentro"),
            QStringLiteral("linha\nnova\r\ttab \x1a"),
            QStringLiteral("Ação, coração, pão — “aspas” ü ñ €"),
            QString::fromUtf8("emoji 😀 fora do plano básico"),
            QStringLiteral("\"duplas\" e `crases`"),
            QStringLiteral("  espaços  "),
        };
        // This staged table has only code and name, with no auto or limit field.
        MemoryTable t(QStringLiteral("TabClientes"));
        t.addField(field(QStringLiteral("cli_Codigo"), FieldType::String, 20));
        t.addField(field(QStringLiteral("cli_Nome"), FieldType::String, 200));
        t.open();
        for (int i = 0; i < names.size(); ++i) {
            t.insert();
            // "2" is a row user 12 already has.
            t.setValue(QStringLiteral("cli_Codigo"), i == 0 ? QStringLiteral("2") : QString::number(10 + i));
            t.setValue(QStringLiteral("cli_Nome"), names.at(i));
            t.post();
        }
        // Reads the server-wide Com_stmt_prepare counter, or -1 if the status row is missing. It
        // counts statements prepared by every session, this one included.
        const auto prepared = [this] {
            QSqlQuery q = m_admin.select(QStringLiteral("SHOW GLOBAL STATUS LIKE 'Com_stmt_prepare'"));
            return q.next() ? q.value(1).toLongLong() : -1;
        };
        const qint64 preparedBefore = prepared();
        ScriptedSink sink;
        const OnlineLoadOutcome out = LoadOnline(t, request(updateOnly), sink);
        QCOMPARE(out.eMessage, QStringLiteral("Base SZIR Online carregada!"));
        QCOMPARE(out.doneCount, int(names.size()));
        // Sending one prepared statement per record would raise the counter by at least ten. Fewer
        // prepares than records shows that the batch was sent whole.
        QVERIFY2(prepared() - preparedBefore < names.size(), "the batch went a record at a time");

        QSqlQuery q = m_admin.select(QStringLiteral("SELECT cli_Codigo, cli_Nome FROM ZIR_Clientes WHERE cli_ID = '12' "
                                                    "AND cli_LPSource = 'V'"));
        QMap<QString, QString> loaded;
        while (q.next())
            loaded.insert(q.value(0).toString(), q.value(1).toString());
        // All ten names arrived with source V, each under its own code.
        QCOMPARE(loaded.size(), names.size());
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(loaded.value(i == 0 ? QStringLiteral("2") : QString::number(10 + i)), names.at(i));
        QCOMPARE(rowsOf(QStringLiteral("99")), kOtherRows.split(QLatin1Char(';')));
    }

    // A lookup that fails skips its record and says why.
    void lookupFailureIsLogged()
    {
        MemoryTable t(QStringLiteral("TabClientes"));
        fillStaged(t, {QStringLiteral("7|Sete|")}, QStringLiteral("cli_Ausente"));
        // An update that matches on a column ZIR_Clientes lacks, so the lookup query for the
        // record fails.
        OnlineLoadRequest r = request(true);
        r.matchKeys = QStringList{QStringLiteral("cli_Ausente")};
        ScriptedSink sink;
        const OnlineLoadOutcome out = LoadOnline(t, r, sink);
        QCOMPARE(out.doneCount, 0);
        QCOMPARE(out.refused, 1);
        QCOMPARE(out.phase, int(Phase::Undelivered));
        // The failed record changed nothing: user 12 still has its two seeded rows.
        QCOMPARE(rowsOf(QStringLiteral("12")).size(), 2);
        const QStringList failed = sink.lines.filter(QStringLiteral("a consulta à base falhou"));
        QCOMPARE(failed.size(), 1);
        // The logged reason names the column that the failing lookup used.
        QVERIFY2(failed.first().contains(QStringLiteral("cli_Ausente")), qPrintable(failed.first()));
    }

    void loadRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message"); // a part of the final message
        // The first four rows fail on the deploy settings. "wrong password" reaches the server and
        // fails there, and "missing CA" names a CA file that does not exist.
        QTest::newRow("no host") << "host" << "" << "[Deploy] OnlineHost não definido";
        QTest::newRow("no database") << "database" << "" << "[Deploy] OnlineDatabase não definido";
        QTest::newRow("no password") << "password" << "" << "[Deploy] OnlinePassword não definido";
        QTest::newRow("bad port") << "port" << "http" << "[Deploy] OnlinePort \"http\" não é uma porta";
        QTest::newRow("wrong password") << "password" << "S3nha;Errada'x" << "Access denied";
        QTest::newRow("missing CA") << "ca" << "/nonexistent/ca.pem" << "OnlineCaFile";
    }
    void loadRefused()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, message);
        // Starts from working settings and spoils exactly the one value that the key names.
        DeploySettings d = deploy();
        if (key == QLatin1String("host"))
            d.onlineHost = value;
        else if (key == QLatin1String("database"))
            d.onlineDatabase = value;
        else if (key == QLatin1String("password"))
            d.onlinePassword = value;
        else if (key == QLatin1String("port"))
            d.onlinePort = value;
        else if (key == QLatin1String("ca"))
            d.onlineCaFile = value;
        MemoryTable t(QStringLiteral("TabClientes"));
        fillStaged(t, {QStringLiteral("8|Oito|")});
        OnlineLoadRequest r = request(false);
        r.deploy = d;
        ScriptedSink sink;
        const OnlineLoadOutcome out = LoadOnline(t, r, sink);
        QCOMPARE(out.phase, 3);
        QVERIFY2(out.eMessage.contains(message), qPrintable(out.eMessage));
        QCOMPARE(rowsOf(QStringLiteral("12")).size(), 2);
        // An empty password is skipped because every line contains the empty string.
        if (!d.onlinePassword.isEmpty()) {
            for (const QString &line : sink.lines)
                QVERIFY(!line.contains(d.onlinePassword));
        }
    }

    // The load starts with the login: a user the server refuses changes no
    // row, not even in overwrite mode, and the login's message ends the load.
    void loadLogsInFirst_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        // "-" leaves ZIR_Parametros empty, so the version check does not refuse the program.
        QTest::addColumn<QString>("minimum"); // ZIR_Parametros; "-" no row
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << "12" << "errada" << "-" << "Acesso inválido!";
        QTest::newRow("no password") << "12" << "" << "-" << "Acesso inválido!";
        QTest::newRow("unknown user") << "14" << "x" << "-" << "Acesso inválido!";
        QTest::newRow("inactive user") << "13" << "x" << "-" << "Usuário inativo!";
        QTest::newRow("outdated program") << "12" << kPassword << "3.0.0.1" << kOutdated;
    }
    void loadLogsInFirst()
    {
        QFETCH(QString, id);
        QFETCH(QString, password);
        QFETCH(QString, minimum);
        QFETCH(QString, message);
        if (minimum != QLatin1String("-"))
            m_admin.exec(QStringLiteral("INSERT INTO ZIR_Parametros VALUES (:V)"), {{QStringLiteral("V"), minimum}});
        // User 13 owns rows too, so an inactive user's rows are watched as well.
        m_admin.exec(QStringLiteral("INSERT INTO ZIR_Clientes VALUES ('13','1','Treze',NULL,'2001-01-01','X',1)"));
        MemoryTable t(QStringLiteral("TabClientes"));
        fillStaged(t, {QStringLiteral("4|Quatro|")});
        OnlineLoadRequest r = request(false);
        r.syncId = id;
        r.syncPassword = password;
        ScriptedSink sink;
        const OnlineLoadOutcome out = LoadOnline(t, r, sink);
        // A refused login stops the load before anything is sent, so doneCount is 0 for every row.
        QCOMPARE(out.phase, int(Phase::OnlineLoad));
        QCOMPARE(out.doneCount, 0);
        QCOMPARE(out.eMessage, message);
        QVERIFY2(sink.lines.last().endsWith(message), qPrintable(sink.lines.last()));
        QCOMPARE(rowsOf(QStringLiteral("12")), QStringList({"1|Antigo|5|X|1", "2|Velho||X|1"}));
        QCOMPARE(rowsOf(QStringLiteral("13")), QStringList{"1|Treze||X|1"});
        QCOMPARE(rowsOf(QStringLiteral("99")), kOtherRows.split(QLatin1Char(';')));
    }

    // The active flag read as the server declares it: a BIT comes as bytes.
    void activeFlag_data()
    {
        // The loop gives each column type a 0 row, which is refused, and a 1 row, which is
        // accepted. In "BIT(8) 128" only the high bit is set, and the user must still count as
        // active. A NULL flag counts as inactive.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        for (const char *type : {"BIT(1)", "TINYINT(1)", "BIT(8)"}) {
            const QByteArray name(type);
            QTest::newRow(name + " 0") << QString::fromLatin1(type) << "0" << false;
            QTest::newRow(name + " 1") << QString::fromLatin1(type) << "1" << true;
        }
        QTest::newRow("BIT(8) 128") << "BIT(8)" << "128" << true;
        QTest::newRow("TINYINT(1) NULL") << "TINYINT(1)" << "NULL" << false;
    }
    void activeFlag()
    {
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        // The type comes from the table above, the value is a number: no user text reaches SQL.
        m_admin.exec(QStringLiteral("DROP TABLE ZIR_Usuarios"));
        m_admin.exec(QStringLiteral("CREATE TABLE ZIR_Usuarios (usr_ID VARCHAR(20), usr_Senha VARCHAR(40), usr_Ativo %1)")
                         .arg(type));
        // The flag value is put into the SQL text as given by the table, which may be the literal
        // NULL. The password is bound.
        m_admin.exec(QStringLiteral("INSERT INTO ZIR_Usuarios VALUES ('12', :P, %1)").arg(value),
                     {{QStringLiteral("P"), kPassword}});
        OnlineConnection iConn;
        QString OnlineLoginMessage;
        QCOMPARE(AutenticaUsuarioOnline(iConn, deploy(), QStringLiteral("12"), kPassword, QStringLiteral("3.0.0.0"),
                                        OnlineLoginMessage),
                 accepted);
        // A refused login leaves the inactive-user message, and an accepted one leaves the message
        // empty.
        QCOMPARE(OnlineLoginMessage, accepted ? QString() : QStringLiteral("Usuário inativo!"));

        // The load follows the same reading: an inactive user's rows stay.
        MemoryTable t(QStringLiteral("TabClientes"));
        fillStaged(t, {QStringLiteral("4|Quatro|")});
        ScriptedSink sink;
        const OnlineLoadOutcome out = LoadOnline(t, request(false), sink);
        // When accepted, the overwrite leaves user 12 only the staged code 4, so one row remains.
        // When refused, both seeded rows stay.
        QCOMPARE(out.phase, accepted ? int(Phase::Complete) : int(Phase::OnlineLoad));
        QCOMPARE(rowsOf(QStringLiteral("12")).size(), accepted ? 1 : 2);
    }

    // A table without the columns sent refuses every record: each one goes
    // to the refused file with its values and the server's message, and the
    // load does not call itself loaded.
    void refusedRecordsFile()
    {
        // Without cli_Limite on the server, any record that sends a limit is refused.
        m_admin.exec(QStringLiteral("ALTER TABLE ZIR_Clientes DROP COLUMN cli_Limite"));
        MemoryTable t(QStringLiteral("TabClientes"));
        fillStaged(t, {QStringLiteral("4|@hostile|2.5"), QStringLiteral("5|Cinco|1"), QStringLiteral("6|Seis|")});
        OnlineLoadRequest r = request(true);
        QTemporaryDir dir;
        r.refusedFile = dir.filePath(QStringLiteral("Clientes_recusados_20240131153005.csv"));
        ScriptedSink sink;
        // In update mode, records 4 and 5 carry a limit and are refused. Record 6 has none, so no
        // cli_Limite is sent for it and it arrives. That gives one done and two refused.
        const OnlineLoadOutcome out = LoadOnline(t, r, sink);
        QCOMPARE(out.phase, int(Phase::Undelivered));
        QCOMPARE(out.doneCount, 1);
        QCOMPARE(out.refused, 2);
        QCOMPARE(out.refusedFile, r.refusedFile);
        QCOMPARE(out.eMessage, QStringLiteral("Carga da base SZIR Online incompleta: 2 de 3 registros recusados!"));
        QSqlQuery codes = m_admin.select(QStringLiteral("SELECT cli_Codigo FROM ZIR_Clientes WHERE cli_ID = '12' "
                                                        "ORDER BY cli_Codigo"));
        QStringList arrived;
        while (codes.next())
            arrived << codes.value(0).toString();
        // Codes 1 and 2 are user 12's seeded rows, which an update keeps.
        QCOMPARE(arrived, QStringList({"1", "2", "6"})); // 6 had no limit to send

        const QList<QStringList> rows = test::Cp1252CsvRows(r.refusedFile);
        QCOMPARE(rows.size(), 3);
        // The header lists the staged fields other than the auto field, then a "Motivo" column for
        // the server's message.
        QCOMPARE(rows.at(0), QStringList({"cli_Codigo", "cli_Nome", "cli_Limite", "Motivo"}));
        // The hostile name comes back unchanged from the Cp1252 CSV, as do its number and its
        // limit.
        QCOMPARE(rows.at(1).mid(0, 3), QStringList({"4", kHostile, "2.5"}));
        QCOMPARE(rows.at(2).mid(0, 3), QStringList({"5", "Cinco", "1"}));
        for (const QStringList &row : rows.mid(1)) {
            QCOMPARE(row.size(), 4);
            // Every refused row has exactly four fields, and its reason names the missing column.
            QVERIFY2(row.at(3).contains(QStringLiteral("cli_Limite")), qPrintable(row.at(3)));
        }
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QFileInfo(r.refusedFile).fileName()});
        QVERIFY(sink.lines.filter(QStringLiteral("Registros recusados gravados em ") + r.refusedFile).size() == 1);
    }

    void login_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("minimum"); // ZIR_Parametros; "-" no row
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        const QString outdated = kOutdated;
        QTest::newRow("accepted") << "12" << "pw'1;--" << "-" << true << "";
        QTest::newRow("equal minimum, blanks") << "12" << "pw'1;--" << " 3.0.0.0 " << true << "";
        QTest::newRow("lower minimum") << "12" << "pw'1;--" << "2.9.8.0" << true << "";
        QTest::newRow("higher minimum") << "12" << "pw'1;--" << "3.0.0.1" << false << outdated;
        QTest::newRow("wrong password") << "12" << "pw" << "-" << false << "Acesso inválido!";
        // The classic quote trick in the password field matches no user, so the password is
        // treated as data.
        QTest::newRow("injected password") << "12" << "' OR '1'='1" << "-" << false << "Acesso inválido!";
        QTest::newRow("unknown user") << "14" << "x" << "-" << false << "Acesso inválido!";
        QTest::newRow("inactive") << "13" << "x" << "-" << false << "Usuário inativo!";
    }
    void login()
    {
        QFETCH(QString, id);
        QFETCH(QString, password);
        QFETCH(QString, minimum);
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        if (minimum != QLatin1String("-"))
            m_admin.exec(QStringLiteral("INSERT INTO ZIR_Parametros VALUES (:V)"), {{QStringLiteral("V"), minimum}});
        OnlineConnection iConn;
        // Starts as "old" so the test proves the login always overwrites the message, and leaves
        // it empty on success.
        QString OnlineLoginMessage = QStringLiteral("old");
        QCOMPARE(AutenticaUsuarioOnline(iConn, deploy(), id, password, QStringLiteral("3.0.0.0"), OnlineLoginMessage),
                 accepted);
        QCOMPARE(OnlineLoginMessage, message);
        // The connection stays open only after a login that was accepted.
        QCOMPARE(iConn.isOpen(), accepted);
    }

    void loginWithoutServer()
    {
        DeploySettings d = deploy();
        // The database password is wrong, so the connection itself fails before any user check.
        d.onlinePassword = QStringLiteral("N@o-E-Esta;");
        OnlineConnection iConn;
        QString OnlineLoginMessage;
        QVERIFY(!AutenticaUsuarioOnline(iConn, d, QStringLiteral("12"), QStringLiteral("pw'1;--"),
                                        QStringLiteral("3.0.0.0"), OnlineLoginMessage));
        // The failure message starts with the fixed prefix, and the password never appears in it.
        QVERIFY2(OnlineLoginMessage.startsWith(QStringLiteral("Sem acesso online!")), qPrintable(OnlineLoginMessage));
        QVERIFY(!OnlineLoginMessage.contains(d.onlinePassword));
        QVERIFY(!iConn.isOpen());
    }

    // With the server's CA named the session is encrypted; a certificate
    // that CA did not sign is refused.
    void tls_data()
    {
        QTest::addColumn<QString>("ca");
        QTest::addColumn<bool>("connects");
        // "@server" uses the CA named by ZIRA_TEST_MYSQL_CA. "@other" uses a freshly made
        // self-signed certificate that did not sign the server's certificate.
        QTest::newRow("server's CA") << "@server" << true;
        QTest::newRow("another CA") << "@other" << false;
    }
    void tls()
    {
        QFETCH(QString, ca);
        QFETCH(bool, connects);
        QTemporaryDir dir;
        QString caFile = qEnvironmentVariable("ZIRA_TEST_MYSQL_CA");
        // Without that variable the test server runs without TLS, so neither row can be checked.
        if (caFile.isEmpty())
            QFAIL("ZIRA_TEST_MYSQL_CA is not set: the test MariaDB runs without TLS (is openssl installed?)");
        if (ca == QLatin1String("@other")) {
            caFile = dir.filePath(QStringLiteral("other-ca.pem"));
            QProcess openssl;
            // Makes a self-signed certificate with a new RSA key, no passphrase and one day of
            // validity. It is written into the temporary directory, which removes it afterwards.
            openssl.start(QStringLiteral("openssl"),
                          {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                           QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                           QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                           QStringLiteral("-keyout"), dir.filePath(QStringLiteral("other-key.pem")),
                           QStringLiteral("-out"), caFile});
            // Waits up to 30 seconds for openssl, then requires that it succeeded.
            QVERIFY(openssl.waitForFinished(30000));
            QCOMPARE(openssl.exitCode(), 0);
        }
        DeploySettings d = deploy();
        d.onlineCaFile = caFile;
        OnlineConnection conn;
        QString error;
        // open reports failure by throwing DbError. Its message is kept so it can be checked
        // against connects and for the password.
        try {
            conn.open(d);
        } catch (const DbError &e) {
            error = e.message();
        }
        QVERIFY2(error.isEmpty() == connects, qPrintable(error));
        QVERIFY(!error.contains(d.onlinePassword));
        if (connects) {
            QSqlQuery q(conn.handle());
            // A non-empty Ssl_cipher for this session shows that its traffic is encrypted.
            QVERIFY(q.exec(QStringLiteral("SHOW STATUS LIKE 'Ssl_cipher'")));
            QVERIFY(q.next());
            QVERIFY(!q.value(1).toString().isEmpty());
        }
    }

    // The staging counters follow this user's online rows only, the code
    // compared as text.
    void ctrlUltimos_data()
    {
        // Worked cases. In "lower options", the stored code "1" and number 40 rise to user 12's
        // online maximums: code "2" from codes 1 and 2, and order 41. In "higher options stay",
        // the stored "9" and 950 are kept over user 99's "3" and 900. In "quoted id", the quoted
        // id matches no rows, so the stored empty code and 0 stay.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("storedCode");
        QTest::addColumn<int>("storedNumber");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("number");
        QTest::newRow("empty options") << "12" << "" << 0 << "2" << 41;
        QTest::newRow("lower options") << "12" << "1" << 40 << "2" << 41;
        QTest::newRow("higher options stay") << "99" << "9" << 950 << "9" << 950;
        QTest::newRow("other tenant") << "99" << "" << 0 << "3" << 900;
        QTest::newRow("quoted id") << "12' OR '1'='1" << "" << 0 << "" << 0;
    }
    void ctrlUltimos()
    {
        QFETCH(QString, id);
        QFETCH(QString, storedCode);
        QFETCH(int, storedNumber);
        QFETCH(QString, code);
        QFETCH(int, number);
        QTemporaryDir dir;
        // ZIRA_HOME points at this row's temporary directory. qputenv changes the whole process
        // until the next row sets it again.
        qputenv("ZIRA_HOME", dir.path().toUtf8());
        TDados dados(DetectInstalledProviders());
        // The staging database is a new file in the temporary directory, so each row starts from
        // it.
        dados.StagingParameters.database = dir.filePath(QStringLiteral("staging.mdb"));
        QVERIFY(dados.OpenAllDatabase(true));
        StagingTable *opcoes = dados.GetTTable(QStringLiteral("TabOpcoes"));
        QVERIFY(opcoes);
        if (!opcoes->isOpen())
            opcoes->open();
        // Edits the options record if there is one, and otherwise inserts it, so the stored values
        // below are the ones compared against.
        if (opcoes->hasRecord())
            opcoes->edit();
        else
            opcoes->insert();
        opcoes->setValue(QStringLiteral("opc_MaiorCodCliente"), storedCode);
        opcoes->setValue(QStringLiteral("opc_Pedido"), storedNumber);
        opcoes->post();

        OnlineConnection conn;
        // The connection is handed over closed, and AtualizarCtrlUltimos opens it itself.
        AtualizarCtrlUltimos(dados, conn, deploy(), id);
        QVERIFY(!conn.isOpen()); // opened for the update, closed again
        QCOMPARE(opcoes->value(QStringLiteral("opc_MaiorCodCliente")).toString(), code);
        QCOMPARE(opcoes->value(QStringLiteral("opc_Pedido")).toInt(), number);
        dados.CloseAllDatabase();
    }

    // The id is bound, so a quote in it finds nothing instead of every row.
    void counters_data()
    {
        // Reads user-specific maximums: the highest client code and the highest order number. An
        // id with no rows, or one with a quote, gives an empty code and -1.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("code");
        QTest::addColumn<qlonglong>("number");
        QTest::newRow("12") << "12" << "2" << 41LL;
        QTest::newRow("99") << "99" << "3" << 900LL;
        QTest::newRow("quoted") << "12' OR '1'='1" << "" << -1LL;
        QTest::newRow("unknown") << "77" << "" << -1LL;
    }
    void counters()
    {
        QFETCH(QString, id);
        QFETCH(QString, code);
        QFETCH(qlonglong, number);
        OnlineConnection conn;
        // Unlike AtualizarCtrlUltimos, ReadOnlineCounters is given a connection that is already
        // open.
        conn.open(deploy());
        const OnlineCounters c = ReadOnlineCounters(conn, id);
        QCOMPARE(c.maxCodigo, code);
        QCOMPARE(c.maxNumero, number);
    }
};

// Runs the tests without a GUI application object. The .moc include is needed because TstOnline is
// declared with Q_OBJECT inside this .cpp file.
QTEST_GUILESS_MAIN(TstOnline)
#include "tst_online.moc"
