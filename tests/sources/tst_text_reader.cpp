/*
 * Tests OpenTextReader on delimited and fixed-width text files. It covers how bytes in several
 * code pages are split into records, typed by Col keys, or refused with DataError messages. It
 * also covers how updateRow, appendRow and deleteRow stay pending until flush, which rewrites the
 * file and keeps a ".original" copy. Each test works in a fresh temporary directory that init
 * creates and also exports as ZIRA_HOME, and cleanup deletes it. dump renders a reader's columns
 * and rows as one string (~ NULL, # integer, $ real), so whole results compare at once, and
 * textRow builds the rows that edits take. Most tests re-read the file bytes to show that reading
 * never changes them and that edits land only at flush.
 */
#include "sources/source_dataset.h"
#include "sources/text_reader.h"

#include "dataset/dataset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "../common_test/file_bytes.h"

using namespace zira;

namespace {

using test::readAll;
using test::writeAll;

// ZIRA_FIXTURES is a string literal joined at compile time with "/text/".
QString fixture(const QString &name)
{
    return QStringLiteral(ZIRA_FIXTURES "/text/") + name;
}

// Col keys written "NAME Type Width" and separated by commas.
QList<TextColumn> cols(const QString &keys)
{
    QList<TextColumn> out;
    // SkipEmptyParts makes an empty string give no columns: the default for header-named files,
    // and the "fixed:" case that must be refused.
    for (const QString &key : keys.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // trimmed drops the blanks after each comma. A missing type becomes Text and a missing
        // width 0, so "COD Long" has width 0 and "NOME Text 30" has width 30. A width that is not
        // a number also gives 0 through toInt.
        const QStringList parts = key.trimmed().split(QLatin1Char(' '));
        TextColumn c;
        c.name = parts.value(0);
        c.typeWord = parts.value(1, QStringLiteral("Text"));
        c.width = parts.value(2, QStringLiteral("0")).toInt();
        out.append(c);
    }
    return out;
}

// With no keys the columns come entirely from the header line or, without one, from the widest
// record.
TextLayout delimitedLayout(QChar delimiter, bool header = true, int codePage = 1252, const QString &keys = {})
{
    TextLayout l;
    l.delimiter = delimiter;
    l.header = header;
    l.codePage = codePage;
    l.columns = cols(keys);
    return l;
}

// Only fixed is set, not a delimiter. The header defaults to false here, the reverse of
// delimitedLayout.
TextLayout fixedLayout(const QString &keys, bool header = false, int codePage = 1252)
{
    TextLayout l;
    l.fixed = true;
    l.header = header;
    l.codePage = codePage;
    l.columns = cols(keys);
    return l;
}

// Prefixes make the stored type visible: "#42" is an integer, "$1234.56" is a real and "1234.56"
// is text. Reals use 15 significant digits, so 1234.56 prints without round-off noise.
QString shownValue(const ValueSlot &s)
{
    switch (s.kind) {
    case SlotKind::Null: return QStringLiteral("~");
    case SlotKind::Integer: return QLatin1Char('#') + QString::number(s.integer);
    case SlotKind::Real: return QLatin1Char('$') + QString::number(s.real, 'g', 15);
    case SlotKind::Text: break;
    }
    // Text is decoded as UTF-8. CR and LF are escaped so a multi-line value stays on one dump
    // line: "l1\r\nl2" shows as l1\r\nl2 written out literally.
    QString t = QString::fromUtf8(s.text);
    t.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return t;
}

// The column names, then one line per row: values by "|", NULL as "~",
// integers as "#n", doubles as "$n", text as it is.
QString dump(SourceReader &reader)
{
    QStringList lines;
    QStringList names;
    for (const FieldDef &f : reader.columns())
        names << f.name;
    lines << names.join(QLatin1Char('|'));
    RecordBuffer row;
    // The buffer is reset to the column count before each read, so no slot from the previous row
    // carries over into a shorter one.
    for (int r = 0; r < reader.rowCount(); ++r) {
        row.reset(int(reader.columns().size()));
        reader.readRow(r, row);
        QStringList values;
        for (int i = 0; i < row.size(); ++i)
            values << shownValue(row.slot(i));
        lines << values.join(QLatin1Char('|'));
    }
    return lines.join(QLatin1Char('\n'));
}

// A row of text values ("~" for NULL), by "|".
RecordBuffer textRow(const QString &values)
{
    RecordBuffer row;
    const QStringList parts = values.split(QLatin1Char('|'));
    // The row gets one slot per part. "~" parts are skipped and keep the state reset gave them,
    // and an empty part becomes empty text, not NULL.
    row.reset(int(parts.size()));
    for (int i = 0; i < parts.size(); ++i) {
        if (parts[i] != u"~")
            row.setText(i, parts[i]);
    }
    return row;
}

// Turns a UTF-8 literal into 1252 bytes for the characters these tests use: € becomes 0x80 and
// every other character becomes its low byte, e.g. ã (U+00E3) becomes 0xE3.
QByteArray cp1252(const char *utf8)
{
    QByteArray out;
    for (const QChar c : QString::fromUtf8(utf8))
        out.append(c.unicode() == 0x20AC ? '\x80' : char(c.unicode()));
    return out;
}

} // namespace

// m_dir is recreated for each test in init, so no file written by one test is seen by the next.
class TestTextReader : public QObject {
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;

