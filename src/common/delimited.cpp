#include "common/delimited.h"

#include "common/codepage.h"

#include <cstdint>

namespace zira {

namespace {

// Whether a code unit of the field would split the line (or, with
// `anyBlank`, is a blank or control character). Every character tested is
// ASCII, so UTF-8 bytes and UTF-16 units are judged alike.
template <typename Unit>
bool holdsSplitter(const Unit *p, qsizetype n, char32_t delimiter, bool anyBlank)
{
    for (qsizetype i = 0; i < n; ++i) {
        const char32_t c = p[i];
        if (c == delimiter || c == U'"' || c == U'\r' || c == U'\n' || (anyBlank && c <= U' '))
            return true;
    }
    return false;
}

// The code point of the well-formed UTF-8 sequence that takes exactly the
// `n` bytes at `p`; U+FFFD (not a blank) for anything else.
char32_t decodeOne(const uint8_t *p, qsizetype n)
{
    const int length = p[0] < 0x80 ? 1 : p[0] >= 0xC2 && p[0] < 0xE0 ? 2 : p[0] >= 0xE0 && p[0] < 0xF0 ? 3
                                       : p[0] >= 0xF0 && p[0] < 0xF5   ? 4
                                                                       : 0;
    if (length == 0 || length != n)
        return U'\uFFFD';
    if (length == 1)
        return p[0];
    char32_t cp = p[0] & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return U'\uFFFD';
        cp = cp << 6 | (p[k] & 0x3F);
    }
    constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000}; // below these a form is overlong
    return cp < shortest[length] ? U'\uFFFD' : cp;
}

bool edgeBlankUtf8(const uint8_t *p, qsizetype n)
{
    if (n == 0)
        return false;
    qsizetype first = 1;
    while (first < n && first < 4 && (p[first] & 0xC0) == 0x80)
        ++first;
    qsizetype last = n - 1;
    while (last > 0 && n - last < 4 && (p[last] & 0xC0) == 0x80)
        --last;
    return QChar::isSpace(decodeOne(p, first)) || QChar::isSpace(decodeOne(p + last, n - last));
}

} // namespace

bool NeedsQuotes(QStringView field, QChar delimiter, QuoteWhen when)
{
    if (when == QuoteWhen::Always)
        return true;
    if (holdsSplitter(field.utf16(), field.size(), delimiter.unicode(), when == QuoteWhen::AnyBlank))
        return true;
    return when == QuoteWhen::EdgeBlanks && !field.isEmpty() && (field.front().isSpace() || field.back().isSpace());
}

bool AppendDelimitedField(QString &line, QStringView field, QChar delimiter, QuoteWhen when)
{
    if (!NeedsQuotes(field, delimiter, when)) {
        line += field;
        return false;
    }
    line += QLatin1Char('"');
    // Copied in runs between the quotes, each quote written twice.
    qsizetype from = 0;
    for (qsizetype q = field.indexOf(QLatin1Char('"')); q >= 0; q = field.indexOf(QLatin1Char('"'), from)) {
        line += field.mid(from, q + 1 - from);
        line += QLatin1Char('"');
        from = q + 1;
    }
    line += field.mid(from);
    line += QLatin1Char('"');
    return true;
}

bool NeedsQuotesUtf8(const char *utf8, qsizetype n, char delimiter, QuoteWhen when)
{
    if (when == QuoteWhen::Always)
        return true;
    const auto *p = reinterpret_cast<const uint8_t *>(utf8);
    if (holdsSplitter(p, n, char32_t(uint8_t(delimiter)), when == QuoteWhen::AnyBlank))
        return true;
    return when == QuoteWhen::EdgeBlanks && edgeBlankUtf8(p, n);
}

bool AppendDelimitedFieldCp1252(std::string &line, const char *utf8, qsizetype n, char delimiter, QuoteWhen when,
                                bool *exact)
{
    const bool quote = NeedsQuotesUtf8(utf8, n, delimiter, when);
    if (quote)
        line += '"';
    const bool all = AppendCp1252FromUtf8(line, utf8, n, quote);
    if (exact)
        *exact = all;
    if (quote)
        line += '"';
    return quote;
}

} // namespace zira
