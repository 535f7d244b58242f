// One database connection of the program, whatever the engine: the embedded
// provider opens SQLite files, MySQL goes through Qt's native MySQL driver,
// SQL Server and other ODBC connection strings through QODBC and unixODBC.
// SQL always carries named parameters (":Nome"); values never go into SQL
// text. Failures throw DbError with the driver's own message (passwords
// masked).
#pragma once

#include "db/connection_target.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <stdexcept>

struct sqlite3;

namespace zira {

// An engine's constraint message (unique, not null, check, foreign key) in
// Portuguese, naming what the engine named; any other text as it is.
QString EngineMessageInPortuguese(const QString &text);

class DbError : public std::runtime_error {
public:
    explicit DbError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Called once at the start of the program, before any connection opens:
// the embedded engine stops counting its memory, which it did under a
// process-wide lock at every allocation, and which nothing here reads.
void ConfigureEmbeddedEngine();

// A boolean column of a server's row. A BIT column arrives as its bytes (the
// MySQL driver gives b'0' as the byte 0, which QVariant::toBool takes for
// true): any set bit is true. Numbers and texts ("0", "1", "true") as toBool.
bool ServerBool(const QVariant &value);

// Time limits of a server connection, in seconds. Reads and writes are
// bounded generously: one statement may be a long ALTER of a big table.
struct ServerTimeouts {
    int connectSeconds = 15;
    int readWriteSeconds = 600;
};

struct ColumnInfo {
    QString name;
    QString declaredType;  // as declared: "VARCHAR(20)", "MONEY", "INT"
    bool notNull = false;
    bool hasDefault = false;
    QString defaultValue;  // SQL text of the default ("0", "1", "'x'")
    int pkPosition = 0;    // 1-based position in the primary key; 0 when not a key column
    bool autoIncrement = false;
};

class Database {
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    enum class OpenMode {
        CreateIfMissing, // an embedded file that does not exist is created
        MustExist,       // a missing embedded file is an error (tests of a connection)
    };

    // Opens what a connection string names (any open connection is closed
    // first): the embedded provider's file (created when missing, unless
    // MustExist; ":memory:" is refused, since nothing would be kept), a MySQL
    // or MariaDB driver's string through QMYSQL (host, port, database, user,
    // password, SSLCA: a CA file the server's certificate must verify with), other ODBC strings through QODBC. Server connections get the
    // time limits of setServerTimeouts(). An embedded file this user cannot
    // write, or whose folder it cannot write, is opened read-only
    // (isReadOnly()). Throws DbError; a failed open leaves the Database closed.
    void open(const ConnectionTarget &target, OpenMode mode = OpenMode::CreateIfMissing);
    // The same for a connection string, read once by ParseConnectionTarget.
    void open(const QString &connectionString, OpenMode mode = OpenMode::CreateIfMissing);
    void close();
    bool isOpen() const;
    // Switches an embedded file to the WAL journal (readers never wait for
    // the writer). Opening leaves the journal as the file has it, so that an
    // open that then changes nothing really changes nothing. Other engines
    // and read-only files: nothing to do.
    void useWalJournal();
    QString connectionString() const; // as given to open()
    const ConnectionTarget &target() const { return m_target; }
    Engine engine() const;
    QSqlDatabase handle() const;

    // Runs one statement with named parameters (keys with or without the
    // colon); returns the rows affected, -1 when the driver cannot tell.
    int exec(const QString &sql, const QVariantMap &params = {});
    // Runs a query and returns it positioned before the first row.
    QSqlQuery select(const QString &sql, const QVariantMap &params = {});
    // A prepared statement to be bound and executed many times.
    QSqlQuery prepare(const QString &sql);
    // Executes a prepared statement with the values bound to it, throwing its
    // error; returns the rows affected (-1 when unknown). The embedded and
    // MySQL engines run the statement prepared once. On SQL Server it runs as
    // a fresh query (text values go as UTF-16 bytes: Qt's ODBC driver counts
    // a string's final NUL in its length), so read results through select(),
    // not this query.
    static int execPrepared(QSqlQuery &query);

