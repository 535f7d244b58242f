// One database connection of the program, whatever the engine: the embedded
// provider opens SQLite files, ODBC connection strings go through QODBC and
// unixODBC. SQL always carries named parameters (":Nome"); values never go
// into SQL text. Failures throw DbError with the driver's own message.
#pragma once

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

class DbError : public std::runtime_error {
public:
    explicit DbError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

enum class Engine { None, Embedded, MySQL, SQLServer, OtherOdbc };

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

    // Opens a connection string of CreateStringConnection's grammar: the
    // embedded provider's OLE DB form opens the SQLite file of "Data Source"
    // (created when missing); the ODBC form goes to QODBC (a final ";" is
    // dropped, "SERVER=host:port" becomes "SERVER=host;PORT=port").
    void open(const QString &connectionString);
    void open(const QString &connectionString, OpenMode mode);
    void close();
    bool isOpen() const;
    // Switches an embedded file to the WAL journal (readers never wait for
    // the writer). Opening leaves the journal as the file has it, so that an
    // open that then changes nothing really changes nothing. Other engines:
    // nothing to do.
    void useWalJournal();
    QString connectionString() const;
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
    // error; returns the rows affected (-1 when unknown). On the MySQL and SQL
    // Server engines the statement runs as a fresh query (the text values go
    // as encoded bytes), so read results through select(), not this query.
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

    // Whether a Database of this process holds the embedded file open.
    static bool isEmbeddedFileOpen(const QString &path);

private:
    void openEmbedded(const QString &path, OpenMode mode);
    void openOdbc(const QString &connectionString);
    QString resolveTable(const QString &table);
    QList<ColumnInfo> sqliteColumns(const QString &table);
    QList<ColumnInfo> mysqlColumns(const QString &table);
    QList<ColumnInfo> sqlServerColumns(const QString &table);

    QString m_name;
    QString m_filePath; // canonical path of the embedded file while open
    int m_busyTimeoutMs = 5000;
    QString m_connectionString;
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
