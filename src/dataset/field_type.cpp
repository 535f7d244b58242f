#include "dataset/field_type.h"

#include <QRegularExpression>

namespace zira {

DeclaredType ParseDeclaredType(const QString &declared)
{
    static const QRegularExpression re(QStringLiteral(R"(^\s*([A-Za-z]+)\s*(?:\(\s*(\d+)\s*(?:,\s*\d+\s*)?\))?(.*)$)"));
    DeclaredType out;
    const auto m = re.match(declared);
    if (!m.hasMatch())
        return out;
    const QString name = m.captured(1).toUpper();
    const QString rest = m.captured(3).toUpper();
    out.identity = rest.contains(QLatin1String("IDENTITY")) || rest.contains(QLatin1String("AUTOINCREMENT"));
    if (name == QLatin1String("VARCHAR") || name == QLatin1String("NVARCHAR")) {
        out.type = FieldType::String;
        out.size = m.captured(2).toInt();
    } else if (name == QLatin1String("CHAR") || name == QLatin1String("NCHAR")) {
        out.type = FieldType::FixedChar;
        out.size = m.captured(2).toInt();
    } else if (name == QLatin1String("INT") || name == QLatin1String("INTEGER")) {
        out.type = out.identity ? FieldType::AutoInc : FieldType::Integer;
    } else if (name == QLatin1String("SMALLINT")) {
        out.type = FieldType::SmallInt;
    } else if (name == QLatin1String("TINYINT")) {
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
    return out;
}

bool IsTextType(FieldType t)
{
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
        return IsIntegerType(t);
    }
}

} // namespace zira
