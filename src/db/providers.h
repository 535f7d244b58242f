// Which database providers this machine offers, one name per engine, found
// once at start-up. The embedded provider (SQLite files, source and export
// files) is ours; ODBC drivers come from unixODBC.
#pragma once

#include <QString>
#include <QStringList>

namespace zira {

// Provider name of the embedded engine. It has no blank, so connection strings
// built for it take the OLE DB form ("Provider=...;Data Source=...;").
inline const QString EmbeddedProviderName = QStringLiteral("ZIRA.Embedded.1");

struct Providers {
    QString AccessProvider;     // provider for "ACCESS"; empty when none
    QString SQLServerProvider;  // provider for "SQLSERVER"; empty when none
    QString MySQLDriver;        // ODBC driver name for "MYSQL"; empty when none
    bool HasJet40 = false;
    bool HasAccessOLEDB10 = false;
    bool HasACE12 = false;
    // Qt's native MySQL driver (QMYSQL) loads. MySQL connections keep the
    // ODBC grammar, but go through it: the driver name is not loaded.
    bool HasMySQL = false;
    // Every name of the ODBC driver list. A provider name found here takes
    // the ODBC grammar even without a blank ("FreeTDS").
    QStringList odbcNames;

    // Whether a provider name is an ODBC driver name: it contains a blank or
    // came from the ODBC driver list.
    bool isOdbcName(const QString &provider) const;
};

// Detection over given lists, in the platform's order. An OLE DB provider
// counts when its name stands in `oledbProviders` (exact). Access: Jet 4.0,
// replaced by Access 10.0, by ACE 12.0, by the embedded provider (the newest
// wins; the embedded one stands where ACE 12.0 stands, so it sets all three
// flags). SQL Server: SQLOLEDB, SQLNCLI, SQLNCLI10, SQLNCLI11, the last one
// installed wins. Then the ODBC names fill what is still empty, the first
// match winning: "Microsoft Access" for Access, "SQL Server" or "FreeTDS" for
// SQL Server. MySQL, only when `hasMySQL` (Qt's MySQL driver loads, and it is
// what opens the connection): the first ODBC name with "MySQL" or "MariaDB",
// else "MariaDB Unicode", a name that keeps the string's ODBC grammar. Empty
// lists give empty names.
Providers DetectProviders(const QStringList &oledbProviders, const QStringList &odbcDrivers, bool hasMySQL);

// Names of the ODBC drivers unixODBC has installed, in its order; empty when
// the driver manager answers nothing.
QStringList InstalledOdbcDrivers();

// DetectProviders over this machine: the embedded provider when Qt's SQLite
// driver is available, unixODBC's drivers, and MySQL when Qt's MySQL driver
// is available.
Providers DetectInstalledProviders();

} // namespace zira
