// The text reader keeps the file's bytes, read whole at opening, and an index
// of where each record starts (8 bytes a record); a row is cut and converted
// only when it is read, straight from those bytes into the record buffer's
// kept UTF-8 buffers. A file changed on disk since it was read is an error.
//
// Decisions that a layout alone does not settle:
// - A byte order mark wins over the layout's code page (a UTF-8 or UTF-16
//   mark is never cp1252 text), and a rewrite keeps it.
// - Empty lines (nothing between two line breaks) are no records; a line of
//   blanks or delimiters is a record of NULLs. CR, LF and CRLF all end a line.
// - Delimited: a quote opens a quoted value only as the first non-blank
//   character of a field; elsewhere it is a plain character. Text after the
//   closing quote joins the value. An empty field, quoted or not, is NULL.
// - Without a header line, a delimited file has as many columns as its
//   longest record (at least the Col keys); with one, as the header (again at
//   least the Col keys).
// - An empty file reads as zero rows with the Col keys' columns (none when
//   there are none): an empty source is a state the wizard shows, not an
//   error. A fixed-width layout without Col keys is an error, empty file or not.
// - Edits rewrite only the records they touch; inside a touched record, the
//   fields whose values did not change keep their bytes. New lines take the
//   file's first line break (CRLF when it has none, as the Windows tools
//   that make these files write). An empty file that should have a header
//   line gets one, made of the column names, before its first new record.
#include "sources/text_reader.h"

#include "dataset/dataset.h"
#include "dataset/value_convert.h"
#include "common/delimited.h"
#include "common/file_io.h"
#include "sources/text_codec.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <type_traits>
#include <utility>
#include <unistd.h>
#include <vector>

namespace zira {

namespace {

constexpr qint64 kMaxRecordBytes = 1 << 20;
constexpr qint64 kBinaryProbeBytes = 64 * 1024;
constexpr int kMaxColumns = MaxTextColumns;
constexpr int kMaxWidth = 1000000;
constexpr uint32_t kNone = 0xFFFFFFFFu;
const uint8_t kEmptyFile[8] = {};

// The units a scan looks at. kNone for a character the layout or the code
// page does not have (fixed width has no delimiter and no quote).
struct Syntax {
    uint32_t lf = '\n';
    uint32_t cr = '\r';
    uint32_t quote = '"';
    uint32_t delim = kNone;
    uint32_t blank1 = ' ';  // blanks around unquoted values; the delimiter is never one
    uint32_t blank2 = '\t';
    const uint8_t *lead = nullptr; // double-byte pages

