#include "settings/ini_file.h"

#include "common/codepage.h"
#include "common/data_error.h"
#include "common/file_io.h"

#include <QFile>
#include <QSet>

#include <sys/stat.h>

namespace zira {

namespace {

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\r' || u == '\n' || u == '\v' || u == '\f';
}

// The blanks Windows strips around names and values (ASCII white space only,
// so a no-break space written on purpose survives).
QString trimBlanks(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s.at(b)))
        ++b;
    while (e > b && isBlank(s.at(e - 1)))
        --e;
    return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool hasLineBreak(const QString &s)
{
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

// Decimal integer with an optional sign, ASCII digits only.
bool isInteger(const QString &s)
{
    qsizetype i = 0;
    if (i < s.size() && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-')))
        ++i;
    if (i == s.size())
        return false;
    for (; i < s.size(); ++i) {
        if (s.at(i).unicode() < '0' || s.at(i).unicode() > '9')
            return false;
    }
    return true;
}

} // namespace

IniFile::IniFile(const QString &path, Access access)
    : m_path(path), m_access(access)
{
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_unreadable = true;
        m_error = QStringLiteral("Não foi possível ler o arquivo \"%1\": %2").arg(path, file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_unreadable = true;
        m_error = QStringLiteral("Não foi possível ler o arquivo \"%1\": %2").arg(path, file.errorString());
        return;
    }
    parse(bytes);
}

IniFile IniFile::fromBytes(const QByteArray &bytes)
{
    IniFile ini;
    ini.parse(bytes);
    return ini;
}

void IniFile::parse(const QByteArray &bytes)
{
    m_lines.clear();
    m_bom.clear();
    m_eol = "\n";
    qsizetype pos = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        m_bom = bytes.left(3);
        pos = 3;
    }
    m_utf8 = IsValidUtf8(QByteArray::fromRawData(bytes.constData() + pos, bytes.size() - pos));

    bool eolSeen = false;
    while (pos < bytes.size()) {
        Line line;
        const qsizetype nl = bytes.indexOf('\n', pos);
        const qsizetype end = nl < 0 ? bytes.size() : nl;
        // A CR right before the line feed, or closing the last line, belongs to the line break.
        const bool cr = end > pos && bytes.at(end - 1) == '\r';
        line.raw = bytes.mid(pos, end - pos - (cr ? 1 : 0));
        line.eol = QByteArray(cr ? "\r" : "") + QByteArray(nl < 0 ? "" : "\n");
        if (nl >= 0 && !eolSeen) {
            m_eol = line.eol;
            eolSeen = true;
        }
        classify(line);
        m_lines.append(std::move(line));
        pos = nl < 0 ? bytes.size() : nl + 1;
    }
    m_modified = false;
}

QString IniFile::decode(const QByteArray &raw) const
{
    return m_utf8 ? QString::fromUtf8(raw) : DecodeCp1252(raw);
}

// Sets kind, name and value of a line from its bytes. Comment (";") and blank
// lines, lines without "=" and lines with an empty key name are Other: they are
// kept but never answer.
void IniFile::classify(Line &line) const
{
    line.kind = Line::Other;
    line.name.clear();
    line.value.clear();
    const QString text = trimBlanks(decode(line.raw));
    if (text.isEmpty() || text.startsWith(QLatin1Char(';')))
        return;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.lastIndexOf(QLatin1Char(']'));
        if (close > 0) {
            line.kind = Line::Section;
            line.name = trimBlanks(text.mid(1, close - 1));
            return;
        }
        // Without "]" the line may still be a key, as Windows reads it.
    }
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq < 0)
        return;
    const QString name = trimBlanks(text.left(eq));
    if (name.isEmpty())
        return;
    line.kind = Line::Key;
    line.name = name;
    line.value = trimBlanks(text.mid(eq + 1));
}

