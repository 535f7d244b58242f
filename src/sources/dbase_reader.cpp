// dBase tables through shapelib's DBF API. Records are read raw (the
// deletion flag and the fields' bytes) and decoded here, so leading blanks of
// text stay and the file's code page decides the characters. Memo fields
// (M) are read from the .dbt beside the table (dBase III and IV blocks) and
// cannot be changed: shapelib writes no memos. Edits are kept as whole record
// images until flush(), which applies them with shapelib to a copy of the
// table in memory and replaces the file atomically.
#include "sources/dbase_reader.h"

#include "common/codepage.h"
#include "dataset/dataset.h"
#include "dataset/value_convert.h"
#include "common/file_io.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <shapefil.h>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace zira {

namespace {

// shapelib reports errors through a hook without context; a thread opens
// one table at a time.
thread_local QString t_shapelibError;

// Keeps only the first message since the last clear; open() and write() clear it just before the
// shapelib calls whose errors they report.
void KeepShapelibError(const char *message)
{
    if (t_shapelibError.isEmpty())
        t_shapelibError = QString::fromLocal8Bit(message).trimmed();
}

QString FileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

[[noreturn]] void Fail(const QString &path, const QString &what)
{
    // Messages name the table by its file name only, never the full path.
    throw DataError(QStringLiteral("Não foi possível ler a tabela dBase %1: %2.").arg(FileName(path), what));
}

// Code pages of the language driver byte (offset 29 of the header).
int CodePageOfLanguageDriver(int ldid)
{
    static const struct {
        int ldid, codePage;
    } table[] = {
        {0x01, 437},  {0x02, 850},  {0x03, 1252}, {0x08, 865},  {0x09, 437},  {0x0A, 850},  {0x0B, 437},
        {0x0D, 437},  {0x0E, 850},  {0x0F, 437},  {0x10, 850},  {0x11, 437},  {0x12, 850},  {0x13, 932},
        {0x14, 850},  {0x15, 437},  {0x16, 850},  {0x17, 865},  {0x18, 437},  {0x19, 437},  {0x1A, 850},
        {0x1B, 437},  {0x1C, 863},  {0x1D, 850},  {0x1F, 852},  {0x22, 852},  {0x23, 852},  {0x24, 860},
        {0x25, 850},  {0x26, 866},  {0x37, 850},  {0x40, 852},  {0x4D, 936},  {0x4E, 949},  {0x4F, 950},
        {0x50, 874},  {0x57, 1252}, {0x58, 1252}, {0x59, 1252}, {0x64, 852},  {0x65, 866},  {0x66, 865},
        {0x67, 861},  {0x6A, 737},  {0x6B, 857},  {0x78, 950},  {0x79, 949},  {0x7A, 936},  {0x7B, 932},
        {0x7C, 874},  {0x7D, 1255}, {0x7E, 1256}, {0xC8, 1250}, {0xC9, 1251}, {0xCA, 1254}, {0xCB, 1253},
        {0xCC, 1257},
    };
    // A linear scan of a small static table; any ldid that is not listed, including 0, falls
    // through to 1252.
    for (const auto &e : table) {
        if (e.ldid == ldid)
            return e.codePage;
    }
    // No byte (0) or one we do not know: the customers' tables are ANSI.
    return 1252;
}

// The iconv name of shapelib's code page text: the .cpg's content ("1252",
// "ANSI 1252", "UTF-8", "88591", "ISO-8859-1") or "LDID/<n>".
QByteArray IconvName(const QByteArray &dbfCodePage)
{
    QByteArray t = dbfCodePage.trimmed().toUpper();
    if (t.isEmpty())
        return "CP1252";
    // The digits after "LDID/" are parsed as a decimal number and looked up in the language driver
    // table.
    if (t.startsWith("LDID/"))
        return "CP" + QByteArray::number(CodePageOfLanguageDriver(t.mid(5).toInt()));
    if (t == "UTF-8" || t == "UTF8" || t == "65001")
        return "UTF-8";
    // The system's code pages, as Windows in Brazil has them.
    if (t == "ANSI")
        return "CP1252";
    if (t == "OEM")
        return "CP850";
    // The prefixes are stripped in turn from the already shortened text, so "WINDOWS-1252" becomes
    // "1252" and "CP850" becomes "850".
    for (const char *prefix : {"ANSI ", "OEM ", "WINDOWS-", "CP"}) {
        if (t.startsWith(prefix))
            t = t.mid(qsizetype(std::strlen(prefix))).trimmed();
    }
    bool digits = false;
    const int number = t.toInt(&digits);
    // A name that is not all digits after stripping, such as "ISO-8859-1", goes to iconv as
    // written, upper-cased.
    if (!digits)
        return t;
    // A number starting with 8859 names an ISO part: "88591" gives "ISO-8859-1", while "8859"
    // alone falls through to "CP8859".
    if (t.startsWith("8859") && t.size() > 4)
        return "ISO-8859-" + t.mid(4);
    return "CP" + QByteArray::number(number);
}

// Text in a code page: 1252 and UTF-8 directly, any other through iconv.
class CodePage {
public:
    CodePage() = default;
    ~CodePage() { closeIconv(); }
    // Copying is deleted because a copy would close the same iconv descriptors a second time.
    CodePage(const CodePage &) = delete;
    CodePage &operator=(const CodePage &) = delete;

