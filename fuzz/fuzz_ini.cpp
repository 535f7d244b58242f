// Parses arbitrary bytes as an INI file, reads what it finds, writes one key
// and checks that the rewrite keeps every other line byte for byte, that the
// written key reads back and that no other answer changed.
// Seeds: tests/fixtures/ini
#include "settings/ini_file.h"

#include <QHash>

#include <cstdio>
#include <cstdlib>

using namespace zira;

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_ini: %s\n", what);
        std::abort();
    }
}

struct RawLine {
    QByteArray text;
    QByteArray eol;
};

// Splits the way the engine does: "\n" ends a line, a CR before it (or at the
// very end) belongs to the line break.
QList<RawLine> splitLines(const QByteArray &bytes, QByteArray *bom)
{
    qsizetype pos = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        *bom = bytes.left(3);
        pos = 3;
    }
    QList<RawLine> lines;
    while (pos < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', pos);
        const qsizetype end = nl < 0 ? bytes.size() : nl;
        const bool cr = end > pos && bytes.at(end - 1) == '\r';
        lines.append({bytes.mid(pos, end - pos - (cr ? 1 : 0)),
                      QByteArray(cr ? "\r" : "") + QByteArray(nl < 0 ? "" : "\n")});
        pos = nl < 0 ? bytes.size() : nl + 1;
    }
    return lines;
}

bool sameLine(const RawLine &before, const RawLine &after, bool wasLast, bool converted)
{
    const QByteArray text = converted ? DecodeCp1252(before.text).toUtf8() : before.text;
    if (text != after.text)
        return false;
    if (before.eol == after.eol)
        return true;
    // The old last line may gain the break that lets a new line follow it.
    return wasLast && (before.eol.isEmpty() || before.eol == "\r") && after.eol.endsWith('\n');
}

QString lower(const QString &s)
{
    return s.toCaseFolded();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned sel = data[0];
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    IniFile ini = IniFile::fromBytes(input);
    check(ini.toBytes() == input, "parse and serialise is not the identity");

    // Everything the file answers, before the write.
    QHash<QString, QString> answers; // folded "section\nkey" -> value
    const QStringList sections = ini.sections();
    for (qsizetype s = 0; s < sections.size() && s < 64; ++s) {
        const QString &sec = sections.at(s);
        check(ini.sectionExists(sec), "listed section does not exist");
        const QStringList keys = ini.keys(sec);
        for (qsizetype k = 0; k < keys.size() && k < 64; ++k) {
            check(ini.keyExists(sec, keys.at(k)), "listed key does not exist");
            for (qsizetype j = 0; j < k; ++j)
                check(lower(keys.at(j)) != lower(keys.at(k)), "key listed twice");
            answers.insert(lower(sec) + QLatin1Char('\n') + lower(keys.at(k)), ini.readString(sec, keys.at(k)));
            (void)ini.readBool(sec, keys.at(k), sel & 1);
            (void)ini.readInteger(sec, keys.at(k), -1);
        }
    }
    (void)ini.readBool(QStringLiteral("SZIRA"), QStringLiteral("AutoBkp"), true);

    // One write: an existing or a new section, an existing or a new key.
    static const char *const values[] = {"1", "0", "ação €", "日本", "", "p;a=s[s]\"w'd", "x y", "\xC2\xA0nbsp"};
    QString sec = QStringLiteral("Nova Seção");
    QString key = QStringLiteral("Chave");
    if (!sections.isEmpty() && (sel & 2)) {
        sec = sections.at((sel >> 4) % sections.size());
        const QStringList keys = ini.keys(sec);
        if (!keys.isEmpty() && (sel & 4))
            key = keys.at((sel >> 5) % keys.size());
    }
    const QString value = QString::fromUtf8(values[(sel >> 3) % (sizeof values / sizeof *values)]);
    const bool wasUtf8 = ini.isUtf8();

    if (!ini.writeString(sec, key, value)) {
        check(!ini.isModified() && ini.toBytes() == input, "a refused write changed the file");
        return 0;
    }
    // Deleting a key or erasing a section takes exactly that away.
    {
        IniFile del = IniFile::fromBytes(input);
        del.deleteKey(sec, key);
        const IniFile delAgain = IniFile::fromBytes(del.toBytes());
        check(!delAgain.keyExists(sec, key), "deleted key still answers");
        IniFile erase = IniFile::fromBytes(input);
        erase.eraseSection(sec);
        const IniFile eraseAgain = IniFile::fromBytes(erase.toBytes());
        check(!eraseAgain.sectionExists(sec), "erased section still exists");
        const QString deleted = lower(sec) + QLatin1Char('\n') + lower(key);
        for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
            const qsizetype nl = it.key().indexOf(QLatin1Char('\n'));
            const QString s = it.key().left(nl), k = it.key().mid(nl + 1);
            if (it.key() != deleted)
                check(delAgain.readString(s, k, QStringLiteral("<missing>")) == it.value(), "delete changed another key");
            if (s != lower(sec))
                check(eraseAgain.readString(s, k, QStringLiteral("<missing>")) == it.value(), "erase changed another section");
        }
    }

    const QByteArray output = ini.toBytes();
    const IniFile again = IniFile::fromBytes(output);
    check(again.readString(sec, key, QStringLiteral("<missing>")) == value, "written key does not read back");
    check(again.toBytes() == output, "second parse is not the identity");

    // Every other answer is unchanged.
    const QString written = lower(sec) + QLatin1Char('\n') + lower(key);
    for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
        if (it.key() == written)
            continue;
        const qsizetype nl = it.key().indexOf(QLatin1Char('\n'));
        check(again.readString(it.key().left(nl), it.key().mid(nl + 1), QStringLiteral("<missing>")) == it.value(),
              "another key changed its value");
    }

    if (!ini.isModified()) {
        check(output == input, "an unchanged file has other bytes");
        return 0;
    }

    // Line by line: a common head and tail, and in between at most the one
    // rewritten line, or up to three new lines (blank, header, key).
    QByteArray bomIn, bomOut;
    const QList<RawLine> in = splitLines(input, &bomIn);
    const QList<RawLine> out = splitLines(output, &bomOut);
    check(bomIn == bomOut, "byte order mark changed");
    const bool converted = !wasUtf8 && ini.isUtf8();
    const qsizetype common = std::min(in.size(), out.size());
    qsizetype head = 0;
    while (head < common && sameLine(in.at(head), out.at(head), head == in.size() - 1, converted))
        ++head;
    qsizetype tail = 0;
    while (tail < common - head
           && sameLine(in.at(in.size() - 1 - tail), out.at(out.size() - 1 - tail), tail == 0, converted))
        ++tail;
    const qsizetype removed = in.size() - head - tail;
    const qsizetype added = out.size() - head - tail;
    check(removed <= 1, "more than one old line changed");
    check(removed == 0 ? added >= 1 && added <= 3 : added == 1, "unexpected lines in the rewrite");
    return 0;
}