QByteArray IniFile::toBytes() const
{
    qsizetype size = m_bom.size();
    for (const Line &line : m_lines)
        size += line.raw.size() + line.eol.size();
    QByteArray out;
    out.reserve(size);
    out += m_bom;
    for (const Line &line : m_lines) {
        out += line.raw;
        out += line.eol;
    }
    return out;
}

bool IniFile::flush()
{
    if (!m_modified)
        return true;
    if (m_path.isEmpty()) {
        m_error = QStringLiteral("Arquivo INI sem caminho: nada foi gravado.");
        return false;
    }
    if (m_unreadable) // m_error still says why it could not be read
        return false;
    // Written whole through a temporary file: QSaveFile loses a failed write's
    // reason and can take a last buffer that was not written for a success.
    const mode_t mode = m_access == Access::Private ? mode_t(S_IRUSR | S_IWUSR) : UserFileMode();
    try {
        const QByteArray bytes = toBytes();
        AtomicWrite(m_path, [&bytes](QIODevice &out) { return out.write(bytes) == bytes.size(); }, mode);
    } catch (const DataError &e) {
        m_error = e.message();
        return false;
    }
    m_modified = false;
    m_error.clear();
    return true;
}

qsizetype IniFile::findSection(const QString &section) const
{
    const QString name = trimBlanks(section);
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines.at(i).kind == Line::Section && sameName(m_lines.at(i).name, name))
            return i;
    }
    return -1;
}

qsizetype IniFile::sectionEnd(qsizetype header) const
{
    qsizetype i = header + 1;
    while (i < m_lines.size() && m_lines.at(i).kind != Line::Section)
        ++i;
    return i;
}

qsizetype IniFile::findKey(qsizetype header, const QString &key) const
{
    const QString name = trimBlanks(key);
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        if (m_lines.at(i).kind == Line::Key && sameName(m_lines.at(i).name, name))
            return i;
    }
    return -1;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const qsizetype header = findSection(section);
    if (header < 0)
        return def;
    const qsizetype line = findKey(header, key);
    return line < 0 ? def : m_lines.at(line).value;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    const QString value = readString(section, key);
    if (!isInteger(value))
        return def;
    bool ok = false;
    const int n = value.toInt(&ok, 10);
    return ok ? n : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    const QString value = readString(section, key);
    if (!isInteger(value))
        return def;
    // Digits alone decide, so a number too long for an int is still "not 0".
    for (const QChar c : value) {
        if (c.unicode() >= '1' && c.unicode() <= '9')
            return true;
    }
    return false;
}

QStringList IniFile::sections() const
{
    QStringList names;
    QSet<QString> seen; // case-folded, so a file of many sections stays linear
    for (const Line &line : m_lines) {
        if (line.kind != Line::Section)
            continue;
        const qsizetype before = seen.size();
        seen.insert(line.name.toCaseFolded());
        if (seen.size() != before)
            names.append(line.name);
    }
    return names;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList names;
    const qsizetype header = findSection(section);
    if (header < 0)
        return names;
    QSet<QString> seen;
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const Line &line = m_lines.at(i);
        if (line.kind != Line::Key)
            continue;
        const qsizetype before = seen.size();
        seen.insert(line.name.toCaseFolded());
        if (seen.size() != before)
            names.append(line.name);
    }
    return names;
}

bool IniFile::sectionExists(const QString &section) const
{
    return findSection(section) >= 0;
}

bool IniFile::keyExists(const QString &section, const QString &key) const
{
    const qsizetype header = findSection(section);
    return header >= 0 && findKey(header, key) >= 0;
}

// A code page 1252 file that must take a character outside the code page is
// converted to UTF-8 as a whole: the conversion is lossless, and a file mixing
// both encodings would read back wrong.
void IniFile::convertToUtf8()
{
    for (Line &line : m_lines)
        line.raw = DecodeCp1252(line.raw).toUtf8();
    m_utf8 = true;
    m_modified = true;
}

// A code page 1252 file is told apart from UTF-8 only by its invalid bytes. When
// a change removes the last of them, the next load would read every other line
// as UTF-8 and change its text: the file is converted now, so it keeps saying
// what it said.
void IniFile::settleEncoding()
{
    if (m_utf8)
        return;
    for (const Line &line : m_lines) {
        if (!IsValidUtf8(line.raw))
            return;
    }
    convertToUtf8();
}

