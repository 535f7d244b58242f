/*
 * Qt tests that drive StagingTable and QueryDataset against a throwaway SQLite file, plus one test
 * against a MySQL server. Before every test, init makes a fresh temporary directory, points
 * ZIRA_HOME at it, opens an embedded database there and fills an Itens table with three rows
 * ('abc', '' and 'x') under a unique index on code and group. Each test builds its own dataset
 * over that shared connection, opens it, then moves, searches, edits or removes records. The tests
 * check both the dataset's view and the rows read straight from the database, and cleanup closes
 * the database before deleting its directory.
 */
#include "db/connection.h"
#include "db/database.h"
#include "schema/staging.h"
#include "zir/catalogue.h"
#include "zir/query_dataset.h"
#include "zir/staging_table.h"
#include "../common_test/mysql_test_db.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>

using namespace zira;

// A staging table over plain tables of a SQLite file, and over the catalogue
// tables of a real staging schema.
class TestStagingTable : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Opened on a file inside m_dir; cleanup resets it first so the connection is closed before
    // the directory holding its file is deleted.
    std::unique_ptr<Database> m_db;

    // Runs each statement in list order on the shared connection; an empty list runs nothing.
    void execAll(const QStringList &sql)
    {
        for (const QString &s : sql)
            m_db->exec(s);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // Set before the Database is built, so ZIRA_HOME already names this test's own directory
        // when the Database is constructed and opened.
        qputenv("ZIRA_HOME", m_dir->path().toUtf8());
        m_db = std::make_unique<Database>();
        m_db->open(EmbeddedConnectionString(m_dir->filePath(QStringLiteral("t.mdb"))));
        // it_Codigo and it_Nome compare without letter case, which the case-insensitive searches
        // rely on; the defaults 7 and 1 are read back on insert; the unique pair (it_Codigo,
        // it_Grupo) is what a duplicate post trips; the three rows take auto-numbers 1 to 3.
        execAll({QStringLiteral("CREATE TABLE Itens (it_Id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                "it_Codigo VARCHAR(10) COLLATE NOCASE NOT NULL, it_Grupo INT NOT NULL DEFAULT 7, "
                                "it_Nome VARCHAR(20) COLLATE NOCASE NULL, it_Ativo BIT NOT NULL DEFAULT 1, "
                                "it_Data DATETIME NULL)"),
                 QStringLiteral("CREATE UNIQUE INDEX IX_Itens ON Itens (it_Codigo, it_Grupo)"),
                 QStringLiteral("INSERT INTO Itens (it_Codigo, it_Grupo, it_Nome) VALUES ('abc', 1, 'Primeiro')"),
                 QStringLiteral("INSERT INTO Itens (it_Codigo, it_Grupo, it_Nome) VALUES ('', 2, 'Vazio')"),
                 QStringLiteral("INSERT INTO Itens (it_Codigo, it_Grupo, it_Nome) VALUES ('x', 3, NULL)")});
    }
    void cleanup()
    {
        m_db.reset();
        m_dir.reset();
    }

    // Six columns give six fields: the auto-increment key is read-only and not required, NOT NULL
    // without a default makes it_Codigo required, VARCHAR(10) gives size 10 and BIT maps to
    // Boolean.
    void fieldsComeFromTheColumns()
    {
        StagingTable t(*m_db, QStringLiteral("Itens"));
        t.open();
        // The dataset's name is expected to be the table name with a Tab prefix.
        QCOMPARE(t.name(), QStringLiteral("TabItens"));
        QCOMPARE(t.fields().size(), 6);
        QVERIFY(t.field(QStringLiteral("it_Id")).readOnly);
        QVERIFY(!t.field(QStringLiteral("it_Id")).required);
        QVERIFY(t.field(QStringLiteral("it_Codigo")).required);
        QCOMPARE(t.field(QStringLiteral("it_Codigo")).size, 10);
        QCOMPARE(t.field(QStringLiteral("it_Ativo")).type, FieldType::Boolean);
        QCOMPARE(t.recordCount(), 3);
    }

    // Each row searches while standing on 'x' and names the it_Nome of the expected hit, '-' for a
    // miss: 'ABC' finds 'abc' through NOCASE, the text "1" matches group 1, 'um' cannot be held by
    // the INT group, an empty or null value finds nothing even though a row stores '', and fewer
    // values than fields also fails.
    void locateCompares_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QString>("found"); // it_Nome of the record found; "-" for none
        const QStringList code{QStringLiteral("it_Codigo")};
        const QStringList both{QStringLiteral("it_Codigo"), QStringLiteral("it_Grupo")};
        QTest::newRow("exact") << code << QVariantList{QStringLiteral("abc")} << QStringLiteral("Primeiro");
        QTest::newRow("other case") << code << QVariantList{QStringLiteral("ABC")} << QStringLiteral("Primeiro");
        QTest::newRow("empty never matches") << code << QVariantList{QString()} << QStringLiteral("-");
        QTest::newRow("null never matches") << code << QVariantList{QVariant()} << QStringLiteral("-");
        QTest::newRow("composite, number as text") << both << QVariantList{QStringLiteral("Abc"), QStringLiteral("1")}
                                                   << QStringLiteral("Primeiro");
        QTest::newRow("composite, other group") << both << QVariantList{QStringLiteral("abc"), 2} << QStringLiteral("-");
        QTest::newRow("value the field cannot hold") << both << QVariantList{QStringLiteral("abc"), QStringLiteral("um")}
                                                     << QStringLiteral("-");
        QTest::newRow("empty part of a composite") << both << QVariantList{QString(), 2} << QStringLiteral("-");
        QTest::newRow("fewer values than fields") << both << QVariantList{QStringLiteral("abc")} << QStringLiteral("-");
    }
    void locateCompares()
    {
        QFETCH(QStringList, fields);
        QFETCH(QVariantList, values);
        QFETCH(QString, found);
        StagingTable t(*m_db, QStringLiteral("Itens"));
        t.open();
        // Two moves from the first record reach the third, 'x', whose it_Nome is NULL, so after a
        // miss the name reads as an empty string.
        t.next();
        t.next(); // stand on "x"
        QCOMPARE(t.value(QStringLiteral("it_Codigo")).toString(), QStringLiteral("x"));
        const bool ok = t.locate(fields, values);
        QCOMPARE(ok, found != QLatin1String("-"));
        // A failed search leaves the current record where it was.
        QCOMPARE(t.value(QStringLiteral("it_Nome")).toString(), ok ? found : QString());
        // Every hit in the data is the 'abc' row, so a hit must move the cursor there and a miss
        // must leave it on 'x'.
        QCOMPARE(t.value(QStringLiteral("it_Codigo")).toString(), ok ? QStringLiteral("abc") : QStringLiteral("x"));
    }

    // Searches on a tracked key are answered from the keys kept in memory,
    // and answered as the database answers them.
    void trackedKeysAnswerAsTheDatabase()
    {
        StagingTable t(*m_db, QStringLiteral("Itens"));
        t.open();
        const QList<int> key{t.fieldIndex(QStringLiteral("it_Codigo"))};
        t.trackKeys(key); // the three rows already there are read
        // Codes with accents, a quote and a semicolon, and a four-byte character check that kept
        // keys compare text the way the database does; each insert takes its group from the record
        // count at that moment.
        for (const char *code : {"Ação", "a\"b;c", "emoji 🙂", "dup"}) {
            t.insert();
            t.setValue(QStringLiteral("it_Codigo"), QString::fromUtf8(code));
            t.setValue(QStringLiteral("it_Grupo"), int(t.recordCount()));
            t.post();
        }
        // Renaming 'dup' through edit lets the probes for both the old and the new code check that
        // the kept keys drop the old value and take the new one.
        t.locate({QStringLiteral("it_Codigo")}, {QStringLiteral("dup")});
        t.edit();
        t.setValue(QStringLiteral("it_Codigo"), QStringLiteral("renamed")); // a key changed by an update
        t.post();

        // Without tracked keys this table always asks the database, so its answers are the
        // reference.
        StagingTable plain(*m_db, QStringLiteral("Itens"));
        plain.open();
        // Trailing space and prefix probes check that nothing is trimmed or matched partly; case
        // variants of accented letters must get whatever answer the database gives; 'novo' and '0'
        // are absent.
        const QStringList probes{"abc", "ABC", "aBc", "abc ", "ab", "x", "X", "Ação", "AÇÃO", "aÇÃo", "A\"B;C",
                                 "EMOJI 🙂", "dup", "DUP", "renamed", "RENAMED", "novo", "0"};
        for (const QString &probe : probes) {
            const bool found = t.locate({QStringLiteral("it_Codigo")}, {probe});
            QVERIFY2(found == plain.locate({QStringLiteral("it_Codigo")}, {probe}), qPrintable(probe));
            // On a hit both tables must stand on the same row, compared by it_Id.
            if (found)
                QCOMPARE(t.value(QStringLiteral("it_Id")), plain.value(QStringLiteral("it_Id")));
        }
        // A search on other fields always asks the database.
        QVERIFY(t.locate({QStringLiteral("it_Codigo"), QStringLiteral("it_Grupo")}, {QStringLiteral("ABC"), 1}));

        // The caller's promise: a row written past the dataset is not seen,
        // which shows the answers above came from the kept keys.
        m_db->exec(QStringLiteral("INSERT INTO Itens (it_Codigo, it_Grupo) VALUES ('behind', 99)"));
        // The row was inserted straight through the connection, so the kept keys never saw it,
        // while the plain table finds it.
        QVERIFY(!t.locate({QStringLiteral("it_Codigo")}, {QStringLiteral("behind")}));
        QVERIFY(plain.locate({QStringLiteral("it_Codigo")}, {QStringLiteral("behind")}));
        // Tracked again, it reads the rows there.
        t.trackKeys(key);
        // Searching 'BEHIND' also checks that the keys read again keep the case-insensitive
        // comparison.
        QVERIFY(t.locate({QStringLiteral("it_Codigo")}, {QStringLiteral("BEHIND")}));
    }

    void insertTakesDefaultsAndAutoNumber()
    {
        StagingTable t(*m_db, QStringLiteral("Itens"));
        t.open();
        t.insert();
        // Defaults come from the column definitions: 7 as a 64-bit integer and BIT's 1 as true;
        // the auto-number stays null until post.
        QCOMPARE(t.value(QStringLiteral("it_Grupo")), QVariant(qlonglong(7)));
        QCOMPARE(t.value(QStringLiteral("it_Ativo")), QVariant(true));
        QVERIFY(t.isNull(QStringLiteral("it_Id")));
        // The read-only auto-number rejects any value with DataError.
        QVERIFY_THROWS_EXCEPTION(DataError, t.setValue(QStringLiteral("it_Id"), 99));
        t.setValue(QStringLiteral("it_Codigo"), QStringLiteral("novo"));
        // A day/month/year text is stored as ISO text, as the query below reads it back.
        t.setValue(QStringLiteral("it_Data"), QStringLiteral("01/02/2024 10:00"));
        t.post();
        // After post the field holds the number the database assigned: ids 1 to 3 are taken, so
        // this one is 4.
        QCOMPARE(t.value(QStringLiteral("it_Id")), QVariant(qlonglong(4)));
        QCOMPARE(t.recordCount(), 4);
        QSqlQuery q = m_db->select(QStringLiteral("SELECT it_Data, it_Ativo FROM Itens WHERE it_Codigo = 'novo'"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("2024-02-01 10:00:00"));
        QCOMPARE(q.value(1).toInt(), 1);
    }

    // 'ABC' with group 1 equals the stored ('abc', 1) under NOCASE, so the unique index rejects
    // the post; the dataset stays in Insert with its values, and changing only the group lets the
    // same insert go through.
    void failedPostKeepsTheInsert()
    {
        StagingTable t(*m_db, QStringLiteral("Itens"));
        t.open();
        t.insert();
        t.setValue(QStringLiteral("it_Codigo"), QStringLiteral("ABC")); // same key as "abc", group 1
        t.setValue(QStringLiteral("it_Grupo"), 1);
        QVERIFY_THROWS_EXCEPTION(DataError, t.post());
        QCOMPARE(t.state(), DatasetState::Insert);
        t.setValue(QStringLiteral("it_Grupo"), 9);
        t.post();
        QCOMPARE(t.recordCount(), 4);
    }

    // Posting with the required code left empty fails, and for a plain table the message carries
    // the column name itself.
    void requiredFieldNamesItsLabel()
    {
        StagingTable t(*m_db, QStringLiteral("Itens"));
        t.open();
        t.insert();
        try {
            t.post();
            QFAIL("posted without it_Codigo");
        } catch (const DataError &e) {
            QCOMPARE(e.message(), QStringLiteral("O campo \"it_Codigo\" precisa ser preenchido."));
        }
    }

    // The other writer's change made after the record was read must survive the post, which shows
    // the update sets only the changed it_Ativo rather than the whole row as read.
    void editWritesOnlyChangedColumns()
    {
        StagingTable t(*m_db, QStringLiteral("Itens"));
        t.open();
        QVERIFY(t.locate({QStringLiteral("it_Codigo")}, {QStringLiteral("abc")}));
        // Another writer changes a column this dataset does not touch.
        m_db->exec(QStringLiteral("UPDATE Itens SET it_Nome = 'Outro' WHERE it_Codigo = 'abc'"));
        t.edit();
        // The text 'N' is taken as false for the BIT column and is read back below as 0.
        t.setValue(QStringLiteral("it_Ativo"), QStringLiteral("N"));
        t.post();
        QCOMPARE(t.updateStatus(), UpdateStatus::Modified);
        QSqlQuery q = m_db->select(QStringLiteral("SELECT it_Nome, it_Ativo FROM Itens WHERE it_Codigo = 'abc'"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("Outro"));
        QCOMPARE(q.value(1).toInt(), 0);
        // refresh reads the row again, so the other writer's name now shows.
        t.refresh();
        QCOMPARE(t.value(QStringLiteral("it_Nome")).toString(), QStringLiteral("Outro"));
    }

    // Removing the first record makes the next one current, removing the last makes the one before
    // current, and removing the only one leaves no record with eof true.
    void deleteMovesOn()
    {
        StagingTable t(*m_db, QStringLiteral("Itens"));
        t.open();
        QCOMPARE(t.recNo(), 1);
        t.remove();
        QCOMPARE(t.recordCount(), 2);
        QCOMPARE(t.value(QStringLiteral("it_Nome")).toString(), QStringLiteral("Vazio"));
        t.next();
        t.remove(); // the last one: the record before becomes current
        QCOMPARE(t.value(QStringLiteral("it_Nome")).toString(), QStringLiteral("Vazio"));
        t.remove();
        QVERIFY(!t.hasRecord());
        QVERIFY(t.eof());
        QCOMPARE(t.recordCount(), 0);
    }

    // Whether the connection is stepping a walk of the whole table that the
    // engine sorted instead of reading it through the index.
    bool sortedWalkRunning()
    {
        // Walks every prepared statement on the SQLite connection; one whose SQL contains NOT
        // INDEXED and that is stepped but not yet done or reset counts as the sorted walk.
        for (sqlite3_stmt *st = sqlite3_next_stmt(m_db->sqliteHandle(), nullptr); st;
             st = sqlite3_next_stmt(m_db->sqliteHandle(), st)) {
            if (QByteArray(sqlite3_sql(st)).contains("NOT INDEXED") && sqlite3_stmt_busy(st))
                return true;
        }
        return false;
    }

    // A whole pass reads rows stored in random key order from a sort of the
    // table instead of the index; the records and their order stay the same,
    // letter case and ties on the first sort field included.
    void wholePassKeepsTheOrder_data()
    {
        QTest::addColumn<bool>("shuffled");
        QTest::addColumn<bool>("sorted");
        // sorted says whether the pass under WholePass is expected to run the sorted statement:
        // only when rows were stored out of key order.
        QTest::newRow("stored in key order") << false << false;
        QTest::newRow("stored in random order") << true << true;
    }
    void wholePassKeepsTheOrder()
    {
        QFETCH(bool, shuffled);
        QFETCH(bool, sorted);
        const int n = 3000;
        // One transaction around all the inserts.
        m_db->begin();
        for (int i = 0; i < n; ++i) {
            // Since 7919 and 3000 share no factor, i*7919 mod 3000 visits every k from 0 to 2999
            // exactly once, in scrambled order; unshuffled, k is just i.
            const int k = shuffled ? (i * 7919) % n : i;
            // Codes differ in letter case only from their neighbours, and
            // every fifth shares its code with the next one (told apart by group).
            const int code = k / 5 * 5 + (k % 5 == 4 ? 3 : k % 5);
            // Example: k=3 gives 'K00003' in group 1 and k=4 gives 'k00003' in group 9, so
            // neighbours differ in case and every fifth ties on code; it_Nome keeps k.
            m_db->exec(QStringLiteral("INSERT INTO Itens (it_Codigo, it_Grupo, it_Nome) VALUES (:c, :g, :n)"),
                       {{QStringLiteral("c"), QStringLiteral("%1%2").arg(k % 2 ? QLatin1Char('K') : QLatin1Char('k')).arg(code, 5, 10, QLatin1Char('0'))},
                        {QStringLiteral("g"), k % 5 == 4 ? 9 : 1},
                        {QStringLiteral("n"), QString::number(k)}});
        }
        m_db->commit();
        StagingTable t(*m_db, QStringLiteral("Itens"));
        // Sorting on code then group: codes tie under NOCASE, as 'K00003' and 'k00003' do, so the
        // group decides their order.
        t.setSortOrder({QStringLiteral("it_Codigo"), QStringLiteral("it_Grupo")});
        t.open();
        bool sortedOnTheWay = false;
        const auto walk = [&] {
            QStringList rows;
            for (t.first(); !t.eof(); t.next()) {
                rows << t.value(QStringLiteral("it_Codigo")).toString() + QLatin1Char('/') + t.value(QStringLiteral("it_Nome")).toString();
                // The check runs halfway, while any walking statement is still being stepped.
                if (rows.size() == n / 2)
                    sortedOnTheWay = sortedWalkRunning();
            }
            return rows;
        };
        const QStringList byIndex = walk();
        // The 3000 inserted rows plus the three from init.
        QCOMPARE(byIndex.size(), n + 3);
        QVERIFY(!sortedOnTheWay);
        {
            // WholePass is held only inside this block; the walk must give the same records in the
            // same order as the indexed one.
            const WholePass pass(t);
            QCOMPARE(walk(), byIndex);
        }
        QCOMPARE(sortedOnTheWay, sorted);
    }

    // Catalogue tables: persistent fields, labels, sort order and lookups.
    void catalogueTable()
    {
        bool newer = false;
        // CriaTabelas creates the staging schema and AtualizaVersao must succeed; newer is an out
        // value this test does not check.
        CriaTabelas(*m_db);
        QVERIFY(AtualizaVersao(*m_db, QStringLiteral("3.0.0.0"), newer));
        // Products below store 'u1', and the lookup still finds this unit's name.
        m_db->exec(QStringLiteral("INSERT INTO UnidadesNegocio (un_Codigo, un_Nome) VALUES ('U1', 'Unidade Um')"));
        // Built from the catalogue's definition of Produtos and its lookups rather than from a
        // bare table name.
        StagingTable t(*m_db, *FindTable(QStringLiteral("Produtos")), TableLookups(QStringLiteral("Produtos")));
        t.open();
        // Field order and labels follow the catalogue, not the column order of the table.
        QCOMPARE(t.fields().first().name, QStringLiteral("pro_UnidadeNegocio"));
        QCOMPARE(t.field(QStringLiteral("pro_Codigo")).label, QStringLiteral("Código"));
        QVERIFY(t.field(QStringLiteral("un_Nome")).lookup);
        QVERIFY(t.field(QStringLiteral("pro_Codigo")).required);
        QCOMPARE(t.sortOrder(), QStringList{QStringLiteral("pro_Codigo")});
        for (const char *code : {"B2", "a1", "C3"}) {
            t.insert();
            t.setValue(QStringLiteral("pro_Codigo"), QString::fromLatin1(code));
            t.setValue(QStringLiteral("pro_UnidadeNegocio"), QStringLiteral("u1"));
            t.post();
        }
        QCOMPARE(t.value(QStringLiteral("un_Nome")).toString(), QStringLiteral("Unidade Um"));
        QStringList order;
        for (t.first(); !t.eof(); t.next())
            order << t.value(QStringLiteral("pro_Codigo")).toString();
        // The catalogue sort on pro_Codigo ignores letter case: 'a1' comes before 'B2'.
        QCOMPARE(order, (QStringList{QStringLiteral("a1"), QStringLiteral("B2"), QStringLiteral("C3")}));
        QVERIFY(t.locate({QStringLiteral("pro_Codigo")}, {QStringLiteral("b2")}));
        QCOMPARE(t.value(QStringLiteral("pro_Codigo")).toString(), QStringLiteral("B2"));
        // The primary key tracked: a found row is read by its rowid.
        t.trackKeys({t.fieldIndex(QStringLiteral("pro_Codigo"))});
        QVERIFY(t.locate({QStringLiteral("pro_Codigo")}, {QStringLiteral("c3")}));
        QCOMPARE(t.value(QStringLiteral("pro_Codigo")).toString(), QStringLiteral("C3"));
        // A row read by rowid still gets its lookup field filled.
        QCOMPARE(t.value(QStringLiteral("un_Nome")).toString(), QStringLiteral("Unidade Um"));
        // A miss on the tracked key leaves C3 current.
        QVERIFY(!t.locate({QStringLiteral("pro_Codigo")}, {QStringLiteral("c4")}));
        QCOMPARE(t.value(QStringLiteral("pro_Codigo")).toString(), QStringLiteral("C3"));
    }

    // Staging tables are embedded files: on a server their rowid and quoted
    // names would mean something else, so opening one there is refused.
    void refusedOnAServer()
    {
        // This test needs a reachable MySQL test server and fails with its error otherwise.
        test::MySqlTestDb server;
        QVERIFY2(server.ok(), qPrintable(server.error()));
        Database db;
        db.open(server.connectionString());
        db.exec(QStringLiteral("CREATE TABLE Itens (it_Codigo VARCHAR(10) NOT NULL PRIMARY KEY)"));
        StagingTable t(db, QStringLiteral("Itens"));
        try {
            t.open();
            QFAIL("opened a staging table on a server");
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("arquivo local")), qPrintable(e.message()));
        }
        // A refused open leaves the dataset closed.
        QVERIFY(!t.isOpen());
    }

    void queryIsReadOnlyAndTyped()
    {
        CriaTabelas(*m_db);
        m_db->exec(QStringLiteral("INSERT INTO Precos (pre_Codigo, pre_Produto, pre_Preco) VALUES (1, 'P1', 12.5)"));
        m_db->exec(QStringLiteral("INSERT INTO Precos (pre_Codigo, pre_Produto, pre_Preco) VALUES (2, 'p1', 13)"));
        QueryDataset q(*m_db, QStringLiteral("SQLTmp"));
        // Known catalogue fields give result columns their catalogue type and label, so pre_Preco
        // is Currency labelled Preço; the computed Dez is expected to get an integer type.
        q.setKnownFields(CatalogueFields());
        q.setSql(QStringLiteral("SELECT pre_Produto, pre_Preco, pre_Codigo * 10 AS Dez FROM Precos WHERE pre_Codigo >= :c "
                                "ORDER BY pre_Codigo"),
                 {{QStringLiteral("c"), 1}});
        q.open();
        QCOMPARE(q.recordCount(), 2);
        QCOMPARE(q.field(QStringLiteral("pre_Preco")).type, FieldType::Currency);
        QCOMPARE(q.field(QStringLiteral("pre_Preco")).label, QStringLiteral("Preço"));
        QVERIFY(IsIntegerType(q.field(QStringLiteral("Dez")).type));
        QCOMPARE(q.value(QStringLiteral("pre_Preco")).toDouble(), 12.5);
        // Rows follow pre_Codigo; the second row has product 'p1' and Dez 20, so the search on
        // 'P1' ignores case and lands on record 2.
        QVERIFY(q.locate({QStringLiteral("pre_Produto"), QStringLiteral("Dez")}, {QStringLiteral("P1"), 20}));
        QCOMPARE(q.recNo(), 2);
        // A query dataset refuses edit, insert and remove with DataError.
        QVERIFY_THROWS_EXCEPTION(DataError, q.edit());
        QVERIFY_THROWS_EXCEPTION(DataError, q.insert());
        QVERIFY_THROWS_EXCEPTION(DataError, q.remove());
        // Dez moves to position 0, so after refresh value(0) reads it: only the first row is left,
        // with Dez 10.
        q.moveField(QStringLiteral("Dez"), 0);
        m_db->exec(QStringLiteral("DELETE FROM Precos WHERE pre_Codigo = 2"));
        q.refresh();
        QCOMPARE(q.recordCount(), 1);
        QCOMPARE(q.value(0).toLongLong(), 10LL);
        QCOMPARE(q.value(QStringLiteral("pre_Produto")).toString(), QStringLiteral("P1"));
    }
};

// Runs the tests with a console application object and no GUI.
QTEST_GUILESS_MAIN(TestStagingTable)
#include "tst_staging_table.moc"
