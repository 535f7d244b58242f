// xlsx: the zip package read with minizip, its parts parsed with
// QXmlStreamReader. Every part is read into memory under caps, because a
// zip's declared sizes are whatever its maker wrote: a part may not pass
// 256 MB, all parts of a file together 512 MB, and past 16 MB a part may
// not inflate to more than 200 times its compressed size (a zip bomb).
#include "sources/workbook_formats.h"

#include <QFile>
#include <QUrl>
#include <QXmlStreamReader>

#include <minizip/unzip.h>

#include <algorithm>
#include <cmath>

namespace zira::workbook {

namespace {

constexpr qint64 kMaxPartBytes = qint64(256) << 20;
constexpr qint64 kMaxTotalBytes = qint64(512) << 20;
constexpr qint64 kRatioFloor = qint64(16) << 20;
constexpr qint64 kMaxRatio = 200;

// Turns a minizip or zlib error code into a description, with any unknown code falling back to a
// generic one. The numeric code is always appended, so codes that share the generic text can still
// be told apart.
QString ZipMessage(int code)
{
    QString what;
    switch (code) {
    case UNZ_BADZIPFILE: what = QStringLiteral("o arquivo zip está corrompido"); break;
    case UNZ_CRCERROR: what = QStringLiteral("a soma de verificação (CRC) dos dados não confere"); break;
    case Z_DATA_ERROR: what = QStringLiteral("os dados compactados estão corrompidos"); break;
    case Z_MEM_ERROR: what = QStringLiteral("memória insuficiente"); break;
    case UNZ_ERRNO: what = QStringLiteral("erro de leitura (arquivo truncado?)"); break;
    default: what = QStringLiteral("erro ao descompactar"); break;
    }
    return QStringLiteral("%1 (minizip, código %2)").arg(what).arg(code);
}

// The zip package of one workbook.
class Package {
public:
    explicit Package(const QString &path) : m_path(path)
    {
        // The path is converted with QFile::encodeName so that minizip gets the file system's own
        // encoding of the name.
        m_zip = unzOpen64(QFile::encodeName(path).constData());
        if (!m_zip)
            Fail(path, QStringLiteral("o arquivo não é um pacote zip válido (xlsx corrompido ou truncado)"));
    }
    ~Package()
    {
        if (m_zip)
            unzClose(m_zip);
    }
    Package(const Package &) = delete;
    Package &operator=(const Package &) = delete;

    const QString &path() const { return m_path; }

    // Mode 2 makes minizip compare names without letter case. A successful lookup also makes the
    // part the zip's current entry, and read() depends on that for its info and open calls.
    bool has(const QString &part) const { return unzLocateFile(m_zip, part.toUtf8().constData(), 2) == UNZ_OK; }

    // The bytes of a part (names compared without letter case, as OPC does).
    QByteArray read(const QString &part)
    {
        if (!has(part))
            Fail(m_path, QStringLiteral("a parte %1 não existe no arquivo").arg(part));
        unz_file_info64 info {};
        int rc = unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        if (rc != UNZ_OK)
            fail(part, rc);
        // Bit 0 of the zip general-purpose flag marks an encrypted entry, which cannot be inflated
        // without a password.
        if (info.flag & 1)
            Fail(m_path, QStringLiteral("o arquivo está protegido por senha"));
        rc = unzOpenCurrentFile(m_zip);
        if (rc != UNZ_OK)
            fail(part, rc);
        QByteArray out;
        // The declared uncompressed size is only a hint, so the reservation is capped at 64 MB. A
        // false size therefore cannot force a huge allocation before any byte is read.
        out.reserve(qsizetype(std::min<quint64>(info.uncompressed_size, quint64(64) << 20)));
        // A declared compressed size of 0 is treated as 1, so the ratio limit below stays defined.
        const qint64 compressed = qint64(std::max<quint64>(info.compressed_size, 1));
        char buffer[1 << 16];
        for (;;) {
            const int n = unzReadCurrentFile(m_zip, buffer, sizeof buffer);
            if (n < 0) {
                unzCloseCurrentFile(m_zip);
                fail(part, n);
            }
            if (n == 0)
                break;
            out.append(buffer, n);
            const qint64 size = out.size();
            // The caps are checked after every 64 KB chunk, not only at the end. For example, a
            // part declaring 64 KB compressed may reach 12.8 MB (200 times) but is still allowed
            // up to the 16 MB floor. Once it passes 16 MB it exceeds both numbers and is refused.
            // The total cap counts the bytes of earlier parts plus this one so far.
            if (size > kMaxPartBytes || m_total + size > kMaxTotalBytes
                || (size > kRatioFloor && size > kMaxRatio * compressed)) {
                unzCloseCurrentFile(m_zip);
                Fail(m_path, QStringLiteral("a parte %1 descompacta para um tamanho absurdo (arquivo malformado "
                                            "ou bomba zip)")
                                 .arg(part));
            }
        }
        rc = unzCloseCurrentFile(m_zip);
        if (rc != UNZ_OK)
            fail(part, rc);
        // m_total only grows once a part has been read whole, and every part read through this
        // package counts towards it: relationships, workbook, shared strings, styles and sheet.
        m_total += out.size();
        return out;
    }

private:
    [[noreturn]] void fail(const QString &part, int code) const
    {
        Fail(m_path, QStringLiteral("erro ao ler %1: %2").arg(part, ZipMessage(code)));
    }