    // False when iconv does not know the name.
    bool set(const QByteArray &name)
    {
        // Any earlier descriptors are closed first, because each reopen of the table calls set()
        // again on the same object.
        closeIconv();
        m_name = name;
        if (name == "CP1252") {
            m_kind = Kind::Cp1252;
            return true;
        }
        if (name == "UTF-8") {
            m_kind = Kind::Utf8;
            return true;
        }
        m_kind = Kind::Iconv;
        m_decoder = iconv_open("UTF-8", name.constData());
        m_encoder = iconv_open(name.constData(), "UTF-8");
        // Both directions must open; iconv_open returns (iconv_t)-1 for a name it does not know.
        return m_decoder != kNone && m_encoder != kNone;
    }

    QString decode(const char *bytes, qsizetype length) const
    {
        switch (m_kind) {
        case Kind::Cp1252: return DecodeCp1252(QByteArray::fromRawData(bytes, length));
        case Kind::Utf8: return QString::fromUtf8(bytes, length);
        case Kind::Iconv: break;
        }
        // Every input byte gives at most 4 bytes out, or 3 for U+FFFD.
        QByteArray out(length * 4 + 16, Qt::Uninitialized);
        // iconv takes a non-const input pointer but does not write through it.
        char *in = const_cast<char *>(bytes);
        size_t inLeft = size_t(length);
        char *o = out.data();
        size_t outLeft = size_t(out.size());
        // Resets the shift state, so each string starts fresh in a stateful code page.
        iconv(m_decoder, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            // A successful return means all remaining input was converted.
            if (iconv(m_decoder, &in, &inLeft, &o, &outLeft) != size_t(-1))
                break;
            // Any other error, such as a full output buffer, ends the loop and keeps what was
            // converted so far.
            if (errno != EILSEQ && errno != EINVAL)
                break;
            // A byte the code page does not define: the replacement character.
            std::memcpy(o, "\xEF\xBF\xBD", 3);
            o += 3;
            outLeft -= 3;
            // One undefined byte is skipped and conversion resumes: "A", an undefined byte, then
            // "B" decode as A, U+FFFD, B.
            ++in;
            --inLeft;
        }
        return QString::fromUtf8(out.constData(), o - out.constData());
    }

    // False when a character has no bytes in the code page.
    bool encode(const QString &text, QByteArray &out) const
    {
        switch (m_kind) {
        case Kind::Cp1252: return EncodeCp1252(text, out);
        case Kind::Utf8: out = text.toUtf8(); return true;
        case Kind::Iconv: break;
        }
        QByteArray utf8 = text.toUtf8();
        QByteArray result(utf8.size() * 4 + 16, Qt::Uninitialized);
        char *in = utf8.data();
        size_t inLeft = size_t(utf8.size());
        char *o = result.data();
        size_t outLeft = size_t(result.size());
        iconv(m_encoder, nullptr, nullptr, nullptr, nullptr);
        // The second call, with no input, writes any pending shift sequence; a character the code
        // page lacks fails the first call and so the whole encode.
        if (iconv(m_encoder, &in, &inLeft, &o, &outLeft) == size_t(-1)
            || iconv(m_encoder, nullptr, nullptr, &o, &outLeft) == size_t(-1))
            return false;
        result.truncate(o - result.constData());
        out = result;
        return true;
    }

