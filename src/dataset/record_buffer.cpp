/*
 * Stores one record as typed slots and moves values between those slots and QVariant. Writes go
 * through setInteger, setReal and the setText overloads, which change a slot's kind and value but
 * never its changed bit; setVariant picks one of them from the variant's type. toVariant reads a
 * slot back shaped by a field kind and hands uncommon kind pairs to FromDatabase. reset, assign
 * and fromList reuse existing slots so that their text buffers survive, and each of them clears
 * every changed bit.
 */
#include "dataset/record_buffer.h"

#include "dataset/value_convert.h"

#include <cstring>

namespace zira {

bool ValueSlot::sameAs(const ValueSlot &other) const
{
    // Different kinds never match, so an Integer 1 and a Real 1.0 differ.
    if (kind != other.kind)
        return false;
    switch (kind) {
    case SlotKind::Null: return true;
    case SlotKind::Integer: return integer == other.integer;
    case SlotKind::Real: return real == other.real;
    case SlotKind::Text: return text == other.text;
    }
    return false;
}

void RecordBuffer::reset(int n)
{
    // Slots kept from a previous size hold their old text bytes; only the kind is reset, and the
    // text is rewritten when a new text is set.
    m_slots.resize(size_t(n));
    for (ValueSlot &s : m_slots)
        s.kind = SlotKind::Null;
    m_changed.assign(size_t(n), false);
}

void RecordBuffer::setInteger(int i, qint64 v)
{
    ValueSlot &s = m_slots[size_t(i)];
    s.kind = SlotKind::Integer;
    s.integer = v;
}

void RecordBuffer::setReal(int i, double v)
{
    ValueSlot &s = m_slots[size_t(i)];
    s.kind = SlotKind::Real;
    s.real = v;
}

void RecordBuffer::setText(int i, const char *utf8, qsizetype length)
{
    ValueSlot &s = m_slots[size_t(i)];
    s.kind = SlotKind::Text;
    // resize() of an unshared array keeps its capacity: no allocation once
    // the slot has held a text this long.
    s.text.resize(length);
    // A zero length leaves an empty, non-null text and does not read `utf8`.
    if (length > 0)
        std::memcpy(s.text.data(), utf8, size_t(length));
}

void RecordBuffer::setText(int i, const QString &text)
{
    // Encoded through a stack buffer into the slot's kept bytes: toUtf8()
    // would allocate a new array for every value.
    const qsizetype n = text.size();
    // Up to 256 UTF-16 units fit the stack buffer, because each unit encodes to at most 3 bytes
    // and a surrogate pair of two units to 4; longer texts take toUtf8().
    if (n > 256) {
        const QByteArray utf8 = text.toUtf8();
        setText(i, utf8.constData(), utf8.size());
        return;
    }
    char buf[256 * 3];
    qsizetype len = 0;
    const char16_t *u = reinterpret_cast<const char16_t *>(text.utf16());
    for (qsizetype k = 0; k < n; ++k) {
        char32_t c = u[k];
        if (c < 0x80) {
            buf[len++] = char(c);
            continue;
        }
        // A high surrogate followed by a low one becomes one code point: U+D83D U+DE00 gives
        // 0x1F600, which is written below as four bytes.
        if (c >= 0xD800 && c < 0xDC00 && k + 1 < n && u[k + 1] >= 0xDC00 && u[k + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[k + 1] - 0xDC00);
            ++k;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD; // a lone surrogate, as toUtf8() writes it
        }
        // Two bytes cover U+0080…U+07FF: é (U+00E9) becomes 0xC3 0xA9.
        if (c < 0x800) {
            buf[len++] = char(0xC0 | (c >> 6));
            buf[len++] = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            buf[len++] = char(0xE0 | (c >> 12));
            buf[len++] = char(0x80 | ((c >> 6) & 0x3F));
            buf[len++] = char(0x80 | (c & 0x3F));
        } else {
            buf[len++] = char(0xF0 | (c >> 18));
            buf[len++] = char(0x80 | ((c >> 12) & 0x3F));
            buf[len++] = char(0x80 | ((c >> 6) & 0x3F));
            buf[len++] = char(0x80 | (c & 0x3F));
        }
    }
    setText(i, buf, len);
}

void RecordBuffer::setVariant(int i, const QVariant &value)
{
    if (value.isNull()) {
        setNull(i);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        // Booleans are stored as integers, which toVariant turns back into bool for a Boolean
        // field.
        setInteger(i, value.toBool() ? 1 : 0);
        break;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::Short:
    case QMetaType::UShort: case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
    case QMetaType::Long:
        setInteger(i, value.toLongLong());
        break;
    case QMetaType::ULongLong: case QMetaType::ULong:
        setInteger(i, qint64(value.toULongLong()));
        break;
    case QMetaType::Double: case QMetaType::Float:
        setReal(i, value.toDouble());
        break;
    case QMetaType::QString: {
        // A null QString is NULL, as every driver binds it.
        const QString &text = *static_cast<const QString *>(value.constData());
        if (text.isNull())
            setNull(i);
        else
            setText(i, text);
        break;
    }
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        setText(i, b.constData(), b.size());
        break;
    }
    case QMetaType::QDateTime:
        // Dates and date-times are stored as their canonical text; a QDate becomes midnight of
        // that day.
        setText(i, CanonicalDateTime(value.toDateTime()));
        break;
    case QMetaType::QDate:
        setText(i, CanonicalDateTime(value.toDate().startOfDay()));
        break;
    default:
        // Any other type, such as QTime, is stored as its toString() text.
        setText(i, value.toString());
        break;
    }
}

