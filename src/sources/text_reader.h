// The reader of delimited and fixed-width text files, steered by a layout
// that the caller reads from the file's Schema.ini section.
#pragma once

#include "sources/source_reader.h"

#include <QChar>
#include <QList>
#include <QString>

#include <memory>

namespace zira {

// The most columns a text layout may have.
inline constexpr int MaxTextColumns = 4096;

// One Col key: "CODIGO Text Width 7" -> name, type word, width.
struct TextColumn {
    QString name;
    QString typeWord = QStringLiteral("Text");
    int width = 0;
};

struct TextLayout {
    bool fixed = false;                  // FixedLength: cut by the columns' widths
    QChar delimiter = QLatin1Char('\t'); // delimited files
    // Code page of the bytes: 1252 (ANSI), 850 (OEM), 65001 (UTF-8),
    // 1200 / 1201 (UTF-16 little / big endian, "Unicode"), or any other
    // code page number the system's converters know.
    int codePage = 1252;
    // The first line holds column names (ColNameHeader).
    bool header = true;
    // Col keys in key order. Delimited: they name and type the first
    // columns, the header names the rest (as text). Fixed width: they are
    // the columns.
    QList<TextColumn> columns;
    // DecimalSymbol of the file's section: the decimal mark of every number
    // column; none: each column's own values decide it.
    QChar decimalSymbol;
};

// Opens and indexes `path` (one record per line; a quoted field of a
// delimited file may hold line breaks). Throws DataError with a Portuguese
// message naming the file and what is wrong (unreadable, not text, a broken
// quote, a line over 1 MB, a code page it cannot decode, a layout without
// columns). The bytes are read whole at opening; a row read after another
// program changed the file throws DataError naming it.
std::unique_ptr<SourceReader> OpenTextReader(const QString &path, const TextLayout &layout);

} // namespace zira