    QByteArray name() const { return m_name; }

private:
    enum class Kind { Cp1252, Utf8, Iconv };
    static inline const iconv_t kNone = iconv_t(-1);

    void closeIconv()
    {
        if (m_decoder != kNone)
            iconv_close(m_decoder);
        if (m_encoder != kNone)
            iconv_close(m_encoder);
        m_decoder = m_encoder = kNone;
    }

    Kind m_kind = Kind::Cp1252;
    QByteArray m_name = "CP1252";
    iconv_t m_decoder = kNone;
    iconv_t m_encoder = kNone;
};

// The .dbt of a table with memo fields: dBase III blocks end at 0x1A, dBase
// IV blocks start with FF FF 08 00 and the length.
class MemoFile {
public:
    // Looks for the memo file beside the table with a lower-case, then an upper-case extension;
    // when neither opens, read() gives empty for every block.
    void open(const QString &dbfPath, uchar version)
    {
        m_file.close();
        const QFileInfo info(dbfPath);
        const QString base = info.path() + u'/' + info.completeBaseName();
        for (const char *ext : {".dbt", ".DBT"}) {
            m_file.setFileName(base + QLatin1String(ext));
            if (m_file.open(QIODevice::ReadOnly))
                break;
        }
        if (!m_file.isOpen())
            return;
        const QByteArray header = m_file.read(512);
        // The block size is the little-endian 16-bit value at offset 20: bytes 00 02 give 512.
        // Version 0x83 tables, short headers and sizes under 64 use 512.
        const int size = header.size() >= 22 ? uchar(header[20]) | (uchar(header[21]) << 8) : 0;
        m_blockSize = version != 0x83 && size >= 64 ? size : 512;
    }

