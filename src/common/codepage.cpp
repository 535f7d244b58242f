#include "common/codepage.h"

#include <QList>

#include <cstdint>
#include <cstring>

namespace zira {

namespace {

// Bytes 0x80..0x9F of code page 1252; the rest of the page is Latin 1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The byte 0x80..0x9F that stands for `c`; -1 when the page has none.
int highByteOf(char32_t c)
{
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == c)
            return 0x80 + i;
    }
    return -1;
}

// The byte of `c` in the page; -1 when it has none.
int byteOf(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return int(c);
    return highByteOf(c);
}

// Letters and marks that Unicode does not decompose, with their nearest
// character in the page.
struct Near {
    char32_t from;
    char to;
};
constexpr Near kNear[] = {
    {0x0110, 'D'}, {0x0111, 'd'}, {0x0126, 'H'}, {0x0127, 'h'}, {0x0131, 'i'}, {0x0141, 'L'},
    {0x0142, 'l'}, {0x0166, 'T'}, {0x0167, 't'}, {0x0180, 'b'}, {0x0197, 'I'}, {0x01B5, 'Z'},
    {0x01B6, 'z'}, {0x0268, 'i'}, {0x2010, '-'}, {0x2011, '-'}, {0x2012, '-'}, {0x2015, '-'},
    {0x2032, '\''}, {0x2033, '"'}, {0x2212, '-'},
};

// The nearest bytes for a character outside the page: its decomposition
// without the accents (ż gives z, ﬁ gives fi), a letter of the table above
// (Ł gives L); empty when there is none.
void appendNearest(QByteArray &out, char32_t c, int depth = 0)
{
    for (const Near &n : kNear) {
        if (n.from == c) {
            out += n.to;
            return;
        }
    }
    if (depth > 3 || c > 0x10FFFF)
        return;
    const QString parts = QChar::decomposition(c);
    for (const char32_t p : parts.toUcs4()) {
        const int b = byteOf(p);
        if (b >= 0)
            out += char(b);
        else if (QChar::category(p) != QChar::Mark_NonSpacing && QChar::category(p) != QChar::Mark_Enclosing
                 && QChar::category(p) != QChar::Mark_SpacingCombining)
            appendNearest(out, p, depth + 1);
    }
}

} // namespace

QByteArray NearestCp1252(char32_t c)
{
    const int b = byteOf(c);
    if (b >= 0)
        return QByteArray(1, char(b));
    QByteArray out;
    appendNearest(out, c);
    return out.isEmpty() ? QByteArray("?") : out;
}

QString DecodeCp1252(const QByteArray &bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        *d++ = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return out;
}

bool EncodeCp1252(const QString &text, QByteArray &out)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char *d = bytes.data();
    const char16_t *u = reinterpret_cast<const char16_t *>(text.constData());
    for (qsizetype k = 0, n = text.size(); k < n; ++k) {
        const char16_t c = u[k];
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            d[k] = char(c);
            continue;
        }
        const int high = highByteOf(c);
        if (high < 0)
            return false;
        d[k] = char(high);
    }
    out = bytes;
    return true;
}

QByteArray EncodeCp1252Lossy(const QString &text)
{
    QByteArray out;
    if (EncodeCp1252(text, out))
        return out;
    out.clear();
    for (const char32_t cp : text.toUcs4())
        out += NearestCp1252(cp);
    return out;
}

bool AppendCp1252FromUtf8(std::string &out, const char *utf8, qsizetype n, bool doubleQuotes)
{
    if (FirstInvalidUtf8(utf8, n) >= 0) {
        // Malformed bytes decode the way QString reads them, replacement
        // characters and all.
        const QString text = QString::fromUtf8(utf8, n);
        QByteArray bytes = EncodeCp1252Lossy(text);
        if (doubleQuotes)
            bytes.replace('"', "\"\"");
        out.append(bytes.constData(), size_t(bytes.size()));
        return false;
    }
    bool exact = true;
    const auto *p = reinterpret_cast<const uint8_t *>(utf8);
    // Room for the worst case (every byte a doubled quote), cut back after.
    const size_t start = out.size();
    out.resize(start + size_t(doubleQuotes ? 2 * n : n));
    char *d = out.data() + start;
    qsizetype i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            if (b == '"' && doubleQuotes)
                *d++ = '"';
            *d++ = char(b);
            ++i;
            continue;
        }
        char32_t cp;
        if (b < 0xE0) {
            cp = char32_t(b & 0x1F) << 6 | (p[i + 1] & 0x3F);
            i += 2;
        } else if (b < 0xF0) {
            cp = char32_t(b & 0x0F) << 12 | char32_t(p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
            i += 3;
        } else {
            cp = char32_t(b & 0x07) << 18 | char32_t(p[i + 1] & 0x3F) << 12 | char32_t(p[i + 2] & 0x3F) << 6
                 | (p[i + 3] & 0x3F);
            i += 4;
        }
        if (cp >= 0xA0 && cp <= 0xFF) {
            *d++ = char(cp);
            continue;
        }
        const int high = highByteOf(cp);
        if (high >= 0) {
            *d++ = char(high);
            continue;
        }
        // The nearest character may take more bytes than the UTF-8 form
        // had room for ("ﬁ" gives "fi"): the line grows as needed.
        exact = false;
        const QByteArray near = NearestCp1252(cp);
        const size_t at = size_t(d - out.data());
        const size_t left = size_t(doubleQuotes ? 2 * (n - i) : (n - i));
        out.resize(at + size_t(near.size()) * (doubleQuotes ? 2 : 1) + left);
        d = out.data() + at;
        for (const char c : near) {
            if (c == '"' && doubleQuotes)
                *d++ = '"';
            *d++ = c;
        }
    }
    out.resize(size_t(d - out.data()));
    return exact;
}

qsizetype FirstInvalidUtf8(const char *data, qsizetype n)
{
    const auto *p = reinterpret_cast<const uint8_t *>(data);
    qsizetype i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: the common case of these files.
        if (n - i >= 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if ((w & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const uint8_t b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int extra;
        uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            if (b == 0xE0)
                lo = 0xA0; // overlong
            else if (b == 0xED)
                hi = 0x9F; // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            if (b == 0xF0)
                lo = 0x90; // overlong
            else if (b == 0xF4)
                hi = 0x8F; // above U+10FFFF
        } else {
            return i;
        }
        if (n - i <= extra || p[i + 1] < lo || p[i + 1] > hi)
            return i;
        for (int k = 2; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return i;
        }
        i += extra + 1;
    }
    return -1;
}


bool IsValidUtf8(const QByteArray &bytes)
{
    return FirstInvalidUtf8(bytes.constData(), bytes.size()) < 0;
}

} // namespace zira
