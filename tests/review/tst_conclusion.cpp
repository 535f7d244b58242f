// The conclusion page's check list on a real staging database: every
// importable table by its display name, checked when it holds records, and
// the number of columns the list takes.
#include "review/conclusion.h"
#include "zir/tdados.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "../common_test/recording_sink.h"

using namespace zira;

// Every row of entries reads from one staging database that initTestCase opens and seeds once for
// the whole class. Rows therefore only read, so each row gets the same tables whatever order the
// rows run in.
class TestConclusion : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Collects whatever TDados reports. initTestCase requires it to stay empty through opening and
    // seeding, so a failed setup statement stops the class before any row runs.
    test::RecordingSink m_sink;
    // Built in initTestCase and reset in cleanupTestCase, so the database connection is closed
    // while the temporary folder holding p.mdb still exists.
    std::unique_ptr<TDados> m_dados;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set before TDados is constructed, so the variable points into the temporary folder from
        // the start.
        qputenv("ZIRA_HOME", m_dir.path().toUtf8());
        m_dados = std::make_unique<TDados>(DetectInstalledProviders(), &m_sink, false);
        m_dados->StagingParameters.database = m_dir.filePath(QStringLiteral("p.mdb"));
        // Every SQLCmd below needs the staging database open, so a failed open ends the class
        // here.
        QVERIFY(m_dados->OpenAllDatabase(true));
        // Estados gets its default rows when its dataset opens.
        m_dados->SQLCmd(QStringLiteral("INSERT INTO Clientes (cli_Codigo) VALUES ('1')"));
        // Precos gets a record and loses it again. The "emptied" row then sees a table that once
        // held data and now holds none, while Condicoes is never touched and serves the "never
        // filled" row.
        m_dados->SQLCmd(QStringLiteral("INSERT INTO Precos (pre_Codigo, pre_Produto) VALUES (1, 'P')"));
        m_dados->SQLCmd(QStringLiteral("DELETE FROM Precos"));
        // An empty sink shows all three seeding statements ran without a reported error.
        QVERIFY(m_sink.messages.isEmpty());
    }
    void cleanupTestCase() { m_dados.reset(); }

    void entries_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("error");
        // Only Precos and Condicoes come back with a display name different from the table name;
        // every other row expects the name exactly as passed.
        QTest::newRow("with records") << "Clientes" << "Clientes" << true << false;
        QTest::newRow("default rows") << "Estados" << "Estados" << true << false;
        QTest::newRow("emptied") << "Precos" << "Tabela de Preços" << false << false;
        QTest::newRow("never filled") << "Condicoes" << "Condições de Pagamento" << false << false;
        // The record check finds Clientes when spelled in capitals, yet the entry keeps the
        // capitalised spelling as both table and display name.
        QTest::newRow("name in other letter case") << "CLIENTES" << "CLIENTES" << true << false;
        // A table the database lacks, or a whole statement passed as a name, still yields an
        // entry: unchecked, with a non-empty error, rather than dropped from the list.
        QTest::newRow("missing table still listed") << "Inexistente" << "Inexistente" << false << true;
        QTest::newRow("a statement for a name") << "Clientes; DELETE FROM Clientes" << "Clientes; DELETE FROM Clientes"
                                                << false << true;
    }
    void entries()
    {
        QFETCH(QString, table);
        QFETCH(QString, displayName);
        QFETCH(bool, checked);
        QFETCH(bool, error);
        // The row's table sits between two real tables, so a failing middle entry must not shift
        // the list or spoil its neighbours' answers.
        const QStringList tables{QStringLiteral("Representantes"), table, QStringLiteral("Produtos")};
        const QList<ConclusionEntry> list = ConclusionTables(*m_dados, tables);
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[1].table, table);
        QCOMPARE(list[1].displayName, displayName);
        QCOMPARE(list[1].hasRecords, checked);
        QCOMPARE(!list[1].error.isEmpty(), error);
        // The entries around it keep their place and their own answer.
        QCOMPARE(list[0].table, QStringLiteral("Representantes"));
        // Representantes holds no records in this database, so it is unchecked and carries no
        // error.
        QVERIFY(!list[0].hasRecords && list[0].error.isEmpty());
        QCOMPARE(list[2].table, QStringLiteral("Produtos"));
        // Clientes still holds its one seeded record after every row, showing the "a statement for
        // a name" row did not execute its DELETE.
        QSqlQuery &q = m_dados->SQLTmp(QStringLiteral("SELECT COUNT(*) FROM Clientes"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
    }

    void columns_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("columns");
        // Among these rows CheckListColumns gives 3 columns for exactly 3 entries and for 11 and
        // 19 entries. It gives 2 for 0, 2, 4 and 10 entries.
        QTest::newRow("empty") << 0 << 2;
        QTest::newRow("2") << 2 << 2;
        QTest::newRow("exactly 3") << 3 << 3;
        QTest::newRow("4") << 4 << 2;
        QTest::newRow("10") << 10 << 2;
        QTest::newRow("11") << 11 << 3;
        QTest::newRow("19") << 19 << 3;
    }
    void columns()
    {
        QFETCH(int, entries);
        QFETCH(int, columns);
        QCOMPARE(CheckListColumns(entries), columns);
    }
};

QTEST_GUILESS_MAIN(TestConclusion)
#include "tst_conclusion.moc"
