// What a reader of one source table offers: typed columns in file order and
// random access to its rows by index. The readers (text, dBase, xls, xlsx)
// implement it; SourceDataset puts the dataset interface on top.
#pragma once

#include "dataset/field_type.h"
#include "dataset/record_buffer.h"

#include <QList>
#include <QString>

#include <memory>

namespace zira {

class SourceReader {
public:
    virtual ~SourceReader() = default;

    // Columns in file order: name, kind and size (characters for text).
    virtual QList<FieldDef> columns() const = 0;
    virtual int rowCount() const = 0;
    // Loads row `row` (0-based) into `out`, one slot per column, in storage
    // form: text as UTF-8, integers, doubles, booleans as 0/1, dates as the
    // canonical date-time text; an empty field is NULL. Throws DataError.
    virtual void readRow(int row, RecordBuffer &out) = 0;

    // Fields of row `row` as the file holds them, and of the header line:
    // delimited text with a header only; -1 where a reader does not tell.
    virtual int recordFields(int /*row*/) { return -1; }
    virtual int headerFields() const { return -1; }

    // Whether the reader can change its file (the file's permissions are
    // checked by the caller). Workbooks never can.
    virtual bool canWrite() const { return false; }
    // Edits, values in storage form for every column. A reader may keep them
    // pending until flush(), which writes the file atomically; row indexes
    // after a deleted row shift down by one. Throw DataError.
    virtual void updateRow(int row, const RecordBuffer &values);
    virtual int appendRow(const RecordBuffer &values);
    virtual void deleteRow(int row);
    // When flush fails, the edits since the last flush are dropped (the file
    // stays as it was) and it throws DataError.
    virtual void flush() {}

    // The decimal mark the file's own description gives its numbers; none
    // when it gives none.
    virtual QChar decimalSymbol() const { return {}; }
};

// The field of a Schema.ini column key ("Text", "Long", "Double", "DateTime",
// ...; letter case ignored). The narrow words (Byte, Short, Single) read as
// 64-bit integers and doubles, so no value is cut by them. Text takes the
// width as its size (255 when the width is 0). Throws DataError for a type
// word the text driver does not know.
FieldDef SourceField(const QString &name, const QString &typeWord, int width);

} // namespace zira
