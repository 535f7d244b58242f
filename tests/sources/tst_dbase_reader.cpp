// dBase sources: field kinds and values, code pages from the language driver
// byte and the .cpg file, edits written back (checked by reopening and by
// python3-dbfread), the .original copy, refused values and damaged tables.
#include "../common_test/file_bytes.h"

#include "dataset/dataset.h"
#include "sources/dbase_reader.h"
#include "sources/source_dataset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace zira;

namespace {

// Fixture tables sit in the dbase subfolder of the directory given by the ZIRA_FIXTURES macro.
QString fixture(const QString &name)
{
    return QStringLiteral(ZIRA_FIXTURES "/dbase/") + name;
}

// Reads one record into a buffer sized to the column count and converts it to variants in column
// order. The index counts only listed records, so deleted ones are skipped.
QVariantList row(SourceReader &reader, int index)
{
    RecordBuffer buffer;
    buffer.reset(int(reader.columns().size()));
    reader.readRow(index, buffer);
    return buffer.toList(reader.columns());
}

// Linear search by exact, case-sensitive name; returns -1 when no column has that name.
int fieldIndex(SourceReader &reader, const QString &name)
{
    const QList<FieldDef> fields = reader.columns();
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].name == name)
            return i;
    }
    return -1;
}

// Row `index` with one field changed, in storage form.
RecordBuffer changed(SourceReader &reader, int index, const QString &field, const QVariant &value)
{
    RecordBuffer buffer;
    buffer.reset(int(reader.columns().size()));
    reader.readRow(index, buffer);
    // Only this field is replaced; the others keep the values just read, so updateRow receives a
    // complete record.
    buffer.setVariant(fieldIndex(reader, field), value);
    return buffer;
}

// Overwrites one byte in place; the tests use it on the header's language driver byte at offset
// 29. The file closes when f goes out of scope.
void setByte(const QString &path, qint64 offset, char value)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(offset));
    QCOMPARE(f.write(&value, 1), qint64(1));
}

// The records as python3-dbfread reads them (deleted ones left out), each a
// JSON object; dates as "yyyy-mm-dd".
QVariantList dbfread(const QString &path, const QString &encoding)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {"-c",
             "import dbfread, json, sys\n"
             "rows = [dict(r) for r in dbfread.DBF(sys.argv[1], encoding=sys.argv[2])]\n"
             "print(json.dumps(rows, default=str, ensure_ascii=False))\n",
             path, encoding});
    // A missing interpreter or module, a timeout after 30 seconds or a nonzero exit gives an empty
    // list, which then fails the callers' size and equality checks.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning() << "dbfread:" << p.readAllStandardError();
        return {};
    }
    // JSON numbers become int or double variants, strings stay strings, and null becomes a null
    // variant.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).toVariant().toList();
}

} // namespace

