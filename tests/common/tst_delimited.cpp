/*
 * Checks the quoting rules of the two delimited-field writers: the QString form, and the byte form
 * that reads UTF-8 and writes code page 1252. field_data supplies rows of field, delimiter,
 * QuoteWhen rule and expected text. field appends each field, checks the written text and the
 * returned quoted flag, and checks that NeedsQuotes agrees with that flag. It then repeats the
 * same checks through the byte form. bytes_data supplies UTF-8 input that only the byte form can
 * be given directly, and bytes checks that both forms write the same bytes for it.
 */
#include "common/codepage.h"
#include "common/delimited.h"

#include <QTest>

using namespace zira;

// Registers QuoteWhen with the meta-type system so that QTest::addColumn and QFETCH can carry it
// as a column type.
Q_DECLARE_METATYPE(zira::QuoteWhen)

class TestDelimited : public QObject {
    Q_OBJECT
private slots:
    // Each field is written after "x;" so a writer that drops what the line
    // already holds is caught too. The byte form must write the same field
    // in code page 1252 from its UTF-8.
    void field_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QChar>("delimiter");
        QTest::addColumn<QuoteWhen>("when");
        // The expected column is everything written after "x;", including any quotes; field takes
        // the quoted flag to be true exactly when this text starts with a quote.
        QTest::addColumn<QString>("expected");

        // Every delimiter must be single-byte ASCII, because the byte form narrows it with
        // char(delimiter.unicode()).
        const QChar semi = QLatin1Char(';');
        const QChar comma = QLatin1Char(',');
        const QChar tab = QLatin1Char('\t');
        // Always: whatever the field holds.
        QTest::newRow("always, plain") << "abc" << semi << QuoteWhen::Always << "\"abc\"";
        // Under Always an empty field still becomes two quotes; under the other rules it is
        // written as nothing and counts as unquoted.
        QTest::newRow("always, empty") << "" << semi << QuoteWhen::Always << "\"\"";
        // Each inner quote is doubled and the whole field is wrapped: say "hi" is written as "say
        // ""hi""".
        QTest::newRow("always, quotes doubled") << "say \"hi\"" << semi << QuoteWhen::Always << "\"say \"\"hi\"\"\"";
        // Two quotes double to four, and the wrapping adds two more, giving six.
        QTest::newRow("always, only quotes") << "\"\"" << semi << QuoteWhen::Always << "\"\"\"\"\"\"";

        // Needed: what would split the line, for every rule but Always.
        for (const QuoteWhen when : {QuoteWhen::Needed, QuoteWhen::EdgeBlanks, QuoteWhen::AnyBlank}) {
            // Row names must differ within one data function, so the rule's number is added to
            // tell the three passes apart.
            const QByteArray w = QByteArray::number(int(when));
            // The inner blank is the only thing in this field that could cause quoting, so the
            // field stays bare except under AnyBlank.
            QTest::newRow("plain " + w) << "São Paulo" << comma << when
                                        << (when == QuoteWhen::AnyBlank ? "\"São Paulo\"" : "São Paulo");
            // An empty field writes nothing and reports unquoted under all three rules.
            QTest::newRow("empty " + w) << "" << semi << when << "";
            QTest::newRow("delimiter " + w) << "a;b" << semi << when << "\"a;b\"";
            QTest::newRow("other delimiter " + w) << "a,b" << comma << when << "\"a,b\"";
            QTest::newRow("tab delimiter " + w) << "a\tb" << tab << when << "\"a\tb\"";
            // The quote is doubled inside the added quotes: 5" tubo becomes "5"" tubo".
            QTest::newRow("quote " + w) << "5\" tubo" << comma << when << "\"5\"\" tubo\"";
            QTest::newRow("quote at both ends " + w) << "\"x\"" << comma << when << "\"\"\"x\"\"\"";
            // A lone CR, a lone LF and a trailing CR LF each force quotes, and the break
            // characters are kept unchanged inside them.
            QTest::newRow("cr " + w) << "a\rb" << semi << when << "\"a\rb\"";
            QTest::newRow("lf " + w) << "a\nb" << semi << when << "\"a\nb\"";
            QTest::newRow("crlf at the end " + w) << "ab\r\n" << semi << when << "\"ab\r\n\"";
        }
        // A semicolon is data when the delimiter is another character.
        QTest::newRow("semicolon with comma delimiter") << "a;b" << comma << QuoteWhen::Needed << "a;b";

        // Blanks at either end: quoted for readers that trim unquoted values.
        QTest::newRow("needed, leading blank") << " a" << semi << QuoteWhen::Needed << " a";
        // EdgeBlanks quotes a blank in the first or last position, where Needed left the same
        // field bare.
        QTest::newRow("edge, leading blank") << " a" << semi << QuoteWhen::EdgeBlanks << "\" a\"";
        QTest::newRow("edge, trailing blank") << "a " << semi << QuoteWhen::EdgeBlanks << "\"a \"";
        // A tab at the end counts as an edge blank, just as a space does.
        QTest::newRow("edge, trailing tab") << "a\t" << semi << QuoteWhen::EdgeBlanks << "\"a\t\"";
        QTest::newRow("edge, only a blank") << " " << semi << QuoteWhen::EdgeBlanks << "\" \"";
        // A no-break space at the end is quoted in both the text and the byte form, so edge blanks
        // are not limited to ASCII space and tab.
        QTest::newRow("edge, no-break space at the end") << QStringLiteral("a\u00A0") << semi << QuoteWhen::EdgeBlanks
                                                         << QStringLiteral("\"a\u00A0\"");
        // Under EdgeBlanks a blank in the middle does not cause quoting.
        QTest::newRow("edge, inner blank") << "a b" << semi << QuoteWhen::EdgeBlanks << "a b";

