// Readers of Excel workbooks: xls (BIFF) through FreeXL, xlsx through our
// own reader of the zipped XML. Workbooks are read-only.
#pragma once

#include "sources/source_reader.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace zira {

// The sheets of a workbook in workbook order, named as project files keep
// them: "Plan1$", and "'Minha planilha$'" for a name that is not an
// identifier (quotes inside doubled).
// Throws DataError with the reader's message.
QStringList ListWorkbookSheets(const QString &path);

// Opens one sheet, named as ListWorkbookSheets names it (the bare name
// "Plan1" is accepted too). The first row holds the column names.
// Throws DataError.
std::unique_ptr<SourceReader> OpenWorkbookReader(const QString &path, const QString &sheet);

} // namespace zira
