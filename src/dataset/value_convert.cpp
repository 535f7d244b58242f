/*
 * Converts values by field kind between what users or sources supply, the stored form a dataset
 * keeps, and what goes to the database. ConvertValue is the strict path: it returns text,
 * qlonglong, double, bool or canonical date-time text, or throws ConversionError with a Portuguese
 * message naming the value and the field label. FromDatabase and DefaultFromSql wrap it and return
 * the raw value or no value instead of throwing, and ToDatabase turns stored booleans into 1/0.
 * ParseDecimal, DecimalMarkHint and DecimalMarkVote read numbers whose decimal mark may be a comma
 * or a dot, and ParseDateTimeText reads day-first or ISO dates.
 */
#include "dataset/value_convert.h"

#include "common/text.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace zira {

namespace {

QString shown(const QVariant &value)
{
    return value.toString();
}

[[noreturn]] void fail(const QString &pattern, const FieldDef &field, const QVariant &value)
{
    // The pattern takes the value's text as %1 and the field's display label as %2.
    throw ConversionError(pattern.arg(shown(value), field.displayLabel()));
}

bool isDateKind(FieldType t)
{
    return t == FieldType::Date || t == FieldType::Time || t == FieldType::DateTime || t == FieldType::TimeStamp;
}

bool isMoneyKind(FieldType t)
{
    return t == FieldType::Currency || t == FieldType::BCD || t == FieldType::FMTBcd;
}

bool isFloatKind(FieldType t)
{
    return t == FieldType::Float || t == FieldType::Single || t == FieldType::Extended || isMoneyKind(t);
}

bool isTextKind(FieldType t)
{
    return IsTextType(t) || t == FieldType::Memo || t == FieldType::FmtMemo || t == FieldType::WideMemo;
}

void integerRange(FieldType t, qint64 &lo, qint64 &hi)
{
    switch (t) {
    case FieldType::SmallInt: lo = -32768; hi = 32767; break;
    // Word and Byte share the 0…255 range; the default covers Integer and AutoInc with the 32-bit
    // signed range.
    case FieldType::Word: case FieldType::Byte: lo = 0; hi = 255; break; // TINYINT holds 0…255
    case FieldType::ShortInt: lo = -128; hi = 127; break;
    case FieldType::LongWord: lo = 0; hi = 4294967295LL; break;
    case FieldType::LargeInt:
        lo = std::numeric_limits<qint64>::min();
        hi = std::numeric_limits<qint64>::max();
        break;
    default: lo = std::numeric_limits<qint32>::min(); hi = std::numeric_limits<qint32>::max(); break;
    }
}

double roundMoney(double v)
{
    // Rounds to four decimals: 1.23456 becomes 12345.6, which rounds to 12346 and returns 1.2346.
    return std::round(v * 10000.0) / 10000.0;
}

// A number from any QVariant: texts in either notation, bools as 1/0.
double toDouble(const QVariant &value, bool *ok)
{
    switch (value.typeId()) {
    // A bool counts as a number here, with true as 1.0.
    case QMetaType::Bool:
        *ok = true;
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        // Texts go through ParseDecimal so that either decimal mark is read; other types use
        // QVariant's own conversion.
        return ParseDecimal(value.toString(), ok);
    default:
        return value.toDouble(ok);
    }
}

} // namespace

QString CanonicalDateTime(const QDateTime &value)
{
    // An invalid date-time gives a null QString instead of text.
    return value.isValid() ? value.toString(QLatin1String(kDateTimeFormat)) : QString();
}

QDateTime ParseDateTimeText(const QString &text)
{
    // Day first, then month, then a four-digit year, with optional hours and minutes and optional
    // seconds.
    static const QRegularExpression br(QStringLiteral(
        R"(^(\d{1,2})/(\d{1,2})/(\d{4})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?)?$)"));
    // ISO form, with T or a space before the time; fractional seconds are matched and dropped.
    static const QRegularExpression iso(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T\s](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?)?$)"));
    const QString t = text.trimmed();
    int y = 0, mo = 0, d = 0;
    QRegularExpressionMatch m = br.match(t);
    if (m.hasMatch()) {
        d = m.captured(1).toInt();
        mo = m.captured(2).toInt();
        y = m.captured(3).toInt();
    } else {
        m = iso.match(t);
        if (!m.hasMatch())
            return {};
        y = m.captured(1).toInt();
        mo = m.captured(2).toInt();
        d = m.captured(3).toInt();
    }
    const QDate date(y, mo, d);
    // An impossible day, such as day 31 of month 2, gives a null QDateTime rather than a
    // rolled-over date.
    if (!date.isValid())
        return {};
    QTime time(0, 0);
    // Both patterns put hours, minutes and seconds in groups 4 to 6, so one time step serves
    // either match; absent seconds read as 0.
    if (!m.captured(4).isEmpty()) {
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
        if (!time.isValid())
            return {};
    }
    return QDateTime(date, time);
}

