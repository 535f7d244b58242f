/*
 * Wraps one sqlite3_stmt prepared on the raw connection that a Database hands out. The constructor
 * prepares the statement. Each bind resets a stepped statement first, and step runs it and resets
 * it at its end or on an error. finalize releases it on destruction or move assignment. m_running
 * records whether a step happened since the last reset, so reset calls into the engine only when
 * needed. Prepare and bind errors throw the engine's message as it is, while step errors pass
 * through EngineMessageInPortuguese.
 */
#include "db/sqlite_statement.h"

#include <sqlite3.h>

#include <utility>

namespace zira {

// A closed or non-embedded Database gives a null handle, which is refused just below.
SqliteStatement::SqliteStatement(Database &db, const QString &sql) : SqliteStatement(db.sqliteHandle(), sql) {}

SqliteStatement::SqliteStatement(sqlite3 *handle, const QString &sql) : m_db(handle)
{
    if (!m_db)
        throw DbError(QStringLiteral("O banco de dados não está aberto."));
    const QByteArray text = sql.toUtf8();
    // The byte length is passed, so no terminator is needed; with a null tail pointer only the
    // first statement of the text is compiled.
    const int rc = sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                                      &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
        // The message is read first; finalizing a null statement does nothing.
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw DbError(message);
    }
}

SqliteStatement::~SqliteStatement()
{
    finalize();
}

// The source keeps no handle, so its destructor finalizes nothing.
SqliteStatement::SqliteStatement(SqliteStatement &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_running(std::exchange(other.m_running, false))
{
}

SqliteStatement &SqliteStatement::operator=(SqliteStatement &&other) noexcept
{
    if (this != &other) {
        finalize();
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_running = std::exchange(other.m_running, false);
    }
    return *this;
}

void SqliteStatement::finalize()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    m_running = false;
}

void SqliteStatement::fail() const
{
    throw DbError(m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("Comando não preparado."));
}

void SqliteStatement::check(int rc) const
{
    if (rc != SQLITE_OK)
        fail();
}

void SqliteStatement::reset()
{
    // sqlite3_reset keeps the bindings, so values bound before one run stay for the next.
    if (m_stmt && m_running)
        sqlite3_reset(m_stmt);
    m_running = false;
}

void SqliteStatement::bindNull(int pos)
{
    // The engine refuses to bind on a statement that was stepped and not reset, hence each bind
    // resets first.
    reset();
    check(sqlite3_bind_null(m_stmt, pos));
}

void SqliteStatement::bindInt64(int pos, qint64 value)
{
    reset();
    check(sqlite3_bind_int64(m_stmt, pos, value));
}

void SqliteStatement::bindDouble(int pos, double value)
{
    reset();
    check(sqlite3_bind_double(m_stmt, pos, value));
}

void SqliteStatement::bindText(int pos, const QString &text)
{
    reset();
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes the engine copy the bytes, since utf8 goes out of scope when this
    // returns.
    check(sqlite3_bind_text(m_stmt, pos, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
}

void SqliteStatement::bindStaticText(int pos, const QByteArray &utf8)
{
    reset();
    // A null QByteArray has no data pointer; the engine would bind NULL.
    check(sqlite3_bind_text(m_stmt, pos, utf8.isNull() ? "" : utf8.constData(), int(utf8.size()), SQLITE_STATIC));
}

bool SqliteStatement::step()
{
    if (!m_stmt)
        fail();
    const int rc = sqlite3_step(m_stmt);
    // This is set before the result checks so that the reset after an error reaches the engine.
    m_running = true;
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE) {
        reset();
        return false;
    }
    // The engine's message belongs to the failed step: read it before reset.
    const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
    reset();
    throw DbError(EngineMessageInPortuguese(message));
}

int SqliteStatement::exec()
{
    // A statement stopped in mid-rows starts over from its first row; any rows it returns are
    // stepped through and dropped.
    reset();
    while (step()) {
    }
    // The count belongs to the connection: it is that of the last INSERT, UPDATE or DELETE
    // finished on it.
    return sqlite3_changes(m_db);
}

qint64 SqliteStatement::lastInsertRowid() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : -1;
}

int SqliteStatement::columnType(int col) const
{
    return sqlite3_column_type(m_stmt, col);
}

bool SqliteStatement::isNull(int col) const
{
    return sqlite3_column_type(m_stmt, col) == SQLITE_NULL;
}

qint64 SqliteStatement::int64(int col) const
{
    return sqlite3_column_int64(m_stmt, col);
}

double SqliteStatement::real(int col) const
{
    return sqlite3_column_double(m_stmt, col);
}

const char *SqliteStatement::textData(int col, int *length) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col));
    *length = sqlite3_column_bytes(m_stmt, col);
    // A NULL column gives a null pointer and length 0, returned as an empty text; the text is
    // fetched before its byte count.
    return p ? p : "";
}

SqliteStatement::Column SqliteStatement::column(int col) const
{
    // The value is the statement's own and read on its thread only, which is
    // what an unprotected value asks of its reader.
    sqlite3_value *v = sqlite3_column_value(m_stmt, col);
    Column c;
    c.type = sqlite3_value_type(v);
    switch (c.type) {
    case SQLITE_INTEGER:
        c.integer = sqlite3_value_int64(v);
        break;
    case SQLITE_FLOAT:
        c.real = sqlite3_value_double(v);
        break;
    case SQLITE_NULL:
        break;
    // A BLOB lands here as well as TEXT, read through sqlite3_value_text as bytes with their
    // length.
    default:
        c.text = reinterpret_cast<const char *>(sqlite3_value_text(v));
        c.length = sqlite3_value_bytes(v);
        if (!c.text)
            c.text = "";
        break;
    }
    return c;
}

QString SqliteStatement::text(int col) const
{
    int n = 0;
    const char *p = textData(col, &n);
    return QString::fromUtf8(p, n);
}

bool SqliteStatement::sorts() const
{
    // Passing 0 leaves the counter as it is, so it counts every sort since the statement was
    // prepared.
    return m_stmt && sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_SORT, 0) > 0;
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString SqliteStatement::columnName(int col) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, col));
}

} // namespace zira
