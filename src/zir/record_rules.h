// The record rules of the import target tables that need no database: the
// next code of a table, the client-code reservation step, the price formats
// of a precision, the states list, the change-log letter and the null
// clearing of a record. TDados (tdados.h) binds them, with the rules that do
// need the staging database, to its table datasets' events.
#pragma once

#include "dataset/dataset.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace zira {

// The code after the greatest stored code: only its digits are kept, `empty`
// ("0000", "000000") stands for a table without digits, and the result is
// ProximoCodigo of that. Empty when the result is longer than `width`.
QString NextTableCode(const QVariant &maxCode, const QString &empty, int width);

// One step of the client-code reservation over the stored counter
// `opc_MaiorCodCliente` (NULL allowed): the candidate is ProximoCodigo of
// the trimmed counter ("000000" when empty). Returns the candidate when it
// fits `width` and sorts after the stored counter padded on the left with
// "0" to its length; else empty: the counter must stay as it is.
QString NextClientCode(const QVariant &storedCounter, int width = 20);

// The counter a seed from the stored client codes gives: the digits of the
// greatest code, when they sort after the stored counter (NULL allowed)
// padded to their length; else empty (nothing to store).
QString ClientCodeSeed(const QVariant &maxCode, const QVariant &storedCounter);

// Display and edit formats of the percent, price and total fields for a
// price precision of `decimals` places (0…4; values outside are clamped).
struct PrecisionFormats {
    QString percentDisplay, percentEdit;
    QString priceDisplay, priceEdit;
    QString totalDisplay, totalEdit;
};
PrecisionFormats FormatsForPrecision(int decimals);

// The fields each format applies to, as (table, field).
QList<QPair<QString, QString>> PercentFields();
QList<QPair<QString, QString>> PriceFields();

// The 27 states appended to an empty Estados table: (uf_Sigla, uf_Nome).
QList<QPair<QString, QString>> EstadosIniciais();

// Change-log letter of a post or delete: "I" inserted, "E" deleted, "A"
// modified or unchanged.
QString LogLetter(UpdateStatus status);

// Null clearing of the current record (edit or insert state): empty text
// becomes NULL, NULL numbers 0, NULL booleans false, a null date
// (DataNula) NULL. Auto-numbers, dates and times without the other part,
// wide memos and lookups are left alone. No field check runs.
void ClearNulls(Dataset &dataset);

} // namespace zira
