// The field-type vocabulary that datasets, the catalogue, the source readers
// and the export writer share, and how a declared column type maps onto it.
#pragma once

#include <QString>

namespace zira {

enum class FieldType {
    Unknown,
    String,      // text of a fixed maximum size (VARCHAR(n))
    FixedChar,   // CHAR(n)
    WideString,
    SmallInt,    // 16-bit signed (SMALLINT)
    Integer,     // 32-bit signed (INT)
    Word,        // 16-bit unsigned (TINYINT: 0…255 stored)
    ShortInt,    // 8-bit signed
    Byte,        // 8-bit unsigned
    LongWord,    // 32-bit unsigned
    LargeInt,    // 64-bit signed
    AutoInc,     // INT … IDENTITY (read-only)
    Boolean,     // BIT
    Float,       // double (REAL, FLOAT)
    Single,      // single precision
    Extended,
    Currency,    // MONEY: 19 digits, 4 decimals
    BCD,
    FMTBcd,
    Date,
    Time,
    DateTime,    // DATETIME
    TimeStamp,
    Memo,        // TEXT
    FmtMemo,
    WideMemo,
    Bytes,
    VarBytes,
    Blob,
    Graphic,
    Guid,
    Variant,
};

struct DeclaredType {
    FieldType type = FieldType::Unknown;
    int size = 0;          // characters for text kinds; 0 otherwise
    bool identity = false; // IDENTITY / AUTOINCREMENT
};

// Reads a declared column type as written in a CREATE TABLE ("VARCHAR(20)",
// "INT", "MONEY", "INT IDENTITY(1,1)", "INTEGER" of SQLite). Letter case is
// ignored; an unknown name gives FieldType::Unknown.
DeclaredType ParseDeclaredType(const QString &declared);

// One field of a dataset: what the catalogue declares for a ZIR column, and
// what a dataset reports for any column it has. Plain data.
struct FieldDef {
    QString name;
    FieldType type = FieldType::Unknown;
    int size = 0;              // characters for text kinds
    QString label;             // display label; the name when empty
    bool visible = true;
    bool readOnly = false;     // auto-number and other computed columns
    bool required = false;     // NOT NULL and not auto-increment
    bool lookup = false;       // looked-up, not a stored field (un_Nome of Produtos)
    QString displayFormat;     // numeric picture or date format, e.g. "#,###,##0.00"
    int displayWidth = 0;      // 0: derived from the size
    QString values;            // boolean values pair "SIM;Não" (true text first)

    QString displayLabel() const { return label.isEmpty() ? name : label; }
};

bool IsTextType(FieldType t);
bool IsIntegerType(FieldType t);
bool IsNumericType(FieldType t); // integers, floats, money, BCD

// Type name of a field kind as Schema.ini writes it: "Byte", "Long", "Short",
// "Bit", "Double", "DateTime", "Memo", "Single", or "Text" for every other kind.
QString StandardDataType(FieldType type);

// Portuguese name of a StandardDataType name ("Long" -> "Inteiro"); any other
// text is returned unchanged.
QString DataTypeTranslation(const QString &typeName);

// Size text written beside the type name: the size in characters for "Text"
// (the display width when the field has no size, e.g. a time of day), empty
// for the other type names.
QString GetDataSize(const FieldDef &field);

// Width of a field in a text export: text its size, boolean 1, date 10/8,
// time 8/6, date-time and time stamp 19/14 (delimited/not), memo kinds 255,
// any other kind its display width.
int GetFieldLength(const FieldDef &field, bool delimited);

// Display width of a field whose catalogue entry gives none: its size for
// text, else a width that fits the kind.
int DefaultDisplayWidth(const FieldDef &field);

// The width a grid or export uses: the field's own display width when it has
// one, else DefaultDisplayWidth.
int EffectiveDisplayWidth(const FieldDef &field);

} // namespace zira
