/*
 * Pins down ValidaCPFCNPJ, which checks the check digits of a Brazilian CPF or CNPJ with
 * punctuation and blanks ignored, and NormalizaRegFederal, which pads or trims a number to the
 * length the validator expects. The rows fix how the kind text picks the rules: "CPF" allows at
 * most 11 digits, "CNPJ" at most 14, an empty kind takes 11 or fewer as a CPF and 12 to 14 as a
 * CNPJ, and any other text, lower-case "cpf" included, applies CPF rules with no upper limit. The
 * rows with fewer than three digits fail. The last test ties both functions together as the run
 * uses them.
 */
#include "common/cpf_cnpj.h"

#include <QTest>

using namespace zira;

class TestCpfCnpj : public QObject {
    Q_OBJECT
private slots:
    void valida_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("expected");
        // CPFs, check digits computed independently of the routine.
        QTest::newRow("cpf valid") << "52998224725" << "" << true;
        // Worked for the first check digit, weights 10 down to 2 on 123456789:
        // 10+18+24+28+30+30+28+24+18 = 210, remainder 1 by 11, and 11 - 1 = 10 counts as 0; the
        // second, weights 11 down to 2 on 1234567890, sums to 255, remainder 2, giving 9.
        QTest::newRow("cpf valid, kind given") << "12345678909" << "CPF" << true;
        QTest::newRow("cpf second digit 0") << "98765432100" << "" << true;
        QTest::newRow("cpf punctuated") << "529.982.247-25" << "" << true;
        QTest::newRow("cpf punctuated, blanks") << " 529 982 247 - 25 " << "CPF" << true;
        QTest::newRow("cpf first check wrong") << "52998224715" << "" << false;
        QTest::newRow("cpf second check wrong") << "52998224726" << "" << false;
        QTest::newRow("cpf body changed") << "52998224825" << "" << false;
        QTest::newRow("cpf digits swapped") << "25998224725" << "" << false;
        // Eleven ones pass: weights 10 to 2 sum to 54, remainder 10, digit 1, and likewise for the
        // second digit, so repeated digits are accepted when the sums hold.
        QTest::newRow("eleven ones") << "11111111111" << "" << true;
        QTest::newRow("eleven zeros") << "00000000000" << "" << true;
        // Ten digits read as a CPF that lost its leading zero, so it checks like 01234567890.
        QTest::newRow("cpf lost leading zero") << "1234567890" << "" << true;
        QTest::newRow("cpf padded") << "01234567890" << "" << true;
        QTest::newRow("cpf lost zero, wrong") << "1234567891" << "" << false;
        // CNPJs.
        QTest::newRow("cnpj valid") << "11222333000181" << "" << true;
        QTest::newRow("cnpj valid, kind given") << "11222333000181" << "CNPJ" << true;
        QTest::newRow("cnpj punctuated") << "11.222.333/0001-81" << "CNPJ" << true;
        QTest::newRow("cnpj other valid") << "19283746000188" << "" << true;
        QTest::newRow("cnpj first check wrong") << "11222333000171" << "" << false;
        QTest::newRow("cnpj second check wrong") << "11222333000182" << "" << false;
        // Under CNPJ weights 5,4,3,2,9,8,7,6,5,4,3,2 twelve ones sum to 58, remainder 3, giving 8
        // rather than 1, so this fails.
        QTest::newRow("fourteen ones") << "11111111111111" << "" << false;
        // With an empty kind, 12 and 13 digits are taken as a CNPJ missing leading zeros.
        QTest::newRow("13 digits taken as cnpj") << "4567890000179" << "" << true;
        QTest::newRow("12 digits taken as cnpj") << "000000000191" << "" << true;
        QTest::newRow("13 digits, wrong") << "4567890000178" << "" << false;
        // Kind and length limits.
        QTest::newRow("cpf kind, 14 digits") << "11222333000181" << "CPF" << false;
        QTest::newRow("cpf kind, 12 digits") << "000000000191" << "CPF" << false;
        QTest::newRow("cnpj kind, 15 digits") << "011222333000181" << "CNPJ" << false;
        // Fifteen digits exceed the limit whether CNPJ is named or no kind is; only another kind
        // text accepts them.
        QTest::newRow("empty kind, 15 digits") << "011222333000181" << "" << false;
        // An 11-digit number under CNPJ weights (2..9, 2) is a different sum.
        QTest::newRow("cpf number as cnpj") << "52998224725" << "CNPJ" << false;
        QTest::newRow("cnpj with leading zero kept") << "04567890000179" << "CNPJ" << true;
        // Another kind text: CPF rules without the upper limit.
        QTest::newRow("other kind, cpf") << "52998224725" << "RG" << true;
        QTest::newRow("other kind, 15 digits") << "011222333000181" << "RG" << true;
        QTest::newRow("lower-case kind is another kind") << "11222333000181" << "cpf" << true;
        // Too short.
        QTest::newRow("one digit") << "0" << "" << false;
        QTest::newRow("two digits") << "00" << "" << false;
        QTest::newRow("two digits, cnpj") << "00" << "CNPJ" << false;
        QTest::newRow("two digits in punctuation") << "1-1" << "" << false;
        // Three digits is the shortest length that passes.
        QTest::newRow("three digits") << "191" << "" << true;
        QTest::newRow("no digits") << "abc.def" << "" << false;
        QTest::newRow("empty") << "" << "" << false;
    }
    void valida()
    {
        QFETCH(QString, number);
        QFETCH(QString, kind);
        QFETCH(bool, expected);
        QCOMPARE(ValidaCPFCNPJ(number, kind), expected);
    }

    // Leading zeros add nothing to the sums: a CPF that lost them gives the
    // same answer as its padded form, whichever the answer is.
    void leadingZerosDoNotMatter()
    {
        for (const QString &cpf : QStringList{"01234567890", "00000019100", "01234567891", "00000019101", "09999999999"}) {
            QString shorter = cpf;
            // Zeros are stripped one at a time down to three digits, the shortest length valida
            // accepts, and every shortened form must give the padded form's answer.
            while (shorter.size() > 3 && shorter.startsWith('0')) {
                shorter.remove(0, 1);
                QCOMPARE(ValidaCPFCNPJ(shorter, ""), ValidaCPFCNPJ(cpf, ""));
            }
        }
    }

    void normaliza_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("expected");
        // Up to 11 digits, a number is padded on the left to 11, so an empty one becomes eleven
        // zeros.
        QTest::newRow("empty") << "" << "00000000000";
        QTest::newRow("punctuated cpf") << "529.982.247-25" << "52998224725";
        QTest::newRow("10 digits") << "1234567890" << "01234567890";
        // 12 or 13 digits are padded to 14.
        QTest::newRow("12 digits") << "000000000191" << "00000000000191";
        QTest::newRow("13 digits") << "4567890000179" << "04567890000179";
        QTest::newRow("punctuated cnpj") << "11.222.333/0001-81" << "11222333000181";
        // Above 14 digits, leading zeros are dropped until 14 digits remain or a nonzero digit
        // leads: the 17-digit row loses three zeros, the 16-digit one two, and "17 one zero only"
        // loses its single zero and keeps 16 digits.
        QTest::newRow("15 with one zero") << "011222333000181" << "11222333000181";
        QTest::newRow("17 with zeros") << "00011222333000181" << "11222333000181";
        QTest::newRow("16, two zeros, then one") << "0010000000000000" << "10000000000000";
        QTest::newRow("15 no leading zero") << "100000000000000" << "100000000000000";
        QTest::newRow("17 one zero only") << "01234567890123456" << "1234567890123456";
    }
    void normaliza()
    {
        QFETCH(QString, number);
        QFETCH(QString, expected);
        QCOMPARE(NormalizaRegFederal(number), expected);
    }

    // The run normalises before it validates, with an empty kind.
    void normalisedNumbersValidate()
    {
        // Normalised, "4567890000179" becomes 04567890000179, 14 digits and so a CNPJ under the
        // empty default kind.
        QVERIFY(ValidaCPFCNPJ(NormalizaRegFederal("4567890000179")));
        QVERIFY(ValidaCPFCNPJ(NormalizaRegFederal("1234567890")));
        QVERIFY(ValidaCPFCNPJ(NormalizaRegFederal("00011.222.333/0001-81")));
        QVERIFY(!ValidaCPFCNPJ(NormalizaRegFederal("4567890000178")));
    }
};

QTEST_GUILESS_MAIN(TestCpfCnpj)
#include "tst_cpf_cnpj.moc"
