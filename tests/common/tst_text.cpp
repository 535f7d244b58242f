/*
 * Table-driven checks of the text helpers in zira: accent removal, file-name cleaning, character
 * filters, padding, splitting, code increment, code-point counts, the zero date and the time-based
 * password. Each *_data slot feeds rows that the slot of the same name runs through one helper and
 * checks with QCOMPARE. The helpers share no state, so the slots can run in any order.
 */
#include "common/text.h"

#include <QTest>
#include <QTimeZone>

using namespace zira;

class TestText : public QObject {
    Q_OBJECT
private slots:
    void removeAcentos_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Ordinal signs are replaced too: "nº" becomes "n." and "1ª" becomes "1a".
        QTest::newRow("ordinals") << "Condição nº 1ª" << "Condicao n. 1a";
        QTest::newRow("every upper") << "ÁÀÂÃÄÉÈÊËÍÌÎÏÓÒÔÕÖÚÙÛÜÇ" << "AAAAAEEEEIIIIOOOOOUUUUC";
        QTest::newRow("every lower") << "áàâãäéèêëíìîïóòôõöúùûüç" << "aaaaaeeeeiiiiooooouuuuc";
        // Only the accented vowels and C cedilla change; ñ, ý, ÿ, € and ß pass through untouched.
        QTest::newRow("others pass") << "ñÑýÿ€ß-/._ 09" << "ñÑýÿ€ß-/._ 09";
        // A decomposed accent is a letter plus a combining mark: left alone.
        QTest::newRow("decomposed") << QString::fromUtf8("a\xCC\x81") << QString::fromUtf8("a\xCC\x81");
        // Empty text stays empty.
        QTest::newRow("empty") << "" << "";
    }
    void removeAcentos()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(RemoveAcentos(text), expected);
    }

    void limpaNomeArquivo_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Worked example: "ç" becomes "c", the dot becomes a blank and the slash is dropped, so
        // "Preços 2.0/novo" becomes "Precos 2 0novo".
        QTest::newRow("price list") << "Preços 2.0/novo" << "Precos 2 0novo";
        QTest::newRow("underscore kept") << "Tab_Clientes" << "Tab_Clientes";
        // The two dots become two blanks, while slash, backslash, colon, the wildcard signs, the
        // quote, the angle brackets and the bar are dropped, leaving "  abc".
        QTest::newRow("path signs dropped") << "../a\\b:c*?\"<>|" << "  abc";
        // Here the ordinal sign becomes a blank, where RemoveAcentos turned "nº" into "n.".
        QTest::newRow("ordinal to blank") << "Nº1" << "N 1";
        // When every character is dropped the result is empty, not a default name.
        QTest::newRow("nothing usable") << "/#" << "";
    }
    void limpaNomeArquivo()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(LimpaNomeArquivo(text), expected);
    }

    void apenasDigitos_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Dots and the dash are dropped from a formatted number.
        QTest::newRow("cpf") << "529.982.247-25" << "52998224725";
        QTest::newRow("letters") << "ab0c9" << "09";
        // Only the ASCII digits count, not other scripts' digits or superscripts.
        QTest::newRow("arabic-indic and superscript") << QString::fromUtf8("1\xD9\xA3\xC2\xB2" "2") << "12";
        QTest::newRow("none") << "abc" << "";
    }
    void apenasDigitos()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ApenasDigitos(text), expected);
    }

    void filtraCaracteres_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("expected");
        // A positive maximum caps how many allowed characters are kept: only the first digit
        // survives.
        QTest::newRow("digits, max 1") << "ab-12" << "0123456789" << 1 << "1";
        QTest::newRow("no maximum") << "ab-12" << "0123456789" << 0 << "12";
        // Zero and negative maximums both mean no limit.
        QTest::newRow("negative maximum") << "ab-12" << "0123456789" << -3 << "12";
        QTest::newRow("maximum above length") << "ab-12" << "0123456789" << 9 << "12";
        // Matching is case-sensitive: "A" and "B" are not in "ab".
        QTest::newRow("case counts") << "aAbB" << "ab" << 0 << "ab";
        QTest::newRow("project name") << "Meu projeto nº 2-B!"
                                      << "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-" << 0
                                      << "Meuprojeton2-B";
        // The colon is dropped, so the port digits join the last part of the address.
        QTest::newRow("address") << "192.168.0.1:80" << "0123456789." << 0 << "192.168.0.180";
        // An empty allowed set keeps nothing.
        QTest::newRow("empty allowed") << "abc" << "" << 0 << "";
    }
    void filtraCaracteres()
    {
        QFETCH(QString, text);
        QFETCH(QString, allowed);
        QFETCH(int, maximum);
        QFETCH(QString, expected);
        QCOMPARE(FiltraCaracteres(text, allowed, maximum), expected);
    }

    void padding_data()
    {
        QTest::addColumn<bool>("left");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("fill");
        QTest::addColumn<QString>("expected");
        QTest::newRow("left pads") << true << "123" << 6 << "0" << "000123";
        // PreencheEsquerda pads on the left but cuts by keeping the first characters: "1234567" to
        // width 6 gives "123456", not the last six.
        QTest::newRow("left cuts to first") << true << "1234567" << 6 << "0" << "123456";
        QTest::newRow("left exact") << true << "123456" << 6 << "0" << "123456";
        QTest::newRow("left empty") << true << "" << 3 << "0" << "000";
        // A zero or negative width gives an empty string instead of failing.
        QTest::newRow("left zero width") << true << "12" << 0 << "0" << "";
        QTest::newRow("left negative width") << true << "12" << -1 << "0" << "";
        QTest::newRow("right pads") << false << "AB" << 4 << " " << "AB  ";
        // PreencheDireita also cuts by keeping the first characters.
        QTest::newRow("right cuts to first") << false << "ABCDE" << 3 << " " << "ABC";
        QTest::newRow("right other fill") << false << "7" << 3 << "*" << "7**";
        QTest::newRow("right zero width") << false << "AB" << 0 << " " << "";
    }
    void padding()
    {
        QFETCH(bool, left);
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, fill);
        QFETCH(QString, expected);
        // Only the first character of the fill column is used.
        const QString got = left ? PreencheEsquerda(text, width, fill.at(0)) : PreencheDireita(text, width, fill.at(0));
        QCOMPARE(got, expected);
    }

    void separaTexto_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QStringList>("expected");
        // A trailing separator adds no final empty item, but a leading one does add a first empty
        // item.
        QTest::newRow("trailing separator") << "a;b;" << ";" << QStringList{"a", "b"};
        QTest::newRow("empty middle") << "a;;b" << ";" << QStringList{"a", "", "b"};
        // Empty text gives no items at all, while ";" gives one empty item and ";;" gives two.
        QTest::newRow("empty text") << "" << ";" << QStringList{};
        QTest::newRow("only separator") << ";" << ";" << QStringList{""};
        QTest::newRow("two separators") << ";;" << ";" << QStringList{"", ""};
        QTest::newRow("leading separator") << ";a" << ";" << QStringList{"", "a"};
        QTest::newRow("no separator") << "abc" << ";" << QStringList{"abc"};
        QTest::newRow("dots") << "192.168.0.1" << "." << QStringList{"192", "168", "0", "1"};
        // Separator matching ignores case, including for accented letters.
        QTest::newRow("case ignored") << "aXbxc" << "x" << QStringList{"a", "b", "c"};
        QTest::newRow("accented case ignored") << "aÇbçc" << "ç" << QStringList{"a", "b", "c"};
        // Line breaks also split the text: CR LF counts as one break, but LF followed by CR counts
        // as two and leaves an empty item between them.
        QTest::newRow("line feed splits") << "a;b\nc" << ";" << QStringList{"a", "b", "c"};
        QTest::newRow("crlf is one break") << "a\r\nb" << ";" << QStringList{"a", "b"};
        QTest::newRow("lone cr") << "a\rb" << ";" << QStringList{"a", "b"};
        QTest::newRow("lf cr is two breaks") << "a\n\rb" << ";" << QStringList{"a", "", "b"};
        // A trailing CR LF adds nothing, just like a trailing separator.
        QTest::newRow("trailing crlf") << "a;b\r\n" << ";" << QStringList{"a", "b"};
        // "a;" followed by CR LF gives "a" and one empty item, so the separator before the break
        // still ends an item.
        QTest::newRow("separator then crlf") << "a;\r\n" << ";" << QStringList{"a", ""};
        // Items are not trimmed.
        QTest::newRow("blanks kept") << " a ; b " << ";" << QStringList{" a ", " b "};
    }
    void separaTexto()
    {
        QFETCH(QString, text);
        QFETCH(QString, separator);
        QFETCH(QStringList, expected);
        // Only the first character of the separator column is used.
        QCOMPARE(SeparaTexto(text, separator.at(0)), expected);
    }

    void proximoCodigo_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        // The code's full length sets the minimum width of the result: "A-07" has length 4, its
        // digits 07 become 8, and padding gives "0008".
        QTest::newRow("keeps width") << "00123" << "00124";
        // A carry may lengthen the digit part, but the result never becomes shorter than the
        // original.
        QTest::newRow("grows") << "0999" << "1000";
        QTest::newRow("other signs dropped") << "A-07" << "0008";
        // No digits count as zero: "" gives "1", and "ABC" gives 1 padded to width 3, "001".
        QTest::newRow("empty") << "" << "1";
        QTest::newRow("zeros") << "000" << "001";
        QTest::newRow("carry beyond width") << "99" << "100";
        QTest::newRow("plain") << "41" << "42";
        QTest::newRow("letters only") << "ABC" << "001";
        // These rows pass the signed 64-bit maximum, so the increment must not wrap there.
        QTest::newRow("int64 max") << "9223372036854775807" << "9223372036854775808";
        QTest::newRow("20 digits") << "12345678901234567890" << "12345678901234567891";
        QTest::newRow("20 nines") << "99999999999999999999" << "100000000000000000000";
        QTest::newRow("long with zeros") << "000000000000000000000009" << "000000000000000000000010";
        // 22 digits plus one gives 0100000000000000000000, which is padded back to the original 24
        // characters.
        QTest::newRow("long after letters") << "AB0099999999999999999999" << "000100000000000000000000";
    }
    void proximoCodigo()
    {
        QFETCH(QString, code);
        QFETCH(QString, expected);
        QCOMPARE(ProximoCodigo(code), expected);
    }

    // Field sizes count code points: the UTF-16 and UTF-8 counts agree, and a
    // pair of surrogates or a multi-byte sequence is one character.
    void codePointCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("count");
        QTest::newRow("empty") << "" << qsizetype(0);
        QTest::newRow("ascii") << "Rua 12" << qsizetype(6);
        // Nine code points, although the UTF-8 form has more bytes.
        QTest::newRow("accents") << "Conceição" << qsizetype(9);
        QTest::newRow("three-byte") << "€ 5" << qsizetype(3);
        // A character outside the basic plane counts once, though it takes two UTF-16 units and
        // four UTF-8 bytes.
        QTest::newRow("emoji") << QString::fromUtf8("a\xF0\x9F\x99\x82" "b") << qsizetype(3);
        QTest::newRow("two emoji in a row") << QString::fromUtf8("\xF0\x9F\x99\x82\xF0\x9F\x99\x82") << qsizetype(2);
    }
    void codePointCount()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, count);
        // The UTF-16 and UTF-8 counts must agree for every row.
        QCOMPARE(CodePointCount(text), count);
        const QByteArray utf8 = text.toUtf8();
        QCOMPARE(CodePointCountUtf8(utf8.constData(), utf8.size()), count);
    }

    void simNao()
    {
        QCOMPARE(SimNao(true), QStringLiteral("Sim"));
        QCOMPARE(SimNao(false), QStringLiteral("Não"));
    }

    void dataNula()
    {
        const QDateTime nula = DataNula();
        // The zero date is 1899-12-30 at midnight.
        QCOMPARE(nula.date(), QDate(1899, 12, 30));
        QCOMPARE(nula.time(), QTime(0, 0));
        QVERIFY(IsDataNula(nula));
        // A UTC value with the same date and time also counts as the zero date.
        QVERIFY(IsDataNula(QDateTime(QDate(1899, 12, 30), QTime(0, 0), QTimeZone::utc())));
        // One millisecond past midnight is already a real date.
        QVERIFY(!IsDataNula(QDateTime(QDate(1899, 12, 30), QTime(0, 0, 0, 1))));
        QVERIFY(!IsDataNula(QDateTime(QDate(1899, 12, 31), QTime(0, 0))));
        QVERIFY(!IsDataNula(QDateTime(QDate(2000, 1, 1), QTime(0, 0))));
        // An invalid QDateTime does not count as the zero date.
        QVERIFY(!IsDataNula(QDateTime()));
    }

    void senhaDoMomento_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("expected");
        // These rows fix the result for given instants, including the first and last moment of a
        // year.
        QTest::newRow("smallest") << QDateTime(QDate(2024, 1, 1), QTime(0, 0)) << "2";
        QTest::newRow("largest") << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)) << "125";
        QTest::newRow("afternoon") << QDateTime(QDate(2025, 6, 15), QTime(14, 30)) << "65";
    }
    void senhaDoMomento()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, expected);
        QCOMPARE(SenhaDoMomento(when), expected);
    }

    void senhaDoMomentoUsesLocalNow()
    {
        // The no-argument call is bracketed by two readings of the local clock; if a step boundary
        // passes during the call, the result must match one of the two sides.
        const QDateTime before = QDateTime::currentDateTime();
        const QString now = SenhaDoMomento();
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY(now == SenhaDoMomento(before) || now == SenhaDoMomento(after));
    }
};

// Runs the tests with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
