// Opens arbitrary bytes as a text source under a layout chosen by the first
// byte (delimiter, fixed widths, code page, header line), reads every row,
// and with the high bit set also edits: an update that changes nothing must
// leave the file byte for byte, and an appended row must read back after the
// rewrite. Every failure must be a DataError.
// Seeds: tests/fixtures/text
#include "dataset/dataset.h"
#include "sources/text_reader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace zira;

namespace {

// Prints the reason and aborts, so the fuzzer keeps the input as a crash.
void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_text_reader: %s\n", what);
        std::abort();
    }
}

// Gives an empty array when the file cannot be opened, so a missing file compares equal only to an
// empty input.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    check(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size(), "cannot write the input");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The folder is static, so every input reuses one file; the ".original" beside it is removed
    // so nothing from an earlier input stays there.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fonte.txt"));
    QFile::remove(path + QStringLiteral(".original"));

    // Bits of sel: 0–1 pick the delimiter, 2 fixed widths, 3–5 the code page, 6 the header, 7
    // editing. For example, 0xC5 gives ',', fixed widths, code page 1252, a header and editing.
    const unsigned sel = data[0];
    const unsigned widths = data[1];
    const QByteArray input(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    writeFile(path, input);

    static const char delimiters[] = {';', ',', '\t', '|'};
    static const int codePages[] = {1252, 65001, 1200, 1201, 850, 932, 1251, 949};
    TextLayout layout;
    layout.delimiter = QLatin1Char(delimiters[sel & 3]);
    layout.fixed = sel & 4;
    layout.codePage = codePages[(sel >> 3) & 7];
    layout.header = sel & 0x40;
    const bool edit = sel & 0x80;
    // Fixed layouts take two bits of widths per column, each width 1 to 4. For example, 0x1B gives
    // widths 4, 3 and 2. Delimited layouts get three typed columns only when bit 0 is set.
    if (layout.fixed) {
        for (int i = 0; i < 3; ++i)
            layout.columns.append({QStringLiteral("C%1").arg(i + 1), QStringLiteral("Text"), int((widths >> (i * 2)) & 3) + 1});
    } else if (widths & 1) {
        layout.columns.append({QStringLiteral("N"), QStringLiteral("Long"), 0});
        layout.columns.append({QStringLiteral("V"), QStringLiteral("Double"), 0});
        layout.columns.append({QStringLiteral("D"), QStringLiteral("DateTime"), 0});
    }

    std::unique_ptr<SourceReader> reader;
    // A failed open must throw DataError and leave the bytes alone; any other exception escapes
    // and counts as a crash.
    try {
        reader = OpenTextReader(path, layout);
    } catch (const DataError &) {
        check(readFile(path) == input, "a failed open changed the file");
        return 0;
    }
    const int columns = int(reader->columns().size());
    const int rows = reader->rowCount();
    check(rows >= 0, "negative row count");
    RecordBuffer row;
    for (int r = 0; r < rows; ++r) {
        reader->readRow(r, row);
        check(row.size() == columns, "row of another width");
    }
    check(readFile(path) == input, "reading changed the file");
    if (!edit)
        return 0;

    // Rewriting row 0 with what was just read must leave the bytes unchanged after the flush. Any
    // DataError while editing ends the input with no further checks.
    try {
        if (rows > 0) {
            reader->readRow(0, row);
            reader->updateRow(0, row);
            reader->flush();
            check(readFile(path) == input, "an update without changes rewrote the file");
        }
        RecordBuffer added;
        added.reset(columns);
        for (int i = 0; i < columns; ++i)
            added.setText(i, QStringLiteral("x"));
        reader->appendRow(added);
        reader->flush();
    } catch (const DataError &) {
        return 0;
    }
    // A fresh reader on the rewritten file must find the appended row at index rows, the old
    // count, holding "x" in every column.
    const auto again = OpenTextReader(path, layout);
    check(again->rowCount() == rows + 1, "the appended row is not there");
    RecordBuffer back;
    again->readRow(rows, back);
    for (int i = 0; i < columns; ++i)
        check(back.slot(i).kind == SlotKind::Text && back.slot(i).text == "x", "the appended row reads back otherwise");
    return 0;
}