    QString m_path;
    unzFile m_zip = nullptr;
    qint64 m_total = 0;
};

// Called once a reader's loop has ended. It reports the reader's first error with its line and
// column, and does nothing when the part was well-formed.
void CheckXml(const QXmlStreamReader &x, const QString &path, const QString &part)
{
    if (x.hasError()) {
        Fail(path, QStringLiteral("XML inválido em %1 (linha %2, coluna %3): %4")
                       .arg(part)
                       .arg(x.lineNumber())
                       .arg(x.columnNumber())
                       .arg(x.errorString()));
    }
}

struct Relationship {
    QString id;
    QString type;
    QString target; // resolved part name
};

// A part name from a relationship's target, relative to the folder of the
// part that holds the relationship ("xl/") or absolute ("/xl/...").
QString ResolvePart(const QString &folder, const QString &target)
{
    // The target is percent-decoded before it is split, so "%20" in a name becomes a space.
    const QString t = QUrl::fromPercentEncoding(target.toUtf8());
    const QString joined = t.startsWith(u'/') ? t.mid(1) : folder + t;
    QStringList parts;
    // Segments are normalised by hand. For example, folder "xl/worksheets/" with target
    // "../media/a.png" gives "xl/media/a.png", while "/xl/workbook.xml" gives "xl/workbook.xml". A
    // ".." with nothing left to remove is dropped rather than climbing out of the package.
    for (const QString &seg : joined.split(u'/', Qt::SkipEmptyParts)) {
        if (seg == u"..") {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (seg != u".") {
            parts.append(seg);
        }
    }
    return parts.join(u'/');
}

QString FolderOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    // "xl/worksheets/sheet1.xml" gives "xl/worksheets/". A name without a slash gives an empty
    // folder, which is the package root.
    return slash < 0 ? QString() : part.left(slash + 1);
}

// The relationships of `part` ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels");
// none when the package has no such file.
QList<Relationship> ReadRelationships(Package &pkg, const QString &part)
{
    const QString folder = FolderOf(part);
    // An empty part gives folder "" and so "_rels/.rels", the package-level relationships that
    // ReadWorkbook reads first.
    const QString relsPart = folder + QStringLiteral("_rels/") + part.mid(folder.size()) + QStringLiteral(".rels");
    QList<Relationship> rels;
    if (!pkg.has(relsPart))
        return rels;
    QXmlStreamReader x(pkg.read(relsPart));
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement || x.name() != u"Relationship")
            continue;
        const QXmlStreamAttributes a = x.attributes();
        // External targets name nothing inside the package, so they are not resolved into part
        // names.
        if (a.value(QLatin1String("TargetMode")).compare(u"External", Qt::CaseInsensitive) == 0)
            continue;
        rels.append({a.value(QLatin1String("Id")).toString(), a.value(QLatin1String("Type")).toString(),
                     ResolvePart(folder, a.value(QLatin1String("Target")).toString())});
    }
    CheckXml(x, pkg.path(), relsPart);
    return rels;
}