// Gives line `index` a complete line break, so that a line can follow it.
void IniFile::terminate(qsizetype index)
{
    if (index < 0 || index >= m_lines.size())
        return;
    Line &line = m_lines[index];
    if (line.eol.isEmpty())
        line.eol = m_eol;
    else if (line.eol == "\r")
        line.eol = "\r\n";
}

void IniFile::insertLine(qsizetype index, const QByteArray &raw)
{
    terminate(index - 1);
    Line line;
    line.raw = raw;
    line.eol = m_eol;
    classify(line);
    m_lines.insert(index, std::move(line));
    m_modified = true;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const QString sec = trimBlanks(section);
    const QString name = trimBlanks(key);
    if (sec.isEmpty() || name.isEmpty() || hasLineBreak(sec) || hasLineBreak(name) || hasLineBreak(value)
        || name.contains(QLatin1Char('=')) || name.startsWith(QLatin1Char('['))
        || name.startsWith(QLatin1Char(';')))
        return false;

    // New bytes go in the file's own encoding.
    QByteArray secBytes, nameBytes, valueBytes;
    if (!m_utf8
        && !(EncodeCp1252(sec, secBytes) && EncodeCp1252(name, nameBytes) && EncodeCp1252(value, valueBytes)))
        convertToUtf8();
    if (m_utf8) {
        secBytes = sec.toUtf8();
        nameBytes = name.toUtf8();
        valueBytes = value.toUtf8();
    }

    const qsizetype header = findSection(sec);
    if (header < 0) {
        if (!m_lines.isEmpty() && !trimBlanks(decode(m_lines.last().raw)).isEmpty())
            insertLine(m_lines.size(), QByteArray());
        insertLine(m_lines.size(), '[' + secBytes + ']');
        insertLine(m_lines.size(), nameBytes + '=' + valueBytes);
        settleEncoding();
        return true;
    }

    const qsizetype existing = findKey(header, name);
    if (existing >= 0) {
        Line &line = m_lines[existing];
        if (line.value == value) // same text: the line and the file stay as they are
            return true;
        // Keep the line's own spelling and spacing of the key.
        const QByteArray raw = line.raw.left(line.raw.indexOf('=') + 1) + valueBytes;
        if (raw != line.raw) {
            line.raw = raw;
            classify(line);
            m_modified = true;
            settleEncoding();
        }
        return true;
    }

    // After the last entry of the section, so that blank lines and comments
    // that lead into the next section stay in front of it.
    const qsizetype end = sectionEnd(header);
    qsizetype at = header + 1;
    for (qsizetype i = header + 1; i < end; ++i) {
        const Line &line = m_lines.at(i);
        if (line.kind == Line::Key) {
            at = i + 1;
        } else {
            const QString text = trimBlanks(decode(line.raw));
            if (!text.isEmpty() && !text.startsWith(QLatin1Char(';')))
                at = i + 1;
        }
    }
    insertLine(at, nameBytes + '=' + valueBytes);
    settleEncoding();
    return true;
}

bool IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::deleteKey(const QString &section, const QString &key)
{
    const qsizetype header = findSection(section);
    if (header < 0)
        return;
    const QString name = trimBlanks(key);
    for (qsizetype i = sectionEnd(header) - 1; i > header; --i) {
        if (m_lines.at(i).kind == Line::Key && sameName(m_lines.at(i).name, name)) {
            m_lines.removeAt(i);
            m_modified = true;
        }
    }
    if (m_modified)
        settleEncoding();
}

void IniFile::eraseSection(const QString &section)
{
    for (qsizetype header = findSection(section); header >= 0; header = findSection(section)) {
        m_lines.remove(header, sectionEnd(header) - header);
        m_modified = true;
    }
    if (m_modified)
        settleEncoding();
}

} // namespace zira
