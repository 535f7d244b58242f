#include "exports/export_data.h"

#include "common/exclusive_lock.h"

#include "common/codepage.h"
#include "common/delimited.h"
#include "common/text.h"
#include "common/file_io.h"
#include "sources/source_dataset.h"
#include "exports/xls_writer.h"
#include "settings/ini_file.h"
#include "settings/shared_ini.h"
#include "zir/catalogue.h"
#include "zir/tdados.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSet>
#include <QTemporaryFile>

#include <shapefil.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zira {

namespace {

enum class Kind { Xls, Xlsx, Txt, Csv, Dbf, Archive };

bool kindOfSuffix(const QString &suffix, Kind &kind)
{
    const QString s = suffix.toUpper();
    if (s == QLatin1String("XLS"))
        kind = Kind::Xls;
    else if (s == QLatin1String("XLSX"))
        kind = Kind::Xlsx;
    else if (s == QLatin1String("TXT"))
        kind = Kind::Txt;
    else if (s == QLatin1String("CSV"))
        kind = Kind::Csv;
    else if (s == QLatin1String("DBF"))
        kind = Kind::Dbf;
    else if (s == QLatin1String("KPX"))
        kind = Kind::Archive;
    else
        return false;
    return true;
}

struct Column {
    int index = -1;      // position of the field in the dataset
    FieldDef field;
    QString name;        // the column's name in the new file
    QString typeWord;    // StandardDataType of the field
    bool textual = false; // a Text or Memo column: quoted in delimited files
    int width = 0;       // TXT: characters of the column; archive: the size numbers are filled to
};

bool isDateKind(FieldType t)
{
    return t == FieldType::Date || t == FieldType::Time || t == FieldType::DateTime || t == FieldType::TimeStamp;
}

bool isMoneyKind(FieldType t)
{
    return t == FieldType::Currency || t == FieldType::BCD || t == FieldType::FMTBcd;
}

bool isMemoKind(FieldType t)
{
    return t == FieldType::Memo || t == FieldType::FmtMemo || t == FieldType::WideMemo;
}

QString padLeft(const QString &text, int width, QChar fill)
{
    return text.size() >= width ? text : QString(width - text.size(), fill) + text;
}

// The sizes the text driver reported for the columns of a new delimited
// table, by their Schema.ini type word; the archive fills its numbers to
// them. A Text column reports its width; Memo is never filled.
int archiveWidth(const QString &typeWord, const FieldDef &field)
{
    static const QHash<QString, int> sizes{{QStringLiteral("Byte"), 1},     {QStringLiteral("Short"), 2},
                                           {QStringLiteral("Long"), 4},     {QStringLiteral("Single"), 4},
                                           {QStringLiteral("Double"), 8},   {QStringLiteral("DateTime"), 8},
                                           {QStringLiteral("Bit"), 2}};
    const auto it = sizes.constFind(typeWord);
    return it != sizes.constEnd() ? it.value() : GetFieldLength(field, false);
}

// The entry of `colNames` ("field=column") for a field, letter case of the
// field name ignored; the field name itself when there is none.
QString givenName(const QString &fieldName, const QStringList &colNames)
{
    for (const QString &entry : colNames) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq > 0 && entry.left(eq).trimmed().compare(fieldName, Qt::CaseInsensitive) == 0)
            return entry.mid(eq + 1);
    }
    return fieldName;
}

// A name not yet taken (letter case ignored): a number replaces the end of
// a repeated name, within `maxLength` when there is one.
QString uniqueName(const QString &name, QSet<QString> &taken, int maxLength)
{
    QString candidate = name;
    for (int n = 2; taken.contains(candidate.toLower()); ++n) {
        const QString suffix = QString::number(n);
        candidate = (maxLength > 0 ? name.left(maxLength - suffix.size()) : name) + suffix;
    }
    taken.insert(candidate.toLower());
    return candidate;
}

