// The reader of dBase IV tables through shapelib's DBF API.
#pragma once

#include "sources/source_reader.h"

#include <QString>

#include <memory>

namespace zira {

// Opens `path` (character, numeric, float, logical and date fields; text in
// the file's code page). Edits rewrite the table atomically. Throws DataError.
std::unique_ptr<SourceReader> OpenDBaseReader(const QString &path);

} // namespace zira
