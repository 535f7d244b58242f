/*
 * Turns a declared SQL column type into a FieldType with its size and identity flag, sorts kinds
 * into text, integer and numeric groups, and derives the type names, size texts and widths written
 * for Schema.ini and text exports. StandardDataType feeds both DataTypeTranslation and
 * GetDataSize. GetDataSize and GetFieldLength fall back on EffectiveDisplayWidth, which takes the
 * field's own displayWidth when positive and otherwise DefaultDisplayWidth. Every function here is
 * pure and keeps no state.
 */
#include "dataset/field_type.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace zira {

DeclaredType ParseDeclaredType(const QString &declared)
{
    // Group 1 is the type name, group 2 the first number in an optional parenthesis, and group 3
    // everything after it; a second number, such as a scale, is matched and dropped. In "INT
    // IDENTITY(1,1)" the parenthesis does not follow the name directly, so group 2 is empty and
    // the rest is "IDENTITY(1,1)".
    static const QRegularExpression re(QStringLiteral(R"(^\s*([A-Za-z]+)\s*(?:\(\s*(\d+)\s*(?:,\s*\d+\s*)?\))?(.*)$)"));
    DeclaredType out;
    const auto m = re.match(declared);
    // Text that does not start with letters, such as an empty string, returns Unknown with size 0.
    if (!m.hasMatch())
        return out;
    const QString name = m.captured(1).toUpper();
    const QString rest = m.captured(3).toUpper();
    // Checked for every name, but only INT and INTEGER turn it into AutoInc; a BIGINT IDENTITY
    // stays LargeInt.
    out.identity = rest.contains(QLatin1String("IDENTITY")) || rest.contains(QLatin1String("AUTOINCREMENT"));
    if (name == QLatin1String("VARCHAR") || name == QLatin1String("NVARCHAR")) {
        out.type = FieldType::String;
        // An absent size leaves group 2 empty and toInt() gives 0, so a bare "VARCHAR" has size 0
        // and its widths come from the display width.
        out.size = m.captured(2).toInt();
    } else if (name == QLatin1String("CHAR") || name == QLatin1String("NCHAR")) {
        out.type = FieldType::FixedChar;
        out.size = m.captured(2).toInt();
    } else if (name == QLatin1String("INT") || name == QLatin1String("INTEGER")) {
        out.type = out.identity ? FieldType::AutoInc : FieldType::Integer;
    } else if (name == QLatin1String("SMALLINT")) {
        out.type = FieldType::SmallInt;
    } else if (name == QLatin1String("TINYINT")) {
        // TINYINT maps to the 16-bit unsigned Word, whose accepted range is narrowed to 0…255 when
        // values are converted.
        out.type = FieldType::Word;
    } else if (name == QLatin1String("BIGINT")) {
        out.type = FieldType::LargeInt;
    } else if (name == QLatin1String("BIT") || name == QLatin1String("BOOLEAN")) {
        out.type = FieldType::Boolean;
    } else if (name == QLatin1String("REAL") || name == QLatin1String("FLOAT") || name == QLatin1String("DOUBLE")) {
        out.type = FieldType::Float;
    } else if (name == QLatin1String("MONEY") || name == QLatin1String("CURRENCY")) {
        out.type = FieldType::Currency;
    } else if (name == QLatin1String("DATETIME")) {
        out.type = FieldType::DateTime;
    } else if (name == QLatin1String("TEXT") || name == QLatin1String("MEMO") || name == QLatin1String("LONGTEXT")) {
        out.type = FieldType::Memo;
    }
    // Names not listed, such as DECIMAL, NUMERIC or DATE, keep FieldType::Unknown but still carry
    // the identity flag.
    return out;
}

bool IsTextType(FieldType t)
{
    // Memo kinds are not counted here; value_convert adds them when it needs every text-holding
    // kind.
    return t == FieldType::String || t == FieldType::FixedChar || t == FieldType::WideString;
}

bool IsIntegerType(FieldType t)
{
    switch (t) {
    case FieldType::SmallInt: case FieldType::Integer: case FieldType::Word: case FieldType::ShortInt:
    case FieldType::Byte: case FieldType::LongWord: case FieldType::LargeInt: case FieldType::AutoInc:
        return true;
    default:
        return false;
    }
}

bool IsNumericType(FieldType t)
{
    switch (t) {
    case FieldType::Float: case FieldType::Single: case FieldType::Extended: case FieldType::Currency:
    case FieldType::BCD: case FieldType::FMTBcd:
        return true;
    default:
        // Integer kinds reach the default branch and are counted as numeric through IsIntegerType.
        return IsIntegerType(t);
    }
}

QString StandardDataType(FieldType type)
{
    // Every kind is listed so that a new kind cannot slip into "Text" unnoticed (-Wswitch).
    switch (type) {
    case FieldType::SmallInt:
        return QStringLiteral("Byte");
    case FieldType::Integer: case FieldType::AutoInc: case FieldType::LargeInt: case FieldType::LongWord:
        return QStringLiteral("Long");
    case FieldType::Word: case FieldType::ShortInt:
        return QStringLiteral("Short");
    case FieldType::Boolean:
        return QStringLiteral("Bit");
    case FieldType::Float: case FieldType::Currency: case FieldType::BCD: case FieldType::FMTBcd:
        return QStringLiteral("Double");
    case FieldType::Date: case FieldType::DateTime: case FieldType::TimeStamp:
        return QStringLiteral("DateTime");
    case FieldType::Memo: case FieldType::FmtMemo: case FieldType::WideMemo:
        return QStringLiteral("Memo");
    case FieldType::Single:
        return QStringLiteral("Single");
    case FieldType::Unknown: case FieldType::String: case FieldType::FixedChar: case FieldType::WideString:
    case FieldType::Time: case FieldType::Byte: case FieldType::Extended: case FieldType::Bytes:
    case FieldType::VarBytes: case FieldType::Blob: case FieldType::Graphic: case FieldType::Guid:
    case FieldType::Variant:
        return QStringLiteral("Text");
    }
    // Reached only for a value outside the enumerators, since the switch names every one.
    return QStringLiteral("Text");
}

