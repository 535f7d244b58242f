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
        QTest::newRow("outside the page") << QByteArray("\xCE\xA9 \xE4\xB8\xAD");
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
            std::string out = "x;";
            AppendCp1252FromUtf8(out, utf8.constData(), utf8.size(), quotes);
            QByteArray expected = EncodeCp1252Lossy(QString::fromUtf8(utf8));
            if (quotes)
                expected.replace('"', "\"\"");
            QCOMPARE(QByteArray::fromStdString(out), "x;" + expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestCodepage)
#include "tst_codepage.moc"
