/*
 * Checks version handling: NormalizaVersao turns up to four dot-separated integer parts into one
 * key of four four-digit fields, and ComparaVersao answers "LT", "EQ" or "GT" for two versions.
 * Both throw ConversionError on bad parts. VersaoArquivo reads the version embedded in an
 * executable and gives an empty string for any other file. initTestCase sets ZIRA_HOME to a
 * temporary directory before the other slots run, and that directory also holds the link and
 * scratch files they create.
 */
#include "common/version.h"

#include "zira_version.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zira;

class TestVersion : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Sets ZIRA_HOME for this process before any other slot runs.
        qputenv("ZIRA_HOME", m_home.path().toUtf8());
    }

    void normaliza_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("expected");
        // Each part becomes four digits padded with zeros, and absent parts become 0000: "2.0.10"
        // gives 0002 0000 0010 0000.
        QTest::newRow("three parts") << "2.0.10" << "0002000000100000";
        QTest::newRow("four parts") << "2.0.10.0" << "0002000000100000";
        QTest::newRow("one part") << "7" << "0007000000000000";
        // Blanks around the whole string are trimmed, but a blank inside a part is refused.
        QTest::newRow("blanks around") << "  3.1 " << "0003000100000000";
        QTest::newRow("leading zeros") << "02.007" << "0002000700000000";
        // A fifth part is left out of the key, yet it is still checked, as the "bad fifth part"
        // row shows.
        QTest::newRow("fifth part ignored") << "1.2.3.4.5" << "0001000200030004";
        // An empty part after the final dot is accepted, though an empty first or middle part is
        // refused.
        QTest::newRow("final dot") << "1.0." << "0001000000000000";
        QTest::newRow("empty") << "" << "0000000000000000";
        // Empty or blank input gives all zeros rather than an error.
        QTest::newRow("blank") << "   " << "0000000000000000";
        // PreencheEsquerda keeps the first four characters of a longer part.
        QTest::newRow("five digit part cut") << "12345.1" << "1234000100000000";
    }
    void normaliza()
    {
        QFETCH(QString, version);
        QFETCH(QString, expected);
        QCOMPARE(NormalizaVersao(version), expected);
    }

    void normalizaRefuses_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("part");
        // The message quotes the offending part exactly as written, including any blank or sign.
        QTest::newRow("empty middle part") << "1..2" << "";
        QTest::newRow("empty first part") << ".5" << "";
        QTest::newRow("letters") << "2.x.1" << "x";
        QTest::newRow("letters first") << "v2.0" << "v2";
        QTest::newRow("negative") << "1.-1" << "-1";
        QTest::newRow("plus sign") << "+1.0" << "+1";
        QTest::newRow("inner blank") << "1. 2" << " 2";
        QTest::newRow("hexadecimal") << "0x1F" << "0x1F";
        // A part too large for 32 bits is refused, even though it is all digits.
        QTest::newRow("beyond 32 bits") << "1.99999999999" << "99999999999";
        QTest::newRow("bad fifth part") << "1.2.3.4.z" << "z";
    }
    void normalizaRefuses()
    {
        QFETCH(QString, version);
        QFETCH(QString, part);
        try {
            NormalizaVersao(version);
            // Reached only when no exception was thrown.
            QFAIL("no ConversionError");
        } catch (const ConversionError &e) {
            QCOMPARE(e.message(), QStringLiteral("'%1' não é um valor inteiro válido").arg(part));
            // what() must carry the same text as message().
            QCOMPARE(QString::fromStdString(e.what()), e.message());
        }
    }

    void compara_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("expected");
        // Parts compare as numbers: 9 is less than 10, although "9" sorts after "10" as text.
        QTest::newRow("numeric not textual") << "2.9.8.0" << "2.10" << "LT";
        QTest::newRow("missing parts are zero") << "1.0" << "1.0.0.0" << "EQ";
        QTest::newRow("third part decides") << "2.0.10" << "2.0.9.9" << "GT";
        QTest::newRow("last part") << "3.0.0.1" << "3.0.0.0" << "GT";
        // Four-digit parts up to 9999 fit the key without changing the order.
        QTest::newRow("major wins") << "10" << "9.9999.9999.9999" << "GT";
        QTest::newRow("equal with zeros") << "02.9.08" << "2.9.8.0" << "EQ";
        QTest::newRow("empty is lowest") << "" << "0.0.0.1" << "LT";
    }
    void compara()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, expected);
        QCOMPARE(ComparaVersao(a, b), expected);
        // Swapping the sides swaps the answer.
        const QString mirrored = expected == "LT" ? "GT" : expected == "GT" ? "LT" : "EQ";
        QCOMPARE(ComparaVersao(b, a), mirrored);
    }

    void comparaPassesErrorOn()
    {
        // A bad part on either side throws the exception.
        QVERIFY_THROWS_EXCEPTION(ConversionError, ComparaVersao("2.9", "2.a"));
        QVERIFY_THROWS_EXCEPTION(ConversionError, ComparaVersao("2..9", "2.9"));
    }

    void ownExecutableHasProgramVersion()
    {
        // The test binary's own embedded version must equal ProgramVersion, written with four
        // parts.
        const QString version = VersaoArquivo(QCoreApplication::applicationFilePath());
        QCOMPARE(version, QString::fromUtf8(zira::version::ProgramVersion));
        QCOMPARE(version.split('.').size(), 4);
        // The schema steps and the online minimum compare against it.
        QCOMPARE_NE(ComparaVersao(version, "2.9.8.0"), QStringLiteral("LT"));
    }

    void ownExecutableThroughLink()
    {
        const QString link = m_home.filePath("link-to-self");
        // The version must still be found when the path is a symbolic link to the executable.
        QVERIFY(QFile::link(QCoreApplication::applicationFilePath(), link));
        QCOMPARE(VersaoArquivo(link), QString::fromUtf8(zira::version::ProgramVersion));
    }

    void otherFilesHaveNone()
    {
        QFile other(m_home.filePath("other"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("x");
        other.close();
        // A file with no embedded version gives an empty string, and a missing file also gives an
        // empty string rather than an error.
        QVERIFY(VersaoArquivo(other.fileName()).isEmpty());
        QVERIFY(VersaoArquivo(m_home.filePath("missing")).isEmpty());
        // With an application object, an empty path names no file.
        QVERIFY(VersaoArquivo(QString()).isEmpty());
    }

private:
    // Scratch directory that ZIRA_HOME points to; it is created when the test object is built and
    // removed when it is destroyed.
    QTemporaryDir m_home;
};

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
