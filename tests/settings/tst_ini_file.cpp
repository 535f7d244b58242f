/*
 * Exercises the IniFile class with Qt Test data-driven slots. The reading tests cover strings,
 * booleans and integers with case-insensitive names, first-match rules for duplicate keys and
 * sections, and a file-wide choice between UTF-8 and cp1252 decoding. The writing tests check that
 * a write changes only the touched line and keeps each line's break, the BOM and the encoding. The
 * flushing tests cover atomic replacement, file modes and error reporting. Each *_data slot fills
 * rows that the slot of the same name fetches with QFETCH, and initTestCase runs first to set up
 * the shared temporary directory.
 */
#include "settings/ini_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "../common_test/file_bytes.h"
#include "../common_test/size_limit.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

using namespace zira;

namespace {

using test::readAll;
using test::writeAll;

// Reads a fixture's raw bytes from the ini folder under the ZIRA_FIXTURES string literal, which
// the macro must expand to for the concatenation to compile.
QByteArray fixture(const QString &name)
{
    return readAll(QStringLiteral(ZIRA_FIXTURES "/ini/") + name);
}

// Returns only the permission bits of path, or 0 when stat fails, so a missing file never matches
// an expected mode such as 0600.
mode_t fileMode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // The 0777 mask drops the file-type and special bits, so a regular file whose st_mode is
    // 0100644 yields 0644.
    return st.st_mode & 0777;
}

} // namespace