// Every test that writes works on its own copy, so the fixtures stay unchanged between tests.
class TestDBaseReader : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the subfolders of m_dir, so no two copies within a run share a folder.
    int m_copies = 0;

    // A fresh copy of a fixture table (with its .dbt and .cpg) in its own folder.
    QString copy(const QString &name)
    {
        const QString folder = m_dir.filePath(QString::number(++m_copies));
        QDir().mkpath(folder);
        // completeBaseName drops only the last suffix, so the companion .dbt and .cpg are found by
        // the same stem.
        const QString base = QFileInfo(name).completeBaseName();
        for (const char *ext : {".dbf", ".dbt", ".cpg"}) {
            if (QFileInfo::exists(fixture(base + ext)))
                QFile::copy(fixture(base + ext), folder + u'/' + base + ext);
        }
        const QString path = folder + u'/' + name;
        // QFile::copy carries over the fixture's permissions; owner read and write lets the reader
        // save edits and its .original copy.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("ZIRA_HOME", m_dir.path().toUtf8());
    }

    void columns()
    {
        const auto reader = OpenDBaseReader(fixture("clientes.dbf"));
        QStringList names;
        QList<int> types, sizes;
        for (const FieldDef &f : reader->columns()) {
            names.append(f.name);
            types.append(int(f.type));
            sizes.append(f.size);
        }
        QCOMPARE(names, (QStringList {"CODIGO", "NOME", "QTD", "PRECO", "PESO", "ATIVO", "NASC", "OBS"}));
        using T = FieldType;
        // QTD maps to LargeInt, PRECO and PESO both map to Float, and the date maps to DateTime;
        // widths are checked only for the two character fields.
        QCOMPARE(types, (QList<int> {int(T::String), int(T::String), int(T::LargeInt), int(T::Float), int(T::Float),
                                     int(T::Boolean), int(T::DateTime), int(T::Memo)}));
        QCOMPARE(sizes.mid(0, 2), (QList<int> {6, 20}));
    }

    // Row 1 has code 003 because the deleted record before it is not listed. Blank numbers, a
    // logical "?", a blank date, blank text and an empty memo are all expected to read as null.
    // Dates read as "yyyy-MM-dd 00:00:00" strings.
    void values_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        const QVariant null;
        QTest::newRow("code") << 0 << "CODIGO" << QVariant("001");
        QTest::newRow("cp1252 accents and euro") << 0 << "NOME" << QVariant("Ação Çé €");
        QTest::newRow("integer") << 0 << "QTD" << QVariant(12LL);
        QTest::newRow("decimal") << 0 << "PRECO" << QVariant(3.5);
        QTest::newRow("float field") << 0 << "PESO" << QVariant(1.25);
        QTest::newRow("logical T") << 0 << "ATIVO" << QVariant(true);
        QTest::newRow("date") << 0 << "NASC" << QVariant("1990-05-17 00:00:00");
        QTest::newRow("memo") << 0 << "OBS" << QVariant("memo um");
        QTest::newRow("deleted record skipped") << 1 << "CODIGO" << QVariant("003");
        QTest::newRow("leading blanks kept") << 1 << "NOME" << QVariant("  x");
        QTest::newRow("blank integer") << 1 << "QTD" << null;
        QTest::newRow("blank decimal") << 1 << "PRECO" << null;
        QTest::newRow("logical ?") << 1 << "ATIVO" << null;
        QTest::newRow("blank date") << 1 << "NASC" << null;
        // 60 copies of "longo " make 360 characters, and dropping the final blank leaves 359.
        // appendAndDelete checks the same length after the file is rewritten.
        QTest::newRow("long memo, trailing blank trimmed")
            << 1 << "OBS" << QVariant(QString("longo ").repeated(60).chopped(1));
        QTest::newRow("blank text") << 2 << "NOME" << null;
        QTest::newRow("zero") << 2 << "QTD" << QVariant(0LL);
        QTest::newRow("negative decimal") << 2 << "PRECO" << QVariant(-12.75);
        QTest::newRow("logical F") << 2 << "ATIVO" << QVariant(false);
        QTest::newRow("leap day") << 2 << "NASC" << QVariant("2024-02-29 00:00:00");
        QTest::newRow("empty memo") << 2 << "OBS" << null;
    }
    void values()
    {
        QFETCH(int, row);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        const auto reader = OpenDBaseReader(fixture("clientes.dbf"));
        QCOMPARE(reader->rowCount(), 3);
        QCOMPARE(::row(*reader, row).at(fieldIndex(*reader, field)), expected);
    }

    // The rows show the order in which the code page is chosen. A .cpg file wins over the driver
    // byte, and the driver byte is used when no .cpg exists. With neither, or with an unknown
    // driver, the ANSI fallback applies, which turns the cp1250 bytes into other characters.
    void codePage_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("languageDriver"); // -1: as made
        QTest::addColumn<QString>("cpg");        // "-": no .cpg file; empty: as made
        QTest::addColumn<QString>("expected");
        QTest::newRow("driver 0x02: 850") << "oem850.dbf" << -1 << "" << "Ação";
        QTest::newRow("driver 0x01: 437") << "oem850.dbf" << 0x01 << "" << "Aç╞o";
        QTest::newRow(".cpg 1250") << "cpg1250.dbf" << -1 << "" << "Łódź";
        QTest::newRow(".cpg wins over the driver") << "cpg1250.dbf" << 0x03 << "" << "Łódź";
        QTest::newRow(".cpg in ESRI words") << "cpg1250.dbf" << -1 << "ANSI 1250" << "Łódź";
        QTest::newRow(".cpg OEM is 850") << "oem850.dbf" << 0x03 << "OEM" << "Ação";
        QTest::newRow("driver 0xC8: 1250") << "cpg1250.dbf" << 0xC8 << "-" << "Łódź";
        QTest::newRow("no driver, no .cpg: ANSI") << "cpg1250.dbf" << -1 << "-" << "£ódŸ";
        QTest::newRow("unknown driver: ANSI") << "cpg1250.dbf" << 0xEE << "-" << "£ódŸ";
        QTest::newRow(".cpg UTF-8") << "utf8.dbf" << -1 << "" << "Ação ✓";
    }
    void codePage()
    {
        QFETCH(QString, table);
        QFETCH(int, languageDriver);
        QFETCH(QString, cpg);
        QFETCH(QString, expected);
        const QString path = copy(table);
        // The .cpg sits beside the copied table with the same stem.
        const QString cpgPath = QFileInfo(path).path() + u'/' + QFileInfo(path).completeBaseName() + ".cpg";
        if (languageDriver >= 0)
            setByte(path, 29, char(languageDriver));
        if (cpg == u"-")
            QFile::remove(cpgPath);
        else if (!cpg.isEmpty())
            test::writeAll(cpgPath, cpg.toLatin1());

        auto reader = OpenDBaseReader(path);
        QCOMPARE(::row(*reader, 0).at(0), QVariant(expected));

        // Written back in the same code page.
        const QString text = expected.left(1) + QStringLiteral("ç") + expected.mid(1, 3);
        reader->updateRow(0, changed(*reader, 0, "NOME", text));
        reader->flush();
        // A fresh reader shows that the bytes reached the file and were not only held in the first
        // reader.
        QCOMPARE(::row(*OpenDBaseReader(path), 0).at(0), QVariant(text));
    }

    // The two readers disagree in places. Ours reads cleared text as null where dbfread gives an
    // empty string, and dbfread gives integers as plain ints and dates without a time.
    void edit_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("reread");  // by our reader
        QTest::addColumn<QVariant>("dbfread"); // by python3-dbfread
        const QVariant null;
        QTest::newRow("text with accents") << "NOME" << QVariant("Júlia ÇÃ €") << QVariant("Júlia ÇÃ €")
                                           << QVariant("Júlia ÇÃ €");
        QTest::newRow("text at full width") << "NOME" << QVariant("12345678901234567890")
                                            << QVariant("12345678901234567890") << QVariant("12345678901234567890");
        QTest::newRow("text to NULL") << "NOME" << null << null << QVariant("");
        QTest::newRow("integer at full width") << "QTD" << QVariant(99999LL) << QVariant(99999LL) << QVariant(99999);
        QTest::newRow("negative integer") << "QTD" << QVariant(-1LL) << QVariant(-1LL) << QVariant(-1);
        QTest::newRow("integer to NULL") << "QTD" << null << null << null;
        QTest::newRow("decimal at full width") << "PRECO" << QVariant(1234567.89) << QVariant(1234567.89)
                                               << QVariant(1234567.89);
        QTest::newRow("float field") << "PESO" << QVariant(0.125) << QVariant(0.125) << QVariant(0.125);
        QTest::newRow("logical false") << "ATIVO" << QVariant(false) << QVariant(false) << QVariant(false);
        QTest::newRow("logical to NULL") << "ATIVO" << null << null << null;
        QTest::newRow("date") << "NASC" << QVariant("2020-02-03 00:00:00") << QVariant("2020-02-03 00:00:00")
                              << QVariant("2020-02-03");
        QTest::newRow("date to NULL") << "NASC" << null << null << null;
    }
    void edit()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(QVariant, reread);
        QFETCH(QVariant, dbfread);
        const QString path = copy("clientes.dbf");
        // Snapshot taken before the edit; it must match the .original copy that the flush leaves
        // behind.
        const QByteArray original = test::readAll(path);
        auto reader = OpenDBaseReader(path);
        const QVariantList before = ::row(*reader, 0);
        reader->updateRow(0, changed(*reader, 0, field, value));
        reader->flush();

        auto again = OpenDBaseReader(path);
        QCOMPARE(again->rowCount(), 3);
        QVariantList expected = before;
        expected[fieldIndex(*again, field)] = reread;
        QCOMPARE(::row(*again, 0), expected);
        // Row 1 must equal the untouched fixture's row 1, showing that the write changed only the
        // edited record.
        QCOMPARE(::row(*again, 1), ::row(*OpenDBaseReader(fixture("clientes.dbf")), 1));
        QCOMPARE(test::readAll(path + ".original"), original);

        // clientes.dbf holds cp1252 text, so dbfread is asked to decode it that way.
        const QVariantList records = ::dbfread(path, "cp1252");
        QCOMPARE(records.size(), 3);
        const QVariant got = records[0].toMap().value(field);
        // Doubles are compared as numbers, so number formatting cannot matter; other values are
        // compared as text.
        if (dbfread.isNull())
            QVERIFY2(got.isNull(), qPrintable(got.toString()));
        else if (dbfread.typeId() == QMetaType::Double)
            QCOMPARE(got.toDouble(), dbfread.toDouble());
        else
            QCOMPARE(got.toString(), dbfread.toString());
    }

    // Appended rows are read before they are written; a deleted record is
    // marked and no longer listed; memos of other records stay readable.
    void appendAndDelete()
    {
        const QString path = copy("clientes.dbf");
        auto reader = OpenDBaseReader(path);
        RecordBuffer fresh;
        fresh.reset(8);
        fresh.fromList({"005", "Novo", 5LL, 1.5, QVariant(), true, "2021-01-01 00:00:00", QVariant()});
        // The appended record gets the next listed index: three existing rows, so index 3.
        QCOMPARE(reader->appendRow(fresh), 3);
        QCOMPARE(::row(*reader, 3).at(1), QVariant("Novo"));
        reader->deleteRow(0);
        // Three rows, plus one appended, minus one deleted.
        QCOMPARE(reader->rowCount(), 3);
        reader->flush();

        auto again = OpenDBaseReader(path);
        QStringList codes;
        for (int r = 0; r < again->rowCount(); ++r)
            codes.append(::row(*again, r).at(0).toString());
        QCOMPARE(codes, (QStringList {"003", "004", "005"}));
        QCOMPARE(::row(*again, 2), (QVariantList {"005", "Novo", 5LL, 1.5, QVariant(), true, "2021-01-01 00:00:00",
                                                  QVariant()}));
        // Row 0 is now "003", whose 359-character memo must still read after the rewrite.
        QCOMPARE(::row(*again, 0).at(7).toString().size(), 359);

        QStringList dbfreadCodes;
        for (const QVariant &r : ::dbfread(path, "cp1252"))
            dbfreadCodes.append(r.toMap().value("CODIGO").toString());
        // dbfread also leaves out deleted records, so its list of codes must match ours.
        QCOMPARE(dbfreadCodes, codes);
    }

    // Messages are matched only in part, and in the program's own language. Each refusal must also
    // name the field. The widths are NOME 20, QTD 5 and PRECO 10, and any change to a memo is
    // refused.
    void refusedValue_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("text wider than the field") << "NOME" << QVariant(QString(21, u'x')) << "não cabe em 20 posições";
        QTest::newRow("integer wider than the field") << "QTD" << QVariant(123456LL) << "não cabe em 5 posições";
        QTest::newRow("decimal wider than the field") << "PRECO" << QVariant(12345678.5) << "não cabe em 10 posições";
        QTest::newRow("character outside cp1252") << "NOME" << QVariant("✓") << "código de página";
        QTest::newRow("memo changed") << "OBS" << QVariant("outro") << "não pode ser alterado";
    }
    void refusedValue()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(QString, message);
        const QString path = copy("clientes.dbf");
        const QByteArray original = test::readAll(path);
        auto reader = OpenDBaseReader(path);
        const QVariantList before = ::row(*reader, 0);
        try {
            reader->updateRow(0, changed(*reader, 0, field, value));
            QFAIL("the value was taken");
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
            QVERIFY2(e.message().contains(field), qPrintable(e.message()));
        }
        // A flush after a refused update must write nothing: the file stays byte-identical and no
        // .original copy appears.
        reader->flush();
        QCOMPARE(::row(*reader, 0), before);
        QCOMPARE(test::readAll(path), original);
        QVERIFY(!QFileInfo::exists(path + ".original"));
    }

    // A table replaced under the reader by one of another layout: the edits
    // are dropped, the file stays as the other program left it.
    void failedFlushDropsEdits()
    {
        const QString path = copy("clientes.dbf");
        auto reader = OpenDBaseReader(path);
        reader->updateRow(0, changed(*reader, 0, "NOME", "Outro"));
        QFile::remove(path);
        QVERIFY(QFile::copy(fixture("oem850.dbf"), path));
        const QByteArray other = test::readAll(path);
        // At flush the reader is expected to notice the different layout and throw DataError
        // instead of writing.
        QVERIFY_THROWS_EXCEPTION(DataError, reader->flush());
        QCOMPARE(test::readAll(path), other);
        // After the failed flush the reader shows the new file's single record, and its pending
        // edit is gone.
        QCOMPARE(reader->rowCount(), 1);
        QCOMPARE(::row(*reader, 0).at(0), QVariant("Ação"));
    }

    // Each damaged file must be named in the error. For the missing file and the unknown .cpg, the
    // expected text names the cause instead.
    void badInput_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        const QByteArray table = test::readAll(fixture("clientes.dbf"));

        const QString cut = m_dir.filePath("cortada.dbf");
        // Eight fields give a header of 32 + 8×32 + 1 = 289 bytes, so 400 bytes cut inside the
        // records and 100 bytes cut inside the field descriptors.
        test::writeAll(cut, table.left(400));
        QTest::newRow("truncated") << cut << "cortada.dbf";
        const QString header = m_dir.filePath("cabecalho.dbf");
        test::writeAll(header, table.left(100));
        QTest::newRow("truncated in the header") << header << "cabecalho.dbf";
        const QString empty = m_dir.filePath("vazia.dbf");
        test::writeAll(empty, QByteArray());
        QTest::newRow("empty file") << empty << "vazia.dbf";
        const QString text = m_dir.filePath("texto.dbf");
        test::writeAll(text, "CODIGO;NOME\r\n1;Ana\r\n");
        QTest::newRow("not a table") << text << "texto.dbf";
        QByteArray wide = table;
        // Offset 32 is the first field descriptor, and byte 16 within it is that field's width.
        wide[32 + 16] = char(0xFF); // the first field's width past the record
        const QString field = m_dir.filePath("campo.dbf");
        test::writeAll(field, wide);
        QTest::newRow("field past the record") << field << "campo.dbf";
        QTest::newRow("missing") << m_dir.filePath("nao_existe.dbf") << "não foi encontrado";
        const QString cpg = copy("oem850.dbf");
        test::writeAll(QFileInfo(cpg).path() + "/oem850.cpg", "XYZ-42");
        QTest::newRow("unknown .cpg") << cpg << "código de página XYZ-42";
    }
    void badInput()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        // Reading every row brings out damage past the header. The file must stay byte-identical
        // whether the error comes from opening or from reading.
        const QByteArray before = test::readAll(path);
        try {
            auto reader = OpenDBaseReader(path);
            for (int r = 0; r < reader->rowCount(); ++r)
                ::row(*reader, r);
            QFAIL("the table was read");
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        QCOMPARE(test::readAll(path), before);
    }

    // Through the source table: a post writes the file, a delete removes the row.
    void throughSourceDataset()
    {
        const QString path = copy("clientes.dbf");
        SourceDataset table(OpenDBaseReader(path), path, "clientes");
        table.open();
        QVERIFY(table.canModify());
        QCOMPARE(table.recordCount(), 3);
        table.edit();
        table.setValue("NOME", "Zé");
        // A new reader sees "Zé" right away, so post is expected to write to disk at once.
        table.post();
        QCOMPARE(::row(*OpenDBaseReader(path), 0).at(1), QVariant("Zé"));
        // remove deletes the current record, row 0; the cursor then moves to the next one, code
        // 003.
        table.remove();
        QCOMPARE(table.recordCount(), 2);
        QCOMPARE(table.value("CODIGO"), QVariant("003"));
        QCOMPARE(OpenDBaseReader(path)->rowCount(), 2);
    }
};

QTEST_GUILESS_MAIN(TestDBaseReader)
#include "tst_dbase_reader.moc"