namespace {

bool isDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// Whether `t` (sign and blanks removed) is digits grouped by `mark` in threes.
bool groupedBy(QStringView t, QChar mark)
{
    const QList<QStringView> parts = t.split(mark);
    // "1.234.567" splits into 1, 234 and 567 and passes; "12.34" fails on its two-digit group, and
    // text without the mark fails because it gives one part.
    if (parts.size() < 2 || parts.first().size() > 3 || !isDigits(parts.first()))
        return false;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts[i].size() != 3 || !isDigits(parts[i]))
            return false;
    }
    return true;
}

QStringView unsignedPart(QStringView text)
{
    QStringView t = text.trimmed();
    // Blanks after the sign are dropped too, so "- 1.5" leaves "1.5".
    if (!t.isEmpty() && (t.front() == u'+' || t.front() == u'-'))
        t = t.mid(1).trimmed();
    return t;
}

} // namespace

DecimalMark DecimalMarkHint(QStringView text, bool *ambiguous)
{
    if (ambiguous)
        *ambiguous = false;
    const QStringView t = unsignedPart(text);
    const qsizetype lastComma = t.lastIndexOf(u',');
    const qsizetype lastDot = t.lastIndexOf(u'.');
    if (lastComma < 0 && lastDot < 0)
        return DecimalMark::Unknown;
    DecimalMark mark = DecimalMark::Unknown;
    if (lastComma >= 0 && lastDot >= 0) {
        // With both marks present, the later one is the decimal mark: "1.234,56" gives Comma and
        // "1,234.56" gives Dot.
        mark = lastComma > lastDot ? DecimalMark::Comma : DecimalMark::Dot;
    } else if (lastComma >= 0) {
        // Two or more commas can only be grouping, so the dot is the decimal mark; a single comma,
        // as in "1,500", reads as the decimal mark.
        mark = t.count(u',') > 1 ? DecimalMark::Dot : DecimalMark::Comma;
    } else if (t.count(u'.') > 1) {
        mark = DecimalMark::Comma;
    } else if (groupedBy(t, u'.') && t.front() != u'0') {
        if (ambiguous)
            *ambiguous = true;
        return DecimalMark::Unknown;
    } else {
        mark = DecimalMark::Dot;
    }
    bool ok = false;
    // The chosen mark must also parse the whole text, so "1,2x" gives Unknown rather than Comma.
    ParseDecimal(text.toString(), mark, &ok);
    return ok ? mark : DecimalMark::Unknown;
}

void DecimalMarkVote::add(QStringView text)
{
    bool ambiguous = false;
    switch (DecimalMarkHint(text, &ambiguous)) {
    case DecimalMark::Comma: ++m_comma; break;
    case DecimalMark::Dot: ++m_dot; break;
    case DecimalMark::Unknown:
        // Only the first ambiguous text is kept as an example; later ones only raise the count.
        if (ambiguous && m_ambiguous++ == 0)
            m_example = text.trimmed().toString();
        break;
    }
}

DecimalMark DecimalMarkVote::decided() const
{
    // The dot wins only with strictly more votes, so a tie, or no votes at all, decides Comma.
    return m_dot > m_comma ? DecimalMark::Dot : DecimalMark::Comma;
}

double ParseDecimal(const QString &text, DecimalMark mark, bool *ok)
{
    QString t = text.trimmed();
    *ok = false;
    // An empty or blank text gives 0 with *ok false.
    if (t.isEmpty())
        return 0;
    if (mark == DecimalMark::Unknown) {
        bool ambiguous = false;
        mark = DecimalMarkHint(t, &ambiguous);
        if (mark == DecimalMark::Unknown)
            mark = DecimalMark::Comma; // no mark, or "1.500": the Brazilian reading
    }
    const QChar decimal = mark == DecimalMark::Comma ? QLatin1Char(',') : QLatin1Char('.');
    const QChar thousands = mark == DecimalMark::Comma ? QLatin1Char('.') : QLatin1Char(',');
    // More than one decimal mark, such as "1,2,3" read with Comma, fails.
    if (t.count(decimal) > 1)
        return 0;
    if (t.contains(thousands)) {
        const QStringView body = unsignedPart(t);
        const qsizetype at = body.indexOf(decimal);
        // Grouping is checked only left of the decimal mark and after the sign. With Comma,
        // "1.234,5" passes and becomes "1234,5", while "1.23,4" fails on its two-digit group.
        if (!groupedBy(at < 0 ? body : body.left(at), thousands))
            return 0;
        t.remove(thousands);
    }
    t.replace(decimal, QLatin1Char('.'));
    // Only a plain number with an optional sign, point and exponent is accepted, so letters or
    // stray blanks fail; "1,5e3" read with Comma gives 1500.
    static const QRegularExpression plain(QStringLiteral(R"(^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$)"));
    if (!plain.match(t).hasMatch())
        return 0;
    const double v = t.toDouble(ok);
    // An overflowing text such as "1e999" gives infinity, which is refused.
    if (*ok && !std::isfinite(v))
        *ok = false;
    return v;
}

