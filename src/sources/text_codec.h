// How the bytes of a text source become UTF-8 and back, for the text reader.
// The reader scans a file in "units" (bytes, or 16-bit units for UTF-16)
// and looks only at the units of its structural characters (line breaks,
// quote, delimiter, blanks); everything between is converted by this codec.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <unordered_map>

namespace zira {

class TextCodec {
public:
    enum class Kind {
        SingleByte, // one byte, one character, through a table (1252, 850, ...)
        Utf8,
        Utf16LE,
        Utf16BE,
        DoubleByte, // lead byte + trail byte, through iconv (932, 936, 949, 950, ...)
    };

    // The codec of a Windows code page number: 1252, 65001, 1200, 1201 on
    // their own, anything else through glibc iconv ("CP850"). Throws
    // DataError, naming `file`, for a code page the system cannot convert or
    // one whose line breaks are not single units (stateful pages).
    TextCodec(int codePage, const QString &file);
    ~TextCodec();
    TextCodec(const TextCodec &) = delete;
    TextCodec &operator=(const TextCodec &) = delete;

    Kind kind() const { return m_kind; }
    int codePage() const { return m_codePage; }
    // Bytes per unit: 2 for UTF-16, 1 otherwise.
    int unitBytes() const { return m_kind == Kind::Utf16LE || m_kind == Kind::Utf16BE ? 2 : 1; }
    // Lead bytes of a double-byte page (1 = the character takes two bytes);
    // null for the other kinds.
    const uint8_t *leadTable() const { return m_kind == Kind::DoubleByte ? m_lead.data() : nullptr; }

    // The unit that stands alone for character `c` (U+000A, '"', ';'), or -1
    // when the code page has none (no such character, or more than one unit).
    int64_t unitOf(char32_t c) const;
    // The bytes of one unit, in file order.
    QByteArray unitBytes(uint32_t unit) const;

    // Room for the UTF-8 of `n` bytes of this code page (with a few bytes
    // to spare, so a table entry is copied whole).
    qsizetype utf8Bound(qsizetype n) const { return n * m_maxUtf8PerByte + 8; }
    // Converts [p, p + n) to UTF-8 into `out`, which has room for
    // utf8Bound(n) bytes; returns the bytes written. The input has passed
    // firstInvalid(); a character cut at the end is dropped.
    qsizetype toUtf8(const uint8_t *p, qsizetype n, char *out) const;
    // Offset of the first byte that is not a character of this code page
    // (undefined byte, broken sequence, lone surrogate, cut character at the
    // end), -1 when all are.
    qsizetype firstInvalid(const uint8_t *p, qsizetype n) const;
    // Moves past `chars` characters (code points; a surrogate pair or a
    // double-byte character is one), stopping at `end`.
    const uint8_t *advance(const uint8_t *p, const uint8_t *end, qint64 chars) const;

    // The bytes of `text` in this code page, appended to `out`. Returns false,
    // `out` unchanged, when a character has no bytes in it.
    bool encode(QStringView text, QByteArray &out) const;
    // The byte order mark a new file of this code page starts with (UTF-16
    // only: a UTF-8 file is recognised without one).
    QByteArray newFileBom() const;

    // The byte order mark `bytes` start with: its length, and the kind it
    // names (Utf8, Utf16LE, Utf16BE); 0 when there is none.
    static int DetectBom(const uint8_t *p, qint64 n, Kind *kind);
    // Switches to the kind a byte order mark names (the mark is authoritative
    // over the layout's code page).
    void useBom(Kind kind);

private:
    void loadTable(const QString &file);

    Kind m_kind = Kind::SingleByte;
    int m_codePage = 1252;
    int m_maxUtf8PerByte = 3;
    bool m_allDefined = true;
    // SingleByte: the UTF-8 bytes of every byte, and whether it is defined.
    struct Utf8Char {
        uint8_t length = 0; // 0: undefined in the code page
        char bytes[7] = {};
    };
    std::array<Utf8Char, 256> m_table{};
    std::unordered_map<char32_t, uint8_t> m_encode; // SingleByte: character -> byte
    std::array<uint8_t, 256> m_lead{};              // DoubleByte lead bytes
    void *m_toUtf8 = nullptr;                       // iconv_t, DoubleByte
    void *m_fromUtf8 = nullptr;                     // iconv_t, DoubleByte
};

} // namespace zira
