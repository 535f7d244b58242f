// Shared by the xls and xlsx readers: the non-empty cells of one sheet held
// compactly, the rules that turn them into typed columns, Excel serial dates
// and the errors that name the workbook. Private to src/sources.
#pragma once

#include "sources/source_reader.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace zira::workbook {

// Excel's limits; a reference beyond them is a corrupt file.
inline constexpr quint32 kMaxRows = 1048576;
inline constexpr quint32 kMaxColumns = 16384;
// A sheet gives at most 255 columns; cells to the right of them are left
// out, so a stray cell far right costs nothing.
inline constexpr int kMaxFields = 255;

enum class CellKind : quint8 { Number, Date, Boolean, Text };

// One non-empty cell: 16 bytes, so a sheet of a million cells takes 16 MB.
// Dates are OLE Automation days (days since 1899-12-30, the fraction is the
// time of day); text lives in the sheet's text arena.
struct Cell {
    union {
        double number;
        struct {
            quint32 offset;
            quint32 length;
        } text;
    };
    quint32 row; // 0-based
    quint16 column; // 0-based
    CellKind kind;
};

// The cells of a sheet as a reader found them, in any order.
class SheetCells {
public:
    void addNumber(quint32 row, quint32 column, double value);
    void addDate(quint32 row, quint32 column, double oleDays);
    void addBoolean(quint32 row, quint32 column, bool value);
    // Empty text is an empty cell and is not kept.
    void addText(quint32 row, quint32 column, const char *utf8, qsizetype length);
    // Text already kept by storeText (a shared string used by many cells).
    void addStoredText(quint32 row, quint32 column, quint32 offset, quint32 length);
    // Keeps `utf8` in the arena and returns its offset. Throws DataError when
    // the arena would pass 4 GB.
    quint32 storeText(const char *utf8, qsizetype length);

    std::vector<Cell> &cells() { return m_cells; }
    QByteArray &arena() { return m_arena; }

private:
    void add(quint32 row, quint32 column, CellKind kind, double number);

    std::vector<Cell> m_cells;
    QByteArray m_arena;
};

// The sheet as a source table: the first row holding a value names the
// columns, the rows below it are the records (trailing empty rows are not),
// and each column gets the kind its values agree on.
std::unique_ptr<SourceReader> MakeSheetReader(SheetCells &&cells);

// An Excel serial number as OLE Automation days, for the 1900 date system
// (serials before 60 are one day off, and Excel's 29 February 1900 falls on
// the 28th) or the 1904 system. A serial below 1 is a time of day. Returns
// false for a serial that is no date (negative, past 9999).
bool OleDaysFromSerial(double serial, bool date1904, double *oleDays);
// The date-time of OLE days, rounded to the second (UTC: no zone gaps).
QDateTime DateTimeFromOleDays(double oleDays);
// OLE days of a date and a time of day.
double OleDaysFrom(const QDate &date, int secondsOfDay);

// The shortest text of a number: whole numbers without ".0" or exponent
// (exact integers below 2^53), others as the shortest text that reads back
// to the same double, "." as the decimal point.
QByteArray NumberText(double value);

// "Não foi possível ler a planilha x.xlsx: <what>."
[[noreturn]] void Fail(const QString &path, const QString &what);

} // namespace zira::workbook
