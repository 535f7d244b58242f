/*
 * Runs the database layer against a live MySQL server that MySqlTestDb provides. The slots cover
 * connection checks and strings, the server's database list, how columns and keys are read back,
 * UTF-8 storage, reuse of a prepared statement, read timeouts through a stalling proxy, and
 * batches and transactions. initTestCase must succeed first: it points ZIRA_HOME at a temporary
 * directory and builds m_db, whose providers, name and connection strings every slot reads. Each
 * slot opens its own Database on that same server database, so tables made in one slot are still
 * there in later ones.
 */
#include "../common_test/mysql_test_db.h"
#include "loopback.h"

#include "db/connection.h"
#include "db/database.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zira;
using zira::test::MySqlTestDb;

// Test object run by QTest. Slots run in declaration order, and all of them share the one server
// database held by m_db.
class TestMySql : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Built in initTestCase after ZIRA_HOME is set. If it cannot be built, QFAIL stops the run, so
    // the other slots can dereference it without checking.
    std::unique_ptr<MySqlTestDb> m_db;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Set before MySqlTestDb is constructed, so that anything reading ZIRA_HOME during
        // construction sees the temporary directory.
        qputenv("ZIRA_HOME", m_home.path().toUtf8());
        m_db = std::make_unique<MySqlTestDb>();
        // A failure in initTestCase makes QTest skip every other slot, so this one error message
        // is all the run reports.
        if (!m_db->ok())
            QFAIL(qPrintable(m_db->error()));
    }
    // Resetting here destroys the test database object before the test object itself goes away,
    // while m_home still exists.
    void cleanupTestCase() { m_db.reset(); }

    void testConnection()
    {
        const Providers &p = m_db->providers();
        const QString server = MySqlTestDb::server();
        QVERIFY(TestConnection(p, "MYSQL", server, false, MySqlTestDb::user(), MySqlTestDb::password(), m_db->name()));
        QVERIFY(TestConnection(p, "MYSQL", server, false, MySqlTestDb::user(), MySqlTestDb::password(), QString()));
        // A wrong password, a database that does not exist, and the lower-case provider name
        // "mysql" must each make TestConnection report false rather than throw.
        QVERIFY(!TestConnection(p, "MYSQL", server, false, MySqlTestDb::user(), MySqlTestDb::password() + "x",
                                m_db->name()));
        QVERIFY(!TestConnection(p, "MYSQL", server, false, MySqlTestDb::user(), MySqlTestDb::password(),
                                "zir_test_nao_existe"));
        // Only "MYSQL" is accepted, so the provider name is matched with case.
        QVERIFY(!TestConnection(p, "mysql", server, false, MySqlTestDb::user(), MySqlTestDb::password(), m_db->name()));
    }

    void wrongPasswordCarriesTheServerMessage()
    {
        Database db;
        try {
            // The password holds ';' and braces. The caught error must carry the server's "Access
            // denied" text, which shows the string reached the server instead of failing while it
            // was being built.
            db.open(CreateStringConnection(m_db->providers(), "MYSQL", MySqlTestDb::server(), false,
                                           MySqlTestDb::user(), "errada;{}", m_db->name()));
            QFAIL("connected with a wrong password");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains("Access denied"), qPrintable(e.message()));
        }
        // After a failed open the Database must not report itself open.
        QVERIFY(!db.isOpen());
    }

    void databasesOnServer()
    {
        // serverConnectionString names no database. The list must still include the test database
        // and the server's own information_schema.
        const QStringList names = DatabasesOnServer(m_db->providers(), m_db->serverConnectionString());
        QVERIFY2(names.contains(m_db->name()), qPrintable(names.join(", ")));
        QVERIFY(names.contains("information_schema"));

        // Works on a copy of the providers. A login the server refuses yields an empty list
        // instead of an exception.
        Providers wrong = m_db->providers();
        const QString bad = CreateStringConnection(wrong, "MYSQL", MySqlTestDb::server(), false, MySqlTestDb::user(),
                                                   "errada", QString());
        QVERIFY(DatabasesOnServer(wrong, bad).isEmpty());
    }

    void openReportsTheEngine()
    {
        Database db;
        db.open(m_db->connectionString());
        QVERIFY(db.isOpen());
        QCOMPARE(db.engine(), Engine::MySQL);
        QSqlQuery q = db.select("SELECT DATABASE()");
        QVERIFY(q.next());
        // DATABASE() returning the test database's name shows that the connection string selected
        // it at open time.
        QCOMPARE(q.value(0).toString(), m_db->name());
    }

    void columnsAndKeys()
    {
        Database db;
        db.open(m_db->connectionString());
        // The primary key lists prc_Tabela before prc_Seq, the reverse of the column order. This
        // is what lets the checks below tell key order apart from column order.
        db.exec("CREATE TABLE Precos (prc_Seq INT NOT NULL, prc_Tabela VARCHAR(10) NOT NULL, "
                "prc_Valor DECIMAL(19,4) DEFAULT 0, prc_Ativo BIT DEFAULT 1, prc_Obs VARCHAR(20) DEFAULT 'x', "
                "prc_Data DATETIME NULL, PRIMARY KEY (prc_Tabela, prc_Seq)) ENGINE=InnoDB");
        db.exec("CREATE TABLE LogDados (log_ID INT NOT NULL AUTO_INCREMENT PRIMARY KEY, log_Texto TEXT NOT NULL)");
        db.exec("CREATE TABLE Semchave (a INT)");

        // The expected list is alphabetical, not the creation order (Precos, LogDados, Semchave).
        QCOMPARE(db.userTables(), (QStringList{"LogDados", "Precos", "Semchave"}));
        QVERIFY(db.hasTable("precos"));
        QVERIFY(!db.hasTable("user")); // tables of other databases are not ours

        // Key columns come back in key order: prc_Tabela, then prc_Seq.
        QCOMPARE(db.primaryKey("Precos"), (QStringList{"prc_Tabela", "prc_Seq"}));
        QCOMPARE(db.primaryKey("PRECOS"), (QStringList{"prc_Tabela", "prc_Seq"}));
        QCOMPARE(db.primaryKey("LogDados"), QStringList{"log_ID"});
        // A table with no key and a table that does not exist both give an empty list rather than
        // an error.
        QVERIFY(db.primaryKey("Semchave").isEmpty());
        QVERIFY(db.primaryKey("NaoExiste").isEmpty());

        const QList<ColumnInfo> cols = db.columns("Precos");
        QCOMPARE(cols.size(), 6);
        QCOMPARE(cols[0].name, QStringLiteral("prc_Seq"));
        // Only the prefix is checked, which leaves the server free to report INT with a display
        // width after it.
        QVERIFY(cols[0].declaredType.startsWith("INT"));
        QVERIFY(cols[0].notNull);
        QVERIFY(!cols[0].hasDefault);
        QCOMPARE(cols[0].pkPosition, 2);
        QCOMPARE(cols[1].declaredType, QStringLiteral("VARCHAR(10)"));
        QCOMPARE(cols[1].pkPosition, 1);
        QCOMPARE(cols[2].declaredType, QStringLiteral("DECIMAL(19,4)"));
        QVERIFY(cols[2].hasDefault);
        QVERIFY(!cols[2].notNull);
        // Compared as a number, since a DECIMAL(19,4) default may come back as "0.0000" rather
        // than "0".
        QCOMPARE(cols[2].defaultValue.toDouble(), 0.0);
        // A bare BIT is reported with its width, as BIT(1).
        QCOMPARE(cols[3].declaredType, QStringLiteral("BIT(1)"));
        // A string default keeps its SQL quotes.
        QCOMPARE(cols[4].defaultValue, QStringLiteral("'x'"));
        // A nullable DATETIME with no DEFAULT clause reports neither a default nor NOT NULL.
        QVERIFY(!cols[5].hasDefault);
        QVERIFY(!cols[5].notNull);
        QCOMPARE(cols[5].pkPosition, 0);
        QVERIFY(!cols[0].autoIncrement);

        const QList<ColumnInfo> log = db.columns("LogDados");
        QCOMPARE(log.size(), 2);
        QVERIFY(log[0].autoIncrement);
        QVERIFY(!log[1].autoIncrement);
        QVERIFY(db.columns("NaoExiste").isEmpty());
    }

    void utf8RoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        // Rows mix Latin letters, characters outside Latin-1 (euro sign, curly quotes), a
        // 330-character string (11 characters times 30) that still fits VARCHAR(400), and the
        // empty string.
        QTest::newRow("accents") << "Ação Comércio de Calçados Ltda - São João d'Aliança";
        QTest::newRow("upper accents") << "ÇÃÕÉÍÓÚÂÊÔÀ ºª";
        QTest::newRow("euro and quotes") << "€ “aspas” – ‘x’ ; {chaves}";
        QTest::newRow("upper-case names") << "JOSÉ DA CONCEIÇÃO ÁVILA";
        QTest::newRow("long upper-case") << QString("AÇÃO ÉPICA ").repeated(30);
        QTest::newRow("empty") << "";
    }
    void utf8RoundTrip()
    {
        QFETCH(QString, text);
        Database db;
        db.open(m_db->connectionString());
        // The slot runs once per data row against the same database. IF NOT EXISTS and the DELETE
        // let each run start with an empty Textos.
        db.exec("CREATE TABLE IF NOT EXISTS Textos (k INT PRIMARY KEY, t VARCHAR(400)) CHARACTER SET utf8mb4");
        db.exec("DELETE FROM Textos");
        db.exec("INSERT INTO Textos (k, t) VALUES (:k, :t)", {{"k", 1}, {"t", text}});
        // Looking the row up by the bound text also checks that comparison with a bound parameter
        // matches. CHAR_LENGTH can equal QString::size because every data row stays within the
        // Basic Multilingual Plane, where one character is one UTF-16 unit.
        QSqlQuery q = db.select("SELECT t, CHAR_LENGTH(t) FROM Textos WHERE t = :t", {{"t", text}});
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toInt(), int(text.size()));
        QSqlQuery hex = db.select("SELECT HEX(t) FROM Textos WHERE k = 1");
        QVERIFY(hex.next());
        // HEX returns upper-case digits, so the expected value is the UTF-8 bytes in upper-case
        // hex. For example, "Ç" must be stored as C387.
        QCOMPARE(hex.value(0).toString(), QString::fromLatin1(text.toUtf8().toHex().toUpper()));
        QCOMPARE(q.value(0).toString(), text);
    }

    // Text of any script is stored whole, as UTF-8; a null text is NULL.
    void writesKeepEveryCharacter()
    {
        Database db;
        db.open(m_db->connectionString());
        db.exec("CREATE TABLE Unicode (k INT PRIMARY KEY, t VARCHAR(50)) CHARACTER SET utf8mb4");
        // The emoji lies outside the Basic Multilingual Plane and takes four bytes in UTF-8, which
        // the utf8mb4 table must hold. CHAR_LENGTH is therefore not compared with QString::size in
        // this slot.
        const QString text = QStringLiteral("Łódź – Ελλάδα – 東京 – 🙂");
        QSqlQuery ins = db.prepare("INSERT INTO Unicode (k, t) VALUES (:k, :t)");
        ins.bindValue(":k", 1);
        ins.bindValue(":t", text);
        QCOMPARE(Database::execPrepared(ins), 1);
        ins.bindValue(":k", 2);
        ins.bindValue(":t", QString());
        QCOMPARE(Database::execPrepared(ins), 1);
        QSqlQuery q = db.select("SELECT HEX(t), CHAR_LENGTH(t) FROM Unicode WHERE t = :t", {{"t", text}});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString::fromLatin1(text.toUtf8().toHex().toUpper()));
        QSqlQuery n = db.select("SELECT COUNT(*) FROM Unicode WHERE t IS NULL");
        QVERIFY(n.next());
        QCOMPARE(n.value(0).toInt(), 1);
        // exec returns the affected row count: changing row 2 from NULL to "x" affects one row.
        QCOMPARE(db.exec("UPDATE Unicode SET t = :t WHERE k = :k", {{"t", "x"}, {"k", 2}}), 1);
    }

    // A statement prepared once runs for every row without being prepared
    // again on the server.
    void preparedOnceForManyRows()
    {
        Database db;
        db.open(m_db->connectionString());
        db.exec("CREATE TABLE Muitos (k INT PRIMARY KEY, t VARCHAR(20), d DATETIME, b BIT)");
        // Reads the session's server-side prepare counter from column 1 of SHOW STATUS. It gives
        // -1 if the row is missing, so a missing counter cannot pass as a zero difference.
        const auto prepares = [&db] {
            QSqlQuery q = db.select("SHOW SESSION STATUS LIKE 'Com_stmt_prepare'");
            return q.next() ? q.value(1).toInt() : -1;
        };
        QSqlQuery ins = db.prepare("INSERT INTO Muitos (k, t, d, b) VALUES (:k, :t, :d, :b)");
        // Read after prepare(), so the one intended prepare is not counted. A zero difference
        // after 20 executions means execPrepared reuses the statement.
        const int before = prepares();
        const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 10));
        for (int i = 1; i <= 20; ++i) {
            ins.bindValue(":k", i);
            ins.bindValue(":t", QStringLiteral("Ação %1").arg(i));
            ins.bindValue(":d", when.addDays(i));
            // Even values of i bind true, so 10 of the 20 rows have b set, which SUM(b) checks.
            ins.bindValue(":b", i % 2 == 0);
            QCOMPARE(Database::execPrepared(ins), 1);
        }
        QCOMPARE(prepares() - before, 0);
        QSqlQuery q = db.select("SELECT COUNT(*), SUM(b), MAX(t), MIN(d) FROM Muitos");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 20);
        QCOMPARE(q.value(1).toInt(), 10);
        // MAX on text compares strings. "Ação 9" beats "Ação 20" because '9' sorts after '2'.
        QCOMPARE(q.value(2).toString(), QStringLiteral("Ação 9"));
        // i starts at 1, so the earliest stored value is when plus one day. This also checks that
        // the DATETIME round trip keeps the time.
        QCOMPARE(q.value(3).toDateTime(), when.addDays(1));
    }

    // A server that stops answering in the middle of a session fails the
    // statement after the read limit instead of holding the program.
    void stalledServerFailsTheStatementInTime()
    {
        // The proxy forwards to the MySQL port given in the environment. A port of 0 from the
        // proxy would mean it could not start.
        test::StallingProxy proxy(qEnvironmentVariableIntValue("ZIRA_TEST_MYSQL_PORT"));
        QVERIFY(proxy.port() > 0);
        const QString cs = CreateStringConnection(m_db->providers(), "MYSQL",
                                                  QStringLiteral("127.0.0.1:%1").arg(proxy.port()), false,
                                                  MySqlTestDb::user(), MySqlTestDb::password(), m_db->name());
        Database db;
        db.setServerTimeouts({5, 2});
        db.open(cs);
        // A first query that succeeds proves the proxy passes traffic before it is told to stall.
        QSqlQuery one = db.select("SELECT 1");
        QVERIFY(one.next());
        QCOMPARE(one.value(0).toInt(), 1);
        proxy.stall();
        QElapsedTimer timer;
        timer.start();
        QVERIFY_THROWS_EXCEPTION(DbError, db.select("SELECT 2"));
        // The statement must fail within 15 seconds of the stall. On failure, the message shows
        // the elapsed milliseconds.
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    }

    void transactionsAndBatches()
    {
        Database db;
        db.open(m_db->connectionString());
        // The batch is split at ';'. The INSERT into the table Nada, which does not exist, fails,
        // yet both later inserts still run, as the count of 2 shows.
        ExecDBCommand(db, "CREATE TABLE Lote (x INT) ENGINE=InnoDB;INSERT INTO Nada VALUES (1);\n"
                          "INSERT INTO Lote VALUES (1);INSERT INTO Lote VALUES (2);");
        QSqlQuery count = db.select("SELECT COUNT(*) FROM Lote");
        QVERIFY(count.next());
        QCOMPARE(count.value(0).toInt(), 2);

        db.begin();
        db.exec("INSERT INTO Lote VALUES (:x)", {{"x", 3}});
        // The rolled-back 3 is gone and the committed 4 stays, so the sum is 1 + 2 + 4 = 7.
        // Rollback works because Lote was created as InnoDB.
        db.rollback();
        db.begin();
        db.exec("INSERT INTO Lote VALUES (:x)", {{"x", 4}});
        db.commit();
        QSqlQuery sum = db.select("SELECT SUM(x) FROM Lote");
        QVERIFY(sum.next());
        QCOMPARE(sum.value(0).toInt(), 7);
    }
};

// Builds a main() for a test that needs no GUI application object.
QTEST_GUILESS_MAIN(TestMySql)
#include "tst_mysql.moc"
