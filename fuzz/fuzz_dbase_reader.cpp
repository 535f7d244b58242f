// Reads arbitrary bytes as a dBase table and reads every row; when the first
// byte asks for it, writes the first row back, appends a copy of it, deletes
// the last row, flushes and reads the rewritten table again.
// Seeds: tests/fixtures/dbase
#include "dataset/dataset.h"
#include "sources/dbase_reader.h"

#include <QFile>
#include <QTemporaryDir>

using namespace zira;

namespace {

int readAll(SourceReader &reader)
{
    RecordBuffer row;
    for (int r = 0; r < reader.rowCount(); ++r) {
        row.reset(int(reader.columns().size()));
        reader.readRow(r, row);
    }
    return reader.rowCount();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("fuzz.dbf"));
    if (size == 0)
        return 0;
    const bool edit = data[0] & 1;
    {
        QFile f(path);
        const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return 0;
    }
    QFile::remove(path + QStringLiteral(".original"));
    try {
        const auto reader = OpenDBaseReader(path);
        const int rows = readAll(*reader);
        if (!edit || rows == 0)
            return 0;
        RecordBuffer first;
        first.reset(int(reader->columns().size()));
        reader->readRow(0, first);
        try {
            reader->updateRow(0, first);
            reader->appendRow(first);
            reader->deleteRow(reader->rowCount() - 1);
            reader->flush();
        } catch (const DataError &) {
        }
        readAll(*reader);
        readAll(*OpenDBaseReader(path));
    } catch (const DataError &) {
    }
    return 0;
}