namespace {

bool isTextField(FieldType t)
{
    switch (t) {
    case FieldType::String: case FieldType::FixedChar: case FieldType::WideString: case FieldType::Memo:
    case FieldType::FmtMemo: case FieldType::WideMemo: case FieldType::Guid:
        return true;
    default:
        return false;
    }
}

bool isDateField(FieldType t)
{
    return t == FieldType::Date || t == FieldType::Time || t == FieldType::DateTime || t == FieldType::TimeStamp;
}

QVariant rawVariant(const ValueSlot &s)
{
    switch (s.kind) {
    case SlotKind::Null: return {};
    case SlotKind::Integer: return QVariant(qlonglong(s.integer));
    case SlotKind::Real: return QVariant(s.real);
    case SlotKind::Text: return QVariant(QString::fromUtf8(s.text));
    }
    return {};
}

} // namespace

QVariant RecordBuffer::toVariant(int i, FieldType type) const
{
    const ValueSlot &s = m_slots[size_t(i)];
    switch (s.kind) {
    case SlotKind::Null:
        return {};
    case SlotKind::Text:
        // Matching kind pairs return directly with no FieldDef built; Guid counts as text here.
        if (isTextField(type))
            return QString::fromUtf8(s.text);
        break;
    case SlotKind::Integer:
        if (IsIntegerType(type))
            return QVariant(qlonglong(s.integer));
        // A Boolean field reads any nonzero integer as true.
        if (type == FieldType::Boolean)
            return QVariant(s.integer != 0);
        break;
    case SlotKind::Real:
        // Only non-integer numeric kinds take a Real directly. A Real in an Integer field goes
        // through FromDatabase, where 3.0 becomes qlonglong 3, and 3.5, which fails conversion,
        // comes back as the double 3.5.
        if (IsNumericType(type) && !IsIntegerType(type))
            return QVariant(s.real);
        break;
    }
    // Uncommon pairs (a date's text, a number in a text column, a text in
    // a numeric column) take the conversion rules of values read back.
    if (type == FieldType::Unknown)
        return rawVariant(s);
    // The FieldDef carries only the kind, so size limits and labels play no part in this
    // conversion.
    FieldDef f;
    f.type = type;
    if (isTextField(type) || isDateField(type) || IsNumericType(type) || type == FieldType::Boolean)
        return FromDatabase(f, rawVariant(s));
    // Binary kinds, Graphic and Variant fall outside these groups and get the slot's raw value.
    return rawVariant(s);
}

void RecordBuffer::clearChanged()
{
    std::fill(m_changed.begin(), m_changed.end(), false);
}

void RecordBuffer::assign(const RecordBuffer &other)
{
    m_slots.resize(other.m_slots.size());
    for (size_t k = 0; k < m_slots.size(); ++k) {
        const ValueSlot &from = other.m_slots[k];
        ValueSlot &to = m_slots[k];
        to.kind = from.kind;
        to.integer = from.integer;
        to.real = from.real;
        // Integer and real are copied whatever the kind, but text only for Text slots, so other
        // slots keep their previous bytes, which their kind leaves unused. The text is copied
        // through setText so that this slot's buffer is reused rather than sharing `other`'s
        // array.
        if (from.kind == SlotKind::Text)
            setText(int(k), from.text.constData(), from.text.size());
    }
    m_changed.assign(m_slots.size(), false);
}

QVariantList RecordBuffer::toList(const QList<FieldDef> &fields) const
{
    QVariantList out;
    out.reserve(size());
    // Slots beyond the field list come out raw, as stored.
    for (int i = 0; i < size(); ++i)
        out.append(i < fields.size() ? toVariant(i, fields[i].type) : rawVariant(m_slots[size_t(i)]));
    return out;
}

void RecordBuffer::fromList(const QVariantList &values)
{
    // Every slot starts null and unchanged; then each value is set through setVariant, in order.
    reset(int(values.size()));
    for (qsizetype i = 0; i < values.size(); ++i)
        setVariant(int(i), values[i]);
}

} // namespace zira
