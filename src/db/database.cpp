/*
 * Keeps one named Qt SQL connection per Database object and reaches three kinds of engine through
 * it: SQLite files through QSQLITE, MySQL/MariaDB through QMYSQL, and ODBC drivers through QODBC.
 * open closes any previous connection, then hands the ConnectionTarget to openEmbedded, openMySql
 * or openOdbc; each registers the connection under m_name and removes it again when opening fails,
 * and close undoes the rest. exec, select and execPrepared share run and execWithEncodedText,
 * which bind parameters by name and, for connections listed in the process-wide textBindings map,
 * send strings as UTF-16 bytes. begin, commit and rollback drive the raw sqlite3 handle for files
 * and Qt's transaction calls otherwise. userTables, columns and primaryKey each ask the engine's
 * own catalog, and openFiles counts the embedded files held open across the process.
 */
#include "db/database.h"

#include "common/text.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>
#include <QUrl>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>

namespace zira {

// The pattern is not anchored at the start, and the optional "Unable to ..." tail drops the
// driver's suffix. Example: "UNIQUE constraint failed: T.a, T.b Unable to fetch row" gives kind
// UNIQUE and what "T.a, T.b", so the result reads "Já existe outro registro com o mesmo valor em
// T.a, T.b.". Text that does not match comes back unchanged.
QString EngineMessageInPortuguese(const QString &text)
{
    // The embedded engine's own words: "UNIQUE constraint failed: T.a, T.b",
    // "NOT NULL constraint failed: T.a", "CHECK constraint failed: rule",
    // "FOREIGN KEY constraint failed".
    static const QRegularExpression constraint(
        QStringLiteral(R"((UNIQUE|NOT NULL|CHECK|FOREIGN KEY|PRIMARY KEY) constraint failed(?::\s*([^\r\n]*?))?\s*(?:Unable to .*)?$)"));
    const QRegularExpressionMatch m = constraint.match(text.trimmed());
    if (!m.hasMatch())
        return text;
    const QString kind = m.captured(1);
    const QString what = m.captured(2).trimmed();
    // UNIQUE and PRIMARY KEY share one message. Only FOREIGN KEY is left to reach the final
    // return, because the alternation names five kinds.
    if (kind == u"UNIQUE" || kind == u"PRIMARY KEY")
        return QStringLiteral("Já existe outro registro com o mesmo valor em %1.").arg(what);
    if (kind == u"NOT NULL")
        return QStringLiteral("O campo %1 não pode ficar vazio.").arg(what);
    if (kind == u"CHECK")
        return what.isEmpty() ? QStringLiteral("Um valor do registro não atende às regras da tabela.")
                              : QStringLiteral("Um valor do registro não atende à regra %1 da tabela.").arg(what);
    return QStringLiteral("O registro se refere a outro registro que não existe (chave estrangeira).");
}

// sqlite3_config is accepted only before SQLite has initialised, so this must run before any
// embedded connection opens. Its return value is ignored.
void ConfigureEmbeddedEngine()
{
    // Refused (and harmless) once the engine has started.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

// A null value is false. A byte array, as a BIT column may come back, is true when any byte is
// nonzero: "\x01" gives true and "\x00" gives false. Any other value goes through
// QVariant::toBool.
bool ServerBool(const QVariant &value)
{
    if (value.isNull())
        return false;
    if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray bits = value.toByteArray();
        return std::any_of(bits.cbegin(), bits.cend(), [](char c) { return c != 0; });
    }
    if (value.typeId() == QMetaType::QString) {
        // Bit bytes read as text: control characters, never digits or words.
        const QString text = value.toString();
        // Example: a string holding "\x01" counts as bit bytes and gives true. The string "1"
        // (code 0x31) is not below 0x20, so it falls through to toBool.
        const bool bits = !text.isEmpty()
            && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20; });
        if (bits)
            return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() != 0; });
    }
    return value.toBool();
}

