// The structure of the open source as the Fields page shows it (name,
// Portuguese type, width per column) and, for a fixed-width text source, its
// rewrite into the Schema.ini section from edited rows.
#pragma once

#include "sources/source_detect.h"

#include <QList>
#include <QString>

namespace zira {

class Dataset;

struct StructureRow {
    QString name;
    QString type;  // "Texto", "Inteiro", "Lógico", "Numérico", "Data/Hora", "Memorando"
    QString width; // the grid's text; may be empty or not a number
};

// The six types of the editor's list, in its order.
QStringList StructureTypes();

// One row per field of the open source. The width of a fixed-width source
// is the one written in its Col key; any other source shows GetDataSize.
QList<StructureRow> StructureRows(const Dataset &source, const SourceState &state);

// Whether the structure may be edited: a fixed-width text source.
bool StructureEditable(const SourceState &state);

// The Schema.ini type word of a row: Inteiro by width (Byte, Short, Long),
// Numérico by width (Single, Double). `width` is the row's width, 50 when it
// is not a number.
QString TypeWordOf(const QString &type, int width);

// Name of a column inserted when the grid will hold `rowsAfterInsert` rows:
// "F<n>" with the first n from there that no field of the source has.
QString NewColumnName(int rowsAfterInsert, const QStringList &sourceFields);

// Rewrites the section of the fixed-width source from `rows`: Format, the
// section's CharacterSet and ColNameHeader kept, Col1..ColN, and a filler
// column up to the longest line. With no rows the default structure is
// written again and the function returns "Estrutura padrão refeita!" (else
// an empty text). Throws DataError when Schema.ini cannot be written.
QString RewriteSchema(const SourceState &state, const QList<StructureRow> &rows);

} // namespace zira
