// Reads arbitrary bytes as an xlsx workbook: lists its sheets, opens each one
// and reads every row. An input whose first byte is odd is taken as the zip
// file itself; otherwise the rest is cut at NUL NUL into the sheet, the shared
// strings, the styles, the workbook and its relationships, zipped here, so
// the XML readers see the fuzzer's bytes without it having to build a zip.
// Seeds: tests/fixtures/workbooks
#include "read_workbook.h"

#include <QFile>
#include <QTemporaryDir>

#include <minizip/zip.h>

using namespace zira;

namespace {

const char *const kDefaults[] = {
    "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>1.5</v></c></row>"
    "</sheetData></worksheet>",
    "<sst><si><t>A</t></si></sst>",
    "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/></numFmts>"
    "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>",
    "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><workbookPr/>"
    "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>",
    "<Relationships>"
    "<Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"x/styles\" Target=\"/xl/styles.xml\"/></Relationships>",
};
const char *const kNames[] = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml", "xl/workbook.xml",
                              "xl/_rels/workbook.xml.rels"};

bool writeParts(const QString &path, const QByteArray &input)
{
    QList<QByteArray> parts;
    qsizetype pos = 0;
    while (parts.size() < 5) {
        const qsizetype cut = input.indexOf(QByteArray("\0\0", 2), pos);
        if (cut < 0) {
            parts.append(input.mid(pos));
            break;
        }
        parts.append(input.mid(pos, cut - pos));
        pos = cut + 2;
    }
    zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zf)
        return false;
    for (int i = 0; i < 5; ++i) {
        const QByteArray data = i < parts.size() && !parts[i].isEmpty() ? parts[i] : QByteArray(kDefaults[i]);
        zip_fileinfo info {};
        zipOpenNewFileInZip64(zf, kNames[i], &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0);
        zipWriteInFileInZip(zf, data.constData(), unsigned(data.size()));
        zipCloseFileInZip(zf);
    }
    return zipClose(zf, nullptr) == ZIP_OK;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("fuzz.xlsx"));
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (data[0] & 1) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(input) != input.size())
            return 0;
    } else {
        QFile::remove(path);
        if (!writeParts(path, input))
            return 0;
    }
    ReadWholeWorkbook(path);
    return 0;
}
