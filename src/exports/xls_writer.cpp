#include "exports/xls_writer.h"

#include "dataset/dataset.h"

#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace zira {

namespace {

// BIFF8 record types.
constexpr quint16 kBof = 0x0809, kEof = 0x000A, kCodePage = 0x0042, kWindow1 = 0x003D, kDateMode = 0x0022,
                  kFont = 0x0031, kFormat = 0x041E, kXf = 0x00E0, kStyle = 0x0293, kBoundSheet = 0x0085,
                  kSst = 0x00FC, kContinue = 0x003C, kExtSst = 0x00FF, kDimensions = 0x0200, kWindow2 = 0x023E,
                  kLabelSst = 0x00FD, kNumber = 0x0203, kBoolErr = 0x0205;

// Largest record body; longer data goes on in CONTINUE records.
constexpr int kMaxRecordData = 8224;

// Cell formats: 15 is the default cell XF that follows the 15 style XFs
// every workbook carries; the date formats get XFs of their own after it.
constexpr quint16 kXfGeneral = 15, kXfDate = 16, kXfDateTime = 17, kXfTime = 18;
constexpr quint16 kFmtDate = 164, kFmtDateTime = 165, kFmtTime = 166; // first numbers free for custom formats

void u8(QByteArray &b, quint8 v)
{
    b.append(char(v));
}
void u16(QByteArray &b, quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}
void u32(QByteArray &b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}
void f64(QByteArray &b, double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    char c[8];
    qToLittleEndian(bits, c);
    b.append(c, 8);
}
void utf16(QByteArray &b, QStringView s)
{
    for (QChar ch : s)
        u16(b, ch.unicode());
}

void record(QByteArray &out, quint16 type, const QByteArray &data)
{
    Q_ASSERT(data.size() <= kMaxRecordData);
    u16(out, type);
    u16(out, quint16(data.size()));
    out.append(data);
}

void bof(QByteArray &out, quint16 substreamType)
{
    QByteArray d;
    u16(d, 0x0600);  // BIFF8
    u16(d, substreamType);
    u16(d, 0x0DBB);  // build and year of the Excel 97 release
    u16(d, 0x07CC);
    u32(d, 0);       // file history flags
    u32(d, 0x0006);  // lowest BIFF version that can read the file
    record(out, kBof, d);
}

void font(QByteArray &out)
{
    QByteArray d;
    u16(d, 200);     // 10 pt in twentieths of a point
    u16(d, 0);
    u16(d, 0x7FFF);  // window text colour
    u16(d, 400);     // normal weight
    u16(d, 0);
    u8(d, 0);
    u8(d, 0);
    u8(d, 0);
    u8(d, 0);
    const QString name = QStringLiteral("Arial");
    u8(d, quint8(name.size()));
    u8(d, 1);
    utf16(d, name);
    record(out, kFont, d);
}

void format(QByteArray &out, quint16 index, const QString &code)
{
    QByteArray d;
    u16(d, index);
    u16(d, quint16(code.size()));
    u8(d, 1);
    utf16(d, code);
    record(out, kFormat, d);
}

void xf(QByteArray &out, quint16 formatIndex, bool style)
{
    QByteArray d;
    u16(d, 0);                            // font 0
    u16(d, formatIndex);
    u16(d, style ? 0xFFF5 : 0x0001);      // locked; a style XF has no parent, a cell XF has style 0
    u8(d, 0x20);                          // general alignment, bottom
    u8(d, 0);
    u8(d, 0);
    // A cell XF names the attributes it sets itself; the number format must
    // be among them or Excel shows the parent style's General format.
    u8(d, style ? 0 : (formatIndex ? 0xFC : 0xF8));
    u32(d, 0);                            // no borders
    u32(d, 0);
    u16(d, 0x20C0);                       // pattern colours: system foreground and background
    record(out, kXf, d);
}

// The SST record and its CONTINUE records, starting at stream offset
// `start`, and the EXTSST bucket table that points into them. Strings are
// written as 16-bit characters; one split across records starts its
// CONTINUE with the character-size flag again, and a string header is never
// split.
QByteArray sharedStrings(const QStringList &strings, quint32 references, qint64 start, QByteArray &extSst)
{
    QByteArray out;
    QByteArray cur;
    quint16 curType = kSst;
    qint64 curStart = start;
    const auto flush = [&] {
        record(out, curType, cur);
        curStart = start + out.size();
        cur.clear();
        curType = kContinue;
    };
    u32(cur, references);
    u32(cur, quint32(strings.size()));

    const int perBucket = std::max<int>(8, (int(strings.size()) + 127) / 128);
    extSst.clear();
    u16(extSst, quint16(perBucket));
    for (int i = 0; i < strings.size(); ++i) {
        const QString &s = strings[i];
        if (cur.size() + 3 + 2 > kMaxRecordData)
            flush();
        if (i % perBucket == 0) {
            u32(extSst, quint32(curStart + 4 + cur.size()));
            u16(extSst, quint16(4 + cur.size()));
            u16(extSst, 0);
        }
        u16(cur, quint16(s.size()));
        u8(cur, 1);
        qsizetype pos = 0;
        while (pos < s.size()) {
            qsizetype room = (kMaxRecordData - cur.size()) / 2;
            if (room == 0) {
                flush();
                u8(cur, 1);
                room = (kMaxRecordData - 1) / 2;
            }
            const qsizetype n = std::min(room, s.size() - pos);
            utf16(cur, QStringView(s).mid(pos, n));
            pos += n;
        }
    }
    flush();
    return out;
}

// OLE compound file (version 3, 512-byte sectors) holding one stream named
// "Workbook". Streams under 4096 bytes would belong in the mini stream, so
// the workbook is padded to that size and always takes ordinary sectors.
constexpr quint32 kFreeSect = 0xFFFFFFFF, kEndOfChain = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD,
                  kDifSect = 0xFFFFFFFC, kNoStream = 0xFFFFFFFF;
constexpr int kSector = 512;
constexpr quint32 kPerSector = kSector / 4;
constexpr quint32 kHeaderDifat = 109;

QByteArray directoryEntry(const QString &name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    QByteArray e;
    if (type == 0) {
        e.fill('\0', 68);
    } else {
        utf16(e, name);
        u16(e, 0);
        e.append(QByteArray(64 - e.size(), '\0'));
        u16(e, quint16((name.size() + 1) * 2));
        u8(e, type);
        u8(e, 1); // black
    }
    u32(e, kNoStream);
    u32(e, kNoStream);
    u32(e, type == 0 ? kNoStream : child);
    e.append(QByteArray(16 + 4 + 8 + 8, '\0')); // class id, state bits, times
    u32(e, type == 0 ? 0 : start);
    u32(e, type == 0 ? 0 : size);
    u32(e, 0);
    return e;
}

bool writeCompoundFile(QIODevice &out, const QByteArray &stream)
{
    const quint32 size = quint32(std::max<qsizetype>(stream.size(), 4096));
    const quint32 streamSectors = (size + kSector - 1) / kSector;
    quint32 fatSectors = 1, difatSectors = 0;
    for (;;) {
        const quint32 total = streamSectors + 1 + fatSectors + difatSectors;
        const quint32 fat = (total + kPerSector - 1) / kPerSector;
        const quint32 difat = fat > kHeaderDifat ? (fat - kHeaderDifat + kPerSector - 2) / (kPerSector - 1) : 0;
        if (fat == fatSectors && difat == difatSectors)
            break;
        fatSectors = fat;
        difatSectors = difat;
    }
    const quint32 dirSector = streamSectors;
    const quint32 fatStart = dirSector + 1;
    const quint32 difatStart = fatStart + fatSectors;

    QByteArray header;
    header.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header.append(QByteArray(16, '\0'));
    u16(header, 0x003E);
    u16(header, 0x0003);
    u16(header, 0xFFFE);
    u16(header, 9);  // 512-byte sectors
    u16(header, 6);  // 64-byte mini sectors
    header.append(QByteArray(6, '\0'));
    u32(header, 0);  // directory sectors: always 0 in version 3
    u32(header, fatSectors);
    u32(header, dirSector);
    u32(header, 0);
    u32(header, 4096);
    u32(header, kEndOfChain);
    u32(header, 0);
    u32(header, difatSectors ? difatStart : kEndOfChain);
    u32(header, difatSectors);
    for (quint32 i = 0; i < kHeaderDifat; ++i)
        u32(header, i < fatSectors ? fatStart + i : kFreeSect);
    if (out.write(header) != header.size() || out.write(stream) != stream.size())
        return false;
    const QByteArray padding(qsizetype(streamSectors) * kSector - stream.size(), '\0');
    if (out.write(padding) != padding.size())
        return false;

    QByteArray dir;
    dir += directoryEntry(QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
    dir += directoryEntry(QStringLiteral("Workbook"), 2, kNoStream, 0, size);
    dir += directoryEntry({}, 0, 0, 0, 0);
    dir += directoryEntry({}, 0, 0, 0, 0);
    if (out.write(dir) != dir.size())
        return false;

    QByteArray fat;
    fat.reserve(qsizetype(fatSectors) * kSector);
    for (quint32 s = 0; s < fatSectors * kPerSector; ++s) {
        quint32 v = kFreeSect;
        if (s < streamSectors)
            v = s + 1 == streamSectors ? kEndOfChain : s + 1;
        else if (s == dirSector)
            v = kEndOfChain;
        else if (s >= fatStart && s < fatStart + fatSectors)
            v = kFatSect;
        else if (s >= difatStart && s < difatStart + difatSectors)
            v = kDifSect;
        u32(fat, v);
    }
    if (out.write(fat) != fat.size())
        return false;

    QByteArray difat;
    quint32 next = kHeaderDifat;
    for (quint32 d = 0; d < difatSectors; ++d) {
        for (quint32 i = 0; i < kPerSector - 1; ++i, ++next)
            u32(difat, next < fatSectors ? fatStart + next : kFreeSect);
        u32(difat, d + 1 < difatSectors ? difatStart + d + 1 : kEndOfChain);
    }
    return out.write(difat) == difat.size();
}

} // namespace

XlsWorkbook::XlsWorkbook(const QString &sheetName) : m_sheetName(sheetName) {}

void XlsWorkbook::place(int row, int column)
{
    if (row < 0 || row >= kMaxRows || column < 0 || column >= kMaxColumns)
        throw DataError(QStringLiteral("A célula (linha %1, coluna %2) está fora dos limites de uma planilha do Excel 97-2003.")
                            .arg(row + 1)
                            .arg(column + 1));
    Q_ASSERT(row > m_lastRow || (row == m_lastRow && column > m_lastColumn));
    m_lastRow = row;
    m_lastColumn = column;
    m_rows = std::max(m_rows, row + 1);
    m_columns = std::max(m_columns, column + 1);
}

void XlsWorkbook::cellHeader(QByteArray &rec, int row, int column, quint16 xfIndex) const
{
    u16(rec, quint16(row));
    u16(rec, quint16(column));
    u16(rec, xfIndex);
}

void XlsWorkbook::setText(int row, int column, const QString &text)
{
    if (text.size() > kMaxTextLength)
        throw DataError(QStringLiteral("Um texto de %1 caracteres não cabe numa célula do Excel 97-2003 (máximo %2).")
                            .arg(text.size())
                            .arg(kMaxTextLength));
    place(row, column);
    auto it = m_stringIndex.constFind(text);
    if (it == m_stringIndex.constEnd()) {
        it = m_stringIndex.insert(text, quint32(m_strings.size()));
        m_strings.append(text);
    }
    ++m_stringRefs;
    QByteArray d;
    cellHeader(d, row, column, kXfGeneral);
    u32(d, it.value());
    record(m_cells, kLabelSst, d);
}

void XlsWorkbook::setNumber(int row, int column, double value, XlsNumberFormat format)
{
    place(row, column);
    quint16 xfIndex = kXfGeneral;
    switch (format) {
    case XlsNumberFormat::General: break;
    case XlsNumberFormat::Date: xfIndex = kXfDate; break;
    case XlsNumberFormat::DateTime: xfIndex = kXfDateTime; break;
    case XlsNumberFormat::Time: xfIndex = kXfTime; break;
    }
    QByteArray d;
    cellHeader(d, row, column, xfIndex);
    f64(d, value);
    record(m_cells, kNumber, d);
}

void XlsWorkbook::setBoolean(int row, int column, bool value)
{
    place(row, column);
    QByteArray d;
    cellHeader(d, row, column, kXfGeneral);
    u8(d, value ? 1 : 0);
    u8(d, 0); // a boolean, not an error code
    record(m_cells, kBoolErr, d);
}

QByteArray XlsWorkbook::workbookStream() const
{
    QByteArray g;
    bof(g, 0x0005);
    {
        QByteArray d;
        u16(d, 1200); // text is UTF-16
        record(g, kCodePage, d);
    }
    {
        QByteArray d;
        u16(d, 0);
        u16(d, 0);
        u16(d, 0x4000);
        u16(d, 0x2000);
        u16(d, 0x0038); // horizontal and vertical scroll bars, sheet tabs
        u16(d, 0);
        u16(d, 0);
        u16(d, 1);
        u16(d, 600);
        record(g, kWindow1, d);
    }
    {
        QByteArray d;
        u16(d, 0); // dates counted from 1900
        record(g, kDateMode, d);
    }
    // Font index 4 does not exist in BIFF; four fonts cover 0 to 3.
    for (int i = 0; i < 4; ++i)
        font(g);
    format(g, kFmtDate, QStringLiteral("dd/mm/yyyy"));
    format(g, kFmtDateTime, QStringLiteral("dd/mm/yyyy hh:mm:ss"));
    format(g, kFmtTime, QStringLiteral("hh:mm:ss"));
    for (int i = 0; i < 15; ++i)
        xf(g, 0, true);
    xf(g, 0, false);
    xf(g, kFmtDate, false);
    xf(g, kFmtDateTime, false);
    xf(g, kFmtTime, false);
    {
        QByteArray d;
        u16(d, 0x8000); // built-in style on XF 0
        u8(d, 0);       // "Normal"
        u8(d, 0xFF);
        record(g, kStyle, d);
    }

    const qsizetype boundSheetAt = g.size();
    const qsizetype boundSheetSize = 4 + 4 + 2 + 2 + 2 * m_sheetName.size();
    QByteArray extData;
    g += sharedStrings(m_strings, m_stringRefs, boundSheetAt + boundSheetSize, extData);
    record(g, kExtSst, extData);
    record(g, kEof, {});

    QByteArray sheet;
    {
        QByteArray d;
        u32(d, 0);
        u32(d, quint32(m_rows));
        u16(d, 0);
        u16(d, quint16(m_columns));
        u16(d, 0);
        bof(sheet, 0x0010);
        record(sheet, kDimensions, d);
    }
    {
        QByteArray d;
        u16(d, 0x06B6); // grid, headers, zeros, outline symbols, selected tab
        u16(d, 0);
        u16(d, 0);
        u16(d, 0x40);
        u16(d, 0);
        u16(d, 0);
        u16(d, 0);
        u32(d, 0);
        record(sheet, kWindow2, d);
    }
    sheet += m_cells;
    record(sheet, kEof, {});

    QByteArray bs;
    u32(bs, quint32(g.size() + boundSheetSize)); // stream offset of the worksheet's BOF
    u16(bs, 0);                                  // visible worksheet
    u8(bs, quint8(m_sheetName.size()));
    u8(bs, 1);
    utf16(bs, m_sheetName);
    QByteArray bsRecord;
    record(bsRecord, kBoundSheet, bs);
    Q_ASSERT(bsRecord.size() == boundSheetSize);
    g.insert(boundSheetAt, bsRecord);
    return g + sheet;
}

bool XlsWorkbook::write(QIODevice &out) const
{
    return writeCompoundFile(out, workbookStream());
}

QString SheetNameForFile(const QString &path)
{
    QString name = QFileInfo(path).completeBaseName();
    for (QChar &ch : name)
        if (QStringLiteral(":\\/?*[]").contains(ch))
            ch = QLatin1Char('_');
    name.truncate(31);
    while (name.startsWith(QLatin1Char('\'')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('\'')))
        name.chop(1);
    return name.isEmpty() ? QStringLiteral("Plan1") : name;
}

double ExcelSerial(const QDateTime &value)
{
    const QDate date = value.date();
    if (!date.isValid() || date < QDate(1900, 1, 1))
        return -1;
    qint64 days = QDate(1899, 12, 30).daysTo(date);
    if (date < QDate(1900, 3, 1))
        --days;
    return double(days) + value.time().msecsSinceStartOfDay() / 86400000.0;
}

} // namespace zira