// m_dir lives as long as the test object and is removed with it; the tests that open files by path
// build those paths inside it.
class TestIniFile : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Points ZIRA_HOME at the temporary directory, so any lookup of that variable during the
        // run resolves there rather than to a real home.
        qputenv("ZIRA_HOME", m_dir.path().toUtf8());
    }

    // Each row pairs raw file bytes with a lookup; the sentinel "<default>" in expected also
    // drives the keyExists check in readString.
    void readString_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected"); // "<default>" when the default answers

        QTest::newRow("plain") << QByteArray("[S]\nk=v\n") << "S" << "k" << "v";
        // Section and key names match without case, and the next row extends this to accented
        // letters.
        QTest::newRow("names without case") << QByteArray("[szira]\nINTRO=1\n") << "SZIRA" << "Intro" << "1";
        QTest::newRow("accented names without case") << QByteArray("[Seção]\nCafé=1\n") << "SEÇÃO" << "CAFÉ" << "1";
        // Blanks are trimmed around the header name, the key and the value but kept inside, so "
        // \t k  =  a b \t" yields "a b".
        QTest::newRow("blanks around") << QByteArray("  [ S ]  \n \t k  =  a b \t\n") << "S" << "k" << "a b";
        QTest::newRow("name asked with blanks") << QByteArray("[S]\nk=v\n") << " S " << " k " << "v";
        // Quotes are part of the value and are not stripped.
        QTest::newRow("quotes kept") << QByteArray("[S]\nk=\"a b\"\n") << "S" << "k" << "\"a b\"";
        // Only the first '=' splits key from value.
        QTest::newRow("equals in value") << QByteArray("[S]\nk=a=b\n") << "S" << "k" << "a=b";
        QTest::newRow("empty value is not missing") << QByteArray("[S]\nk=\n") << "S" << "k" << "";
        // With duplicates, the first occurrence wins, both for keys and for repeated sections.
        QTest::newRow("first duplicate key") << QByteArray("[S]\nk=1\nK=2\n") << "S" << "k" << "1";
        QTest::newRow("first duplicate section") << QByteArray("[S]\nk=1\n[s]\nk=2\n") << "S" << "k" << "1";
        // A repeated header is not merged into the first: j lives only in the second [S], so the
        // lookup falls back to the default.
        QTest::newRow("second section does not answer")
            << QByteArray("[S]\nk=1\n[S]\nj=2\n") << "S" << "j" << "<default>";
        QTest::newRow("missing key") << QByteArray("[S]\nk=1\n") << "S" << "j" << "<default>";
        QTest::newRow("missing section") << QByteArray("[S]\nk=1\n") << "T" << "k" << "<default>";
        // A key before any header belongs to no section.
        QTest::newRow("key before any section") << QByteArray("k=v\n[S]\n") << "S" << "k" << "<default>";
        QTest::newRow("comment is no key") << QByteArray("[S]\n;k=x\n  ; k=y\nk=v\n") << "S" << "k" << "v";
        QTest::newRow("line without equals") << QByteArray("[S]\nk\n") << "S" << "k" << "<default>";
        QTest::newRow("line without equals skipped") << QByteArray("[S]\nk\nk=v\n") << "S" << "k" << "v";
        QTest::newRow("empty key name") << QByteArray("[S]\n=v\n") << "S" << "" << "<default>";
        // "[T" lacks its closing bracket, so it is no header, and k still belongs to S.
        QTest::newRow("header without bracket") << QByteArray("[S]\n[T\nk=v\n") << "S" << "k" << "v";
        // The header name runs to the last ']', so "[a]b]" names the section "a]b".
        QTest::newRow("last bracket closes") << QByteArray("[a]b]\nk=v\n") << "a]b" << "k" << "v";
        QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBF[S]\nk=v\n") << "S" << "k" << "v";
        QTest::newRow("CRLF") << QByteArray("[S]\r\nk=v\r\n") << "S" << "k" << "v";
        QTest::newRow("lone CR at the end") << QByteArray("[S]\nk=v\r") << "S" << "k" << "v";
        QTest::newRow("no final line break") << QByteArray("[S]\nk=v") << "S" << "k" << "v";
        QTest::newRow("UTF-8") << QByteArray("[S]\nk=Jo\xC3\xA3o \xE2\x82\xAC\n") << "S" << "k" << "João €";
        // Bytes that are not valid UTF-8 make the whole value read as cp1252, with 0xE3 and 0x80
        // giving the same text as the UTF-8 row above.
        QTest::newRow("cp1252") << QByteArray("[S]\nk=Jo\xE3o \x80\n") << "S" << "k" << "João €";
        // Bytes that cp1252 leaves undefined still decode, here to U+0081, so no byte is lost.
        QTest::newRow("cp1252 undefined byte") << QByteArray("[S]\nk=\x81\x9F\n") << "S" << "k" << "\u0081\u0178";
        // A UTF-8 BOM does not force UTF-8 when the body is invalid UTF-8.
        QTest::newRow("UTF-8 BOM, cp1252 body")
            << QByteArray("\xEF\xBB\xBF[S]\nk=\xE7\n") << "S" << "k" << "ç";
        QTest::newRow("truncated UTF-8 is cp1252") << QByteArray("[S]\nk=\xC3") << "S" << "k" << "Ã";
        // The explicit length 10 keeps the NUL inside the array, and the value must keep it as
        // well.
        QTest::newRow("NUL byte") << QByteArray("[S]\nk=a\0b\n", 10) << "S" << "k" << QString::fromUtf8("a\0b", 3);
    }
    void readString()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // fromBytes builds an in-memory file with no path on disk.
        const IniFile ini = IniFile::fromBytes(content);
        const QString def = QStringLiteral("<default>");
        QCOMPARE(ini.readString(section, key, def), expected);
        // keyExists must agree with readString, so an empty value counts as present.
        QCOMPARE(ini.keyExists(section, key), expected != def);
        QCOMPARE(ini.toBytes(), content); // reading never changes a byte
    }

    // Each line is wrapped as the only entry of section S; -1 and -99 mark rows where the default
    // must answer.
    void readBoolAndInteger_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("asBool"); // -1: the default answers
        QTest::addColumn<int>("asInt");  // -99: the default answers

        QTest::newRow("1") << QByteArray("k=1") << 1 << 1;
        QTest::newRow("0") << QByteArray("k=0") << 0 << 0;
        // Any nonzero integer is true, including 2 and -1.
        QTest::newRow("2") << QByteArray("k=2") << 1 << 2;
        QTest::newRow("blanks") << QByteArray("k= 1 ") << 1 << 1;
        QTest::newRow("negative") << QByteArray("k=-1") << 1 << -1;
        QTest::newRow("plus zero") << QByteArray("k=+0") << 0 << 0;
        QTest::newRow("zeros") << QByteArray("k=000") << 0 << 0;
        QTest::newRow("yes") << QByteArray("k=yes") << -1 << -99;
        QTest::newRow("true") << QByteArray("k=true") << -1 << -99;
        QTest::newRow("empty") << QByteArray("k=") << -1 << -99;
        QTest::newRow("sign alone") << QByteArray("k=-") << -1 << -99;
        QTest::newRow("trailing text") << QByteArray("k=1a") << -1 << -99;
        QTest::newRow("inner blank") << QByteArray("k=1 0") << -1 << -99;
        QTest::newRow("hex") << QByteArray("k=0x1") << -1 << -99;
        QTest::newRow("decimal point") << QByteArray("k=1.0") << -1 << -99;
        // Too large for int, so readInteger falls back, while readBool still reports true for the
        // digit string.
        QTest::newRow("too big for int") << QByteArray("k=99999999999999999999") << 1 << -99;
        QTest::newRow("int max") << QByteArray("k=2147483647") << 1 << 2147483647;
        // The long long literal avoids writing 2147483648, which does not fit int before negation.
        QTest::newRow("int min") << QByteArray("k=-2147483648") << 1 << int(-2147483648LL);
        // Only ASCII digits count as digits.
        QTest::newRow("arabic-indic digit") << QByteArray("k=\xD9\xA1") << -1 << -99;
        QTest::newRow("missing") << QByteArray("j=1") << -1 << -99;
    }
    void readBoolAndInteger()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, asBool);
        QFETCH(int, asInt);
        const IniFile ini = IniFile::fromBytes("[S]\n" + line + "\n");
        // Reading with both false and true as defaults separates a parsed value, which ignores the
        // default, from a fallback, which follows it.
        QCOMPARE(ini.readBool("S", "k", false), asBool < 0 ? false : bool(asBool));
        QCOMPARE(ini.readBool("S", "k", true), asBool < 0 ? true : bool(asBool));
        QCOMPARE(ini.readInteger("S", "k", -99), asInt);
    }

    void listsNamesOnceInFileOrder()
    {
        // Here "top=1" lies outside any section, "x" has no '=', ";c=1" is a comment, Z repeats z,
        // [b] repeats [B] and "[ ]" names an empty section.
        const IniFile ini = IniFile::fromBytes(
            "top=1\n[B]\nz=1\nx\n;c=1\na=2\nZ=3\n[a]\nq=1\n[b]\nlate=1\n[ ]\n");
        // Sections are listed once, in file order, with the first spelling; "[ ]" trims to the
        // empty name.
        QCOMPARE(ini.sections(), (QStringList{"B", "a", ""}));
        // keys("b") answers from the first [B] only, giving z and a; Z is dropped as a duplicate
        // of z, and late belongs to the later [b].
        QCOMPARE(ini.keys("b"), (QStringList{"z", "a"}));
        QCOMPARE(ini.keys("missing"), QStringList());
        QVERIFY(ini.sectionExists("A"));
        QVERIFY(!ini.sectionExists("C"));
        QVERIFY(!ini.keyExists("B", "late"));
        QVERIFY(!ini.keyExists("B", "x"));
    }

    // One write on a file with a BOM, CRLF, comments, odd spacing, a line
    // without "=", unknown and duplicate sections and no final line break.
    void writeChangesOnlyItsLine_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("before"); // the one fragment that changes
        QTest::addColumn<QByteArray>("after");

        // An existing key keeps its leading blanks, its spelling and its CRLF; only the value is
        // replaced, written right after '=' without blanks.
        QTest::newRow("existing key keeps its spelling")
            << "SZIRA" << "Intro" << "1" << QByteArray("  intro =  0   \r\n") << QByteArray("  intro =1\r\n");
        // A new key goes right after the last entry of its section and takes the file's CRLF.
        QTest::newRow("new key after the last entry")
            << "SZIRA" << "PwdReq" << "0" << QByteArray("AutoBkp=0\r\n") << QByteArray("AutoBkp=0\r\nPwdReq=0\r\n");
        // A new section is appended after a completed final line and one blank line, with CRLF
        // throughout.
        QTest::newRow("new section at the end")
            << "New" << "K" << "v" << QByteArray("\ttrailing=x")
            << QByteArray("\ttrailing=x\r\n\r\n[New]\r\nK=v\r\n");
        // The section name matches without case, and the new key lands in the first of the
        // duplicate sections.
        QTest::newRow("key of a duplicate section goes to the first")
            << "szira" << "Trailing" << "y" << QByteArray("AutoBkp=0\r\n") << QByteArray("AutoBkp=0\r\nTrailing=y\r\n");
        QTest::newRow("accented key without case")
            << "unknown section" << "CAFÉ" << "chá" << QByteArray("Caf\xC3\xA9=ol\xC3\xA9\r\n")
            << QByteArray("Caf\xC3\xA9=ch\xC3\xA1\r\n");
        // The new key goes after the section's last entry, so the blank line before the next
        // header stays where it was.
        QTest::newRow("blank line before the next section stays")
            << "Deploy" << "SmtpUser" << "u" << QByteArray("ss\"word\r\n") << QByteArray("ss\"word\r\nSmtpUser=u\r\n");
    }
    void writeChangesOnlyItsLine()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);

        const QByteArray original = fixture("odd.ini");
        QVERIFY(!original.isEmpty());
        // The fragment must occur exactly once, so the replace() below builds one unambiguous
        // expected result.
        QCOMPARE(original.count(before), 1);
        QByteArray expected = original;
        // The expected file is the original with just that fragment changed, so every other byte
        // must survive the write and flush.
        expected.replace(before, after);

        const QString path = m_dir.filePath("odd.ini");
        writeAll(path, original);
        IniFile ini(path);
        QVERIFY(ini.writeString(section, key, value));
        QVERIFY(ini.flush());
        QCOMPARE(readAll(path), expected);
        // A fresh IniFile reloads the file from disk to confirm that the written value parses
        // back.
        QCOMPARE(IniFile(path).readString(section, key), value);
    }

    void writingTheSameValueChangesNothing()
    {
        const QByteArray original = fixture("odd.ini");
        IniFile ini = IniFile::fromBytes(original);
        // These writes expect the fixture's Deploy entries to already hold these values, matched
        // without case; a matching write returns true but leaves isModified false and all bytes
        // intact.
        QVERIFY(ini.writeString("Deploy", "SmtpHost", "mail.example.test"));
        QVERIFY(ini.writeInteger("deploy", "smtpport", 587));
        QVERIFY(!ini.isModified());
        QCOMPARE(ini.toBytes(), original);
    }

    // Checks the line break and placement chosen for the inserted line "k=v" in section S.
    void lineBreaksOfNewLines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected");
        // An empty file gets LF breaks.
        QTest::newRow("empty file") << QByteArray() << QByteArray("[S]\nk=v\n");
        QTest::newRow("LF") << QByteArray("[S]\nj=1\n") << QByteArray("[S]\nj=1\nk=v\n");
        QTest::newRow("CRLF") << QByteArray("[S]\r\nj=1\r\n") << QByteArray("[S]\r\nj=1\r\nk=v\r\n");
        // A missing final break is completed with the file's CRLF before the new line.
        QTest::newRow("CRLF, no final break") << QByteArray("[S]\r\nj=1") << QByteArray("[S]\r\nj=1\r\nk=v\r\n");
        // The trailing lone CR is completed to CRLF, while the new line uses LF like the file's
        // other line.
        QTest::newRow("lone CR at the end") << QByteArray("[S]\nj=1\r") << QByteArray("[S]\nj=1\r\nk=v\n");
        // Existing lines keep their own breaks; in this mix the inserted line ends in CRLF.
        QTest::newRow("mixed keeps each line's own")
            << QByteArray("[S]\r\nj=1\n[T]\n") << QByteArray("[S]\r\nj=1\nk=v\r\n[T]\n");
        // A section with no entries gets its new key right after the header, ahead of the blank
        // line and the comment.
        QTest::newRow("new key right after header, blank kept")
            << QByteArray("[S]\n\n; next\n[T]\n") << QByteArray("[S]\nk=v\n\n; next\n[T]\n");
        // Text without a final break gets one, then a blank line, then the new section.
        QTest::newRow("new section after text") << QByteArray("; only a comment")
                                                << QByteArray("; only a comment\n\n[S]\nk=v\n");
        // The existing blank line is reused instead of adding a second one.
        QTest::newRow("new section after a blank line") << QByteArray("[T]\n\n")
                                                        << QByteArray("[T]\n\n[S]\nk=v\n");
        QTest::newRow("BOM kept") << QByteArray("\xEF\xBB\xBF[S]\n") << QByteArray("\xEF\xBB\xBF[S]\nk=v\n");
    }
    void lineBreaksOfNewLines()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        IniFile ini = IniFile::fromBytes(content);
        QVERIFY(ini.writeString("S", "k", "v"));
        QCOMPARE(ini.toBytes(), expected);
        QCOMPARE(IniFile::fromBytes(ini.toBytes()).readString("S", "k"), QStringLiteral("v"));
    }

    void writtenValuesReadBack_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("plain") << "abc" << "abc";
        QTest::newRow("empty") << "" << "";
        // Characters such as ';', '=', brackets and quotes survive inside a value, since only the
        // key side is split off.
        QTest::newRow("password characters") << "p;a=s[s]\"w'd" << "p;a=s[s]\"w'd";
        QTest::newRow("accents") << "ação Ç €" << "ação Ç €";
        QTest::newRow("outside Latin 1") << "日本 🙂" << "日本 🙂";
        // Blanks around a value are not kept, because reading trims them.
        QTest::newRow("blanks trimmed as on reading") << "  a b  " << "a b";
    }
    void writtenValuesReadBack()
    {
        QFETCH(QString, value);
        QFETCH(QString, readBack);
        // Starts from an empty file, a plain ASCII file and a cp1252 file; n is always new, and k
        // is either new or overwritten.
        for (const QByteArray &start : {QByteArray(), QByteArray("[S]\nk=old\n"), QByteArray("[S]\nk=Jo\xE3o\n")}) {
            IniFile ini = IniFile::fromBytes(start);
            QVERIFY(ini.writeString("S", "n", value));
            QVERIFY(ini.writeString("S", "k", value));
            const IniFile again = IniFile::fromBytes(ini.toBytes());
            QCOMPARE(again.readString("S", "n"), readBack);
            QCOMPARE(again.readString("S", "k"), readBack);
        }
    }

    void cp1252FileStaysCp1252()
    {
        // The cp1252 file stays cp1252 when the new text fits it: as the expected bytes show, ç, ã
        // and € are written as single bytes.
        IniFile ini = IniFile::fromBytes("[S]\r\nk=Jo\xE3o\r\n");
        QVERIFY(!ini.isUtf8());
        QVERIFY(ini.writeString("S", "n", "ação €"));
        QCOMPARE(ini.toBytes(), QByteArray("[S]\r\nk=Jo\xE3o\r\nn=a\xE7\xE3o \x80\r\n"));
    }

    // A value that cp1252 cannot hold switches the whole file to UTF-8, re-encoding the existing
    // line k as well.
    void cp1252FileBecomesUtf8ForOtherCharacters()
    {
        IniFile ini = IniFile::fromBytes("[S]\r\nk=Jo\xE3o \x80\r\n");
        QVERIFY(ini.writeString("S", "n", "日本"));
        QVERIFY(ini.isUtf8());
        QCOMPARE(ini.toBytes(), QByteArray("[S]\r\nk=Jo\xC3\xA3o \xE2\x82\xAC\r\nn=\xE6\x97\xA5\xE6\x9C\xAC\r\n"));
        QCOMPARE(IniFile::fromBytes(ini.toBytes()).readString("S", "k"), QStringLiteral("João €"));
    }

    // The cp1252 file's only invalid UTF-8 bytes are on the line that changes:
    // the other lines must keep their text on the next load.
    void cp1252FileKeepsItsTextWhenItsLastHighByteGoes_data()
    {
        // Chooses which operation removes the line j=\xE7.
        QTest::addColumn<int>("change");
        QTest::newRow("rewrite") << 0;
        QTest::newRow("delete key") << 1;
        QTest::newRow("erase section") << 2;
    }
    void cp1252FileKeepsItsTextWhenItsLastHighByteGoes()
    {
        QFETCH(int, change);
        // The byte \xE7 makes the file invalid UTF-8, so the whole file reads as cp1252 and k
        // gives "Ã©".
        IniFile ini = IniFile::fromBytes("[S]\nk=\xC3\xA9\n[T]\nj=\xE7\n");
        QVERIFY(!ini.isUtf8());
        QCOMPARE(ini.readString("S", "k"), QStringLiteral("Ã©"));
        if (change == 0)
            QVERIFY(ini.writeString("T", "j", "c"));
        else if (change == 1)
            ini.deleteKey("T", "j");
        else
            ini.eraseSection("T");
        // Without \xE7 the remaining bytes could pass as UTF-8, yet k must still read "Ã©" after a
        // reload.
        QCOMPARE(IniFile::fromBytes(ini.toBytes()).readString("S", "k"), QStringLiteral("Ã©"));
    }

    // Writes the file could not hold faithfully: a section empty after trimming, an empty key, a
    // key with '=' or a leading '[' or ';', and a line break in any part.
    void refusedWrites_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("empty section") << " " << "k" << "v";
        QTest::newRow("empty key") << "S" << "" << "v";
        QTest::newRow("equals in key") << "S" << "a=b" << "v";
        QTest::newRow("key opens a section") << "S" << "[k]" << "v";
        QTest::newRow("key is a comment") << "S" << ";k" << "v";
        QTest::newRow("line feed in value") << "S" << "k" << "a\nb";
        QTest::newRow("CR in value") << "S" << "k" << "a\rb";
        QTest::newRow("line feed in key") << "S" << "k\nx" << "v";
        QTest::newRow("line feed in section") << "S\n[T]" << "k" << "v";
    }
    void refusedWrites()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QByteArray original("[S]\nk=old\n");
        IniFile ini = IniFile::fromBytes(original);
        // A refused write returns false and leaves both the modified flag and the bytes untouched.
        QVERIFY(!ini.writeString(section, key, value));
        QVERIFY(!ini.isModified());
        QCOMPARE(ini.toBytes(), original);
    }

    void deleteKeyAndEraseSection()
    {
        IniFile ini = IniFile::fromBytes("; top\n[S]\nk=1\nj=2\nK=3\n[T]\nk=4\n[s]\nk=5\nx=6\n[U]\nu=1");
        // Matches the first [S] without case and removes both k=1 and K=3, but not the k in the
        // later [s].
        ini.deleteKey("s", "K");
        QCOMPARE(ini.toBytes(), QByteArray("; top\n[S]\nj=2\n[T]\nk=4\n[s]\nk=5\nx=6\n[U]\nu=1"));
        QVERIFY(!ini.keyExists("S", "k")); // the duplicate section does not answer
        // Erases every section named S in any case, with all its lines, while the comment before
        // it stays.
        ini.eraseSection("S");
        QCOMPARE(ini.toBytes(), QByteArray("; top\n[T]\nk=4\n[U]\nu=1"));
        QVERIFY(!ini.sectionExists("S"));
        QVERIFY(ini.isModified());

        // Deleting or erasing something absent is no change.
        IniFile untouched = IniFile::fromBytes("[S]\nk=1\n");
        untouched.deleteKey("S", "j");
        untouched.deleteKey("T", "k");
        untouched.eraseSection("T");
        QVERIFY(!untouched.isModified());
    }

    void missingFileIsCreatedByTheFirstWrite()
    {
        const QString path = m_dir.filePath("new.ini");
        QFile::remove(path);
        IniFile ini(path);
        // A missing file reads as empty, so the default answers.
        QCOMPARE(ini.readString("S", "k", "d"), QStringLiteral("d"));
        // With no change, flush succeeds without creating the file.
        QVERIFY(ini.flush()); // nothing to write
        QVERIFY(!QFile::exists(path));
        QVERIFY(ini.writeBool("S", "k", true));
        QVERIFY(ini.flush());
        // The first write creates the file with LF breaks.
        QCOMPARE(readAll(path), QByteArray("[S]\nk=1\n"));
    }

    void flushWritesOnlyAfterAChange()
    {
        const QString path = m_dir.filePath("flush.ini");
        writeAll(path, "[S]\nk=1\n");
        IniFile ini(path);
        // Writing the value already stored is no change, so the flush below must not overwrite the
        // edit made in between.
        QVERIFY(ini.writeString("S", "k", "1"));
        writeAll(path, "[S]\nk=changed elsewhere\n");
        QVERIFY(ini.flush());
        QCOMPARE(readAll(path), QByteArray("[S]\nk=changed elsewhere\n"));
    }

    void flushIsAtomic()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.ini");
        writeAll(path, "[S]\nk=1\n");
        IniFile ini(path);
        QVERIFY(ini.writeString("S", "k", "2"));
        QVERIFY(ini.flush());
        // Only a.ini remains, counting hidden entries, so no temporary file is left after the
        // replacement.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"a.ini"});
        QCOMPARE(readAll(path), QByteArray("[S]\nk=2\n"));
    }

    void fileModes()
    {
        QTemporaryDir dir;
        // A fixed umask makes the modes of new files predictable; the old mask is restored at the
        // end because umask is process-wide.
        const mode_t oldMask = ::umask(022);

        IniFile priv(dir.filePath("private.ini"), IniFile::Access::Private);
        priv.writeString("S", "Password", "x");
        QVERIFY(priv.flush());
        // A new file opened with Access::Private is created owner-only.
        QCOMPARE(fileMode(dir.filePath("private.ini")), mode_t(0600));

        IniFile shared(dir.filePath("shared.ini"));
        shared.writeString("S", "k", "x");
        QVERIFY(shared.flush());
        QCOMPARE(fileMode(dir.filePath("shared.ini")), mode_t(0644));

        // An existing file keeps its mode, wider or narrower.
        const QString existing = dir.filePath("existing.ini");
        writeAll(existing, "[S]\n");
        QVERIFY(::chmod(QFile::encodeName(existing).constData(), 0640) == 0);
        // Private access does not narrow a file that already exists: its 0640 mode is kept.
        IniFile again(existing, IniFile::Access::Private);
        again.writeString("S", "k", "x");
        QVERIFY(again.flush());
        QCOMPARE(fileMode(existing), mode_t(0640));

        ::umask(oldMask);
    }

    void failedFlushIsReported()
    {
        // The folder does not exist, so flush must fail, set an error string and leave the file
        // still modified.
        IniFile nowhere(m_dir.filePath("no/such/folder/x.ini"));
        nowhere.writeString("S", "k", "v");
        QVERIFY(!nowhere.flush());
        QVERIFY(!nowhere.errorString().isEmpty());
        QVERIFY(nowhere.isModified());

        // An in-memory file has no path, so flush reports failure.
        IniFile memory = IniFile::fromBytes("");
        memory.writeString("S", "k", "v");
        QVERIFY(!memory.flush());
    }

    // A file that exists but cannot be read must not be replaced by the
    // few keys written afterwards.
    void unreadableFileIsNeverOverwritten()
    {
        const QString path = m_dir.filePath("unreadable.ini");
        writeAll(path, "[S]\nk=precious\n");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0) == 0);
        QFile probe(path);
        // A process that can open a mode-0 file, such as one running as root, cannot exercise this
        // case, so the mode is restored and the test skipped.
        if (probe.open(QIODevice::ReadOnly)) {
            ::chmod(QFile::encodeName(path).constData(), 0600);
            QSKIP("running with the right to read any file");
        }
        IniFile ini(path);
        QVERIFY(ini.writeString("S", "j", "v"));
        // The write succeeds in memory, but flush must refuse, because the existing file could not
        // be loaded.
        QVERIFY(!ini.flush());
        QVERIFY(!ini.errorString().isEmpty());
        ::chmod(QFile::encodeName(path).constData(), 0600);
        QCOMPARE(readAll(path), QByteArray("[S]\nk=precious\n"));
    }

    void folderInPlaceOfTheFileIsNeverReplaced()
    {
        const QString path = m_dir.filePath("folder.ini");
        // A directory with content sits at the file's path; flush must fail and leave the
        // directory in place.
        QVERIFY(QDir().mkpath(path + "/inside"));
        IniFile ini(path);
        QVERIFY(ini.writeString("S", "k", "v"));
        QVERIFY(!ini.flush());
        QVERIFY(QFileInfo(path + "/inside").isDir());
    }

    void cp1252Codec()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        // Every one of the 256 bytes decodes to exactly one character, and encoding gives back the
        // same bytes.
        const QString text = DecodeCp1252(all);
        QCOMPARE(text.size(), 256);
        QCOMPARE(text.at(0x80), QChar(0x20AC));
        QCOMPARE(text.at(0x9F), QChar(0x0178));
        QCOMPARE(text.at(0xE7), QChar(0x00E7));
        QByteArray back;
        QVERIFY(EncodeCp1252(text, back));
        QCOMPARE(back, all);
        // U+0080 has no cp1252 byte, since 0x80 decodes to another character, so encoding fails
        // and leaves back unchanged.
        QVERIFY(!EncodeCp1252(QStringLiteral("a\u0080"), back));
        QCOMPARE(back, all); // untouched on failure
    }

    // Validation is strict: overlong forms, surrogates, values above the largest code point,
    // truncated sequences and lone continuation bytes are all rejected.
    void utf8Validation_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ascii") << QByteArray("abc") << true;
        QTest::newRow("two bytes") << QByteArray("\xC3\xA7") << true;
        QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x99\x82") << true;
        QTest::newRow("max") << QByteArray("\xF4\x8F\xBF\xBF") << true;
        QTest::newRow("overlong") << QByteArray("\xC0\x80") << false;
        QTest::newRow("overlong three") << QByteArray("\xE0\x80\x80") << false;
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        QTest::newRow("above max") << QByteArray("\xF4\x90\x80\x80") << false;
        QTest::newRow("truncated") << QByteArray("a\xE2\x82") << false;
        QTest::newRow("lone continuation") << QByteArray("\x80") << false;
        QTest::newRow("latin1") << QByteArray("Jo\xE3o") << false;
    }
    void utf8Validation()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QCOMPARE(IsValidUtf8(bytes), valid);
    }

    // A file that cannot be written whole is not written at all: the old one
    // stays, and the error names the file with the system's reason.
    void flushPastTheSizeLimit()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.ini"));
        const QByteArray before = "[Web]\nId=antes\n";
        zira::test::writeAll(path, before);
        // A 4000-byte file size limit applies while the lambda runs, and the lambda's text comes
        // back in answer; 100 keys with 60-character values come to well over 6000 bytes.
        const zira::test::ChildAnswer answer = zira::test::UnderFileSizeLimit(4000, [&] {
            zira::IniFile ini(path, zira::IniFile::Access::Private);
            for (int i = 0; i < 100; ++i)
                ini.writeString(QStringLiteral("Web"), QStringLiteral("K%1").arg(i), QString(60, QLatin1Char('x')));
            return ini.flush() ? QStringLiteral("ok") : ini.errorString();
        });
        // The lambda's run must have ended normally and not by a signal.
        QVERIFY2(answer.exited, qPrintable(QStringLiteral("sinal %1").arg(answer.signal)));
        // The error must name the path and end with the system's text for EFBIG.
        QVERIFY2(answer.text.contains(path) && answer.text.endsWith(QString::fromLocal8Bit(std::strerror(EFBIG))),
                 qPrintable(answer.text));
        // The old content survives, and no temporary file remains in the folder.
        QCOMPARE(zira::test::readAll(path), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("p.ini")});
    }
};

// QTEST_GUILESS_MAIN supplies a main without a GUI application, and the .moc include supplies the
// meta-object code for the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_ini_file.moc"
