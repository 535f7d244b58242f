// The export writer: every record of an open dataset into a new file whose
// kind follows the target's extension — XLS (our BIFF8 writer), XLSX
// (libxlsxwriter), TXT (fixed width), CSV (";"), DBF (shapelib) — or into
// the archive file (KPX) that the archive delivery sends to the vendor.
#pragma once

#include "common/message.h"
#include "dataset/dataset.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace zira {

class TDados;

// The archive's number options, the staging Opcoes fields opc_PontoDecimal
// and opc_Preco.
// Told of each archive field whose text code page 1252 could not hold as it
// was (its nearest characters were written): the record (from 1), the
// field's label and the text.
using ReplacedText = std::function<void(int record, const QString &field, const QString &text)>;

struct ExportOptions {
    bool pontoDecimal = true; // write "." as the decimal mark; false: digits only
    int preco = 2;            // decimals of money values, 0 to 4
    ReplacedText replaced;
};

// Writes every record of `data` (open) into `targetFile` by its extension:
// XLS, XLSX, TXT, CSV, DBF or KPX, letter case ignored. Columns are the
// visible fields in field order (the archive: visible data fields, and the
// hidden product of a price or stock line), named by `colNames`
// ("field=column" entries) or the field name, cleaned and without the
// table's field prefix. The file appears whole or not at all:
// it is written beside the target and renamed over it. The archive is
// written under the CSV name, then moved to the KPX name, replacing an
// older archive there.
// Returns true when every record was written (and there was at least one).
// *eMessage gets the outcome: "Arquivo <full path> criado!", the error, or
// the note that there was nothing to export. Errors are shown through `sink`
// (may be null) as error boxes; success as an information box, except for
// the archive and for "-backup.xls" workbooks. An empty dataset writes
// nothing and shows nothing.
bool ExportData(Dataset &data, const QString &targetFile, const QStringList &colNames,
                const ExportOptions &options, MessageSink *sink, QString *eMessage, int *rowsWritten = nullptr);

// The same, with the archive options read from the staging Opcoes row of
// `dados`, re-read first, when the target is an archive.
bool ExportData(TDados &dados, Dataset &data, const QString &targetFile, const QStringList &colNames,
                MessageSink *sink, QString *eMessage, const ReplacedText &replaced = {});

// The archive's text of an integer: zero-filled to `width` after the sign
// ("-003" for -3 in 4); never cut; width 0 gives the plain digits.
QString ArchiveIntegerText(qint64 value, int width);

// The archive's text of a decimal number with `decimals` places, zero-filled
// to `width` after the sign ("-0012.50" for -12.5 in 8). With pontoDecimal
// the mark is "."; without it only the digits remain, left-filled with "0"
// to the width, the sign kept before them ("-0001250"). Digits are never
// cut, whatever the width.
QString ArchiveDecimalText(double value, int width, int decimals, bool pontoDecimal);

} // namespace zira
