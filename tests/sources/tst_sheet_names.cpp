// Sheet names shown plainly and taken back in either form.
#include "sources/sheet_names.h"

#include <QTest>

using namespace zira;

class TestSheetNames : public QObject {
    Q_OBJECT

private slots:
    void displayName_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("shown");
        // A table name ending in a dollar is a sheet: the shown name drops that dollar, and a
        // quoted one also loses its outer quotes, with a doubled quote inside becoming one.
        QTest::newRow("plain word") << "Plan1$" << "Plan1";
        QTest::newRow("quoted") << "'Clientes SP$'" << "Clientes SP";
        QTest::newRow("quote inside") << "'D''Ávila$'" << "D'Ávila";
        // A name without a dollar, as a named range has, is shown unchanged.
        QTest::newRow("named range") << "Faixa" << "Faixa";
    }
    void displayName()
    {
        QFETCH(QString, table);
        QFETCH(QString, shown);
        QCOMPARE(SheetDisplayName(table), shown);
    }

    void tableName_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("table");
        // A plain sheet name is looked up among the three tables that tableName passes and comes
        // back in its stored, quoted form.
        QTest::newRow("plain name") << "Clientes SP" << "'Clientes SP$'";
        QTest::newRow("quoted form") << "'Clientes SP$'" << "'Clientes SP$'";
        // The lookup ignores case and the missing dollar, so "plan1" finds "Plan1$".
        QTest::newRow("other case") << "plan1" << "Plan1$";
        QTest::newRow("with the dollar") << "Plan1$" << "Plan1$";
        // A name that matches no table comes back exactly as given.
        QTest::newRow("no such sheet") << "Outra" << "Outra";
    }
    void tableName()
    {
        QFETCH(QString, given);
        QFETCH(QString, table);
        QCOMPARE(SheetTableName({"Plan1$", "'Clientes SP$'", "Faixa"}, given), table);
    }
};

QTEST_MAIN(TestSheetNames)
#include "tst_sheet_names.moc"
