/*
 * Qt Test cases for value conversion and the in-memory table that stands for every dataset's state
 * machine. Each slot ending in _data fills a table of rows, and the slot of the same name without
 * it fetches one row at a time and checks it. Every table field comes from fieldOf, which names it
 * "f", so a test can reach it either by index 0 or by that name. The first groups feed
 * ConvertValue, DecimalMarkVote with NumberFromText, FromDatabase and DefaultFromSql directly. The
 * later tests drive a MemoryTable through open, insert, edit, post, cancel, locate and navigation,
 * together with the hooks that can refuse a change.
 */
#include "common/text.h"
#include "dataset/dataset.h"
#include "dataset/value_convert.h"

#include <QTest>

using namespace zira;

namespace {

// Builds a field that only the label, type and size tell apart; the label is what error messages
// quote, so tests that check a message pass their own label.
FieldDef fieldOf(FieldType type, int size = 0, const QString &label = QStringLiteral("Campo"))
{
    FieldDef f;
    f.name = QStringLiteral("f");
    f.label = label;
    f.type = type;
    f.size = size;
    return f;
}

} // namespace

class TestDataset : public QObject {
    Q_OBJECT
private slots:
    void conversions_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QVariant>("expected");

        // Wraps a UTF-8 literal as a QString variant so that accented and emoji inputs reach
        // ConvertValue as whole characters.
        const auto s = [](const char *t) { return QVariant(QString::fromUtf8(t)); };
        QTest::newRow("text within size") << int(FieldType::String) << 5 << s("abcde") << s("abcde");
        QTest::newRow("empty text stays empty") << int(FieldType::String) << 5 << s("") << s("");
        // Size counts characters, not UTF-16 units: "Ação" is four characters and fits size 4
        // exactly.
        QTest::newRow("accents count as one") << int(FieldType::String) << 4 << s("Ação") << s("Ação");
        // "a😀" is three UTF-16 units but two characters, so it fits size 2; compare "two emoji in
        // one" among the errors, which is four units and two characters against size 1.
        QTest::newRow("an emoji is one character") << int(FieldType::String) << 2 << s("a😀") << s("a😀");
        // A null QString becomes a null variant, while the empty string in the row above stays an
        // empty string.
        QTest::newRow("null QString is NULL") << int(FieldType::String) << 5 << QVariant(QString()) << QVariant();
        QTest::newRow("number as text") << int(FieldType::String) << 5 << QVariant(12) << s("12");
        // Word covers 0 to 255; the error rows check 256 and -1 just outside that range.
        QTest::newRow("tinyint top") << int(FieldType::Word) << 0 << s("255") << QVariant(qlonglong(255));
        QTest::newRow("tinyint bottom") << int(FieldType::Word) << 0 << QVariant(0) << QVariant(qlonglong(0));
        QTest::newRow("smallint negative") << int(FieldType::SmallInt) << 0 << s("-32768") << QVariant(qlonglong(-32768));
        // Dots here are thousand separators: "1.234.567" has two of them, so it can only mean
        // 1234567, and an Integer field returns it as qlonglong.
        QTest::newRow("int from decimal without fraction") << int(FieldType::Integer) << 0 << s("1.234.567")
                                                            << QVariant(qlonglong(1234567));
        QTest::newRow("int with grouped thousands") << int(FieldType::Integer) << 0 << s("1.500") << QVariant(qlonglong(1500));
        // A single dot followed by three digits reads as thousands ("1.500" is 1500), but after a
        // leading zero the next row expects a decimal point ("0.500" is 0.5).
        QTest::newRow("money 1.500 is fifteen hundred") << int(FieldType::Currency) << 0 << s("1.500") << QVariant(1500.0);
        QTest::newRow("money 0.500 is a half") << int(FieldType::Currency) << 0 << s("0.500") << QVariant(0.5);
        // A zero fraction is accepted for an integer field: "12,00" gives 12, whereas "1,5" is
        // refused in the error rows.
        QTest::newRow("int from 12,00") << int(FieldType::Integer) << 0 << s("12,00") << QVariant(qlonglong(12));
        QTest::newRow("int blank is null") << int(FieldType::Integer) << 0 << s("  ") << QVariant();
        QTest::newRow("money brazilian") << int(FieldType::Currency) << 0 << s("1.234,56") << QVariant(1234.56);
        QTest::newRow("money neutral") << int(FieldType::Currency) << 0 << s("1234.56") << QVariant(1234.56);
        // Currency keeps four decimals: 0,123456 rounds to 0.1235.
        QTest::newRow("money rounded to 4") << int(FieldType::Currency) << 0 << s("0,123456") << QVariant(0.1235);
        // A comma before the dot marks English thousands, so "1,234.5" is 1234.5.
        QTest::newRow("money english thousands") << int(FieldType::Currency) << 0 << s("1,234.5") << QVariant(1234.5);
        // Surrounding blanks are trimmed before "-3,5" is read with a comma decimal.
        QTest::newRow("float negative comma") << int(FieldType::Float) << 0 << s(" -3,5 ") << QVariant(-3.5);
        QTest::newRow("float from double") << int(FieldType::Float) << 0 << QVariant(2.25) << QVariant(2.25);
        QTest::newRow("bool 1") << int(FieldType::Boolean) << 0 << s("1") << QVariant(true);
        QTest::newRow("bool false") << int(FieldType::Boolean) << 0 << s("false") << QVariant(false);
        // S and N are accepted in any case, as are SIM and Não, including the capital accented
        // NÃO.
        QTest::newRow("bool S") << int(FieldType::Boolean) << 0 << s("S") << QVariant(true);
        QTest::newRow("bool N") << int(FieldType::Boolean) << 0 << s("n") << QVariant(false);
        QTest::newRow("bool SIM") << int(FieldType::Boolean) << 0 << s("SIM") << QVariant(true);
        QTest::newRow("bool Não") << int(FieldType::Boolean) << 0 << s("Não") << QVariant(false);
        QTest::newRow("bool NÃO") << int(FieldType::Boolean) << 0 << s("NÃO") << QVariant(false);
        QTest::newRow("bool number") << int(FieldType::Boolean) << 0 << QVariant(0) << QVariant(false);
        // Dates come back as text in "yyyy-MM-dd HH:mm:ss" form, with a missing time filled as
        // midnight.
        QTest::newRow("date brazilian") << int(FieldType::DateTime) << 0 << s("05/03/2024") << s("2024-03-05 00:00:00");
        QTest::newRow("date short parts") << int(FieldType::DateTime) << 0 << s("5/3/2024 8:07") << s("2024-03-05 08:07:00");
        QTest::newRow("date iso") << int(FieldType::DateTime) << 0 << s("2024-03-05") << s("2024-03-05 00:00:00");
        // Milliseconds are dropped: .345 does not appear in the result.
        QTest::newRow("date iso T") << int(FieldType::DateTime) << 0 << s("2024-03-05T10:11:12.345")
                                    << s("2024-03-05 10:11:12");
        QTest::newRow("date value") << int(FieldType::DateTime) << 0
                                    << QVariant(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)))
                                    << s("2023-12-31 23:59:58");
        QTest::newRow("date blank is null") << int(FieldType::DateTime) << 0 << s("") << QVariant();
        QTest::newRow("null stays null") << int(FieldType::Currency) << 0 << QVariant() << QVariant();
    }
    // Runs one row of conversions_data through ConvertValue with a field of the row's type and
    // size.
    void conversions()
    {
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(QVariant, input);
        QFETCH(QVariant, expected);
        const QVariant got = ConvertValue(fieldOf(FieldType(type), size), input);
        // Nullness is compared first, so a null result where an empty string was expected fails
        // here with a clear difference.
        QCOMPARE(got.isNull(), expected.isNull());
        if (!expected.isNull()) {
            // The type check keeps integer fields honest: "1.500" for Integer must come back as
            // qlonglong 1500, not as the double 1500.0.
            QCOMPARE(got.typeId(), expected.typeId());
            // Doubles go through QCOMPARE's fuzzy double comparison, so 1234.56 parsed from text
            // matches the literal.
            if (expected.typeId() == QMetaType::Double)
                QCOMPARE(got.toDouble(), expected.toDouble());
            else
                QCOMPARE(got, expected);
        }
    }

    void conversionErrors_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QString>("message");
        // Messages quote the input and the field label; for text they also give the size.
        QTest::newRow("too long") << int(FieldType::String) << 3 << QVariant(QStringLiteral("abcd"))
                                  << QStringLiteral("'abcd' excede o tamanho do campo Código (3 caracteres).");
        QTest::newRow("two emoji in one") << int(FieldType::String) << 1 << QVariant(QStringLiteral("😀😀"))
                                          << QStringLiteral("'😀😀' excede o tamanho do campo Código (1 caracteres).");
        // The range message gives the bounds of the type: 0 to 255 for Word, -32768 to 32767 for
        // SmallInt.
        QTest::newRow("tinyint 256") << int(FieldType::Word) << 0 << QVariant(QStringLiteral("256"))
                                     << QStringLiteral("'256' está fora da faixa permitida para o campo Código (0 a 255).");
        QTest::newRow("tinyint negative") << int(FieldType::Word) << 0 << QVariant(-1)
                                          << QStringLiteral("'-1' está fora da faixa permitida para o campo Código (0 a 255).");
        QTest::newRow("smallint overflow") << int(FieldType::SmallInt) << 0 << QVariant(QStringLiteral("32768"))
                                           << QStringLiteral("'32768' está fora da faixa permitida para o campo Código (-32768 a 32767).");
        QTest::newRow("int fraction") << int(FieldType::Integer) << 0 << QVariant(QStringLiteral("1,5"))
                                      << QStringLiteral("'1,5' não é um valor inteiro válido para o campo Código.");
        QTest::newRow("int letters") << int(FieldType::Integer) << 0 << QVariant(QStringLiteral("12a"))
                                     << QStringLiteral("'12a' não é um valor inteiro válido para o campo Código.");
        QTest::newRow("money letters") << int(FieldType::Currency) << 0 << QVariant(QStringLiteral("R$ 10"))
                                       << QStringLiteral("'R$ 10' não é um valor numérico válido para o campo Código.");
        // "1.23.4" has a group of two digits between dots, so it is neither grouping nor a
        // decimal.
        QTest::newRow("bad thousands") << int(FieldType::Float) << 0 << QVariant(QStringLiteral("1.23.4"))
                                       << QStringLiteral("'1.23.4' não é um valor numérico válido para o campo Código.");
        QTest::newRow("two commas") << int(FieldType::Float) << 0 << QVariant(QStringLiteral("1,2,3"))
                                    << QStringLiteral("'1,2,3' não é um valor numérico válido para o campo Código.");
        QTest::newRow("bool word") << int(FieldType::Boolean) << 0 << QVariant(QStringLiteral("talvez"))
                                   << QStringLiteral("'talvez' não é um valor lógico válido para o campo Código.");
        // 31/02 passes the day-first pattern but is no real date; the next row shows that a
        // year-first date written with slashes is refused outright.
        QTest::newRow("date 31 Feb") << int(FieldType::DateTime) << 0 << QVariant(QStringLiteral("31/02/2024"))
                                     << QStringLiteral("'31/02/2024' não é uma data válida para o campo Código.");
        QTest::newRow("date american") << int(FieldType::DateTime) << 0 << QVariant(QStringLiteral("2024/03/05"))
                                       << QStringLiteral("'2024/03/05' não é uma data válida para o campo Código.");
    }
    // Any exception other than ConversionError is not caught here, so it escapes and fails the
    // test.
    void conversionErrors()
    {
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(QVariant, input);
        QFETCH(QString, message);
        try {
            ConvertValue(fieldOf(FieldType(type), size, QStringLiteral("Código")), input);
            // Reached only when ConvertValue returned without throwing.
            QFAIL("no error");
        } catch (const ConversionError &e) {
            QCOMPARE(e.message(), message);
        }
    }

    // A column's mark comes from all of its values; then every value is read
    // by it, and one that reads otherwise is no number.
    void decimalMarkPerColumn_data()
    {
        QTest::addColumn<QStringList>("column");
        QTest::addColumn<int>("mark");
        QTest::addColumn<bool>("ambiguousOnly");
        QTest::addColumn<QVariantList>("values");
        // Builds a column from UTF-8 literals.
        const auto l = [](std::initializer_list<const char *> t) {
            QStringList r;
            for (const char *x : t)
                r << QString::fromUtf8(x);
            return r;
        };
        const QVariant bad;
        // Comma values decide the column, so "1.500" is the integer 1500 and "12" stays qlonglong.
        QTest::newRow("brazilian") << l({"1.500", "2.345,67", "3,5", "12"}) << int(DecimalMark::Comma) << false
                                   << QVariantList{qlonglong(1500), 2345.67, 3.5, qlonglong(12)};
        // Under a dot mark the same "1.500" is 1.5, and "1,234.5" reads its comma as thousands.
        QTest::newRow("dot decimal") << l({"1.500", "12.5", "3.14159", "1,234.5"}) << int(DecimalMark::Dot) << false
                                     << QVariantList{1.5, 12.5, 3.14159, 1234.5};
        // Only "1.500" and "2.000" carry a mark, and either reading fits them, so the vote reports
        // ambiguousOnly and the test expects Comma; the blank value gives no number.
        QTest::newRow("ambiguous only") << l({"1.500", "2.000", "", "7"}) << int(DecimalMark::Comma) << true
                                        << QVariantList{qlonglong(1500), qlonglong(2000), bad, qlonglong(7)};
        // Two comma votes beat one dot vote, and "12.5" read with a comma mark is no number.
        QTest::newRow("contradiction is no number") << l({"3,5", "4,25", "12.5"}) << int(DecimalMark::Comma) << false
                                                    << QVariantList{3.5, 4.25, bad};
        // One comma value against one dot value is the tie; the test expects Comma, which leaves
        // "-2.00" with no number.
        QTest::newRow("blanks around, a tie") << l({"  1.234,50", "     -2.00", "         7"}) << int(DecimalMark::Comma)
                                              << false << QVariantList{1234.5, bad, qlonglong(7)};
        // Once the column is Dot, "3,5" is refused rather than read as 3.5.
        QTest::newRow("dot column refuses a comma") << l({"12.5", "0.25", "3,5"}) << int(DecimalMark::Dot) << false
                                                   << QVariantList{12.5, 0.25, bad};
    }
    void decimalMarkPerColumn()
    {
        QFETCH(QStringList, column);
        QFETCH(int, mark);
        QFETCH(bool, ambiguousOnly);
        QFETCH(QVariantList, values);
        // Every value votes before any is read, which is the order the comment above this test
        // requires.
        DecimalMarkVote vote;
        for (const QString &v : column)
            vote.add(v);
        QCOMPARE(int(vote.decided()), mark);
        QCOMPARE(vote.ambiguousOnly(), ambiguousOnly);
        for (qsizetype i = 0; i < column.size(); ++i) {
            // Results are checked with isValid because a value that fails to parse comes back as a
            // default QVariant.
            const QVariant got = NumberFromText(column[i], vote.decided());
            QCOMPARE(got.isValid(), values[i].isValid());
            if (got.isValid()) {
                QCOMPARE(got.typeId(), values[i].typeId());
                // Compared as doubles after the type check, so qlonglong 1500 and double 1500 are
                // still told apart by typeId.
                QCOMPARE(got.toDouble(), values[i].toDouble());
            }
        }
    }

    // A null QString is not null to QVariant in Qt 6, yet drivers bind it as
    // NULL: the required check must catch it before the database does.
    void nullTextFailsTheRequiredCheck()
    {
        MemoryTable t(QStringLiteral("TabEstados"));
        FieldDef sigla = fieldOf(FieldType::String, 2, QStringLiteral("Sigla"));
        sigla.required = true;
        t.addField(sigla);
        t.open();
        t.insert();
        t.setValue(0, QVariant(QString()));
        // The table reports the value as null, matching what the required check then refuses on
        // post.
        QVERIFY(t.isNull(0));
        try {
            t.post();
            QFAIL("posted a NULL required field");
        } catch (const DataError &e) {
            QCOMPARE(e.message(), QStringLiteral("O campo \"Sigla\" precisa ser preenchido."));
        }
    }

    // Keys compare as the staging tables' NOCASE does: ASCII letters fold,
    // accented ones do not.
    void keyComparisonFoldsAsciiOnly_data()
    {
        QTest::addColumn<QVariant>("a");
        QTest::addColumn<QVariant>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("ascii case") << QVariant(QStringLiteral("abc")) << QVariant(QStringLiteral("ABC")) << true;
        QTest::newRow("accent case") << QVariant(QStringLiteral("édson")) << QVariant(QStringLiteral("Édson")) << false;
        // Keys compare by value across types: 12 equals "12", and 2 equals 2.0.
        QTest::newRow("number and text") << QVariant(qlonglong(12)) << QVariant(QStringLiteral("12")) << true;
        QTest::newRow("numbers") << QVariant(qlonglong(2)) << QVariant(2.0) << true;
        // Two null keys never compare equal, which matches locate finding nothing for a null key
        // in memoryTableStates.
        QTest::newRow("null") << QVariant() << QVariant() << false;
    }
    void keyComparisonFoldsAsciiOnly()
    {
        QFETCH(QVariant, a);
        QFETCH(QVariant, b);
        QFETCH(bool, equal);
        QCOMPARE(KeyValuesEqual(a, b), equal);
        MemoryTable t;
        t.addField(fieldOf(FieldType::String, 10, QStringLiteral("Nome")));
        t.open();
        t.insert();
        t.setValue(0, QStringLiteral("Édson"));
        t.post();
        // Searching with the lowercase accented form fails because only ASCII letters fold.
        QVERIFY(!t.locate({QStringLiteral("f")}, {QStringLiteral("édson")}));
        QVERIFY(t.locate({QStringLiteral("f")}, {QStringLiteral("Édson")}));
    }

    // Rules are bound once and run beside a caller's hooks.
    void rulesStayBound()
    {
        MemoryTable t;
        t.addField(fieldOf(FieldType::String, 10, QStringLiteral("Nome")));
        QStringList calls;
        DatasetEvents rules;
        rules.beforePost = [&calls](Dataset &) { calls << QStringLiteral("rule"); };
        t.bindRules(rules);
        // A second binding is refused even when the events passed are empty.
        QVERIFY_THROWS_EXCEPTION(DataError, t.bindRules(DatasetEvents{}));
        t.beforePost = [&calls](Dataset &) { calls << QStringLiteral("caller"); };
        t.open();
        t.insert();
        t.post();
        // The caller's hook runs first, then the bound rule, and neither replaces the other.
        QCOMPARE(calls, (QStringList{QStringLiteral("caller"), QStringLiteral("rule")}));
    }

    // An edit keeps what it changed apart, so cancel puts back exactly that,
    // and assigning the value a field already has changes nothing.
    void editTracksChangedFields()
    {
        MemoryTable t;
        t.addField(fieldOf(FieldType::String, 10, QStringLiteral("A")));
        t.addField(fieldOf(FieldType::Integer, 0, QStringLiteral("B")));
        t.open();
        t.insert();
        t.setValue(0, QStringLiteral("um"));
        t.setValue(1, 1);
        t.post();
        t.edit();
        t.setValue(0, QStringLiteral("dois"));
        t.setValue(0, QStringLiteral("três"));
        // B already holds 1, so this assignment records no change for B.
        t.setValue(1, 1);
        // Cancel restores A to "um" even though it was assigned twice during the edit.
        t.cancel();
        QCOMPARE(t.value(0).toString(), QStringLiteral("um"));
        QCOMPARE(t.value(1).toLongLong(), 1LL);
        t.edit();
        t.setValue(1, 2);
        t.post();
        // Moves back to the first record so that the values read are the ones post stored.
        t.first();
        QCOMPARE(t.value(0).toString(), QStringLiteral("um"));
        QCOMPARE(t.value(1).toLongLong(), 2LL);
    }

    // Values as drivers give them back.
    void fromDatabase_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("bit as number") << int(FieldType::Boolean) << QVariant(qlonglong(1)) << QVariant(true);
        QTest::newRow("MySQL bit 1") << int(FieldType::Boolean) << QVariant(QString(QChar(1))) << QVariant(true);
        QTest::newRow("MySQL bit 0") << int(FieldType::Boolean) << QVariant(QString(QChar(0))) << QVariant(false);
        QTest::newRow("bit byte 1") << int(FieldType::Boolean) << QVariant(QByteArray(1, '\x01')) << QVariant(true);
        QTest::newRow("bit text") << int(FieldType::Boolean) << QVariant(QStringLiteral("S")) << QVariant(true);
        QTest::newRow("text kept") << int(FieldType::Integer) << QVariant(QStringLiteral("x1")) << QVariant(QStringLiteral("x1"));
    }
    void fromDatabase()
    {
        QFETCH(int, type);
        QFETCH(QVariant, input);
        QFETCH(QVariant, expected);
        QCOMPARE(FromDatabase(fieldOf(FieldType(type)), input), expected);
    }

    // Parentheses around a default are removed, a quoted string has its doubled quote undone, and
    // NULL or a literal of the wrong kind ("'x'" for Integer) gives null rather than an error.
    void sqlDefaults()
    {
        QCOMPARE(DefaultFromSql(fieldOf(FieldType::Boolean), QStringLiteral("0")), QVariant(false));
        QCOMPARE(DefaultFromSql(fieldOf(FieldType::Integer), QStringLiteral("(1)")), QVariant(qlonglong(1)));
        QCOMPARE(DefaultFromSql(fieldOf(FieldType::String, 20), QStringLiteral("'D''Ávila'")),
                 QVariant(QStringLiteral("D'Ávila")));
        QVERIFY(DefaultFromSql(fieldOf(FieldType::Integer), QStringLiteral("NULL")).isNull());
        QVERIFY(DefaultFromSql(fieldOf(FieldType::Integer), QStringLiteral("'x'")).isNull());
    }

    // The in-memory table: the state machine every dataset shares.
    void memoryTableStates()
    {
        MemoryTable t(QStringLiteral("CDTable"));
        FieldDef code = fieldOf(FieldType::String, 10, QStringLiteral("Código"));
        code.name = QStringLiteral("Codigo");
        code.required = true;
        FieldDef price = fieldOf(FieldType::Currency);
        price.name = QStringLiteral("Preco");
        t.addField(code);
        t.addField(price);
        t.open();
        QVERIFY(t.eof());
        QCOMPARE(t.recordCount(), 0);
        // Edit on an empty table throws, since there is no record to edit.
        QVERIFY_THROWS_EXCEPTION(DataError, t.edit());

        t.insert();
        QCOMPARE(t.state(), DatasetState::Insert);
        // The lowercase name still reaches field "Preco", and "10,5" is stored as 10.5, as the
        // check further down confirms.
        t.setValue(QStringLiteral("preco"), QStringLiteral("10,5"));
        try {
            t.post();
            QFAIL("required field passed");
        } catch (const DataError &e) {
            // The message uses the label "Código", not the field name "Codigo".
            QCOMPARE(e.message(), QStringLiteral("O campo \"Código\" precisa ser preenchido."));
        }
        QCOMPARE(t.state(), DatasetState::Insert); // the failed post keeps the record
        t.setValue(QStringLiteral("Codigo"), QStringLiteral("Abc"));
        t.post();
        // A record posted from insert is marked Inserted.
        QCOMPARE(t.updateStatus(), UpdateStatus::Inserted);
        t.insert();
        t.setValue(QStringLiteral("Codigo"), QStringLiteral("xyz"));
        // Cancelling an insert drops the new row and returns to the posted "Abc".
        t.cancel();
        QCOMPARE(t.recordCount(), 1);
        QCOMPARE(t.value(QStringLiteral("Codigo")).toString(), QStringLiteral("Abc"));

        // A conversion error leaves the old value in place.
        t.edit();
        // "dez" is no number, so a Currency field refuses it.
        QVERIFY_THROWS_EXCEPTION(ConversionError, t.setValue(QStringLiteral("Preco"), QStringLiteral("dez")));
        QCOMPARE(t.value(QStringLiteral("Preco")).toDouble(), 10.5);
        t.cancel();

        // "ABC" finds "Abc" through ASCII folding; a null QString and an invalid QVariant both
        // find nothing.
        QVERIFY(t.locate({QStringLiteral("Codigo")}, {QStringLiteral("ABC")}));
        QVERIFY(!t.locate({QStringLiteral("Codigo")}, {QString()}));
        QVERIFY(!t.locate({QStringLiteral("Codigo")}, {QVariant()}));
        // Removes the current and only record, leaving the table empty and at eof.
        t.remove();
        QCOMPARE(t.recordCount(), 0);
        QVERIFY(t.eof());
    }

    void fieldCheckRefusesAssignment()
    {
        MemoryTable t;
        FieldDef f = fieldOf(FieldType::Float);
        t.addField(f);
        // The check sees the value after conversion; throwing from it refuses the assignment, so
        // the field keeps 3.
        t.onFieldCheck = [](Dataset &, const FieldDef &, const QVariant &v) {
            if (v.toDouble() < 0)
                throw RuleError(QStringLiteral("Preço inválido!"));
        };
        t.open();
        t.insert();
        t.setValue(QStringLiteral("f"), 3);
        QVERIFY_THROWS_EXCEPTION(RuleError, t.setValue(QStringLiteral("f"), -1));
        QCOMPARE(t.value(QStringLiteral("f")).toDouble(), 3.0);
    }

    void beforePostRefusalKeepsEditState()
    {
        MemoryTable t;
        t.addField(fieldOf(FieldType::Integer));
        int afterPosts = 0;
        // A refusal in beforePost must leave the row unposted: the state stays Insert, the count
        // stays 0 and afterPost does not run.
        t.beforePost = [](Dataset &ds) {
            if (ds.value(QStringLiteral("f")).toInt() == 0)
                throw RuleError(QStringLiteral("Valor Mínimo inválido!"));
        };
        t.afterPost = [&afterPosts](Dataset &) { ++afterPosts; };
        t.open();
        t.insert();
        t.setValue(QStringLiteral("f"), 0);
        try {
            t.post();
            QFAIL("posted");
        } catch (const RuleError &e) {
            QCOMPARE(e.message(), QStringLiteral("Valor Mínimo inválido!"));
        }
        QCOMPARE(t.state(), DatasetState::Insert);
        QCOMPARE(t.recordCount(), 0);
        QCOMPARE(afterPosts, 0);
        // The same pending record can be corrected and posted after the refusal.
        t.setValue(QStringLiteral("f"), 5);
        t.post();
        QCOMPARE(afterPosts, 1);
        QCOMPARE(t.recordCount(), 1);
    }

    void navigationAndFieldOrder()
    {
        MemoryTable t;
        FieldDef a = fieldOf(FieldType::Integer);
        a.name = QStringLiteral("a");
        FieldDef b = fieldOf(FieldType::String, 5);
        b.name = QStringLiteral("b");
        t.addField(a);
        t.addField(b);
        t.open();
        // Inserts three records where b is always ten times a, the relation the loop below checks.
        for (int i = 1; i <= 3; ++i) {
            t.insert();
            t.setValue(QStringLiteral("a"), i);
            t.setValue(QStringLiteral("b"), QString::number(i * 10));
            t.post();
        }
        // After the move, index 0 reads b, while a is still found by its name.
        t.moveField(QStringLiteral("b"), 0);
        QCOMPARE(t.fields().first().name, QStringLiteral("b"));
        QList<int> seen;
        for (t.first(); !t.eof(); t.next()) {
            QCOMPARE(t.value(0).toString(), QString::number(t.value(QStringLiteral("a")).toInt() * 10));
            // recNo counts from 1 in insertion order.
            seen << t.recNo();
        }
        QCOMPARE(seen, (QList<int>{1, 2, 3}));
    }
};

// Runs the suite without a GUI application; the included moc file supplies the Q_OBJECT code for a
// class declared in this source file.
QTEST_GUILESS_MAIN(TestDataset)
#include "tst_dataset.moc"
