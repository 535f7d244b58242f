/*
 * Converts file bytes in one code page to UTF-8 and back, choosing at construction among five
 * kinds. UTF-8 is copied as is, and UTF-16 in either byte order is decoded by hand. Windows-1252
 * and other single-byte pages go through a 256-entry table of UTF-8 forms with a reverse map.
 * Double-byte pages go through iconv handles kept open. The table is filled by probing iconv with
 * each byte alone, which also marks lead bytes and rejects stateful pages. DetectBom and useBom
 * can switch the kind afterwards, and firstInvalid, advance and encode each follow the current
 * kind.
 */
#include "sources/text_codec.h"

#include "common/codepage.h"
#include "dataset/dataset.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace zira {

namespace {

// One 2-byte unit gives up to 3 UTF-8 bytes, which is 1.5 per byte, rounded up to 2; a 4-byte
// surrogate pair gives 4.
constexpr uint8_t kUtf16Max = 2; // a 2-byte unit takes at most 3 UTF-8 bytes

iconv_t handle(void *cd)
{
    return static_cast<iconv_t>(cd);
}

// iconv_open fails with (iconv_t)-1, the same value the constructor puts in both handles before
// anything is opened.
bool isOpen(iconv_t cd)
{
    return cd != reinterpret_cast<iconv_t>(-1);
}

// Writes the UTF-8 form of c into d, which needs room for 4 bytes, and returns the count; e.g.
// 0xE9 gives 0xC3 0xA9. No range check is made.
int putUtf8(char32_t c, char *d)
{
    if (c < 0x80) {
        d[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        d[0] = char(0xC0 | (c >> 6));
        d[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        d[0] = char(0xE0 | (c >> 12));
        d[1] = char(0x80 | ((c >> 6) & 0x3F));
        d[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    d[0] = char(0xF0 | (c >> 18));
    d[1] = char(0x80 | ((c >> 12) & 0x3F));
    d[2] = char(0x80 | ((c >> 6) & 0x3F));
    d[3] = char(0x80 | (c & 0x3F));
    return 4;
}

// The names glibc knows for the Windows numbers that are not "CP<n>".
QByteArray iconvName(int codePage)
{
    switch (codePage) {
    case 20127: return "ANSI_X3.4-1968";
    case 28591: case 28592: case 28593: case 28594: case 28595: case 28596: case 28597: case 28598: case 28599:
        // These numbers map by offset: 28592 - 28590 gives ISO-8859-2.
        return "ISO-8859-" + QByteArray::number(codePage - 28590);
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 10000: return "MACINTOSH";
    // Any other number becomes "CP<n>"; loadTable learns from iconv_open whether iconv knows it.
    default: return "CP" + QByteArray::number(codePage);
    }
}

} // namespace

TextCodec::TextCodec(int codePage, const QString &file) : m_codePage(codePage)
{
    // -1 marks a handle as not opened, so the destructor closes only what loadTable opened; only
    // double-byte pages open them.
    m_toUtf8 = reinterpret_cast<void *>(-1);
    m_fromUtf8 = reinterpret_cast<void *>(-1);
    switch (codePage) {
    case 65001:
        m_kind = Kind::Utf8;
        m_maxUtf8PerByte = 1;
        return;
    case 1200:
    case 1201:
        m_kind = codePage == 1200 ? Kind::Utf16LE : Kind::Utf16BE;
        m_maxUtf8PerByte = kUtf16Max;
        return;
    case 1252: {
        // Our own table: the five bytes the code page leaves undefined read as
        // the C1 controls, as Windows reads them.
        QByteArray all(256, Qt::Uninitialized);
        for (int b = 0; b < 256; ++b)
            all[b] = char(b);
        // decoded.at(b) takes one UTF-16 unit per byte, so each entry is below 0x10000 and fits in
        // 3 UTF-8 bytes.
        const QString decoded = DecodeCp1252(all);
        for (int b = 0; b < 256; ++b) {
            const char32_t c = decoded.at(b).unicode();
            m_table[size_t(b)].length = uint8_t(putUtf8(c, m_table[size_t(b)].bytes));
            m_encode.emplace(c, uint8_t(b));
        }
        m_maxUtf8PerByte = 3;
        return;
    }
    default:
        loadTable(file);
    }
}

TextCodec::~TextCodec()
{
    if (isOpen(handle(m_toUtf8)))
        iconv_close(handle(m_toUtf8));
    if (isOpen(handle(m_fromUtf8)))
        iconv_close(handle(m_fromUtf8));
}

void TextCodec::loadTable(const QString &file)
{
    const QByteArray name = iconvName(m_codePage);
    if (m_codePage <= 0)
        throw DataError(QStringLiteral("Página de código %1 desconhecida para o arquivo %2.")
                            .arg(m_codePage)
                            .arg(QDir::toNativeSeparators(file)));
    iconv_t cd = iconv_open("UTF-32LE", name.constData());
    if (!isOpen(cd))
        throw DataError(QStringLiteral("Página de código %1 desconhecida para o arquivo %2.")
                            .arg(m_codePage)
                            .arg(QDir::toNativeSeparators(file)));
    // Every byte alone: a character, an undefined byte, or the first byte of
    // a longer one. A byte that gives nothing is a shift of a stateful page,
    // whose lines cannot be read one by one.
    bool lead = false;
    bool stateful = false;
    int maxUtf8 = 1;
    for (int b = 0; b < 256 && !stateful; ++b) {
        // Resetting the state before each byte makes every probe start from the initial shift
        // state, so one byte's result does not carry into the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char in = char(b);
        char *ip = &in;
        size_t il = 1;
        char32_t out[8];
        char *op = reinterpret_cast<char *>(out);
        size_t ol = sizeof out;
        if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1)) {
            // EINVAL means the byte starts an incomplete sequence: it is a lead byte, and its
            // entry stays empty. Any other error leaves the byte undefined.
            if (errno == EINVAL) {
                m_lead[size_t(b)] = 1;
                lead = true;
            }
            continue;
        }
        // Flushes output that iconv holds back after the byte, so a buffered character still
        // counts.
        iconv(cd, nullptr, nullptr, &op, &ol);
        const size_t n = (sizeof out - ol) / sizeof(char32_t);
        if (n == 0) {
            stateful = true;
            break;
        }
        Utf8Char &e = m_table[size_t(b)];
        char buf[32];
        int len = 0;
        for (size_t k = 0; k < n; ++k)
            len += putUtf8(out[k], buf + len);
        if (len > int(sizeof e.bytes))
            continue; // no such page; left undefined rather than cut
        std::memcpy(e.bytes, buf, size_t(len));
        e.length = uint8_t(len);
        maxUtf8 = std::max(maxUtf8, len);
        // Only a byte that gives exactly one code point can be found again by encode and unitOf.
        if (n == 1)
            m_encode.emplace(out[0], uint8_t(b));
    }
    iconv_close(cd);
    if (stateful)
        throw DataError(QStringLiteral("A página de código %1 não serve para arquivos texto (arquivo %2).")
                            .arg(m_codePage)
                            .arg(QDir::toNativeSeparators(file)));
    // A single undefined byte clears m_allDefined; while it stays set, firstInvalid skips its
    // scan.
    for (const Utf8Char &e : m_table) {
        if (e.length == 0)
            m_allDefined = false;
    }
    if (!lead) {
        m_kind = Kind::SingleByte;
        m_maxUtf8PerByte = maxUtf8;
        return;
    }
    m_kind = Kind::DoubleByte;
    // 4 is the length of the longest UTF-8 character.
    m_maxUtf8PerByte = 4;
    m_toUtf8 = iconv_open("UTF-8", name.constData());
    m_fromUtf8 = iconv_open(name.constData(), "UTF-8");
    if (!isOpen(handle(m_toUtf8)) || !isOpen(handle(m_fromUtf8)))
        throw DataError(QStringLiteral("Página de código %1 desconhecida para o arquivo %2.")
                            .arg(m_codePage)
                            .arg(QDir::toNativeSeparators(file)));
}

// The single storage unit of one character, or -1 when it has none: UTF-8 only ASCII, UTF-16 any
// non-surrogate below 0x10000, and the table kinds only code points that a single byte gives.
int64_t TextCodec::unitOf(char32_t c) const
{
    switch (m_kind) {
    case Kind::Utf8:
        return c < 0x80 ? int64_t(c) : -1;
    case Kind::Utf16LE:
    case Kind::Utf16BE:
        return c < 0x10000 && (c < 0xD800 || c > 0xDFFF) ? int64_t(c) : -1;
    case Kind::SingleByte:
    case Kind::DoubleByte: {
        const auto it = m_encode.find(c);
        return it == m_encode.end() ? -1 : int64_t(it->second);
    }
    }
    return -1;
}

QByteArray TextCodec::unitBytes(uint32_t unit) const
{
    // UTF-16LE puts the low byte first, e.g. 0x002C gives 2C 00; the other kinds take the low byte
    // alone.
    const char lo = char(unit & 0xFF), hi = char(unit >> 8);
    switch (m_kind) {
    case Kind::Utf16LE: return QByteArray(1, lo) + hi;
    case Kind::Utf16BE: return QByteArray(1, hi) + lo;
    default: return QByteArray(1, lo);
    }
}

qsizetype TextCodec::toUtf8(const uint8_t *p, qsizetype n, char *out) const
{
    char *d = out;
    switch (m_kind) {
    case Kind::Utf8:
        std::memcpy(out, p, size_t(n));
        return n;
    case Kind::SingleByte: {
        const uint8_t *end = p + n;
        for (; p < end; ++p) {
            const uint8_t b = *p;
            const Utf8Char &e = m_table[b];
            // An ASCII byte that maps to itself takes the short path. Other bytes copy the whole
            // entry slot and advance by its length, so an undefined byte (length 0) adds nothing.
            if (b < 0x80 && e.length == 1) {
                *d++ = e.bytes[0];
                continue;
            }
            std::memcpy(d, e.bytes, sizeof e.bytes);
            d += e.length;
        }
        return d - out;
    }
    case Kind::Utf16LE:
    case Kind::Utf16BE: {
        const bool le = m_kind == Kind::Utf16LE;
        const auto at = [le](const uint8_t *q) { return le ? char32_t(q[0] | q[1] << 8) : char32_t(q[1] | q[0] << 8); };
        // An odd last byte cannot form a unit and is dropped.
        const uint8_t *end = p + (n & ~qsizetype(1));
        while (p < end) {
            char32_t c = at(p);
            p += 2;
            if (c < 0x80) {
                *d++ = char(c);
                continue;
            }
            // A high surrogate followed by a low one forms one code point, e.g. D83D DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (c >= 0xD800 && c < 0xDC00 && p < end) {
                const char32_t lo = at(p);
                if (lo >= 0xDC00 && lo < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                    p += 2;
                }
            }
            // A surrogate left unpaired becomes U+FFFD.
            if (c >= 0xD800 && c < 0xE000)
                c = 0xFFFD;
            d += putUtf8(c, d);
        }
        return d - out;
    }
    case Kind::DoubleByte: {
        iconv_t cd = handle(m_toUtf8);
        // The handle is kept between calls, so its shift state is reset first.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char *ip = reinterpret_cast<char *>(const_cast<uint8_t *>(p));
        size_t il = size_t(n);
        // The room comes from utf8Bound(n), the size the caller's buffer is taken to have.
        size_t ol = size_t(utf8Bound(n));
        while (il > 0) {
            if (iconv(cd, &ip, &il, &d, &ol) != size_t(-1))
                break;
            if (errno != EILSEQ)
                break; // a cut character at the end, or no room: stop there
            ++ip; // checked before; skipped rather than trusted
            --il;
        }
        return d - out;
    }
    }
    return 0;
}

qsizetype TextCodec::firstInvalid(const uint8_t *p, qsizetype n) const
{
    switch (m_kind) {
    case Kind::Utf8:
        return FirstInvalidUtf8(reinterpret_cast<const char *>(p), n);
    case Kind::SingleByte:
        // With no undefined byte in the table, no byte can be invalid.
        if (m_allDefined)
            return -1;
        for (qsizetype i = 0; i < n; ++i) {
            if (m_table[p[i]].length == 0)
                return i;
        }
        return -1;
    case Kind::Utf16LE:
    case Kind::Utf16BE: {
        const bool le = m_kind == Kind::Utf16LE;
        const auto at = [le](const uint8_t *q) { return le ? char32_t(q[0] | q[1] << 8) : char32_t(q[1] | q[0] << 8); };
        const qsizetype even = n & ~qsizetype(1);
        for (qsizetype i = 0; i < even; i += 2) {
            const char32_t c = at(p + i);
            if (c < 0xD800 || c > 0xDFFF)
                continue;
            // A low surrogate first, or a high one with no unit after it, is invalid at offset i.
            if (c >= 0xDC00 || i + 2 >= even)
                return i;
            const char32_t lo = at(p + i + 2);
            if (lo < 0xDC00 || lo > 0xDFFF)
                return i;
            i += 2;
        }
        // An odd last byte is reported at its own offset.
        return n == even ? -1 : even;
    }
    case Kind::DoubleByte: {
        iconv_t cd = handle(m_toUtf8);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char *ip = reinterpret_cast<char *>(const_cast<uint8_t *>(p));
        size_t il = size_t(n);
        char buf[4096];
        while (il > 0) {
            char *op = buf;
            size_t ol = sizeof buf;
            // Converts in 4096-byte pieces only to find where iconv stops, and the output is
            // thrown away. E2BIG only means the piece is full, so the loop goes on; any other
            // error gives the offset where conversion stopped.
            if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1))
                break;
            if (errno != E2BIG)
                return reinterpret_cast<const uint8_t *>(ip) - p;
        }
        return -1;
    }
    }
    return -1;
}