    // The raw bytes of memo `block`; empty when there is none.
    QByteArray read(qint64 block)
    {
        constexpr qint64 kMaxMemo = qint64(16) << 20;
        // Block 0 and blocks past the end give empty: with 512-byte blocks, a 2048-byte file
        // accepts blocks 1 to 4.
        if (!m_file.isOpen() || block <= 0 || block > m_file.size() / m_blockSize)
            return {};
        if (!m_file.seek(block * m_blockSize))
            return {};
        const QByteArray head = m_file.peek(8);
        if (head.size() == 8 && head.startsWith(QByteArray("\xFF\xFF\x08\x00", 4))) {
            // The little-endian length includes the 8-byte block header, so a length of 20 yields
            // 12 bytes of text, capped at 16 MiB.
            const quint32 length =
                uchar(head[4]) | (uchar(head[5]) << 8) | (uchar(head[6]) << 16) | (quint32(uchar(head[7])) << 24);
            m_file.skip(8);
            return m_file.read(std::min<qint64>(length > 8 ? length - 8 : 0, kMaxMemo));
        }
        QByteArray text;
        // Without that header, blocks are read in turn until the first 0x1A, the end of the file
        // or the cap.
        while (text.size() < kMaxMemo) {
            const QByteArray chunk = m_file.read(m_blockSize);
            if (chunk.isEmpty())
                break;
            const qsizetype end = chunk.indexOf('\x1A');
            text += end < 0 ? chunk : chunk.left(end);
            if (end >= 0)
                break;
        }
        // The last chunk can run past the cap, hence the final cut.
        return text.left(kMaxMemo);
    }

private:
    QFile m_file;
    qint64 m_blockSize = 512;
};

// shapelib on a table held in memory: flush() edits a copy this way, so the
// file on disk changes only by the atomic replacement.
struct MemoryTable {
    QByteArray *bytes = nullptr;
    qsizetype pos = 0;
};
// Set only while write() runs. MemOpen hands it out for any name ending in ".dbf" and fails every
// other name, so shapelib sees only the table image.
thread_local MemoryTable *t_memory = nullptr;

SAFile MemOpen(const char *name, const char *)
{
    const qsizetype n = qsizetype(std::strlen(name));
    return t_memory && n >= 4 && std::strcmp(name + n - 4, ".dbf") == 0 ? reinterpret_cast<SAFile>(t_memory)
                                                                        : nullptr;
}

SAOffset MemRead(void *p, SAOffset size, SAOffset count, SAFile file)
{
    auto *m = reinterpret_cast<MemoryTable *>(file);
    if (size == 0)
        return 0;
    // After a seek past the end, pos can exceed the size; available is then clamped to 0.
    const SAOffset available = SAOffset(std::max<qsizetype>(m->bytes->size() - m->pos, 0));
    // Only whole items are copied, as fread does: 10 bytes left with items of 4 give 2 items.
    const SAOffset items = std::min(count, available / size);
    std::memcpy(p, m->bytes->constData() + m->pos, items * size);
    m->pos += qsizetype(items * size);
    return items;
}

SAOffset MemWrite(void *p, SAOffset size, SAOffset count, SAFile file)
{
    auto *m = reinterpret_cast<MemoryTable *>(file);
    const qsizetype n = qsizetype(size * count);
    // A write past the end grows the image and fills any gap left by a seek with NULs; every item
    // is always reported written.
    if (m->pos + n > m->bytes->size())
        m->bytes->resize(m->pos + n, '\0');
    std::memcpy(m->bytes->data() + m->pos, p, size_t(n));
    m->pos += n;
    return count;
}

SAOffset MemSeek(SAFile file, SAOffset offset, int whence)
{
    auto *m = reinterpret_cast<MemoryTable *>(file);
    const qsizetype base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->bytes->size() : 0;
    // Any offset is accepted, even one beyond the end, and success is always returned.
    m->pos = base + qsizetype(offset);
    return 0;
}

SAOffset MemTell(SAFile file)
{
    return SAOffset(reinterpret_cast<MemoryTable *>(file)->pos);
}

// The image belongs to write(), so flushing and closing have nothing to do.
int MemFlush(SAFile)
{
    return 0;
}

int MemClose(SAFile)
{
    return 0;
}

int MemRemove(const char *)
{
    // Nothing can be removed from memory, so every removal reports failure.
    return -1;
}

double CAtof(const char *text)
{
    return QByteArray(text).trimmed().toDouble();
}

// shapelib's default file I/O, with its errors captured in t_shapelibError and its number parsing
// replaced.
SAHooks FileHooks()
{
    SAHooks hooks;
    SASetupDefaultHooks(&hooks);
    hooks.Error = KeepShapelibError;
    hooks.Atof = CAtof;
    return hooks;
}

// The same hooks with every file operation redirected to the MemoryTable that t_memory points at.
SAHooks MemoryHooks()
{
    SAHooks hooks = FileHooks();
    hooks.FOpen = MemOpen;
    hooks.FRead = MemRead;
    hooks.FWrite = MemWrite;
    hooks.FSeek = MemSeek;
    hooks.FTell = MemTell;
    hooks.FFlush = MemFlush;
    hooks.FClose = MemClose;
    hooks.Remove = MemRemove;
    return hooks;
}

// The bytes of a field without the blanks (and NULs) dBase pads with.
QByteArray Trimmed(const char *p, int width, bool leading)
{
    // Trailing blanks and NULs always go, leading ones only when asked: "  AB  " gives "AB" with
    // leading set and "  AB" without it.
    int begin = 0, end = width;
    while (end > 0 && (p[end - 1] == ' ' || p[end - 1] == '\0'))
        --end;
    while (leading && begin < end && (p[begin] == ' ' || p[begin] == '\0'))
        ++begin;
    return QByteArray(p + begin, end - begin);
}

class DBaseReader final : public SourceReader {
public:
    // Opening happens in the constructor, which throws DataError when the table cannot be used.
    explicit DBaseReader(const QString &path) : m_path(path) { open(); }
    ~DBaseReader() override { closeTable(); }

    QList<FieldDef> columns() const override { return m_fields; }
    int rowCount() const override { return int(m_rows.size()); }

    void readRow(int row, RecordBuffer &out) override
    {
        checkRow(row);
        if (out.size() != int(m_fields.size()))
            out.reset(int(m_fields.size()));
        // recordBytes prefers a pending image, so a row reads back its edits before flush().
        decode(recordBytes(row), out);
    }

    bool canWrite() const override { return true; }

    void updateRow(int row, const RecordBuffer &values) override
    {
        checkRow(row);
        // encode throws before the assignment, so a refused update keeps the row's previous image.
        // A second update builds on the first's result.
        m_rows[size_t(row)].pending = encode(recordBytes(row), values);
        m_dirty = true;
    }

