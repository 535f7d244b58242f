// Workbook sources: sheet names as project files keep them, column names
// and kinds, values of xls and xlsx read alike, dates of both date systems,
// and damaged or hostile files refused with a clear error.
#include "../common_test/file_bytes.h"

#include "dataset/dataset.h"
#include "sources/source_dataset.h"
#include "sources/workbook_cells.h"
#include "sources/workbook_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <minizip/zip.h>
#include <zlib.h>

using namespace zira;

// Registers FieldType with Qt's meta-type system so that QList<FieldType> can be a QTest data
// column and be fetched with QFETCH in columns().
Q_DECLARE_METATYPE(zira::FieldType)

namespace {

// ZIRA_FIXTURES must expand to a string literal, because it is joined at compile time with
// "/workbooks/" to give the fixture folder.
QString fixture(const QString &name)
{
    return QStringLiteral(ZIRA_FIXTURES "/workbooks/") + name;
}

// One entry of a generated zip: name is the path inside the archive and data is its uncompressed
// content.
struct Part {
    QByteArray name;
    QByteArray data;
};

// A zip of `parts`, deflated, as any zip tool writes it.
bool writeZip(const QString &path, const QList<Part> &parts)
{
    // APPEND_STATUS_CREATE starts a new archive at path rather than adding to an existing one.
    zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zf)
        return false;
    // ok is chained with &&, so after the first failed call no later entry is written, yet the
    // loop still ends and the archive is still closed below.
    bool ok = true;
    for (const Part &p : parts) {
        // A zero-initialised zip_fileinfo gives each entry no timestamp and no attributes, which
        // the reader does not need.
        zip_fileinfo info {};
        ok = ok
             && zipOpenNewFileInZip64(zf, p.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION, 1)
                    == ZIP_OK
             && zipWriteInFileInZip(zf, p.data.constData(), unsigned(p.data.size())) == ZIP_OK
             && zipCloseFileInZip(zf) == ZIP_OK;
    }
    // zipClose is called before ok is tested, so the handle is released even when an entry failed
    // to write.
    return zipClose(zf, nullptr) == ZIP_OK && ok;
}

// Sheet i is given sheetId i+1 and relationship id rId(i+1), the same ids relsXml writes, so each
// name is tied to worksheets/sheet(i+1).xml.
QByteArray workbookXml(const QStringList &sheets)
{
    QByteArray xml = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                     "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    for (int i = 0; i < sheets.size(); ++i) {
        // toHtmlEscaped does not escape the apostrophe, so it is replaced here by hand; "O'Brien"
        // is written as O&apos;Brien inside the attribute.
        QString name = sheets[i].toHtmlEscaped();
        name.replace(u'\'', QStringLiteral("&apos;"));
        xml += "<sheet name=\"" + name.toUtf8() + "\" sheetId=\"" + QByteArray::number(i + 1) + "\" r:id=\"rId"
               + QByteArray::number(i + 1) + "\"/>";
    }
    return xml + "</sheets></workbook>";
}

// Writes rId1 to rIdN, each pointing at worksheets/sheetN.xml relative to xl/, which matches the
// part names workbookParts gives the sheets.
QByteArray relsXml(int sheets)
{
    QByteArray xml = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (int i = 1; i <= sheets; ++i)
        xml += "<Relationship Id=\"rId" + QByteArray::number(i)
               + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                 "Target=\"worksheets/sheet"
               + QByteArray::number(i) + ".xml\"/>";
    return xml + "</Relationships>";
}

// The rows are pasted in without any check, which lets badInput_data build sheets that are
// malformed on purpose.
QByteArray sheetXml(const QByteArray &rows)
{
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows
           + "</sheetData></worksheet>";
}

// The parts of a workbook without package relationships or styles: the
// reader falls back to xl/workbook.xml, as for many generated files.
QList<Part> workbookParts(const QStringList &names, const QList<QByteArray> &sheets)
{
    // The relationship count comes from sheets, not from names, so callers pass the same number of
    // each.
    QList<Part> parts {{"xl/workbook.xml", workbookXml(names)}, {"xl/_rels/workbook.xml.rels", relsXml(int(sheets.size()))}};
    for (int i = 0; i < sheets.size(); ++i)
        parts.append({"xl/worksheets/sheet" + QByteArray::number(i + 1) + ".xml", sheets[i]});
    return parts;
}