// Returns the target of the first relationship whose type ends with the suffix, or an empty string
// when none does.
QString TargetOfType(const QList<Relationship> &rels, QStringView typeSuffix)
{
    for (const Relationship &r : rels) {
        if (r.type.endsWith(typeSuffix))
            return r.target;
    }
    return {};
}

struct SheetRef {
    QString name;
    QString part; // empty when the workbook names no part for it
};

struct Workbook {
    QString part;
    bool date1904 = false;
    QList<SheetRef> sheets;
    // sharedStrings and styles stay empty when the workbook has no such relationship. Their
    // readers then return empty tables.
    QString sharedStrings;
    QString styles;
};

bool XmlTrue(QStringView v)
{
    return v == u"1" || v.compare(u"true", Qt::CaseInsensitive) == 0;
}

Workbook ReadWorkbook(Package &pkg)
{
    Workbook wb;
    // When the root relationships name no office document, the usual workbook location is assumed.
    wb.part = TargetOfType(ReadRelationships(pkg, QString()), u"/officeDocument");
    if (wb.part.isEmpty())
        wb.part = QStringLiteral("xl/workbook.xml");
    const QList<Relationship> rels = ReadRelationships(pkg, wb.part);
    wb.sharedStrings = TargetOfType(rels, u"/sharedStrings");
    wb.styles = TargetOfType(rels, u"/styles");

    QXmlStreamReader x(pkg.read(wb.part));
    bool inSheets = false;
    while (!x.atEnd()) {
        const auto token = x.readNext();
        // The end of <sheets> is checked before the start-element filter, which would otherwise
        // skip it, so later <sheet> elements outside the list are ignored.
        if (token == QXmlStreamReader::EndElement && x.name() == u"sheets")
            inSheets = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (x.name() == u"workbookPr") {
            wb.date1904 = XmlTrue(x.attributes().value(QLatin1String("date1904")));
        } else if (x.name() == u"sheets") {
            inSheets = true;
        } else if (inSheets && x.name() == u"sheet") {
            SheetRef sheet;
            QString id;
            // The sheet's name is the attribute without a namespace, and its relationship id is an
            // "id" attribute that has one.
            for (const QXmlStreamAttribute &a : x.attributes()) {
                if (a.name() == u"name" && a.namespaceUri().isEmpty())
                    sheet.name = a.value().toString();
                else if (a.name() == u"id" && !a.namespaceUri().isEmpty())
                    id = a.value().toString();
            }
            bool chart = false;
            // There is no break, so when ids repeat the last matching relationship decides the
            // part. A sheet with no matching id keeps an empty part and is still listed.
            for (const Relationship &r : rels) {
                if (r.id == id) {
                    sheet.part = r.target;
                    chart = r.type.endsWith(u"/chartsheet") || r.type.endsWith(u"/dialogsheet");
                }
            }
            // Chart and dialog sheets are left out of the list. Sheet indices therefore count only
            // the listed sheets, the same way in XlsxSheetNames and ReadXlsxSheet.
            if (!chart) // a chart has no cells to read
                wb.sheets.append(sheet);
        }
    }
    CheckXml(x, pkg.path(), wb.part);
    return wb;
}

// Excel's escapes of characters XML cannot carry: "_x000D_" is a carriage
// return, "_x005F_" an underscore.
void DecodeEscapes(QString &text)
{
    // Most text has no escapes, and it is returned untouched without building a copy.
    if (!text.contains(QStringLiteral("_x")))
        return;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An escape needs "_x", four characters and "_". For example, "a_x005F_x000D_" becomes
        // "a_x000D_": the first escape yields "_", and the jump past it leaves the following
        // "x000D_" as plain text. A group that is not hex, such as "_xZZZZ_", is copied unchanged.
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const uint code = QStringView(text).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out.append(QChar(char16_t(code)));
                i += 6;
                continue;
            }
        }
        out.append(text[i]);
    }
    text = out;
}

// The text of a string item (<si>) or an inline string (<is>): its <t>, or
// the <t> of its runs; phonetic runs (<rPh>) are not part of it.
QString ReadRichText(QXmlStreamReader &x)
{
    QString text;
    // The reader is expected to stand on the <si> or <is> start tag. This loop reads its children
    // up to the matching end tag, so the caller resumes after the whole item.
    while (x.readNextStartElement()) {
        if (x.name() == u"t") {
            text += x.readElementText();
        } else if (x.name() == u"r") {
            while (x.readNextStartElement()) {
                if (x.name() == u"t")
                    text += x.readElementText();
                else
                    x.skipCurrentElement();
            }
        } else {
            x.skipCurrentElement();
        }
    }
    DecodeEscapes(text);
    return text;
}