    int appendRow(const RecordBuffer &values) override
    {
        // A new row starts as an all-blank record of the table's length, gets record -1 and is
        // numbered after all live rows.
        QByteArray blank(m_recordLength, ' ');
        m_rows.push_back({-1, encode(blank, values)});
        m_dirty = true;
        return int(m_rows.size()) - 1;
    }

    void deleteRow(int row) override
    {
        checkRow(row);
        // A row already in the file is remembered by record number so flush() can mark it deleted;
        // an appended row not yet written simply disappears. Later row indexes shift down by one.
        if (m_rows[size_t(row)].record >= 0)
            m_deleted.push_back(m_rows[size_t(row)].record);
        m_rows.erase(m_rows.begin() + row);
        m_dirty = true;
    }

    void flush() override
    {
        if (!m_dirty)
            return;
        try {
            // Both outcomes reopen, which drops every pending edit and reads the file again, so
            // row indexes afterwards follow the file as it now stands.
            write();
        } catch (const DataError &e) {
            // The file stayed as it was; so do the rows.
            reopen();
            throw DataError(QStringLiteral("Não foi possível gravar a tabela dBase %1: %2")
                                .arg(FileName(m_path), e.message()));
        }
        reopen();
    }

private:
    struct Row {
        int record;         // in the file; -1 for a row not yet written
        QByteArray pending; // the record as flush() will write it; empty when unchanged
    };
    // Where a field sits in the raw record: offset counts from the record's first byte, the
    // deletion flag, so a valid field starts at 1 or later.
    struct Layout {
        char type;
        int offset;
        int width;
        int decimals;
    };

    void checkRow(int row) const
    {
        if (row < 0 || row >= rowCount())
            throw DataError(QStringLiteral("Registro %1 fora da tabela %2.").arg(row + 1).arg(FileName(m_path)));
    }

    void closeTable()
    {
        if (m_dbf)
            DBFClose(m_dbf);
        m_dbf = nullptr;
    }

    void reopen()
    {
        closeTable();
        m_rows.clear();
        m_deleted.clear();
        m_dirty = false;
        open();
    }

    void open()
    {
        // A missing file gets its own message, with the full path, before any read.
        if (!QFileInfo::exists(m_path))
            throw DataError(QStringLiteral("O arquivo %1 não foi encontrado.").arg(m_path));
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            Fail(m_path, file.errorString());
        const qint64 fileSize = file.size();
        // Only the header's first 32 bytes are read here: byte 0 sets the memo block size, and a
        // shorter file is refused before shapelib parses it.
        const QByteArray head = file.read(32);
        file.close();
        if (head.size() < 32)
            Fail(m_path, QStringLiteral("o arquivo é curto demais para uma tabela dBase"));

        SAHooks hooks = FileHooks();
        t_shapelibError.clear();
        m_dbf = DBFOpenLL(QFile::encodeName(m_path).constData(), "rb", &hooks);
        if (!m_dbf)
            Fail(m_path, t_shapelibError.isEmpty() ? QStringLiteral("o arquivo não é uma tabela dBase válida")
                                                   : t_shapelibError);
        // A constructor that throws runs no destructor, so the handle is closed here before the
        // exception goes on.
        try {
            load(fileSize, uchar(head[0]));
        } catch (...) {
            closeTable();
            throw;
        }
    }

