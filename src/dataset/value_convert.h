// How a value becomes the storage form of a field before it is kept in a
// record buffer or bound to a statement: text within its size, integers in
// range, decimals from Brazilian or neutral notation, money to 4 decimals,
// booleans, and one canonical date-time text for storing and comparing.
#pragma once

#include "common/text.h"
#include "dataset/field_type.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace zira {

// The canonical text of a date-time (seconds precision); empty when invalid.
QString CanonicalDateTime(const QDateTime &value);

// Reads a date or date-time written "dd/MM/yyyy" (day and month of one or two
// digits) or ISO ("yyyy-MM-dd"), each optionally followed by a time "HH:mm" or
// "HH:mm:ss" (ISO also with "T" and fractions of a second). Returns an
// invalid QDateTime when the text is none of these or names no real date.
QDateTime ParseDateTimeText(const QString &text);

// The decimal mark of a column of numbers. Brazilian files write "," as the
// decimal mark and "." between thousands ("1.234,56"); others the reverse.
enum class DecimalMark : quint8 { Unknown, Comma, Dot };

// What one number text says about its column's mark: Comma for "2.345,67",
// "3,5" or "1.234.567"; Dot for "12.5", "3.14159", "0.500" or "1,234.5";
// Unknown for a text without marks, one that is no number, and one that
// reads either way ("1.500": *ambiguous is then set).
DecimalMark DecimalMarkHint(QStringView text, bool *ambiguous = nullptr);

// One mark for a whole column, from every value of it: the mark most of its
// values show (Comma on a tie); a column that shows none is read the
// Brazilian way, and ambiguousOnly() then tells whether a value such as
// "1.500" was read so.
class DecimalMarkVote {
public:
    void add(QStringView text);
    DecimalMark decided() const;
    bool ambiguousOnly() const { return m_comma == 0 && m_dot == 0 && m_ambiguous > 0; }
    QString ambiguousExample() const { return m_example; }

private:
    int m_comma = 0, m_dot = 0, m_ambiguous = 0;
    QString m_example;
};

// Reads a decimal number whose decimal mark is `mark`; the other mark may
// only group thousands by three digits. With Unknown the text decides: with
// both marks the later one is decimal; a lone comma is decimal; a lone dot is
// decimal unless it groups thousands ("1.234.567", and "1.500" as Brazilian
// files mean it). Blanks around and a leading sign are allowed. Sets *ok.
double ParseDecimal(const QString &text, DecimalMark mark, bool *ok);
inline double ParseDecimal(const QString &text, bool *ok) { return ParseDecimal(text, DecimalMark::Unknown, ok); }

// A number text read with its column's mark: a qlonglong when it has no
// fraction and fits, else a double; an invalid QVariant when it is no number
// under that mark.
QVariant NumberFromText(const QString &text, DecimalMark mark);

// Reads a boolean text: "1"/"0", "true"/"false", "S"/"N", "Sim"/"Não"
// ("Nao" too), any letter case. Sets *ok.
bool ParseBoolean(const QString &text, bool *ok);

// The storage form of `value` for `field`:
// - text kinds and memos: QString, at most the declared size (a longer text
//   is an error, never cut here: the caller decides about truncation);
// - integer kinds: qlonglong within the kind's range (TINYINT 0…255,
//   SMALLINT, INT, …); a decimal with a fraction is an error;
// - floats: double; money and BCD: double rounded to 4 decimals;
// - booleans: bool; date, time and date-time kinds: the canonical text.
// A null value (a null QString too), and an empty or blank text for any
// non-text kind, give a null QVariant; an empty text stays empty for text kinds. Kinds without a
// conversion (bytes, GUID, …) pass unchanged. Throws ConversionError
// (common/text.h) with a Portuguese message naming the field's label.
QVariant ConvertValue(const FieldDef &field, const QVariant &value);

// The storage form of a value read back from the database: like
// ConvertValue, but a value that does not convert is kept as it came.
QVariant FromDatabase(const FieldDef &field, const QVariant &value);

// The value to bind for a stored value (booleans as 1/0).
QVariant ToDatabase(const FieldDef &field, const QVariant &stored);

// The storage form of a column default written as SQL text ("0", "1",
// "'Entrega'", "NULL"); a null QVariant when there is none or it does not
// convert.
QVariant DefaultFromSql(const FieldDef &field, const QString &sqlDefault);

} // namespace zira
