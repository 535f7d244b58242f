// Find & replace over a dataset: the selection evaluated by our code, the
// walk and its one pass, the replacement rules.
#include "../common_test/file_bytes.h"
#include "../common_test/recording_sink.h"

#include "dataset/dataset.h"
#include "sources/find_replace.h"
#include "sources/source_dataset.h"
#include "sources/text_reader.h"

#include <QTemporaryDir>
#include <QTest>

#include <tuple>

using namespace zira;
using zira::test::RecordingSink;

namespace {

// Refuses a post whose Nome is "RECUSAR".
class Table : public MemoryTable {
public:
    // Five records with Codigo 1 to 5. They mix case and accents, include a null Cidade, and
    // contain the characters %, [ ], and _, so the tests can show these are matched literally.
    Table()
    {
        for (const auto &[name, type, size] : {std::tuple{"Codigo", FieldType::Integer, 0},
                                               std::tuple{"Nome", FieldType::String, 40},
                                               std::tuple{"Cidade", FieldType::String, 40}}) {
            FieldDef f;
            f.name = QString::fromLatin1(name);
            f.type = type;
            f.size = size;
            addField(f);
        }
        open();
        const QList<QVariantList> rows = {
            {1, "Rua das Flores, Rua 2", "Santos"},
            {2, "Maria 100%", "São Paulo"},
            {3, "RUA SILVA", QVariant()},
            {4, "João [da] Silva_x", "são paulo"},
            {5, "Pedro", "Campinas"},
        };
        for (const QVariantList &r : rows) {
            insert();
            for (int i = 0; i < 3; ++i)
                setValue(i, r[i]);
            post();
        }
        // Installed after the rows are posted, so the fixture's own posts are never refused;
        // throwing RuleError makes a post fail.
        beforePost = [](Dataset &d) {
            if (d.value(1).toString() == u"RECUSAR")
                throw RuleError(QStringLiteral("recusado"));
        };
        // Leaves the cursor on Codigo 1, where most find rows start.
        first();
    }
    // Walks every record from the first, leaving the cursor past the last; a null value reads as
    // an empty string.
    QStringList column(int i)
    {
        QStringList out;
        for (first(); !eof(); next())
            out << value(i).toString();
        return out;
    }
};

} // namespace

