/*
 * Checks the export writers and their number formatters by building in-memory tables, exporting
 * each one into a fresh temporary folder, and comparing the result. The comparisons cover the
 * bytes on disk, the message boxes caught by RecordingSink, the returned message and row count,
 * and the folder's listing. Workbook and dBase files are read back by a Python reader script whose
 * printed lines are compared. initTestCase creates one staging database that the staging tests
 * copy. init and cleanup give each test its own ZIRA_HOME folder, and ProbeTable lets a test look
 * at the disk, or misreport its count, when a pass over the records starts.
 */
#include "exports/export_data.h"
#include "settings/ini_file.h"
#include "zir/tdados.h"

#include "../common_test/size_limit.h"
#include "../common_test/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <functional>
#include <memory>

using namespace zira;

namespace {

using test::readAll;
using test::writeAll;

// Every message box the writer asks for, as "title|buttons|text".
class RecordingSink : public MessageSink {
public:
    QStringList calls;
    // Builds the title from MessageTitle(kind) and writes the buttons as "OK" only for Btn::OK,
    // otherwise as their number. It always answers MsgResult::OK, so the writer goes on as if the
    // user confirmed.
    int ExibeMensagem(const QString &text, MessageKind kind, MessageButtons buttons, int) override
    {
        calls << QStringLiteral("%1|%2|%3")
                     .arg(MessageTitle(int(kind)), buttons == Btn::OK ? QStringLiteral("OK") : QString::number(buttons), text);
        return MsgResult::OK;
    }
};

// A memory table that runs a hook each time a pass over its records starts,
// to look at what the writer has put on disk by then.
class ProbeTable : public MemoryTable {
public:
    std::function<void()> onFirst;
    int countBias = 0; // added to the record count the table reports

