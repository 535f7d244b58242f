// Reads arbitrary bytes as an xls workbook: lists its sheets, opens each one
// and reads every row. The compound-file signature is put in front of inputs
// that lack it, so the bytes reach FreeXL instead of the format check. FreeXL
// runs in a child process, so what is checked here is that a damaged file
// comes back as an error.
// Seeds: tests/fixtures/workbooks
#include "read_workbook.h"

#include <QFile>
#include <QTemporaryDir>

using namespace zira;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("fuzz.xls"));
    static const QByteArray signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!bytes.startsWith(signature))
        bytes.prepend(signature);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return 0;
    }
    ReadWholeWorkbook(path);
    return 0;
}