namespace {

// Atomic, so Database objects built on different threads still get distinct connection names.
std::atomic<quint64> connectionCounter{0};

// Embedded files held open by a Database of this process, by canonical path.
QMutex openFilesMutex;
// Reference count per fileKey. openEmbedded adds one after a successful open and close takes one
// away; an entry is removed when it reaches zero, which isEmbeddedFileOpen relies on.
QHash<QString, int> openFiles;

// canonicalFilePath resolves links and is empty for a file that does not exist. Such a file falls
// back to its absolute path, so every spelling of one existing file shares one key.
QString fileKey(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// Uses text() first, then databaseText(), then a fixed message, so a DbError never carries empty
// text. Engine messages are translated on the way out.
QString errorText(const QSqlError &error)
{
    QString text = error.text().trimmed();
    if (text.isEmpty())
        text = error.databaseText().trimmed();
    return text.isEmpty() ? QStringLiteral("Erro desconhecido do banco de dados.") : EngineMessageInPortuguese(text);
}

// How string parameters reach SQL Server. Qt 6.4's ODBC driver binds a
// string with its terminating NUL counted in the length, so the server stores
// "abc\0" and comparisons with stored text fail: a string goes as UTF-16
// bytes and the statement turns them back into text. QMYSQL and QSQLITE bind
// strings as they are.
enum class TextBinding { Native, SqlServerUtf16 };

// Guards textBindings, which openOdbc, close, run and execPrepared may touch from different
// connections.
QMutex textBindingMutex;
// Keyed by driver pointer because a QSqlQuery knows only its driver. The stored name lets
// execPrepared open a second query on the same connection. Entries are added only for SQL Server
// connections that opened successfully.
QHash<const QSqlDriver *, QPair<QString, TextBinding>> textBindings; // driver -> connection name, binding

// One ":name" occurrence in a statement.
struct Placeholder {
    // Index of the colon in the statement text.
    qsizetype pos = 0;
    qsizetype length = 0; // with the colon
    QString name;         // without the colon
};

// Letters and digits of any script, plus the underscore, may follow the colon.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The ":name" placeholders of a statement outside quoted text, in order.
QList<Placeholder> placeholders(const QString &sql)
{
    // Example: "WHERE a = :id AND b = 'x:y'" yields one entry, pos 10, length 3, name "id". The
    // colon inside the quotes is skipped.
    QList<Placeholder> found;
    // The quote character now open, or null outside quoted text. A doubled quote closes and
    // reopens at once, so '' inside a literal keeps the scan inside it.
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            quote = c;
        } else if (c == QLatin1Char(':') && i + 1 < sql.size() && isNameChar(sql[i + 1])
                   && (i == 0 || sql[i - 1] != QLatin1Char(':'))) {
            qsizetype end = i + 1;
            while (end < sql.size() && isNameChar(sql[end]))
                ++end;
            found.append({i, end - i, sql.mid(i + 1, end - i - 1)});
            // The loop's ++i then resumes just after the name.
            i = end - 1;
        }
    }
    return found;
}

// A null QString is a NULL, not a string, so it is bound as it is.
bool isText(const QVariant &v)
{
    // A null QString is NULL, bound as it is.
    return v.typeId() == QMetaType::QString && !v.toString().isNull();
}

// Copies the statement piece by piece. Each placeholder is kept and bound as it is for non-text
// values, replaced by N'' for an empty string, or wrapped in CAST(:name AS NVARCHAR(MAX)) with the
// string's UTF-16 code units as bytes. Example: "VALUES(:a,:b)" with a="ab" and b=5 becomes
// "VALUES(CAST(:a AS NVARCHAR(MAX)),:b)", with a bound as 4 bytes. A repeated name is rewritten at
// each occurrence but bound once.
bool execWithEncodedText(QSqlQuery &q, const QString &sql, const std::function<QVariant(const QString &)> &valueOf)
{
    QString rewritten;
    QHash<QString, QVariant> values;
    qsizetype last = 0;
    for (const Placeholder &h : placeholders(sql)) {
        rewritten += QStringView(sql).mid(last, h.pos - last);
        last = h.pos + h.length;
        const QVariant v = valueOf(h.name);
        const QString holder = QLatin1Char(':') + h.name;
        if (!isText(v)) {
            rewritten += holder;
            values.insert(h.name, v);
            continue;
        }
        const QString text = v.toString();
        // Empty bytes would bind as NULL; an empty text is a fixed literal.
        if (text.isEmpty()) {
            rewritten += QStringLiteral("N''");
            continue;
        }
        rewritten += QStringLiteral("CAST(%1 AS NVARCHAR(MAX))").arg(holder);
        // Two bytes per UTF-16 code unit and no terminator: "abc" binds 6 bytes.
        values.insert(h.name, QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
    }
    rewritten += QStringView(sql).mid(last);
    // Binding can happen only after prepare of the rewritten text, because its placeholders are
    // the ones the driver now knows.
    if (!q.prepare(rewritten))
        return false;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        q.bindValue(QLatin1Char(':') + it.key(), it.value());
    return q.exec();
}

// Drivers not in the map count as Native: QSQLITE, QMYSQL and ODBC drivers other than SQL Server.
// connectionName is filled only when the driver is found.
TextBinding textBindingOf(const QSqlDriver *driver, QString *connectionName = nullptr)
{
    QMutexLocker lock(&textBindingMutex);
    const auto it = textBindings.constFind(driver);
    if (it == textBindings.cend())
        return TextBinding::Native;
    if (connectionName)
        *connectionName = it->first;
    return it->second;
}

// SQLite keeps date-times as text: one canonical form, so that stored values
// compare and sort as dates whoever wrote them. Other drivers bind them as
// date-times.
QVariant nativeValue(const QSqlDriver *driver, const QVariant &v)
{
    // Only SQLite is rewritten. A QDate becomes its midnight date-time in kDateTimeFormat, so a
    // date and a date-time of the same day are stored as the same text.
    if (driver->dbmsType() != QSqlDriver::SQLite)
        return v;
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QLatin1String(kDateTimeFormat));
    case QMetaType::QDate:
        return v.toDate().startOfDay().toString(QLatin1String(kDateTimeFormat));
    default:
        return v;
    }
}