QString DataTypeTranslation(const QString &typeName)
{
    if (typeName == QLatin1String("Text"))
        return QStringLiteral("Texto");
    if (typeName == QLatin1String("Byte") || typeName == QLatin1String("Long") || typeName == QLatin1String("Short"))
        return QStringLiteral("Inteiro");
    if (typeName == QLatin1String("Bit"))
        return QStringLiteral("Lógico");
    if (typeName == QLatin1String("Double") || typeName == QLatin1String("Single"))
        return QStringLiteral("Numérico");
    if (typeName == QLatin1String("DateTime"))
        return QStringLiteral("Data/Hora");
    if (typeName == QLatin1String("Memo"))
        return QStringLiteral("Memorando");
    // Names not listed come back exactly as given.
    return typeName;
}

QString GetDataSize(const FieldDef &field)
{
    const QString typeName = StandardDataType(field.type);
    if (typeName == QLatin1String("Text")) {
        // Kinds that fall to "Text" without a size (time of day, GUID, unknown)
        // would otherwise be written as a zero-width column and lose their values.
        return QString::number(field.size > 0 ? field.size : EffectiveDisplayWidth(field));
    }
    if (typeName.isEmpty())
        return QString::number(EffectiveDisplayWidth(field));
    // Every other name carries no size: an Integer field gives "Long" and an empty string.
    return {};
}

int GetFieldLength(const FieldDef &field, bool delimited)
{
    switch (field.type) {
    case FieldType::String: case FieldType::FixedChar: case FieldType::WideString:
        // A text field without a size uses its displayWidth, or 255 from DefaultDisplayWidth.
        return field.size > 0 ? field.size : EffectiveDisplayWidth(field);
    case FieldType::Boolean:
        return 1;
    case FieldType::Date:
        return delimited ? 10 : 8;
    case FieldType::Time:
        return delimited ? 8 : 6;
    case FieldType::DateTime: case FieldType::TimeStamp:
        return delimited ? 19 : 14;
    case FieldType::Memo: case FieldType::FmtMemo: case FieldType::WideMemo:
        return 255;
    default:
        // Numeric and other kinds take the effective display width; an Integer with no
        // displayWidth is 11 wide.
        return EffectiveDisplayWidth(field);
    }
}

int DefaultDisplayWidth(const FieldDef &field)
{
    switch (field.type) {
    case FieldType::String: case FieldType::FixedChar: case FieldType::WideString:
        // Text without a size gets 255, the same width that memo kinds get in GetFieldLength.
        return field.size > 0 ? field.size : 255;
    case FieldType::SmallInt: return 6;   // -32768
    case FieldType::Integer: case FieldType::AutoInc: return 11; // -2147483648
    case FieldType::Word: return 5;       // 65535
    case FieldType::ShortInt: return 4;   // -128
    case FieldType::Byte: return 3;       // 255
    case FieldType::LongWord: return 10;  // 4294967295
    case FieldType::LargeInt: return 20;  // -9223372036854775808
    case FieldType::Boolean: {
        // Wide enough for the longer of the two texts shown.
        if (field.values.isEmpty())
            return 5;
        // "SIM;Não" splits into "SIM" and "Não", both 3 characters, giving width 3; w starts at 1,
        // so values such as ";" still give 1.
        const QStringList pair = field.values.split(QLatin1Char(';'));
        int w = 1;
        for (const QString &s : pair)
            w = std::max(w, int(s.size()));
        return w;
    }
    case FieldType::Float: case FieldType::Extended:
        return 22; // -1.23456789012345E+308
    case FieldType::Single:
        return 14; // -1.234567E+38
    case FieldType::Currency: case FieldType::BCD:
        return 21; // -922337203685477.5808
    case FieldType::FMTBcd:
        return 34; // 32 digits, sign and point
    case FieldType::Date:
        return 10; // dd/mm/yyyy
    case FieldType::Time:
        return 8;  // hh:nn:ss
    case FieldType::DateTime: case FieldType::TimeStamp:
        return 19; // dd/mm/yyyy hh:nn:ss
    case FieldType::Guid:
        return 38; // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
    case FieldType::Memo: case FieldType::FmtMemo: case FieldType::WideMemo:
    case FieldType::Bytes: case FieldType::VarBytes: case FieldType::Blob: case FieldType::Graphic:
    case FieldType::Variant: case FieldType::Unknown:
        // Kinds whose content has no fixed printed form share a width of 10.
        return 10;
    }
    return 10;
}

int EffectiveDisplayWidth(const FieldDef &field)
{
    // A displayWidth of 0 or below means none was set.
    return field.displayWidth > 0 ? field.displayWidth : DefaultDisplayWidth(field);
}

} // namespace zira
