// The rowids of a table's rows by a 64-bit hash of their key, for answering
// "certainly not there", and for going to the row without an index search.
// Two equal keys always hash alike; two different keys may too, so a found
// row's key is compared before it is taken.
#pragma once

#include "dataset/dataset.h"

#include <QList>

#include <cstdint>
#include <vector>

namespace zira {

class KeyRowids {
public:
    void clear()
    {
        m_entries.clear();
        m_count = 0;
    }
    // Room for `n` keys without growing.
    void reserve(size_t n)
    {
        size_t size = 1024;
        while (size < 2 * n)
            size *= 2;
        if (size > m_entries.size())
            rehash(size);
    }
    // The row of hash `h` is `rowid` (the latest row wins a shared hash).
    void insert(quint64 h, qint64 rowid)
    {
        if ((m_count + 1) * 2 > m_entries.size())
            rehash(m_entries.empty() ? 1024 : m_entries.size() * 2);
        if (place(m_entries, h, rowid))
            ++m_count;
    }
    // The rowid kept for `h`; -1 when no row has that hash.
    qint64 find(quint64 h) const
    {
        if (m_entries.empty())
            return -1;
        const size_t mask = m_entries.size() - 1;
        for (size_t i = mix(h) & mask;; i = (i + 1) & mask) {
            if (m_entries[i].hash == h)
                return m_entries[i].rowid;
            if (m_entries[i].hash == 0)
                return -1;
        }
    }
    size_t size() const { return m_count; }

    // The hash of the text slots `fields` of `row`, folded by the key rule
    // (KeyFoldByte), so keys equal under it hash alike. False when a slot holds
    // no text: such a key cannot be hashed alike on both sides.
    static bool hashTextKey(const RecordBuffer &row, const QList<int> &fields, quint64 *h)
    {
        quint64 v = 0xcbf29ce484222325ULL; // FNV-1a
        for (int i : fields) {
            const ValueSlot &s = row.slot(i);
            if (s.kind != SlotKind::Text)
                return false;
            for (const char ch : s.text)
                v = (v ^ KeyFoldByte(static_cast<unsigned char>(ch))) * 0x100000001b3ULL;
            v = (v ^ 0x1FF) * 0x100000001b3ULL; // field boundary: no byte has this value
        }
        *h = v == 0 ? 1 : v; // 0 marks a free entry
        return true;
    }
    // The text slots `aFields` of `a` equal `bFields` of `b` under the key rule.
    static bool sameTextKey(const RecordBuffer &a, const QList<int> &aFields, const RecordBuffer &b,
                            const QList<int> &bFields)
    {
        for (qsizetype k = 0; k < aFields.size(); ++k) {
            const ValueSlot &x = a.slot(aFields[k]);
            const ValueSlot &y = b.slot(bFields[k]);
            if (x.kind != SlotKind::Text || y.kind != SlotKind::Text || !KeyBytesEqual(x.text, y.text))
                return false;
        }
        return true;
    }

private:
    struct Entry {
        quint64 hash = 0;
        qint64 rowid = 0;
    };
    static size_t mix(quint64 h)
    {
        h ^= h >> 31;
        h *= 0x7fb5d329728ea185ULL;
        h ^= h >> 27;
        return size_t(h);
    }
    static bool place(std::vector<Entry> &table, quint64 h, qint64 rowid)
    {
        const size_t mask = table.size() - 1;
        for (size_t i = mix(h) & mask;; i = (i + 1) & mask) {
            if (table[i].hash == h) {
                table[i].rowid = rowid;
                return false;
            }
            if (table[i].hash == 0) {
                table[i] = {h, rowid};
                return true;
            }
        }
    }
    void rehash(size_t size)
    {
        std::vector<Entry> bigger(size);
        for (const Entry &e : m_entries) {
            if (e.hash != 0)
                place(bigger, e.hash, e.rowid);
        }
        m_entries.swap(bigger);
    }

    std::vector<Entry> m_entries; // power-of-two size, at most half full
    size_t m_count = 0;
};

} // namespace zira