// Runs sql with named parameters on q; false on failure.
bool run(QSqlQuery &q, const QString &sql, const QVariantMap &params)
{
    // Without parameters the statement runs directly and is never prepared, so ":name" in it stays
    // literal text.
    if (params.isEmpty())
        return q.exec(sql);
    // A key may be given with or without its colon: the bare name is tried first, then ":name".
    const auto valueOf = [&params](const QString &name) {
        const auto it = params.constFind(name);
        return it != params.cend() ? it.value() : params.value(QLatin1Char(':') + name);
    };
    if (textBindingOf(q.driver()) == TextBinding::SqlServerUtf16)
        return execWithEncodedText(q, sql, valueOf);
    if (!q.prepare(sql))
        return false;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        // The native path binds every map entry, adding the colon when it is missing.
        const QString name = it.key().startsWith(QLatin1Char(':')) ? it.key() : QLatin1Char(':') + it.key();
        q.bindValue(name, nativeValue(q.driver(), it.value()));
    }
    return q.exec();
}

// Whether this user may write the file and create files beside it (the
// journal files of a write).
bool canWriteFileAndFolder(const QString &path)
{
    // access() checks against the real user id. Both the file and its folder must be writable,
    // since SQLite creates journal files beside the database.
    const QByteArray file = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::access(file.constData(), W_OK) == 0 && ::access(folder.constData(), W_OK) == 0;
}

// Whether an SQLite file's header asks for the WAL journal.
bool isWalFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // A file shorter than 20 bytes, or one without the SQLite magic text, is not WAL.
    const QByteArray header = f.read(20);
    return header.size() == 20 && header.startsWith("SQLite format 3") && header[18] == 2 && header[19] == 2;
}

int atLeastOne(int seconds)
{
    // Example: a timeout of 0 or -5 seconds becomes 1.
    return std::max(1, seconds);
}

} // namespace

// Pre-increment, so the first object is named "zira_db_1".
Database::Database()
    : m_name(QStringLiteral("zira_db_%1").arg(++connectionCounter))
{
}

Database::~Database()
{
    // Rolls back an open transaction and releases this object's share of openFiles.
    close();
}

void Database::open(const QString &connectionString, OpenMode mode)
{
    // A parse problem is recorded in target.error, which the other overload turns into a DbError.
    open(ParseConnectionTarget(connectionString), mode);
}

void Database::open(const ConnectionTarget &target, OpenMode mode)
{
    // Closing first means a failed open always leaves the object closed, never still on its
    // previous connection.
    close();
    // target.error is checked before the engine, so an unclosed brace or quote is reported as
    // such.
    if (!target.error.isEmpty())
        throw DbError(target.error);
    switch (target.engine) {
    case Engine::None:
        if (target.provider.isEmpty())
            throw DbError(QStringLiteral("Nenhum provedor de dados informado na conexão."));
        // Example: "Provider=Foo;..." names Foo in the message.
        throw DbError(QStringLiteral("O provedor \"%1\" não está disponível.").arg(target.provider));
    case Engine::Embedded:
        openEmbedded(target.filePath, mode);
        break;
    case Engine::MySQL:
        openMySql(target);
        break;
    case Engine::SQLServer:
    case Engine::OtherOdbc:
        openOdbc(target);
        break;
    }
    // Set only after the helper returned, because a throwing helper has already removed its Qt
    // connection.
    m_engine = target.engine;
    m_target = target;
}