    // The fields and the live records of the open table.
    void load(qint64 fileSize, uchar version)
    {
        const int fields = DBFGetFieldCount(m_dbf);
        m_recordLength = m_dbf->nRecordLength;
        // The record length includes the deletion flag byte, so a length of 1 or less leaves no
        // room for field bytes.
        if (fields <= 0 || m_recordLength <= 1)
            Fail(m_path, QStringLiteral("a tabela não tem campos"));
        // A header of 97 bytes and 10 records of 50 bytes need 597 bytes; a 590-byte file is
        // refused as truncated.
        const qint64 needed = qint64(m_dbf->nHeaderLength) + qint64(m_dbf->nRecords) * m_recordLength;
        if (m_dbf->nRecords < 0 || fileSize < needed)
            Fail(m_path, QStringLiteral("o arquivo termina antes do último registro (arquivo truncado)"));

        const char *cpText = DBFGetCodePage(m_dbf);
        const QByteArray cpName = IconvName(cpText ? QByteArray(cpText) : QByteArray());
        if (!m_codePage.set(cpName))
            Fail(m_path, QStringLiteral("o código de página %1 não é suportado").arg(QString::fromLatin1(cpName)));

        m_layout.clear();
        m_fields.clear();
        QSet<QString> taken;
        bool memo = false;
        for (int i = 0; i < fields; ++i) {
            char name[XBASE_FLDNAME_LEN_READ + 1] = {};
            int width = 0, decimals = 0;
            DBFGetFieldInfo(m_dbf, i, name, &width, &decimals);
            const char type = char(DBFGetNativeFieldType(m_dbf, i));
            const int offset = m_dbf->panFieldOffset[i];
            // Each field must lie inside the record after the flag byte, or decode() would read
            // past it.
            if (width <= 0 || offset < 1 || offset + width > m_recordLength)
                Fail(m_path, QStringLiteral("a definição do campo %1 está corrompida").arg(i + 1));
            m_layout.push_back({type, offset, width, decimals});

            FieldDef f;
            f.name = m_codePage.decode(name, qsizetype(std::strlen(name))).trimmed();
            // An empty name, or one that repeats an earlier name ignoring letter case, becomes F
            // plus its position: a third field repeating the first's name becomes F3. The
            // generated name is reserved too.
            if (f.name.isEmpty() || taken.contains(f.name.toCaseFolded()))
                f.name = QStringLiteral("F%1").arg(i + 1);
            taken.insert(f.name.toCaseFolded());
            switch (type) {
            case 'C': f.type = FieldType::String; f.size = width; break;
            // Whole numbers up to 18 positions wide become 64-bit integers, since 18 digits always
            // fit in qint64; any decimals or a wider field make it a double.
            case 'N': f.type = decimals == 0 && width <= 18 ? FieldType::LargeInt : FieldType::Float; break;
            case 'F': f.type = FieldType::Float; break;
            case 'L': f.type = FieldType::Boolean; break;
            case 'D': f.type = FieldType::DateTime; break;
            case 'M':
                f.type = FieldType::Memo;
                f.readOnly = true;
                memo = true;
                break;
            default: // a type dBase IV does not have: its bytes as text, never written
                f.type = FieldType::String;
                f.size = width;
                f.readOnly = true;
                break;
            }
            m_fields.append(f);
        }
        // The memo file is opened only when some field is a memo.
        if (memo)
            m_memo.open(m_path, version);

        const int records = m_dbf->nRecords;
        m_rows.reserve(size_t(records));
        for (int i = 0; i < records; ++i) {
            const char *record = DBFReadTuple(m_dbf, i);
            if (!record)
                Fail(m_path, QStringLiteral("o registro %1 não pode ser lido").arg(i + 1));
            // Records flagged '*' are skipped, so rows count live records only: with record 1
            // deleted, row 1 is record 2.
            if (record[0] != '*')
                m_rows.push_back({i, {}});
        }
    }

    QByteArray recordBytes(int row) const
    {
        const Row &r = m_rows[size_t(row)];
        if (!r.pending.isEmpty())
            return r.pending;
        const char *record = DBFReadTuple(m_dbf, r.record);
        if (!record)
            Fail(m_path, QStringLiteral("o registro %1 não pode ser lido").arg(r.record + 1));
        // The bytes are copied into a QByteArray, so the result does not depend on shapelib's
        // buffer after the call.
        return QByteArray(record, m_recordLength);
    }

