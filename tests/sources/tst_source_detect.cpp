// Detection of a source file: kind and warnings, layout and encoding of text
// files, the Schema.ini section it writes, the layout read back, the source
// opened without writing, the project-file keys.
#include "../common_test/csv_rows.h"
#include "../common_test/file_bytes.h"
#include "../common_test/recording_sink.h"

#include "db/providers.h"
#include "sources/source_detect.h"
#include "settings/ini_file.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace zira;
using zira::test::RecordingSink;

namespace {

// A UTF-8 delimited file as Python's csv module reads it: header and rows.
QList<QStringList> PythonCsvRows(const QString &path, QChar delimiter)
{
    // The script opens the file with newline='' so line breaks inside quoted fields stay in the
    // field, and its comprehension drops the empty rows csv.reader gives for blank lines before
    // printing them as JSON.
    return zira::test::PythonRows(
        QStringLiteral("import csv, json, sys\n"
                       "with open(sys.argv[1], encoding='utf-8', newline='') as f:\n"
                       "    print(json.dumps([r for r in csv.reader(f, delimiter=sys.argv[2]) if r]))"),
        {path, QString(delimiter)});
}

// The open source table as rows of text: the column names, then the records.
QList<QStringList> DatasetRows(SourceDataset &table)
{
    QList<QStringList> rows;
    QStringList names;
    for (const FieldDef &f : table.fields())
        names << f.name;
    rows << names;
    // Records are numbered from 1; the loop also stops when moveTo fails, so a short read shows as
    // fewer rows, never as repeated values.
    for (int r = 1; r <= table.recordCount() && table.moveTo(r); ++r) {
        QStringList cells;
        // Cells are read by field index in the order fields() lists them, which is the order of
        // the header row built above.
        for (int i = 0; i < int(table.fields().size()); ++i)
            cells << table.value(i).toString();
        rows << cells;
    }
    return rows;
}

} // namespace

class TestSourceDetect : public QObject {
    Q_OBJECT

private:
    // Every test writes into this one folder, so the Schema.ini there is shared among tests.
    QTemporaryDir m_dir;
    // Extension lists of the embedded provider alone; kinds swaps in an empty ExtensionLists for
    // the case without xlsx.
    ExtensionLists m_lists = MakeExtensionLists(DetectProviders({EmbeddedProviderName}, {}, false));

    // Writing to an existing name replaces its bytes, which encodingOfAFileSentAgain uses to send
    // the same file again.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        zira::test::writeAll(path, bytes);
        return path;
    }
    // Each call builds a new IniFile on the folder's Schema.ini.
    IniFile schema() const { return IniFile(m_dir.filePath(QStringLiteral("Schema.ini"))); }