void Database::openEmbedded(const QString &path, OpenMode mode)
{
    if (path.isEmpty())
        throw DbError(QStringLiteral("Nenhum arquivo de banco de dados informado na conexão."));
    // A memory database would vanish at close, so it is refused outright.
    if (path == QLatin1String(":memory:"))
        throw DbError(QStringLiteral("Um banco de dados em memória (\":memory:\") não guarda nada: "
                                     "informe o caminho de um arquivo."));
    const bool exists = QFileInfo::exists(path);
    // Read-only use cannot create a file, so it needs one that already exists, as MustExist does.
    if ((mode == OpenMode::MustExist || m_readOnlyAsked) && !exists)
        throw DbError(QLatin1String("Arquivo ") + path + QStringLiteral(" não encontrado."));

    // A missing file opens read-write so SQLite can create it. An existing file the user cannot
    // write, or whose folder is not writable, opens read-only even when that was not asked.
    const bool readOnly = exists && (m_readOnlyAsked || !canWriteFileAndFolder(path));
    QString name = path;
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyTimeoutMs);
    if (readOnly) {
        options += QLatin1String(";QSQLITE_OPEN_READONLY");
        // A WAL reader creates the -wal and -shm files when they are missing,
        // even read-only, and cannot remove them again. Without a -wal nobody
        // is writing and everything is in the file: read it as it stands.
        if (isWalFile(path) && !QFileInfo::exists(path + QLatin1String("-wal"))) {
            // The URI form is needed for the mode and immutable parameters. immutable=1 makes
            // SQLite take no locks and create no -wal or -shm files.
            options += QLatin1String(";QSQLITE_OPEN_URI");
            name = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)
                + QLatin1String("?mode=ro&immutable=1");
        }
    }

    QString failure;
    {
        // The handle lives in this block so that it is destroyed before removeDatabase, which Qt
        // expects of every copy of a connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(name);
        db.setConnectOptions(options);
        if (!db.open()) {
            failure = errorText(db.lastError());
        } else {
            // SQLite reads the file only at the first statement: a file that is
            // not a database, or a locked one, shows here and not at a later step.
            QSqlQuery q(db);
            // Any failure here closes the handle, and the connection is removed below.
            if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))
                // Foreign keys of the staging tables are documentation only: the
                // import writes child rows before or without their parents.
                || !q.exec(QStringLiteral("PRAGMA foreign_keys=OFF")))
                failure = errorText(q.lastError());
        }
        if (!failure.isEmpty())
            db.close();
    }
    if (!failure.isEmpty()) {
        QSqlDatabase::removeDatabase(m_name);
        throw DbError(QStringLiteral("Não foi possível abrir o banco de dados %1: %2").arg(path, failure));
    }
    // Recorded only after a successful open, so close releases exactly the count taken here.
    m_readOnly = readOnly;
    m_filePath = fileKey(path);
    QMutexLocker lock(&openFilesMutex);
    ++openFiles[m_filePath];
}

void Database::useWalJournal()
{
    if (m_engine != Engine::Embedded || m_readOnly)
        return;
    exec(QStringLiteral("PRAGMA journal_mode=WAL"));
}

void Database::openMySql(const ConnectionTarget &target)
{
    // Checked before addDatabase, so a missing driver leaves no connection behind to remove.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QMYSQL")))
        throw DbError(QStringLiteral("O driver MySQL do Qt (QMYSQL) não está instalado; instale o pacote "
                                     "libqt6sql6-mysql."));
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_name);
        db.setHostName(target.server);
        if (target.port > 0)
            db.setPort(target.port);
        db.setDatabaseName(target.database);
        db.setUserName(target.user);
        db.setPassword(target.password);
        // The connect limit covers the server's greeting too: a listener that
        // never answers fails the open after it.
        QString options = QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_READ_TIMEOUT=%2;"
                                         "MYSQL_OPT_WRITE_TIMEOUT=%2")
                              .arg(atLeastOne(m_timeouts.connectSeconds))
                              .arg(atLeastOne(m_timeouts.readWriteSeconds));
        // A named CA makes the driver verify the server's certificate with it.
        const QString ca = ConnectionValue(target.pairs, QStringLiteral("SSLCA"));
        // SSLCA is read from the raw pairs because ConnectionTarget has no field for it.
        if (!ca.isEmpty())
            options += QStringLiteral(";SSL_CA=") + ca;
        db.setConnectOptions(options);
        if (!db.open())
            failure = errorText(db.lastError());
    }
    if (!failure.isEmpty()) {
        QSqlDatabase::removeDatabase(m_name);
        // Passwords are masked because the driver's message may quote the connection string.
        throw DbError(MaskPasswords(failure));
    }
}

// Has no driver check: a missing QODBC driver shows as the failed open below.
void Database::openOdbc(const ConnectionTarget &target)
{
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
        // odbcConnectString splits host:port and pins FreeTDS's protocol, as ConnectionTarget
        // describes.
        db.setDatabaseName(target.odbcConnectString());
        // FreeTDS bounds the login by the first and the TCP connect by the
        // second when no login limit is set; other drivers bound every request.
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%2")
                                 .arg(atLeastOne(m_timeouts.connectSeconds))
                                 .arg(atLeastOne(m_timeouts.readWriteSeconds)));
        if (!db.open()) {
            failure = errorText(db.lastError());
        } else if (target.engine == Engine::SQLServer) {
            QMutexLocker lock(&textBindingMutex);
            // Registered only after a successful open, so a failed SQL Server open leaves no entry
            // behind.
            textBindings.insert(db.driver(), {m_name, TextBinding::SqlServerUtf16});
        }
    }
    if (!failure.isEmpty()) {
        QSqlDatabase::removeDatabase(m_name);
        // A driver's message may quote the string it was handed.
        throw DbError(MaskPasswords(failure));
    }
}

