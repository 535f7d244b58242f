// The structure of a fixed-width source and its rewrite into Schema.ini.
#include "../common_test/file_bytes.h"

#include "sources/structure.h"
#include "settings/ini_file.h"

#include <QTemporaryDir>
#include <QTest>

using namespace zira;

// Every test shares one temporary directory for the life of the object, so each rewrite row first
// overwrites Schema.ini to start from the same file.
class TestStructure : public QObject {
    Q_OBJECT

private:
    // fixedState and columns both point at Schema.ini in this directory, so what RewriteSchema
    // writes is exactly what columns reads back.
    QTemporaryDir m_dir;

    // A text source in FixedLength format whose schema section is "f.txt". longest becomes
    // SourceLongestLine, which the rewrite rows use to size a trailing filler column.
    SourceState fixedState(int longest) const
    {
        SourceState s;
        s.SourceIsText = true;
        s.SourceFormat = QStringLiteral("FixedLength");
        s.SourceLongestLine = longest;
        s.SchemaIniPath = m_dir.filePath(QStringLiteral("Schema.ini"));
        s.SchemaSection = QStringLiteral("f.txt");
        return s;
    }
    // Reads every key of section f.txt back as "key=value" in the order IniFile returns them, so
    // the comparison also checks key order and that no stale key such as Col9 survives.
    QStringList columns() const
    {
        const IniFile ini(m_dir.filePath(QStringLiteral("Schema.ini")));
        QStringList out;
        for (const QString &k : ini.keys(QStringLiteral("f.txt")))
            out << k + QLatin1Char('=') + ini.readString(QStringLiteral("f.txt"), k);
        return out;
    }

private slots:
    // Width only matters for Inteiro and Numérico. Inteiro is Byte at 3, Short at 4 and 5, and
    // Long at 6. Numérico is Single at 10 and Double at 11. The other types give one word whatever
    // the width.
    void typeWords_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("word");
        QTest::newRow("Inteiro 3") << "Inteiro" << 3 << "Byte";
        QTest::newRow("Inteiro 4") << "Inteiro" << 4 << "Short";
        QTest::newRow("Inteiro 5") << "Inteiro" << 5 << "Short";
        QTest::newRow("Inteiro 6") << "Inteiro" << 6 << "Long";
        QTest::newRow("Numérico 10") << "Numérico" << 10 << "Single";
        QTest::newRow("Numérico 11") << "Numérico" << 11 << "Double";
        QTest::newRow("Lógico") << "Lógico" << 1 << "Bit";
        QTest::newRow("Data/Hora") << "Data/Hora" << 10 << "DateTime";
        QTest::newRow("Memorando") << "Memorando" << 10 << "Memo";
        QTest::newRow("Texto") << "Texto" << 10 << "Text";
    }
    void typeWords()
    {
        QFETCH(QString, type);
        QFETCH(int, width);
        QFETCH(QString, word);
        QCOMPARE(TypeWordOf(type, width), word);
    }

    // First row: 50+6+50 = 106 characters against a longest line of 120, so a filler F4 of width
    // 14 is added. Second row: 150 against 200 leaves 50 for the filler; named F5 after the
    // existing F4, it takes key Col5 from its name, and Col4 is left unused. Third row: "x" counts
    // as 50, which fills the line, so no filler. Fourth row: three default columns of 50 with the
    // note.
    void rewrite_data()
    {
        QTest::addColumn<int>("longest");
        QTest::addColumn<QStringList>("rows"); // name:type:width
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("note");
        QTest::newRow("retyped row adds a filler")
            << 120 << QStringList{"F1:Texto:50", "CODIGO:Inteiro:6", "F3:Texto:50"}
            << QStringList{"Format=FixedLength", "CharacterSet=OEM", "Col1=F1 Text Width 50", "Col2=CODIGO Long Width 6",
                           "Col3=F3 Text Width 50", "Col4=F4 Text Width 14"}
            << "";
        QTest::newRow("filler numbered by its name")
            << 200 << QStringList{"F1:Texto:50", "F2:Texto:50", "F4:Texto:50"}
            << QStringList{"Format=FixedLength", "CharacterSet=OEM", "Col1=F1 Text Width 50", "Col2=F2 Text Width 50",
                           "Col3=F4 Text Width 50", "Col5=F5 Text Width 50"}
            << "";
        QTest::newRow("width not a number is 50")
            << 50 << QStringList{"A:Numérico:x"} << QStringList{"Format=FixedLength", "CharacterSet=OEM", "Col1=A Double Width 50"}
            << "";
        QTest::newRow("no rows rebuilds the default")
            << 101 << QStringList{}
            << QStringList{"Format=FixedLength", "CharacterSet=OEM", "Col1=F1 Text Width 50", "Col2=F2 Text Width 50",
                           "Col3=F3 Text Width 50"}
            << "Estrutura padrão refeita!";
    }
    // Every row starts from a file holding another section and a stale Col9 in f.txt. After the
    // rewrite, f.txt holds exactly the expected keys, CharacterSet=OEM is kept, Col9 is gone and
    // outra.txt is untouched.
    void rewrite()
    {
        QFETCH(int, longest);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, keys);
        QFETCH(QString, note);
        // A section the user set to OEM, with a stale column that must go.
        zira::test::writeAll(m_dir.filePath(QStringLiteral("Schema.ini")),
                             "[outra.txt]\r\nFormat=TabDelimited\r\n[f.txt]\r\nFormat=FixedLength\r\nCharacterSet=OEM\r\n"
                             "Col9=X Text Width 1\r\n");
        QList<StructureRow> grid;
        for (const QString &r : rows) {
            // Width p[2] stays text, so a value that is not a number reaches RewriteSchema as it
            // is.
            const QStringList p = r.split(QLatin1Char(':'));
            grid.append({p[0], p[1], p[2]});
        }
        // The returned note is empty unless the default structure had to be rebuilt.
        QCOMPARE(RewriteSchema(fixedState(longest), grid), note);
        QCOMPARE(columns(), keys);
        QCOMPARE(IniFile(m_dir.filePath(QStringLiteral("Schema.ini"))).readString(QStringLiteral("outra.txt"),
                                                                                  QStringLiteral("Format")),
                 QStringLiteral("TabDelimited"));
    }

    void newColumnNames()
    {
        // Inserting into A, B, C: four rows, so F4 unless the source has one.
        QCOMPARE(NewColumnName(4, {"A", "B", "C"}), QStringLiteral("F4"));
        // "f4" counts as taken despite its case, and F5 is taken too, so the result is F6.
        QCOMPARE(NewColumnName(4, {"A", "f4", "F5"}), QStringLiteral("F6"));
    }

    void editable()
    {
        SourceState s = fixedState(10);
        // Only the format changes between the two checks, so it alone decides whether the
        // structure can be edited.
        QVERIFY(StructureEditable(s));
        s.SourceFormat = QStringLiteral("Delimited(;)");
        QVERIFY(!StructureEditable(s));
    }
};

QTEST_GUILESS_MAIN(TestStructure)
#include "tst_structure.moc"