    // With countBias set to 1, the table reports 4 records while a pass yields only the 3 it
    // holds, which drives the writer's count-mismatch path.
    int recordCount() const override { return MemoryTable::recordCount() + countBias; }

protected:
    // The hook runs before the first record is fetched, so it sees what the writer left on disk
    // just before reading, such as the Schema.ini section it has written.
    bool doFirst(RecordBuffer &row) override
    {
        if (onFirst)
            onFirst();
        return MemoryTable::doFirst(row);
    }
};

// Size stays 0 for types that carry no length; only the string fields pass one.
FieldDef field(const char *name, FieldType type, int size = 0)
{
    FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    return f;
}

// The sample: a prefix on every field, one hidden field, one looked-up field
// (empty here, never in the archive), text with accents, quotes, the
// delimiter and a character outside code page 1252, negative numbers, money,
// booleans, dates, the null date and NULLs.
void fillSample(MemoryTable &t)
{
    t.addField(field("tst_Codigo", FieldType::Integer));
    t.addField(field("tst_Nome", FieldType::String, 30));
    t.addField(field("tst_Qtd", FieldType::SmallInt));
    t.addField(field("tst_Preco", FieldType::Currency));
    t.addField(field("tst_Peso", FieldType::Float));
    t.addField(field("tst_Ativo", FieldType::Boolean));
    t.addField(field("tst_Data", FieldType::Date));
    t.addField(field("tst_Registro", FieldType::DateTime));
    FieldDef senha = field("tst_Senha", FieldType::String, 10);
    senha.visible = false;
    t.addField(senha);
    FieldDef grupo = field("tst_Grupo", FieldType::String, 10);
    grupo.lookup = true;
    t.addField(grupo);
    t.open();
    // A default QVariant is null; the loop below skips such entries, so those fields stay NULL in
    // the posted record.
    const QVariant null;
    const QList<QVariantList> rows{
        {1, QStringLiteral("Ação \"dupla\"; Ω"), -3, 12.5, -12.5, true, QStringLiteral("2024-01-31"),
         QStringLiteral("2024-01-31 15:30:05"), QStringLiteral("segredo")},
        {42, QStringLiteral("Zé €"), 7, 1234.5678, 0.25, false, null, QStringLiteral("1899-12-30 00:00:00"),
         QStringLiteral("x")},
        {123456, null, null, null, 123456789.5, null, QStringLiteral("2000-02-29"), null, null},
    };
    // Each row has 9 values for 10 fields, so index 9 (the looked-up tst_Grupo) is never set and
    // stays NULL in every record.
    for (const QVariantList &row : rows) {
        t.insert();
        for (int i = 0; i < row.size(); ++i)
            if (!row[i].isNull())
                t.setValue(i, row[i]);
        t.post();
    }
}

// Pads on the right to width w, for left-aligned columns: left("", 10) is ten spaces.
QByteArray left(const QByteArray &s, int w)
{
    return s + QByteArray(w - s.size(), ' ');
}
// Pads on the left for right-aligned numbers: right("1", 11) is ten spaces then "1".
QByteArray right(const QByteArray &s, int w)
{
    return QByteArray(w - s.size(), ' ') + s;
}

// The section's lines "key=value" as the INI engine reads them.
QStringList sectionLines(const QString &iniPath, const QString &section)
{
    // Reads through IniFile rather than raw bytes, so the check sees the section as the INI engine
    // parses it.
    IniFile ini(iniPath);
    QStringList lines;
    for (const QString &key : ini.keys(section))
        lines << key + QLatin1Char('=') + ini.readString(section, key);
    return lines;
}

QString python()
{
    // Debian's interpreter is the one with the readers installed.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

QStringList readWithPython(const QString &kind, const QString &path)
{
    QProcess p;
    // The script takes the reader kind ("xls", "xlsx" or "dbf") and the file path, and prints one
    // line per sheet row or record.
    p.start(python(), {QStringLiteral(ZIRA_FIXTURES "/../exports/export_reader.py"), kind, path});
    // A timeout of 60 s, a crash or a non-zero exit becomes a single "<reader failed>" line
    // carrying stderr, so the following QCOMPARE fails and shows why.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {QStringLiteral("<reader failed> ") + QString::fromUtf8(p.readAllStandardError())};
    // Blank lines are dropped, so a trailing newline adds no empty entry to the compared list.
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestExportData : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Lives as long as the test object, so the template database created once stays available to
    // every staging test.
    QTemporaryDir m_templateDir;
    QString m_template; // a staging database created once, copied for each staging test

    QString path(const QString &name) const { return m_dir->filePath(name); }

private slots:
    void initTestCase()
    {
        // ZIRA_HOME points at the template folder only while the template is created; init moves
        // it to each test's own folder.
        qputenv("ZIRA_HOME", m_templateDir.path().toUtf8());
        m_template = m_templateDir.filePath(QStringLiteral("template.mdb"));
        RecordingSink sink;
        TDados dados(DetectInstalledProviders(), &sink);
        dados.StagingParameters.database = m_template;
        QVERIFY(dados.OpenAllDatabase(true));
        dados.CloseAllDatabase();
        // An empty sink proves that creating the staging database raised no message box.
        QVERIFY2(sink.calls.isEmpty(), qPrintable(sink.calls.join('\n')));
    }
    void init()
    {
        // A new folder per test keeps the directory listings checked at the end limited to what
        // that test produced.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        qputenv("ZIRA_HOME", m_dir->path().toUtf8());
    }
    // Destroying the QTemporaryDir removes the folder and everything left in it.
    void cleanup() { m_dir.reset(); }

    // --- The archive's numbers -------------------------------------------

    void archiveNumbers_data()
    {
        // Each row gives a value, the formatter to call, width, decimals and whether a decimal
        // point is written, with the exact expected text.
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("integer"); // through ArchiveIntegerText (decimals unused)
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<bool>("pontoDecimal");
        QTest::addColumn<QString>("expected");

        // Non-negative values that fit: zeros fill the width.
        QTest::newRow("integer filled") << 42.0 << true << 4 << 0 << true << "0042";
        QTest::newRow("integer exactly wide") << 1234.0 << true << 4 << 0 << true << "1234";
        // 12.5 with 2 decimals is "12.50", 5 characters, so three zeros fill it to width 8:
        // "00012.50".
        QTest::newRow("float, w 8") << 12.5 << false << 8 << 2 << true << "00012.50";
        QTest::newRow("float, w 0") << 12.5 << false << 0 << 2 << true << "12.50";
        // 1234.5678 rounded to 3 decimals is "1234.568", exactly 8 characters, so no zero is
        // added.
        QTest::newRow("money, 3 decimals") << 1234.5678 << false << 8 << 3 << true << "1234.568";
        // Without the point the decimals stay as digits: 12.50 becomes "1250", then zeros fill it
        // to "00001250".
        QTest::newRow("digits only, filled") << 12.5 << false << 8 << 2 << false << "00001250";
        QTest::newRow("digits only, no decimals") << 7.0 << false << 8 << 0 << false << "00000007";
        // Zeros go after the sign, never before it ("00-3").
        QTest::newRow("negative integer") << -3.0 << true << 4 << 0 << true << "-003";
        QTest::newRow("negative integer, w 5") << -3.0 << true << 5 << 0 << true << "-0003";
        QTest::newRow("negative float") << -12.5 << false << 8 << 2 << true << "-0012.50";
        // Without the decimal point the sign stays before the digits, never dropped ("00001250").
        QTest::newRow("negative, digits only") << -12.5 << false << 8 << 2 << false << "-0001250";
        // Digits are never cut to the width ("12345678").
        QTest::newRow("too wide, digits only") << 123456789.5 << false << 8 << 2 << false << "12345678950";
        // With the point, 123456789.50 is 12 characters and is kept whole although the width is 8.
        QTest::newRow("too wide, point") << 123456789.5 << false << 8 << 2 << true << "123456789.50";
        QTest::newRow("too wide integer") << 123456.0 << true << 4 << 0 << true << "123456";
        // Width 0 keeps every digit, never an empty text.
        QTest::newRow("digits only, w 0") << 12.5 << false << 0 << 2 << false << "1250";
        // -0.001 rounds to zero at 2 decimals and is written as "00000.00", with no minus sign.
        QTest::newRow("negative zero has no sign") << -0.001 << false << 8 << 2 << true << "00000.00";
    }
    void archiveNumbers()
    {
        QFETCH(double, value);
        QFETCH(bool, integer);
        QFETCH(int, width);
        QFETCH(int, decimals);
        QFETCH(bool, pontoDecimal);
        QFETCH(QString, expected);
        // Integer rows cast the value to qint64 and ignore decimals and pontoDecimal, which only
        // ArchiveDecimalText takes.
        QCOMPARE(integer ? ArchiveIntegerText(qint64(value), width) : ArchiveDecimalText(value, width, decimals, pontoDecimal),
                 expected);
    }

    // --- Text kinds, byte for byte ------------------------------------------

    void textFiles_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("pontoDecimal");
        QTest::addColumn<int>("preco");
        QTest::addColumn<QByteArray>("expected");

        // The expected bytes of the two sample names in the output encoding; the character the
        // sample notes as outside code page 1252 comes out as '?'.
        const QByteArray nome1 = "A\xE7\xE3o \"dupla\"; ?", nome2 = "Z\xE9 \x80";
        // CSV uses ';' and a decimal comma, quotes every non-null text and doubles inner quotes,
        // and writes booleans as 1/0 and dates as dd/mm/yyyy. The hidden field is left out, the
        // looked-up field stays as an empty last column, and lines end in CRLF.
        QTest::newRow("csv") << "Amostra.csv" << true << 2
                             << QByteArray("1;\"A\xE7\xE3o \"\"dupla\"\"; ?\";-3;12,5;-12,5;1;31/01/2024;31/01/2024 15:30:05;\r\n"
                                           "42;\"Z\xE9 \x80\";7;1234,5678;0,25;0;;30/12/1899 00:00:00;\r\n"
                                           "123456;;;;123456789,5;;29/02/2000;;\r\n");
        // Fixed width with no separators. The widths are Integer 11, String its size (30),
        // SmallInt 6, Currency 21, Float 22, Boolean 1, Date 10, DateTime 19 and the lookup 10.
        // Numbers are right-aligned and text left-aligned, and a NULL becomes spaces over the
        // column's whole width.
        QTest::newRow("txt")
            << "Amostra.txt" << true << 2
            << right("1", 11) + left(nome1, 30) + right("-3", 6) + right("12,5", 21) + right("-12,5", 22) + "1" +
                   "31/01/2024" + "31/01/2024 15:30:05" + left("", 10) + "\r\n" +
                   right("42", 11) + left(nome2, 30) + right("7", 6) + right("1234,5678", 21) + right("0,25", 22) + "0" +
                   left("", 10) + "30/12/1899 00:00:00" + left("", 10) + "\r\n" +
                   right("123456", 11) + left("", 30) + right("", 6) + right("", 21) + right("123456789,5", 22) + " " +
                   "29/02/2000" + left("", 19) + left("", 10) + "\r\n";
        // The archive: data fields only, formatted texts, text always quoted.
        QTest::newRow("kpx, point, 2 decimals")
            << "Arq_202401311530.KPX" << true << 2
            << QByteArray("0001;\"A\xE7\xE3o \"\"dupla\"\"; ?\";-3;00012.50;-0012.50;T;20240131;20240131153005\r\n"
                          "0042;\"Z\xE9 \x80\";7;01234.57;00000.25;F;        ;              \r\n"
                          "123456;\"\";0;00000.00;123456789.50;F;20000229;              \r\n");
        // preco 3 changes only the Currency column (12.5 to "0012.500", 1234.5678 to "1234.568");
        // the Float column keeps 2 decimals.
        QTest::newRow("kpx, point, 3 decimals")
            << "Arq_202401311530.KPX" << true << 3
            << QByteArray("0001;\"A\xE7\xE3o \"\"dupla\"\"; ?\";-3;0012.500;-0012.50;T;20240131;20240131153005\r\n"
                          "0042;\"Z\xE9 \x80\";7;1234.568;00000.25;F;        ;              \r\n"
                          "123456;\"\";0;0000.000;123456789.50;F;20000229;              \r\n");
        // A lower-case ".kpx" is still treated as the archive. Without the point, 123456789.50
        // grows to "12345678950" rather than being cut to 8.
        QTest::newRow("kpx, digits only, 3 decimals")
            << "arq.kpx" << false << 3
            << QByteArray("0001;\"A\xE7\xE3o \"\"dupla\"\"; ?\";-3;00012500;-0001250;T;20240131;20240131153005\r\n"
                          "0042;\"Z\xE9 \x80\";7;01234568;00000025;F;        ;              \r\n"
                          "123456;\"\";0;00000000;12345678950;F;20000229;              \r\n");
    }
    void textFiles()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, pontoDecimal);
        QFETCH(int, preco);
        QFETCH(QByteArray, expected);
        MemoryTable t;
        fillSample(t);
        RecordingSink sink;
        QString message;
        int rows = -1;
        // ExportOptions takes pontoDecimal and the money decimals (preco); rows receives the
        // number of records written.
        QVERIFY(ExportData(t, path(fileName), {}, ExportOptions{pontoDecimal, preco, {}}, &sink, &message, &rows));
        QCOMPARE(rows, 3);
        QCOMPARE(readAll(path(fileName)), expected);
        QCOMPARE(message, QStringLiteral("Arquivo %1 criado!").arg(path(fileName)));
        const bool archive = fileName.endsWith(QLatin1String("kpx"), Qt::CaseInsensitive);
        // Archives raise no message box; the other kinds show one information box carrying the
        // returned message.
        QCOMPARE(sink.calls, archive ? QStringList() : QStringList{QStringLiteral("Informação|OK|") + message});
        // Nothing is left beside the file: no CSV of the archive, no temporary file, no Schema.ini.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{fileName});
    }

    // A fixed-width column is as wide as its widest value: nothing is cut.
    void fixedWidthNeverCuts()
    {
        MemoryTable t;
        FieldDef peso = field("Peso", FieldType::Float);
        // A display width of 3 is narrower than "12345,678", so the column must widen to 9.
        peso.displayWidth = 3;
        t.addField(peso);
        t.addField(field("Obs", FieldType::Memo));
        t.open();
        // 299 'x' then 'y': cutting the memo at any width below 300 would lose the final 'y'.
        const QString obs = QString(299, QLatin1Char('x')) + QLatin1Char('y');
        t.insert();
        t.setValue(0, 12345.678);
        t.setValue(1, obs);
        t.post();
        t.insert();
        t.setValue(0, 1);
        t.post();
        QString message;
        // The sink is null here, so the export runs with no message box at all.
        QVERIFY2(ExportData(t, path(QStringLiteral("largo.txt")), {}, ExportOptions{}, nullptr, &message), qPrintable(message));
        QCOMPARE(readAll(path(QStringLiteral("largo.txt"))),
                 "12345,678" + obs.toLatin1() + "\r\n" + right("1", 9) + left("", 300) + "\r\n");
    }

    // The records written must be the records the dataset counts, or no file.
    void countMismatchWritesNothing_data()
    {
        QTest::addColumn<QString>("fileName");
        // Every writer, including the archive, is covered by the same count check.
        for (const char *name : {"Amostra.csv", "Amostra.txt", "Amostra.xls", "Amostra.xlsx", "Amostra.dbf", "Amostra.KPX"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void countMismatchWritesNothing()
    {
        QFETCH(QString, fileName);
        ProbeTable t;
        fillSample(t);
        // The table now claims 4 records while 3 are read.
        t.countBias = 1;
        RecordingSink sink;
        QString message;
        int rows = -1;
        QVERIFY(!ExportData(t, path(fileName), {}, ExportOptions{}, &sink, &message, &rows));
        // rows is reset to 0 on failure, not left at -1 or set to the 3 records read.
        QCOMPARE(rows, 0);
        QVERIFY2(message.startsWith(QLatin1String("Foram lidos 3 registros, mas o conjunto de dados conta 4")),
                 qPrintable(message));
        QCOMPARE(sink.calls, QStringList{QStringLiteral("Erro|OK|") + message});
        // Not even a partial file, staging CSV or Schema.ini remains.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // --- Schema.ini ------------------------------------------------------------

    void schemaSection_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("during");

        // The "tst_" prefix is dropped and the hidden field is left out. SmallInt maps to Byte,
        // Currency and Float to Double, Boolean to Bit, and both dates to DateTime.
        const QStringList cols{"Col1=Codigo Long", "Col2=Nome Text", "Col3=Qtd Byte", "Col4=Preco Double",
                               "Col5=Peso Double", "Col6=Ativo Bit", "Col7=Data DateTime", "Col8=Registro DateTime"};
        // The delimited file also lists Col9 for the looked-up field, which the data leaves empty.
        QTest::newRow("csv") << "Amostra.csv" << "Amostra.csv"
                             << QStringList{"Format=Delimited(;)", "ColNameHeader=False"} + cols +
                                    QStringList{"Col9=Grupo Text"};
        QStringList fixedCols = cols;
        // Fixed length adds "Width n" to text columns; Nome is the only text column among the
        // first eight, so only Col2 changes.
        fixedCols[1] = QStringLiteral("Col2=Nome Text Width 30");
        QTest::newRow("txt") << "Amostra.txt" << "Amostra.txt"
                             << QStringList{"Format=FixedLength", "ColNameHeader=False"} + fixedCols +
                                    QStringList{"Col9=Grupo Text Width 10"};
        // The archive is written through a CSV named like it with a ".CSV" extension, and its
        // section has no lookup column.
        QTest::newRow("archive") << "Arq_202401311530.KPX" << "Arq_202401311530.CSV"
                                 << QStringList{"Format=Delimited(;)", "ColNameHeader=False"} + cols;
        // For a workbook the stale section is already gone when reading starts.
        QTest::newRow("xls erases a stale section") << "Amostra.xls" << "Amostra.xls" << QStringList();
    }
    void schemaSection()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, section);
        QFETCH(QStringList, during);
        const QString ini = path(QStringLiteral("Schema.ini"));
        // The stale section of the same name sits between two others; its old keys must be
        // replaced, not merged, as the expected lists show.
        writeAll(ini, QStringLiteral("[outro.txt]\r\nFormat=TabDelimited\r\n[%1]\r\nCol1=Velho Text\r\nCol7=Sobra Memo\r\n"
                                     "[ultimo.csv]\r\nColNameHeader=True\r\n")
                          .arg(section)
                          .toUtf8());
        ProbeTable t;
        fillSample(t);
        QStringList seen;
        // Captures the section as the writer reads records, while Schema.ini is in use.
        t.onFirst = [&] { seen = sectionLines(ini, section); };
        RecordingSink sink;
        QString message;
        QVERIFY2(ExportData(t, path(fileName), {}, ExportOptions{}, &sink, &message), qPrintable(message));
        QCOMPARE(seen, during);
        // Afterwards the section is gone and the other sections are as they were (the INI engine
        // keeps the blank line it put before the section it appended).
        const QByteArray after = readAll(ini);
        const QByteArray others("[outro.txt]\r\nFormat=TabDelimited\r\n[ultimo.csv]\r\nColNameHeader=True\r\n");
        // After the export only the two other sections remain, followed by nothing but whitespace.
        QVERIFY2(after.startsWith(others) && after.mid(others.size()).trimmed().isEmpty(), after.constData());
    }

    // --- Workbooks and dBase, through independent readers ---------------------

    void readers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QStringList>("expected");

        // In the reader's output the first line is the sheet name and the second the header row,
        // where the field names appear without their prefix.
        const QString header = QStringLiteral("'Codigo\t'Nome\t'Qtd\t'Preco\t'Peso\t'Ativo\t'Data\t'Registro\t'Grupo");
        const QStringList sheetRows{
            header,
            QStringLiteral("#1\t'Ação \"dupla\"; Ω\t#-3\t#12.5\t#-12.5\tTRUE\t@2024-01-31 00:00:00\t@2024-01-31 15:30:05\t<null>"),
            // Excel counts no dates before 1900: the null date stays a text.
            QStringLiteral("#42\t'Zé €\t#7\t#1234.5678\t#0.25\tFALSE\t<null>\t'30/12/1899 00:00:00\t<null>"),
            QStringLiteral("#123456\t<null>\t<null>\t<null>\t#123456789.5\t<null>\t@2000-02-29 00:00:00\t<null>\t<null>"),
        };
        // The sheet takes the file's name without its extension, spaces and digits kept.
        QTest::newRow("xls") << "xls" << "Amostra de 2024.xls" << QStringList{"Amostra de 2024"} + sheetRows;
        QTest::newRow("xlsx") << "xlsx" << "Amostra.xlsx" << QStringList{"Amostra"} + sheetRows;
        // ':', '[', ']', '*' and '?' become '_', and the name is cut to 31 characters: "Vendas_
        // _jan__fev_março - relat".
        QTest::newRow("xls sheet name cleaned and cut")
            << "xls" << "Vendas: [jan]*fev?março - relatório completo.XLS"
            << QStringList{"Vendas_ _jan__fev_março - relat"} + sheetRows;
        // Header entries are Name:Type:Length:Decimals. Integer is N 11, SmallInt N 6, Currency N
        // 20.4, Float N 20.6 and Boolean L 1, and both Date and DateTime are D 8, so the time is
        // lost. NULL text reads back as empty, and the character outside code page 1252 becomes
        // '?'.
        QTest::newRow("dbf") << "dbf" << "Amostra.dbf"
                             << QStringList{
                                    "Codigo:N:11:0\tNome:C:30:0\tQtd:N:6:0\tPreco:N:20:4\tPeso:N:20:6\tAtivo:L:1:0\t"
                                    "Data:D:8:0\tRegistro:D:8:0\tGrupo:C:10:0",
                                    "#1\t'Ação \"dupla\"; ?\t#-3\t#12.5\t#-12.5\tTRUE\t@2024-01-31\t@2024-01-31\t'",
                                    "#42\t'Zé €\t#7\t#1234.5678\t#0.25\tFALSE\t<null>\t@1899-12-30\t'",
                                    "#123456\t'\t<null>\t<null>\t#123456789.5\t<null>\t@2000-02-29\t<null>\t'",
                                };
    }
    void readers()
    {
        QFETCH(QString, kind);
        QFETCH(QString, fileName);
        QFETCH(QStringList, expected);
        MemoryTable t;
        fillSample(t);
        QString message;
        int rows = 0;
        QVERIFY2(ExportData(t, path(fileName), {}, ExportOptions{}, nullptr, &message, &rows), qPrintable(message));
        QCOMPARE(rows, 3);
        QCOMPARE(readWithPython(kind, path(fileName)), expected);
        // The Python readers leave nothing beside the exported file, and no staging file remains.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{fileName});
    }

    // At the row limit the workbook is large enough for CONTINUE records in
    // its strings and for FAT sectors listed outside the file header; one
    // record more does not fit a sheet and nothing is written.
    void xlsRowLimit_data()
    {
        QTest::addColumn<int>("records");
        QTest::newRow("65535 records") << 65535;
        QTest::newRow("65536 records") << 65536;
    }
    void xlsRowLimit()
    {
        QFETCH(int, records);
        MemoryTable t;
        t.addField(field("Id", FieldType::Integer));
        t.addField(field("Texto", FieldType::String, 200));
        t.open();
        // 100 accented characters make every text long, so the workbook's string data spans
        // several records.
        const QString tail(100, QChar(u'é'));
        for (int i = 0; i < records; ++i) {
            t.insert();
            t.setValue(0, i);
            t.setValue(1, QStringLiteral("linha %1 ").arg(i) + tail);
            t.post();
        }
        const QString xls = path(QStringLiteral("grande.xls"));
        RecordingSink sink;
        QString message;
        // 65536 records do not fit, because the header takes a row of the sheet; the reader
        // returns the sheet name, the header and one line per record.
        const bool fits = records < 65536;
        // The caption list maps the field by a lower-case "texto", and the header shows "Descricao
        // longa" with its accents removed.
        QCOMPARE(ExportData(t, xls, {QStringLiteral("texto=Descrição longa")}, ExportOptions{}, &sink, &message), fits);
        if (!fits) {
            QCOMPARE(message, QStringLiteral("Uma planilha do Excel 97-2003 comporta 65535 registros; há 65536 a exportar."));
            QCOMPARE(sink.calls, QStringList{QStringLiteral("Erro|OK|") + message});
            QVERIFY(!QFile::exists(xls));
            return;
        }
        // The file header lists 109 FAT sectors, and each 512-byte FAT sector maps 128 sectors of
        // 512 bytes, so past 109 × 128 × 512 = 7,143,424 bytes more FAT sectors must be listed
        // elsewhere.
        QVERIFY(QFileInfo(xls).size() > 109 * 128 * 512); // more FAT than the header lists
        const QStringList lines = readWithPython(QStringLiteral("xls"), xls);
        QCOMPARE(lines.size(), records + 2);
        QCOMPARE(lines[1], QStringLiteral("'Id\t'Descricao longa"));
        // Samples the first record, one in the middle and the last.
        for (int i : {0, 1234, records - 1})
            QCOMPARE(lines[i + 2], QStringLiteral("#%1\t'linha %1 ").arg(i) + tail);
    }

    // --- Messages ------------------------------------------------------------------

    void messages_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("calls"); // "%1" stands for the full path

        // A plain workbook reports success in an information box.
        QTest::newRow("workbook") << "Amostra.xls" << true << QStringList{"Informação|OK|Arquivo %1 criado!"};
        // A name ending in "-backup" exports silently, like the archive below.
        QTest::newRow("backup workbook") << "Clientes-backup.xls" << true << QStringList();
        QTest::newRow("archive") << "Clientes_202401311530.KPX" << true << QStringList();
        // An unknown extension fails with an error box that names only the file, not its folder.
        QTest::newRow("unknown kind") << "Amostra.pdf" << false
                                      << QStringList{"Erro|OK|Tipo de arquivo de exportação não suportado: Amostra.pdf"};
        QTest::newRow("no extension") << "Amostra" << false
                                      << QStringList{"Erro|OK|Tipo de arquivo de exportação não suportado: Amostra"};
    }
    void messages()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, ok);
        QFETCH(QStringList, calls);
        MemoryTable t;
        fillSample(t);
        RecordingSink sink;
        QString message;
        QCOMPARE(ExportData(t, path(fileName), {}, ExportOptions{}, &sink, &message), ok);
        for (QString &c : calls)
            c.replace(QLatin1String("%1"), path(fileName));
        QCOMPARE(sink.calls, calls);
        // On failure the returned message equals the box text, the part after the second '|'.
        QCOMPARE(message, ok ? QStringLiteral("Arquivo %1 criado!").arg(path(fileName)) : calls.first().section('|', 2));
        // A failed export leaves no file behind.
        QCOMPARE(QFile::exists(path(fileName)), ok);
    }

    void emptyDatasetWritesNothing_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("xls") << "Vazio.xls";
        QTest::newRow("csv") << "Vazio.csv";
        QTest::newRow("archive") << "Vazio.KPX";
    }
    void emptyDatasetWritesNothing()
    {
        QFETCH(QString, fileName);
        MemoryTable t;
        t.addField(field("x_Nome", FieldType::String, 10));
        t.open();
        // A file already in place must survive an export that has no records.
        writeAll(path(fileName), "anterior");
        RecordingSink sink;
        QString message;
        int rows = -1;
        QVERIFY(!ExportData(t, path(fileName), {}, ExportOptions{}, &sink, &message, &rows));
        QCOMPARE(rows, 0);
        // An empty dataset fails without any message box and without a "criado" message.
        QVERIFY(sink.calls.isEmpty());
        QVERIFY(!message.contains(QLatin1String("criado")));
        QCOMPARE(readAll(path(fileName)), QByteArray("anterior"));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{fileName});
    }

    // Past the file-size limit every writer fails with the file's name and
    // the system's reason, and leaves neither the file nor a piece of it.
    void pastTheSizeLimit_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("csv") << "Grande.csv";
        QTest::newRow("txt") << "Grande.txt";
        QTest::newRow("xls") << "Grande.xls";
        QTest::newRow("xlsx") << "Grande.xlsx";
        QTest::newRow("dbf") << "Grande.dbf";
        QTest::newRow("archive") << "Grande.KPX";
    }
    void pastTheSizeLimit()
    {
        QFETCH(QString, fileName);
        MemoryTable t;
        t.addField(field("tst_Codigo", FieldType::Integer));
        t.addField(field("tst_Nome", FieldType::String, 60));
        t.open();
        // About 300 KiB in every format.
        for (quint64 i = 0; i < 5000; ++i) {
            t.insert();
            t.setValue(0, int(i));
            QString name;
            for (quint64 k = 1; k <= 4; ++k)
                name += QString::number((i + 1) * k * 0x9E3779B97F4A7C15ULL, 36);
            t.setValue(1, name.left(60));
            t.post();
        }
        // The limit is 16 << 10 = 16384 bytes; the lambda answers "ok" on success or the export's
        // message on failure.
        const zira::test::ChildAnswer answer = zira::test::UnderFileSizeLimit(16 << 10, [&] {
            QString message;
            return ExportData(t, path(fileName), {}, ExportOptions{}, nullptr, &message) ? QStringLiteral("ok") : message;
        });
        // A run ended by a signal instead of an exit fails here with the signal's number.
        QVERIFY2(answer.exited, qPrintable(QStringLiteral("sinal %1").arg(answer.signal)));
        QVERIFY2(answer.text.startsWith(QStringLiteral("Não foi possível gravar ")), qPrintable(answer.text));
        // The message must end with the system's text for EFBIG, so the reason comes from the
        // failed write.
        QVERIFY2(answer.text.endsWith(QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EFBIG))),
                 qPrintable(answer.text));
        QVERIFY2(answer.text.contains(m_dir->path()), qPrintable(answer.text));
        // No file, and no piece of one, remains after the failure.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // --- The archive's file name ------------------------------------------------

    void secondArchiveInAMinuteReplacesTheFirst()
    {
        const QString kpx = path(QStringLiteral("Clientes_202401311530.KPX"));
        // Another file with the same minute-stamped name is already there.
        writeAll(kpx, "arquivo anterior\r\n");
        MemoryTable t;
        fillSample(t);
        QString message;
        QVERIFY(ExportData(t, kpx, {}, ExportOptions{}, nullptr, &message));
        // The new archive replaces the old content rather than adding to it.
        QVERIFY(readAll(kpx).startsWith("0001;\"A\xE7\xE3o"));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Clientes_202401311530.KPX"});
    }

    void archiveThatCannotBeMovedFails()
    {
        // A folder in the archive's place: the move cannot replace it.
        const QString kpx = path(QStringLiteral("Clientes_202401311530.KPX"));
        // A non-empty folder takes the archive's name, so moving the staging CSV onto it fails.
        QVERIFY(QDir().mkpath(kpx));
        writeAll(kpx + QStringLiteral("/dentro.txt"), "x");
        MemoryTable t;
        fillSample(t);
        RecordingSink sink;
        QString message;
        int rows = -1;
        QVERIFY(!ExportData(t, kpx, {}, ExportOptions{}, &sink, &message, &rows));
        QCOMPARE(rows, 0);
        // The message names the staging ".CSV" and the archive's path, then the system's reason
        // after ": ".
        QVERIFY2(message.startsWith(QStringLiteral("Não foi possível mover %1 para %2: ")
                                        .arg(path(QStringLiteral("Clientes_202401311530.CSV")), kpx)),
                 qPrintable(message));
        QCOMPARE(sink.calls, QStringList{QStringLiteral("Erro|OK|") + message});
        // The folder is left as it was, and the staging CSV is removed, so no file remains.
        QVERIFY(QFileInfo(kpx).isDir());
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // --- Over the staging database ------------------------------------------

    void stagingArchiveReadsTheOptionsAgain()
    {
        RecordingSink sink;
        TDados dados(DetectInstalledProviders(), &sink);
        dados.StagingParameters.database = path(QStringLiteral("p.mdb"));
        // Copying the template gives each staging test the same fresh database without creating it
        // again.
        QVERIFY(QFile::copy(m_template, dados.StagingParameters.database));
        QVERIFY(dados.OpenAllDatabase(true));
        StagingTable &clientes = *dados.GetTTable(QStringLiteral("TabClientes"));
        clientes.insert();
        clientes.setValue(QStringLiteral("cli_Codigo"), QStringLiteral("C1"));
        clientes.setValue(QStringLiteral("cli_Nome"), QStringLiteral("Padaria São João"));
        clientes.setValue(QStringLiteral("cli_Senha"), QStringLiteral("oculta"));
        clientes.setValue(QStringLiteral("cli_Desconto"), 12.5);
        clientes.post();
        // Changed behind the options dataset's back: the export must read them again.
        dados.SQLCmd(QStringLiteral("UPDATE Opcoes SET opc_PontoDecimal = 0, opc_Preco = 3"));

        const QString kpx = path(QStringLiteral("Clientes_202401311530.KPX"));
        QString message;
        // This overload takes the TDados as well as the table, so the export can read the options
        // from the database.
        QVERIFY2(ExportData(dados, clientes, kpx, {}, &sink, &message), qPrintable(message));
        QCOMPARE(message, QStringLiteral("Arquivo %1 criado!").arg(kpx));
        QVERIFY2(sink.calls.isEmpty(), qPrintable(sink.calls.join('\n')));
        // 26 visible fields: Codigo, Nome, 14 texts, Restricao, EntEndereco1,
        // Desconto (Double, 8), TabPreco (Long, 4), Distribuidor, 5 texts.
        const QByteArray empty14 = QByteArray("\"\";").repeated(14);
        // Desconto is a Double and keeps 2 decimals, so 12.5 becomes "00001250" without the point.
        // cli_Senha is hidden and absent, and every text is quoted.
        QCOMPARE(readAll(kpx), QByteArray("\"C1\";\"Padaria S\xE3o Jo\xE3o\";") + empty14 +
                                   "F;\"\";00001250;0001;F;\"\";\"\";\"\";\"\";\"\"\r\n");
        // The archive's staging CSV and its Schema.ini are both gone after the export.
        QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("*.CSV"), QStringLiteral("Schema.ini")}, QDir::Files),
                 QStringList());
    }

    void stagingDbfCutsNames()
    {
        RecordingSink sink;
        TDados dados(DetectInstalledProviders(), &sink);
        dados.StagingParameters.database = path(QStringLiteral("p.mdb"));
        QVERIFY(QFile::copy(m_template, dados.StagingParameters.database));
        QVERIFY(dados.OpenAllDatabase(true));
        StagingTable &produtos = *dados.GetTTable(QStringLiteral("TabProdutos"));
        produtos.insert();
        produtos.setValue(QStringLiteral("pro_Codigo"), QStringLiteral("P1"));
        produtos.setValue(QStringLiteral("pro_Descricao"), QStringLiteral("Pão francês"));
        produtos.setValue(QStringLiteral("pro_Preco"), 3.75);
        produtos.post();

        const QString dbf = path(QStringLiteral("Produtos.DBF"));
        QString message;
        QVERIFY2(ExportData(dados, produtos, dbf, {}, &sink, &message), qPrintable(message));
        const QStringList lines = readWithPython(QStringLiteral("dbf"), dbf);
        QCOMPARE(lines.size(), 2);
        const QStringList fields = lines[0].split('\t');
        const QStringList values = lines[1].split('\t');
        QCOMPARE(fields.size(), values.size());
        QHash<QString, QString> byName;
        for (int i = 0; i < fields.size(); ++i) {
            const QString name = fields[i].section(':', 0, 0);
            // Every dBase field name fits in 10 characters after the "pro_" prefix is dropped.
            QVERIFY2(name.size() <= 10, qPrintable(name));
            // Cut names must still be unique, compared without case.
            QVERIFY2(!byName.contains(name.toLower()), qPrintable(name));
            byName.insert(name.toLower(), fields[i] + QLatin1Char('=') + values[i]);
        }
        // The values are checked by name, since the column order is not asserted.
        QCOMPARE(byName.value("unidadeneg"), QStringLiteral("UnidadeNeg:C:10:0='"));
        QCOMPARE(byName.value("codigo"), QStringLiteral("Codigo:C:20:0='P1"));
        QCOMPARE(byName.value("descricao"), QStringLiteral("Descricao:C:50:0='Pão francês"));
        QCOMPARE(byName.value("preco"), QStringLiteral("Preco:N:20:4=#3.75"));
        QCOMPARE(byName.value("quantidade"), QStringLiteral("Quantidade:N:11:0=#1"));
        QCOMPARE(byName.value("multiplo"), QStringLiteral("Multiplo:L:1:0=FALSE"));
        QCOMPARE(byName.value("prazoentre"), QStringLiteral("PrazoEntre:L:1:0=FALSE"));
    }
};

QTEST_GUILESS_MAIN(TestExportData)
#include "tst_export_data.moc"
