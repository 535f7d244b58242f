#include "sources/source_detect.h"

#include "common/codepage.h"
#include "common/message.h"
#include "db/providers.h"
#include "sources/dbase_reader.h"
#include "sources/workbook_reader.h"
#include "settings/ini_file.h"
#include "settings/shared_ini.h"

#include <QDateTime>
#include <functional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace zira {

namespace {

// A sample never reads more than this, whatever the line lengths.
constexpr qint64 kSampleBytes = 4 << 20;

bool Occurs(const QString &ext, const QString &list)
{
    // Whole entries only: "c" and "cs" are the start of "csv", not a kind.
    if (ext.isEmpty())
        return false;
    for (QStringView entry : QStringView(list).split(QLatin1Char(',')))
        if (entry.trimmed().compare(ext, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString FolderOf(const QString &path)
{
    QString folder = QFileInfo(path).absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString FormatOfEntry(int entry, QChar delimiter)
{
    switch (entry) {
    case TextTab:
        return QStringLiteral("TabDelimited");
    case TextComma:
        return QStringLiteral("CSVDelimited");
    case TextSemicolon:
    case TextBar:
        return QStringLiteral("Delimited(%1)").arg(delimiter);
    default:
        return QStringLiteral("FixedLength");
    }
}

QChar DelimiterOfEntry(int entry)
{
    switch (entry) {
    case TextTab:
        return QLatin1Char('\t');
    case TextComma:
        return QLatin1Char(',');
    case TextSemicolon:
        return QLatin1Char(';');
    case TextBar:
        return QLatin1Char('|');
    default:
        return QChar();
    }
}

// Why the sample was decoded as it was.
enum class EncodingReason { Bom, Utf8Bytes, NoUtf8 };

struct Sample {
    QString text;          // the sampled records, decoded
    QStringList lines;     // its first SampleLines physical lines
    bool complete = false; // the sample is the whole file
    QString characterSet = QStringLiteral("ANSI");
    EncodingReason reason = EncodingReason::NoUtf8;
};

// Whether `bytes` hold SampleLines records and one more, taking a line break
// between quotes as part of a field.
bool EnoughRecords(const QByteArray &bytes)
{
    int records = 0;
    bool quoted = false;
    for (const char c : bytes) {
        if (c == '"')
            quoted = !quoted;
        else if (c == '\n' && !quoted && ++records > SampleLines)
            return true;
    }
    return false;
}

// The first SampleLines records of a text file, decoded by what its bytes look
// like: a BOM, else valid multi-byte UTF-8, else code page 1252.
Sample ReadSample(const QString &path)
{
    Sample sample;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return sample;
    QByteArray bytes;
    int newlines = 0;
    while (bytes.size() < kSampleBytes && (newlines <= SampleLines || !EnoughRecords(bytes))) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty())
            break;
        newlines += int(chunk.count('\n'));
        bytes += chunk;
    }
    const bool complete = file.atEnd();
    sample.complete = complete;

    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        sample.characterSet = QStringLiteral("65001");
        sample.reason = EncodingReason::Bom;
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const bool little = bytes.startsWith("\xFF\xFE");
        sample.characterSet = QStringLiteral("Unicode");
        sample.reason = EncodingReason::Bom;
        const QByteArray body = bytes.mid(2);
        text.resize(body.size() / 2);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const uchar a = uchar(body[2 * i]), b = uchar(body[2 * i + 1]);
            text[i] = QChar(little ? ushort(a | b << 8) : ushort(a << 8 | b));
        }
    } else {
        // A sample cut inside a multi-byte character is judged up to it.
        QByteArray judged = bytes;
        if (!complete) {
            qsizetype cut = judged.size();
            while (cut > 0 && cut > judged.size() - 4 && (uchar(judged[cut - 1]) & 0xC0) == 0x80)
                --cut;
            if (cut > 0 && uchar(judged[cut - 1]) >= 0xC0)
                judged.truncate(cut - 1);
        }
        const bool multiByte = std::any_of(judged.cbegin(), judged.cend(), [](char c) { return uchar(c) >= 0x80; });
        if (multiByte && IsValidUtf8(judged)) {
            sample.characterSet = QStringLiteral("65001");
            sample.reason = EncodingReason::Utf8Bytes;
            text = QString::fromUtf8(judged);
        } else {
            text = DecodeCp1252(bytes);
        }
    }
    if (text.isEmpty())
        return sample;
    sample.text = text;
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line break ends the last line; it does not start another.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    sample.lines = lines.mid(0, SampleLines);
    return sample;
}

int LongestLine(const Sample &sample)
{
    int longest = 0;
    for (const QString &line : sample.lines)
        longest = std::max(longest, int(line.size()));
    return longest;
}

// How one delimiter cuts the sampled records: a quote at the start of a field
// holds delimiters and line breaks up to its closing quote; blank lines are
// no records, and a record cut by the end of the sample is left out.
struct Cut {
    QList<int> fields; // fields of each record
    int delimiters = 0; // delimiters outside quotes in those records
};

Cut CutRecords(const Sample &sample, QChar delimiter)
{
    Cut cut;
    const QString &text = sample.text;
    int fields = 1, delimiters = 0;
    bool fieldStart = true, quoted = false, blank = true;
    const auto endRecord = [&]() {
        if (!blank) {
            cut.fields.append(fields);
            cut.delimiters += delimiters;
        }
        fields = 1;
        delimiters = 0;
        fieldStart = true;
        blank = true;
    };
    for (qsizetype i = 0; i < text.size() && cut.fields.size() < SampleLines; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"')
                    ++i;
                else
                    quoted = false;
            }
            continue;
        }
        if (c == u'\n') {
            endRecord();
            continue;
        }
        if (c == u'\r')
            continue;
        blank = false;
        if (c == delimiter) {
            ++fields;
            ++delimiters;
            fieldStart = true;
        } else if (c == u'"' && fieldStart) {
            quoted = true;
            fieldStart = false;
        } else if (c != u' ') {
            fieldStart = false;
        }
    }
    if (cut.fields.size() < SampleLines && sample.complete && !quoted)
        endRecord();
    return cut;
}