class TestFindReplace : public QObject {
    Q_OBJECT

private slots:
    // field is the column index, or -1 for every field; start is the Codigo current before the
    // search, and stopAt the Codigo expected after it. In "whole file wraps once", a search from 3
    // for Santos reaches the end, wraps to record 1 and stops there. In "field mode", a search
    // starting at 4 stops at 1, the first record of the selection.
    void find_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("start");  // record current before the search
        QTest::addColumn<int>("stopAt"); // 0: nothing found
        QTest::newRow("contains, case") << "Silva" << false << true << 1 << 1 << 4;
        QTest::newRow("contains, no case") << "silva" << false << false << 1 << 1 << 3;
        QTest::newRow("equality") << "Pedro" << true << true << 1 << 1 << 5;
        QTest::newRow("equality is not containment") << "Ped" << true << true << 1 << 1 << 0;
        QTest::newRow("percent is literal") << "100%" << false << true << 1 << 1 << 2;
        QTest::newRow("percent alone matches nothing else") << "%" << false << true << 2 << 1 << 0;
        QTest::newRow("brackets and underscore literal") << "[da] Silva_" << false << true << 1 << 1 << 4;
        QTest::newRow("unicode case folding") << "SÃO PAULO" << false << false << 2 << 1 << 2;
        QTest::newRow("field mode goes to the first selected")
            << "Rua" << false << false << 1 << 4 << 1;
        QTest::newRow("whole file moves to the next holding the text")
            << "paulo" << false << false << -1 << 3 << 4;
        QTest::newRow("whole file wraps once") << "Santos" << false << true << -1 << 3 << 1;
        QTest::newRow("integer by value") << "3" << false << true << 0 << 1 << 3;
        QTest::newRow("text that is no integer leaves the field out") << "abc" << false << true << 0 << 1 << 0;
    }
    void find()
    {
        QFETCH(QString, word);
        QFETCH(bool, whole);
        QFETCH(bool, matchCase);
        QFETCH(int, field);
        QFETCH(int, start);
        QFETCH(int, stopAt);
        Table t;
        // The loop header does all the work, stopping on the record whose Codigo equals start.
        for (t.first(); t.value(0).toInt() != start; t.next()) {
        }
        RecordingSink sink;
        // Values are given in the order word, replacement, whole value, match case, field.
        const SearchOutcome out = RunSearch(t, {word, {}, whole, matchCase, field}, SearchAction::Find, &sink);
        QCOMPARE(out.stoppedOnHit, stopAt != 0);
        QCOMPARE(out.found, stopAt != 0);
        if (stopAt) {
            QCOMPARE(t.value(0).toInt(), stopAt);
            // A hit is shown only by moving the cursor, with no message.
            QVERIFY(sink.plain.isEmpty());
        } else {
            QCOMPARE(sink.plain, QStringList{QStringLiteral("Nenhuma ocorrência encontrada!")});
            // A miss leaves the cursor where it started.
            QCOMPARE(t.value(0).toInt(), start);
        }
    }

    // Replace changes the first occurrence in the first matching record only. ReplaceAll changes
    // the first occurrence in each matching record: without case "rua" also matches "RUA", the new
    // text is written as typed, and "Rua 2" in record 1 stays. A refused post leaves its record
    // unchanged.
    void replace_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("with");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<int>("action");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("first occurrence only")
            << "Rua" << "R." << false << true << int(SearchAction::Replace)
            << QStringList{"R. das Flores, Rua 2", "Maria 100%", "RUA SILVA", "João [da] Silva_x", "Pedro"};
        QTest::newRow("no case keeps the rest as it was, new text as typed")
            << "rua" << "R." << false << false << int(SearchAction::ReplaceAll)
            << QStringList{"R. das Flores, Rua 2", "Maria 100%", "R. SILVA", "João [da] Silva_x", "Pedro"};
        QTest::newRow("whole value")
            << "pedro" << "Paulo" << true << false << int(SearchAction::ReplaceAll)
            << QStringList{"Rua das Flores, Rua 2", "Maria 100%", "RUA SILVA", "João [da] Silva_x", "Paulo"};
        QTest::newRow("refused post skips the record")
            << "Pedro" << "RECUSAR" << true << true << int(SearchAction::ReplaceAll)
            << QStringList{"Rua das Flores, Rua 2", "Maria 100%", "RUA SILVA", "João [da] Silva_x", "Pedro"};
    }
    void replace()
    {
        QFETCH(QString, word);
        QFETCH(QString, with);
        QFETCH(bool, whole);
        QFETCH(bool, matchCase);
        QFETCH(int, action);
        QFETCH(QStringList, names);
        Table t;
        RecordingSink sink;
        // A field of -1 searches every field.
        const SearchOutcome out = RunSearch(t, {word, with, whole, matchCase, -1}, SearchAction(action), &sink);
        QVERIFY(out.found);
        // No message is expected even when a post is refused; the refusal is counted in
        // recordsRefused.
        QVERIFY2(sink.messages.isEmpty(), qPrintable(sink.messages.join('\n')));
        QCOMPARE(t.column(1), names);
        QCOMPARE(out.recordsRefused, with == u"RECUSAR" ? 1 : 0);
    }

    // With case ignored, "Rua A" and "rua C" both match in column 1, but only "rua C" changes, so
    // recordsChanged is 1. The .original copy must keep the bytes from before the edit.
    void replaceAllOnATextFileWritesItOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("c.txt"));
        const QByteArray bytes = "CODIGO;NOME\r\n001;Rua A\r\n002;Av. B\r\n003;rua C\r\n";
        zira::test::writeAll(path, bytes);
        TextLayout layout;
        layout.delimiter = QLatin1Char(';');
        SourceDataset t(OpenTextReader(path, layout), path, QStringLiteral("c#txt"));
        t.open();
        RecordingSink sink;
        const SearchOutcome out = RunSearch(t, {QStringLiteral("RUA"), QStringLiteral("Rua"), false, false, 1},
                                            SearchAction::ReplaceAll, &sink);
        QVERIFY2(sink.messages.isEmpty(), qPrintable(sink.messages.join('\n')));
        QCOMPARE(out.recordsChanged, 1); // "Rua A" already reads so
        // ReplaceAll leaves the cursor past the last record.
        QVERIFY(t.eof());
        QCOMPARE(zira::test::readAll(path), QByteArray("CODIGO;NOME\r\n001;Rua A\r\n002;Av. B\r\n003;Rua C\r\n"));
        QCOMPARE(zira::test::readAll(path + QStringLiteral(".original")), bytes);
    }
};

QTEST_GUILESS_MAIN(TestFindReplace)
#include "tst_find_replace.moc"