// A string's place in the cell store: a byte offset and a byte length of its UTF-8 text.
struct StoredText {
    quint32 offset;
    quint32 length;
};

// Each <si> is copied once into the cell store, and its position in the vector is the
// shared-string index that cells of type "s" give. An absent part yields no strings, so any such
// index is then refused.
std::vector<StoredText> ReadSharedStrings(Package &pkg, const QString &part, SheetCells &cells)
{
    std::vector<StoredText> strings;
    if (part.isEmpty() || !pkg.has(part))
        return strings;
    QXmlStreamReader x(pkg.read(part));
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement || x.name() != u"si")
            continue;
        const QByteArray utf8 = ReadRichText(x).toUtf8();
        strings.push_back({cells.storeText(utf8.constData(), utf8.size()), quint32(utf8.size())});
    }
    CheckXml(x, pkg.path(), part);
    return strings;
}

// Whether a number format shows a date or a time: a d, m, y, h or s outside
// quoted text, brackets (colours, locales, conditions) and escaped characters.
bool IsDateFormat(QStringView code)
{
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        // Quoted text, bracketed sections, and the character after "\", "_" or "*" are skipped.
        // For example, "[Red]0.00" has no date letter, while "dd/mm/yyyy" returns true at its
        // first "d".
        if (c == u'"') {
            while (++i < code.size() && code[i] != u'"') {
            }
        } else if (c == u'[') {
            while (++i < code.size() && code[i] != u']') {
            }
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else {
            const char16_t l = c.toLower().unicode();
            if (l == u'd' || l == u'm' || l == u'y' || l == u'h' || l == u's')
                return true;
        }
    }
    return false;
}

bool IsDateFormatId(int id)
{
    // Built-in format ids, which the styles part need not define, that are counted as dates when
    // no custom format reuses the id.
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

// Per cell style (index of cellXfs), whether it formats a date.
std::vector<bool> ReadDateStyles(Package &pkg, const QString &part)
{
    std::vector<bool> dates;
    if (part.isEmpty() || !pkg.has(part))
        return dates;
    QXmlStreamReader x(pkg.read(part));
    // Maps custom format ids to whether they show a date. A <numFmt> anywhere in the part is
    // recorded.
    QHash<int, bool> custom;
    std::vector<int> formatIds;
    bool inCellXfs = false;
    while (!x.atEnd()) {
        const auto token = x.readNext();
        if (token == QXmlStreamReader::EndElement && x.name() == u"cellXfs")
            inCellXfs = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (x.name() == u"numFmt") {
            const QXmlStreamAttributes a = x.attributes();
            custom.insert(a.value(QLatin1String("numFmtId")).toInt(), IsDateFormat(a.value(QLatin1String("formatCode"))));
        } else if (x.name() == u"cellXfs") {
            inCellXfs = true;
        } else if (inCellXfs && x.name() == u"xf") {
            formatIds.push_back(x.attributes().value(QLatin1String("numFmtId")).toInt());
        }
    }
    CheckXml(x, pkg.path(), part);
    dates.reserve(formatIds.size());
    for (int id : formatIds)
        dates.push_back(custom.contains(id) ? custom.value(id) : IsDateFormatId(id));
    return dates;
}

// "B7" -> column 2, row 7 (1-based). False for anything else or beyond
// Excel's limits.
bool ParseCellRef(QStringView ref, quint32 *row, quint32 *column)
{
    qsizetype i = 0;
    quint32 col = 0;
    // Only ASCII letters count. "AB12" gives column 1*26+2 = 28 and row 12. The check inside the
    // loop stops long letter runs before the column number can grow past kMaxColumns.
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        col = col * 26 + quint32(ref[i].toUpper().unicode() - u'A' + 1);
        if (col > kMaxColumns)
            return false;
        ++i;
    }
    // This refuses a reference with no letters (i == 0) or with no digits after them.
    if (i == 0 || i == ref.size())
        return false;
    bool ok = false;
    const uint r = ref.mid(i).toUInt(&ok);
    // A digit must directly follow the letters, and the row must lie between 1 and kMaxRows.
    if (!ok || r == 0 || r > kMaxRows || !ref[i].isDigit())
        return false;
    *row = r;
    *column = col;
    return true;
}

