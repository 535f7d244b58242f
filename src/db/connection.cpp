/*
 * Turns a project's connection parameters into ODBC or OLE DB connection strings and runs
 * engine-level jobs on a Database: opening a test connection, listing a server's databases,
 * running a ";"-separated batch, and creating or compacting an embedded database file. The
 * ConnectionFields overload of CreateStringConnection turns the engine into its name and defers to
 * the text overload, which picks the provider from Providers. TestConnection and DatabasesOnServer
 * check the string against the configured provider names before opening anything, and turn a
 * DbError into a false or a shorter list. CreateAccessDatabase and CompactMDB refuse a file a
 * Database of this program holds open, and remove journal files alongside the main file.
 */
#include "db/connection.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

namespace zira {

namespace {

// Extension as the path's last ".xxx" after the last folder separator (either
// slash, since paths typed for other systems reach us too), dot included.
QString fileExtension(const QString &path)
{
    // sep is -1 when the path has no separator, so any dot then counts. Examples: "a/b.c.xlsx"
    // gives ".xlsx"; "C:\dir.v2\file" has its last dot before the last separator and gives "".
    const int sep = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot > sep ? path.mid(dot) : QString();
}

bool namesProvider(const QString &connectionString, const QString &provider)
{
    // An empty provider name would be contained in every string, so it counts as not named.
    return !provider.isEmpty() && connectionString.contains(provider);
}

void removeJournalFiles(const QString &path)
{
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

} // namespace

EngineChoice ParseEngineChoice(const QString &name, bool *known)
{
    const QString n = name.trimmed();
    EngineChoice engine = EngineChoice::None;
    if (n.compare(EngineAccess, Qt::CaseInsensitive) == 0)
        engine = EngineChoice::Access;
    else if (n.compare(EngineSQLServer, Qt::CaseInsensitive) == 0)
        engine = EngineChoice::SQLServer;
    else if (n.compare(EngineMySQL, Qt::CaseInsensitive) == 0)
        engine = EngineChoice::MySQL;
    // known is true for a recognised name and for a blank one (no engine given); it is false only
    // for a non-empty unknown text such as " oracle ".
    if (known)
        *known = engine != EngineChoice::None || n.isEmpty();
    return engine;
}

QString EngineChoiceName(EngineChoice engine)
{
    switch (engine) {
    case EngineChoice::Access: return EngineAccess;
    case EngineChoice::SQLServer: return EngineSQLServer;
    case EngineChoice::MySQL: return EngineMySQL;
    // None, like any value outside the listed cases, falls through to the empty name.
    case EngineChoice::None: break;
    }
    return QString();
}

ConnectionFields EmbeddedConnection(const QString &path)
{
    ConnectionFields f;
    // Only engine and database are set; server, user and password stay empty and wis false, so the
    // built string holds just the provider and the file.
    f.engine = EngineChoice::Access;
    f.database = path;
    return f;
}

QString CreateStringConnection(const Providers &providers, const ConnectionFields &fields)
{
    return CreateStringConnection(providers, EngineChoiceName(fields.engine), fields.server, fields.wis, fields.user,
                                  fields.password, fields.database);
}

QString CreateStringConnection(const Providers &providers, const QString &DRIVER, const QString &SERVER,
                               bool WIS, const QString &UID, const QString &PWD, const QString &DATABASE)
{
    QString p;
    // DRIVER is compared exactly, so "access" selects no provider and p stays empty.
    if (DRIVER == EngineAccess)
        p = providers.AccessProvider;
    else if (DRIVER == EngineSQLServer)
        p = providers.SQLServerProvider;
    else if (DRIVER == EngineMySQL)
        p = providers.MySQLDriver;

    QString s;
    if (providers.isOdbcName(p)) {
        QString driver = p;
        // The driver name sits inside braces, so a "}" in it is doubled to keep the closing brace
        // the end of the value.
        driver.replace(QLatin1Char('}'), QLatin1String("}}"));
        s = QLatin1String("DRIVER={") + driver + QLatin1String("};");
        if (!SERVER.isEmpty())
            s += QLatin1String("SERVER=") + OdbcValue(SERVER) + QLatin1Char(';');
        if (!DATABASE.isEmpty())
            s += QLatin1String("DATABASE=") + OdbcValue(DATABASE) + QLatin1Char(';');
        // With integrated security no UID or PWD is written, even when they are given.
        if (!WIS) {
            if (!UID.isEmpty())
                s += QLatin1String("UID=") + OdbcValue(UID) + QLatin1Char(';');
            if (!PWD.isEmpty())
                s += QLatin1String("PWD=") + OdbcValue(PWD) + QLatin1Char(';');
        }
        return s;
    }

    s = QLatin1String("Provider=") + p + QLatin1Char(';');
    // With a server, DATABASE is the catalog on it; without one, DATABASE is the file and becomes
    // the Data Source. Example: SERVER "", DATABASE "c:\x.mdb" gives "Provider=p;Data
    // Source=c:\x.mdb;".
    if (!SERVER.isEmpty()) {
        s += QLatin1String("Data Source=") + OledbValue(SERVER) + QLatin1Char(';');
        if (!DATABASE.isEmpty())
            s += QLatin1String("Initial Catalog=") + OledbValue(DATABASE) + QLatin1Char(';');
    } else if (!DATABASE.isEmpty()) {
        s += QLatin1String("Data Source=") + OledbValue(DATABASE) + QLatin1Char(';');
    }
    if (WIS) {
        s += QLatin1String("Integrated Security=SSPI;");
    } else if (!UID.isEmpty()) {
        s += QLatin1String("User ID=") + OledbValue(UID) + QLatin1Char(';');
        // A password is written only after a user ID, so a password without a user is dropped.
        if (!PWD.isEmpty())
            s += QLatin1String("Password=") + OledbValue(PWD) + QLatin1String(";Persist Security Info=True;");
    }
    const QString ext = fileExtension(DATABASE);
    // The test is "contains" on the upper-cased extension, so ".dbf" and ".DBF" both match, and
    // ".xls", ".xlsx", ".xlsm" and ".xlsb" all take the Excel branch below.
    if (ext.toUpper().contains(QLatin1String("DBF")))
        s += QLatin1String("Extended Properties=\"dBASE IV;\";");
    if (ext.toUpper().contains(QLatin1String("XLS"))) {
        QString version;
        // ACE 12 gives "12.0", else the Access OLE DB 10 flag gives "10.0", each with " Xml" for
        // .xlsx or " Macro" for .xlsm; with neither flag, "8.0". Example: HasACE12 and "book.xlsx"
        // give Extended Properties="Excel 12.0 Xml;".
        if (providers.HasAccessOLEDB10 || providers.HasACE12) {
            version = providers.HasACE12 ? QStringLiteral("12.0") : QStringLiteral("10.0");
            if (ext.toLower() == QLatin1String(".xlsx"))
                version += QLatin1String(" Xml");
            else if (ext.toLower() == QLatin1String(".xlsm"))
                version += QLatin1String(" Macro");
            version += QLatin1Char(';');
        } else {
            version = QStringLiteral("8.0;");
        }
        s += QLatin1String("Extended Properties=\"Excel ") + version + QLatin1String("\";");
    }
    return s;
}

bool TestConnection(const Providers &providers, const QString &DRIVER, const QString &SERVER, bool WIS,
                    const QString &UID, const QString &PWD, const QString &DATABASE)
{
    const QString cs = CreateStringConnection(providers, DRIVER, SERVER, WIS, UID, PWD, DATABASE);
    // A string naming none of the configured provider or driver names is rejected before any
    // connection is tried.
    if (!namesProvider(cs, providers.AccessProvider) && !namesProvider(cs, providers.SQLServerProvider)
        && !namesProvider(cs, providers.MySQLDriver))
        return false;
    try {
        Database db;
        // MustExist keeps the test from creating a missing embedded file.
        db.open(cs, Database::OpenMode::MustExist);
        return db.isOpen();
    } catch (const DbError &) {
        return false;
    }
}

QStringList DatabasesOnServer(const Providers &providers, const QString &connString)
{
    QStringList names;
    // Only SQL Server and MySQL strings are tried; an Access string gives an empty list.
    if (!namesProvider(connString, providers.SQLServerProvider) && !namesProvider(connString, providers.MySQLDriver))
        return names;
    try {
        Database db;
        db.open(connString, Database::OpenMode::MustExist);
        QString sql;
        // The query is chosen by the engine of the opened Database, not by the string, so any
        // other engine lists nothing.
        if (db.engine() == Engine::MySQL)
            sql = QStringLiteral("SHOW DATABASES");
        else if (db.engine() == Engine::SQLServer)
            sql = QStringLiteral("SELECT name FROM sys.databases ORDER BY name");
        else
            return names;
        QSqlQuery q = db.select(sql);
        while (q.next())
            names << q.value(0).toString();
    } catch (const DbError &) {
        // The listing ends at the error; what was read stays.
    }
    return names;
}

QStringList SplitCommands(const QString &commandText)
{
    QStringList commands;
    QString current;
    QChar quote; // the closing mark of the literal or quoted name we are in
    // quote holds the closing mark of the open literal, so "[" closes at "]". A doubled quote
    // ('it''s') closes and reopens at once, staying inside. Example: "a 'x;y'; b" gives "a 'x;y'"
    // and "b".
    for (const QChar c : commandText) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            quote = c;
        } else if (c == QLatin1Char('[')) {
            quote = QLatin1Char(']');
        } else if (c == QLatin1Char(';')) {
            // The ";" itself is dropped and each piece trimmed, so ";;" or a blank piece yields no
            // command.
            if (!current.trimmed().isEmpty())
                commands << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    // The last command need not end with ";".
    if (!current.trimmed().isEmpty())
        commands << current.trimmed();
    return commands;
}

void ExecDBCommand(Database &db, const QString &commandText)
{
    if (commandText.isEmpty() || !db.isOpen())
        return;
    for (const QString &command : SplitCommands(commandText)) {
        try {
            // Each command runs on its own, so earlier commands keep their effect when a later one
            // fails.
            db.exec(command);
        } catch (const DbError &) {
            // One failing command does not stop the batch.
        }
    }
}

void CreateAccessDatabase(const QString &path)
{
    const QString cannotDelete = QLatin1String("Arquivo ") + path + QStringLiteral(" não pôde ser apagado.");
    if (Database::isEmbeddedFileOpen(path))
        throw DbError(cannotDelete);
    // A file that exists but cannot be removed throws before anything is created.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw DbError(cannotDelete);
    // Journal files left by an earlier database would be replayed into the
    // new one.
    removeJournalFiles(path);
    Database db;
    // CreateIfMissing makes a fresh file, since any old one was removed above.
    db.open(EmbeddedTarget(path), Database::OpenMode::CreateIfMissing);
    // Pages of 16 KiB instead of 4: a run's rows of 29 columns then take a
    // quarter of the page splits, WAL frames and tree levels. Only an empty
    // file takes the size, so it is set before the journal writes the header.
    db.exec(QStringLiteral("PRAGMA page_size = 16384"));
    db.useWalJournal();
    // Closing here leaves the new file free for the caller to open.
    db.close();
}

void CompactMDB(const QString &path, bool &hasError, QString &theMessage)
{
    // The outputs are reset first, so a successful call reports no stale error.
    hasError = false;
    theMessage.clear();
    if (!QFileInfo::exists(path)) {
        hasError = true;
        theMessage = QLatin1String("Arquivo ") + path + QStringLiteral(" não encontrado.");
        return;
    }
    const QString cannotDelete = QLatin1String("Arquivo ") + path + QStringLiteral(" não pôde ser apagado.");
    // Deleting a file another connection of ours holds open would leave that
    // connection writing into a file nobody sees again.
    if (Database::isEmbeddedFileOpen(path)) {
        hasError = true;
        theMessage = cannotDelete;
        return;
    }
    // Example: "data.db" compacts into "data.db_Temp". Leftovers of that name and their journal
    // files are removed first, since VACUUM INTO needs a target that does not exist or is empty.
    const QString temp = path + QLatin1String("_Temp");
    QFile::remove(temp);
    removeJournalFiles(temp);
    try {
        {
            // The inner block ends source's lifetime before the original file is deleted.
            Database source;
            source.open(EmbeddedTarget(path), Database::OpenMode::MustExist);
            source.exec(QStringLiteral("VACUUM INTO :target"), {{QStringLiteral("target"), temp}});
            source.close();
        }
        // If the original cannot be removed it stays as it was, and the compacted copy remains
        // under the _Temp name.
        if (!QFile::remove(path)) {
            hasError = true;
            theMessage = cannotDelete;
            return;
        }
        // Journal files of the deleted original would otherwise be taken as the renamed copy's.
        removeJournalFiles(path);
        // Failing here, the original is already gone and the compacted copy stays under the _Temp
        // name.
        if (!QFile::rename(temp, path)) {
            hasError = true;
            theMessage = QLatin1String("Arquivo ") + path + QStringLiteral(" não pôde ser renomeado.");
        }
    } catch (const DbError &e) {
        hasError = true;
        theMessage = e.message();
    }
}

} // namespace zira