// Moves past `chars` characters and never beyond end; e.g. UTF-8 'a', 0xC3, 0xA9, 'b' with chars 2
// stops at 'b'.
const uint8_t *TextCodec::advance(const uint8_t *p, const uint8_t *end, qint64 chars) const
{
    switch (m_kind) {
    case Kind::SingleByte:
        return end - p > chars ? p + chars : end;
    case Kind::Utf8:
        while (chars > 0 && p < end) {
            ++p;
            while (p < end && (*p & 0xC0) == 0x80)
                ++p;
            --chars;
        }
        return p;
    case Kind::Utf16LE:
    case Kind::Utf16BE: {
        const int hiByte = m_kind == Kind::Utf16LE ? 1 : 0;
        while (chars > 0 && end - p >= 2) {
            const bool high = (p[hiByte] & 0xFC) == 0xD8;
            p += 2;
            if (high && end - p >= 2 && (p[hiByte] & 0xFC) == 0xDC)
                p += 2;
            --chars;
        }
        // Fewer than 2 bytes left cannot hold a unit, so a trailing odd byte counts as consumed.
        return end - p < 2 ? end : p;
    }
    case Kind::DoubleByte:
        while (chars > 0 && p < end) {
            // A lead byte found by the probe takes the next byte with it; the check below clamps a
            // lead byte at the last position to end.
            p += m_lead[*p] ? 2 : 1;
            --chars;
        }
        return p < end ? p : end;
    }
    return end;
}