// Reads one worksheet part into the cell store. It keeps references to the caller's path, part
// name, shared strings and date styles, so those must outlive the parser. The row and column
// counters supply positions for rows and cells that carry no "r" attribute.
class SheetParser {
public:
    SheetParser(const QString &path, const QString &part, bool date1904, const std::vector<StoredText> &strings,
                const std::vector<bool> &dateStyles, SheetCells &cells)
        : m_path(path), m_part(part), m_date1904(date1904), m_strings(strings), m_dateStyles(dateStyles),
          m_cells(cells)
    {
    }

    // The root element is entered and only its <sheetData> children are searched for rows. Every
    // other element is skipped whole. Any reader error is reported once, after parsing ends.
    void parse(const QByteArray &xml)
    {
        QXmlStreamReader x(xml);
        if (x.readNextStartElement()) {
            while (x.readNextStartElement()) {
                if (x.name() != u"sheetData") {
                    x.skipCurrentElement();
                    continue;
                }
                while (x.readNextStartElement()) {
                    if (x.name() == u"row")
                        parseRow(x);
                    else
                        x.skipCurrentElement();
                }
            }
        }
        CheckXml(x, m_path, m_part);
    }

private:
    // Reports a sheet problem with the part name and the reader's current line.
    [[noreturn]] void bad(const QXmlStreamReader &x, const QString &what) const
    {
        Fail(m_path, QStringLiteral("%1 em %2 (linha %3)").arg(what, m_part).arg(x.lineNumber()));
    }

    void parseRow(QXmlStreamReader &x)
    {
        const QStringView r = x.attributes().value(QLatin1String("r"));
        // A row without "r" follows the previous one, so the first such row is row 1. An explicit
        // "r" may jump forwards or backwards.
        if (r.isEmpty()) {
            ++m_row;
        } else {
            bool ok = false;
            m_row = r.toUInt(&ok);
            if (!ok || m_row == 0 || m_row > kMaxRows)
                bad(x, QStringLiteral("número de linha inválido \"%1\"").arg(r));
        }
        // This catches an implicit row that has run past the limit, which the explicit check above
        // cannot see.
        if (m_row > kMaxRows)
            bad(x, QStringLiteral("linhas demais"));
        m_column = 0;
        while (x.readNextStartElement()) {
            if (x.name() == u"c")
                parseCell(x);
            else
                x.skipCurrentElement();
        }
    }

