// The values of one record, typed: per field a 64-bit integer, a double or
// UTF-8 text, with a null bit and a changed bit. Text stays in the encoding
// the embedded engine stores, and each slot keeps its byte buffer from record
// to record, so a run that copies values in and out allocates nothing per
// record. The dataset keeps its current record in one of these; storage
// forms (dataset/value_convert.h) go in and come out through QVariant.
#pragma once

#include "dataset/field_type.h"

#include <QByteArray>
#include <QList>
#include <QVariant>

#include <vector>

namespace zira {

enum class SlotKind : quint8 { Null, Integer, Real, Text };

struct ValueSlot {
    SlotKind kind = SlotKind::Null;
    qint64 integer = 0;
    double real = 0;
    QByteArray text; // UTF-8; capacity kept across records

    bool isNull() const { return kind == SlotKind::Null; }
    // Same kind and value (text compared byte for byte).
    bool sameAs(const ValueSlot &other) const;
};

class RecordBuffer {
public:
    // `n` null, unchanged slots (kept buffers are reused).
    void reset(int n);
    int size() const { return int(m_slots.size()); }

    const ValueSlot &slot(int i) const { return m_slots[size_t(i)]; }
    ValueSlot &slot(int i) { return m_slots[size_t(i)]; }
    bool isNull(int i) const { return m_slots[size_t(i)].isNull(); }

    void setNull(int i) { m_slots[size_t(i)].kind = SlotKind::Null; }
    void setInteger(int i, qint64 v);
    void setReal(int i, double v);
    void setText(int i, const char *utf8, qsizetype length);
    void setText(int i, const QString &text);

    // A storage-form value in (null QVariant: NULL; bool: 0/1; integers;
    // doubles; everything else by its text).
    void setVariant(int i, const QVariant &value);
    // The storage form out, shaped by the field's kind: booleans as bool,
    // text kinds and date-times as QString, integers as qlonglong, numbers
    // as double. A stored value of another kind than the field's comes back
    // as it is (text in a numeric column stays text).
    QVariant toVariant(int i, FieldType type) const;

    bool changed(int i) const { return m_changed[size_t(i)]; }
    void setChanged(int i, bool on = true) { m_changed[size_t(i)] = on; }
    void clearChanged();

    void swap(RecordBuffer &other) noexcept
    {
        m_slots.swap(other.m_slots);
        m_changed.swap(other.m_changed);
    }
    // Copies the values of `other` (changed bits cleared), reusing buffers.
    void assign(const RecordBuffer &other);

    QVariantList toList(const QList<FieldDef> &fields) const;
    void fromList(const QVariantList &values);

private:
    std::vector<ValueSlot> m_slots;
    std::vector<bool> m_changed;
};

} // namespace zira
