// Recognising a source file: its kind by extension, the layout of a text file
// by sampling its first records, its encoding, the Schema.ini section that
// tells the text reader how to cut it, the sheets of a workbook; and opening
// it as the source table. Headless: the Source and Fields pages call these
// and set their controls from the state.
#pragma once

#include "settings/ini_file.h"
#include "sources/source_dataset.h"
#include "sources/text_reader.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <memory>

namespace zira {

class MessageSink;
struct Providers;

inline constexpr int SampleLines = 10;        // records sampled for the layout
inline constexpr int DefaultColumnWidth = 50; // width of a default fixed-width column

// The extension lists, each one text of comma-separated extensions; set once.
struct ExtensionLists {
    QString TextExtensions = QStringLiteral("txt,csv,tab,asc");
    QString DBaseExtensions = QStringLiteral("dbf");
    QString ExcelExtensions = QStringLiteral("xls");
    QString RefusedExtensions = QStringLiteral(
        "bmp,png,jpg,jpge,gif,ico,exe,com,dll,htm,html,css,js,asp,aspx,php,ini,doc,docx,ppt,pps");
};
// The lists for this machine's providers: xlsx is offered where a provider
// newer than Jet reads workbooks.
ExtensionLists MakeExtensionLists(const Providers &providers);

// The kinds of text layout the user chooses among, by index.
enum TextEntry { TextTab = 0, TextComma = 1, TextSemicolon = 2, TextBar = 3, TextFixed = 4 };

// What detection and opening know about the current source.
struct SourceState {
    QString SourceExt;
    bool SourceIsText = false;
    bool SourceIsDBase = false;
    bool SourceIsExcel = false;
    QChar SourceDelimiter; // null: none (fixed width)
    QString SourceFormat;  // TabDelimited, CSVDelimited, Delimited(c), FixedLength
    int SourceLongestLine = 0;
    QString SchemaIniPath;
    QString SchemaSection;
    QString SourceFileName;
    QString SourceTableName;
    QString SourceDescription;

    int textEntry = TextFixed;     // the text layout detected or chosen
    bool textEntryChosen = false;  // a person chose it (the wizard's cbTexto)
    QString characterSet;          // CharacterSet of the section after detection
    QString EncodingNote;          // which encoding the file is read in, and why
    QString LayoutNote;            // where the layout came from when not from detection

    // The section is kept in memory, not in Schema.ini, for this read (the
    // folder cannot be written, the file's name cannot be a section name, or
    // a layout given for one run only); SchemaNote says why.
    bool SchemaInMemory = false;
    IniFile SchemaMemory;
    QString SchemaNote;
    QStringList sheets;            // the workbook's sheets, in workbook order
    QString sheet;                 // the sheet chosen in it
    bool TableReadWrite = false;
};

// Which warning detection gave (it is also shown through the sink).
enum class ExtensionCheck { Known, Refused, Unidentified };

// Detects the source at `path` (every change of the path): kind, warnings,
// layout and encoding of a text file, sheets of a workbook (the sheet
// `storedSheet` chosen when listed, else the first), and the Schema.ini
// section when the file exists (Format and CharacterSet of a text file, a
// person's kept, in memory where Schema.ini cannot take them; default Col keys
// of fixed width; other kinds' section erased). Never changes the source file.
ExtensionCheck DetectSource(SourceState &state, const QString &path, const ExtensionLists &lists,
                            const QString &storedSheet, MessageSink *sink);

// Whether the source lets the user move on: the extension is not a
// refused one and the file exists.
bool SourceForwardEnabled(const SourceState &state, const QString &path, const ExtensionLists &lists);

// Keys of our own beside Format and CharacterSet: the value detection wrote.
// A Format or CharacterSet that differs from it (or has none beside it) was
// written by a person and holds over detection.
inline constexpr char16_t DetectedFormatKey[] = u"ZiraFormatDetected";
inline constexpr char16_t DetectedCharacterSetKey[] = u"ZiraCharacterSetDetected";
// The key of our own in a table's section of the project file: the Type was
// chosen by a person (cbTexto), so a run reads the source that way.
inline constexpr char16_t TypeChosenKey[] = u"ZiraTypeChosen";

// The user chose another text kind after detection: the delimiter and Format
// follow the entry, the section's Format is rewritten as a person's choice
// (and the default columns written for fixed width when there are none), so
// the next opening reads the file the chosen way.
void SetTextEntry(SourceState &state, int entry);

// A layout for this read only (the command line's --layout): the section is
// kept in memory with the entry's Format; Schema.ini is left as it is.
void UseTextEntryOnce(SourceState &state, int entry);

// The user chose the encoding (the wizard's box): CharacterSet is written as
// a person's choice.
void SetCharacterSet(SourceState &state, const QString &characterSet);

// The text entry of a --layout name (tab, comma, semicolon, pipe, fixed);
// -1 for another name.
int TextEntryOfName(const QString &name);
// The text entry of a project file's Type code; -1 for a code that is no text layout.
int TextEntryOfTypeCode(int code);

// The Schema.ini section the reader follows: the file (or the memory copy)
// and the section's name in it.
IniFile SchemaSectionFile(const SourceState &state, QString *section);

// The sheet list without names that have their "$" twin right after them
// (Plan1, Plan1$, Plan2$ gives Plan1$, Plan2$).
QStringList CleanSheetList(QStringList sheets);

// The Schema.ini file of a folder, whatever the letter case of an existing
// one ("schema.ini" made on Windows); "Schema.ini" when there is none.
QString FindSchemaIni(const QString &folder);

// The reader layout of a text file from its Schema.ini section. A CharacterSet
// of ANSI, OEM (850), Unicode, UTF-8/65001 or any code page number is
// honoured; Col values are read from the right ("Razao Social Text Width 40").
// Throws DataError for a Format, CharacterSet, type or width that makes no sense.
TextLayout ReadTextLayout(const QString &schemaIniPath, const QString &section);
// The same from a loaded file; `sourcePath` is the text file (a Unicode
// CharacterSet looks at its byte order).
TextLayout ReadTextLayout(const IniFile &ini, const QString &section, const QString &sourcePath);

// Table name of the source: clientes.txt gives clientes#txt, clientes.dbf
// clientes, a workbook the chosen sheet.
QString SourceTableNameOf(const SourceState &state, const QString &path);

// The connection description of the source (the text compared to decide
// whether an open source must be reopened).
QString SourceConnectionDescription(const SourceState &state, const QString &path, const Providers &providers);

// Opens the source as the Fields page does: unless the description is the
// one of the open `xTable`, the source is (re)opened. TableReadWrite follows
// the reader's capability and the file's permissions, without writing.
// Errors go to the sink; the source then stays closed. Returns whether
// `xTable` is open afterwards.
bool OpenSource(SourceState &state, const QString &path, const Providers &providers,
                std::unique_ptr<SourceDataset> &xTable, MessageSink *sink);

// The source table for `path` by the detected state, opened. Throws DataError.
std::unique_ptr<SourceDataset> OpenSourceDataset(const SourceState &state, const QString &path);

// Layout code written as the project file's Type: tab 0, comma 2,
// semicolon 1, vertical bar -1, fixed width 3; dBase 6; Excel 5. No value
// (false) for a text source without a chosen entry.
bool SourceTypeCode(const SourceState &state, int *code);

// The project file's section of a target table when the Source page is left:
// Database, Table, Type and TimeStamp; the Type is marked as chosen when a
// person chose the layout, and the mark goes when the source file changes.
void SaveSourceChoice(IniFile &project, const QString &targetTable, const SourceState &state, const QString &path);

} // namespace zira