bool TextCodec::encode(QStringView text, QByteArray &out) const
{
    switch (m_kind) {
    case Kind::Utf8:
        out += text.toUtf8();
        return true;
    case Kind::Utf16LE:
    case Kind::Utf16BE: {
        const bool le = m_kind == Kind::Utf16LE;
        const qsizetype at = out.size();
        out.resize(at + text.size() * 2);
        char *d = out.data() + at;
        // Each unit is written as it stands, so surrogate pairs pass through as two units and
        // nothing can fail.
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            *d++ = char(le ? u & 0xFF : u >> 8);
            *d++ = char(le ? u >> 8 : u & 0xFF);
        }
        return true;
    }
    case Kind::SingleByte: {
        // Built apart from out, so a character with no byte leaves out unchanged when false is
        // returned.
        QByteArray bytes;
        bytes.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t c = text[i].unicode();
            // The reverse map holds code points, so a surrogate pair is looked up as one.
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text[i], text[i + 1]);
                ++i;
            }
            const auto it = m_encode.find(c);
            if (it == m_encode.end())
                return false;
            bytes.append(char(it->second));
        }
        out += bytes;
        return true;
    }
    case Kind::DoubleByte: {
        QByteArray utf8 = text.toUtf8();
        iconv_t cd = handle(m_fromUtf8);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        QByteArray bytes(utf8.size() * 2 + 8, Qt::Uninitialized);
        char *ip = utf8.data();
        size_t il = size_t(utf8.size());
        char *op = bytes.data();
        size_t ol = size_t(bytes.size());
        // The second call writes any closing shift sequence; if either call fails, out stays
        // unchanged.
        if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || iconv(cd, nullptr, nullptr, &op, &ol) == size_t(-1))
            return false;
        bytes.resize(op - bytes.data());
        out += bytes;
        return true;
    }
    }
    return false;
}

// Only UTF-16 files get a byte order mark when new; UTF-8 and code-page files get none.
QByteArray TextCodec::newFileBom() const
{
    switch (m_kind) {
    case Kind::Utf16LE: return QByteArray("\xFF\xFE", 2);
    case Kind::Utf16BE: return QByteArray("\xFE\xFF", 2);
    default: return {};
    }
}

// Returns the mark's length and sets *kind; with no known mark it returns 0 and leaves *kind
// alone.
int TextCodec::DetectBom(const uint8_t *p, qint64 n, Kind *kind)
{
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        *kind = Kind::Utf8;
        return 3;
    }
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        *kind = Kind::Utf16LE;
        return 2;
    }
    if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        *kind = Kind::Utf16BE;
        return 2;
    }
    return 0;
}

// A mark in the file overrides the chosen code page: the kind, the page number and the output
// bound switch, while the tables and iconv handles stay as built.
void TextCodec::useBom(Kind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    m_codePage = kind == Kind::Utf8 ? 65001 : kind == Kind::Utf16LE ? 1200 : 1201;
    m_maxUtf8PerByte = kind == Kind::Utf8 ? 1 : kUtf16Max;
}

} // namespace zira
