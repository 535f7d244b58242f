// The two workbook formats, each read into SheetCells by its own file:
// xls_reader.cpp (BIFF through FreeXL) and xlsx_reader.cpp (zipped XML).
// Private to src/sources; workbook_reader.cpp chooses between them.
#pragma once

#include "sources/workbook_cells.h"

namespace zira::workbook {

// Format readers: the sheet names in workbook order, and one sheet's cells.
// Both throw DataError naming the file.
QStringList XlsSheetNames(const QString &path);
SheetCells ReadXlsSheet(const QString &path, int index);
QStringList XlsxSheetNames(const QString &path);
SheetCells ReadXlsxSheet(const QString &path, int index);

} // namespace zira::workbook
