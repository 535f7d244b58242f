// Excel 97-2003 workbooks of one worksheet: BIFF8 records (shared strings,
// numbers, booleans, dates as numbers with a date format) inside an OLE
// compound file, written by our own code because no library on this
// platform writes the format.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

class QIODevice;

namespace zira {

// How a number cell is shown.
enum class XlsNumberFormat { General, Date, DateTime, Time };

// One worksheet built in memory, cell by cell, and written at once. Cells
// are given in ascending row order and, within a row, ascending column
// order; an empty cell is simply not given. Setters throw DataError for a
// cell outside the sheet or a text longer than a cell holds.
class XlsWorkbook {
public:
    static constexpr int kMaxRows = 65536;
    static constexpr int kMaxColumns = 256;
    static constexpr int kMaxTextLength = 32767;

    // `sheetName` must already be a valid sheet name (SheetNameForFile).
    explicit XlsWorkbook(const QString &sheetName);

    void setText(int row, int column, const QString &text);
    void setNumber(int row, int column, double value, XlsNumberFormat format = XlsNumberFormat::General);
    void setBoolean(int row, int column, bool value);

    // The BIFF8 workbook stream: globals, then the worksheet.
    QByteArray workbookStream() const;
    // Writes the compound file holding the stream. False when a write fails.
    bool write(QIODevice &out) const;

private:
    void place(int row, int column);
    void cellHeader(QByteArray &rec, int row, int column, quint16 xf) const;

    QString m_sheetName;
    QByteArray m_cells;          // cell records of the worksheet, in order
    QStringList m_strings;       // shared strings, in first-use order
    QHash<QString, quint32> m_stringIndex;
    quint32 m_stringRefs = 0;    // cells that refer to a shared string
    int m_lastRow = -1, m_lastColumn = -1;
    int m_rows = 0, m_columns = 0; // one past the last used row and column
};

// The sheet name Excel accepts for a file: the file name without its last
// extension, each of  : \ / ? * [ ]  replaced by "_", no apostrophe at
// either end, at most 31 characters; "Plan1" when nothing is left.
QString SheetNameForFile(const QString &path);

// Excel's serial day number of a date-time in the 1900 date system, time as
// the fraction of the day. Excel counts a 29 February 1900 that never was,
// so days before March 1900 are one less than the plain count from
// 1899-12-30. Returns -1 for a date before 1900-01-01, which Excel cannot
// show as a date.
double ExcelSerial(const QDateTime &value);

} // namespace zira