QVariant NumberFromText(const QString &text, DecimalMark mark)
{
    bool ok = false;
    const double d = ParseDecimal(text, mark, &ok);
    if (!ok)
        return {};
    QString digits = text.trimmed();
    // Dropping the grouping mark lets a whole number come back as qlonglong: "1.500" read with
    // Comma gives 1500. A text with a fraction fails toLongLong, and the double is returned.
    digits.remove(mark == DecimalMark::Dot ? QLatin1Char(',') : QLatin1Char('.'));
    const qlonglong n = digits.toLongLong(&ok);
    return ok ? QVariant(n) : QVariant(d);
}

bool ParseBoolean(const QString &text, bool *ok)
{
    const QString t = text.trimmed().toLower();
    *ok = true;
    // Letter case and surrounding blanks are ignored; any other text sets *ok false and returns
    // false.
    if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("s") || t == QLatin1String("sim"))
        return true;
    if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("n") || t == QStringLiteral("não")
        || t == QLatin1String("nao"))
        return false;
    *ok = false;
    return false;
}

QVariant ConvertValue(const FieldDef &field, const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return {};
    // Qt 6 calls a QVariant holding a null QString not null, yet every driver
    // binds it as NULL: it is NULL here too, so the required check sees it.
    if (value.typeId() == QMetaType::QString && value.toString().isNull())
        return {};
    const FieldType t = field.type;

    if (isTextKind(t)) {
        QString s;
        if (value.typeId() == QMetaType::QDateTime)
            s = CanonicalDateTime(value.toDateTime());
        else if (value.typeId() == QMetaType::Bool)
            s = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        else
            s = value.toString();
        // The cheap UTF-16 length check runs first, and the code points are counted only when that
        // length exceeds the size. Memo kinds have no limit.
        if (field.size > 0 && s.size() > field.size && CodePointCount(s) > field.size && t != FieldType::Memo && t != FieldType::FmtMemo
            && t != FieldType::WideMemo) {
            throw ConversionError(QStringLiteral("'%1' excede o tamanho do campo %2 (%3 caracteres).")
                                      .arg(s, field.displayLabel())
                                      .arg(field.size));
        }
        return s;
    }

    const bool isText = value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray;
    // For every non-text kind a blank text means no value, so an empty numeric cell is NULL rather
    // than an error.
    if (isText && value.toString().trimmed().isEmpty())
        return {};

    if (IsIntegerType(t)) {
        bool ok = false;
        qint64 n = 0;
        if (value.typeId() == QMetaType::Bool) {
            n = value.toBool() ? 1 : 0;
            ok = true;
        } else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong
                   || value.typeId() == QMetaType::UInt || value.typeId() == QMetaType::Short
                   || value.typeId() == QMetaType::UShort) {
            n = value.toLongLong(&ok);
        } else {
            // An integer text converts exactly, whatever its size; a decimal
            // text only when it has no fraction.
            n = value.toString().trimmed().toLongLong(&ok);
            if (!ok) {
                const double d = toDouble(value, &ok);
                // The 9.2e18 bound keeps the cast to qint64 within range; a value such as 2.5
                // fails the floor test.
                ok = ok && std::floor(d) == d && std::fabs(d) < 9.2e18;
                n = ok ? qint64(d) : 0;
            }
        }
        if (!ok)
            fail(QStringLiteral("'%1' não é um valor inteiro válido para o campo %2."), field, value);
        qint64 lo = 0, hi = 0;
        integerRange(t, lo, hi);
        // The range depends on the kind: 300 in a Word field is refused, with the message showing
        // 0 a 255.
        if (n < lo || n > hi) {
            throw ConversionError(QStringLiteral("'%1' está fora da faixa permitida para o campo %2 (%3 a %4).")
                                      .arg(shown(value), field.displayLabel())
                                      .arg(lo)
                                      .arg(hi));
        }
        return QVariant(qlonglong(n));
    }

    if (isFloatKind(t)) {
        bool ok = false;
        const double d = toDouble(value, &ok);
        if (!ok || !std::isfinite(d))
            fail(QStringLiteral("'%1' não é um valor numérico válido para o campo %2."), field, value);
        // Money kinds are rounded to four decimals; other floats keep their full value.
        return QVariant(isMoneyKind(t) ? roundMoney(d) : d);
    }

    if (t == FieldType::Boolean) {
        bool ok = false;
        bool b = false;
        if (value.typeId() == QMetaType::Bool) {
            b = value.toBool();
            ok = true;
        } else if (isText) {
            b = ParseBoolean(value.toString(), &ok);
        } else {
            const double d = value.toDouble(&ok);
            b = d != 0;
        }
        if (!ok)
            fail(QStringLiteral("'%1' não é um valor lógico válido para o campo %2."), field, value);
        return QVariant(b);
    }

    if (isDateKind(t)) {
        QDateTime dt;
        // Date-times are taken as they are, a QDate is taken at midnight, and a bare QTime gets
        // the fixed date part used for every time-only value. Texts go through ParseDateTimeText,
        // and any other type leaves dt invalid.
        if (value.typeId() == QMetaType::QDateTime)
            dt = value.toDateTime();
        else if (value.typeId() == QMetaType::QDate)
            dt = QDateTime(value.toDate(), QTime(0, 0));
        else if (value.typeId() == QMetaType::QTime)
            dt = QDateTime(QDate(1899, 12, 30), value.toTime());
        else if (isText)
            dt = ParseDateTimeText(value.toString());
        // Text such as "14:30" has no date and fails ParseDateTimeText, so Time fields retry with
        // H:mm:ss and then with H:mm.
        if (!dt.isValid() && isText && t == FieldType::Time) {
            const QTime tm = QTime::fromString(value.toString().trimmed(), QStringLiteral("H:mm:ss"));
            const QTime tm2 = tm.isValid() ? tm : QTime::fromString(value.toString().trimmed(), QStringLiteral("H:mm"));
            if (tm2.isValid())
                dt = QDateTime(QDate(1899, 12, 30), tm2);
        }
        if (!dt.isValid())
            fail(QStringLiteral("'%1' não é uma data válida para o campo %2."), field, value);
        // Every date kind is stored as canonical text, whatever form came in.
        return CanonicalDateTime(dt);
    }

    // Kinds in no group above, such as Guid, Blob or Unknown, pass through unchanged, except blank
    // text, which has already become NULL.
    return value;
}