// Raw deflate of `data`, for an entry written with sizes of our choosing.
QByteArray deflateRaw(const QByteArray &data)
{
    // A negative window size (-MAX_WBITS) makes zlib write raw deflate with no zlib header or
    // trailer, the form a zip entry stores.
    z_stream s {};
    deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives an output size that is large enough for the single Z_FINISH call below to
    // finish the stream in one pass.
    QByteArray out(qsizetype(deflateBound(&s, uLong(data.size()))), '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    // The buffer was sized for the worst case, so it is cut down to the bytes deflate actually
    // wrote.
    out.truncate(qsizetype(s.total_out));
    deflateEnd(&s);
    return out;
}

// Reads every record in order through one RecordBuffer, resetting it to the field count before
// each readRow, and converts each record with the reader's own field definitions.
QList<QVariantList> readAll(SourceReader &reader)
{
    const QList<FieldDef> fields = reader.columns();
    QList<QVariantList> rows;
    RecordBuffer buffer;
    for (int r = 0; r < reader.rowCount(); ++r) {
        buffer.reset(int(fields.size()));
        reader.readRow(r, buffer);
        rows.append(buffer.toList(fields));
    }
    return rows;
}

// Linear search by exact name that returns -1 when no column matches; values() checks for -1
// before indexing.
int fieldIndex(const QList<FieldDef> &fields, const QString &name)
{
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].name == name)
            return i;
    }
    return -1;
}

} // namespace

