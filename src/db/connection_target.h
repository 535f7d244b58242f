// What a connection string names, read once: the engine and the pieces the
// engine's driver is opened with. Connection strings keep the grammar of
// CreateStringConnection (OLE DB "Provider=...;Data Source=..." or ODBC
// "DRIVER={...};SERVER=...") in project files and on screen; only the layer
// that opens a connection takes them apart, here.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace zira {

// The engine a connection string reaches: the embedded provider (SQLite
// files), an ODBC driver named after MySQL/MariaDB (opened through Qt's
// native MySQL driver) or SQL Server/FreeTDS, another ODBC driver, or None
// (no provider, or an OLE DB provider this platform does not have).
enum class Engine { None, Embedded, MySQL, SQLServer, OtherOdbc };

using ConnectionPairs = QList<QPair<QString, QString>>;

// Splits "key=value;key=value;..." into pairs in order, keys trimmed, values
// unwrapped from {braces} ("}}" is one "}"), "double" or 'single' quotes
// (the quote doubled is one quote); unquoted values are trimmed. Empty pieces
// are skipped; a piece without "=" gives a key with an empty value. A value
// whose closing mark is missing runs to the end of the text (`unclosed`, when
// given, is set then).
ConnectionPairs ParseConnectionString(const QString &connectionString, bool *unclosed = nullptr);

// A value as the ODBC grammar writes it: in braces, "}" doubled, when it
// holds ";", "{" or "}", has outer blanks or starts with a quote, so that it
// reads back as the same one value; otherwise as it is.
QString OdbcValue(const QString &value);
// The same for the OLE DB grammar: in double quotes, '"' doubled.
QString OledbValue(const QString &value);

// Value of the first pair whose key matches (letter case ignored); empty when
// there is none.
QString ConnectionValue(const ConnectionPairs &pairs, const QString &key);
bool HasConnectionKey(const ConnectionPairs &pairs, const QString &key);

// The text with the values of every PWD and Password key replaced by "***",
// whatever their wrapping; a value without its closing mark is masked to the
// end. For any message that quotes a connection string, or a driver's message
// that may echo one.
QString MaskPasswords(const QString &text);

struct ConnectionTarget {
    Engine engine = Engine::None;
    QString original;  // the string as given
    QString provider;  // OLE DB "Provider"; empty for the ODBC form
    QString driver;    // ODBC "DRIVER"; empty for the OLE DB form
    QString filePath;  // embedded engine: the database file ("Data Source")
    QString server;    // host, without a ":port" suffix that was split off
    int port = 0;      // 0: the engine's default
    QString database;
    QString user;
    QString password;
    bool integratedSecurity = false;
    // Why the string cannot be used as it stands (a brace or quote left open),
    // with the string quoted and its password masked; empty when it can.
    QString error;
    ConnectionPairs pairs; // every key=value of the string, in order

    // The string handed to unixODBC: no final ";" (MariaDB's driver refuses
    // it), "SERVER=host:port" as "SERVER=host;PORT=port" unless a PORT is
    // given, and FreeTDS pinned to TDS 7.4 unless a TDS_Version is given (its
    // automatic choice falls back to the Sybase protocol, whose failed login
    // waits for ever on a server that does not answer).
    QString odbcConnectString() const;
};

// The embedded provider's connection string for a database file, and the
// target it names (what ParseConnectionTarget reads from that string).
QString EmbeddedConnectionString(const QString &path);
ConnectionTarget EmbeddedTarget(const QString &path);

// Reads a connection string. The ODBC form: DRIVER, SERVER ("host:port" or
// with PORT), DATABASE, UID, PWD, Trusted_Connection; the OLE DB form:
// Provider, Data Source (the file of the embedded provider, else the server),
// Initial Catalog, User ID, Password, Integrated Security. A DRIVER names
// MySQL when it contains "MySQL" or "MariaDB", SQL Server when it contains
// "SQL Server" or "FreeTDS" (letter case ignored).
ConnectionTarget ParseConnectionTarget(const QString &connectionString);

} // namespace zira