    void decode(const QByteArray &record, RecordBuffer &out)
    {
        for (int i = 0; i < int(m_layout.size()); ++i) {
            const Layout &f = m_layout[size_t(i)];
            const char *p = record.constData() + f.offset;
            // Every field starts null, so a value that does not parse stays null rather than
            // failing the read.
            out.setNull(i);
            switch (f.type) {
            case 'N':
            case 'F': {
                QByteArray t = Trimmed(p, f.width, true);
                // A field of blanks, or one made only of asterisks, reads as null.
                if (t.isEmpty() || t.count('*') == t.size())
                    break;
                // A comma counts as the decimal point only when there is no dot: "1,5" reads as
                // 1.5, while "1.234,5" fails to parse and gives null.
                if (!t.contains('.'))
                    t.replace(',', '.');
                bool ok = false;
                if (m_fields[i].type == FieldType::LargeInt) {
                    const qint64 v = t.toLongLong(&ok);
                    if (ok)
                        out.setInteger(i, v);
                } else {
                    const double v = t.toDouble(&ok);
                    if (ok)
                        out.setReal(i, v);
                }
                break;
            }
            case 'L':
                // Only the first non-blank letter counts: T, Y or S give 1, F or N give 0, and
                // anything else gives null. An empty field reaches the terminating NUL and gives
                // null.
                switch (Trimmed(p, f.width, true).left(1).toUpper().constData()[0]) {
                case 'T': case 'Y': case 'S': out.setInteger(i, 1); break;
                case 'F': case 'N': out.setInteger(i, 0); break;
                default: break;
                }
                break;
            case 'D': {
                const QByteArray t = Trimmed(p, f.width, true);
                // The text is read as yyyyMMdd; a wrong length or an impossible month or day gives
                // null, and a valid date becomes midnight UTC.
                const QDate d(t.left(4).toInt(), t.mid(4, 2).toInt(), t.mid(6, 2).toInt());
                if (t.size() == 8 && d.isValid())
                    out.setText(i, CanonicalDateTime(QDateTime(d, QTime(0, 0), Qt::UTC)));
                break;
            }
            case 'M': {
                bool ok = false;
                // The field holds the memo's block number as text; anything that is not a number
                // gives null.
                const qint64 block = Trimmed(p, f.width, true).toLongLong(&ok);
                if (!ok)
                    break;
                const QByteArray bytes = m_memo.read(block);
                // Trailing blanks and NULs of the memo are dropped, but its leading blanks stay.
                const QByteArray text = Trimmed(bytes.constData(), int(bytes.size()), false);
                if (!text.isEmpty())
                    out.setText(i, m_codePage.decode(text.constData(), text.size()));
                break;
            }
            default: {
                // Text keeps its leading blanks and loses only the padding at the end.
                const QByteArray t = Trimmed(p, f.width, false);
                if (!t.isEmpty())
                    out.setText(i, m_codePage.decode(t.constData(), t.size()));
                break;
            }
            }
        }
    }

    [[noreturn]] void refuse(int field, const QString &why) const
    {
        throw DataError(QStringLiteral("Campo %1 da tabela %2: %3.").arg(m_fields[field].name, FileName(m_path), why));
    }

    // `current` with the fields set from `values`; every value must fit.
    QByteArray encode(QByteArray current, const RecordBuffer &values)
    {
        if (values.size() != int(m_fields.size()))
            throw DataError(QStringLiteral("Registro com %1 campos para a tabela %2 de %3 campos.")
                                .arg(values.size())
                                .arg(FileName(m_path))
                                .arg(m_fields.size()));
        RecordBuffer stored;
        stored.reset(int(m_fields.size()));
        // The current record is decoded first so read-only fields can be compared: such a field
        // may only be given the value it already holds, or the whole update is refused.
        decode(current, stored);
        for (int i = 0; i < int(m_layout.size()); ++i) {
            const Layout &f = m_layout[size_t(i)];
            const FieldDef &def = m_fields[i];
            if (def.readOnly) {
                if (!values.slot(i).sameAs(stored.slot(i)))
                    refuse(i, QStringLiteral("o campo não pode ser alterado"));
                continue;
            }
            const QVariant v = values.toVariant(i, def.type);
            QByteArray bytes;
            bool right = false; // numbers stand at the right of their field
            if (!v.isNull()) {
                switch (f.type) {
                case 'N':
                case 'F': {
                    bool ok = false;
                    if (def.type == FieldType::LargeInt) {
                        const qlonglong n = v.toLongLong(&ok);
                        bytes = QByteArray::number(n);
                    } else {
                        const double d = v.toDouble(&ok);
                        // Decimals come from the field, clamped to 0 to 15: 3.14159 in a field
                        // with 2 decimals becomes "3.14".
                        bytes = QByteArray::number(d, 'f', std::clamp(f.decimals, 0, 15));
                    }
                    if (!ok)
                        refuse(i, QStringLiteral("\"%1\" não é um número").arg(v.toString()));
                    right = true;
                    break;
                }
                case 'L':
                    bytes = v.toBool() ? "T" : "F";
                    break;
                case 'D': {
                    const QDateTime dt = ParseDateTimeText(v.toString());
                    if (!dt.isValid())
                        refuse(i, QStringLiteral("\"%1\" não é uma data").arg(v.toString()));
                    bytes = dt.date().toString(QStringLiteral("yyyyMMdd")).toLatin1();
                    break;
                }
                default:
                    if (!m_codePage.encode(v.toString(), bytes))
                        refuse(i, QStringLiteral("\"%1\" tem caracteres que o código de página %2 não representa")
                                      .arg(v.toString(), QString::fromLatin1(m_codePage.name())));
                    break;
                }
                // A value wider than the field is refused, not cut: 12345 in a field 4 wide fails.
                if (bytes.size() > f.width)
                    refuse(i, QStringLiteral("o valor \"%1\" não cabe em %2 posições").arg(v.toString()).arg(f.width));
            }
            char *p = current.data() + f.offset;
            std::memset(p, ' ', size_t(f.width));
            // The field is blanked, then filled: "42" in a numeric field 5 wide becomes "   42",
            // other values start at the left, and a null leaves only blanks.
            std::memcpy(p + (right ? f.width - bytes.size() : 0), bytes.constData(), size_t(bytes.size()));
        }
        // A blank flag marks the record live; this also applies to new rows.
        current[0] = ' ';
        return current;
    }

