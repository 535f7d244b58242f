// A prepared statement of the embedded engine on the sqlite3 C API: the hot
// path of the staging tables, where Qt's driver costs more than the engine
// (a record rebuilt per execution, a hash lookup and a UTF-16 to UTF-8
// conversion per bound value). Prepared once, bound by position (1-based),
// typed reads. Errors throw DbError with the engine's own message.
#pragma once

#include "db/database.h"

#include <QByteArray>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace zira {

class SqliteStatement {
public:
    SqliteStatement() = default;
    // Prepares `sql` on the connection as a long-lived statement. Throws
    // DbError when the connection is not an open embedded one or the text
    // does not prepare.
    SqliteStatement(Database &db, const QString &sql);
    SqliteStatement(sqlite3 *handle, const QString &sql);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement &&other) noexcept;
    SqliteStatement &operator=(SqliteStatement &&other) noexcept;
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    bool isValid() const { return m_stmt != nullptr; }

    // Binding. Text is bound as UTF-8; the bytes are copied by the engine
    // unless bindStaticText is used, whose bytes must stay untouched until
    // the statement is reset or bound again.
    void bindNull(int pos);
    void bindInt64(int pos, qint64 value);
    void bindDouble(int pos, double value);
    void bindText(int pos, const QString &text);
    void bindStaticText(int pos, const QByteArray &utf8);

    // Runs one step: true with a row to read, false when done. A statement
    // that was done before is reset first, so it can simply be stepped again
    // after new bindings. Throws DbError.
    bool step();
    // Runs a statement that returns no rows to its end; returns the rows it
    // changed.
    int exec();
    // Ends the current execution (keeps the bindings): releases read locks
    // and lets the statement run again.
    void reset();

    // The rowid of the connection's last insert (the statement's own handle:
    // no lookup of the connection).
    qint64 lastInsertRowid() const;

    // Whether the engine has sorted rows for this statement since it was
    // prepared: no index gives its ORDER BY.
    bool sorts() const;
    int columnCount() const;
    QString columnName(int col) const;
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    int columnType(int col) const;
    bool isNull(int col) const;
    qint64 int64(int col) const;
    double real(int col) const;
    // The column's UTF-8 bytes, valid until the next step or reset.
    const char *textData(int col, int *length) const;
    QString text(int col) const;

    // A whole column at once, for reading many: one call into the engine
    // instead of one per accessor. Text is valid until the next step or reset.
    struct Column {
        int type = 0; // as columnType
        qint64 integer = 0;
        double real = 0;
        const char *text = nullptr;
        int length = 0;
    };
    Column column(int col) const;

private:
    void finalize();
    [[noreturn]] void fail() const;
    void check(int rc) const;

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_running = false; // stepped, not yet reset
};

} // namespace zira
