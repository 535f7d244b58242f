/*
 * Keeps a sheet's non-empty cells compactly and turns them into a record source. Format readers
 * fill SheetCells, and text goes into one byte arena that cells address by offset and length.
 * MakeSheetReader moves the cells and arena into SheetReader, whose constructor does several
 * things once: it sorts the cells, drops duplicates, finds the header row and the used columns,
 * indexes where each record starts and picks a field type per column. readRow then converts one
 * record's cells by the column's type. The date helpers map Excel serials to OLE days and to UTC
 * date-times.
 */
#include "sources/workbook_cells.h"

#include "common/text.h"
#include "dataset/dataset.h"
#include "dataset/value_convert.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace zira {

namespace workbook {

void SheetCells::add(quint32 row, quint32 column, CellKind kind, double number)
{
    Cell c;
    c.number = number;
    c.row = row;
    // The column is narrowed to 16 bits, so callers must keep it below 65536; kMaxColumns does.
    c.column = quint16(column);
    c.kind = kind;
    m_cells.push_back(c);
}

void SheetCells::addNumber(quint32 row, quint32 column, double value)
{
    add(row, column, CellKind::Number, value);
}

void SheetCells::addDate(quint32 row, quint32 column, double oleDays)
{
    add(row, column, CellKind::Date, oleDays);
}

void SheetCells::addBoolean(quint32 row, quint32 column, bool value)
{
    add(row, column, CellKind::Boolean, value ? 1 : 0);
}

quint32 SheetCells::storeText(const char *utf8, qsizetype length)
{
    // The limit is checked before appending, so a throw leaves the arena unchanged and every
    // offset fits in a quint32.
    if (m_arena.size() + length > qsizetype(0xFFFFFFF0u))
        throw DataError(QStringLiteral("A planilha tem texto demais para ser lida."));
    // The text starts where the arena ended before this append.
    const quint32 offset = quint32(m_arena.size());
    m_arena.append(utf8, length);
    return offset;
}

void SheetCells::addText(quint32 row, quint32 column, const char *utf8, qsizetype length)
{
    if (length <= 0)
        return;
    // length fits in quint32 here because storeText has already capped the arena.
    addStoredText(row, column, storeText(utf8, length), quint32(length));
}

void SheetCells::addStoredText(quint32 row, quint32 column, quint32 offset, quint32 length)
{
    // A shared string of length zero is dropped too, matching addText.
    if (length == 0)
        return;
    Cell c;
    c.text.offset = offset;
    c.text.length = length;
    c.row = row;
    c.column = quint16(column);
    c.kind = CellKind::Text;
    m_cells.push_back(c);
}

bool OleDaysFromSerial(double serial, bool date1904, double *oleDays)
{
    // NaN, infinity and negatives are refused without touching *oleDays.
    if (!std::isfinite(serial) || serial < 0)
        return false;
    // In the 1900 system, serial 1 (1900-01-01) becomes OLE day 2. Serial 60, Excel's false 29
    // February, stays 60, which is 1900-02-28. Serial 61 stays 61, which is 1900-03-01. In the
    // 1904 system, serial 1 becomes 1463, which is 1904-01-02.
    double days = serial;
    if (serial < 1)
        days = serial; // a time of day: on OLE day 0 (1899-12-30), no date of its own
    else if (date1904)
        days = serial + 1462;
    else if (serial < 60)
        days = serial + 1; // Excel counts a 29 February 1900 that never was
    // 2958466 is 10000-01-01: Excel has no later date.
    if (days >= 2958466)
        return false;
    *oleDays = days;
    return true;
}

QDateTime DateTimeFromOleDays(double oleDays)
{
    // Integer division truncates toward zero, so a negative time leaves negative seconds. For
    // example, -0.25 gives days 0 and seconds -21600, and the fix below turns that into days -1
    // and 18:00 on 1899-12-29.
    const qint64 total = std::llround(oleDays * 86400.0);
    qint64 days = total / 86400;
    qint64 seconds = total % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    return QDateTime(QDate(1899, 12, 30).addDays(days), QTime(0, 0).addSecs(int(seconds)), Qt::UTC);
}

double OleDaysFrom(const QDate &date, int secondsOfDay)
{
    // daysTo is signed, so dates before 1899-12-30 give negative days.
    return double(QDate(1899, 12, 30).daysTo(date)) + secondsOfDay / 86400.0;
}

QByteArray NumberText(double value)
{
    // NaN and infinities fail this test and take the 'g' branch.
    if (std::isfinite(value) && value == std::trunc(value)) {
        if (std::fabs(value) < 9007199254740992.0) // 2^53: every such double is an exact integer
            return QByteArray::number(qint64(value));
        // Beyond 2^53 'f' writes every digit: 1e300 gives 301 characters, which build() watches
        // for.
        return QByteArray::number(value, 'f', 0);
    }
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

void Fail(const QString &path, const QString &what)
{
    // Only the file name goes into the message, not the whole path.
    throw DataError(QStringLiteral("Não foi possível ler a planilha %1: %2.").arg(QFileInfo(path).fileName(), what));
}

namespace {

QByteArray DateText(double oleDays)
{
    return CanonicalDateTime(DateTimeFromOleDays(oleDays)).toLatin1();
}

class SheetReader final : public SourceReader {
public:
    // Takes the containers out of the caller's SheetCells; build() runs here, so columns() and
    // rowCount() are ready at once.
    explicit SheetReader(SheetCells &&cells) : m_cells(std::move(cells.cells())), m_arena(std::move(cells.arena()))
    {
        build();
    }

    QList<FieldDef> columns() const override { return m_fields; }
    // m_rowStart holds the header slot, one start per record and a final end, hence the minus two;
    // an empty sheet gives 0.
    int rowCount() const override { return int(m_rowStart.size()) - 2; }

    void readRow(int row, RecordBuffer &out) override
    {
        // Every field is nulled first, so a column with no cell in this row reads as null. This
        // happens even when the range check then throws.
        const int n = int(m_fields.size());
        if (out.size() != n)
            out.reset(n);
        for (int i = 0; i < n; ++i)
            out.setNull(i);
        if (row < 0 || row >= rowCount())
            throw DataError(QStringLiteral("Registro %1 fora da planilha.").arg(row + 1));
        for (quint32 k = m_rowStart[size_t(row) + 1], end = m_rowStart[size_t(row) + 2]; k < end; ++k) {
            const Cell &c = m_cells[k];
            // m_firstColumn is the smallest column of all cells, so field is never negative; cells
            // past the last field are skipped.
            const int field = int(c.column) - m_firstColumn;
            if (field >= n)
                continue;
            store(out, field, m_fields[field].type, c);
        }
    }

private:
    const char *textOf(const Cell &c) const { return m_arena.constData() + c.text.offset; }

    void store(RecordBuffer &out, int field, FieldType type, const Cell &c)
    {
        // DateTime, Boolean and Float are chosen only when every value of the column agrees, so
        // c.number holds a number here.
        switch (type) {
        case FieldType::DateTime: {
            const QByteArray t = DateText(c.number);
            out.setText(field, t.constData(), t.size());
            return;
        }
        case FieldType::Boolean:
            out.setInteger(field, c.number != 0 ? 1 : 0);
            return;
        case FieldType::Float:
            out.setReal(field, c.number);
            return;
        default:
            break;
        }
        // String and Memo columns take any kind of cell, written as text.
        switch (c.kind) {
        case CellKind::Text:
            out.setText(field, textOf(c), c.text.length);
            break;
        case CellKind::Number: {
            const QByteArray t = NumberText(c.number);
            out.setText(field, t.constData(), t.size());
            break;
        }
        case CellKind::Date: {
            const QByteArray t = DateText(c.number);
            out.setText(field, t.constData(), t.size());
            break;
        }
        case CellKind::Boolean:
            out.setText(field, c.number != 0 ? "1" : "0", 1);
            break;
        }
    }

    QString headerText(const Cell &c) const
    {
        switch (c.kind) {
        case CellKind::Text:
            // Only text headers are trimmed.
            return QString::fromUtf8(textOf(c), c.text.length).trimmed();
        case CellKind::Number:
            return QString::fromLatin1(NumberText(c.number));
        case CellKind::Date:
            return QString::fromLatin1(DateText(c.number));
        case CellKind::Boolean:
            return c.number != 0 ? QStringLiteral("1") : QStringLiteral("0");
        }
        return {};
    }

    void build()
    {
        // Cells come in sheet order from well-made files; sort otherwise. A
        // cell written twice keeps its last value.
        const auto before = [](const Cell &a, const Cell &b) {
            return a.row != b.row ? a.row < b.row : a.column < b.column;
        };
        // A stable sort keeps the file order among cells at the same position, so the dedup below
        // keeps the last one written.
        if (!std::is_sorted(m_cells.begin(), m_cells.end(), before))
            std::stable_sort(m_cells.begin(), m_cells.end(), before);
        size_t kept = 0;
        // Compacts in place: for (0,1,"a") followed by (0,1,"b"), one cell holding "b" remains.
        for (size_t i = 0; i < m_cells.size(); ++i) {
            if (kept > 0 && m_cells[kept - 1].row == m_cells[i].row && m_cells[kept - 1].column == m_cells[i].column)
                m_cells[kept - 1] = m_cells[i];
            else
                m_cells[kept++] = m_cells[i];
        }
        m_cells.resize(kept);

        // With no cells rowStart is {0,0}, so rowCount() is 0 and there are no fields.
        m_rowStart.assign(2, 0); // the header's slot and the end of no rows
        if (m_cells.empty())
            return;

        // The used range: from the first row and column holding a value, at
        // most kMaxFields columns wide.
        int first = int(kMaxColumns);
        for (const Cell &c : m_cells)
            first = std::min(first, int(c.column));
        m_firstColumn = first;
        int width = 0;
        for (const Cell &c : m_cells) {
            // For example, with first = 2 and cells in columns 2, 5 and 400, width is 4 and column
            // 400 is left out.
            if (int(c.column) - first < kMaxFields)
                width = std::max(width, int(c.column) - first + 1);
        }
        const quint32 headerRow = m_cells.front().row;
        quint32 lastRow = headerRow;
        // Only in-range cells extend the records, so a stray cell far right adds no empty rows.
        for (const Cell &c : m_cells) {
            if (int(c.column) - first < kMaxFields)
                lastRow = std::max(lastRow, c.row);
        }

        // Row r of the records (sheet row headerRow + 1 + r) has its cells
        // in [m_rowStart[r + 1], m_rowStart[r + 2]); m_rowStart[0] is the header.
        const quint32 records = lastRow - headerRow;
        // Header row 3 and last row 5 give 2 records and four starts. Each slot r gets the first
        // cell at or below sheet row headerRow + r, and the last slot stays at the cell count.
        m_rowStart.assign(size_t(records) + 2, quint32(m_cells.size()));
        {
            size_t k = 0;
            for (quint32 r = 0; r <= records; ++r) {
                while (k < m_cells.size() && m_cells[k].row < headerRow + r)
                    ++k;
                m_rowStart[r] = quint32(k);
            }
        }

        struct Stats {
            qsizetype values = 0, dates = 0, booleans = 0, numbers = 0;
            bool fraction = false;
            qsizetype longest = 0;
        };
        std::vector<Stats> stats(static_cast<size_t>(width));
        // Starts after the header row's cells, so header values never sway a column's type.
        for (size_t k = m_rowStart[1]; k < m_cells.size(); ++k) {
            const Cell &c = m_cells[k];
            const int field = int(c.column) - first;
            if (field >= width)
                continue;
            Stats &s = stats[size_t(field)];
            ++s.values;
            switch (c.kind) {
            case CellKind::Date: ++s.dates; break;
            case CellKind::Boolean: ++s.booleans; break;
            case CellKind::Number:
                ++s.numbers;
                // Any fractional value marks a numeric column Float; all-whole columns stay String
                // through NumberText. Huge whole numbers are measured because their text can
                // exceed 255 characters and push the column to Memo.
                if (c.number != std::trunc(c.number))
                    s.fraction = true;
                else if (std::fabs(c.number) >= 1e250) // whole, but its text is long
                    s.longest = std::max(s.longest, qsizetype(NumberText(c.number).size()));
                break;
            case CellKind::Text:
                // Text of at most 255 UTF-8 bytes cannot hold more than 255 code points, so only
                // longer text is counted.
                if (c.text.length > 255)
                    s.longest = std::max(s.longest, CodePointCountUtf8(textOf(c), qsizetype(c.text.length)));
                break;
            }
        }

        QStringList names(width);
        for (quint32 k = m_rowStart[0]; k < m_rowStart[1]; ++k) {
            const int field = int(m_cells[k].column) - first;
            if (field < width)
                names[field] = headerText(m_cells[k]);
        }
        QSet<QString> taken;
        for (int i = 0; i < width; ++i) {
            // A blank header becomes F plus its position, for example "F3". Names are compared
            // with case folded, so "Nome" then "nome" gives "nome1".
            QString name = names[i].isEmpty() ? QStringLiteral("F%1").arg(i + 1) : names[i];
            if (taken.contains(name.toCaseFolded())) {
                int n = 1;
                while (taken.contains((name + QString::number(n)).toCaseFolded()))
                    ++n;
                name += QString::number(n);
            }
            taken.insert(name.toCaseFolded());

            const Stats &s = stats[size_t(i)];
            FieldDef f;
            f.name = name;
            // A column with no values, or with mixed kinds, falls through to Memo or String.
            if (s.values > 0 && s.dates == s.values) {
                f.type = FieldType::DateTime;
            } else if (s.values > 0 && s.booleans == s.values) {
                f.type = FieldType::Boolean;
            } else if (s.values > 0 && s.numbers == s.values && s.fraction) {
                f.type = FieldType::Float;
            } else if (s.longest > 255) {
                f.type = FieldType::Memo;
            } else {
                f.type = FieldType::String;
                f.size = 255;
            }
            m_fields.append(f);
        }
    }

    // Sorted by row then column, with no two cells at the same position.
    std::vector<Cell> m_cells;
    QByteArray m_arena;
    // Cell index bounds: [0] is the header's first cell and [r + 1, r + 2] bound record r.
    std::vector<quint32> m_rowStart;
    // Sheet column that becomes field 0.
    int m_firstColumn = 0;
    QList<FieldDef> m_fields;
};

} // namespace

std::unique_ptr<SourceReader> MakeSheetReader(SheetCells &&cells)
{
    // Consumes cells: its containers are moved from.
    return std::make_unique<SheetReader>(std::move(cells));
}

} // namespace workbook

} // namespace zira
