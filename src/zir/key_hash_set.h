// A set of 64-bit hashes of record keys, for answering "certainly not there"
// without asking the database. Two equal keys always hash alike; two
// different keys may too, which only costs the search the set was to spare.
#pragma once

#include "dataset/record_buffer.h"

#include <QList>

#include <cstdint>
#include <vector>

namespace zira {

class KeyHashSet {
public:
    void clear()
    {
        m_slots.clear();
        m_count = 0;
    }
    void insert(quint64 h)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        if (place(m_slots, h))
            ++m_count;
    }
    bool contains(quint64 h) const
    {
        if (m_slots.empty())
            return false;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = mix(h) & mask;; i = (i + 1) & mask) {
            if (m_slots[i] == h)
                return true;
            if (m_slots[i] == 0)
                return false;
        }
    }
    size_t size() const { return m_count; }

    // The hash of the text slots `fields` of `row`, ASCII letters folded the
    // way the staging tables compare keys (NOCASE). False when a slot holds
    // no text: such a key cannot be hashed alike on both sides.
    static bool hashTextKey(const RecordBuffer &row, const QList<int> &fields, quint64 *h)
    {
        quint64 v = 0xcbf29ce484222325ULL; // FNV-1a
        for (int i : fields) {
            const ValueSlot &s = row.slot(i);
            if (s.kind != SlotKind::Text)
                return false;
            for (const char ch : s.text) {
                const auto b = static_cast<unsigned char>(ch);
                v = (v ^ (b >= 'A' && b <= 'Z' ? b + 32 : b)) * 0x100000001b3ULL;
            }
            v = (v ^ 0x1FF) * 0x100000001b3ULL; // field boundary: no byte has this value
        }
        *h = v == 0 ? 1 : v; // 0 marks a free slot
        return true;
    }

private:
    static size_t mix(quint64 h)
    {
        h ^= h >> 31;
        h *= 0x7fb5d329728ea185ULL;
        h ^= h >> 27;
        return size_t(h);
    }
    static bool place(std::vector<quint64> &table, quint64 h)
    {
        const size_t mask = table.size() - 1;
        for (size_t i = mix(h) & mask;; i = (i + 1) & mask) {
            if (table[i] == h)
                return false;
            if (table[i] == 0) {
                table[i] = h;
                return true;
            }
        }
    }
    void grow()
    {
        std::vector<quint64> bigger(m_slots.empty() ? 1024 : m_slots.size() * 2, 0);
        for (quint64 h : m_slots) {
            if (h != 0)
                place(bigger, h);
        }
        m_slots.swap(bigger);
    }

    std::vector<quint64> m_slots; // power-of-two size, at most half full
    size_t m_count = 0;
};

} // namespace zira