// A price or a stock line names its product in a hidden field: the archive
// writes it all the same, or the receiver could not tell whose line it is.
bool namesItsProduct(const Dataset &data, const FieldDef &f)
{
    QString table = data.tableName();
    table.remove(QLatin1String("ZIR_"), Qt::CaseInsensitive);
    for (const MasterDetailLink &link : MasterDetailLinks()) {
        if (link.masterTable == u"Produtos" && link.detailTable.compare(table, Qt::CaseInsensitive) == 0
            && link.detailField.compare(f.name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<Column> exportColumns(const Dataset &data, const QStringList &colNames, Kind kind)
{
    const QList<FieldDef> &fields = data.fields();
    // A query has no table name: its prefix is read off its first field ("cli_Codigo").
    QString prefix = GetSuffix(data.tableName());
    if (prefix.isEmpty() && !fields.isEmpty()) {
        const qsizetype u = fields.first().name.indexOf(QLatin1Char('_'));
        if (u >= 0 && u < 4)
            prefix = fields.first().name.left(u + 1);
    }
    const int maxLength = kind == Kind::Dbf ? 10 : 0;
    QList<Column> columns;
    QSet<QString> taken;
    for (int i = 0; i < fields.size(); ++i) {
        const FieldDef &f = fields[i];
        if (kind == Kind::Archive ? f.lookup || (!f.visible && !namesItsProduct(data, f)) : !f.visible)
            continue;
        QString name = LimpaNomeArquivo(givenName(f.name, colNames));
        if (!prefix.isEmpty())
            name.remove(prefix, Qt::CaseInsensitive);
        name = name.trimmed();
        if (kind == Kind::Dbf) {
            // dBase names hold no blanks and at most ten characters.
            name.replace(QLatin1Char(' '), QLatin1Char('_'));
            name.truncate(maxLength);
        }
        if (name.isEmpty())
            name = QStringLiteral("Campo%1").arg(columns.size() + 1);
        Column c;
        c.index = i;
        c.field = f;
        c.name = uniqueName(name, taken, maxLength);
        c.typeWord = StandardDataType(f.type);
        c.textual = c.typeWord == QLatin1String("Text") || c.typeWord == QLatin1String("Memo");
        if (kind == Kind::Archive)
            c.width = archiveWidth(c.typeWord, f);
        columns.append(c);
    }
    return columns;
}

// --- Values ----------------------------------------------------------------

// A stored value with its kind made explicit. Date kinds are kept in UTC so
// that no local daylight-saving gap can move or void them.
struct Cell {
    enum Kind { Null, Text, Integer, Real, Boolean, Moment } kind = Null;
    QString text;
    qint64 integer = 0;
    double real = 0;
    bool boolean = false;
    QDateTime moment;
};

QDateTime parseMoment(const QString &stored)
{
    // Stored as "yyyy-MM-dd HH:mm:ss" (kDateTimeFormat).
    if (stored.size() != 19)
        return {};
    const QDate date = QDate::fromString(stored.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(stored.mid(11), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

Cell readCell(const Dataset &data, const Column &c)
{
    Cell cell;
    const QVariant v = data.value(c.index);
    if (v.isNull())
        return cell;
    const FieldType t = c.field.type;
    const bool floating = IsNumericType(t) && !IsIntegerType(t);
    switch (v.typeId()) {
    case QMetaType::Bool:
        cell.kind = Cell::Boolean;
        cell.boolean = v.toBool();
        return cell;
    case QMetaType::LongLong: case QMetaType::Int: case QMetaType::UInt: case QMetaType::ULongLong:
        if (floating) {
            cell.kind = Cell::Real;
            cell.real = v.toDouble();
        } else {
            cell.kind = Cell::Integer;
            cell.integer = v.toLongLong();
        }
        return cell;
    case QMetaType::Double:
        cell.kind = Cell::Real;
        cell.real = v.toDouble();
        return cell;
    default:
        break;
    }
    const QString s = v.toString();
    if (isDateKind(t)) {
        cell.moment = parseMoment(s);
        if (cell.moment.isValid()) {
            cell.kind = Cell::Moment;
            return cell;
        }
    }
    // Text a numeric column holds stays text unless it reads as a number.
    bool ok = false;
    if (IsIntegerType(t)) {
        cell.integer = s.toLongLong(&ok);
        if (ok) {
            cell.kind = Cell::Integer;
            return cell;
        }
    } else if (floating) {
        cell.real = s.toDouble(&ok);
        if (ok) {
            cell.kind = Cell::Real;
            return cell;
        }
    }
    cell.kind = Cell::Text;
    cell.text = s;
    return cell;
}

// Text and delimited files write numbers in the Brazilian notation of this
// program's locale: "," as the decimal mark, no grouping, as few decimals as
// give the value back exactly. Dates: "dd/MM/yyyy", times "HH:mm:ss", date-
// times both; booleans "1" and "0".
QString plainText(const Cell &cell, FieldType type)
{
    switch (cell.kind) {
    case Cell::Null:
        return {};
    case Cell::Text:
        return cell.text;
    case Cell::Integer:
        return QString::number(cell.integer);
    case Cell::Real:
        return QString::number(cell.real, 'f', QLocale::FloatingPointShortest).replace(QLatin1Char('.'), QLatin1Char(','));
    case Cell::Boolean:
        return cell.boolean ? QStringLiteral("1") : QStringLiteral("0");
    case Cell::Moment:
        if (type == FieldType::Date)
            return cell.moment.toString(QStringLiteral("dd/MM/yyyy"));
        if (type == FieldType::Time)
            return cell.moment.toString(QStringLiteral("HH:mm:ss"));
        return cell.moment.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    return {};
}


// The archive's formatted text of a field (the table of the archive format).
// A NULL reads as the zero of its kind, as the vendor's reader expects:
// numbers filled with zeros, booleans "F", dates blank.
QString archiveText(const Dataset &data, const Column &c, const ExportOptions &options)
{
    const QVariant v = data.value(c.index);
    const FieldType t = c.field.type;
    if (IsTextType(t) || isMemoKind(t))
        return v.toString();
    if (IsIntegerType(t))
        return ArchiveIntegerText(v.toLongLong(), c.width);
    if (t == FieldType::Boolean)
        return v.toBool() ? QStringLiteral("T") : QStringLiteral("F");
    if (t == FieldType::Float || t == FieldType::Single || t == FieldType::Extended)
        return ArchiveDecimalText(v.toDouble(), c.width, 2, options.pontoDecimal);
    if (isMoneyKind(t))
        return ArchiveDecimalText(v.toDouble(), c.width, options.preco, options.pontoDecimal);
    if (isDateKind(t)) {
        const QDateTime m = parseMoment(v.toString());
        // The null date 1899-12-30 (and midnight for a time) is written blank.
        if (t == FieldType::Date) {
            const QString s = m.toString(QStringLiteral("yyyyMMdd"));
            return m.isValid() && s != QLatin1String("18991230") ? s : QString(8, QLatin1Char(' '));
        }
        if (t == FieldType::Time) {
            const QString s = m.toString(QStringLiteral("HHmmss"));
            return m.isValid() && s != QLatin1String("000000") ? s : QString(6, QLatin1Char(' '));
        }
        const QString s = m.toString(QStringLiteral("yyyyMMddHHmmss"));
        return m.isValid() && s != QLatin1String("18991230000000") ? s : QString(14, QLatin1Char(' '));
    }
    return {};
}

// An integer filled with zeros to `width` characters, the sign first.
void appendArchiveInteger(std::string &line, qint64 value, int width)
{
    const bool negative = value < 0;
    quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    char digits[24];
    char *end = digits + sizeof digits;
    char *d = end;
    do {
        *--d = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const qsizetype n = end - d;
    if (negative)
        line += '-';
    line.append(size_t(std::max<qsizetype>(0, width - (negative ? 1 : 0) - n)), '0');
    line.append(d, size_t(n));
}

// The archive's field appended to its cp1252 line. Text, integers and
// booleans go from the record's slot straight to bytes; the other kinds, and
// a slot of an unexpected kind, through their formatted text.
void appendArchiveField(std::string &line, const Dataset &data, const Column &c, const ExportOptions &options,
                        int record)
{
    const ValueSlot &s = data.slot(c.index);
    const bool empty = s.kind == SlotKind::Null;
    const FieldType t = c.field.type;
    bool exact = true;
    if ((IsTextType(t) || isMemoKind(t)) && (empty || s.kind == SlotKind::Text)) {
        AppendDelimitedFieldCp1252(line, empty ? "" : s.text.constData(), empty ? 0 : s.text.size(), ';',
                                   QuoteWhen::Always, &exact);
        if (!exact && options.replaced)
            options.replaced(record, c.field.displayLabel(), QString::fromUtf8(s.text));
        return;
    }
    if ((IsIntegerType(t) || t == FieldType::Boolean) && (empty || s.kind == SlotKind::Integer)) {
        const qint64 v = empty ? 0 : s.integer;
        if (t == FieldType::Boolean)
            line += v != 0 ? 'T' : 'F';
        else
            appendArchiveInteger(line, v, c.width);
        return;
    }
    const QByteArray utf8 = archiveText(data, c, options).toUtf8();
    AppendDelimitedFieldCp1252(line, utf8.constData(), utf8.size(), ';',
                               c.textual ? QuoteWhen::Always : QuoteWhen::Needed, &exact);
    if (!exact && options.replaced)
        options.replaced(record, c.field.displayLabel(), QString::fromUtf8(utf8));
}

// --- Schema.ini --------------------------------------------------------------

// The target's section in the Schema.ini of its folder: erased when the
// export starts, written for the text kinds, and erased again when the
// object goes, whatever the outcome. Our writers do not read it, so a
// Schema.ini that cannot be written does not stop the export.
class SchemaSection {
public:
    explicit SchemaSection(const QString &target)
        : m_path(QFileInfo(target).dir().filePath(QStringLiteral("Schema.ini"))),
          m_section(QFileInfo(target).fileName()),
          m_existed(QFileInfo::exists(m_path))
    {
        erase();
    }
    ~SchemaSection()
    {
        // Held across both steps: another process may write the file in between.
        const ExclusiveLock lock = ExclusiveLock::acquire(QFileInfo(m_path).absolutePath());
        erase();
        if (!m_existed && QFileInfo::exists(m_path) && QFileInfo(m_path).size() == 0)
            QFile::remove(m_path);
    }
    SchemaSection(const SchemaSection &) = delete;
    SchemaSection &operator=(const SchemaSection &) = delete;

    void write(const QList<Column> &columns, bool fixed)
    {
        // Other processes may change the folder's Schema.ini at the same time.
        ChangeSharedIni(m_path, [&](IniFile &ini) {
            ini.eraseSection(m_section);
            ini.writeString(m_section, QStringLiteral("Format"),
                            fixed ? QStringLiteral("FixedLength") : QStringLiteral("Delimited(;)"));
            ini.writeString(m_section, QStringLiteral("ColNameHeader"), QStringLiteral("False"));
            for (int i = 0; i < columns.size(); ++i) {
                const Column &c = columns[i];
                QString type = c.typeWord;
                if (fixed && type == QLatin1String("Text"))
                    type = QStringLiteral("%1 Width %2").arg(type).arg(c.width);
                ini.writeString(m_section, QStringLiteral("Col%1").arg(i + 1),
                                QStringLiteral("%1 %2").arg(QString(c.name).replace(QLatin1Char(' '), QLatin1Char('_')),
                                                            type));
            }
            return true;
        }, nullptr, IniFile::Access::Private);
    }

private:
    void erase()
    {
        if (!IniFile(m_path).sectionExists(m_section))
            return;
        ChangeSharedIni(m_path, [this](IniFile &ini) {
            if (!ini.sectionExists(m_section))
                return false;
            ini.eraseSection(m_section);
            return true;
        });
    }

    QString m_path;
    QString m_section;
    bool m_existed;
};

// --- Writers -------------------------------------------------------------------
// Each writes the whole file beside the target, checks that it holds every
// record the dataset counts, and only then puts it in the target's place.

void requireCount(int written, int expected, const QString &path)
{
    if (written != expected)
        throw DataError(QStringLiteral("Foram lidos %1 registros, mas o conjunto de dados conta %2; o arquivo %3 "
                                       "não foi gravado.")
                            .arg(written)
                            .arg(expected)
                            .arg(QDir::toNativeSeparators(path)));
}

template <typename PerRecord>
int forEachRecord(Dataset &data, PerRecord &&perRecord)
{
    const WholePass pass(data);
    int n = 0;
    for (data.first(); !data.eof(); data.next()) {
        perRecord(n);
        ++n;
    }
    return n;
}

// A temporary file beside `target`, ending in `suffix`, for the writers that
// create their file by name; moved over the target when complete, removed
// otherwise.
class SideFile {
public:
    SideFile(const QString &target, const QString &suffix)
        : m_target(target),
          m_file(QFileInfo(target).dir().filePath(QStringLiteral(".%1.XXXXXX%2").arg(QFileInfo(target).fileName(), suffix)))
    {
        if (!m_file.open())
            throw DataError(QStringLiteral("Não foi possível criar um arquivo em %1: %2")
                                .arg(QDir::toNativeSeparators(QFileInfo(target).absolutePath()), m_file.errorString()));
        // QTemporaryFile makes the file private (0600), as every file of
        // customers' records the program writes is.
        m_file.close();
    }
    QString path() const { return m_file.fileName(); }
    QByteArray nativePath() const { return QFile::encodeName(m_file.fileName()); }

    void commit()
    {
        if (std::rename(nativePath().constData(), QFile::encodeName(m_target).constData()) != 0)
            throw DataError(QStringLiteral("Não foi possível gravar %1: %2")
                                .arg(QDir::toNativeSeparators(m_target), QString::fromLocal8Bit(std::strerror(errno))));
        m_file.setAutoRemove(false);
    }

private:
    QString m_target;
    QTemporaryFile m_file;
};

int writeDelimited(Dataset &data, const QList<Column> &columns, const QString &path, bool archive,
                   const ExportOptions &options, int expected)
{
    int written = 0;
    AtomicWrite(path, [&](QIODevice &out) {
        QString line;
        std::string bytes;
        written = forEachRecord(data, [&](int n) {
            line.clear();
            bytes.clear();
            for (int i = 0; i < columns.size(); ++i) {
                const Column &c = columns[i];
                if (archive) {
                    if (i > 0)
                        bytes += ';';
                    appendArchiveField(bytes, data, c, options, n + 1);
                    continue;
                }
                if (i > 0)
                    line += QLatin1Char(';');
                const Cell cell = readCell(data, c);
                if (cell.kind == Cell::Null)
                    continue;
                // Text left in a numeric column is quoted only if it would split the line.
                AppendDelimitedField(line, plainText(cell, c.field.type), QLatin1Char(';'),
                                     c.textual ? QuoteWhen::Always : QuoteWhen::Needed);
            }
            if (!archive)
                bytes = EncodeCp1252Lossy(line).toStdString();
            bytes += "\r\n";
            if (out.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
                throw DataError(QStringLiteral("Não foi possível gravar %1: %2")
                                    .arg(QDir::toNativeSeparators(path), out.errorString()));
        });
        requireCount(written, expected, path);
        return true;
    });
    return written;
}

// A fixed-width line holds no line break: one inside a value becomes a blank.
QByteArray fixedBytes(const Cell &cell, FieldType type)
{
    QByteArray b = EncodeCp1252Lossy(plainText(cell, type));
    b.replace('\r', ' ').replace('\n', ' ');
    return b;
}

// Text columns start at their Schema.ini width, other kinds at the width
// their rendering needs; a value wider than its column widens the column
// (the first pass finds out), so no value is ever cut.
int writeFixed(Dataset &data, QList<Column> &columns, const QString &path, SchemaSection &schema, int expected)
{
    for (Column &c : columns)
        c.width = GetFieldLength(c.field, c.typeWord != QLatin1String("Text") && c.typeWord != QLatin1String("Memo"));
    forEachRecord(data, [&](int) {
        for (Column &c : columns)
            c.width = std::max(c.width, int(fixedBytes(readCell(data, c), c.field.type).size()));
    });
    schema.write(columns, true);

    int written = 0;
    AtomicWrite(path, [&](QIODevice &out) {
        QByteArray line;
        written = forEachRecord(data, [&](int) {
            line.clear();
            for (const Column &c : columns) {
                const QByteArray b = fixedBytes(readCell(data, c), c.field.type);
                const QByteArray fill(std::max<qsizetype>(0, c.width - b.size()), ' ');
                // Numbers stand right-aligned, everything else left-aligned.
                line += IsNumericType(c.field.type) ? fill + b : b + fill;
            }
            line += "\r\n";
            if (out.write(line) != line.size())
                throw DataError(QStringLiteral("Não foi possível gravar %1: %2")
                                    .arg(QDir::toNativeSeparators(path), out.errorString()));
        });
        requireCount(written, expected, path);
        return true;
    });
    return written;
}

// The header and data rows of a workbook, one cell at a time, through
// `sheet`'s setText(row, column, text), setNumber(row, column, value,
// format) and setBoolean(row, column, value): the xls and xlsx formats lay
// out the same cells. Returns the records written.
template <typename Sheet>
int writeSheetCells(Dataset &data, const QList<Column> &columns, Sheet &sheet)
{
    for (int i = 0; i < columns.size(); ++i)
        sheet.setText(0, i, columns[i].name);
    return forEachRecord(data, [&](int n) {
        const int row = n + 1;
        for (int i = 0; i < columns.size(); ++i) {
            const Column &c = columns[i];
            const Cell cell = readCell(data, c);
            switch (cell.kind) {
            case Cell::Null:
                break;
            case Cell::Text:
                if (!cell.text.isEmpty())
                    sheet.setText(row, i, cell.text);
                break;
            case Cell::Integer:
                sheet.setNumber(row, i, double(cell.integer), XlsNumberFormat::General);
                break;
            case Cell::Real:
                sheet.setNumber(row, i, cell.real, XlsNumberFormat::General);
                break;
            case Cell::Boolean:
                sheet.setBoolean(row, i, cell.boolean);
                break;
            case Cell::Moment: {
                if (c.field.type == FieldType::Time) {
                    sheet.setNumber(row, i, cell.moment.time().msecsSinceStartOfDay() / 86400000.0, XlsNumberFormat::Time);
                    break;
                }
                const double serial = ExcelSerial(cell.moment);
                if (serial < 0)
                    sheet.setText(row, i, plainText(cell, c.field.type)); // Excel has no dates before 1900
                else
                    sheet.setNumber(row, i, serial,
                                    c.field.type == FieldType::Date ? XlsNumberFormat::Date : XlsNumberFormat::DateTime);
                break;
            }
            }
        }
    });
}

int writeXls(Dataset &data, const QList<Column> &columns, const QString &path, int expected)
{
    XlsWorkbook book(SheetNameForFile(path));
    const int written = writeSheetCells(data, columns, book);
    requireCount(written, expected, path);
    AtomicWrite(path, [&](QIODevice &out) { return book.write(out); });
    return written;
}

void checkXlsx(lxw_error error)
{
    if (error != LXW_NO_ERROR)
        throw DataError(QStringLiteral("Erro ao gravar a planilha: %1").arg(QString::fromUtf8(lxw_strerror(error))));
}

// An xlsx worksheet behind the cell calls of writeSheetCells; each number
// format is one of the workbook's formats.
class XlsxSheet {
public:
    XlsxSheet(lxw_workbook *book, lxw_worksheet *sheet) : m_sheet(sheet)
    {
        m_date = numberFormat(book, "dd/mm/yyyy");
        m_dateTime = numberFormat(book, "dd/mm/yyyy hh:mm:ss");
        m_time = numberFormat(book, "hh:mm:ss");
    }
    void setText(int row, int column, const QString &text)
    {
        checkXlsx(worksheet_write_string(m_sheet, lxw_row_t(row), lxw_col_t(column), text.toUtf8().constData(), nullptr));
    }
    void setNumber(int row, int column, double value, XlsNumberFormat format)
    {
        lxw_format *f = format == XlsNumberFormat::Date       ? m_date
                        : format == XlsNumberFormat::DateTime ? m_dateTime
                        : format == XlsNumberFormat::Time     ? m_time
                                                              : nullptr;
        checkXlsx(worksheet_write_number(m_sheet, lxw_row_t(row), lxw_col_t(column), value, f));
    }
    void setBoolean(int row, int column, bool value)
    {
        checkXlsx(worksheet_write_boolean(m_sheet, lxw_row_t(row), lxw_col_t(column), value, nullptr));
    }

private:
    static lxw_format *numberFormat(lxw_workbook *book, const char *pattern)
    {
        lxw_format *f = workbook_add_format(book);
        format_set_num_format(f, pattern);
        return f;
    }

    lxw_worksheet *m_sheet;
    lxw_format *m_date = nullptr;
    lxw_format *m_dateTime = nullptr;
    lxw_format *m_time = nullptr;
};

// libxlsxwriter does not check its own writes: past a file-size limit its
// temporary files and the workbook come out short while it reports success.
// The kernel tells of such a write with SIGXFSZ (ignored by the program, so
// the write fails with EFBIG instead); while a workbook is written the signal
// is counted.
std::atomic<int> g_sizeLimitHits{0};

extern "C" void countSizeLimitHit(int)
{
    g_sizeLimitHits.fetch_add(1, std::memory_order_relaxed);
}

class SizeLimitWatch {
public:
    SizeLimitWatch()
    {
        struct sigaction counting = {};
        counting.sa_handler = countSizeLimitHit;
        sigemptyset(&counting.sa_mask);
        counting.sa_flags = SA_RESTART;
        m_installed = ::sigaction(SIGXFSZ, &counting, &m_previous) == 0;
        m_start = g_sizeLimitHits.load();
    }
    ~SizeLimitWatch()
    {
        if (m_installed)
            ::sigaction(SIGXFSZ, &m_previous, nullptr);
    }
    SizeLimitWatch(const SizeLimitWatch &) = delete;
    SizeLimitWatch &operator=(const SizeLimitWatch &) = delete;
    bool hit() const { return g_sizeLimitHits.load() != m_start; }

private:
    struct sigaction m_previous = {};
    bool m_installed = false;
    int m_start = 0;
};

// Whether the zip file at `path` ends with its end record, as a workbook
// written whole does, and is on disk. Sets errno when it is not.
bool zipIsWhole(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool whole = false;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    unsigned char end[22];
    if (size >= off_t(sizeof end) && ::pread(fd, end, sizeof end, size - off_t(sizeof end)) == ssize_t(sizeof end)) {
        const auto u32 = [&](int at) {
            return quint32(end[at]) | quint32(end[at + 1]) << 8 | quint32(end[at + 2]) << 16 | quint32(end[at + 3]) << 24;
        };
        // Signature, then the central directory just before the record
        // (unless its place is kept in the zip64 record).
        whole = u32(0) == 0x06054b50u
                && (u32(16) == 0xFFFFFFFFu || qint64(u32(16)) + qint64(u32(12)) == qint64(size) - qint64(sizeof end));
        if (!whole)
            errno = EIO;
    }
    if (whole && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        whole = false;
    const int err = errno;
    ::close(fd);
    errno = err;
    return whole;
}

int writeXlsx(Dataset &data, const QList<Column> &columns, const QString &path, int expected)
{
    const SizeLimitWatch sizeLimit;
    SideFile side(path, QStringLiteral(".xlsx"));
    lxw_workbook_options opts{};
    opts.constant_memory = LXW_TRUE; // rows go out as they are written, whatever the table's size
    const QByteArray native = side.nativePath();
    std::unique_ptr<lxw_workbook, void (*)(lxw_workbook *)> book(
        workbook_new_opt(native.constData(), &opts), [](lxw_workbook *wb) { workbook_close(wb); });
    if (!book)
        throw DataError(QStringLiteral("Não foi possível criar a planilha %1.").arg(QDir::toNativeSeparators(path)));
    lxw_worksheet *sheet = workbook_add_worksheet(book.get(), SheetNameForFile(path).toUtf8().constData());
    if (!sheet)
        throw DataError(QStringLiteral("Não foi possível criar a planilha %1.").arg(QDir::toNativeSeparators(path)));
    XlsxSheet cells(book.get(), sheet);
    const int written = writeSheetCells(data, columns, cells);
    requireCount(written, expected, path);
    const lxw_error closed = workbook_close(book.release());
    checkXlsx(closed);
    int err = sizeLimit.hit() ? EFBIG : 0;
    if (!err && !zipIsWhole(native))
        err = errno;
    if (err)
        throw DataError(QStringLiteral("Não foi possível gravar %1: %2")
                            .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(err))));
    side.commit();
    return written;
}

// dBase columns by field kind: integers N of the width their range needs,
// floats N(20,6), money N(20,4) (it keeps four decimals), booleans L, dates
// D (a dBase date has no time of day), text C of its width (at most 255, the
// most a dBase column holds), times C(8).
struct DbfColumn {
    char type;
    int width;
    int decimals;
};

DbfColumn dbfColumn(const FieldDef &f)
{
    if (IsIntegerType(f.type)) {
        FieldDef kindOnly;
        kindOnly.type = f.type;
        return {'N', DefaultDisplayWidth(kindOnly), 0};
    }
    if (f.type == FieldType::Float || f.type == FieldType::Single || f.type == FieldType::Extended)
        return {'N', 20, 6};
    if (isMoneyKind(f.type))
        return {'N', 20, 4};
    if (f.type == FieldType::Boolean)
        return {'L', 1, 0};
    if (f.type == FieldType::Date || f.type == FieldType::DateTime || f.type == FieldType::TimeStamp)
        return {'D', 8, 0};
    if (f.type == FieldType::Time)
        return {'C', 8, 0};
    return {'C', std::clamp(GetFieldLength(f, false), 1, XBASE_FLD_MAX_WIDTH), 0};
}

QByteArray dbfBytes(const Cell &cell, const Column &c, const DbfColumn &d)
{
    if (cell.kind == Cell::Null)
        return {};
    const auto refuse = [&](const QString &what) {
        return DataError(QStringLiteral("O valor \"%1\" do campo %2 %3.")
                             .arg(plainText(cell, c.field.type), c.field.displayLabel(), what));
    };
    QByteArray b;
    switch (d.type) {
    case 'N':
        if (cell.kind == Cell::Integer && d.decimals == 0)
            b = QByteArray::number(cell.integer);
        else if (cell.kind == Cell::Integer || cell.kind == Cell::Real)
            b = QByteArray::number(cell.kind == Cell::Real ? cell.real : double(cell.integer), 'f', d.decimals);
        else
            throw refuse(QStringLiteral("não é numérico"));
        b = QByteArray(std::max<qsizetype>(0, d.width - b.size()), ' ') + b;
        break;
    case 'L':
        if (cell.kind == Cell::Boolean)
            b = cell.boolean ? "T" : "F";
        else if (cell.kind == Cell::Integer)
            b = cell.integer ? "T" : "F";
        else
            throw refuse(QStringLiteral("não é lógico"));
        break;
    case 'D':
        if (cell.kind != Cell::Moment)
            throw refuse(QStringLiteral("não é uma data"));
        b = cell.moment.toString(QStringLiteral("yyyyMMdd")).toLatin1();
        break;
    default:
        b = EncodeCp1252Lossy(plainText(cell, c.field.type));
        break;
    }
    if (b.size() > d.width)
        throw refuse(QStringLiteral("não cabe na coluna de %1 caracteres do arquivo dBase").arg(d.width));
    return b;
}

int writeDbf(Dataset &data, const QList<Column> &columns, const QString &path, int expected)
{
    // shapelib names the file itself (base name + ".dbf"), hence the suffix.
    SideFile side(path, QStringLiteral(".dbf"));
    std::unique_ptr<DBFInfo, void (*)(DBFHandle)> dbf(DBFCreate(side.nativePath().constData()), DBFClose);
    if (!dbf)
        throw DataError(QStringLiteral("Não foi possível criar a tabela dBase %1.").arg(QDir::toNativeSeparators(path)));
    QList<DbfColumn> dbfColumns;
    for (const Column &c : columns) {
        const DbfColumn d = dbfColumn(c.field);
        if (DBFAddNativeFieldType(dbf.get(), c.name.toLatin1().constData(), d.type, d.width, d.decimals) < 0)
            throw DataError(QStringLiteral("Não foi possível criar a coluna %1 da tabela dBase %2.")
                                .arg(c.name, QDir::toNativeSeparators(path)));
        dbfColumns.append(d);
    }
    const int written = forEachRecord(data, [&](int n) {
        for (int i = 0; i < columns.size(); ++i) {
            QByteArray b = dbfBytes(readCell(data, columns[i]), columns[i], dbfColumns[i]);
            errno = 0;
            if (!DBFWriteAttributeDirectly(dbf.get(), n, i, b.data())) {
                // A failed file write leaves its reason in errno; a refused value none.
                const int err = errno;
                throw DataError(QStringLiteral("Não foi possível gravar o registro %1 da tabela dBase %2%3")
                                    .arg(n + 1)
                                    .arg(QDir::toNativeSeparators(path),
                                         err != 0 ? QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err))
                                                  : QStringLiteral(".")));
            }
        }
    });
    requireCount(written, expected, path);
    DBFClose(dbf.release());
    side.commit();
    return written;
}

// --- Outcome ---------------------------------------------------------------

class Outcome {
public:
    Outcome(MessageSink *sink, QString *eMessage, int *rowsWritten)
        : m_sink(sink), m_eMessage(eMessage), m_rows(rowsWritten)
    {
        if (m_rows)
            *m_rows = 0;
    }
    bool fail(const QString &message)
    {
        set(message);
        if (m_sink)
            m_sink->ExibeMensagem(message, MessageKind::Error, Btn::OK);
        return false;
    }
    void set(const QString &message)
    {
        if (m_eMessage)
            *m_eMessage = message;
    }
    bool succeed(const QString &path, int rows, bool show)
    {
        if (m_rows)
            *m_rows = rows;
        const QString message = QStringLiteral("Arquivo %1 criado!").arg(QDir::toNativeSeparators(path));
        set(message);
        if (show && m_sink)
            m_sink->ExibeMensagem(message, MessageKind::Information, Btn::OK);
        return true;
    }

private:
    MessageSink *m_sink;
    QString *m_eMessage;
    int *m_rows;
};

} // namespace

QString ArchiveIntegerText(qint64 value, int width)
{
    std::string text;
    appendArchiveInteger(text, value, width);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

QString ArchiveDecimalText(double value, int width, int decimals, bool pontoDecimal)
{
    if (!std::isfinite(value))
        value = 0;
    QString body = QString::number(std::fabs(value), 'f', std::max(0, decimals));
    // A value that rounds to zero carries no sign.
    const bool negative = value < 0 && std::any_of(body.cbegin(), body.cend(), [](QChar ch) {
                              return ch >= QLatin1Char('1') && ch <= QLatin1Char('9');
                          });
    if (!pontoDecimal)
        body = ApenasDigitos(body);
    body = padLeft(body, width - (negative ? 1 : 0), QLatin1Char('0'));
    return negative ? QLatin1Char('-') + body : body;
}

bool ExportData(Dataset &data, const QString &targetFile, const QStringList &colNames,
                const ExportOptions &options, MessageSink *sink, QString *eMessage, int *rowsWritten)
{
    Outcome outcome(sink, eMessage, rowsWritten);
    const QFileInfo target(targetFile);
    Kind kind;
    if (!kindOfSuffix(target.suffix(), kind))
        return outcome.fail(QStringLiteral("Tipo de arquivo de exportação não suportado: %1").arg(target.fileName()));
    if (!data.isOpen())
        return outcome.fail(QStringLiteral("Os dados a exportar não estão abertos."));

    const QString finalPath = QDir::cleanPath(target.absoluteFilePath());
    // The archive is written as a delimited text under the CSV name first.
    const QString path = kind == Kind::Archive
                             ? QDir(target.absolutePath()).filePath(target.completeBaseName() + QStringLiteral(".CSV"))
                             : finalPath;
    if (const auto *source = dynamic_cast<const SourceDataset *>(&data)) {
        if (SameFile(source->path(), path) || SameFile(source->path(), finalPath))
            return outcome.fail(QStringLiteral("O arquivo %1 é o próprio arquivo dos dados a exportar.")
                                    .arg(QDir::toNativeSeparators(finalPath)));
    }

    const int expected = data.recordCount();
    if (expected <= 0) {
        outcome.set(QStringLiteral("Não há registros para exportar."));
        return false;
    }
    if (kind == Kind::Xls && expected > XlsWorkbook::kMaxRows - 1)
        return outcome.fail(QStringLiteral("Uma planilha do Excel 97-2003 comporta %1 registros; há %2 a exportar.")
                                .arg(XlsWorkbook::kMaxRows - 1)
                                .arg(expected));
    if (kind == Kind::Xlsx && expected > LXW_ROW_MAX - 1)
        return outcome.fail(QStringLiteral("Uma planilha do Excel comporta %1 registros; há %2 a exportar.")
                                .arg(LXW_ROW_MAX - 1)
                                .arg(expected));

    QList<Column> columns = exportColumns(data, colNames, kind);
    if (columns.isEmpty())
        return outcome.fail(QStringLiteral("Não há campos visíveis para exportar."));
    if (kind == Kind::Xls && columns.size() > XlsWorkbook::kMaxColumns)
        return outcome.fail(QStringLiteral("Uma planilha do Excel 97-2003 comporta %1 colunas; há %2 a exportar.")
                                .arg(XlsWorkbook::kMaxColumns)
                                .arg(columns.size()));

    int written = 0;
    try {
        SchemaSection schema(path);
        switch (kind) {
        case Kind::Xls:
            written = writeXls(data, columns, path, expected);
            break;
        case Kind::Xlsx:
            written = writeXlsx(data, columns, path, expected);
            break;
        case Kind::Txt:
            written = writeFixed(data, columns, path, schema, expected);
            break;
        case Kind::Csv:
        case Kind::Archive:
            schema.write(columns, false);
            written = writeDelimited(data, columns, path, kind == Kind::Archive, options, expected);
            break;
        case Kind::Dbf:
            written = writeDbf(data, columns, path, expected);
            break;
        }
    } catch (const std::exception &e) {
        return outcome.fail(ErrorMessage(e));
    }

    if (kind == Kind::Archive && !SameFile(path, finalPath)) {
        // rename() replaces an archive written earlier in the same minute.
        if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(finalPath).constData()) != 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            QFile::remove(path);
            return outcome.fail(QStringLiteral("Não foi possível mover %1 para %2: %3")
                                    .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(finalPath), why));
        }
    }
    const bool show = kind != Kind::Archive && !finalPath.contains(QLatin1String("-backup.xls"), Qt::CaseInsensitive);
    return outcome.succeed(finalPath, written, show);
}

bool ExportData(TDados &dados, Dataset &data, const QString &targetFile, const QStringList &colNames,
                MessageSink *sink, QString *eMessage, const ReplacedText &replaced)
{
    ExportOptions options;
    options.replaced = replaced;
    if (QFileInfo(targetFile).suffix().compare(QLatin1String("KPX"), Qt::CaseInsensitive) == 0) {
        try {
            StagingTable *op = dados.GetTTable(QStringLiteral("TabOpcoes"));
            if (!op)
                throw DataError(QStringLiteral("As opções do projeto não estão disponíveis."));
            // Another part of the program may have changed the options since they were read.
            if (op->isOpen())
                op->refresh();
            else
                op->open();
            if (op->hasRecord()) {
                const QString ponto = QStringLiteral("opc_PontoDecimal"), preco = QStringLiteral("opc_Preco");
                if (op->hasField(ponto) && !op->isNull(ponto))
                    options.pontoDecimal = op->value(ponto).toBool();
                if (op->hasField(preco) && !op->isNull(preco))
                    options.preco = std::clamp(op->value(preco).toInt(), 0, 4);
            }
        } catch (const std::exception &e) {
            Outcome(sink, eMessage, nullptr).fail(ErrorMessage(e));
            return false;
        }
    }
    return ExportData(data, targetFile, colNames, options, sink, eMessage);
}

} // namespace zira