void Database::close()
{
    // A connection that was never opened, or is already closed, returns here without touching any
    // field.
    if (!QSqlDatabase::contains(m_name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        // Rolled back before closing, so an open transaction is undone explicitly rather than left
        // to the driver.
        if (m_inTransaction && db.isOpen())
            db.rollback();
        QMutexLocker lock(&textBindingMutex);
        textBindings.remove(db.driver());
        // The binding lock is released before db.close(), so closing never happens while it is
        // held.
        lock.unlock();
        db.close();
    }
    // Runs after the block, once the last handle copy is gone.
    QSqlDatabase::removeDatabase(m_name);
    m_inTransaction = false;
    m_engine = Engine::None;
    m_target = ConnectionTarget();
    m_readOnly = false;
    if (!m_filePath.isEmpty()) {
        QMutexLocker lock(&openFilesMutex);
        // Only an embedded open sets m_filePath, so server connections never touch openFiles.
        if (--openFiles[m_filePath] <= 0)
            openFiles.remove(m_filePath);
        m_filePath.clear();
    }
}

bool Database::isOpen() const
{
    // All three must hold: an engine recorded by open, a Qt connection under m_name, and that
    // connection open.
    return m_engine != Engine::None && QSqlDatabase::contains(m_name) && handle().isOpen();
}

QString Database::connectionString() const
{
    return m_target.original;
}

Engine Database::engine() const
{
    return m_engine;
}

QSqlDatabase Database::handle() const
{
    // false: a closed connection is returned as it is, not reopened.
    return QSqlDatabase::database(m_name, false);
}

int Database::exec(const QString &sql, const QVariantMap &params)
{
    if (!isOpen())
        throw DbError(QStringLiteral("O banco de dados não está aberto."));
    QSqlQuery q(handle());
    if (!run(q, sql, params))
        throw DbError(errorText(q.lastError()));
    // Returns the driver's affected-row count for the statement.
    return q.numRowsAffected();
}

QSqlQuery Database::select(const QString &sql, const QVariantMap &params)
{
    if (!isOpen())
        throw DbError(QStringLiteral("O banco de dados não está aberto."));
    QSqlQuery q(handle());
    // Rows can be read once and in order only, so the driver need not keep the whole result.
    q.setForwardOnly(true);
    if (!run(q, sql, params))
        throw DbError(errorText(q.lastError()));
    return q;
}

QSqlQuery Database::prepare(const QString &sql)
{
    if (!isOpen())
        throw DbError(QStringLiteral("O banco de dados não está aberto."));
    QSqlQuery q(handle());
    // No text rewriting happens here: for SQL Server the rewriting waits for execPrepared, when
    // the bound values are known.
    if (!q.prepare(sql))
        throw DbError(errorText(q.lastError()));
    return q;
}

int Database::execPrepared(QSqlQuery &query)
{
    QString connectionName;
    // The binding mode is looked up by the query's driver, which is all a prepared query carries.
    const TextBinding binding = textBindingOf(query.driver(), &connectionName);
    if (binding == TextBinding::Native) {
        if (!query.exec())
            throw DbError(errorText(query.lastError()));
        return query.numRowsAffected();
    }
    // The statement is rewritten for the values bound now; the caller's query
    // keeps its text and bindings for the next round.
    QSqlQuery q(QSqlDatabase::database(connectionName, false));
    const auto valueOf = [&query](const QString &name) { return query.boundValue(QLatin1Char(':') + name); };
    if (!execWithEncodedText(q, query.lastQuery(), valueOf))
        throw DbError(errorText(q.lastError()));
    return q.numRowsAffected();
}

QStringList Database::userTables()
{
    QString sql;
    switch (m_engine) {
    case Engine::Embedded:
        // ESCAPE makes "_" literal, so only names that start with "sqlite_" are dropped. rowid
        // order is the order in which the tables were created.
        sql = QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                             "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid");
        break;
    case Engine::MySQL:
        // Only base tables of the connection's current database are listed, so views are left out.
        sql = QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                             "AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME");
        break;
    case Engine::SQLServer:
        // is_ms_shipped = 0 leaves out the server's own objects.
        sql = QStringLiteral("SELECT name FROM sys.tables WHERE is_ms_shipped = 0 ORDER BY name");
        break;
    case Engine::OtherOdbc:
        // Qt's own list, for drivers whose catalog is not queried by name.
        return handle().tables(QSql::Tables);
    case Engine::None:
        throw DbError(QStringLiteral("O banco de dados não está aberto."));
    }
    QStringList tables;
    QSqlQuery q = select(sql);
    while (q.next())
        tables << q.value(0).toString();
    return tables;
}