    // User tables of the current database (no system tables), as stored.
    QStringList userTables();
    bool hasTable(const QString &table); // letter case ignored
    // Primary-key columns in key order; empty when the table has none or the
    // question fails.
    QStringList primaryKey(const QString &table);
    // Columns in table order with declared types, NOT NULL, defaults and keys.
    QList<ColumnInfo> columns(const QString &table);

    // Transactions. On the embedded engine begin() takes the write lock at
    // once (BEGIN IMMEDIATE), so a second writer waits out the busy timeout
    // instead of failing in the middle of its work.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;
    // Grows by one on every rollback: rows a dataset read before it may be
    // gone, so a dataset that saw another generation reads again.
    quint64 generation() const { return m_generation; }
    // Identity of the transaction in progress (grows with every begin());
    // 0 outside a transaction.
    quint64 transactionId() const { return m_inTransaction ? m_transactionId : 0; }
    // Work that must reach the database with the transaction: run, in the
    // order added, just before every commit; a hook that throws fails the
    // commit (the transaction stays open for a rollback). Returns a token
    // for removeBeforeCommit.
    int addBeforeCommit(std::function<void()> hook);
    void removeBeforeCommit(int token);

    // The embedded engine's own handle, for the statements of the hot path
    // (db/sqlite_statement.h); nullptr on other engines or when closed. It
    // is the one connection this Database holds on the file.
    sqlite3 *sqliteHandle() const;

    // How long an embedded connection waits for another one's lock before a
    // statement fails with "database is locked"; set before open().
    void setBusyTimeout(int milliseconds);

    // Time limits of server connections (connecting; each read and write on
    // the open connection); set before open(). A server that accepts the
    // connection and then never answers fails the open, or the statement,
    // after them instead of holding the program.
    void setServerTimeouts(const ServerTimeouts &timeouts);
    ServerTimeouts serverTimeouts() const { return m_timeouts; }

    // Asks that the next embedded open be read-only even when the file could
    // be written, as for a file of another user; set before open().
    void setReadOnly(bool readOnly);
    // Whether the open embedded file was opened read-only: asked for, or the
    // file or its folder cannot be written by this user. Such a file is never
    // written, and nothing is created beside it: a WAL file without its -wal
    // is read as it stands, since journal files we created would belong to
    // us and lock the file's owner out.
    bool isReadOnly() const;

    // Whether a Database of this process holds the embedded file open.
    static bool isEmbeddedFileOpen(const QString &path);

private:
    void openEmbedded(const QString &path, OpenMode mode);
    void openMySql(const ConnectionTarget &target);
    void openOdbc(const ConnectionTarget &target);
    QString resolveTable(const QString &table);
    QList<ColumnInfo> sqliteColumns(const QString &table);
    QList<ColumnInfo> mysqlColumns(const QString &table);
    QList<ColumnInfo> sqlServerColumns(const QString &table);

    QString m_name;
    QString m_filePath; // canonical path of the embedded file while open
    int m_busyTimeoutMs = 5000;
    ServerTimeouts m_timeouts;
    bool m_readOnlyAsked = false;
    bool m_readOnly = false; // the open embedded file is read-only
    ConnectionTarget m_target;
    Engine m_engine = Engine::None;
    bool m_inTransaction = false;
    quint64 m_generation = 0;
    quint64 m_transactionId = 0;
    QList<QPair<int, std::function<void()>>> m_beforeCommit;
    int m_nextHookToken = 0;
};

// Rolls back on leaving scope unless commit() was called.
class TransactionGuard {
public:
    explicit TransactionGuard(Database &db) : m_db(db) { m_db.begin(); }
    ~TransactionGuard()
    {
        if (!m_done) {
            try { m_db.rollback(); } catch (...) {}
        }
    }
    void commit() { m_db.commit(); m_done = true; }

private:
    Database &m_db;
    bool m_done = false;
};

} // namespace zira
