// The table an overwrite run writes: an empty copy of the staging table's
// definition in the connection's temporary schema. Unqualified names find the
// temporary table first, so the run, its record rules and its periodic
// commits all work on the copy while the stored table keeps its rows; a
// killed run leaves it as it was (and nothing behind, the temporary schema
// dies with the connection). swapIn() puts the copy's rows in its place in
// one transaction.
#pragma once

#include <QString>

namespace zira {

class Database;

class ShadowTable {
public:
    ShadowTable() = default;
    ~ShadowTable() { discard(); }
    ShadowTable(const ShadowTable &) = delete;
    ShadowTable &operator=(const ShadowTable &) = delete;

    // Makes the empty copy of `table` (its columns, indexes and auto-number
    // sequence) on the embedded connection `db`. Throws DbError.
    void create(Database &db, const QString &table);
    bool active() const { return m_db != nullptr; }

    // Replaces the stored table's rows by the copy's and drops the copy, in
    // one transaction; no transaction may be open. Throws DbError; the
    // stored table is then unchanged and the copy still there.
    void swapIn();
    // Drops the copy, whatever it holds. Never throws.
    void discard();

private:
    void dropCopy();
    Database *m_db = nullptr;
    QString m_table;
};

} // namespace zira