bool Database::hasTable(const QString &table)
{
    // Case-insensitive, so "cliente" finds "Cliente".
    return userTables().contains(table, Qt::CaseInsensitive);
}

// An exact match wins, then the first case-insensitive match in list order, and otherwise the name
// as given. Example: tables ["Cliente"] and "cliente" give "Cliente".
QString Database::resolveTable(const QString &table)
{
    const QStringList tables = userTables();
    if (tables.contains(table))
        return table;
    for (const QString &t : tables) {
        if (t.compare(table, Qt::CaseInsensitive) == 0)
            return t;
    }
    return table;
}

QStringList Database::primaryKey(const QString &table)
{
    try {
        // Other ODBC drivers use Qt's primaryIndex, since columns() knows no key positions for
        // them.
        if (m_engine == Engine::OtherOdbc) {
            const QSqlIndex index = handle().primaryIndex(table);
            QStringList key;
            for (int i = 0; i < index.count(); ++i)
                key << index.fieldName(i);
            return key;
        }
        QList<ColumnInfo> cols = columns(table);
        // Keeps only key columns and sorts them by key position, stably. Example: b (pk 2), a (pk
        // 1), c (0) give ["a", "b"].
        cols.removeIf([](const ColumnInfo &c) { return c.pkPosition <= 0; });
        std::stable_sort(cols.begin(), cols.end(),
                         [](const ColumnInfo &a, const ColumnInfo &b) { return a.pkPosition < b.pkPosition; });
        QStringList key;
        for (const ColumnInfo &c : cols)
            key << c.name;
        return key;
    } catch (const DbError &) {
        // Any DbError, for a missing table or a closed database, reads as "no key".
        return {};
    }
}

QList<ColumnInfo> Database::columns(const QString &table)
{
    switch (m_engine) {
    case Engine::Embedded:
        return sqliteColumns(table);
    case Engine::MySQL:
        return mysqlColumns(table);
    case Engine::SQLServer:
        return sqlServerColumns(table);
    case Engine::OtherOdbc: {
        QList<ColumnInfo> cols;
        // QSqlRecord gives only names and the required flag, so the other ColumnInfo fields keep
        // their defaults.
        const QSqlRecord record = handle().record(table);
        for (int i = 0; i < record.count(); ++i) {
            ColumnInfo c;
            c.name = record.fieldName(i);
            c.notNull = record.field(i).requiredStatus() == QSqlField::Required;
            cols << c;
        }
        return cols;
    }
    case Engine::None:
        break;
    }
    throw DbError(QStringLiteral("O banco de dados não está aberto."));
}

QList<ColumnInfo> Database::sqliteColumns(const QString &table)
{
    QString tableSql;
    {
        // The CREATE text is looked up case-insensitively and is used only for the AUTOINCREMENT
        // test below.
        QSqlQuery q = select(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' "
                                            "AND name = :t COLLATE NOCASE"),
                             {{QStringLiteral("t"), table}});
        if (q.next())
            tableSql = q.value(0).toString();
    }
    QList<ColumnInfo> cols;
    int keyColumns = 0;
    // "notnull" is quoted because NOTNULL is an SQL keyword. dflt_value is NULL when there is no
    // default, and pk is the 1-based key position, or 0 outside the key.
    QSqlQuery q = select(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(:t)"),
                         {{QStringLiteral("t"), table}});
    while (q.next()) {
        ColumnInfo c;
        c.name = q.value(0).toString();
        c.declaredType = q.value(1).toString();
        c.notNull = q.value(2).toInt() != 0;
        c.hasDefault = !q.value(3).isNull();
        c.defaultValue = q.value(3).toString();
        c.pkPosition = q.value(4).toInt();
        if (c.pkPosition > 0)
            ++keyColumns;
        cols << c;
    }
    // Only a lone INTEGER PRIMARY KEY can carry AUTOINCREMENT in SQLite.
    if (keyColumns == 1 && tableSql.contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive)) {
        for (ColumnInfo &c : cols) {
            if (c.pkPosition == 1 && c.declaredType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                c.autoIncrement = true;
        }
    }
    return cols;
}

