// The browse page's data: the fields of a staging table offered for the
// filter, the read-only query the grid shows (all rows, or those whose chosen
// field contains the typed text; sorted by a clicked column or by the
// table's own order) and the record count caption. Table and field names
// reach SQL text only as the staging schema stores them; typed text is
// always a bound value.
#pragma once

#include <QList>
#include <QString>

#include <memory>

namespace zira {

class QueryDataset;
class TDados;

struct BrowseField {
    QString name;  // the column
    QString label; // its display name, as the user chooses it
};

// The fields of `tableName` the filter offers: stored (not looked up) and
// visible, in the order of the data module's table dataset (the catalogue's),
// with its labels. A table outside the catalogue offers its columns by name.
// Empty when the staging database has no such table.
QList<BrowseField> BrowseFields(TDados &dados, const QString &tableName);

struct BrowseFilter {
    bool enabled = false; // whether the filter applies at all
    QString field;        // the chosen field's name; empty when none is chosen
    QString value;        // the text the field is compared with
};

struct BrowseSort {
    QString field;        // empty: the table's own order
    bool descending = false;
};

// The sort after a click on the title of `field`'s column: the same column
// flips its order, another one sorts ascending. An empty name changes nothing.
BrowseSort NextBrowseSort(const BrowseSort &current, const QString &field);

// Opens a read-only query over every stored column of `tableName`.
// With the filter on and a field chosen, a non-empty value keeps the rows
// whose field contains it: every letter compared without case (accented ones
// too), "%" and "_" as typed. The order: the sort's column when given, then
// the filter's field when one is chosen, then the table's own order (its
// dataset's sort order, then its key). With the filter on and no field
// chosen, nothing is filtered. The columns take the table's labels,
// visibility and formats (GetFieldsDisplay). Throws DataError for a table or
// field the staging database lacks, or when the query fails.
std::unique_ptr<QueryDataset> OpenBrowseQuery(TDados &dados, const QString &tableName,
                                              const BrowseFilter &filter = {}, const BrowseSort &sort = {});

// "%d registros selecionados", "apenas 1 registro selecionado" or
// "nenhum registro selecionado".
QString RecordCountCaption(int count);

} // namespace zira