class TestWorkbookReader : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Every file the tests write goes into the one temporary directory, which is removed with the
    // test object.
    QString temp(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set once, before any test runs, so every later test opens readers with ZIRA_HOME
        // pointing at the temporary directory.
        qputenv("ZIRA_HOME", m_dir.path().toUtf8());
    }

    void sheets_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("expected");
        // Listed names end in $. A name that holds a blank is wrapped in single quotes, as in
        // 'Minha planilha$'.
        const QStringList clientes {"Plan1$", "'Minha planilha$'"};
        QTest::newRow("xlsx") << fixture("clientes.xlsx") << clientes;
        QTest::newRow("xls") << fixture("clientes.xls") << clientes;
        QTest::newRow("xlsx with absolute part names") << fixture("inline.xlsx") << QStringList {"Dados$"};

        // The expected row below pairs each name with how it is listed: "2023" and "a-b" are
        // quoted, "Março" and "_x1" are not, the quote in O'Brien is doubled, and the $ ending
        // "Soma$" is kept before the listing $ inside quotes.
        const QStringList names {"2023", "O'Brien", "Março", "a-b", "_x1", "Soma$"};
        const QString odd = m_dir.filePath("nomes.xlsx");
        QList<QByteArray> sheets;
        for (qsizetype i = 0; i < names.size(); ++i)
            sheets.append(sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c></row>"));
        QVERIFY(writeZip(odd, workbookParts(names, sheets)));
        QTest::newRow("names the driver quoted")
            << odd << QStringList {"'2023$'", "'O''Brien$'", "Março$", "'a-b$'", "_x1$", "'Soma$$'"};
        // The same file named .xls: the content decides the format.
        const QString renamed = m_dir.filePath("renomeado.xls");
        // QFile::copy will not overwrite an existing file, so any copy left from an earlier run is
        // removed first.
        QFile::remove(renamed);
        QVERIFY(QFile::copy(fixture("clientes.xlsx"), renamed));
        QTest::newRow("xlsx saved as .xls") << renamed << clientes;
    }
    void sheets()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, expected);
        // The expected lists follow workbook order, so the comparison also checks the order of the
        // sheets.
        QCOMPARE(ListWorkbookSheets(path), expected);
    }

    void openBySheetName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("firstColumn"); // empty: the sheet is not found
        for (const char *file : {"clientes.xlsx", "clientes.xls"}) {
            const QString path = fixture(file);
            // The file suffix, xlsx or xls, is put into each row name so that rows for the two
            // fixtures do not share a name.
            const QByteArray ext = QFileInfo(path).suffix().toLatin1();
            QTest::addRow("%s listed name", ext.constData()) << path << "Plan1$" << "Codigo";
            // The lookup accepts a name without its $ and ignores case: "PLAN1" finds Plan1$.
            QTest::addRow("%s bare name, other case", ext.constData()) << path << "PLAN1" << "Codigo";
            QTest::addRow("%s quoted name", ext.constData()) << path << "'Minha planilha$'" << "Data";
            QTest::addRow("%s quoted, other case", ext.constData()) << path << "'minha PLANILHA$'" << "Data";
            // A bare name that holds a blank is found without quotes or $.
            QTest::addRow("%s bare name with blank", ext.constData()) << path << "Minha planilha" << "Data";
            QTest::addRow("%s unknown sheet", ext.constData()) << path << "Plan9$" << "";
        }
        const QStringList names {"O'Brien", "Soma$"};
        const QString odd = m_dir.filePath("abrir.xlsx");
        QVERIFY(writeZip(odd, workbookParts(names, {sheetXml("<row><c t=\"inlineStr\"><is><t>Obrien</t></is></c></row>"),
                                                    sheetXml("<row><c t=\"inlineStr\"><is><t>Soma</t></is></c></row>")})));
        // The quoted form with a doubled quote opens the sheet named O'Brien, just as
        // ListWorkbookSheets lists it.
        QTest::newRow("quote inside the name") << odd << "'O''Brien$'" << "Obrien";
        QTest::newRow("name ending in $, listed") << odd << "'Soma$$'" << "Soma";
        // A name that itself ends in $ is found both as listed ('Soma$$') and under its own name.
        QTest::newRow("name ending in $, bare") << odd << "Soma$" << "Soma";
    }
    void openBySheetName()
    {
        QFETCH(QString, path);
        QFETCH(QString, sheet);
        QFETCH(QString, firstColumn);
        // Unknown-sheet rows expect a DataError whose message contains "não encontrada" and the
        // exact name that was asked for.
        if (firstColumn.isEmpty()) {
            try {
                OpenWorkbookReader(path, sheet);
                QFAIL("an unknown sheet opened");
            } catch (const DataError &e) {
                QVERIFY2(e.message().contains(QStringLiteral("não encontrada")), qPrintable(e.message()));
                QVERIFY2(e.message().contains(sheet), qPrintable(e.message()));
            }
            return;
        }
        // value(0) yields a default FieldDef when there are no columns, so an empty sheet fails
        // the comparison instead of crashing.
        QCOMPARE(OpenWorkbookReader(path, sheet)->columns().value(0).name, firstColumn);
    }

    void columns_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<FieldType>>("types");
        using T = FieldType;
        // "F3" is the generated name of the third column, whose header is missing, and "Nome1" is
        // the second column headed "Nome", made unique by a numeric suffix.
        const QStringList plan1 {"Codigo", "Nome", "F3", "CNPJ", "Valor", "Nascimento", "Ativo", "Obs", "Nome1"};
        QTest::newRow("xlsx Plan1") << fixture("clientes.xlsx") << "Plan1$" << plan1
                                    << QList<T> {T::String, T::String, T::String, T::String, T::Float, T::DateTime,
                                                 T::Boolean, T::String, T::String};
        // FreeXL gives a boolean cell as the number 0 or 1.
        QTest::newRow("xls Plan1") << fixture("clientes.xls") << "Plan1$" << plan1
                                   << QList<T> {T::String, T::String, T::String, T::String, T::Float, T::DateTime,
                                                T::String, T::String, T::String};
        // The Memo type comes from a text of 300 characters, more than the 255 that String columns
        // are given.
        for (const char *file : {"clientes.xlsx", "clientes.xls"}) {
            QTest::addRow("%s dates and a long text", file)
                << fixture(file) << "'Minha planilha$'" << QStringList {"Data", "Memo"}
                << QList<T> {T::DateTime, T::Memo};
        }
        // Column Erro holds error cells and is typed String, and column Dias (a quoted d in its
        // format, plus a date) is typed String too.
        QTest::newRow("inline strings, styles, booleans, errors")
            << fixture("inline.xlsx") << "Dados$" << QStringList {"Cod", "Texto", "Valor", "Quando", "Flag", "Erro", "Dias"}
            << QList<T> {T::String, T::String, T::Float, T::DateTime, T::Boolean, T::String, T::String};
    }
    void columns()
    {
        QFETCH(QString, path);
        QFETCH(QString, sheet);
        QFETCH(QStringList, names);
        QFETCH(QList<FieldType>, types);
        const QList<FieldDef> fields = OpenWorkbookReader(path, sheet)->columns();
        QStringList gotNames;
        QList<FieldType> gotTypes;
        for (const FieldDef &f : fields) {
            gotNames.append(f.name);
            gotTypes.append(f.type);
            // Every String column is declared with size 255, whatever the length of its longest
            // value.
            if (f.type == FieldType::String)
                QCOMPARE(f.size, 255);
        }
        QCOMPARE(gotNames, names);
        QCOMPARE(gotTypes, types);
    }

    void values_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("expected");
        const QVariant null;
        for (const char *file : {"clientes.xlsx", "clientes.xls"}) {
            const QString p = fixture(file);
            // Only the boolean rows differ by format: xls gives the text "1" or "0" where xlsx
            // gives a real bool.
            const bool xls = QByteArray(file).endsWith(".xls");
            const auto row = [&](const char *what, int r, const char *col, const QVariant &v) {
                // Plan1 holds 4 records and every row built by this lambda checks that count.
                QTest::addRow("%s %s", file, what) << p << "Plan1$" << 4 << r << col << v;
            };
            row("code keeps its leading zeros", 0, "Codigo", "001");
            row("accents", 1, "Nome", "Bruno Açaí");
            row("text in a mixed column", 0, "F3", "x");
            // A whole number read into a text column becomes "5", with no decimal part or
            // exponent.
            row("whole number in a text column", 1, "F3", "5");
            row("decimal in a text column", 3, "F3", "2.25");
            row("CNPJ keeps its 14 digits", 0, "CNPJ", "12345678000195");
            row("decimal", 0, "Valor", 10.5);
            row("whole number in a decimal column", 1, "Valor", 3.0);
            row("negative decimal", 3, "Valor", -0.125);
            row("date", 0, "Nascimento", "1990-05-17 00:00:00");
            row("date and time", 1, "Nascimento", "2001-01-02 13:45:10");
            // Record 3 holds serial 61, the first day the 1900 system counts correctly once past
            // its invented 29 February.
            row("first day after the phantom leap day", 3, "Nascimento", "1900-03-01 00:00:00");
            row("boolean true", 0, "Ativo", xls ? QVariant("1") : QVariant(true));
            row("boolean false", 1, "Ativo", xls ? QVariant("0") : QVariant(false));
            row("empty cell", 0, "Obs", null);
            // Record 2 is a blank row inside the data; it still counts as a record, and every cell
            // in it is NULL.
            row("empty middle row", 2, "Codigo", null);
            row("duplicate header made unique", 1, "Nome1", "B");
            const auto date = [&](const char *what, int r, const char *v) {
                // The sheet 'Minha planilha$' holds 6 records.
                QTest::addRow("%s %s", file, what) << p << "'Minha planilha$'" << 6 << r << "Data" << QVariant(v);
            };
            date("1900-01-01", 0, "1900-01-01 00:00:00");
            date("Excel's 29 February 1900 is the 28th", 1, "1900-02-28 00:00:00");
            date("1900-02-28", 2, "1900-02-28 00:00:00");
            // A time with no date (serial 0.5) falls on 1899-12-30, day zero of the OLE count.
            date("time of day", 3, "1899-12-30 12:00:00");
            date("2100 is no leap year", 4, "2100-03-01 00:00:00");
            date("last day Excel knows", 5, "9999-12-31 00:00:00");
            QTest::addRow("%s text of 300 characters", file)
                << p << "'Minha planilha$'" << 6 << 0 << "Memo" << QVariant(QString("abcdefghij").repeated(30));
        }
        const QString inl = fixture("inline.xlsx");
        const auto row = [&](const char *what, int r, const char *col, const QVariant &v) {
            QTest::newRow(what) << inl << "Dados$" << 4 << r << col << v;
        };
        row("inline string", 0, "Cod", "0007");
        row("inline string, blanks kept", 3, "Cod", " 0009 ");
        row("formula string", 0, "Texto", "ab");
        // The expected text holds a real carriage return and a decoded ampersand, so both the
        // escape and the entity have been resolved.
        row("shared string with escape and entity", 1, "Texto", "Linha\rdois & três");
        row("number", 0, "Valor", 1.5);
        row("cell without reference", 1, "Valor", 2.0);
        row("custom date-time format", 0, "Quando", "2023-03-15 18:00:00");
        row("styled cell without value", 1, "Quando", null);
        row("boolean", 1, "Flag", false);
        row("error cell", 0, "Erro", null);
        // A d inside quotes in a number format is literal text, so the cell stays the number 3 and
        // is not read as a date.
        row("quoted d in format is no date", 0, "Dias", "3");
        // A cell with a built-in date format in a column typed String still comes out as date
        // text.
        row("built-in date in a text column", 3, "Dias", "2023-03-15 00:00:00");
        row("skipped row", 2, "Cod", null);
        const QString mac = fixture("datas1904.xlsx");
        // Serial 42383 in the 1904 system is the same day as 43845 in the 1900 system, both
        // 2020-01-15.
        QTest::newRow("1904 date") << mac << "Plan1$" << 2 << 0 << "Data" << QVariant("2020-01-15 00:00:00");
        QTest::newRow("1904 date and time") << mac << "Plan1$" << 2 << 1 << "Data" << QVariant("1904-01-02 06:00:00");
    }
    void values()
    {
        QFETCH(QString, path);
        QFETCH(QString, sheet);
        QFETCH(int, rows);
        QFETCH(int, row);
        QFETCH(QString, column);
        QFETCH(QVariant, expected);
        const auto reader = OpenWorkbookReader(path, sheet);
        // Row count is checked on every row, so each test row also confirms how many records the
        // sheet has.
        QCOMPARE(reader->rowCount(), rows);
        const int col = fieldIndex(reader->columns(), column);
        QVERIFY(col >= 0);
        QCOMPARE(readAll(*reader).at(row).at(col), expected);
    }

    void numberText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("CNPJ") << 12345678000195.0 << QByteArray("12345678000195");
        // 2^53 - 1, the largest integer a double holds exactly, must print in full.
        QTest::newRow("largest exact integer") << 9007199254740991.0 << QByteArray("9007199254740991");
        // Whole numbers past 2^53 still print as plain digits: 1e20 becomes 21 characters with no
        // exponent.
        QTest::newRow("whole beyond 2^53, no exponent") << 1e20 << QByteArray("100000000000000000000");
        QTest::newRow("negative whole") << -42.0 << QByteArray("-42");
        // Negative zero prints as "0", without a minus sign.
        QTest::newRow("negative zero") << -0.0 << QByteArray("0");
        QTest::newRow("one tenth") << 0.1 << QByteArray("0.1");
        // The text is the shortest one that parses back to the same double: 1/3 gives 16 threes,
        // not a rounded 0.333333.
        QTest::newRow("shortest round trip") << 1.0 / 3 << QByteArray("0.3333333333333333");
        QTest::newRow("sum that is not 0.3") << 0.1 + 0.2 << QByteArray("0.30000000000000004");
    }
    void numberText()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        QCOMPARE(workbook::NumberText(value), text);
        // Parsing the text back must give the same double, so the text is both short and exact.
        QCOMPARE(text.toDouble(), value);
    }

    void serialDates_data()
    {
        QTest::addColumn<double>("serial");
        QTest::addColumn<bool>("date1904");
        QTest::addColumn<QString>("expected"); // empty: no date
        QTest::newRow("1900: day 1") << 1.0 << false << "1900-01-01 00:00:00";
        // Days 1 to 59 map straight onto January and February 1900.
        QTest::newRow("1900: day 59") << 59.0 << false << "1900-02-28 00:00:00";
        // Serial 60 is the 29 February 1900 that never existed; it maps to the 28th, so 59 and 60
        // give the same date.
        QTest::newRow("1900: phantom 29 February") << 60.0 << false << "1900-02-28 00:00:00";
        QTest::newRow("1900: day 61") << 61.0 << false << "1900-03-01 00:00:00";
        // 0.4 seconds past noon rounds to the nearest second, which is 12:00:00.
        QTest::newRow("1900: rounds to the second") << 45000.5 + 0.4 / 86400 << false << "2023-03-15 12:00:00";
        // 2958465 is 9999-12-31, the last serial accepted; the next day, 2958466, is rejected.
        QTest::newRow("1900: last day") << 2958465.5 << false << "9999-12-31 12:00:00";
        QTest::newRow("1900: past 9999") << 2958466.0 << false << "";
        QTest::newRow("negative") << -1.0 << false << "";
        // Serial 0.75 is three quarters of day zero, 18:00 on 1899-12-30.
        QTest::newRow("time of day") << 0.75 << false << "1899-12-30 18:00:00";
        // In the 1904 system day 0 is 1904-01-01, so day 1 is 1904-01-02.
        QTest::newRow("1904: day 1") << 1.0 << true << "1904-01-02 00:00:00";
        QTest::newRow("1904: 2020") << 42383.0 << true << "2020-01-15 00:00:00";
    }
    void serialDates()
    {
        QFETCH(double, serial);
        QFETCH(bool, date1904);
        QFETCH(QString, expected);
        double days = 0;
        // days is only read when the conversion succeeds; for a serial that is negative or past
        // 9999 the result is false.
        const bool ok = workbook::OleDaysFromSerial(serial, date1904, &days);
        QCOMPARE(ok, !expected.isEmpty());
        if (ok)
            QCOMPARE(workbook::DateTimeFromOleDays(days).toString("yyyy-MM-dd HH:mm:ss"), expected);
    }

    // Cells by reference: gaps are NULL, the used range starts at the first
    // row and column holding a value, rows after the last value are no records.
    void cellPlacement()
    {
        const QString path = temp("lugar.xlsx");
        // Row 3 is the header: C3 "A" and E3 "B", with D3 empty. C6 appears twice with 1 then 2,
        // and row 9 holds only a styled cell with no value.
        const QByteArray rows = "<row r=\"3\"><c r=\"C3\" t=\"inlineStr\"><is><t>A</t></is></c>"
                                "<c r=\"E3\" t=\"inlineStr\"><is><t>B</t></is></c></row>"
                                "<row r=\"4\"><c r=\"E4\"><v>7</v></c></row>"
                                "<row r=\"6\"><c r=\"C6\"><v>1</v></c><c r=\"C6\"><v>2</v></c></row>"
                                "<row r=\"9\"><c r=\"D9\" s=\"0\"/></row>";
        QVERIFY(writeZip(path, workbookParts({"S"}, {sheetXml(rows)})));
        const auto reader = OpenWorkbookReader(path, "S");
        QStringList names;
        for (const FieldDef &f : reader->columns())
            names.append(f.name);
        // The used range starts at column C, so its columns are C, D and E; D has no header and is
        // named F2 after its position in the range.
        QCOMPARE(names, (QStringList {"A", "F2", "B"}));
        const QList<QVariantList> got = readAll(*reader);
        // Rows 4, 5 and 6 are the 3 records: E4 gives "7" as text because column B is a text
        // column, the missing row 5 is all NULL, the later C6 value "2" is kept, and row 9, with
        // no value, adds no record.
        QCOMPARE(got, (QList<QVariantList> {{QVariant(), QVariant(), QVariant("7")},
                                            {QVariant(), QVariant(), QVariant()},
                                            {QVariant("2"), QVariant(), QVariant()}}));
    }

    // A sheet of 100,000 rows of 10 columns, as customers' files get.
    void largeSheet()
    {
        const QString path = temp("grande.xlsx");
        // The header cells carry no r attribute, so they are placed in order from column A.
        QByteArray rows = "<row r=\"1\">";
        for (int c = 0; c < 10; ++c)
            rows += "<c t=\"inlineStr\"><is><t>C" + QByteArray::number(c) + "</t></is></c>";
        rows += "</row>";
        for (int r = 2; r <= 100001; ++r) {
            rows += "<row r=\"" + QByteArray::number(r) + "\">";
            for (int c = 0; c < 10; ++c)
                rows += "<c><v>" + QByteArray::number(r * 10 + c) + ".5</v></c>";
            rows += "</row>";
        }
        QVERIFY(writeZip(path, workbookParts({"Grande"}, {sheetXml(rows)})));
        const auto reader = OpenWorkbookReader(path, "Grande$");
        QCOMPARE(reader->rowCount(), 100000);
        QCOMPARE(reader->columns().size(), 10);
        RecordBuffer buffer;
        buffer.reset(10);
        // The last record is read before the first, so readRow must reach any index in either
        // direction.
        reader->readRow(99999, buffer);
        // slot(i).real reads the stored double directly, with no QVariant conversion in between.
        QCOMPARE(buffer.slot(9).real, 1000019.5);
        reader->readRow(0, buffer);
        QCOMPARE(buffer.slot(0).real, 20.5);
    }

    void badInput_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("message"); // a part of the error

        const QString xlsxCut = temp("cortado.xlsx");
        // A cut to 3000 bytes leaves a damaged file; the error must name the file.
        test::writeAll(xlsxCut, test::readAll(fixture("clientes.xlsx")).left(3000));
        QTest::newRow("truncated xlsx") << xlsxCut << "Plan1$" << "cortado.xlsx";

        const QString xlsCut = temp("cortado.xls");
        test::writeAll(xlsCut, test::readAll(fixture("clientes.xls")).left(2600));
        QTest::newRow("truncated xls") << xlsCut << "Plan1$" << "cortado.xls";

        const QString xlsGarbage = temp("lixo.xls");
        QByteArray garbage = test::readAll(fixture("clientes.xls"));
        // From byte 512 on, every seventh byte is flipped, which corrupts the content while the
        // first 512 bytes stay as they were.
        for (qsizetype i = 512; i < garbage.size(); i += 7)
            garbage[i] = char(garbage[i] ^ 0x5A);
        test::writeAll(xlsGarbage, garbage);
        QTest::newRow("corrupt xls") << xlsGarbage << "Plan1$" << "lixo.xls";

        const QString text = temp("texto.xlsx");
        // Semicolon-separated text with an .xlsx name must be refused as not being a workbook at
        // all.
        test::writeAll(text, "Codigo;Nome\r\n1;Ana\r\n");
        QTest::newRow("text named xlsx") << text << "Plan1$" << "não é uma pasta de trabalho";

        QTest::newRow("missing file") << temp("nao_existe.xlsx") << "Plan1$" << "não foi encontrado";

        const QString badXml = temp("xml.xlsx");
        // The c element is never closed, so the sheet part is not well-formed XML; the error must
        // name that part.
        QVERIFY(writeZip(badXml, workbookParts({"S"}, {sheetXml("<row><c><v>1</v></row>")})));
        QTest::newRow("malformed sheet XML") << badXml << "S" << "XML inválido em xl/worksheets/sheet1.xml";

        const QString badWorkbook = temp("livro.xlsx");
        // The archive holds only a workbook.xml cut off inside a tag, with no relationships and no
        // sheets.
        QVERIFY(writeZip(badWorkbook, {{"xl/workbook.xml", "<workbook><sheets><sheet name=\"S\""}}));
        QTest::newRow("malformed workbook XML") << badWorkbook << "S" << "XML inválido em xl/workbook.xml";

        const QString badRef = temp("ref.xlsx");
        // Row 0 does not exist, since cell references count rows from 1.
        QVERIFY(writeZip(badRef, workbookParts({"S"}, {sheetXml("<row><c r=\"A0\"><v>1</v></c></row>")})));
        QTest::newRow("cell reference out of the sheet") << badRef << "S" << "referência de célula inválida";

        const QString badIndex = temp("indice.xlsx");
        // The cell asks for shared string 3, but the archive has no shared strings at all.
        QVERIFY(writeZip(badIndex, workbookParts({"S"}, {sheetXml("<row><c t=\"s\"><v>3</v></c></row>")})));
        QTest::newRow("shared string that is not there") << badIndex << "S" << "texto compartilhado";

        // 40 MB of blanks in a sheet: a few kilobytes zipped.
        const QString bomb = temp("bomba.xlsx");
        // 40 << 20 is 41,943,040 blanks, which deflate to a tiny entry; the reader must refuse it
        // and say "bomba zip".
        QVERIFY(writeZip(bomb, workbookParts({"S"}, {sheetXml(QByteArray(40 << 20, ' '))})));
        QTest::newRow("zip bomb") << bomb << "S" << "bomba zip";

        // An entry that says it holds 60 bytes (with their CRC) but inflates
        // to a megabyte: only what it declared is read, and that is no sheet.
        const QString liar = temp("mentira.xlsx");
        {
            // The workbook and relationship parts are written normally first, then the archive is
            // reopened with APPEND_STATUS_ADDINZIP to add the sheet by hand.
            QVERIFY(writeZip(liar, {{"xl/workbook.xml", workbookXml({"S"})}, {"xl/_rels/workbook.xml.rels", relsXml(1)}}));
            zipFile zf = zipOpen64(QFile::encodeName(liar).constData(), APPEND_STATUS_ADDINZIP);
            QVERIFY(zf);
            const QByteArray content = sheetXml("<row><c><v>1</v></c></row>" + QByteArray(1 << 20, ' '));
            const QByteArray packed = deflateRaw(content);
            zip_fileinfo info {};
            // The final 1 asks for a raw entry: the bytes written next are stored as they are,
            // already deflated by deflateRaw.
            QCOMPARE(zipOpenNewFileInZip2(zf, "xl/worksheets/sheet1.xml", &info, nullptr, 0, nullptr, 0, nullptr,
                                          Z_DEFLATED, Z_BEST_COMPRESSION, 1),
                     ZIP_OK);
            QCOMPARE(zipWriteInFileInZip(zf, packed.constData(), unsigned(packed.size())), ZIP_OK);
            // The CRC covers only the first 60 bytes of content, matching the 60 declared as the
            // uncompressed size, so those 60 bytes pass their check.
            const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(content.constData()), 60);
            // zipCloseFileInZipRaw writes the given size and CRC in place of the real ones, so the
            // entry claims 60 bytes while its data inflates to over a megabyte.
            QCOMPARE(zipCloseFileInZipRaw(zf, 60, crc), ZIP_OK);
            QCOMPARE(zipClose(zf, nullptr), ZIP_OK);
        }
        QTest::newRow("entry larger than declared") << liar << "S" << "XML inválido";
    }
    void badInput()
    {
        QFETCH(QString, path);
        QFETCH(QString, sheet);
        QFETCH(QString, message);
        // The file's bytes are kept so the test can show that a failed read leaves the file
        // unchanged.
        const QByteArray before = test::readAll(path);
        try {
            // Every listed sheet is read before the named one, so damage in any sheet, or in the
            // listing itself, must raise a DataError.
            for (const QString &name : ListWorkbookSheets(path))
                readAll(*OpenWorkbookReader(path, name));
            readAll(*OpenWorkbookReader(path, sheet));
            QFAIL("the file was read");
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        // After the error the file on disk must match the bytes read at the start.
        QCOMPARE(test::readAll(path), before);
    }

    // Through the source table: records in order, and no edits.
    void throughSourceDataset()
    {
        const QString path = fixture("clientes.xlsx");
        // SourceDataset takes ownership of the reader along with the path and sheet name it came
        // from.
        SourceDataset table(OpenWorkbookReader(path, "Plan1$"), path, "Plan1$");
        table.open();
        // recordCount matches the reader's rowCount of 4 for Plan1.
        QCOMPARE(table.recordCount(), 4);
        QCOMPARE(table.value("Codigo"), QVariant("001"));
        // Record numbers here start at 1: record 4 is the last row, index 3, where Valor is -0.125
        // in values_data.
        QVERIFY(table.moveTo(4));
        QCOMPARE(table.value("Nome"), QVariant("Cláudia D'Ávila"));
        QCOMPARE(table.value("Valor"), QVariant(-0.125));
        // A workbook source is read-only: canModify is false and edit throws a DataError.
        QVERIFY(!table.canModify());
        QVERIFY_THROWS_EXCEPTION(DataError, table.edit());
    }
};

// Runs the tests under a QCoreApplication, since the reader needs no GUI.
QTEST_GUILESS_MAIN(TestWorkbookReader)
#include "tst_workbook_reader.moc"
