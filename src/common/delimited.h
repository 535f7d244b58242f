// One field of a delimited line (the export and archive files, the rejected
// records, text sources written back, the run log's relation line): enclosed
// in double quotes with inner quotes doubled when the field needs it, as
// every reader of these files splits them.
#pragma once

#include <QString>
#include <QStringView>

#include <string>

namespace zira {

// When a field goes in quotes. Every rule but Always quotes a field holding
// the delimiter, a double quote, CR or LF, which would otherwise split wrong.
enum class QuoteWhen {
    Always,     // every field: the text columns of an export and of the archive
    Needed,     // only a field that would split wrong
    EdgeBlanks, // also one that starts or ends with a blank (QChar::isSpace):
                // the text reader trims blanks around an unquoted value
    AnyBlank,   // also one holding a blank or control character (up to U+0020)
                // anywhere: the run log's relation line
};

// Whether `field` goes in quotes under `when`.
bool NeedsQuotes(QStringView field, QChar delimiter, QuoteWhen when);

// Appends `field` to `line`, in quotes with inner quotes doubled when `when`
// asks for them. The delimiter before the field is the caller's. Returns
// whether the field was quoted.
bool AppendDelimitedField(QString &line, QStringView field, QChar delimiter, QuoteWhen when);

// The byte form for UTF-8 text written in code page 1252 (the archive): the
// same rules judged on the UTF-8 bytes, the field converted as
// AppendCp1252FromUtf8 converts it, with no QString in between unless the
// bytes are malformed. `delimiter` is an ASCII byte.
bool NeedsQuotesUtf8(const char *utf8, qsizetype n, char delimiter, QuoteWhen when);
// Returns whether it quoted; *exact (when given) says whether every
// character had its own byte.
bool AppendDelimitedFieldCp1252(std::string &line, const char *utf8, qsizetype n, char delimiter, QuoteWhen when,
                                bool *exact = nullptr);

} // namespace zira