QList<ColumnInfo> Database::mysqlColumns(const QString &table)
{
    // The stored spelling of the name is used, because the catalog is compared with the name as
    // given.
    const QString name = resolveTable(table);
    QHash<QString, int> keyPositions;
    {
        QSqlQuery q = select(QStringLiteral("SELECT COLUMN_NAME, ORDINAL_POSITION FROM information_schema.KEY_COLUMN_USAGE "
                                            "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :t "
                                            "AND CONSTRAINT_NAME = 'PRIMARY' ORDER BY ORDINAL_POSITION"),
                             {{QStringLiteral("t"), name}});
        while (q.next())
            keyPositions.insert(q.value(0).toString().toLower(), q.value(1).toInt());
    }
    QList<ColumnInfo> cols;
    QSqlQuery q = select(QStringLiteral("SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, EXTRA "
                                        "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                                        "AND TABLE_NAME = :t ORDER BY ORDINAL_POSITION"),
                         {{QStringLiteral("t"), name}});
    while (q.next()) {
        ColumnInfo c;
        c.name = q.value(0).toString();
        // COLUMN_TYPE includes the length: "varchar(50)" becomes "VARCHAR(50)".
        c.declaredType = q.value(1).toString().toUpper();
        c.notNull = q.value(2).toString().compare(QLatin1String("NO"), Qt::CaseInsensitive) == 0;
        // MariaDB writes a missing default of a nullable column as the text NULL.
        const QVariant dflt = q.value(3);
        // Treats the text NULL as no default, so the literal NULL is never reported as a default
        // value.
        c.hasDefault = !dflt.isNull() && dflt.toString().compare(QLatin1String("NULL"), Qt::CaseInsensitive) != 0;
        c.defaultValue = c.hasDefault ? dflt.toString() : QString();
        c.pkPosition = keyPositions.value(c.name.toLower(), 0);
        // EXTRA holds auto_increment for columns whose values the server generates.
        c.autoIncrement = q.value(4).toString().contains(QLatin1String("auto_increment"), Qt::CaseInsensitive);
        cols << c;
    }
    return cols;
}

QList<ColumnInfo> Database::sqlServerColumns(const QString &table)
{
    QHash<QString, int> keyPositions;
    {
        // Key positions come from the primary-key index's columns, with key_ordinal as the 1-based
        // position.
        QSqlQuery q = select(QStringLiteral(
                                 "SELECT c.name, ic.key_ordinal FROM sys.key_constraints k "
                                 "JOIN sys.tables t ON t.object_id = k.parent_object_id "
                                 "JOIN sys.index_columns ic ON ic.object_id = k.parent_object_id "
                                 "AND ic.index_id = k.unique_index_id "
                                 "JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id "
                                 "WHERE k.type = 'PK' AND t.name = :t ORDER BY ic.key_ordinal"),
                             {{QStringLiteral("t"), table}});
        while (q.next())
            keyPositions.insert(q.value(0).toString().toLower(), q.value(1).toInt());
    }
    QList<ColumnInfo> cols;
    QSqlQuery q = select(QStringLiteral(
                             "SELECT c.COLUMN_NAME, c.DATA_TYPE, c.CHARACTER_MAXIMUM_LENGTH, c.IS_NULLABLE, "
                             "c.COLUMN_DEFAULT, COLUMNPROPERTY(OBJECT_ID(QUOTENAME(c.TABLE_SCHEMA) + '.' + "
                             "QUOTENAME(c.TABLE_NAME)), c.COLUMN_NAME, 'IsIdentity') "
                             "FROM INFORMATION_SCHEMA.COLUMNS c WHERE c.TABLE_NAME = :t ORDER BY c.ORDINAL_POSITION"),
                         {{QStringLiteral("t"), table}});
    while (q.next()) {
        ColumnInfo c;
        c.name = q.value(0).toString();
        c.declaredType = q.value(1).toString().toUpper();
        if (!q.value(2).isNull()) {
            const int length = q.value(2).toInt();
            // The length is -1 for MAX types: NVARCHAR with -1 gives "NVARCHAR(MAX)", with 50
            // gives "NVARCHAR(50)", and INT, whose length is NULL, stays "INT".
            c.declaredType += length < 0 ? QStringLiteral("(MAX)") : QStringLiteral("(%1)").arg(length);
        }
        c.notNull = q.value(3).toString().compare(QLatin1String("NO"), Qt::CaseInsensitive) == 0;
        c.hasDefault = !q.value(4).isNull();
        // SQL Server keeps defaults wrapped in parentheses: "((0))".
        QString dflt = q.value(4).toString().trimmed();
        // Strips outer parentheses repeatedly: "((0))" becomes "(0)" and then "0", and "('abc')"
        // becomes "'abc'".
        while (dflt.size() >= 2 && dflt.startsWith(QLatin1Char('(')) && dflt.endsWith(QLatin1Char(')')))
            dflt = dflt.mid(1, dflt.size() - 2).trimmed();
        c.defaultValue = dflt;
        c.pkPosition = keyPositions.value(c.name.toLower(), 0);
        // COLUMNPROPERTY gives 1 for identity columns.
        c.autoIncrement = q.value(5).toInt() == 1;
        cols << c;
    }
    return cols;
}

namespace {

// Runs a transaction statement on the embedded handle; Qt's driver does not
// track transactions, so both ways stay consistent.
void sqliteExec(sqlite3 *h, const char *sql)
{
    char *err = nullptr;
    // err is allocated by SQLite and must go back through sqlite3_free. When it is null, the
    // connection's current message is used instead.
    if (sqlite3_exec(h, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        const QString text = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errmsg(h));
        sqlite3_free(err);
        throw DbError(EngineMessageInPortuguese(text));
    }
}

} // namespace

sqlite3 *Database::sqliteHandle() const
{
    // A null result is what begin, commit and rollback take to mean "use Qt's transaction calls".
    if (m_engine != Engine::Embedded || !QSqlDatabase::contains(m_name))
        return nullptr;
    const QSqlDatabase db = handle();
    if (!db.isOpen())
        return nullptr;
    const QVariant v = db.driver()->handle();
    // The driver's handle is checked by type name before it is unwrapped as a sqlite3 pointer.
    if (qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.data());
}

void Database::begin()
{
    if (!isOpen())
        throw DbError(QStringLiteral("O banco de dados não está aberto."));
    // Transactions do not nest: one at a time.
    if (m_inTransaction)
        throw DbError(QStringLiteral("Já existe uma transação em andamento."));
    if (sqlite3 *h = sqliteHandle()) {
        // IMMEDIATE takes the write lock at once, so a competing writer fails at begin, after the
        // busy timeout, rather than at its first write.
        sqliteExec(h, "BEGIN IMMEDIATE");
    } else {
        QSqlDatabase db = handle();
        if (!db.transaction())
            throw DbError(errorText(db.lastError()));
    }
    m_inTransaction = true;
    // m_transactionId grows with each successful begin, so each transaction gets its own number.
    ++m_transactionId;
}

int Database::addBeforeCommit(std::function<void()> hook)
{
    // Tokens start at 1 and only grow, so removing one never affects another hook.
    m_beforeCommit.append({++m_nextHookToken, std::move(hook)});
    return m_nextHookToken;
}

void Database::removeBeforeCommit(int token)
{
    m_beforeCommit.removeIf([token](const auto &h) { return h.first == token; });
}

void Database::commit()
{
    if (!m_inTransaction)
        throw DbError(QStringLiteral("Nenhuma transação em andamento."));
    // Hooks run in the order they were added. A hook that throws stops the commit before COMMIT,
    // leaving m_inTransaction true so the caller can roll back.
    for (const auto &h : m_beforeCommit)
        h.second();
    // A failed commit leaves the transaction open, so a guard can still roll back.
    if (sqlite3 *h = sqliteHandle()) {
        sqliteExec(h, "COMMIT");
    } else {
        QSqlDatabase db = handle();
        if (!db.commit())
            throw DbError(errorText(db.lastError()));
    }
    // Cleared only after success, matching the note above.
    m_inTransaction = false;
}

void Database::rollback()
{
    if (!m_inTransaction)
        return;
    // Cleared, and m_generation bumped, before the engine call, so a rollback that throws still
    // leaves no transaction recorded.
    m_inTransaction = false;
    ++m_generation;
    if (sqlite3 *h = sqliteHandle()) {
        // SQLite may have rolled back by itself (a full disk): nothing to undo then.
        if (!sqlite3_get_autocommit(h))
            sqliteExec(h, "ROLLBACK");
        return;
    }
    QSqlDatabase db = handle();
    if (!db.rollback())
        throw DbError(errorText(db.lastError()));
}

bool Database::inTransaction() const
{
    return m_inTransaction;
}

void Database::setBusyTimeout(int milliseconds)
{
    // Negative values become 0. The value is read only by openEmbedded, so it applies from the
    // next open.
    m_busyTimeoutMs = std::max(0, milliseconds);
}

void Database::setServerTimeouts(const ServerTimeouts &timeouts)
{
    // Read only by openMySql and openOdbc, so it applies from the next open.
    m_timeouts = timeouts;
}

void Database::setReadOnly(bool readOnly)
{
    // A request read by openEmbedded. isReadOnly reports what actually opened, which can be
    // read-only without this request when the file is not writable.
    m_readOnlyAsked = readOnly;
}

bool Database::isReadOnly() const
{
    return m_readOnly;
}

bool Database::isEmbeddedFileOpen(const QString &path)
{
    // Goes through fileKey, so any spelling of the path matches, and counts files held by every
    // Database in the process.
    const QString key = fileKey(path);
    QMutexLocker lock(&openFilesMutex);
    return openFiles.value(key, 0) > 0;
}

} // namespace zira