// The layout of a sampled text file. A delimiter that cuts every sampled
// record into the same number of fields (two or more) is preferred; among
// several such, or when none is, the delimiter that occurs at least once per
// record on average and no less than any other wins; ties go to tab, then
// "|", then ",", then ";".
void DetectLayout(SourceState &state, const Sample &sample)
{
    state.SourceLongestLine = LongestLine(sample);
    // In tie order: the first listed wins a tie.
    const QChar candidates[] = {QLatin1Char('\t'), QLatin1Char('|'), QLatin1Char(','), QLatin1Char(';')};
    struct Candidate {
        QChar delimiter;
        Cut cut;
        bool even = false;
    };
    QList<Candidate> all;
    bool anyEven = false;
    for (const QChar d : candidates) {
        Candidate c{d, CutRecords(sample, d)};
        const QList<int> &f = c.cut.fields;
        c.even = !f.isEmpty() && f.first() >= 2 && std::all_of(f.cbegin(), f.cend(), [&](int n) { return n == f.first(); });
        anyEven = anyEven || c.even;
        all.append(c);
    }
    state.SourceDelimiter = QChar();
    // An empty file reads as tab-delimited, as it always has.
    int best = sample.text.isEmpty() ? 0 : -1;
    if (best == 0)
        state.SourceDelimiter = QLatin1Char('\t');
    for (const Candidate &c : all) {
        if (anyEven && !c.even)
            continue;
        if (c.cut.delimiters == 0 || c.cut.delimiters < c.cut.fields.size())
            continue;
        if (c.cut.delimiters > best) {
            best = c.cut.delimiters;
            state.SourceDelimiter = c.delimiter;
        }
    }

    state.textEntry = TextFixed;
    if (state.SourceDelimiter == QLatin1Char('\t'))
        state.textEntry = TextTab;
    else if (state.SourceDelimiter == QLatin1Char(','))
        state.textEntry = TextComma;
    else if (state.SourceDelimiter == QLatin1Char(';'))
        state.textEntry = TextSemicolon;
    else if (state.SourceDelimiter == QLatin1Char('|'))
        state.textEntry = TextBar;
    state.SourceFormat = FormatOfEntry(state.textEntry, state.SourceDelimiter);
}

void WriteDefaultColumns(IniFile &ini, const QString &section, int longestLine, const QString &fileName)
{
    const int n = (longestLine + DefaultColumnWidth - 1) / DefaultColumnWidth;
    // A layout the reader would refuse is refused here, before the section
    // (the file's name) gets thousands of keys.
    if (n > MaxTextColumns)
        throw DataError(QStringLiteral("O layout do arquivo %1 tem colunas demais (%2).").arg(fileName).arg(n));
    for (int k = 1; k <= n; ++k)
        ini.writeString(section, QStringLiteral("Col%1").arg(k),
                        QStringLiteral("F%1 Text Width %2").arg(k).arg(DefaultColumnWidth));
}

