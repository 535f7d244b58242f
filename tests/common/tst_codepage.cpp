/*
 * Checks the two encoders into Windows code page 1252 against each other: AppendCp1252FromUtf8,
 * which appends to a std::string straight from UTF-8 bytes and can double quotes, and
 * EncodeCp1252Lossy, which encodes a decoded QString. The first test holds them equal for every
 * row, malformed and truncated UTF-8 included; the second fixes the lossy rule itself, the nearest
 * character else "?", and the flag AppendCp1252FromUtf8 returns.
 */
#include "common/codepage.h"

#include <QTest>

using namespace zira;

class TestCodepage : public QObject {
    Q_OBJECT
private slots:
    // UTF-8 bytes written straight to code page 1252 must give what the
    // decoded text gives through EncodeCp1252Lossy, quotes doubled or not.
    void utf8StraightToCp1252_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("ascii") << QByteArray("Rua das Flores, 12");
        QTest::newRow("latin 1") << QByteArray("S\xC3\xA3o Lu\xC3\xADs \xC3\x87\xC3\x83\xC3\x95\xC3\xBF\xC2\xA0");
        QTest::newRow("the page's own high bytes") << QByteArray("\xE2\x82\xAC \xE2\x80\x9C\xE2\x80\x9D \xC5\x93 \xE2\x84\xA2");
        QTest::newRow("C1 controls") << QByteArray("\xC2\x81\xC2\x80\xC2\x9D");
        QTest::newRow("outside the page") << QByteArray("\xCE\xA9 \xE4\xB8\xAD \xC5\x81\xC5\xBC \xEF\xAC\x81");
        QTest::newRow("four bytes") << QByteArray("a\xF0\x9F\x99\x82" "b");
        QTest::newRow("quotes") << QByteArray("\"dupla\" \"\"");
        QTest::newRow("malformed") << QByteArray("a\xC3" "b\xFF\xE2\x82" "c\xED\xA0\x80");
        QTest::newRow("truncated at the end") << QByteArray("ab\xE2\x82");
        QTest::newRow("empty") << QByteArray();
    }
    void utf8StraightToCp1252()
    {
        QFETCH(QByteArray, utf8);
        for (const bool quotes : {false, true}) {
            // The output starts non-empty, so the function must append after "x;", not overwrite
            // it.
            std::string out = "x;";
            AppendCp1252FromUtf8(out, utf8.constData(), utf8.size(), quotes);
            // For malformed rows the reference is whatever QString::fromUtf8 makes of the bad
            // bytes, so both paths must treat them alike.
            QByteArray expected = EncodeCp1252Lossy(QString::fromUtf8(utf8));
            // Quote doubling applies to the encoded bytes: every " becomes "".
            if (quotes)
                expected.replace('"', "\"\"");
            QCOMPARE(QByteArray::fromStdString(out), "x;" + expected);
        }
    }

    // A character the page lacks becomes the nearest one it has; "?" only
    // where there is none.
    void nearestCharacter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("polish") << QStringLiteral("Łukasz Żółć") << QByteArray("Lukasz Z\xF3lc");
        QTest::newRow("the page's own") << QStringLiteral("São € œ") << QByteArray("S\xE3o \x80 \x9C");
        QTest::newRow("decomposed accents") << QStringLiteral("Ăőŭ ș") << QByteArray("Aou s");
        QTest::newRow("ligature") << QStringLiteral("ﬁm") << QByteArray("fim");
        QTest::newRow("dashes") << QStringLiteral("a‑b−c") << QByteArray("a-b-c");
        QTest::newRow("none near") << QStringLiteral("Ω中🙂") << QByteArray("???");
    }
    void nearestCharacter()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(EncodeCp1252Lossy(text), bytes);
        std::string out;
        const QByteArray utf8 = text.toUtf8();
        const bool exact = AppendCp1252FromUtf8(out, utf8.constData(), utf8.size(), false);
        QCOMPARE(QByteArray::fromStdString(out), bytes);
        // The flag is false for each row that needed a replacement, nearest character or "?"
        // alike.
        QCOMPARE(exact, text == QStringLiteral("São € œ")); // only the page's own characters are exact
    }
};

QTEST_GUILESS_MAIN(TestCodepage)
#include "tst_codepage.moc"
