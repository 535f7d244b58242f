// Emptying staging tables on a real staging database: which tables are
// offered, and what a DELETE the database refuses leaves behind.
#include "review/table_data.h"
#include "zir/tdados.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "../common_test/recording_sink.h"

using namespace zira;

// One staging database is opened for the whole class, and init resets its three test tables and
// the sink before every data row. Each row therefore starts from Clientes with two records,
// Representantes with one and Condicoes empty.
class TestTableData : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    test::RecordingSink m_sink;
    std::unique_ptr<TDados> m_dados;

    // Returns -1 when the count query gives no row. A table that cannot be counted therefore
    // compares as holding no records in deleteTableRecords.
    int count(const QString &table)
    {
        QSqlQuery &q = m_dados->SQLTmp(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        return q.next() ? q.value(0).toInt() : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("ZIRA_HOME", m_dir.path().toUtf8());
        m_dados = std::make_unique<TDados>(DetectInstalledProviders(), &m_sink, false);
        m_dados->StagingParameters.database = m_dir.filePath(QStringLiteral("p.mdb"));
        QVERIFY(m_dados->OpenAllDatabase(true));
    }
    void cleanupTestCase() { m_dados.reset(); }

    // Clientes two records, Representantes one, Condicoes none; no trigger.
    void init()
    {
        // The trigger a refused row created is dropped first; otherwise it would block the DELETEs
        // below that reset the tables for the next row.
        m_dados->SQLCmd(QStringLiteral("DROP TRIGGER IF EXISTS recusa"));
        for (const char *table : {"Clientes", "Condicoes", "Representantes"})
            m_dados->SQLCmd(QStringLiteral("DELETE FROM ") + QLatin1String(table));
        m_dados->SQLCmd(QStringLiteral("INSERT INTO Clientes (cli_Codigo) VALUES ('1'), ('2')"));
        m_dados->SQLCmd(QStringLiteral("INSERT INTO Representantes (rep_Codigo) VALUES ('1')"));
        // A fresh sink for each row, so the message counts compared below belong to that row
        // alone.
        m_sink = test::RecordingSink();
    }

    void tablesWithRecords_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<int>("errors");
        // Condicoes is empty and drops out, and the two remaining tables keep the order they were
        // given in.
        QTest::newRow("empty ones left out, order kept")
            << QStringList{"Representantes", "Condicoes", "Clientes"} << QStringList{"Representantes", "Clientes"}
            << 0;
        // The missing table costs exactly one Error message and is skipped, and the tables after
        // it are still examined and listed.
        QTest::newRow("a table the database lacks is reported")
            << QStringList{"Clientes", "Inexistente", "Representantes"} << QStringList{"Clientes", "Representantes"}
            << 1;
        QTest::newRow("nothing with records") << QStringList{"Condicoes"} << QStringList{} << 0;
    }
    void tablesWithRecords()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, listed);
        QFETCH(int, errors);
        QCOMPARE(TablesWithRecords(*m_dados, names, m_sink), listed);
        QCOMPARE(int(m_sink.messages.size()), errors);
        // Every message produced, if any, must be of the Error kind.
        for (MessageKind kind : std::as_const(m_sink.kinds))
            QCOMPARE(kind, MessageKind::Error);
    }

    void deleteTableRecords_data()
    {
        QTest::addColumn<QStringList>("tables");
        QTest::addColumn<QString>("refused"); // a table whose DELETE the database refuses
        QTest::addColumn<int>("emptied");
        QTest::addColumn<QStringList>("keepRecords");
        // The emptied count is how many tables were emptied before any failure.
        QTest::newRow("every one emptied") << QStringList{"Clientes", "Representantes"} << "" << 2
                                           << QStringList{};
        QTest::newRow("only those given") << QStringList{"Representantes"} << "" << 1 << QStringList{"Clientes"};
        // Condicoes, already empty, still counts as emptied. Clientes is refused by the trigger,
        // and Representantes after it is never reached, so both keep their records and the count
        // is 1.
        QTest::newRow("refused in the middle stops the rest")
            << QStringList{"Condicoes", "Clientes", "Representantes"} << "Clientes" << 1
            << QStringList{"Clientes", "Representantes"};
        // The missing table comes first, so nothing is emptied and both seeded tables keep their
        // records.
        QTest::newRow("a table the database lacks stops the rest")
            << QStringList{"Inexistente", "Clientes"} << "" << 0 << QStringList{"Clientes", "Representantes"};
    }
    void deleteTableRecords()
    {
        QFETCH(QStringList, tables);
        QFETCH(QString, refused);
        QFETCH(int, emptied);
        QFETCH(QStringList, keepRecords);
        // A BEFORE DELETE trigger that raises ABORT makes the database refuse the DELETE on that
        // one table, standing in for any refusal the engine may give.
        if (!refused.isEmpty())
            m_dados->SQLCmd(QStringLiteral("CREATE TRIGGER recusa BEFORE DELETE ON %1 "
                                           "BEGIN SELECT RAISE(ABORT, 'exclusão recusada'); END")
                                .arg(refused));
        // Any table left not emptied means the run stopped early, and exactly one error message is
        // then expected.
        const bool fails = emptied < tables.size();
        QCOMPARE(DeleteTableRecords(*m_dados, tables, m_sink), emptied);
        QCOMPARE(int(m_sink.messages.size()), fails ? 1 : 0);
        if (fails)
            QCOMPARE(m_sink.kinds.first(), MessageKind::Error);
        // The database's own refusal text must reach the reported message, and the assertion
        // prints the message on failure.
        if (!refused.isEmpty())
            QVERIFY2(m_sink.messages.first().contains(QStringLiteral("exclusão recusada")),
                     qPrintable(m_sink.messages.first()));
        // Only Clientes and Representantes are checked, since Condicoes starts empty and can tell
        // nothing.
        for (const char *table : {"Clientes", "Representantes"})
            QCOMPARE(count(QLatin1String(table)) > 0, keepRecords.contains(QLatin1String(table)));
    }
};

QTEST_GUILESS_MAIN(TestTableData)
#include "tst_table_data.moc"