    // Applies the pending edits to a copy of the table and replaces the file.
    void write()
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            throw DataError(file.errorString());
        // shapelib edits this in-memory copy through the memory hooks; the file on disk changes
        // only at the end.
        QByteArray image = file.readAll();
        file.close();

        MemoryTable memory {&image, 0};
        t_memory = &memory;
        t_shapelibError.clear();
        SAHooks hooks = MemoryHooks();
        // For MemOpen, the name only has to end in ".dbf".
        DBFHandle copy = DBFOpenLL("tabela.dbf", "rb+", &hooks);
        // The copy must still have the loaded record length and field count, so pending images are
        // never written over a different layout.
        bool ok = copy && copy->nRecordLength == m_recordLength && DBFGetFieldCount(copy) == int(m_layout.size());
        for (const Row &row : m_rows) {
            if (ok && !row.pending.isEmpty()) {
                // An appended row is written at the copy's current record count, just past its
                // last record.
                const int record = row.record >= 0 ? row.record : DBFGetRecordCount(copy);
                ok = DBFWriteTuple(copy, record, const_cast<char *>(row.pending.constData()));
            }
        }
        // Deletions use the record numbers from load; rows are only ever added at the end, so
        // those numbers still name the same records.
        for (int record : m_deleted) {
            if (ok)
                ok = DBFMarkRecordDeleted(copy, record, 1);
        }
        if (copy) {
            const QDate today = QDate::currentDate();
            // The header stores the year as years since 1900.
            DBFSetLastModifiedDate(copy, today.year() - 1900, today.month(), today.day());
            // The handle is closed even after a failure, while t_memory still points at the image.
            DBFClose(copy);
        }
        t_memory = nullptr;
        // An error reported through the hook counts as failure even when every call returned
        // success.
        if (!ok || !t_shapelibError.isEmpty())
            throw DataError(t_shapelibError.isEmpty() ? QStringLiteral("a tabela mudou desde que foi aberta")
                                                      : t_shapelibError);

        // The disk changes only after every edit succeeded in memory: KeepOriginalCopy runs first,
        // then the file is replaced with the image, and the write counts only if every byte went
        // out.
        KeepOriginalCopy(m_path);
        AtomicWrite(m_path, [&](QIODevice &out) { return out.write(image) == image.size(); });
    }

    QString m_path;
    DBFHandle m_dbf = nullptr;
    CodePage m_codePage;
    MemoFile m_memo;
    std::vector<Layout> m_layout;
    QList<FieldDef> m_fields;
    int m_recordLength = 0;
    std::vector<Row> m_rows;
    std::vector<int> m_deleted;
    bool m_dirty = false;
};

} // namespace

std::unique_ptr<SourceReader> OpenDBaseReader(const QString &path)
{
    // Throws DataError when the table cannot be opened or loaded.
    return std::make_unique<DBaseReader>(path);
}

} // namespace zira