// Schema.ini is shared with the other processes working in the folder:
// every change is a locked read-modify-write of the file as it is now.
void ChangeOrThrow(const QString &path, const std::function<bool(IniFile &)> &change)
{
    QString error;
    if (!ChangeSharedIni(path, change, &error))
        throw DataError(error);
}

// The name of the section in the memory copy (a file's name may hold
// characters a section name cannot).
const QString kMemorySection = QStringLiteral("Fonte");

bool NameFitsSection(const QString &name)
{
    return !name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char('\r')) && !name.contains(QLatin1Char(']'))
           && name.trimmed() == name;
}

// From now on the section is read and changed in memory: it starts as a copy
// of what Schema.ini holds for the file, when it can be read.
void KeepInMemory(SourceState &state, const QString &why)
{
    if (state.SchemaInMemory)
        return;
    IniFile memory;
    if (NameFitsSection(state.SchemaSection)) {
        const IniFile disk(state.SchemaIniPath);
        for (const QString &key : disk.keys(state.SchemaSection))
            memory.writeString(kMemorySection, key, disk.readString(state.SchemaSection, key));
    }
    state.SchemaMemory = memory;
    state.SchemaInMemory = true;
    state.SchemaNote = QStringLiteral("A seção de %1 em Schema.ini foi mantida em memória: %2.")
                           .arg(QDir::toNativeSeparators(state.SchemaIniPath), why);
}

// Applies `change` to the file's section: in Schema.ini under the folder's
// lock, or in memory when the file cannot be written or its name cannot be a
// section's (reading needs no file on disk). An error `change` throws (a
// layout refused) goes to the caller.
void ChangeSection(SourceState &state, const std::function<void(IniFile &, const QString &)> &change)
{
    if (!state.SchemaInMemory && !NameFitsSection(state.SchemaSection))
        KeepInMemory(state, QStringLiteral("o nome do arquivo não cabe numa seção de Schema.ini"));
    if (!state.SchemaInMemory) {
        QString error;
        if (ChangeSharedIni(state.SchemaIniPath, [&](IniFile &ini) {
                change(ini, state.SchemaSection);
                return true;
            }, &error))
            return;
        KeepInMemory(state, error);
    }
    change(state.SchemaMemory, kMemorySection);
}