    void parseCell(QXmlStreamReader &x)
    {
        const QXmlStreamAttributes a = x.attributes();
        const QStringView ref = a.value(QLatin1String("r"));
        // Without "r" a cell goes one column right of the previous cell in this row. With "r" both
        // its row and column come from the reference, even when they differ from the enclosing
        // row.
        quint32 row = m_row, column = m_column + 1;
        if (!ref.isEmpty() && !ParseCellRef(ref, &row, &column))
            bad(x, QStringLiteral("referência de célula inválida \"%1\"").arg(ref));
        if (row == 0 || column > kMaxColumns)
            bad(x, QStringLiteral("célula fora da planilha"));
        m_column = column;
        const QString type = a.value(QLatin1String("t")).toString();
        const int style = a.value(QLatin1String("s")).toInt();

        QString value;
        bool hasValue = false;
        while (x.readNextStartElement()) {
            if (x.name() == u"v") {
                value = x.readElementText();
                hasValue = true;
            } else if (x.name() == u"is") {
                value = ReadRichText(x);
                // An <is> counts as a value only in a cell whose type is "inlineStr".
                hasValue = type == u"inlineStr";
            } else {
                x.skipCurrentElement();
            }
        }
        // Cells without a value, such as cells that only carry a style, add nothing. A reader
        // error here is left for parse() to report.
        if (x.hasError() || !hasValue)
            return;
        // Positions become 0-based here: the reference "B7" is stored as row 6, column 1.
        const quint32 r = row - 1, c = column - 1;

        if (type == u"s") {
            bool ok = false;
            const uint index = value.trimmed().toUInt(&ok);
            // The index must name a shared string that was actually read, so an absent
            // sharedStrings part makes any such index fail.
            if (!ok || index >= m_strings.size())
                bad(x, QStringLiteral("índice de texto compartilhado inválido \"%1\"").arg(value));
            m_cells.addStoredText(r, c, m_strings[index].offset, m_strings[index].length);
        } else if (type == u"inlineStr" || type == u"str") {
            // Only "str" needs decoding here, because inline strings were already decoded by
            // ReadRichText.
            if (type == u"str")
                DecodeEscapes(value);
            addText(r, c, value);
        } else if (type == u"b") {
            const QString v = value.trimmed();
            // A value other than 1, 0, true or false is kept as text rather than dropped.
            if (XmlTrue(v))
                m_cells.addBoolean(r, c, true);
            else if (v == u"0" || v.compare(u"false", Qt::CaseInsensitive) == 0)
                m_cells.addBoolean(r, c, false);
            else
                addText(r, c, value);
        } else if (type == u"e") {
            // #N/A, #DIV/0! and the like carry no value.
        } else if (type == u"d") {
            // A date with a time is tried first, then a plain date. The time is cut to whole
            // seconds: 12:30:15.500 passes 45015 seconds.
            const QDateTime dt = QDateTime::fromString(value.trimmed(), Qt::ISODateWithMs);
            const QDate d = dt.isValid() ? dt.date() : QDate::fromString(value.trimmed(), Qt::ISODate);
            if (d.isValid())
                m_cells.addDate(r, c, OleDaysFrom(d, dt.isValid() ? dt.time().msecsSinceStartOfDay() / 1000 : 0));
            else
                addText(r, c, value);
        } else {
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (!ok || !std::isfinite(number)) {
                addText(r, c, value);
                return;
            }
            double days = 0;
            // A number becomes a date only if its style index names a date format and
            // OleDaysFromSerial accepts the serial. Otherwise it is stored as a plain number. A
            // missing "s" reads as style 0.
            if (style >= 0 && size_t(style) < m_dateStyles.size() && m_dateStyles[size_t(style)]
                && OleDaysFromSerial(number, m_date1904, &days))
                m_cells.addDate(r, c, days);
            else
                m_cells.addNumber(r, c, number);
        }
    }

    void addText(quint32 r, quint32 c, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        m_cells.addText(r, c, utf8.constData(), utf8.size());
    }

    // References to the caller's objects. ReadXlsxSheet keeps all of them alive while the parser
    // is in use.
    const QString &m_path;
    const QString &m_part;
    bool m_date1904;
    const std::vector<StoredText> &m_strings;
    const std::vector<bool> &m_dateStyles;
    SheetCells &m_cells;
    quint32 m_row = 0;    // 1-based; 0 before the first row
    quint32 m_column = 0; // 1-based; 0 before the first cell of a row
};

} // namespace

// Names come in workbook order without chart and dialog sheets, so a name's position is the index
// that ReadXlsxSheet takes.
QStringList XlsxSheetNames(const QString &path)
{
    Package pkg(path);
    QStringList names;
    for (const SheetRef &s : ReadWorkbook(pkg).sheets)
        names.append(s.name);
    return names;
}

// Each call opens the package and reads the workbook again. The part size caps apply to that one
// call's reads.
SheetCells ReadXlsxSheet(const QString &path, int index)
{
    Package pkg(path);
    const Workbook wb = ReadWorkbook(pkg);
    if (index < 0 || index >= wb.sheets.size())
        Fail(path, QStringLiteral("a planilha não existe no arquivo"));
    const SheetRef &sheet = wb.sheets[index];
    if (sheet.part.isEmpty() || !pkg.has(sheet.part))
        Fail(path, QStringLiteral("o conteúdo da planilha %1 não existe no arquivo").arg(sheet.name));
    SheetCells cells;
    // Shared strings are stored in the same cell store before the sheet is parsed, so cells of
    // type "s" can point at their offsets. The date styles must be known before any number is
    // classified.
    const std::vector<StoredText> strings = ReadSharedStrings(pkg, wb.sharedStrings, cells);
    const std::vector<bool> dateStyles = ReadDateStyles(pkg, wb.styles);
    SheetParser(path, sheet.part, wb.date1904, strings, dateStyles, cells).parse(pkg.read(sheet.part));
    return cells;
}

} // namespace zira::workbook