QVariant FromDatabase(const FieldDef &field, const QVariant &value)
{
    if (value.isNull())
        return {};
    // The common cases first: they are read for every row loaded.
    if (isTextKind(field.type))
        return value.toString();
    if (field.type == FieldType::Boolean) {
        // Non-text values are read as integers, and any nonzero value is true.
        if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray)
            return QVariant(value.toLongLong() != 0);
        // MySQL's native driver gives a BIT(1) as one character (or byte) of
        // value 0 or 1, which no boolean text reads.
        const QString text = value.toString();
        // Other texts, such as "1" (code 49) or "Sim", fall through to ConvertValue and
        // ParseBoolean.
        if (text.size() == 1 && text[0].unicode() <= 1)
            return QVariant(text[0].unicode() == 1);
    }
    // A qlonglong read for an integer kind is returned without the range check that ConvertValue
    // would apply.
    if (IsIntegerType(field.type) && value.typeId() == QMetaType::LongLong)
        return value;
    try {
        return ConvertValue(field, value);
    } catch (const ConversionError &) {
        // A value that does not convert is kept as read instead of failing the load.
        return value;
    }
}

QVariant ToDatabase(const FieldDef &field, const QVariant &stored)
{
    if (stored.isNull())
        return stored;
    // Booleans go out as the integers 1 and 0; other kinds pass unchanged.
    if (field.type == FieldType::Boolean)
        return QVariant(stored.toBool() ? 1 : 0);
    return stored;
}

QVariant DefaultFromSql(const FieldDef &field, const QString &sqlDefault)
{
    QString t = sqlDefault.trimmed();
    // Nested parentheses are peeled off: "((0))" becomes "0".
    while (t.startsWith(QLatin1Char('(')) && t.endsWith(QLatin1Char(')')))
        t = t.mid(1, t.size() - 2).trimmed();
    if (t.isEmpty() || t.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
        return {};
    // A quoted literal loses its quotes and doubled quotes collapse: "('it''s')" gives it's.
    if (t.size() >= 2 && t.startsWith(QLatin1Char('\'')) && t.endsWith(QLatin1Char('\'')))
        t = t.mid(1, t.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
    try {
        return ConvertValue(field, t);
    } catch (const ConversionError &) {
        // A default that the field cannot hold gives no default instead of an error.
        return {};
    }
}

} // namespace zira