    // Writes the bytes into the current test's directory, under dados.txt unless a name is given,
    // and returns the full path for OpenTextReader and readAll.
    QString write(const QByteArray &bytes, const QString &name = QStringLiteral("dados.txt"))
    {
        const QString path = m_dir->filePath(name);
        writeAll(path, bytes);
        return path;
    }

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        // ZIRA_HOME points at the same fresh directory, so each test runs with an empty home.
        qputenv("ZIRA_HOME", m_dir->path().toUtf8());
    }
    void cleanup()
    {
        // Deleting the QTemporaryDir removes the directory together with every file the test
        // wrote, including ".original" copies.
        delete m_dir;
        m_dir = nullptr;
    }

    // Expected strings use dump's notation. "blank and duplicate header names": the empty name
    // becomes F2 from its position, "nome" clashes with NOME regardless of case and becomes nome2,
    // and NOME1 stays. Without a header the widest record (3 fields) sets F1..F3. An empty line is
    // no record, but a line of blanks is a record of NULLs. The tab is not trimmed as a blank, so
    // "\t\t" leaves an empty middle field.
    void delimited_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<bool>("header");
        QTest::addColumn<QString>("expected");

        QTest::newRow("semicolon, CRLF") << QByteArray("A;B\r\n1;2\r\n3;4\r\n") << ";" << true << "A|B\n1|2\n3|4";
        QTest::newRow("blanks trimmed, leading zeros kept")
            << QByteArray("A;B\n  007 ; x y \n") << ";" << true << "A|B\n007|x y";
        QTest::newRow("empty field is NULL") << QByteArray("A;B;C\n;;\n1;;\n") << ";" << true << "A|B|C\n~|~|~\n1|~|~";
        QTest::newRow("quoted delimiter") << QByteArray("A,B\n\"a,b\",c\n") << "," << true << "A|B\na,b|c";
        QTest::newRow("doubled quotes") << QByteArray("A,B\n\"say \"\"hi\"\"\",\"\"\"\"\n") << "," << true
                                        << "A|B\nsay \"hi\"|\"";
        QTest::newRow("quoted blanks kept") << QByteArray("A|B\n  \"  x  \"  |y\n") << "|" << true << "A|B\n  x  |y";
        QTest::newRow("empty quotes are NULL") << QByteArray("A;B\n\"\";x\n") << ";" << true << "A|B\n~|x";
        QTest::newRow("line breaks inside quotes")
            << QByteArray("A;B\r\n\"l1\r\nl2\";\"m1\nm2\"\r\nz;w\r\n") << ";" << true << "A|B\nl1\\r\\nl2|m1\\nm2\nz|w";
        QTest::newRow("quote inside a value is a character") << QByteArray("A;B\n5\" tubo;x\"y\n") << ";" << true
                                                             << "A|B\n5\" tubo|x\"y";
        QTest::newRow("text after the closing quote joins") << QByteArray("A;B\n\"ab\"cd;\"x\"  \n") << ";" << true
                                                            << "A|B\nabcd|x";
        QTest::newRow("short rows give NULLs, extra fields ignored")
            << QByteArray("A;B;C\n1\n1;2;3;4;5\n") << ";" << true << "A|B|C\n1|~|~\n1|2|3";
        QTest::newRow("blank and duplicate header names")
            << QByteArray("NOME;;nome;NOME1\n1;2;3;4\n") << ";" << true << "NOME|F2|nome2|NOME1\n1|2|3|4";
        QTest::newRow("quoted header name") << QByteArray("\"Razão; social\";B\nx;y\n") << ";" << true
                                            << "Razão; social|B\nx|y";
        QTest::newRow("no header: longest record") << QByteArray("1;2\n3;4;5\n6\n") << ";" << false
                                                   << "F1|F2|F3\n1|2|~\n3|4|5\n6|~|~";
        QTest::newRow("empty lines are no records") << QByteArray("\r\nA;B\r\n\r\n1;2\r\n\r\n\r\n3;4") << ";" << true
                                                    << "A|B\n1|2\n3|4";
        QTest::newRow("blank line is a record of NULLs") << QByteArray("A;B\n   \n1;2\n") << ";" << true
                                                         << "A|B\n~|~\n1|2";
        QTest::newRow("CR line ends") << QByteArray("A;B\r1;2\r3;4") << ";" << true << "A|B\n1|2\n3|4";
        QTest::newRow("tab delimiter is no blank") << QByteArray("A\tB\tC\n x \t\t z\n") << "\t" << true
                                                   << "A|B|C\nx|~|z";
        QTest::newRow("header only") << QByteArray("CODIGO;NOME\r\n") << ";" << true << "CODIGO|NOME";
        QTest::newRow("empty file") << QByteArray() << ";" << true << "";
        QTest::newRow("empty file without header") << QByteArray() << ";" << false << "";
    }

    void delimited()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, delimiter);
        QFETCH(bool, header);
        QFETCH(QString, expected);
        const QString path = write(content);
        // Code page 65001 reads the bytes as UTF-8. The last comparison shows that opening and
        // reading every row leave the file's bytes unchanged.
        const auto reader = OpenTextReader(path, delimitedLayout(delimiter.at(0), header, 65001));
        QCOMPARE(dump(*reader), expected);
        QCOMPARE(readAll(path), content);
    }

    // Keys name and type the first columns by position, and the header names the rest. Integers
    // accept blanks and a sign up to the int64 maximum, and one past it stays text. Decimals read
    // "," as the mark and "." as thousands, so "1.234.567" is 1234567. Dates accept d/m/yyyy with
    // an optional time and ISO dates, and 31/02 stays text. Booleans take S and True as 1, não and
    // 0 as 0, and talvez stays text.
    void columnKeys_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("expected");

        QTest::newRow("keys name the first columns, the header the rest")
            << QByteArray("a;b;c\n1;2;3\n") << "COD Long,NOME Text 30" << "COD|NOME|c\n#1|2|3";
        QTest::newRow("more keys than header fields") << QByteArray("a\n1;2\n") << "A Text,B Text,C Text"
                                                      << "A|B|C\n1|2|~";
        QTest::newRow("integers") << QByteArray("N\n 42 \n-7\n+3\n9223372036854775807\n")
                                  << "N Long" << "N\n#42\n#-7\n#3\n#9223372036854775807";
        QTest::newRow("integer that does not convert stays text")
            << QByteArray("N\n12a\n9223372036854775808\n1,5\n") << "N Short"
            << "N\n12a\n9223372036854775808\n1,5";
        // "," is the column's mark: "1234.56" reads otherwise and stays text to be asked about.
        QTest::newRow("decimals, Brazilian and neutral") << QByteArray("V\n1.234,56\n1234.56\n-0,5\n1.234.567\n")
                                                         << "V Double" << "V\n$1234.56\n1234.56\n$-0.5\n$1234567";
        QTest::newRow("decimal that does not convert stays text") << QByteArray("V\nabc\n1,2,3\n") << "V Currency"
                                                                  << "V\nabc\n1,2,3";
        QTest::newRow("dates") << QByteArray("D\n31/01/2024\n1/2/2024 08:30\n2024-03-05\n") << "D DateTime"
                               << "D\n2024-01-31 00:00:00\n2024-02-01 08:30:00\n2024-03-05 00:00:00";
        QTest::newRow("date that does not convert stays text") << QByteArray("D\n31/02/2024\nontem\n")
                                                               << "D DateTime" << "D\n31/02/2024\nontem";
        QTest::newRow("booleans") << QByteArray("B\nS\nnão\nTrue\n0\ntalvez\n") << "B Bit"
                                  << "B\n#1\n#0\n#1\n#0\ntalvez";
        QTest::newRow("memo") << QByteArray("M\n\"long\ntext\"\n") << "M Memo" << "M\nlong\\ntext";
    }

    void columnKeys()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        // A header is assumed, so the keys rename header columns rather than add to them.
        const auto reader = OpenTextReader(write(content), delimitedLayout(QLatin1Char(';'), true, 65001, keys));
        QCOMPARE(dump(*reader), expected);
    }

    // Five header fields and three keys give five columns. "Text 7" sets size 7, Double maps to
    // FieldType::Float and DateTime to FieldType::DateTime.
    void columnDefinitions()
    {
        const auto reader = OpenTextReader(write("a;b;c;x;e\n"),
                                           delimitedLayout(QLatin1Char(';'), true, 1252, "COD Text 7,V Double,D DateTime"));
        const QList<FieldDef> f = reader->columns();
        QCOMPARE(f.size(), 5);
        QCOMPARE(f[0].type, FieldType::String);
        QCOMPARE(f[0].size, 7);
        QCOMPARE(f[1].type, FieldType::Float);
        QCOMPARE(f[2].type, FieldType::DateTime);
        // Columns without a key are text of 255 characters.
        QCOMPARE(f[3].name, QStringLiteral("x"));
        QCOMPARE(f[3].type, FieldType::String);
        QCOMPARE(f[3].size, 255);
    }

    // Widths 3+5+2 cut each line at 10 characters and trim the blanks, so "Ana  " is Ana. "001An"
    // ends inside N, so U is NULL, and "xyz" past the tenth character is ignored. ÇÃO counts as 3
    // characters although it takes 6 UTF-8 bytes. With header set only the first line is skipped;
    // names still come from the keys.
    void fixedWidth_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("header");
        QTest::addColumn<QString>("expected");

        QTest::newRow("cut and trimmed") << QByteArray("001Ana  SP\r\n002Bia  RJ\r\n") << "C Text 3,N Text 5,U Text 2"
                                         << false << "C|N|U\n001|Ana|SP\n002|Bia|RJ";
        QTest::newRow("short line gives NULLs, the rest is ignored")
            << QByteArray("001An\n002Bia  RJxyz\n") << "C Text 3,N Text 5,U Text 2" << false
            << "C|N|U\n001|An|~\n002|Bia|RJ";
        QTest::newRow("widths in characters") << QByteArray("ÇÃO€x\nabcde\n") << "A Text 3,B Text 1,C Text 1" << false
                                              << "A|B|C\nÇÃO|€|x\nabc|d|e";
        QTest::newRow("header line skipped") << QByteArray("COD NOME\n1   Ana\n") << "CODIGO Long 4,NOME Text 4"
                                             << true << "CODIGO|NOME\n#1|Ana";
        QTest::newRow("quotes are characters") << QByteArray("\"a\"  b\n") << "A Text 3,B Text 3" << false
                                               << "A|B\n\"a\"|b";
    }

    void fixedWidth()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, keys);
        QFETCH(bool, header);
        QFETCH(QString, expected);
        const auto reader = OpenTextReader(write(content), fixedLayout(keys, header, 65001));
        QCOMPARE(dump(*reader), expected);
    }

    // The same rows in several encodings must dump alike. In the fourth row the BOM makes the file
    // UTF-8 although 1252 is asked for.
    void encodings_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("codePage");

        QTest::newRow("1252") << "clientes_1252.txt" << 1252;
        QTest::newRow("850") << "clientes_850.txt" << 850;
        QTest::newRow("UTF-8 with BOM") << "clientes_utf8_bom.txt" << 65001;
        QTest::newRow("UTF-8 BOM wins over ANSI") << "clientes_utf8_bom.txt" << 1252;
        QTest::newRow("UTF-16 LE with BOM") << "clientes_utf16le.txt" << 1200;
    }

    void encodings()
    {
        QFETCH(QString, file);
        QFETCH(int, codePage);
        const auto reader = OpenTextReader(fixture(file), delimitedLayout(QLatin1Char(';'), true, codePage));
        // The quoted value holds doubled quotes and a ";" yet stays one field. The short last
        // record gives NULLs for CIDADE and VALOR, and VALOR has no key, so "1.234,56" stays text.
        QCOMPARE(dump(*reader), QStringLiteral("CODIGO|NOME|CIDADE|VALOR\n"
                                               "000123|José da Conceição|São Paulo|1.234,56\n"
                                               "000124|Açougue \"Bom Preço\"; Ltda|Maceió|10\n"
                                               "000125|Ânia Gonçalves|~|~"));
    }

    // Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no 1252 character and read as the control code
    // points of the same number, not as errors. The UTF-16 rows pass explicit lengths because the
    // bytes contain NULs. The BE row is read through its BOM although 1200 is given, and its
    // second field "ã" has no column under the single header X, so it is dropped.
    void codePages_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QString>("expected");

        QTest::newRow("1252 euro and undefined bytes") << QByteArray("X\n\x80\x81\x8D\x8F\x90\x9D\xFF\n") << 1252 << ";"
                                                       << "X\n€\u0081\u008D\u008F\u0090\u009Dÿ";
        QTest::newRow("UTF-8 without BOM") << QByteArray("X\nS\xC3\xA3o \xF0\x9F\x98\x80\n") << 65001 << ";"
                                           << "X\nSão \U0001F600";
        QTest::newRow("UTF-16 LE without BOM") << QByteArray("X\0\n\0\xE7\0\xE3\0\n\0", 10) << 1200 << ";" << "X\nçã";
        QTest::newRow("UTF-16 BE with BOM") << QByteArray("\xFE\xFF\0X\0\n\0\xE7\0;\0\xE3", 12) << 1200 << ";" << "X\nç";
        QTest::newRow("1251 through the system") << QByteArray("X\n\xC0\xE1\n") << 1251 << ";" << "X\nАб";
        // "ポ" is 83 7C in 932: its trail byte is no delimiter.
        QTest::newRow("932 trail byte equal to the delimiter") << QByteArray("X|Y\n\x83\x7C|a\n") << 932 << "|"
                                                               << "X|Y\nポ|a";
    }

    void codePages()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, codePage);
        QFETCH(QString, delimiter);
        QFETCH(QString, expected);
        const auto reader = OpenTextReader(write(content), delimitedLayout(delimiter.at(0), true, codePage));
        QCOMPARE(dump(*reader), expected);
    }

    void badInput_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("layout"); // delimited ';' unless told: "fixed:<keys>", "cp:<n>", "delim:<c>"
        QTest::addColumn<QString>("message");

        QByteArray longLine("A\n");
        longLine += QByteArray((1 << 20) + 1, 'x');
        QTest::newRow("quote left open") << QByteArray("A;B\n1;2\n\"3;4\n5;6\n") << ""
                                         << "Aspas não fechadas no arquivo %1: o valor aberto na linha 3";
        QTest::newRow("line over 1 MB") << longLine << "" << "A linha 2 do arquivo %1 tem mais de 1 MB.";
        QTest::newRow("binary") << QByteArray("MZ\x90\0\x03\0\0\0", 8) << "" << "O arquivo %1 não é um arquivo texto.";
        QTest::newRow("invalid UTF-8") << QByteArray("A\n\xC3\xA3\n\"x\ny\"\n\xC3(\n") << "cp:65001"
                                       << "O arquivo %1 tem bytes inválidos para a página de código 65001 (UTF-8) na linha 5.";
        QTest::newRow("lone surrogate") << QByteArray("A\0\n\0\x00\xDC", 6) << "cp:1200"
                                        << "O arquivo %1 tem bytes inválidos para a página de código 1200 na linha 2.";
        // The FF FE BOM switches the file to 1200 although 1252 is asked for, so the message names
        // 1200. Seven bytes leave a final odd byte.
        QTest::newRow("odd UTF-16 size") << QByteArray("\xFF\xFE" "A\0\n\0B", 7) << "cp:1252"
                                         << "O arquivo %1 tem bytes inválidos para a página de código 1200 na linha 2.";
        QTest::newRow("undefined byte of the code page") << QByteArray("A\n\x81\n") << "cp:1253"
                                                         << "O arquivo %1 tem bytes inválidos para a página de código 1253 na linha 2.";
        QTest::newRow("unknown code page") << QByteArray("A\n") << "cp:99999"
                                           << "Página de código 99999 desconhecida para o arquivo %1.";
        QTest::newRow("stateful code page") << QByteArray("A\n") << "cp:930"
                                            << "A página de código 930 não serve para arquivos texto (arquivo %1).";
        QTest::newRow("fixed width without columns") << QByteArray("A\n") << "fixed:"
                                                     << "O layout de largura fixa do arquivo %1 não tem colunas";
        QTest::newRow("width zero") << QByteArray("A\n") << "fixed:A Text 3,B Text 0"
                                    << "Largura inválida (0) na chave Col2 (B) do arquivo %1.";
        QTest::newRow("absurd width") << QByteArray("A\n") << "fixed:A Text 1000001"
                                      << "Largura inválida (1000001) na chave Col1 (A) do arquivo %1.";
        QTest::newRow("quote as delimiter") << QByteArray("A\n") << "delim:\""
                                            << "Delimitador inválido (\"\"\") para o arquivo %1";
        QTest::newRow("delimiter outside the code page") << QByteArray("A\n") << "delim:Ω"
                                                         << "Delimitador inválido (\"Ω\") para o arquivo %1";
        QTest::newRow("unknown type word") << QByteArray("A\n") << "keys:A Numero"
                                           << "Tipo de coluna \"Numero\" inválido para o campo A";
    }

    void badInput()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, layout);
        QFETCH(QString, message);
        const QString path = write(content);
        // The default is a ';' layout with a header in 1252, and each prefix changes one thing:
        // "fixed:" replaces the whole layout, "fixed:" alone has no columns, and "keys:" adds
        // typed columns.
        TextLayout l = delimitedLayout(QLatin1Char(';'));
        if (layout.startsWith(u"fixed:"))
            l = fixedLayout(layout.mid(6));
        else if (layout.startsWith(u"cp:"))
            l.codePage = layout.mid(3).toInt();
        else if (layout.startsWith(u"delim:"))
            l.delimiter = layout.at(6);
        else if (layout.startsWith(u"keys:"))
            l.columns = cols(layout.mid(5));
        try {
            const auto reader = OpenTextReader(path, l);
            // Opening must throw, so reaching this line fails the row and reports how many rows
            // were read.
            QFAIL(qPrintable(QStringLiteral("opened, %1 rows").arg(reader->rowCount())));
        } catch (const DataError &e) {
            // Only messages containing "%1" get the native path. startsWith lets the real message
            // carry more text after the checked part.
            const QString expected = message.contains(u"%1") ? message.arg(QDir::toNativeSeparators(path)) : message;
            QVERIFY2(e.message().startsWith(expected), qPrintable(e.message()));
        }
        // A refused file keeps its bytes, and the maps check that follows relies on
        // /proc/self/maps.
        QCOMPARE(readAll(path), content);
        // A refused file is not left mapped.
        QVERIFY(!readAll(QStringLiteral("/proc/self/maps")).contains(QFile::encodeName(path)));
    }

    void notAFile()
    {
        const QString missing = m_dir->filePath(QStringLiteral("nada.txt"));
        // Both a path that does not exist and a path that is a directory are refused with
        // DataError, not with a reader of zero rows.
        QVERIFY_THROWS_EXCEPTION(DataError, OpenTextReader(missing, delimitedLayout(QLatin1Char(';'))));
        QVERIFY_THROWS_EXCEPTION(DataError, OpenTextReader(m_dir->path(), delimitedLayout(QLatin1Char(';'))));
    }

    // Another program changes the file after it was opened: reading the rows
    // then fails with a message naming the file, never with a signal.
    void fileChangedWhileRead_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("truncated") << "truncate";
        QTest::newRow("emptied") << "empty";
        QTest::newRow("grown") << "append";
        QTest::newRow("rewritten in place, same size") << "rewrite";
    }
    void fileChangedWhileRead()
    {
        QFETCH(QString, change);
        QByteArray bytes = "COD;NOME\r\n";
        // With 20000 rows the row count checked after opening is 20000, because the header line is
        // not a row.
        for (int i = 0; i < 20000; ++i) // about 300 KiB: many pages past the cut
            bytes += QByteArray::number(100000 + i) + ";Cliente " + QByteArray::number(i) + "\r\n";
        const QString path = write(bytes, QStringLiteral("muda.txt"));
        const QDateTime written = QFileInfo(path).lastModified();
        std::unique_ptr<SourceReader> reader = OpenTextReader(path, delimitedLayout(QLatin1Char(';')));
        QCOMPARE(reader->rowCount(), 20000);

        QFile f(path);
        if (change == QLatin1String("truncate")) {
            // Cutting to 4096 bytes leaves most rows past the new end of the file.
            QVERIFY(f.resize(4096));
        } else if (change == QLatin1String("empty")) {
            QVERIFY(f.resize(0));
        } else if (change == QLatin1String("append")) {
            QVERIFY(f.open(QIODevice::Append));
            QVERIFY(f.write("999999;Outro\r\n") > 0);
            f.close();
        } else {
            QVERIFY(f.open(QIODevice::ReadWrite));
            // The same 8 bytes as "COD;NOME" but in different case, so the size stays the same and
            // only the content and the later modification time show the change.
            QVERIFY(f.write("COD;Nome") == 8);
            QVERIFY(f.flush());
            // A later time than the one read at opening, whatever the clock's step.
            QVERIFY(f.setFileTime(written.addSecs(2), QFileDevice::FileModificationTime));
            f.close();
        }

        RecordBuffer row;
        QString message;
        try {
            // Every row is read, so the change is met wherever it lies. If nothing throws, message
            // stays empty and both checks below fail.
            for (int i = 0; i < reader->rowCount(); ++i)
                reader->readRow(i, row);
        } catch (const DataError &e) {
            message = e.message();
        }
        QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("alterado")), qPrintable(message));
    }

    // Rows are 0-based, so row 1 of the first case is "2;Bia;Recife"; every other line keeps its
    // bytes, blanks and quotes included. A field equal to its current value keeps its original
    // bytes (" \"x\" "), a NULL becomes empty, and the fifth field beyond the columns stays.
    // Values are quoted only for a delimiter, a quote (doubled), a leading blank or a line break.
    // A lone NULL field is written as "\"\"", because an empty line would be no record.
    void update_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("layout"); // "d<delimiter><codepage>" or "f<codepage>:<keys>"
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("values");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("1252 CRLF, other lines untouched")
            << cp1252("COD;NOME;CIDADE\r\n1;Ana;São Paulo\r\n2;Bia;Recife\r\n3; Caio ;\"Natal\"\r\n") << "d;1252" << 1
            << "2|José|Recife"
            << cp1252("COD;NOME;CIDADE\r\n1;Ana;São Paulo\r\n2;José;Recife\r\n3; Caio ;\"Natal\"\r\n");
        QTest::newRow("unchanged fields keep their bytes")
            << QByteArray("A;B;C;D\n1; \"x\" ;1.234,56;e;extra\n") << "d;1252" << 0 << "9|x|~|e"
            << QByteArray("A;B;C;D\n9; \"x\" ;;e;extra\n");
        QTest::newRow("quoted when needed") << QByteArray("A;B;C;D\n1;2;3;4\n") << "d;1252" << 0
                                            << "a;b|say \"hi\"| lead|two\nlines"
                                            << QByteArray("A;B;C;D\n\"a;b\";\"say \"\"hi\"\"\";\" lead\";\"two\nlines\"\n");
        QTest::newRow("last line without a line break") << QByteArray("A;B\r\n1;2\r\n3;4") << "d;1252" << 1 << "3|5"
                                                        << QByteArray("A;B\r\n1;2\r\n3;5");
        QTest::newRow("multi-line record replaced whole")
            << QByteArray("A;B\n\"x\ny\";1\nz;2\n") << "d;1252" << 0 << "x|7" << QByteArray("A;B\nx;7\nz;2\n");
        QTest::newRow("row of NULLs stays a line") << QByteArray("A\n1\n2\n") << "d;1252" << 0 << "~"
                                                   << QByteArray("A\n\"\"\n2\n");
        QTest::newRow("UTF-8 with BOM and LF") << QByteArray("\xEF\xBB\xBF" "A;B\n1;\xC3\xA3\n2;b\n") << "d;65001" << 1
                                               << "2|€" << QByteArray("\xEF\xBB\xBF" "A;B\n1;\xC3\xA3\n2;\xE2\x82\xAC\n");
        QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE" "A\0;\0B\0\r\0\n\0" "1\0;\0x\0\r\0\n\0", 22) << "d;1200" << 0
                                   << "1|ç" << QByteArray("\xFF\xFE" "A\0;\0B\0\r\0\n\0" "1\0;\0\xE7\0\r\0\n\0", 22);
        QTest::newRow("850") << QByteArray("A\r\n\x87\r\nb\r\n") << "d;850" << 1 << "ã" << QByteArray("A\r\n\x87\r\n\xC6\r\n");
        QTest::newRow("932") << QByteArray("X|Y\n\x83\x7C|a\n") << "d|932" << 0 << "ポ|表"
                             << QByteArray("X|Y\n\x83\x7C|\x95\x5C\n");
        QTest::newRow("fixed width padded") << QByteArray("001Ana  SP\r\n002Bia  RJ\r\n") << "f1252:C Text 3,N Text 5,U Text 2"
                                            << 1 << "002|Júlia|RJ" << cp1252("001Ana  SP\r\n002JúliaRJ\r\n");
        QTest::newRow("fixed width keeps what follows") << QByteArray("1A  xyz\n") << "f1252:C Text 1,N Text 3" << 0
                                                        << "2|A" << QByteArray("2A  xyz\n");
        // The "#" case writes typed values in each column's notation: V uses "," like "1,5", W
        // uses "." like "2.5", D uses d/m/yyyy and drops the midnight time, and E uses ISO with
        // the time.
        QTest::newRow("numbers and dates in the file's notation")
            << QByteArray("V;W;D;E\n1,5;2.5;01/02/2024;2024-02-01\n") << "d;1252:V Double,W Double,D DateTime,E DateTime"
            << 0 << "#" << QByteArray("V;W;D;E\n1234,5;0.25;31/12/2023;2023-12-31 10:00:00\n");
    }

    void update()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, layout);
        QFETCH(int, row);
        QFETCH(QString, values);
        QFETCH(QByteArray, expected);
        const QString path = write(content);
        TextLayout l;
        // "d;1252:keys" gives the delimiter at index 1, then the code page and optional keys after
        // it. "f1252:keys" gives the code page between 'f' and the first colon.
        if (layout.startsWith(u'd')) {
            const QStringList parts = layout.mid(2).split(QLatin1Char(':'));
            l = delimitedLayout(layout.at(1), true, parts[0].toInt(), parts.value(1));
        } else {
            const qsizetype colon = layout.indexOf(QLatin1Char(':'));
            l = fixedLayout(layout.mid(colon + 1), false, layout.mid(1, colon - 1).toInt());
        }
        const auto reader = OpenTextReader(path, l);
        RecordBuffer buf;
        // "#" gives four typed slots matching the four typed columns of the notation row. Any
        // other value string is parsed as text by textRow.
        if (values == u"#") {
            // Typed values, as the dataset stores them.
            buf.reset(4);
            buf.setReal(0, 1234.5);
            buf.setReal(1, 0.25);
            buf.setText(2, QStringLiteral("2023-12-31 00:00:00"));
            buf.setText(3, QStringLiteral("2023-12-31 10:00:00"));
        } else {
            buf = textRow(values);
        }
        reader->updateRow(row, buf);
        QCOMPARE(readAll(path), content); // pending until flush
        reader->flush();
        QCOMPARE(readAll(path), expected);
        // The ".original" file holds the bytes from before the first flush.
        QCOMPARE(readAll(path + QStringLiteral(".original")), content);
        // Read back from the rewritten file.
        RecordBuffer back;
        // After the rewrite the row is read back from the new bytes and must match the buffer slot
        // by slot, typed values included.
        reader->readRow(row, back);
        for (int i = 0; i < buf.size(); ++i)
            QVERIFY2(back.slot(i).sameAs(buf.slot(i)), qPrintable(QString::number(i)));
    }

    // "rows shift after a delete" traced: 1,2,3; -0 gives 2,3; =1:x gives 2,x; +y gives 2,x,y;
    // =2:z gives 2,x,z; -2 gives 2,x. Appends copy the file's line break, and CRLF is used when
    // the file has none. A NULL last field writes nothing after the final delimiter ("3").
    // Deleting a row removes only its own line, so the blank lines around it stay. An empty file
    // gets a header built from the keys.
    void appendAndDelete_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("steps"); // "+a|b" appends, "-n" deletes row n, "=n:a|b" updates row n
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QString>("rows");

        QTest::newRow("append after a last line without break")
            << QByteArray("A;B\r\n1;2") << "" << "+3|4" << QByteArray("A;B\r\n1;2\r\n3;4\r\n") << "A|B\n1|2\n3|4";
        QTest::newRow("append takes the file's line break")
            << QByteArray("A;B\n1;2\n") << "" << "+3|~;+~|x y" << QByteArray("A;B\n1;2\n3\n;x y\n")
            << "A|B\n1|2\n3|~\n~|x y";
        QTest::newRow("delete first, middle and last")
            << QByteArray("A\n1\n2\n3\n4\n5\n") << "" << "-0;-1;-2" << QByteArray("A\n2\n4\n") << "A\n2\n4";
        QTest::newRow("delete keeps empty lines around")
            << QByteArray("A\n1\n\n2\n\n3\n") << "" << "-1" << QByteArray("A\n1\n\n\n3\n") << "A\n1\n3";
        QTest::newRow("rows shift after a delete")
            << QByteArray("A\n1\n2\n3\n") << "" << "-0;=1:x;+y;=2:z;-2" << QByteArray("A\n2\nx\n") << "A\n2\nx";
        QTest::newRow("appended row updated before the flush")
            << QByteArray("A\n1\n") << "" << "+y;=1:z" << QByteArray("A\n1\nz\n") << "A\n1\nz";
        QTest::newRow("empty file gets its header")
            << QByteArray() << "A Text,B Text" << "+1|2" << QByteArray("A;B\r\n1;2\r\n") << "A|B\n1|2";
        QTest::newRow("header after blank lines")
            << QByteArray("\n\n") << "A Text,B Text" << "+1|2" << QByteArray("\n\nA;B\n1;2\n") << "A|B\n1|2";
    }

    void appendAndDelete()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, keys);
        QFETCH(QString, steps);
        QFETCH(QByteArray, expected);
        QFETCH(QString, rows);
        const QString path = write(content);
        const TextLayout layout = delimitedLayout(QLatin1Char(';'), true, 1252, keys);
        const auto reader = OpenTextReader(path, layout);
        // Steps run in order and indexes refer to the rows as they stand after the earlier steps,
        // not to the file's original rows.
        for (const QString &step : steps.split(QLatin1Char(';'))) {
            if (step.startsWith(u'+')) {
                reader->appendRow(textRow(step.mid(1)));
            } else if (step.startsWith(u'-')) {
                reader->deleteRow(step.mid(1).toInt());
            } else {
                const qsizetype colon = step.indexOf(QLatin1Char(':'));
                reader->updateRow(step.mid(1, colon - 1).toInt(), textRow(step.mid(colon + 1)));
            }
        }
        // Before the flush the reader already shows the edits, while the file still holds the old
        // bytes.
        QCOMPARE(dump(*reader), rows); // pending edits read as they will be written
        QCOMPARE(readAll(path), content);
        reader->flush();
        QCOMPARE(readAll(path), expected);
        QCOMPARE(dump(*reader), rows);
        // A second reader opened on the rewritten file must see the same rows, so the written
        // bytes parse back the same way.
        QCOMPARE(dump(*OpenTextReader(path, layout)), rows);
    }

    // Two flushes in a row: the second does not overwrite ".original", which keeps the bytes from
    // before the first edit.
    void originalKeptOnce()
    {
        const QByteArray first("A\n1\n");
        const QString path = write(first);
        const auto reader = OpenTextReader(path, delimitedLayout(QLatin1Char(';')));
        reader->updateRow(0, textRow(QStringLiteral("2")));
        reader->flush();
        reader->updateRow(0, textRow(QStringLiteral("3")));
        reader->flush();
        QCOMPARE(readAll(path), QByteArray("A\n3\n"));
        QCOMPARE(readAll(path + QStringLiteral(".original")), first);
    }

    void unchangedUpdateWritesNothing()
    {
        // The value " 1 " reads as 1 and "\"x\"" as x. Writing those same values back must change
        // no byte and must not create ".original".
        const QByteArray content("A;B\n 1 ;\"x\"\n");
        const QString path = write(content);
        const auto reader = OpenTextReader(path, delimitedLayout(QLatin1Char(';')));
        RecordBuffer row;
        reader->readRow(0, row);
        reader->updateRow(0, row);
        reader->flush();
        QCOMPARE(readAll(path), content);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".original")));
    }

    // 日本 has no 1252 bytes. In the fixed layout column B is 3 characters wide, so "abcd" does not
    // fit, and a line break cannot fit in a fixed-width line.
    void refusedEdits_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("values");
        QTest::addColumn<QString>("message");

        QTest::newRow("outside the code page") << "d" << "1|日本"
                                               << "O valor \"日本\" do campo B não pode ser gravado na página de código 1252";
        QTest::newRow("wider than the column") << "f" << "1|abcd" << "O valor \"abcd\" excede a largura da coluna B (3 caracteres)";
        QTest::newRow("line break in fixed width") << "f" << "1|a\nb" << "O valor do campo B tem uma quebra de linha";
    }

    void refusedEdits()
    {
        QFETCH(QString, layout);
        QFETCH(QString, values);
        QFETCH(QString, message);
        // "1  2  \n" is two fixed columns of 3 characters, matching "A Text 3,B Text 3".
        const QByteArray content = layout == u"d" ? QByteArray("A;B\n1;2\n") : QByteArray("1  2  \n");
        const QString path = write(content);
        const auto reader = OpenTextReader(path, layout == u"d" ? delimitedLayout(QLatin1Char(';')) : fixedLayout("A Text 3,B Text 3"));
        // Each value is tried first as an update of row 0, then as an append, and both must throw
        // DataError.
        for (int append = 0; append < 2; ++append) {
            try {
                if (append)
                    reader->appendRow(textRow(values));
                else
                    reader->updateRow(0, textRow(values));
                QFAIL("edit accepted");
            } catch (const DataError &e) {
                QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
            }
        }
        // Nothing was accepted, so the flush leaves the bytes as they were and the refused append
        // added no row.
        reader->flush();
        QCOMPARE(readAll(path), content);
        QCOMPARE(reader->rowCount(), 1);
    }

    void failedFlushDropsEdits()
    {
        // The header line an empty file needs cannot be written in 1252:
        // the rewrite fails and leaves the file as it was.
        const QString path = write(QByteArray());
        const auto reader = OpenTextReader(path, delimitedLayout(QLatin1Char(';'), true, 1252, "日本 Text"));
        // appendRow returns the new row's index, 0 in an empty file, and the pending row already
        // counts in rowCount.
        QCOMPARE(reader->appendRow(textRow(QStringLiteral("x"))), 0);
        QCOMPARE(reader->rowCount(), 1);
        QVERIFY_THROWS_EXCEPTION(DataError, reader->flush());
        // A failed flush drops the pending edits as well, so the row count falls back to 0 and a
        // later flush has nothing to write.
        QCOMPARE(reader->rowCount(), 0);
        QCOMPARE(readAll(path), QByteArray());
        reader->flush(); // nothing left to write
        QCOMPARE(readAll(path), QByteArray());
    }

    // Through SourceDataset a post writes to the file at once, while inside beginBatch and
    // endBatch the posts are held until endBatch.
    void sourceDataset()
    {
        const QString path = m_dir->filePath(QStringLiteral("clientes.txt"));
        QVERIFY(QFile::copy(fixture(QStringLiteral("clientes_1252.txt")), path));
        // The copy is made writable by its owner, so canModify and the writes do not depend on the
        // fixture's permissions.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        const QByteArray before = readAll(path);
        // The key "CODIGO Text 6" keeps codes like 000123 as text with their leading zeros.
        SourceDataset ds(OpenTextReader(path, delimitedLayout(QLatin1Char(';'), true, 1252, "CODIGO Text 6")),
                         path, QStringLiteral("clientes#txt"));
        ds.open();
        QCOMPARE(ds.recordCount(), 3);
        QVERIFY(ds.canModify());
        // moveTo counts from 1: with three records, 3 is Ânia's row, and later 2 is the Maceió
        // row.
        QVERIFY(ds.moveTo(3));
        QCOMPARE(ds.value(QStringLiteral("NOME")).toString(), QStringLiteral("Ânia Gonçalves"));
        QVERIFY(ds.isNull(QStringLiteral("VALOR")));

        ds.edit();
        ds.setValue(QStringLiteral("CIDADE"), QStringLiteral("Niterói"));
        ds.post();
        QByteArray expected = before;
        // The empty CIDADE field between the two delimiters gets the new city, and every other
        // byte stays.
        expected.replace(cp1252("Ânia Gonçalves;;"), cp1252("Ânia Gonçalves;Niterói;"));
        QCOMPARE(readAll(path), expected);

        // A batch writes once, at its end.
        ds.beginBatch();
        ds.first();
        ds.edit();
        ds.setValue(QStringLiteral("CIDADE"), QStringLiteral("Santos"));
        ds.post();
        ds.next();
        ds.edit();
        ds.setValue(QStringLiteral("CIDADE"), QStringLiteral("Maceió - AL"));
        ds.post();
        QCOMPARE(readAll(path), expected);
        ds.endBatch();
        expected.replace(cp1252(";São Paulo;"), cp1252(";Santos;"));
        expected.replace(cp1252(";Maceió;"), cp1252(";Maceió - AL;"));
        QCOMPARE(readAll(path), expected);
        // ".original" still holds the bytes from before the first post, although the file has
        // since been written twice.
        QCOMPARE(readAll(path + QStringLiteral(".original")), before);
        QVERIFY(ds.moveTo(2));
        QCOMPARE(ds.value(QStringLiteral("CIDADE")).toString(), QStringLiteral("Maceió - AL"));
    }

};

QTEST_GUILESS_MAIN(TestTextReader)
#include "tst_text_reader.moc"
