// Connection strings and the engine-level operations of the data module:
// building connection strings, testing a connection, listing a server's
// databases, running a batch of commands, creating and compacting an embedded
// database file. Reading a connection string is db/connection_target.h's.
#pragma once

#include "db/database.h"
#include "db/providers.h"

#include <QString>
#include <QStringList>

namespace zira {

// Engine names of CreateStringConnection (upper case, compared exactly).
inline const QString EngineAccess = QStringLiteral("ACCESS");
inline const QString EngineSQLServer = QStringLiteral("SQLSERVER");
inline const QString EngineMySQL = QStringLiteral("MYSQL");

// The engine a project or the staging connection names: read once from its
// text where a file or a control gives it, and carried as this value.
enum class EngineChoice { None, Access, SQLServer, MySQL };

// "ACCESS", "SQLSERVER" or "MYSQL", blanks and letter case ignored; any other
// text is None (`known`, when given, is false for a non-empty unknown name).
EngineChoice ParseEngineChoice(const QString &name, bool *known = nullptr);
// The engine's name as files and CreateStringConnection spell it; "" for None.
QString EngineChoiceName(EngineChoice engine);

// The parameters of a connection as a project or the staging options keep
// them; empty texts are parameters not given.
struct ConnectionFields {
    EngineChoice engine = EngineChoice::None;
    QString server;
    bool wis = false;  // integrated security: no user and password sent
    QString user;
    QString password;
    QString database;  // database name, or the file of an ACCESS database
    bool operator==(const ConnectionFields &) const = default;
};

// The embedded database file `path` as a connection (the staging database).
ConnectionFields EmbeddedConnection(const QString &path);

// Builds the connection string of an engine from its parameters; empty texts
// are parameters not given. The provider is chosen by DRIVER ("ACCESS",
// "SQLSERVER", "MYSQL", letter case significant; any other name selects none,
// giving "Provider=;..."). An ODBC driver name gives
// "DRIVER={p};SERVER=..;DATABASE=..;UID=..;PWD=..;", any other name
// "Provider=p;Data Source=..;..." with the dBase and Excel properties chosen
// by DATABASE's extension. WIS drops the user and password. A value holding
// ";", "{", "}" or outer blanks is wrapped (ODBC: in braces with "}" doubled;
// OLE DB: in double quotes with '"' doubled) so it stays one value.
QString CreateStringConnection(const Providers &providers, const QString &DRIVER, const QString &SERVER,
                               bool WIS, const QString &UID, const QString &PWD, const QString &DATABASE);
// The same from a connection's fields.
QString CreateStringConnection(const Providers &providers, const ConnectionFields &fields);

// Whether a connection with these parameters opens. False without any attempt
// when the built string names none of the providers; false on any error. An
// embedded database file that does not exist is not created.
bool TestConnection(const Providers &providers, const QString &DRIVER, const QString &SERVER, bool WIS,
                    const QString &UID, const QString &PWD, const QString &DATABASE);

// Names of the databases a server offers, in the server's order. Empty,
// without connecting, unless the string names the SQL Server provider or the
// MySQL driver. An error ends the listing; the names read so far are returned.
QStringList DatabasesOnServer(const Providers &providers, const QString &connString);

// Runs the ";"-separated commands of the text on an open database, in turn;
// the error of one command is swallowed and the next one runs. Nothing happens
// for an empty text or a closed database. A ";" inside a quoted literal or
// identifier does not split, and line breaks stay inside their command.
void ExecDBCommand(Database &db, const QString &commandText);

// The commands of a text as ExecDBCommand runs them (blank pieces dropped).
QStringList SplitCommands(const QString &commandText);

// Creates an empty embedded database file (WAL journal) at the path, replacing
// any file there and its journal files. Throws DbError.
void CreateAccessDatabase(const QString &path);

// Compacts an embedded database file in place: a compacted copy is written to
// path + "_Temp", the file is deleted and the copy renamed to the path.
// hasError/theMessage report "Arquivo <path> não encontrado.", "... não pôde
// ser apagado.", "... não pôde ser renomeado." or the engine's message. A file
// that a Database of this program holds open is not touched ("não pôde ser
// apagado.").
void CompactMDB(const QString &path, bool &hasError, QString &theMessage);

} // namespace zira