    bool isBlank(uint32_t u) const { return u == blank1 || u == blank2; }
};

struct Bytes {
    static constexpr int N = 1;
    static uint32_t at(const uint8_t *p) { return *p; }
};
struct Le16 {
    static constexpr int N = 2;
    static uint32_t at(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
};
struct Be16 {
    static constexpr int N = 2;
    static uint32_t at(const uint8_t *p) { return uint32_t(p[1]) | uint32_t(p[0]) << 8; }
};

// The next character: structural characters are single units, and a
// double-byte page's trail byte must not be taken for one.
template <class U, bool Dbcs>
inline const uint8_t *step(const Syntax &s, const uint8_t *p, const uint8_t *end)
{
    if constexpr (Dbcs) {
        const uint8_t *q = p + 1 + s.lead[*p];
        return q < end ? q : end;
    } else {
        (void)s;
        (void)end;
        return p + U::N;
    }
}

// One field of a record, between its delimiters.
struct FieldSpan {
    const uint8_t *rawBegin = nullptr; // as written
    const uint8_t *rawEnd = nullptr;
    const uint8_t *begin = nullptr; // the value: inside the quotes, or trimmed of blanks
    const uint8_t *end = nullptr;
    bool quoted = false;
    bool rebuilt = false; // doubled quotes inside, or text after the closing quote
    bool full = true;     // fixed width: the line held the whole width
};

struct Scan {
    const uint8_t *contentEnd = nullptr; // where the line break starts
    const uint8_t *next = nullptr;       // after it
    int lineBreaks = 0;                  // inside quoted values
    int fields = 0;
    bool unclosed = false;
};

template <class U>
inline const uint8_t *skipLineBreak(const Syntax &s, const uint8_t *q, const uint8_t *end)
{
    if (q >= end)
        return q;
    if (U::at(q) == s.cr) {
        q += U::N;
        if (q < end && U::at(q) == s.lf)
            q += U::N;
        return q;
    }
    return q + U::N;
}

template <class U>
inline const uint8_t *trimEnd(const Syntax &s, const uint8_t *b, const uint8_t *e)
{
    while (e > b && s.isBlank(U::at(e - U::N)))
        e -= U::N;
    return e;
}

// One record of a delimited file from `p`: its fields (when `spans` is
// given), where it ends, and whether a quote is left open at `end`.
template <class U, bool Dbcs>
void scanDelimited(const Syntax &s, const uint8_t *p, const uint8_t *end, Scan &r, std::vector<FieldSpan> *spans)
{
    r.lineBreaks = 0;
    r.fields = 0;
    r.unclosed = false;
    if (spans)
        spans->clear();
    for (;;) {
        FieldSpan f;
        f.rawBegin = p;
        const uint8_t *q = p;
        while (q < end && s.isBlank(U::at(q)))
            q += U::N;
        if (q < end && U::at(q) == s.quote) {
            f.quoted = true;
            q += U::N;
            f.begin = q;
            for (;;) {
                if (q >= end) {
                    r.unclosed = true;
                    r.contentEnd = r.next = end;
                    return;
                }
                const uint32_t c = U::at(q);
                if (c == s.quote) {
                    if (q + U::N < end && U::at(q + U::N) == s.quote) {
                        f.rebuilt = true;
                        q += 2 * U::N;
                        continue;
                    }
                    break;
                }
                if (c == s.lf || (c == s.cr && !(q + U::N < end && U::at(q + U::N) == s.lf)))
                    ++r.lineBreaks;
                q = step<U, Dbcs>(s, q, end);
            }
            f.end = q;
            q += U::N;
            const uint8_t *after = q;
            while (q < end) {
                const uint32_t c = U::at(q);
                if (c == s.delim || c == s.lf || c == s.cr)
                    break;
                q = step<U, Dbcs>(s, q, end);
            }
            if (trimEnd<U>(s, after, q) > after)
                f.rebuilt = true;
        } else {
            f.begin = q;
            while (q < end) {
                const uint32_t c = U::at(q);
                if (c == s.delim || c == s.lf || c == s.cr)
                    break;
                q = step<U, Dbcs>(s, q, end);
            }
            f.end = trimEnd<U>(s, f.begin, q);
        }
        f.rawEnd = q;
        ++r.fields;
        if (spans)
            spans->push_back(f);
        if (q < end && U::at(q) == s.delim) {
            p = q + U::N;
            continue;
        }
        r.contentEnd = q;
        r.next = skipLineBreak<U>(s, q, end);
        return;
    }
}

// One line of a fixed-width file.
template <class U, bool Dbcs>
void scanLine(const Syntax &s, const uint8_t *p, const uint8_t *end, Scan &r)
{
    const uint8_t *q = p;
    if constexpr (std::is_same_v<U, Bytes> && !Dbcs) {
        // Line breaks are the bytes the code page gives them; most often LF.
        while (q < end && *q != s.lf && *q != s.cr)
            ++q;
    } else {
        while (q < end) {
            const uint32_t c = U::at(q);
            if (c == s.lf || c == s.cr)
                break;
            q = step<U, Dbcs>(s, q, end);
        }
    }
    r.lineBreaks = 0;
    r.fields = 0;
    r.unclosed = false;
    r.contentEnd = q;
    r.next = skipLineBreak<U>(s, q, end);
}

enum class UnitKind : quint8 { Bytes, DoubleBytes, Le16, Be16 };
enum class Conv : quint8 { Text, Integer, Real, Date, Boolean };

Conv ConvOf(FieldType t)
{
    switch (t) {
    case FieldType::LargeInt: return Conv::Integer;
    case FieldType::Float: return Conv::Real;
    case FieldType::DateTime: return Conv::Date;
    case FieldType::Boolean: return Conv::Boolean;
    default: return Conv::Text;
    }
}

// A whole number written with an optional sign and blanks around it; false
// for anything else, or one that does not fit 64 bits.
bool ParseInteger(const char *s, qsizetype n, qint64 &value)
{
    const char *p = s, *e = s + n;
    while (p < e && (*p == ' ' || *p == '\t'))
        ++p;
    while (e > p && (e[-1] == ' ' || e[-1] == '\t'))
        --e;
    bool negative = false;
    if (p < e && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    if (p == e)
        return false;
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 v = 0;
    for (; p < e; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        const unsigned d = unsigned(*p - '0');
        if (v > (limit - d) / 10)
            return false;
        v = v * 10 + d;
    }
    value = negative ? qint64(0 - v) : qint64(v);
    return true;
}

QString Shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

class TextReader final : public SourceReader {
public:
    TextReader(const QString &path, const TextLayout &layout);
    ~TextReader() override { releaseFile(); }

    QList<FieldDef> columns() const override { return m_fields; }
    int rowCount() const override
    {
        return int(qsizetype(m_starts.size()) - qsizetype(m_deleted.size()) + m_appended.size());
    }
    void readRow(int row, RecordBuffer &out) override;
    int recordFields(int row) override;
    int headerFields() const override
    {
        return m_layout.fixed || !m_layout.header || !m_headerFound ? -1 : int(m_headerNames.size());
    }

    bool canWrite() const override { return true; }
    void updateRow(int row, const RecordBuffer &values) override;
    int appendRow(const RecordBuffer &values) override;
    void deleteRow(int row) override;
    void flush() override;
    QChar decimalSymbol() const override { return m_layout.decimalSymbol; }

private:
    // Where row `row` of the current view lives: an original record (maybe
    // with pending new bytes) or a new one.
    struct Where {
        int original = -1;
        int appended = -1;
    };

    QString file() const { return Shown(m_path); }
    void load();
    void readFile();
    void releaseFile();
    void checkUnchanged() const;
    void setupSyntax();
    void index();
    template <class U, bool Dbcs>
    void indexWith();
    qint64 lineOf(const uint8_t *at) const;
    void buildColumns(const QStringList &header, int maxFields);

    Where resolve(int row) const;
    void recordBytes(const Where &w, const uint8_t *&begin, const uint8_t *&end) const;
    // Cuts the record at `p` into m_spans (and m_tail for fixed width).
    void parse(const uint8_t *p, const uint8_t *end);
    template <class U, bool Dbcs>
    void parseWith(const uint8_t *p, const uint8_t *end);
    Scan scanOnly(const uint8_t *p, const uint8_t *end) const;
    // The value of `f` as UTF-8 into `buf` (its capacity kept); false when empty.
    bool decode(const FieldSpan &f, QByteArray &buf);
    void storeField(int column, const FieldSpan &f, RecordBuffer &out);
    void convert(int column, RecordBuffer &out);
    void decideMarks();
    uint32_t unitAt(const uint8_t *p) const;
    bool spanHas(const uint8_t *b, const uint8_t *e, char16_t c) const;

    QString valueText(int column, const RecordBuffer &values, const FieldSpan *old) const;
    QByteArray encoded(const QString &text, int column) const;
    QByteArray buildLine(const RecordBuffer &values, const RecordBuffer *old);
    QByteArray headerLine() const;
    bool endsWithLineBreak() const;
    bool hasPending() const { return !m_updated.empty() || !m_deleted.empty() || !m_appended.isEmpty(); }
    void dropPending();
    bool writeFile(QIODevice &out);

    QString m_path;
    TextLayout m_layout;
    std::unique_ptr<TextCodec> m_codec;
    Syntax m_syntax;
    UnitKind m_units = UnitKind::Bytes;

    // The file's bytes, read whole when it is opened: another program
    // cutting the file short cannot take them away. m_end leaves out a
    // UTF-16 file's odd last byte.
    std::unique_ptr<uint8_t[]> m_bytes;
    const uint8_t *m_data = kEmptyFile;
    qint64 m_size = 0;
    int m_fd = -1;            // the file read, kept open to see it change
    struct timespec m_mtime {}; // its time of change when it was read
    int m_uncheckedRows = 0;    // rows read before the file is looked at again
    const uint8_t *m_end = kEmptyFile;
    qint64 m_bodyBegin = 0; // after the byte order mark
    bool m_headerFound = false;
    std::vector<qint64> m_starts; // offsets of the records, header line excluded
    QStringList m_headerNames;
    int m_maxFields = 0;
    QByteArray m_eol;

    QList<FieldDef> m_fields;
    std::vector<Conv> m_conv;
    std::vector<DecimalMark> m_marks; // number columns: decided at the first row read
    bool m_marksDecided = false;
    std::vector<int> m_widths; // fixed width, in characters

    // Reused per row.
    std::vector<FieldSpan> m_spans;
    FieldSpan m_tail; // fixed width: what follows the last column
    Scan m_scan;
    int m_lastRow = -1; // the row m_spans were cut from, until an edit
    int m_lastFields = 0;
    QByteArray m_rebuilt;
    RecordBuffer m_old;

    // Edits since the last flush.
    std::map<int, QByteArray> m_updated; // original record -> its new bytes
    std::vector<int> m_deleted;          // original records, ascending
    QList<QByteArray> m_appended;
};

TextReader::TextReader(const QString &path, const TextLayout &layout) : m_path(path), m_layout(layout)
{
    if (layout.fixed && layout.columns.isEmpty())
        throw DataError(QStringLiteral("O layout de largura fixa do arquivo %1 não tem colunas (chaves Col1, Col2...).")
                            .arg(file()));
    if (layout.columns.size() > kMaxColumns)
        throw DataError(QStringLiteral("O layout do arquivo %1 tem colunas demais (%2).")
                            .arg(file())
                            .arg(layout.columns.size()));
    if (layout.fixed) {
        for (qsizetype i = 0; i < layout.columns.size(); ++i) {
            const int w = layout.columns[i].width;
            if (w <= 0 || w > kMaxWidth)
                throw DataError(QStringLiteral("Largura inválida (%1) na chave Col%2 (%3) do arquivo %4.")
                                    .arg(w)
                                    .arg(i + 1)
                                    .arg(layout.columns[i].name, file()));
            m_widths.push_back(w);
        }
    }
    m_codec = std::make_unique<TextCodec>(layout.codePage, path);
    try {
        load();
        buildColumns(m_headerNames, m_maxFields);
    } catch (...) {
        releaseFile(); // no destructor runs for a constructor that throws
        throw;
    }
}

void TextReader::load()
{
    m_lastRow = -1;
    readFile();
    TextCodec::Kind bomKind;
    m_bodyBegin = TextCodec::DetectBom(m_data, m_size, &bomKind);
    if (m_bodyBegin > 0)
        m_codec->useBom(bomKind);
    setupSyntax();
    index();
}

void TextReader::readFile()
{
    releaseFile();
    const QByteArray name = QFile::encodeName(m_path);
    // O_NONBLOCK: a FIFO given as a source must not hang the open.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        throw DataError(QStringLiteral("Não foi possível abrir o arquivo %1: %2.")
                            .arg(file(), QString::fromLocal8Bit(std::strerror(err))));
    }
    m_fd = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw DataError(QStringLiteral("O arquivo %1 não é um arquivo texto.").arg(file()));
    m_mtime = st.st_mtim;
    m_uncheckedRows = 0;
    if (st.st_size > 0) {
        m_bytes = std::make_unique_for_overwrite<uint8_t[]>(size_t(st.st_size));
        qint64 got = 0;
        while (got < st.st_size) {
            const ssize_t n = ::read(fd, m_bytes.get() + got, size_t(st.st_size - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                const int err = errno;
                throw DataError(QStringLiteral("Não foi possível ler o arquivo %1: %2.")
                                    .arg(file(), QString::fromLocal8Bit(std::strerror(err))));
            }
            if (n == 0)
                break;
            got += n;
        }
        m_data = m_bytes.get();
        m_size = got;
        if (got != st.st_size)
            checkUnchanged();
    }
    m_end = m_data + m_size;
}

void TextReader::releaseFile()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    m_bytes.reset();
    m_data = m_end = kEmptyFile;
    m_size = 0;
}

// The rows hold offsets into the bytes read at opening: a file changed since
// then no longer matches them, so reading on would give wrong records.
void TextReader::checkUnchanged() const
{
    if (m_fd < 0)
        return;
    struct stat st {};
    if (::fstat(m_fd, &st) == 0 && st.st_size == m_size && st.st_mtim.tv_sec == m_mtime.tv_sec
        && st.st_mtim.tv_nsec == m_mtime.tv_nsec)
        return;
    throw DataError(QStringLiteral("O arquivo %1 foi alterado por outro programa durante a leitura; abra-o de novo.")
                        .arg(file()));
}

void TextReader::setupSyntax()
{
    const TextCodec &c = *m_codec;
    switch (c.kind()) {
    case TextCodec::Kind::Utf16LE: m_units = UnitKind::Le16; break;
    case TextCodec::Kind::Utf16BE: m_units = UnitKind::Be16; break;
    case TextCodec::Kind::DoubleByte: m_units = UnitKind::DoubleBytes; break;
    default: m_units = UnitKind::Bytes; break;
    }
    const auto unit = [&c](char32_t ch) {
        const int64_t u = c.unitOf(ch);
        return u < 0 ? kNone : uint32_t(u);
    };
    Syntax s;
    s.lead = c.leadTable();
    s.lf = unit(U'\n');
    s.cr = unit(U'\r');
    if (s.lf == kNone)
        throw DataError(QStringLiteral("A página de código %1 não serve para arquivos texto (arquivo %2).")
                            .arg(c.codePage())
                            .arg(file()));
    if (!m_layout.fixed) {
        const char16_t d = m_layout.delimiter.unicode();
        if (d == u'"' || d == u'\r' || d == u'\n' || d == 0 || unit(d) == kNone)
            throw DataError(QStringLiteral("Delimitador inválido (\"%1\") para o arquivo %2 na página de código %3.")
                                .arg(m_layout.delimiter)
                                .arg(file())
                                .arg(c.codePage()));
        s.delim = unit(d);
        s.quote = unit(U'"');
    } else {
        s.quote = kNone;
    }
    s.blank1 = unit(U' ');
    s.blank2 = unit(U'\t');
    if (s.blank1 == s.delim)
        s.blank1 = kNone;
    if (s.blank2 == s.delim)
        s.blank2 = kNone;
    m_syntax = s;
    if (m_units == UnitKind::Le16 || m_units == UnitKind::Be16)
        m_end = m_data + m_bodyBegin + ((m_size - m_bodyBegin) & ~qint64(1));
}

uint32_t TextReader::unitAt(const uint8_t *p) const
{
    switch (m_units) {
    case UnitKind::Le16: return Le16::at(p);
    case UnitKind::Be16: return Be16::at(p);
    default: return *p;
    }
}

qint64 TextReader::lineOf(const uint8_t *at) const
{
    const int n = m_codec->unitBytes();
    qint64 line = 1;
    for (const uint8_t *p = m_data + m_bodyBegin; p + n <= at; p += n) {
        const uint32_t u = unitAt(p);
        if (u == m_syntax.lf || (u == m_syntax.cr && !(p + 2 * n <= m_end && unitAt(p + n) == m_syntax.lf)))
            ++line;
    }
    return line;
}

void TextReader::index()
{
    m_starts.clear();
    m_headerNames.clear();
    m_headerFound = false;
    m_maxFields = 0;
    const uint8_t *body = m_data + m_bodyBegin;
    const qint64 length = m_size - m_bodyBegin;

    // NUL characters do not occur in text.
    const qint64 probe = std::min(length, kBinaryProbeBytes);
    if (m_units == UnitKind::Le16 || m_units == UnitKind::Be16) {
        for (qint64 i = 0; i + 1 < probe; i += 2) {
            if (body[i] == 0 && body[i + 1] == 0)
                throw DataError(QStringLiteral("O arquivo %1 não é um arquivo texto.").arg(file()));
        }
    } else if (probe > 0 && std::memchr(body, 0, size_t(probe))) {
        throw DataError(QStringLiteral("O arquivo %1 não é um arquivo texto.").arg(file()));
    }
    const qsizetype bad = m_codec->firstInvalid(body, length);
    if (bad >= 0)
        throw DataError(QStringLiteral("O arquivo %1 tem bytes inválidos para a página de código %2%3 na linha %4.")
                            .arg(file())
                            .arg(m_codec->codePage())
                            .arg(m_codec->kind() == TextCodec::Kind::Utf8 ? QStringLiteral(" (UTF-8)") : QString())
                            .arg(lineOf(body + bad)));

    switch (m_units) {
    case UnitKind::Bytes: indexWith<Bytes, false>(); break;
    case UnitKind::DoubleBytes: indexWith<Bytes, true>(); break;
    case UnitKind::Le16: indexWith<Le16, false>(); break;
    case UnitKind::Be16: indexWith<Be16, false>(); break;
    }

    // New lines take the file's first line break.
    m_eol.clear();
    const int n = m_codec->unitBytes();
    for (const uint8_t *p = body; p + n <= m_end; p += n) {
        const uint32_t u = unitAt(p);
        if (u == m_syntax.lf) {
            m_eol = m_codec->unitBytes(m_syntax.lf);
            break;
        }
        if (u == m_syntax.cr) {
            m_eol = m_codec->unitBytes(m_syntax.cr);
            if (p + 2 * n <= m_end && unitAt(p + n) == m_syntax.lf)
                m_eol += m_codec->unitBytes(m_syntax.lf);
            break;
        }
    }
    if (m_eol.isEmpty()) {
        if (m_syntax.cr != kNone)
            m_eol = m_codec->unitBytes(m_syntax.cr);
        m_eol += m_codec->unitBytes(m_syntax.lf);
    }
}

template <class U, bool Dbcs>
void TextReader::indexWith()
{
    const Syntax &s = m_syntax;
    const bool fixed = m_layout.fixed;
    const bool countFields = !fixed && !m_layout.header;
    bool wantHeader = m_layout.header;
    const uint8_t *p = m_data + m_bodyBegin;
    const uint8_t *end = m_end;
    qint64 line = 1;
    Scan r;
    std::vector<FieldSpan> headerSpans;
    m_starts.reserve(size_t(std::max<qint64>(16, (end - p) / 128)));

    // One record, scanned unit by unit.
    const auto slowRecord = [&](const uint8_t *start) {
        if (fixed)
            scanLine<U, Dbcs>(s, start, end, r);
        else
            scanDelimited<U, Dbcs>(s, start, end, r, wantHeader ? &headerSpans : nullptr);
        if (r.unclosed)
            throw DataError(QStringLiteral("Aspas não fechadas no arquivo %1: o valor aberto na linha %2 vai até o fim do arquivo.")
                                .arg(file())
                                .arg(line));
    };
    const auto take = [&](const uint8_t *start, const uint8_t *contentEnd, int fields) {
        if (contentEnd - start > kMaxRecordBytes)
            throw DataError(QStringLiteral("A linha %1 do arquivo %2 tem mais de 1 MB.").arg(line).arg(file()));
        if (wantHeader) {
            if (headerSpans.empty() && !fixed)
                scanDelimited<U, Dbcs>(s, start, end, r, &headerSpans);
            if (headerSpans.size() > size_t(kMaxColumns))
                throw DataError(QStringLiteral("A linha %1 do arquivo %2 tem colunas demais (%3).")
                                    .arg(line)
                                    .arg(file())
                                    .arg(headerSpans.size()));
            QByteArray utf8;
            for (const FieldSpan &f : headerSpans)
                m_headerNames.append(decode(f, utf8) ? QString::fromUtf8(utf8) : QString());
            m_headerFound = true;
            wantHeader = false;
            return;
        }
        if (m_starts.size() >= size_t(std::numeric_limits<int>::max() - 1))
            throw DataError(QStringLiteral("O arquivo %1 tem linhas demais.").arg(file()));
        m_starts.push_back(start - m_data);
        if (fields > m_maxFields) {
            m_maxFields = fields;
            if (m_maxFields > kMaxColumns)
                throw DataError(QStringLiteral("A linha %1 do arquivo %2 tem colunas demais (%3).")
                                    .arg(line)
                                    .arg(file())
                                    .arg(fields));
        }
    };

    while (p < end) {
        if constexpr (std::is_same_v<U, Bytes> && !Dbcs) {
            // Most lines hold no quote and no lone CR: found with memchr.
            if (s.lf == '\n' && s.cr == '\r') {
                const auto *nl = static_cast<const uint8_t *>(std::memchr(p, '\n', size_t(end - p)));
                const uint8_t *lineEnd = nl ? nl : end;
                const uint8_t *content = lineEnd;
                if (content > p && content[-1] == '\r')
                    --content;
                const bool plain = !std::memchr(p, '\r', size_t(content - p))
                                   && (fixed || s.quote == kNone || !std::memchr(p, int(s.quote), size_t(content - p)));
                if (plain) {
                    if (content > p) {
                        int fields = 0;
                        if (countFields)
                            fields = 1 + int(std::count(p, content, uint8_t(s.delim)));
                        take(p, content, fields);
                    }
                    p = nl ? nl + 1 : end;
                    ++line;
                    continue;
                }
            }
        }
        const uint32_t u = U::at(p);
        if (u == s.lf || u == s.cr) {
            p = skipLineBreak<U>(s, p, end);
            ++line;
            continue;
        }
        slowRecord(p);
        take(p, r.contentEnd, r.fields);
        line += 1 + r.lineBreaks;
        p = r.next;
    }
}

void TextReader::buildColumns(const QStringList &header, int maxFields)
{
    const QList<TextColumn> &keys = m_layout.columns;
    qsizetype n = keys.size();
    if (!m_layout.fixed)
        n = std::max<qsizetype>(n, m_layout.header ? header.size() : maxFields);
    QStringList names;
    QSet<QString> given;
    for (qsizetype i = 0; i < n; ++i) {
        QString name = i < keys.size() ? keys[i].name.trimmed() : QString();
        if (name.isEmpty() && !m_layout.fixed && i < header.size())
            name = header[i].trimmed();
        if (name.isEmpty())
            name = QStringLiteral("F%1").arg(i + 1);
        names.append(name);
        given.insert(name.toCaseFolded());
    }
    // Field names are looked up without letter case. A repeated name takes
    // the first number that no column is called by: NOME, NOME2 when a
    // NOME1 exists already.
    QSet<QString> used;
    m_fields.clear();
    m_conv.clear();
    m_marksDecided = false;
    for (qsizetype i = 0; i < n; ++i) {
        QString name = names[i];
        if (used.contains(name.toCaseFolded())) {
            int k = 1;
            while (given.contains((name + QString::number(k)).toCaseFolded())
                   || used.contains((name + QString::number(k)).toCaseFolded()))
                ++k;
            name += QString::number(k);
        }
        used.insert(name.toCaseFolded());
        const FieldDef f = i < keys.size() ? SourceField(name, keys[i].typeWord, keys[i].width)
                                           : SourceField(name, QStringLiteral("Text"), 0);
        m_fields.append(f);
        m_conv.push_back(ConvOf(f.type));
    }
}

TextReader::Where TextReader::resolve(int row) const
{
    const int kept = int(m_starts.size() - m_deleted.size());
    if (row >= kept)
        return {-1, row - kept};
    int o = row;
    for (const int d : m_deleted) {
        if (d > o)
            break;
        ++o;
    }
    return {o, -1};
}

void TextReader::recordBytes(const Where &w, const uint8_t *&begin, const uint8_t *&end) const
{
    const QByteArray *pending = nullptr;
    if (w.appended >= 0) {
        pending = &m_appended[w.appended];
    } else {
        const auto it = m_updated.find(w.original);
        if (it != m_updated.end())
            pending = &it->second;
    }
    if (pending) {
        begin = reinterpret_cast<const uint8_t *>(pending->constData());
        end = begin + pending->size();
        return;
    }
    begin = m_data + m_starts[size_t(w.original)];
    end = m_end;
}

void TextReader::parse(const uint8_t *p, const uint8_t *end)
{
    switch (m_units) {
    case UnitKind::Bytes: parseWith<Bytes, false>(p, end); break;
    case UnitKind::DoubleBytes: parseWith<Bytes, true>(p, end); break;
    case UnitKind::Le16: parseWith<Le16, false>(p, end); break;
    case UnitKind::Be16: parseWith<Be16, false>(p, end); break;
    }
}

template <class U, bool Dbcs>
void TextReader::parseWith(const uint8_t *p, const uint8_t *end)
{
    const Syntax &s = m_syntax;
    if (!m_layout.fixed) {
        scanDelimited<U, Dbcs>(s, p, end, m_scan, &m_spans);
        return;
    }
    scanLine<U, Dbcs>(s, p, end, m_scan);
    m_spans.clear();
    const uint8_t *q = p;
    const uint8_t *lineEnd = m_scan.contentEnd;
    for (const int width : m_widths) {
        FieldSpan f;
        f.rawBegin = q;
        qint64 left = width;
        q = m_codec->advance(q, lineEnd, left);
        f.rawEnd = q;
        f.full = left == 0;
        const uint8_t *b = f.rawBegin;
        while (b < q && s.isBlank(U::at(b)))
            b += U::N;
        f.begin = b;
        f.end = trimEnd<U>(s, b, q);
        m_spans.push_back(f);
    }
    m_tail = FieldSpan();
    m_tail.rawBegin = q;
    m_tail.rawEnd = lineEnd;
}

Scan TextReader::scanOnly(const uint8_t *p, const uint8_t *end) const
{
    Scan r;
    const Syntax &s = m_syntax;
    const bool fixed = m_layout.fixed;
    switch (m_units) {
    case UnitKind::Bytes:
        fixed ? scanLine<Bytes, false>(s, p, end, r) : scanDelimited<Bytes, false>(s, p, end, r, nullptr);
        break;
    case UnitKind::DoubleBytes:
        fixed ? scanLine<Bytes, true>(s, p, end, r) : scanDelimited<Bytes, true>(s, p, end, r, nullptr);
        break;
    case UnitKind::Le16:
        fixed ? scanLine<Le16, false>(s, p, end, r) : scanDelimited<Le16, false>(s, p, end, r, nullptr);
        break;
    case UnitKind::Be16:
        fixed ? scanLine<Be16, false>(s, p, end, r) : scanDelimited<Be16, false>(s, p, end, r, nullptr);
        break;
    }
    return r;
}

bool TextReader::decode(const FieldSpan &f, QByteArray &buf)
{
    const uint8_t *b = f.begin;
    const uint8_t *e = f.end;
    if (f.rebuilt) {
        // Doubled quotes become one, and text after the closing quote joins.
        const int n = m_codec->unitBytes();
        m_rebuilt.resize(0);
        for (const uint8_t *q = b; q < e; q += n) {
            m_rebuilt.append(reinterpret_cast<const char *>(q), n);
            if (unitAt(q) == m_syntax.quote)
                q += n;
        }
        const uint8_t *after = e + n;
        const uint8_t *afterEnd = f.rawEnd;
        while (afterEnd > after && m_syntax.isBlank(unitAt(afterEnd - n)))
            afterEnd -= n;
        if (afterEnd > after)
            m_rebuilt.append(reinterpret_cast<const char *>(after), afterEnd - after);
        b = reinterpret_cast<const uint8_t *>(m_rebuilt.constData());
        e = b + m_rebuilt.size();
    }
    if (b >= e)
        return false;
    // resize() of an unshared array keeps its capacity: once the buffer has
    // held a value this long, decoding allocates nothing.
    buf.resize(m_codec->utf8Bound(e - b));
    const qsizetype n = m_codec->toUtf8(b, e - b, buf.data());
    buf.resize(n);
    return true;
}

void TextReader::storeField(int column, const FieldSpan &f, RecordBuffer &out)
{
    ValueSlot &slot = out.slot(column);
    if (!decode(f, slot.text)) {
        slot.kind = SlotKind::Null;
        return;
    }
    slot.kind = SlotKind::Text;
    if (m_conv[size_t(column)] != Conv::Text)
        convert(column, out);
}

// A typed column's text becomes its value; a text that does not convert
// stays as it is, for the validation to report.
void TextReader::convert(int column, RecordBuffer &out)
{
    ValueSlot &slot = out.slot(column);
    switch (m_conv[size_t(column)]) {
    case Conv::Text:
        return;
    case Conv::Integer: {
        qint64 v = 0;
        if (ParseInteger(slot.text.constData(), slot.text.size(), v)) {
            out.setInteger(column, v);
        } else if (const QVariant n = NumberFromText(QString::fromUtf8(slot.text), m_marks[size_t(column)]);
                   n.typeId() == QMetaType::LongLong) {
            out.setInteger(column, n.toLongLong()); // grouped thousands: "1.500"
        }
        return;
    }
    case Conv::Real: {
        bool ok = false;
        const double v = ParseDecimal(QString::fromUtf8(slot.text), m_marks[size_t(column)], &ok);
        if (ok)
            out.setReal(column, v);
        return;
    }
    case Conv::Date: {
        const QDateTime dt = ParseDateTimeText(QString::fromUtf8(slot.text));
        if (dt.isValid())
            out.setText(column, CanonicalDateTime(dt));
        return;
    }
    case Conv::Boolean: {
        bool ok = false;
        const bool v = ParseBoolean(QString::fromUtf8(slot.text), &ok);
        if (ok)
            out.setInteger(column, v ? 1 : 0);
        return;
    }
    }
}

// Each number column reads by one decimal mark: the section's DecimalSymbol,
// else the one its values show (see DecimalMarkVote).
void TextReader::decideMarks()
{
    m_marksDecided = true;
    m_marks.assign(m_conv.size(), DecimalMark::Unknown);
    std::vector<size_t> numbers;
    for (size_t c = 0; c < m_conv.size(); ++c) {
        if (m_conv[c] == Conv::Integer || m_conv[c] == Conv::Real)
            numbers.push_back(c);
    }
    if (numbers.empty())
        return;
    if (m_layout.decimalSymbol == u',' || m_layout.decimalSymbol == u'.') {
        for (size_t c : numbers)
            m_marks[c] = m_layout.decimalSymbol == u',' ? DecimalMark::Comma : DecimalMark::Dot;
        return;
    }
    std::vector<DecimalMarkVote> votes(m_conv.size());
    QByteArray text;
    for (int row = 0, n = rowCount(); row < n; ++row) {
        const uint8_t *b;
        const uint8_t *e;
        recordBytes(resolve(row), b, e);
        parse(b, e);
        for (size_t c : numbers) {
            if (c < m_spans.size() && decode(m_spans[c], text))
                votes[c].add(QString::fromUtf8(text));
        }
    }
    for (size_t c : numbers)
        m_marks[c] = votes[c].decided();
}

void TextReader::readRow(int row, RecordBuffer &out)
{
    if (row < 0 || row >= rowCount())
        throw DataError(QStringLiteral("O registro %1 não existe no arquivo %2.").arg(row + 1).arg(file()));
    const int n = int(m_fields.size());
    if (out.size() != n)
        out.reset(n);
    const uint8_t *b;
    const uint8_t *e;
    // A look at the file every so many rows: the rows between stay whole, they come from the bytes read.
    if (--m_uncheckedRows < 0) {
        checkUnchanged();
        m_uncheckedRows = 1023;
    }
    if (!m_marksDecided)
        decideMarks();
    recordBytes(resolve(row), b, e);
    parse(b, e);
    m_lastRow = row;
    m_lastFields = int(m_spans.size());
    const int have = int(std::min<size_t>(m_spans.size(), size_t(n)));
    for (int i = 0; i < have; ++i)
        storeField(i, m_spans[size_t(i)], out);
    for (int i = have; i < n; ++i)
        out.setNull(i);
}

int TextReader::recordFields(int row)
{
    if (m_layout.fixed || row < 0 || row >= rowCount())
        return -1;
    // The row just read was cut already: a run asks about every record it reads.
    if (row == m_lastRow)
        return m_lastFields;
    const uint8_t *b;
    const uint8_t *e;
    recordBytes(resolve(row), b, e);
    return scanOnly(b, e).fields;
}

bool TextReader::spanHas(const uint8_t *b, const uint8_t *e, char16_t c) const
{
    const int64_t u = m_codec->unitOf(c);
    if (u < 0)
        return false;
    const int n = m_codec->unitBytes();
    for (const uint8_t *q = b; q + n <= e; q += n) {
        if (unitAt(q) == uint32_t(u))
            return true;
    }
    return false;
}

// The text a value is written as. Numbers and dates follow the notation the
// field had in the file (decimal comma and dd/MM/yyyy unless it showed
// otherwise), so an edit does not change how the column reads.
QString TextReader::valueText(int column, const RecordBuffer &values, const FieldSpan *old) const
{
    if (column >= values.size() || values.isNull(column))
        return {};
    const ValueSlot &v = values.slot(column);
    const Conv conv = m_conv[size_t(column)];
    switch (v.kind) {
    case SlotKind::Null:
        return {};
    case SlotKind::Integer:
        if (conv == Conv::Boolean)
            return v.integer != 0 ? QStringLiteral("1") : QStringLiteral("0");
        return QString::number(v.integer);
    case SlotKind::Real: {
        QString text = QString::number(v.real, 'f', QLocale::FloatingPointShortest);
        const bool dot = old && spanHas(old->begin, old->end, u'.') && !spanHas(old->begin, old->end, u',');
        if (!dot)
            text.replace(QLatin1Char('.'), QLatin1Char(','));
        return text;
    }
    case SlotKind::Text:
        break;
    }
    const QString text = QString::fromUtf8(v.text);
    if (conv == Conv::Date) {
        const QDateTime dt = QDateTime::fromString(text, QLatin1String(kDateTimeFormat));
        if (dt.isValid()) {
            const bool iso = old && spanHas(old->begin, old->end, u'-') && !spanHas(old->begin, old->end, u'/');
            QString out = dt.date().toString(iso ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("dd/MM/yyyy"));
            if (dt.time() != QTime(0, 0))
                out += dt.time().toString(QStringLiteral(" HH:mm:ss"));
            return out;
        }
    }
    return text;
}

QByteArray TextReader::encoded(const QString &text, int column) const
{
    QByteArray out;
    if (!m_codec->encode(text, out))
        throw DataError(QStringLiteral("O valor \"%1\" do campo %2 não pode ser gravado na página de código %3 do arquivo %4.")
                            .arg(text, m_fields[column].name)
                            .arg(m_codec->codePage())
                            .arg(file()));
    return out;
}

// The bytes of a record holding `values`. With `old` (the record as it was,
// cut into m_spans), a field whose value did not change keeps its bytes, and
// what follows the columns stays.
QByteArray TextReader::buildLine(const RecordBuffer &values, const RecordBuffer *old)
{
    const int n = int(m_fields.size());
    const auto unchanged = [&](int i) {
        return old && i < int(m_spans.size()) && i < values.size() && values.slot(i).sameAs(old->slot(i));
    };
    const auto raw = [](const FieldSpan &f) {
        return QByteArray(reinterpret_cast<const char *>(f.rawBegin), f.rawEnd - f.rawBegin);
    };
    QByteArray line;
    if (m_layout.fixed) {
        for (int i = 0; i < n; ++i) {
            const FieldSpan *f = old ? &m_spans[size_t(i)] : nullptr;
            if (unchanged(i) && f->full) {
                line += raw(*f);
                continue;
            }
            const QString text = valueText(i, values, f);
            if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
                throw DataError(QStringLiteral("O valor do campo %1 tem uma quebra de linha, que o arquivo de largura fixa %2 não comporta.")
                                    .arg(m_fields[i].name, file()));
            const qsizetype chars = CodePointCount(text);
            if (chars > m_widths[size_t(i)])
                throw DataError(QStringLiteral("O valor \"%1\" excede a largura da coluna %2 (%3 caracteres) do arquivo %4.")
                                    .arg(text, m_fields[i].name)
                                    .arg(m_widths[size_t(i)])
                                    .arg(file()));
            line += encoded(text + QString(m_widths[size_t(i)] - chars, QLatin1Char(' ')), i);
        }
        if (old)
            line += raw(m_tail);
        return line;
    }

    const QByteArray delim = m_codec->unitBytes(m_syntax.delim);
    const QChar d = m_layout.delimiter;
    int count = old ? int(m_spans.size()) : 0;
    for (int i = n - 1; i >= count; --i) {
        if (i < values.size() && !values.isNull(i)) {
            count = i + 1;
            break;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            line += delim;
        if (i >= n || unchanged(i)) {
            line += raw(m_spans[size_t(i)]);
            continue;
        }
        const QString text = valueText(i, values, old && i < int(m_spans.size()) ? &m_spans[size_t(i)] : nullptr);
        // Quoted only when reading it back needs the quotes (blanks around an
        // unquoted value are trimmed on reading).
        QString field;
        if (AppendDelimitedField(field, text, d, QuoteWhen::EdgeBlanks) && m_syntax.quote == kNone)
            throw DataError(QStringLiteral("O valor do campo %1 precisa de aspas, que a página de código %2 do arquivo %3 não tem.")
                                .arg(m_fields[i].name)
                                .arg(m_codec->codePage())
                                .arg(file()));
        line += encoded(field, i);
    }
    // A record of NULLs still needs a line that is not empty, or it would
    // read back as no record at all.
    if (line.isEmpty() && m_syntax.quote != kNone)
        line = m_codec->unitBytes(m_syntax.quote) + m_codec->unitBytes(m_syntax.quote);
    return line;
}

QByteArray TextReader::headerLine() const
{
    QByteArray line;
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        const QString &name = m_fields[i].name;
        if (m_layout.fixed) {
            const int w = m_widths[size_t(i)];
            QString cell = name.left(w);
            cell += QString(w - cell.size(), QLatin1Char(' '));
            if (!m_codec->encode(cell, line))
                throw DataError(QStringLiteral("O nome da coluna %1 não pode ser gravado na página de código %2 do arquivo %3.")
                                    .arg(name)
                                    .arg(m_codec->codePage())
                                    .arg(file()));
            continue;
        }
        if (i > 0)
            line += m_codec->unitBytes(m_syntax.delim);
        // Names are trimmed when read, so only what would split the line is quoted.
        QString text;
        AppendDelimitedField(text, name, m_layout.delimiter, QuoteWhen::Needed);
        if (!m_codec->encode(text, line))
            throw DataError(QStringLiteral("O nome da coluna %1 não pode ser gravado na página de código %2 do arquivo %3.")
                                .arg(name)
                                .arg(m_codec->codePage())
                                .arg(file()));
    }
    return line;
}

void TextReader::updateRow(int row, const RecordBuffer &values)
{
    m_lastRow = -1;
    if (row < 0 || row >= rowCount())
        throw DataError(QStringLiteral("O registro %1 não existe no arquivo %2.").arg(row + 1).arg(file()));
    const Where w = resolve(row);
    readRow(row, m_old); // also cuts the record into m_spans
    bool same = true;
    for (int i = 0; i < m_old.size() && same; ++i) {
        if (i < values.size() ? !values.slot(i).sameAs(m_old.slot(i)) : !m_old.isNull(i))
            same = false;
    }
    if (same)
        return; // nothing to write: the file stays as it is
    const QByteArray line = buildLine(values, &m_old);
    if (line.size() > kMaxRecordBytes)
        throw DataError(QStringLiteral("O registro %1 do arquivo %2 ficaria com mais de 1 MB.").arg(row + 1).arg(file()));
    if (w.appended >= 0)
        m_appended[w.appended] = line;
    else
        m_updated[w.original] = line;
}

int TextReader::appendRow(const RecordBuffer &values)
{
    m_lastRow = -1;
    if (m_fields.isEmpty())
        throw DataError(QStringLiteral("O arquivo %1 não tem colunas para receber registros.").arg(file()));
    const QByteArray line = buildLine(values, nullptr);
    if (line.size() > kMaxRecordBytes)
        throw DataError(QStringLiteral("O novo registro do arquivo %1 ficaria com mais de 1 MB.").arg(file()));
    m_appended.append(line);
    return rowCount() - 1;
}

void TextReader::deleteRow(int row)
{
    m_lastRow = -1;
    if (row < 0 || row >= rowCount())
        throw DataError(QStringLiteral("O registro %1 não existe no arquivo %2.").arg(row + 1).arg(file()));
    const Where w = resolve(row);
    if (w.appended >= 0) {
        m_appended.removeAt(w.appended);
        return;
    }
    m_updated.erase(w.original);
    m_deleted.insert(std::lower_bound(m_deleted.begin(), m_deleted.end(), w.original), w.original);
}

void TextReader::dropPending()
{
    m_lastRow = -1;
    m_updated.clear();
    m_deleted.clear();
    m_appended.clear();
}

bool TextReader::endsWithLineBreak() const
{
    const int n = m_codec->unitBytes();
    if (m_end - (m_data + m_bodyBegin) < n)
        return true; // nothing to end
    const uint32_t u = unitAt(m_end - n);
    return u == m_syntax.lf || u == m_syntax.cr;
}

bool TextReader::writeFile(QIODevice &out)
{
    const auto put = [&out](const void *b, qint64 n) {
        return n <= 0 || out.write(static_cast<const char *>(b), n) == n;
    };
    // Everything up to the first touched record goes as it is, byte order
    // mark and header line included; so does everything between them.
    const uint8_t *pos = m_data;
    auto upd = m_updated.cbegin();
    auto del = m_deleted.cbegin();
    while (upd != m_updated.cend() || del != m_deleted.cend()) {
        const bool isDelete = upd == m_updated.cend() || (del != m_deleted.cend() && *del < upd->first);
        const int o = isDelete ? *del : upd->first;
        const uint8_t *start = m_data + m_starts[size_t(o)];
        const Scan r = scanOnly(start, m_end);
        if (!put(pos, start - pos))
            return false;
        if (isDelete) {
            pos = r.next;
            ++del;
        } else {
            if (!put(upd->second.constData(), upd->second.size()))
                return false;
            pos = r.contentEnd; // the record's own line break stays
            ++upd;
        }
    }
    if (!put(pos, (m_data + m_size) - pos))
        return false;
    if (m_appended.isEmpty())
        return true;
    QByteArray lead;
    if (m_layout.header && !m_headerFound) {
        if (m_size == 0)
            lead = m_codec->newFileBom();
        lead += headerLine() + m_eol;
    } else if (!endsWithLineBreak()) {
        lead = m_eol;
    }
    if (!put(lead.constData(), lead.size()))
        return false;
    for (const QByteArray &line : m_appended) {
        if (!put(line.constData(), line.size()) || !put(m_eol.constData(), m_eol.size()))
            return false;
    }
    return true;
}

void TextReader::flush()
{
    if (!hasPending())
        return;
    try {
        KeepOriginalCopy(m_path);
        AtomicWrite(m_path, [this](QIODevice &out) { return writeFile(out); });
    } catch (...) {
        dropPending();
        throw;
    }
    dropPending();
    // The file holds the edits now: read it again from disk.
    try {
        load();
    } catch (...) {
        releaseFile();
        m_starts.clear();
        throw;
    }
}

} // namespace

std::unique_ptr<SourceReader> OpenTextReader(const QString &path, const TextLayout &layout)
{
    return std::make_unique<TextReader>(path, layout);
}

} // namespace zira
