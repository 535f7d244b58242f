/*
 * Turns lists of installed provider names into one provider name per engine.
 * DetectInstalledProviders asks Qt which SQL drivers load and asks unixODBC which drivers are
 * installed, then passes both lists to DetectProviders, which fills a Providers value. isOdbcName
 * later reads that value's saved ODBC list to tell a driver name from a provider name.
 */
#include "db/providers.h"

#include <QSqlDatabase>

#include <sql.h>
#include <sqlext.h>

namespace zira {

bool Providers::isOdbcName(const QString &provider) const
{
    // A blank alone decides the answer, whatever the list holds.
    if (provider.contains(QLatin1Char(' ')))
        return true;
    // The emptiness test keeps an empty name from counting, even if the list held an empty entry.
    return !provider.isEmpty() && odbcNames.contains(provider);
}

Providers DetectProviders(const QStringList &oledbProviders, const QStringList &odbcDrivers, bool hasMySQL)
{
    Providers p;
    const auto installed = [&](const char *name) { return oledbProviders.contains(QLatin1String(name)); };

    p.HasJet40 = installed("Microsoft.Jet.OLEDB.4.0");
    p.HasAccessOLEDB10 = installed("Microsoft.Access.OLEDB.10.0");
    p.HasACE12 = installed("Microsoft.ACE.OLEDB.12.0");
    const bool embedded = oledbProviders.contains(EmbeddedProviderName);
    // The embedded provider sets all three flags even when none of those providers is in the list.
    if (embedded)
        p.HasJet40 = p.HasAccessOLEDB10 = p.HasACE12 = true;

    // Each installed name overwrites the one before it, so the last in this order wins: with Jet
    // 4.0 and ACE 12.0 both listed, AccessProvider ends as ACE 12.0.
    for (const char *name : {"Microsoft.Jet.OLEDB.4.0", "Microsoft.Access.OLEDB.10.0", "Microsoft.ACE.OLEDB.12.0"}) {
        if (installed(name))
            p.AccessProvider = QLatin1String(name);
    }
    if (embedded)
        p.AccessProvider = EmbeddedProviderName;

    for (const char *name : {"SQLOLEDB", "SQLNCLI", "SQLNCLI10", "SQLNCLI11"}) {
        if (installed(name))
            p.SQLServerProvider = QLatin1String(name);
    }

    // ODBC names only fill what is still empty, so with the embedded provider present no ODBC
    // Access driver is ever chosen.
    for (const QString &name : odbcDrivers) {
        if (p.AccessProvider.isEmpty() && name.contains(QLatin1String("Microsoft Access")))
            p.AccessProvider = name;
        if (p.SQLServerProvider.isEmpty()
            && (name.contains(QLatin1String("SQL Server")) || name.contains(QLatin1String("FreeTDS"))))
            p.SQLServerProvider = name;
        if (hasMySQL && p.MySQLDriver.isEmpty()
            && (name.contains(QLatin1String("MySQL")) || name.contains(QLatin1String("MariaDB"))))
            p.MySQLDriver = name;
    }
    // The name only keeps the string's ODBC grammar: Debian's own when no
    // ODBC driver for MySQL is installed.
    if (hasMySQL && p.MySQLDriver.isEmpty())
        p.MySQLDriver = QStringLiteral("MariaDB Unicode");
    p.HasMySQL = hasMySQL;
    p.odbcNames = odbcDrivers;
    return p;
}

QStringList InstalledOdbcDrivers()
{
    QStringList drivers;
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return drivers;
    // Declares ODBC 3 behaviour on the environment before any driver is listed.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);

    SQLCHAR description[512];
    SQLCHAR attributes[2048];
    SQLSMALLINT descriptionLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    // The loop ends when SQLDrivers stops succeeding, normally with SQL_NO_DATA after the last
    // driver; a truncated description still counts as success.
    while (SQL_SUCCEEDED(SQLDrivers(env, direction, description, sizeof description, &descriptionLength,
                                   attributes, sizeof attributes, &attributesLength))) {
        // A name longer than the buffer comes back truncated; such a name
        // would match nothing useful, so it is still listed as read.
        drivers << QString::fromLocal8Bit(reinterpret_cast<const char *>(description));
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return drivers;
}

Providers DetectInstalledProviders()
{
    QStringList oledb;
    if (QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        oledb << EmbeddedProviderName;
    return DetectProviders(oledb, InstalledOdbcDrivers(), QSqlDatabase::isDriverAvailable(QStringLiteral("QMYSQL")));
}

} // namespace zira