        // Any blank or control character anywhere.
        QTest::newRow("any, inner blank") << "a b" << semi << QuoteWhen::AnyBlank << "\"a b\"";
        QTest::newRow("any, tab") << "a\tb" << semi << QuoteWhen::AnyBlank << "\"a\tb\"";
        // Under AnyBlank a control character causes quoting just as a blank does.
        QTest::newRow("any, control character") << QStringLiteral("a\x01") << semi << QuoteWhen::AnyBlank
                                                << QStringLiteral("\"a\x01\"");
        // Accented letters and the equals sign cause no quoting, even under AnyBlank.
        QTest::newRow("any, accents are not blanks") << "AÇÃO=Descrição" << semi << QuoteWhen::AnyBlank
                                                     << "AÇÃO=Descrição";
    }
    void field()
    {
        QFETCH(QString, field);
        QFETCH(QChar, delimiter);
        QFETCH(QuoteWhen, when);
        QFETCH(QString, expected);

        // The line already holds text, so the writer must append rather than replace.
        QString line = QStringLiteral("x;");
        const bool quoted = AppendDelimitedField(line, field, delimiter, when);
        QCOMPARE(line, QStringLiteral("x;") + expected);
        // The return value reports whether quotes were written.
        QCOMPARE(quoted, expected.startsWith(QLatin1Char('"')));
        // NeedsQuotes must predict the same answer without writing anything.
        QCOMPARE(NeedsQuotes(field, delimiter, when), quoted);

        const QByteArray utf8 = field.toUtf8();
        std::string bytes = "x;";
        // A QChar delimiter narrowed to one byte for the byte form.
        const char d = char(delimiter.unicode());
        QCOMPARE(AppendDelimitedFieldCp1252(bytes, utf8.constData(), utf8.size(), d, when), quoted);
        // The expected text is converted to code page 1252 bytes, so accented letters compare as
        // single bytes even though the input was multi-byte UTF-8.
        QCOMPARE(QByteArray::fromStdString(bytes), "x;" + EncodeCp1252Lossy(expected));
        // NeedsQuotesUtf8 must agree with the byte writer's return value, just as NeedsQuotes
        // agrees with the text writer's.
        QCOMPARE(NeedsQuotesUtf8(utf8.constData(), utf8.size(), d, when), quoted);
    }

    // The byte form judges blanks outside ASCII by their code point, and
    // malformed bytes as the text they decode to.
    void bytes_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QuoteWhen>("when");
        // Expected values are raw code page 1252 bytes, not text.
        QTest::addColumn<QByteArray>("expected");

        // The expected bytes show the blank written as a plain space and the field quoted because
        // that blank is at its start.
        QTest::newRow("em space first") << QByteArray("\xE2\x80\x83" "a") << QuoteWhen::EdgeBlanks
                                        << QByteArray("\" a\"");
        QTest::newRow("ideographic space last") << QByteArray("a\xE3\x80\x80") << QuoteWhen::EdgeBlanks
                                                << QByteArray("\"a \"");
        // The final accented letter becomes a single code page byte and does not cause quoting.
        QTest::newRow("accent last is no blank") << QByteArray("caf\xC3\xA9") << QuoteWhen::EdgeBlanks
                                                 << QByteArray("caf\xE9");
        // Under AnyBlank this non-ASCII character is not treated as a blank, so the field stays
        // bare.
        QTest::newRow("non-ASCII is no blank anywhere") << QByteArray("\xC2\xA0") << QuoteWhen::AnyBlank
                                                        << QByteArray("\xA0");
        // Each of the three malformed bytes is written as '?' and none counts as a leading blank,
        // so the field stays unquoted.
        QTest::newRow("overlong blank is malformed") << QByteArray("\xE0\x80\xA0" "a") << QuoteWhen::EdgeBlanks
                                                     << QByteArray("???a");
        // The malformed byte becomes one '?', and the quote after it is still doubled inside added
        // quotes.
        QTest::newRow("malformed before a quote") << QByteArray("\xC3\"") << QuoteWhen::Needed
                                                  << QByteArray("\"?\"\"\"");
        // A sequence cut short at the end yields one '?' per byte and no quotes.
        QTest::newRow("truncated at the end") << QByteArray("ab\xE2\x82") << QuoteWhen::EdgeBlanks
                                              << QByteArray("ab??");
    }
    void bytes()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(QuoteWhen, when);
        QFETCH(QByteArray, expected);

        std::string line;
        // The return value is not checked here, since field already covers it; the delimiter is
        // fixed to ';'.
        AppendDelimitedFieldCp1252(line, utf8.constData(), utf8.size(), ';', when);
        QCOMPARE(QByteArray::fromStdString(line), expected);
        // The same as the text form writes the decoded field.
        QString text;
        // Decoding the same bytes as UTF-8 and writing them through the text form must give the
        // same bytes after code page conversion.
        AppendDelimitedField(text, QString::fromUtf8(utf8), QLatin1Char(';'), when);
        QCOMPARE(EncodeCp1252Lossy(text), expected);
    }
};

// Runs the tests with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestDelimited)
#include "tst_delimited.moc"