int EntryOfFormat(const QString &format, QChar *delimiter)
{
    static const QRegularExpression delimited(QStringLiteral("^Delimited\\((.)\\)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    *delimiter = QChar();
    if (format.compare(u"TabDelimited", Qt::CaseInsensitive) == 0)
        *delimiter = QLatin1Char('\t');
    else if (format.compare(u"CSVDelimited", Qt::CaseInsensitive) == 0)
        *delimiter = QLatin1Char(',');
    else if (format.compare(u"FixedLength", Qt::CaseInsensitive) == 0)
        return TextFixed;
    else if (const auto m = delimited.match(format); m.hasMatch())
        *delimiter = m.captured(1).at(0);
    else
        return -1;
    if (*delimiter == u'\t')
        return TextTab;
    if (*delimiter == u',')
        return TextComma;
    if (*delimiter == u';')
        return TextSemicolon;
    if (*delimiter == u'|')
        return TextBar;
    return -1; // another delimiter: read as written, no entry of the list
}

QString EncodingName(const QString &characterSet)
{
    const QString c = characterSet.trimmed();
    if (c == u"65001" || c.compare(u"UTF-8", Qt::CaseInsensitive) == 0 || c.compare(u"UTF8", Qt::CaseInsensitive) == 0)
        return QStringLiteral("UTF-8");
    if (c.compare(u"ANSI", Qt::CaseInsensitive) == 0 || c.isEmpty())
        return QStringLiteral("ANSI (1252)");
    if (c.compare(u"OEM", Qt::CaseInsensitive) == 0)
        return QStringLiteral("OEM (850)");
    if (c.compare(u"Unicode", Qt::CaseInsensitive) == 0)
        return QStringLiteral("Unicode (UTF-16)");
    return c;
}

bool SameValue(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// A value of the section written by a person: there is one, and it is not
// the one detection wrote beside it.
bool PersonsValue(const IniFile &ini, const QString &section, const QString &key, const QString &detectedKey)
{
    const QString value = ini.readString(section, key);
    return !value.isEmpty()
           && (!ini.keyExists(section, detectedKey) || !SameValue(value, ini.readString(section, detectedKey)));
}

// Writes the text section: the detected Format and CharacterSet, each unless
// the section holds a person's, which is followed instead; the default
// columns of a fixed-width file that has none.
void WriteTextSection(SourceState &state, const Sample &sample)
{
    ChangeSection(state, [&state, &sample](IniFile &ini, const QString &section) {
        const QString formatKey = QStringLiteral("Format"), charsetKey = QStringLiteral("CharacterSet");
        const QString detectedFormat = QString::fromUtf16(DetectedFormatKey);
        const QString detectedCharset = QString::fromUtf16(DetectedCharacterSetKey);
        state.LayoutNote.clear();
        const bool personsFormat = PersonsValue(ini, section, formatKey, detectedFormat);
        const bool personsCharset = PersonsValue(ini, section, charsetKey, detectedCharset);
        if (personsFormat) {
            const QString format = ini.readString(section, formatKey);
            QChar delimiter;
            const int entry = EntryOfFormat(format, &delimiter);
            if (entry >= 0)
                state.textEntry = entry;
            state.SourceDelimiter = delimiter;
            state.SourceFormat = format;
            state.LayoutNote = QStringLiteral("Layout %1 escolhido em Schema.ini.").arg(format);
        } else {
            ini.writeString(section, formatKey, state.SourceFormat);
        }

        const QString stored = ini.readString(section, charsetKey);
        if (personsCharset) {
            state.characterSet = stored;
            // The text reader follows a byte order mark over any CharacterSet.
            if (sample.reason == EncodingReason::Bom && !SameValue(EncodingName(stored), EncodingName(sample.characterSet)))
                state.EncodingNote = QStringLiteral("Codificação: %1 (marca de ordem de bytes no início do arquivo; "
                                                    "Schema.ini diz %2).")
                                         .arg(EncodingName(sample.characterSet), stored);
            else
                state.EncodingNote = QStringLiteral("Codificação: %1 (escolhida em Schema.ini).").arg(EncodingName(stored));
        } else {
            ini.writeString(section, charsetKey, state.characterSet);
            QString why;
            switch (sample.reason) {
            case EncodingReason::Bom:
                why = QStringLiteral("marca de ordem de bytes no início do arquivo");
                break;
            case EncodingReason::Utf8Bytes:
                why = QStringLiteral("o arquivo traz caracteres UTF-8 válidos");
                break;
            case EncodingReason::NoUtf8:
                why = QStringLiteral("sem marca de ordem de bytes nem UTF-8 válido nas primeiras linhas");
                break;
            }
            if (!stored.isEmpty() && !SameValue(stored, state.characterSet))
                why += QStringLiteral("; Schema.ini dizia %1").arg(stored);
            state.EncodingNote = QStringLiteral("Codificação: %1 (%2).").arg(EncodingName(state.characterSet), why);
        }
        // What detection wrote is marked after the values, so a section reads
        // as it always has.
        if (!personsFormat)
            ini.writeString(section, detectedFormat, state.SourceFormat);
        if (!personsCharset)
            ini.writeString(section, detectedCharset, state.characterSet);
        if (state.SourceFormat.compare(u"FixedLength", Qt::CaseInsensitive) == 0
            && !ini.keyExists(section, QStringLiteral("Col1")))
            WriteDefaultColumns(ini, section, state.SourceLongestLine, state.SchemaSection);
    });
}

void ListSheets(SourceState &state, const QString &path, const QString &storedSheet)
{
    const QStringList sheets = CleanSheetList(ListWorkbookSheets(path));
    state.sheets = sheets;
    if (!sheets.isEmpty())
        state.sheet = sheets.contains(storedSheet) ? storedSheet : sheets.first();
}

int CodePageOf(const QString &characterSet, const QString &path)
{
    const QString c = characterSet.trimmed();
    if (c.isEmpty() || c.compare(u"ANSI", Qt::CaseInsensitive) == 0)
        return 1252;
    if (c.compare(u"OEM", Qt::CaseInsensitive) == 0)
        return 850;
    if (c.compare(u"UTF-8", Qt::CaseInsensitive) == 0 || c.compare(u"UTF8", Qt::CaseInsensitive) == 0)
        return 65001;
    if (c.compare(u"Unicode", Qt::CaseInsensitive) == 0) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.read(2) == QByteArray("\xFE\xFF"))
            return 1201;
        return 1200;
    }
    bool ok = false;
    const int number = c.toInt(&ok);
    if (!ok || number <= 0)
        throw DataError(QStringLiteral("CharacterSet \"%1\" inválido em Schema.ini.").arg(characterSet));
    return number;
}

// "Razao Social Text Width 40": read from the right, so the name may hold blanks.
TextColumn ParseColumnKey(const QString &key, const QString &value)
{
    QStringList words = value.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    TextColumn column;
    const auto invalid = [&]() {
        return DataError(QStringLiteral("Coluna %1=%2 inválida em Schema.ini.").arg(key, value));
    };
    if (words.size() >= 2 && words[words.size() - 2].compare(u"Width", Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const qlonglong width = words.last().toLongLong(&ok);
        if (!ok || width <= 0 || width > 1000000)
            throw DataError(QStringLiteral("Largura inválida na coluna %1=%2 de Schema.ini.").arg(key, value));
        column.width = int(width);
        words.resize(words.size() - 2);
    }
    if (words.size() < 2)
        throw invalid();
    column.typeWord = words.takeLast();
    column.name = words.join(QLatin1Char(' '));
    if (column.name.size() >= 2 && column.name.startsWith(QLatin1Char('"')) && column.name.endsWith(QLatin1Char('"')))
        column.name = column.name.mid(1, column.name.size() - 2);
    SourceField(column.name, column.typeWord, column.width); // refuses an unknown type word
    return column;
}

} // namespace

ExtensionLists MakeExtensionLists(const Providers &providers)
{
    ExtensionLists lists;
    if (providers.HasAccessOLEDB10 || providers.HasACE12)
        lists.ExcelExtensions = QStringLiteral("xls,xlsx");
    return lists;
}

QStringList CleanSheetList(QStringList sheets)
{
    // A name with a twin ending in "$" right after it is the same sheet
    // listed twice (a named range beside its sheet).
    for (qsizetype i = 1; i < sheets.size();) {
        if (sheets[i] == sheets[i - 1] + QLatin1Char('$')) {
            sheets.removeAt(i - 1);
            if (i > 1)
                --i;
        } else {
            ++i;
        }
    }
    return sheets;
}

QString FindSchemaIni(const QString &folder)
{
    const QDir dir(folder);
    const QStringList found = dir.entryList({QStringLiteral("[Ss][Cc][Hh][Ee][Mm][Aa].[Ii][Nn][Ii]")}, QDir::Files);
    // The exact spelling wins when a case-sensitive folder holds two.
    const QString name = found.contains(QStringLiteral("Schema.ini")) || found.isEmpty()
                             ? QStringLiteral("Schema.ini")
                             : found.first();
    return dir.absoluteFilePath(name);
}

ExtensionCheck DetectSource(SourceState &state, const QString &path, const ExtensionLists &lists,
                            const QString &storedSheet, MessageSink *sink)
{
    const QFileInfo info(path);
    QString ext = path.isEmpty() ? QString() : info.suffix().toLower();
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    state.SourceExt = ext;
    state.SourceIsText = Occurs(ext, lists.TextExtensions);
    state.SourceIsDBase = Occurs(ext, lists.DBaseExtensions);
    state.SourceIsExcel = Occurs(ext, lists.ExcelExtensions);

    ExtensionCheck check = ExtensionCheck::Known;
    if (!ext.isEmpty()) {
        if (Occurs(ext, lists.RefusedExtensions)) {
            check = ExtensionCheck::Refused;
            if (sink)
                sink->ExibeMensagem(QStringLiteral("Extensão ou tipo de arquivo inválido!"), MessageKind::Warning, Btn::OK);
        } else if (!Occurs(ext, QStringList{lists.TextExtensions, lists.DBaseExtensions, lists.ExcelExtensions}.join(QLatin1Char(',')))) {
            check = ExtensionCheck::Unidentified;
            if (sink)
                sink->ExibeMensagem(QStringLiteral("Extensão ou tipo de arquivo não identificado!"), MessageKind::Warning,
                                    Btn::OK);
        }
    }

    const bool exists = !path.isEmpty() && info.isFile();
    const bool known = state.SourceIsText || state.SourceIsDBase || state.SourceIsExcel;
    Sample sample;
    if (state.SourceIsText && exists) {
        sample = ReadSample(path);
        state.characterSet = sample.characterSet;
        DetectLayout(state, sample);
    }
    if (state.SourceIsExcel && exists) {
        state.sheets.clear();
        state.sheet.clear();
        try {
            ListSheets(state, path, storedSheet);
        } catch (const std::exception &e) {
            if (sink)
                sink->ExibeMensagem(ErrorMessage(e), MessageKind::Error, Btn::OK);
        }
    }
    if (!known) {
        // An unknown kind is read as fixed-width text; it is sampled like a
        // text file so its default columns cover its own lines.
        state.SourceIsText = true;
        state.SourceDelimiter = QChar();
        state.textEntry = TextFixed;
        state.SourceFormat = QStringLiteral("FixedLength");
        if (exists) {
            sample = ReadSample(path);
            state.characterSet = sample.characterSet;
            state.SourceLongestLine = LongestLine(sample);
        }
    }

    if (exists) {
        state.SchemaIniPath = FindSchemaIni(info.absolutePath());
        state.SchemaSection = info.fileName();
        try {
            if (state.SourceIsText) {
                WriteTextSection(state, sample);
            } else {
                // Nothing is locked or written when there is no section to remove.
                if (NameFitsSection(state.SchemaSection) && IniFile(state.SchemaIniPath).sectionExists(state.SchemaSection))
                    ChangeOrThrow(state.SchemaIniPath, [&state](IniFile &ini) {
                        if (!ini.sectionExists(state.SchemaSection))
                            return false;
                        ini.eraseSection(state.SchemaSection);
                        return true;
                    });
            }
        } catch (const std::exception &e) {
            if (sink)
                sink->ExibeMensagem(ErrorMessage(e), MessageKind::Error, Btn::OK);
        }
    }
    return check;
}

bool SourceForwardEnabled(const SourceState &state, const QString &path, const ExtensionLists &lists)
{
    return !Occurs(state.SourceExt, lists.RefusedExtensions) && !path.isEmpty() && QFileInfo(path).isFile();
}

namespace {

// Writes the entry's Format (a person's: the detected value beside it goes)
// and the default columns of a fixed-width layout without columns.
void ApplyTextEntry(SourceState &state, int entry)
{
    state.textEntry = entry;
    state.SourceDelimiter = DelimiterOfEntry(entry);
    state.SourceFormat = FormatOfEntry(entry, state.SourceDelimiter);
    if (state.SchemaIniPath.isEmpty() || state.SchemaSection.isEmpty())
        return;
    ChangeSection(state, [&state, entry](IniFile &ini, const QString &section) {
        // The default columns of a fixed-width reading would name the
        // columns of a delimited one: they go with the fixed width.
        const bool wasFixed = ini.readString(section, QStringLiteral("Format")).compare(u"FixedLength", Qt::CaseInsensitive) == 0;
        if (wasFixed && entry != TextFixed) {
            for (int k = 1; ini.readString(section, QStringLiteral("Col%1").arg(k))
                            == QStringLiteral("F%1 Text Width %2").arg(k).arg(DefaultColumnWidth);
                 ++k)
                ini.deleteKey(section, QStringLiteral("Col%1").arg(k));
        }
        ini.writeString(section, QStringLiteral("Format"), state.SourceFormat);
        ini.deleteKey(section, QString::fromUtf16(DetectedFormatKey));
        if (entry == TextFixed && !ini.keyExists(section, QStringLiteral("Col1")))
            WriteDefaultColumns(ini, section, state.SourceLongestLine, state.SchemaSection);
    });
    // The description carries the format, so the next opening rereads the file.
    state.SourceDescription.clear();
}

} // namespace

void SetTextEntry(SourceState &state, int entry)
{
    if (entry < TextTab || entry > TextFixed)
        return;
    ApplyTextEntry(state, entry);
    state.textEntryChosen = true;
    state.LayoutNote.clear();
}

void UseTextEntryOnce(SourceState &state, int entry)
{
    if (entry < TextTab || entry > TextFixed || !state.SourceIsText)
        return;
    if (!state.SchemaIniPath.isEmpty() && !state.SchemaSection.isEmpty())
        KeepInMemory(state, QStringLiteral("layout informado só para esta leitura"));
    ApplyTextEntry(state, entry);
    state.LayoutNote = QStringLiteral("Layout %1 informado na linha de comando.").arg(state.SourceFormat);
}

void SetCharacterSet(SourceState &state, const QString &characterSet)
{
    if (!state.SourceIsText || state.SchemaIniPath.isEmpty() || state.SchemaSection.isEmpty())
        return;
    ChangeSection(state, [&characterSet](IniFile &ini, const QString &section) {
        ini.writeString(section, QStringLiteral("CharacterSet"), characterSet);
        ini.deleteKey(section, QString::fromUtf16(DetectedCharacterSetKey));
    });
    state.characterSet = characterSet;
    state.EncodingNote = QStringLiteral("Codificação: %1 (escolhida pelo usuário).").arg(EncodingName(characterSet));
    state.SourceDescription.clear();
}

int TextEntryOfName(const QString &name)
{
    static const char16_t *const names[] = {u"tab", u"comma", u"semicolon", u"pipe", u"fixed"};
    for (int entry = TextTab; entry <= TextFixed; ++entry) {
        if (name == QStringView(names[entry]))
            return entry;
    }
    return -1;
}

int TextEntryOfTypeCode(int code)
{
    switch (code) {
    case 0:
        return TextTab;
    case 2:
        return TextComma;
    case 1:
        return TextSemicolon;
    case -1:
        return TextBar;
    case 3:
        return TextFixed;
    default:
        return -1;
    }
}

IniFile SchemaSectionFile(const SourceState &state, QString *section)
{
    if (state.SchemaInMemory) {
        *section = kMemorySection;
        return state.SchemaMemory;
    }
    *section = state.SchemaSection;
    return IniFile(state.SchemaIniPath);
}

TextLayout ReadTextLayout(const QString &schemaIniPath, const QString &section)
{
    const QString directory = QFileInfo(schemaIniPath).absolutePath();
    return ReadTextLayout(IniFile(schemaIniPath), section, QDir(directory).absoluteFilePath(section));
}

TextLayout ReadTextLayout(const IniFile &ini, const QString &section, const QString &sourcePath)
{
    TextLayout layout;
    const QString format = ini.readString(section, QStringLiteral("Format"), QStringLiteral("CSVDelimited"));
    static const QRegularExpression delimited(QStringLiteral("^Delimited\\((.)\\)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (format.compare(u"TabDelimited", Qt::CaseInsensitive) == 0) {
        layout.delimiter = QLatin1Char('\t');
    } else if (format.compare(u"CSVDelimited", Qt::CaseInsensitive) == 0) {
        layout.delimiter = QLatin1Char(',');
    } else if (format.compare(u"FixedLength", Qt::CaseInsensitive) == 0) {
        layout.fixed = true;
    } else if (const auto m = delimited.match(format); m.hasMatch()) {
        layout.delimiter = m.captured(1).at(0);
    } else {
        throw DataError(QStringLiteral("Format \"%1\" inválido em Schema.ini.").arg(format));
    }
    layout.codePage = CodePageOf(ini.readString(section, QStringLiteral("CharacterSet")), sourcePath);
    const QString header = ini.readString(section, QStringLiteral("ColNameHeader"));
    layout.header = header.isEmpty() ? !layout.fixed : header.compare(u"True", Qt::CaseInsensitive) == 0;
    if (const QString symbol = ini.readString(section, QStringLiteral("DecimalSymbol")).trimmed(); symbol.size() == 1)
        layout.decimalSymbol = symbol.at(0);

    std::map<int, QString> keys;
    static const QRegularExpression colKey(QStringLiteral("^Col(\\d{1,6})$"), QRegularExpression::CaseInsensitiveOption);
    for (const QString &key : ini.keys(section)) {
        if (const auto m = colKey.match(key.trimmed()); m.hasMatch())
            keys.emplace(m.captured(1).toInt(), key);
    }
    for (const auto &[number, key] : keys)
        layout.columns.append(ParseColumnKey(key, ini.readString(section, key)));
    if (layout.fixed) {
        if (layout.columns.isEmpty())
            throw DataError(QStringLiteral("A seção [%1] de Schema.ini não define colunas de largura fixa.").arg(section));
        for (const TextColumn &c : layout.columns) {
            if (c.width <= 0)
                throw DataError(QStringLiteral("A coluna %1 de Schema.ini não tem largura.").arg(c.name));
        }
    }
    return layout;
}

QString SourceTableNameOf(const SourceState &state, const QString &path)
{
    const QFileInfo info(path);
    if (state.SourceIsExcel)
        return state.sheet;
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    if (state.SourceIsText)
        return base + QLatin1Char('#') + state.SourceExt;
    return base;
}

QString SourceConnectionDescription(const SourceState &state, const QString &path, const Providers &providers)
{
    const QString dataSource = state.SourceIsExcel ? QFileInfo(path).absoluteFilePath() : FolderOf(path);
    QString kind;
    if (state.SourceIsText) {
        kind = QStringLiteral("text;FMT=%1;").arg(state.SourceFormat);
    } else if (state.SourceIsDBase) {
        kind = QStringLiteral("dBASE IV;");
    } else if (state.SourceIsExcel) {
        if (providers.HasACE12 || providers.HasAccessOLEDB10) {
            kind = providers.HasACE12 ? QStringLiteral("Excel 12.0") : QStringLiteral("Excel 10.0");
            if (state.SourceExt == u"xlsx")
                kind += QStringLiteral(" Xml");
            kind += QLatin1Char(';');
        } else {
            kind = QStringLiteral("Excel 8.0;");
        }
    }
    // The sheet and the character set are part of what is opened, so a
    // change of either reopens the source.
    return QStringLiteral("Provider=%1;Data Source=%2;Extended Properties=\"%3\";")
               .arg(providers.AccessProvider, dataSource, kind)
           + (state.SourceIsExcel ? QStringLiteral("Table=%1;").arg(state.sheet) : QString())
           + (state.SourceIsText ? QStringLiteral("CharacterSet=%1;").arg(state.characterSet) : QString());
}

std::unique_ptr<SourceDataset> OpenSourceDataset(const SourceState &state, const QString &path)
{
    const QString table = SourceTableNameOf(state, path);
    std::unique_ptr<SourceReader> reader;
    if (state.SourceIsExcel) {
        reader = OpenWorkbookReader(path, state.sheet);
    } else if (state.SourceIsDBase) {
        reader = OpenDBaseReader(path);
    } else {
        if (state.SchemaInMemory) {
            reader = OpenTextReader(path, ReadTextLayout(state.SchemaMemory, kMemorySection, path));
        } else {
            const QString ini = state.SchemaIniPath.isEmpty() ? FindSchemaIni(QFileInfo(path).absolutePath())
                                                              : state.SchemaIniPath;
            const QString section = state.SchemaSection.isEmpty() ? QFileInfo(path).fileName() : state.SchemaSection;
            reader = OpenTextReader(path, ReadTextLayout(ini, section));
        }
    }
    auto dataset = std::make_unique<SourceDataset>(std::move(reader), path, table);
    dataset->open();
    return dataset;
}

bool OpenSource(SourceState &state, const QString &path, const Providers &providers,
                std::unique_ptr<SourceDataset> &xTable, MessageSink *sink)
{
    state.SourceFileName = QFileInfo(path).fileName();
    state.SourceTableName = SourceTableNameOf(state, path);
    const QString description = SourceConnectionDescription(state, path, providers);
    if (description == state.SourceDescription && xTable && xTable->isOpen())
        return true;
    try {
        state.SourceDescription = description;
        if (xTable && xTable->isOpen())
            xTable->cancel();
        xTable.reset();
        state.TableReadWrite = false;
        xTable = OpenSourceDataset(state, path);
        // Whether the source takes edits comes from the reader and the
        // file's permissions: merely opening a customer's file never writes it.
        state.TableReadWrite = xTable->recordCount() > 0 && xTable->canModify();
        xTable->first();
    } catch (const std::exception &e) {
        xTable.reset();
        state.SourceDescription.clear();
        if (sink)
            sink->ExibeMensagem(ErrorMessage(e), MessageKind::Error, Btn::OK);
        return false;
    }
    return true;
}

bool SourceTypeCode(const SourceState &state, int *code)
{
    if (state.SourceIsText) {
        static const int codes[] = {0, 2, 1, -1, 3};
        if (state.textEntry < TextTab || state.textEntry > TextFixed)
            return false;
        *code = codes[state.textEntry];
    } else if (state.SourceIsDBase) {
        *code = 6;
    } else if (state.SourceIsExcel) {
        *code = 5;
    } else {
        return false;
    }
    return true;
}

void SaveSourceChoice(IniFile &project, const QString &targetTable, const SourceState &state, const QString &path)
{
    const QString chosenKey = QString::fromUtf16(TypeChosenKey);
    // A layout chosen for one file says nothing about another.
    if (QFileInfo(project.readString(targetTable, QStringLiteral("Database"))).absoluteFilePath()
        != QFileInfo(path).absoluteFilePath())
        project.deleteKey(targetTable, chosenKey);
    project.writeString(targetTable, QStringLiteral("Database"), path);
    project.writeString(targetTable, QStringLiteral("Table"), state.SourceTableName);
    int code = 0;
    if (SourceTypeCode(state, &code))
        project.writeInteger(targetTable, QStringLiteral("Type"), code);
    if (state.textEntryChosen && state.SourceIsText)
        project.writeBool(targetTable, chosenKey, true);
    project.writeString(targetTable, QStringLiteral("TimeStamp"),
                        QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    project.flush();
}

} // namespace zira