private slots:
    // QTest runs init before each test function, so sections written by one test never reach the
    // next; schemaIniFoundWhateverItsCase removes its lower-case file itself, since this removes
    // only "Schema.ini".
    void init() { QFile::remove(m_dir.filePath(QStringLiteral("Schema.ini"))); }

    void layout_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("format");
        // Repeats one line n times, each ending in CRLF: lines("a,b", 2) gives "a,b\r\na,b\r\n".
        auto lines = [](const QByteArray &line, int n) {
            QByteArray out;
            for (int i = 0; i < n; ++i)
                out += line + "\r\n";
            return out;
        };
        // Ten lines with three semicolons each give Delimited(;).
        QTest::newRow("three ; per line") << lines("a;b;c;d", 10) << int(TextSemicolon) << "Delimited(;)";
        // Nine lines with one comma, then one line with a comma and a single semicolon: the comma
        // wins and the format is CSVDelimited.
        QTest::newRow("one , per line, a single ;")
            << (lines("a,b", 9) + "a,b;c\r\n") << int(TextComma) << "CSVDelimited";
        // Five semicolons over ten lines, half of the lines having none, are not enough for a
        // delimiter, so the layout is fixed length.
        QTest::newRow("five ; in ten lines") << (lines("ab;c", 5) + lines("abcd", 5)) << int(TextFixed) << "FixedLength";
        // Each line has one comma and one bar; on this tie the bar is chosen.
        QTest::newRow("tie , and | goes to |") << lines("a,b|c", 10) << int(TextBar) << "Delimited(|)";
        QTest::newRow("tab") << lines("a\tb", 10) << int(TextTab) << "TabDelimited";
        // An empty file gives TabDelimited and, having no bytes, no column keys.
        QTest::newRow("empty file") << QByteArray() << int(TextTab) << "TabDelimited";
        // The quoted field spans four physical lines, three of them without a comma; the result is
        // still CSVDelimited, so breaks inside quotes do not count as lines lacking the delimiter.
        QTest::newRow("line breaks inside quotes")
            << QByteArray("A,B\r\n1,\"x\r\ny\r\nz\r\nw\"\r\n2,v\r\n") << int(TextComma) << "CSVDelimited";
        // Each record has three commas in the address but two semicolons, and the header has no
        // comma at all; the semicolon is chosen.
        QTest::newRow("commas in ;-separated records")
            << ("Codigo;Nome;Endereco\r\n" + lines("1;Ana;Rua A, 10, apto 3, bloco B", 9)) << int(TextSemicolon)
            << "Delimited(;)";
        // Ten lines without any delimiter, then fifty lines with four semicolons each: only the
        // first ten are sampled, so the result is FixedLength.
        QTest::newRow("only the first ten lines count")
            << (lines("abcdef", 10) + lines("a;b;c;d;e", 50)) << int(TextFixed) << "FixedLength";
    }
    void layout()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, entry);
        QFETCH(QString, format);
        const QString path = file(QStringLiteral("clientes.csv"), bytes);
        SourceState state;
        RecordingSink sink;
        // A .csv is a known extension; detection writes a section named after the file into the
        // Schema.ini beside it and sends no message.
        QCOMPARE(DetectSource(state, path, m_lists, {}, &sink), ExtensionCheck::Known);
        QVERIFY(sink.messages.isEmpty());
        QCOMPARE(state.textEntry, entry);
        QCOMPARE(state.SourceFormat, format);
        const IniFile ini = schema();
        // Format, the detected-format key and the state all carry the same detected format, and
        // CharacterSet is ANSI for this plain ASCII data.
        QCOMPARE(ini.readString(QStringLiteral("clientes.csv"), QStringLiteral("Format")), format);
        QCOMPARE(ini.readString(QStringLiteral("clientes.csv"), QStringLiteral("CharacterSet")), QStringLiteral("ANSI"));
        QCOMPARE(ini.readString(QStringLiteral("clientes.csv"), QString::fromUtf16(DetectedFormatKey)), format);
        // Delimited sections get no column keys.
        QCOMPARE(ini.keyExists(QStringLiteral("clientes.csv"), QStringLiteral("Col1")), entry == TextFixed && !bytes.isEmpty());
    }

    void fixedWidthColumns()
    {
        // Ten lines, the longest of 120 characters, five ";" in all.
        QByteArray bytes = QByteArray(120, 'x') + "\r\n";
        // Five lines of "abc;" and four of "abcd" follow the long line, ten lines in all.
        for (int i = 0; i < 9; ++i)
            bytes += (i < 5 ? "abc;" : "abcd") + QByteArray("\r\n");
        const QString path = file(QStringLiteral("fixo.txt"), bytes);
        SourceState state;
        DetectSource(state, path, m_lists, {}, nullptr);
        // The longest line counts its 120 characters without the CRLF.
        QCOMPARE(state.SourceLongestLine, 120);
        IniFile ini = schema();
        // 120 characters at 50 a column give (120 + 49) / 50 = 3 columns, listed after the four
        // format and character-set keys.
        QCOMPARE(ini.keys(QStringLiteral("fixo.txt")),
                 QStringList({"Format", "CharacterSet", "ZiraFormatDetected", "ZiraCharacterSetDetected", "Col1", "Col2",
                              "Col3"}));
        // Columns are named F1, F2, F3, and the last one is also 50 wide though only 20 characters
        // remain for it.
        QCOMPARE(ini.readString(QStringLiteral("fixo.txt"), QStringLiteral("Col3")), QStringLiteral("F3 Text Width 50"));

        // The user's columns and character set stay through a new detection.
        ini.writeString(QStringLiteral("fixo.txt"), QStringLiteral("Col1"), QStringLiteral("CODIGO Text Width 6"));
        ini.writeString(QStringLiteral("fixo.txt"), QStringLiteral("CharacterSet"), QStringLiteral("OEM"));
        QVERIFY(ini.flush());
        // A second detection on the unchanged file, after the user's edits were flushed to disk.
        DetectSource(state, path, m_lists, {}, nullptr);
        const IniFile after = schema();
        QCOMPARE(after.readString(QStringLiteral("fixo.txt"), QStringLiteral("Col1")), QStringLiteral("CODIGO Text Width 6"));
        QCOMPARE(after.readString(QStringLiteral("fixo.txt"), QStringLiteral("CharacterSet")), QStringLiteral("OEM"));
        // The OEM the user wrote is also what the state reports, not only what the file keeps.
        QCOMPARE(state.characterSet, QStringLiteral("OEM"));
    }

    // A long line without delimiters makes a fixed-width layout of 50
    // characters a column; past the columns a text layout may have, the file
    // is refused before Schema.ini is touched.
    void longLineWithoutDelimiters_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("columns"); // 0: refused
        // MaxTextColumns * DefaultColumnWidth characters fill exactly MaxTextColumns columns,
        // which is still allowed.
        QTest::newRow("at the limit") << MaxTextColumns * DefaultColumnWidth << MaxTextColumns;
        // One more character needs one more column, MaxTextColumns + 1, so the file is refused.
        QTest::newRow("one character past it") << MaxTextColumns * DefaultColumnWidth + 1 << 0;
        QTest::newRow("one megabyte") << (1 << 20) << 0;
    }
    void longLineWithoutDelimiters()
    {
        QFETCH(int, length);
        QFETCH(int, columns);
        // A section for another file, so the test can check it survives a rewrite and that a
        // refusal leaves the file byte for byte as it was.
        const QByteArray before = "[outro.txt]\r\nFormat=FixedLength\r\nCol1=A Text Width 3\r\n";
        file(QStringLiteral("Schema.ini"), before);
        const QString path = file(QStringLiteral("longa.txt"), QByteArray(length, 'x'));
        SourceState state;
        RecordingSink sink;
        DetectSource(state, path, m_lists, {}, &sink);
        if (columns == 0) {
            QCOMPARE(zira::test::readAll(m_dir.filePath(QStringLiteral("Schema.ini"))), before);
            // The count in the message is the column count rounded up: for one megabyte at a width
            // of 50, (1048576 + 49) / 50 gives 20972.
            QCOMPARE(sink.messages, QStringList{QStringLiteral("O layout do arquivo longa.txt tem colunas demais (%1).")
                                                    .arg((length + DefaultColumnWidth - 1) / DefaultColumnWidth)});
        } else {
            QCOMPARE(sink.messages, QStringList());
            const IniFile ini = schema();
            // Four keys for format and character set, plus one per column.
            QCOMPARE(ini.keys(QStringLiteral("longa.txt")).size(), 4 + columns);
            QCOMPARE(ini.readString(QStringLiteral("longa.txt"), QStringLiteral("Col%1").arg(columns)),
                     QStringLiteral("F%1 Text Width 50").arg(columns));
            // Rewriting Schema.ini for longa.txt keeps the other file's section and its column.
            QCOMPARE(ini.readString(QStringLiteral("outro.txt"), QStringLiteral("Col1")), QStringLiteral("A Text Width 3"));
        }
    }

    void encoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("characterSet");
        QTest::addColumn<int>("longest");
        // The cp1252 bytes for Ó and ã are not valid UTF-8, so the file is ANSI; "CÓDIGO;NOME" is
        // 11 characters.
        QTest::newRow("cp1252") << QByteArray("C\xD3" "DIGO;NOME\r\n1;Jo\xE3o\r\n") << "ANSI" << 11;
        // In UTF-8 the header takes 12 bytes yet the longest line is 11, so lengths are counted in
        // decoded characters.
        QTest::newRow("utf-8 without BOM") << QByteArray("CÓDIGO;NOME\n1;João\n") << "65001" << 11;
        // The byte order mark is not counted: "A;B" gives 3.
        QTest::newRow("utf-8 BOM") << QByteArray("\xEF\xBB\xBF" "A;B\n") << "65001" << 3;
        // Pure ASCII is also valid UTF-8 but stays ANSI, not 65001.
        QTest::newRow("ascii stays ANSI") << QByteArray("A;B\n1;2\n") << "ANSI" << 3;
        // The length 12 is given because the UTF-16 little-endian bytes hold zeros that would end
        // a C string; the BOM gives Unicode, and "A;B" is 3 characters.
        QTest::newRow("utf-16 BOM") << QByteArray("\xFF\xFE" "A\0;\0B\0\r\0\n\0", 12) << "Unicode" << 3;
    }
    void encoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, characterSet);
        QFETCH(int, longest);
        const QString path = file(QStringLiteral("dados.txt"), bytes);
        SourceState state;
        DetectSource(state, path, m_lists, {}, nullptr);
        QCOMPARE(state.characterSet, characterSet);
        QCOMPARE(state.SourceLongestLine, longest);
        QCOMPARE(state.SourceFormat, QStringLiteral("Delimited(;)"));
        QCOMPARE(schema().readString(QStringLiteral("dados.txt"), QStringLiteral("CharacterSet")), characterSet);
    }

    // Detection and reading together give what an independent CSV reader
    // gives for the file.
    void readAsPythonReadsIt_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("delimiter");
        QTest::newRow("line breaks in a quoted field")
            << QByteArray("Codigo,Nome,Obs\r\n1,Ana,\"linha um\r\nlinha dois\r\nlinha tr\xC3\xAAs\"\r\n2,Bia,x\r\n") << ",";
        // Each address has more commas than the record has semicolons, and the record must still
        // split on semicolons only.
        QTest::newRow("commas in an address")
            << QByteArray("Codigo;Nome;Endereco\r\n1;Ana;Rua A, 10, apto 3, bloco B\r\n2;Bia;Rua B, 20\r\n") << ";";
        // A doubled quote inside a quoted field is one quote, so the last cell reads w;"q".
        QTest::newRow("quoted delimiters") << QByteArray("A;B\n1;\"x;y;z\"\n2;\"w;\"\"q\"\"\"\n") << ";";
    }
    void readAsPythonReadsIt()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, delimiter);
        const QString path = file(QStringLiteral("py.txt"), bytes);
        SourceState state;
        RecordingSink sink;
        DetectSource(state, path, m_lists, {}, &sink);
        std::unique_ptr<SourceDataset> table;
        QVERIFY(OpenSource(state, path, DetectProviders({EmbeddedProviderName}, {}, false), table, &sink));
        // The delimiter string carries a single character, which the Python script receives as its
        // second argument.
        QCOMPARE(DatasetRows(*table), PythonCsvRows(path, delimiter.at(0)));
    }

    // A Format or CharacterSet a person wrote in the section holds over
    // detection; the values detection wrote follow the file's bytes.
    void personsSectionHolds()
    {
        // Each line has one semicolon and one comma; detection picks CSVDelimited.
        const QString path = file(QStringLiteral("m.txt"), "A;B,C\r\n1;2,3\r\n");
        SourceState state;
        DetectSource(state, path, m_lists, {}, nullptr);
        QCOMPARE(state.SourceFormat, QStringLiteral("CSVDelimited"));
        IniFile ini = schema();
        ini.writeString(QStringLiteral("m.txt"), QStringLiteral("Format"), QStringLiteral("Delimited(;)"));
        QVERIFY(ini.flush());
        // Two passes show the hand-written Format holding on the first detection after the edit
        // and on a later one, with the state following it down to textEntry.
        for (int pass = 0; pass < 2; ++pass) {
            state = SourceState();
            DetectSource(state, path, m_lists, {}, nullptr);
            QCOMPARE(state.SourceFormat, QStringLiteral("Delimited(;)"));
            QCOMPARE(state.textEntry, int(TextSemicolon));
            QCOMPARE(schema().readString(QStringLiteral("m.txt"), QStringLiteral("Format")), QStringLiteral("Delimited(;)"));
        }
        // A section written wholly by hand, without our keys.
        zira::test::writeAll(m_dir.filePath(QStringLiteral("Schema.ini")),
                             "[m.txt]\r\nFormat=TabDelimited\r\nCharacterSet=65001\r\n");
        state = SourceState();
        DetectSource(state, path, m_lists, {}, nullptr);
        QCOMPARE(state.SourceFormat, QStringLiteral("TabDelimited"));
        QCOMPARE(state.characterSet, QStringLiteral("65001"));
        // The hand-written section is unchanged byte for byte: detection added none of its own
        // keys to it.
        QCOMPARE(zira::test::readAll(m_dir.filePath(QStringLiteral("Schema.ini"))),
                 QByteArray("[m.txt]\r\nFormat=TabDelimited\r\nCharacterSet=65001\r\n"));
    }

    // The same name sent again in another encoding is read in the new one,
    // unless a person chose the encoding.
    void encodingOfAFileSentAgain_data()
    {
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("note");
        // The UTF-8 bytes for é and ú, two bytes each.
        const QByteArray utf8 = "C;NOME\r\n1;Jos\xC3\xA9 Ara\xC3\xBAjo\r\n";
        QTest::newRow("utf-8 bytes") << utf8 << false << QStringLiteral("José Araújo")
                                     << "Codificação: UTF-8 (o arquivo traz caracteres UTF-8 válidos; Schema.ini dizia ANSI).";
        QTest::newRow("utf-8 with a BOM") << QByteArray("\xEF\xBB\xBF" + utf8) << false << QStringLiteral("José Araújo")
                                          << "Codificação: UTF-8 (marca de ordem de bytes no início do arquivo; "
                                             "Schema.ini dizia ANSI).";
        // With ANSI chosen, each two-byte UTF-8 letter is read as two cp1252 characters.
        QTest::newRow("a person chose ANSI") << utf8 << true << QStringLiteral("JosÃ© AraÃºjo")
                                             << "Codificação: ANSI (1252) (escolhida em Schema.ini).";
        // A byte order mark overrides even a chosen ANSI; the note then says Schema.ini "diz" ANSI
        // instead of "dizia".
        QTest::newRow("a BOM over a person's ANSI")
            << QByteArray("\xEF\xBB\xBF" + utf8) << true << QStringLiteral("José Araújo")
            << "Codificação: UTF-8 (marca de ordem de bytes no início do arquivo; Schema.ini diz ANSI).";
    }
    void encodingOfAFileSentAgain()
    {
        QFETCH(QByteArray, second);
        QFETCH(bool, chosen);
        QFETCH(QString, name);
        QFETCH(QString, note);
        // The first version is cp1252, with é and ú as single bytes, so the first detection
        // records ANSI.
        const QString path = file(QStringLiteral("r.txt"), "C;NOME\r\n1;Jos\xE9 Ara\xFAjo\r\n");
        SourceState state;
        DetectSource(state, path, m_lists, {}, nullptr);
        QCOMPARE(state.characterSet, QStringLiteral("ANSI"));
        // SetCharacterSet marks ANSI as chosen; without it, ANSI is only what detection wrote.
        if (chosen)
            SetCharacterSet(state, QStringLiteral("ANSI"));
        file(QStringLiteral("r.txt"), second);
        // A fresh state, so the only thing carried from the first detection is what Schema.ini
        // holds.
        state = SourceState();
        DetectSource(state, path, m_lists, {}, nullptr);
        QCOMPARE(state.EncodingNote, note);
        std::unique_ptr<SourceDataset> table;
        QVERIFY(OpenSource(state, path, DetectProviders({EmbeddedProviderName}, {}, false), table, nullptr));
        QCOMPARE(table->value(QStringLiteral("NOME")).toString(), name);
    }

    // Reading needs no file on disk: where the section cannot be written,
    // it is kept in memory for the read, and the state says why.
    void sectionKeptInMemory_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("schemaIsAFolder");
        QTest::addColumn<QString>("why");
        // With a folder where Schema.ini should be, the file cannot be written.
        QTest::newRow("Schema.ini cannot be written") << "a.txt" << true << "Schema.ini";
        // A file name with a line break cannot be written as a section header line of an ini file.
        QTest::newRow("a line break in the name") << "linha\nquebrada.txt" << false << "nome do arquivo";
    }
    void sectionKeptInMemory()
    {
        QFETCH(QString, name);
        QFETCH(bool, schemaIsAFolder);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString schemaPath = dir.filePath(QStringLiteral("Schema.ini"));
        // A folder where Schema.ini should be: no one, root included, writes it.
        if (schemaIsAFolder)
            QVERIFY(QDir().mkdir(schemaPath));
        const QString path = dir.filePath(name);
        // Two of the four lines have a semicolon and two have none, which detection takes as fixed
        // length; the longest line, "sem delimitador", has 15 characters.
        zira::test::writeAll(path, "A;B\r\n1;Jo\xC3\xA3o\r\nsem delimitador\r\nmais uma\r\n");
        // Fixed width by detection, then a layout the user chose: both reach
        // the reader through memory.
        SourceState state;
        RecordingSink sink;
        DetectSource(state, path, m_lists, {}, &sink);
        QVERIFY2(sink.messages.isEmpty(), qPrintable(sink.messages.join('\n')));
        QVERIFY(state.SchemaInMemory);
        QVERIFY2(state.SchemaNote.contains(why), qPrintable(state.SchemaNote));
        QCOMPARE(state.SourceFormat, QStringLiteral("FixedLength"));
        const Providers providers = DetectProviders({EmbeddedProviderName}, {}, false);
        std::unique_ptr<SourceDataset> table;
        QVERIFY(OpenSource(state, path, providers, table, &sink));
        // 15 characters at 50 a column make one fixed-width column.
        QCOMPARE(table->fields().size(), 1);
        // Switching to semicolons must also reach the reader with no file on disk; record 1 is
        // "1;João", so field 1 decodes as UTF-8 to João.
        SetTextEntry(state, TextSemicolon);
        QVERIFY(OpenSource(state, path, providers, table, &sink));
        QCOMPARE(table->fields().size(), 2);
        QVERIFY(table->moveTo(1));
        QCOMPARE(table->value(1).toString(), QStringLiteral("João"));
        // Schema.ini is untouched in both cases: the folder stays a folder, and no file is
        // created.
        if (schemaIsAFolder)
            QVERIFY(QFileInfo(schemaPath).isDir());
        else
            QVERIFY(!QFileInfo::exists(schemaPath));
    }

    // A layout for one read leaves Schema.ini as it was.
    void layoutForOneRead()
    {
        const QString path = file(QStringLiteral("o.txt"), "A;B\r\n1;2\r\n");
        SourceState state;
        DetectSource(state, path, m_lists, {}, nullptr);
        const QByteArray before = zira::test::readAll(m_dir.filePath(QStringLiteral("Schema.ini")));
        // UseTextEntryOnce changes the state's format for this read alone; read as CSV, the line
        // "A;B" has no comma and stays one field.
        UseTextEntryOnce(state, TextComma);
        QCOMPARE(state.SourceFormat, QStringLiteral("CSVDelimited"));
        std::unique_ptr<SourceDataset> table;
        QVERIFY(OpenSource(state, path, DetectProviders({EmbeddedProviderName}, {}, false), table, nullptr));
        QCOMPARE(table->fields().size(), 1);
        QCOMPARE(zira::test::readAll(m_dir.filePath(QStringLiteral("Schema.ini"))), before);
        // Entry names match case-sensitively: "pipe" gives TextBar, "Pipe" gives -1.
        QCOMPARE(TextEntryOfName(QStringLiteral("pipe")), int(TextBar));
        QCOMPARE(TextEntryOfName(QStringLiteral("Pipe")), -1);
    }

    void kinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hasXlsx");
        QTest::addColumn<int>("check");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("kind");
        // An unknown extension is read as text, with a warning.
        QTest::newRow("prn") << "dados.prn" << true << int(ExtensionCheck::Unidentified)
                             << "Extensão ou tipo de arquivo não identificado!" << "text";
        // A refused extension still leaves the source marked as text.
        QTest::newRow("jpg") << "foto.jpg" << true << int(ExtensionCheck::Refused)
                             << "Extensão ou tipo de arquivo inválido!" << "text";
        // Extensions are whole entries: the first letters of one are not it.
        QTest::newRow("partial j") << "foto.j" << true << int(ExtensionCheck::Unidentified)
                                   << "Extensão ou tipo de arquivo não identificado!" << "text";
        QTest::newRow("partial cs") << "clientes.cs" << true << int(ExtensionCheck::Unidentified)
                                    << "Extensão ou tipo de arquivo não identificado!" << "text";
        QTest::newRow("xl") << "a.xl" << true << int(ExtensionCheck::Unidentified)
                            << "Extensão ou tipo de arquivo não identificado!" << "text";
        // With empty extension lists even xlsx is unknown and falls back to text.
        QTest::newRow("xlsx under Jet only") << "a.xlsx" << false << int(ExtensionCheck::Unidentified)
                                             << "Extensão ou tipo de arquivo não identificado!" << "text";
        // Extensions match regardless of case: ".DBF" is known and dBase.
        QTest::newRow("dbf") << "a.DBF" << true << int(ExtensionCheck::Known) << "" << "dbase";
        // A name without an extension is known and read as text, without a warning.
        QTest::newRow("no extension") << "LEIAME" << true << int(ExtensionCheck::Known) << "" << "text";
    }
    void kinds()
    {
        QFETCH(QString, name);
        QFETCH(bool, hasXlsx);
        QFETCH(int, check);
        QFETCH(QString, warning);
        QFETCH(QString, kind);
        const ExtensionLists lists = hasXlsx ? m_lists : ExtensionLists();
        SourceState state;
        RecordingSink sink;
        // Missing files: no sampling and no Schema.ini.
        const QString path = m_dir.filePath(name);
        // The files are never created, so each row checks only what the name and the lists decide.
        QCOMPARE(int(DetectSource(state, path, lists, {}, &sink)), check);
        QCOMPARE(sink.messages, warning.isEmpty() ? QStringList() : QStringList{warning});
        QCOMPARE(state.SourceIsText, kind == u"text");
        QCOMPARE(state.SourceIsExcel, kind == u"excel");
        QCOMPARE(state.SourceIsDBase, kind == u"dbase");
        if (kind == u"text")
            QCOMPARE(state.SourceFormat, QStringLiteral("FixedLength"));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("Schema.ini"))));
        // None of these missing files allows going forward.
        QVERIFY(!SourceForwardEnabled(state, path, lists));
    }

    void sheetListCleanup()
    {
        // The bare "Plan1" is dropped because "Plan1$" follows it.
        QCOMPARE(CleanSheetList({"Plan1", "Plan1$", "Plan2$"}), QStringList({"Plan1$", "Plan2$"}));
        // Of A, A$ and A$$ only A$$ remains, while B$ is kept.
        QCOMPARE(CleanSheetList({"A", "A$", "A$$", "B$"}), QStringList({"A$$", "B$"}));
        // When the bare name comes after its dollar form, both stay, so the result depends on
        // order.
        QCOMPARE(CleanSheetList({"Plan1$", "Plan1"}), QStringList({"Plan1$", "Plan1"}));
    }

    void schemaIniFoundWhateverItsCase()
    {
        // A folder written on Windows: lower-case name, another section to keep.
        zira::test::writeAll(m_dir.filePath(QStringLiteral("schema.ini")), "[outro.txt]\r\nFormat=TabDelimited\r\n");
        const QString path = file(QStringLiteral("c.csv"), "a;b\r\n");
        SourceState state;
        DetectSource(state, path, m_lists, {}, nullptr);
        // Detection writes to the existing lower-case schema.ini instead of creating Schema.ini
        // beside it.
        QCOMPARE(QFileInfo(state.SchemaIniPath).fileName(), QStringLiteral("schema.ini"));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("Schema.ini"))));
        const QByteArray bytes = zira::test::readAll(state.SchemaIniPath);
        QVERIFY(bytes.startsWith("[outro.txt]\r\nFormat=TabDelimited\r\n"));
        // The other file's section stays first; the new section follows it with Format, then
        // CharacterSet.
        QVERIFY(bytes.contains("[c.csv]\r\nFormat=Delimited(;)\r\nCharacterSet=ANSI\r\n"));
        QFile::remove(state.SchemaIniPath);
    }

    void otherKindsEraseTheirSection()
    {
        zira::test::writeAll(m_dir.filePath(QStringLiteral("Schema.ini")), "[t.dbf]\r\nFormat=TabDelimited\r\n[x]\r\nA=1\r\n");
        const QString path = file(QStringLiteral("t.dbf"), "not read");
        SourceState state;
        DetectSource(state, path, m_lists, {}, nullptr);
        // A dBase file's section is removed while the unrelated section stays; the file's own
        // bytes are never read.
        QCOMPARE(zira::test::readAll(m_dir.filePath(QStringLiteral("Schema.ini"))), QByteArray("[x]\r\nA=1\r\n"));
    }

    void textEntryChangedByTheUser()
    {
        // Detection reads this file as Delimited(;), though its second line has 120 characters and
        // no delimiter.
        const QString path = file(QStringLiteral("e.txt"), "a;b;c\r\n" + QByteArray(120, 'x') + "\r\n");
        SourceState state;
        DetectSource(state, path, m_lists, {}, nullptr);
        QCOMPARE(state.SourceFormat, QStringLiteral("Delimited(;)"));
        state.SourceDescription = QStringLiteral("aberto");
        // Choosing fixed width clears the delimiter and the description, and an empty description
        // makes the next OpenSource reopen the table.
        SetTextEntry(state, TextFixed);
        QCOMPARE(state.SourceDelimiter, QChar());
        QVERIFY(state.SourceDescription.isEmpty());
        IniFile ini = schema();
        QCOMPARE(ini.readString(QStringLiteral("e.txt"), QStringLiteral("Format")), QStringLiteral("FixedLength"));
        // The 120-character line gives three columns, so Col3 is written.
        QCOMPARE(ini.readString(QStringLiteral("e.txt"), QStringLiteral("Col3")), QStringLiteral("F3 Text Width 50"));
        // Switching to bar rewrites Format to Delimited(|) in the same section.
        SetTextEntry(state, TextBar);
        QCOMPARE(schema().readString(QStringLiteral("e.txt"), QStringLiteral("Format")), QStringLiteral("Delimited(|)"));
    }

    void layoutReadBack_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QString>("expected"); // fixed|delimiter|codepage|header|name:type:width,...
        QTest::addColumn<QString>("error");
        // OEM reads as code page 850; a fixed layout has header 0 when ColNameHeader is absent.
        QTest::newRow("fixed, name with blanks")
            << QByteArray("Format=FixedLength\nCharacterSet=OEM\nCol1=CODIGO Long Width 6\nCol2=Razao Social Text Width 40\n")
            << "1||850|0|CODIGO:Long:6,Razao Social:Text:40" << "";
        // Column keys are ordered by their number, not as text: Col2 comes before Col10.
        QTest::newRow("keys in number order, gaps kept")
            << QByteArray("Format=FixedLength\nCol10=B Text Width 2\nCol2=A Text Width 1\n") << "1||1252|0|A:Text:1,B:Text:2" << "";
        // A column without Width reads with width 0.
        QTest::newRow("delimited, header off, utf-8")
            << QByteArray("Format=Delimited(;)\nCharacterSet=65001\nColNameHeader=False\nCol1=X Double\n")
            << "0|;|65001|0|X:Double:0" << "";
        // A numeric CharacterSet passes through as the code page, and a delimited layout without
        // ColNameHeader has header 1.
        QTest::newRow("csv and code page number") << QByteArray("Format=CSVDelimited\nCharacterSet=1250\n")
                                                  << "0|,|1250|1|" << "";
        // Each error row expects a DataError whose message contains the given word, compared
        // without case.
        QTest::newRow("nonsense width") << QByteArray("Format=FixedLength\nCol1=A Text Width -3\n") << "" << "Largura";
        QTest::newRow("huge width") << QByteArray("Format=FixedLength\nCol1=A Text Width 99999999999\n") << "" << "Largura";
        QTest::newRow("unknown type") << QByteArray("Format=FixedLength\nCol1=A Blob Width 3\n") << "" << "Tipo";
        QTest::newRow("fixed without columns") << QByteArray("Format=FixedLength\n") << "" << "colunas";
        QTest::newRow("unknown format") << QByteArray("Format=Whatever\n") << "" << "Format";
        QTest::newRow("bad character set") << QByteArray("Format=TabDelimited\nCharacterSet=Klingon\n") << "" << "CharacterSet";
    }
    void layoutReadBack()
    {
        QFETCH(QByteArray, section);
        QFETCH(QString, expected);
        QFETCH(QString, error);
        const QString ini = m_dir.filePath(QStringLiteral("Schema.ini"));
        zira::test::writeAll(ini, "[l.txt]\n" + section);
        try {
            // The section is found whatever its case: "L.TXT" reads "[l.txt]".
            const TextLayout l = ReadTextLayout(ini, QStringLiteral("L.TXT"));
            // Reaching this point while a row expects an error fails the test.
            QVERIFY2(error.isEmpty(), "no error");
            QStringList cols;
            for (const TextColumn &c : l.columns)
                cols << QStringLiteral("%1:%2:%3").arg(c.name, c.typeWord).arg(c.width);
            const QString got = QStringLiteral("%1|%2|%3|%4|%5")
                                    .arg(int(l.fixed))
                                    .arg(l.fixed ? QString() : QString(l.delimiter))
                                    .arg(l.codePage)
                                    .arg(int(l.header))
                                    .arg(cols.join(QLatin1Char(',')));
            QCOMPARE(got, expected);
        } catch (const DataError &e) {
            QVERIFY2(!error.isEmpty() && e.message().contains(error, Qt::CaseInsensitive), qPrintable(e.message()));
        }
    }

    void tableNamesAndTypeCodes()
    {
        SourceState text;
        text.SourceIsText = true;
        text.SourceExt = QStringLiteral("txt");
        // A text table is the file's base name with the last dot before the extension turned into
        // '#': "a.b.txt" gives "a.b#txt".
        QCOMPARE(SourceTableNameOf(text, QStringLiteral("/d/clientes.txt")), QStringLiteral("clientes#txt"));
        QCOMPARE(SourceTableNameOf(text, QStringLiteral("/d/a.b.txt")), QStringLiteral("a.b#txt"));
        SourceState dbf;
        dbf.SourceIsDBase = true;
        // A dBase table is the bare base name.
        QCOMPARE(SourceTableNameOf(dbf, QStringLiteral("/d/clientes.dbf")), QStringLiteral("clientes"));
        // Starting at 99 shows whether a call leaves code untouched.
        int code = 99;
        // Indexed by the entry value itself, so the loop takes TextTab to be 0; one entry maps to
        // -1 while SourceTypeCode still returns true.
        const int expected[] = {0, 2, 1, -1, 3};
        for (int entry = TextTab; entry <= TextFixed; ++entry) {
            text.textEntry = entry;
            QVERIFY(SourceTypeCode(text, &code));
            QCOMPARE(code, expected[entry]);
        }
        QVERIFY(SourceTypeCode(dbf, &code));
        QCOMPARE(code, 6);

        const Providers providers = DetectProviders({EmbeddedProviderName}, {}, false);
        text.SourceFormat = QStringLiteral("Delimited(;)");
        text.characterSet = QStringLiteral("ANSI");
        // A text source's Data Source is its folder with a trailing slash, and FMT comes from
        // SourceFormat.
        QVERIFY(SourceConnectionDescription(text, QStringLiteral("/d/clientes.txt"), providers)
                    .startsWith(QStringLiteral("Provider=%1;Data Source=/d/;Extended Properties=\"text;FMT=Delimited(;);\";")
                                    .arg(EmbeddedProviderName)));
        SourceState xlsx;
        xlsx.SourceIsExcel = true;
        xlsx.SourceExt = QStringLiteral("xlsx");
        xlsx.sheet = QStringLiteral("Plan1$");
        // An Excel source's Data Source is the file itself, read as "Excel 12.0 Xml".
        const QString d = SourceConnectionDescription(xlsx, QStringLiteral("/d/p.xlsx"), providers);
        QVERIFY2(d.contains(QStringLiteral("Data Source=/d/p.xlsx;Extended Properties=\"Excel 12.0 Xml;\";")), qPrintable(d));
        xlsx.sheet = QStringLiteral("Plan2$");
        // The sheet is part of the description, so another sheet gives another description.
        QVERIFY(SourceConnectionDescription(xlsx, QStringLiteral("/d/p.xlsx"), providers) != d);
    }

    void openingNeverWrites()
    {
        // ã is the cp1252 byte, so the file is detected as ANSI.
        const QByteArray bytes = "CODIGO;NOME\r\n001;Jo\xE3o\r\n002;Maria\r\n";
        const QString path = file(QStringLiteral("ler.txt"), bytes);
        const QDateTime modified = QFileInfo(path).lastModified();
        const Providers providers = DetectProviders({EmbeddedProviderName}, {}, false);
        SourceState state;
        RecordingSink sink;
        DetectSource(state, path, m_lists, {}, &sink);
        std::unique_ptr<SourceDataset> table;
        QVERIFY(OpenSource(state, path, providers, table, &sink));
        QVERIFY2(sink.messages.isEmpty(), qPrintable(sink.messages.join('\n')));
        QCOMPARE(state.SourceTableName, QStringLiteral("ler#txt"));
        QCOMPARE(table->recordCount(), 2);
        // Codes are read as text, so the leading zeros stay.
        QCOMPARE(table->value(QStringLiteral("CODIGO")).toString(), QStringLiteral("001"));
        QCOMPARE(table->value(QStringLiteral("NOME")).toString(), QStringLiteral("João"));
        // The table opens for writing, yet the checks below find the file unchanged.
        QVERIFY(state.TableReadWrite);
        QCOMPARE(zira::test::readAll(path), bytes);
        QCOMPARE(QFileInfo(path).lastModified(), modified);
        // Opening leaves no ".original" copy beside the file.
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".original")));

        // Same description: the open table stays.
        SourceDataset *before = table.get();
        // Moving to record 2 shows that the reused table keeps its position.
        table->moveTo(2);
        QVERIFY(OpenSource(state, path, providers, table, &sink));
        QCOMPARE(table.get(), before);
        QCOMPARE(table->recNo(), 2);

        // A read-only file opens, without edits.
        QFile::setPermissions(path, QFile::ReadOwner);
        // Clearing the description forces OpenSource to open the table again.
        state.SourceDescription.clear();
        QVERIFY(OpenSource(state, path, providers, table, &sink));
        QVERIFY(!state.TableReadWrite || QFileInfo(path).isWritable()); // root may write anyway
        // Gives write permission back to the owner.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }

    void openingErrorsLeaveTheSourceClosed()
    {
        const QString path = file(QStringLiteral("ruim.txt"), "a;b\r\n");
        SourceState state;
        DetectSource(state, path, m_lists, {}, nullptr);
        IniFile ini = schema();
        // The Format lacks its closing parenthesis, so the layout cannot be read.
        ini.writeString(QStringLiteral("ruim.txt"), QStringLiteral("Format"), QStringLiteral("Delimited(;"));
        QVERIFY(ini.flush());
        RecordingSink sink;
        std::unique_ptr<SourceDataset> table;
        QVERIFY(!OpenSource(state, path, DetectProviders({EmbeddedProviderName}, {}, false), table, &sink));
        // On failure the table pointer stays empty.
        QVERIFY(!table);
        // Exactly one message, and it is an error.
        QCOMPARE(sink.kinds, QList<MessageKind>{MessageKind::Error});
        QVERIFY(sink.messages.first().contains(QStringLiteral("Format")));
    }

    void projectKeys()
    {
        IniFile project(m_dir.filePath(QStringLiteral("p.ini")));
        SourceState state;
        state.SourceIsText = true;
        state.textEntry = TextSemicolon;
        state.SourceTableName = QStringLiteral("c#txt");
        // Writes the Database, Table, Type and TimeStamp keys into the "Clientes" section.
        SaveSourceChoice(project, QStringLiteral("Clientes"), state, QStringLiteral("/x/c.txt"));
        const IniFile back(m_dir.filePath(QStringLiteral("p.ini")));
        QCOMPARE(back.readString(QStringLiteral("Clientes"), QStringLiteral("Database")), QStringLiteral("/x/c.txt"));
        QCOMPARE(back.readString(QStringLiteral("Clientes"), QStringLiteral("Table")), QStringLiteral("c#txt"));
        // A semicolon layout is saved as Type 1; the default of 9 would show a missing key.
        QCOMPARE(back.readInteger(QStringLiteral("Clientes"), QStringLiteral("Type"), 9), 1);
        // TimeStamp is written day first, in 24-hour time.
        QVERIFY(QDateTime::fromString(back.readString(QStringLiteral("Clientes"), QStringLiteral("TimeStamp")),
                                      QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                    .isValid());
        const QString chosen = QString::fromUtf16(TypeChosenKey);
        // The chosen-layout key is absent while textEntryChosen is false.
        QVERIFY(!back.keyExists(QStringLiteral("Clientes"), chosen));

        // A layout a person chose is marked; it stays for the same file and
        // goes with another.
        state.textEntryChosen = true;
        SaveSourceChoice(project, QStringLiteral("Clientes"), state, QStringLiteral("/x/c.txt"));
        state.textEntryChosen = false;
        // A later save with the flag off, for the same file, keeps the mark.
        SaveSourceChoice(project, QStringLiteral("Clientes"), state, QStringLiteral("/x/c.txt"));
        QVERIFY(IniFile(m_dir.filePath(QStringLiteral("p.ini"))).readBool(QStringLiteral("Clientes"), chosen, false));
        // Saving for another database path removes the mark.
        SaveSourceChoice(project, QStringLiteral("Clientes"), state, QStringLiteral("/x/outro.txt"));
        QVERIFY(!IniFile(m_dir.filePath(QStringLiteral("p.ini"))).keyExists(QStringLiteral("Clientes"), chosen));
    }
};

QTEST_GUILESS_MAIN(TestSourceDetect)
#include "tst_source_detect.moc"
