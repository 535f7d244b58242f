// Code page 1252 and UTF-8 checks: the encodings of the files customers
// supply, of INI files that are not valid UTF-8, and of stored passwords.
#pragma once

#include <QByteArray>
#include <QString>

#include <string>

namespace zira {

// Code page 1252 (Windows Latin 1). Every byte decodes to one character; the
// five bytes the code page leaves undefined decode to the C1 control of the
// same value, as Windows does, so decoding never loses a byte.
QString DecodeCp1252(const QByteArray &bytes);
// Encodes `text` in code page 1252. Returns false (and leaves `out` untouched)
// when a character has no byte in the code page.
bool EncodeCp1252(const QString &text, QByteArray &out);
// The bytes of one character in code page 1252; for a character the page
// lacks, the nearest it has (its letter without the accent: "ż" gives "z",
// "Ł" gives "L"), and "?" only when there is none.
QByteArray NearestCp1252(char32_t c);
// The same for text that must be written whatever it holds: each character
// the code page lacks becomes its nearest one (surrogate pairs count as one).
QByteArray EncodeCp1252Lossy(const QString &text);
// Appends UTF-8 `utf8` to `out` in code page 1252, as EncodeCp1252Lossy
// would write the decoded text, with every '"' doubled when `doubleQuotes`
// (inside a quoted field: AppendDelimitedFieldCp1252 of common/delimited.h).
// The bytes never pass through a QString unless they are malformed. Returns
// false when a character had to be replaced.
bool AppendCp1252FromUtf8(std::string &out, const char *utf8, qsizetype n, bool doubleQuotes);
// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence at the end).
bool IsValidUtf8(const QByteArray &bytes);
// Position of the first byte where `data` stops being well-formed UTF-8
// (as IsValidUtf8 judges it); -1 when all of it is.
qsizetype FirstInvalidUtf8(const char *data, qsizetype n);

} // namespace zira
