/*
 * Tests how connection strings are built, read back, masked and split, and how providers are
 * detected, using QtTest tables. Each _data slot fills rows, and its partner slot fetches one row
 * at a time. It then builds a Providers value, either directly with makeProviders or through
 * DetectProviders, and compares what CreateStringConnection, ParseConnectionString,
 * ParseConnectionTarget, MaskPasswords or SplitCommands return with the expected column. Several
 * checks build a string, parse it again and compare the values, so the builder's quoting and the
 * reader's unquoting must agree. installedProviders reads the drivers registered on the machine
 * running the test, so its result depends on that machine.
 */
#include "db/connection.h"
#include "db/connection_target.h"
#include "db/providers.h"

#include <QTest>

using namespace zira;

namespace {

// Bit flags that let one int column carry the three Has* booleans. They are powers of two so they
// combine with |; for example, Jet | Ace12 is 5.
enum Flag { Jet = 1, Access10 = 2, Ace12 = 4 };

// Fills Providers by hand, with no detection, so each build row fixes exactly which names and
// flags the builder sees. odbc defaults to empty, yet rows with a MySQL driver name still expect
// the DRIVER= form.
Providers makeProviders(const QString &access, const QString &sqlServer, const QString &mysql, int flags,
                        const QStringList &odbc = {})
{
    Providers p;
    p.AccessProvider = access;
    p.SQLServerProvider = sqlServer;
    p.MySQLDriver = mysql;
    // Each masked int converts to bool as nonzero. For example, flags 5 gives HasJet40 and
    // HasACE12 true and HasAccessOLEDB10 false.
    p.HasJet40 = flags & Jet;
    p.HasAccessOLEDB10 = flags & Access10;
    p.HasACE12 = flags & Ace12;
    p.odbcNames = odbc;
    return p;
}

// Provider name shared by most Access rows; it must stay equal to the text spelled out inside
// their expected strings.
const QString ace = QStringLiteral("Microsoft.ACE.OLEDB.12.0");
const QString mysql51 = QStringLiteral("MySQL ODBC 5.1 Driver");

} // namespace

// QtTest runs every private slot; for a slot X with an X_data partner, X_data runs first and X
// then runs once per row it added.
class TestConnectionString : public QObject {
    Q_OBJECT
private slots:
    // Columns are, in order, the five makeProviders arguments, then the six CreateStringConnection
    // arguments (wis being the integrated-security switch), then the whole expected string.
    void build_data()
    {
        QTest::addColumn<QString>("access");
        QTest::addColumn<QString>("sqlServer");
        QTest::addColumn<QString>("mysql");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QStringList>("odbc");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("wis");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("pwd");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("expected");

        // Empty ODBC name list for rows that need none.
        const QStringList none;
        // For the Access engine, the provider name goes into Provider= and the database column,
        // not the server column, becomes Data Source.
        QTest::newRow("access mdb") << ace << "" << "" << int(Ace12) << none << "ACCESS" << "" << false << ""
                                    << "" << "C:\\dados\\proj.mdb"
                                    << "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=C:\\dados\\proj.mdb;";
        // The .xlsx extension adds Extended Properties; its value holds a semicolon, so it is
        // wrapped in double quotes.
        QTest::newRow("access xlsx") << ace << "" << "" << int(Ace12) << none << "ACCESS" << "" << false << ""
                                     << "" << "C:\\in\\tab.xlsx"
                                     << "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=C:\\in\\tab.xlsx;"
                                        "Extended Properties=\"Excel 12.0 Xml;\";";
        // Integrated security writes Integrated Security=SSPI in place of any login keys.
        QTest::newRow("sql server integrated")
            << "" << "SQLNCLI10" << "" << 0 << none << "SQLSERVER" << "SRV" << true << "" << "" << "DB"
            << "Provider=SQLNCLI10;Data Source=SRV;Initial Catalog=DB;Integrated Security=SSPI;";
        // A login adds User ID, Password and Persist Security Info=True, in that order, after the
        // catalog.
        QTest::newRow("sql server user")
            << "" << "SQLNCLI10" << "" << 0 << none << "SQLSERVER" << "SRV" << false << "U" << "P" << "DB"
            << "Provider=SQLNCLI10;Data Source=SRV;Initial Catalog=DB;User ID=U;Password=P;Persist Security Info=True;";
        // A MySQL driver name switches to the ODBC grammar: DRIVER in braces, then SERVER,
        // DATABASE, UID and PWD.
        QTest::newRow("mysql odbc") << "" << "" << mysql51 << 0 << none << "MYSQL" << "S" << false << "U" << "P"
                                    << "D" << "DRIVER={MySQL ODBC 5.1 Driver};SERVER=S;DATABASE=D;UID=U;PWD=P;";
        // Engine names match with case: "access" selects no provider, so Provider= stays empty
        // while Data Source still carries the path.
        QTest::newRow("lower-case engine selects none")
            << ace << "" << "" << int(Ace12) << none << "access" << "" << false << "" << "" << "C:\\x.mdb"
            << "Provider=;Data Source=C:\\x.mdb;";
        // An unknown engine also gives an empty Provider although every provider slot is filled,
        // and it takes the server-style keys.
        QTest::newRow("unknown engine selects none")
            << ace << "SQLOLEDB" << mysql51 << int(Ace12) << none << "ORACLE" << "S" << false << "U" << "P" << "D"
            << "Provider=;Data Source=S;Initial Catalog=D;User ID=U;Password=P;Persist Security Info=True;";
        // Without a MySQL driver name the OLE DB keys are used. The empty password drops Password
        // and Persist Security Info together, leaving User ID alone.
        QTest::newRow("mysql without driver takes the OLE DB form")
            << ace << "" << "" << int(Ace12) << none << "MYSQL" << "S" << false << "U" << "" << "D"
            << "Provider=;Data Source=S;Initial Catalog=D;User ID=U;";
        // An empty server and database leave out Data Source and Initial Catalog instead of
        // writing them empty.
        QTest::newRow("no server no database") << "" << "SQLNCLI10" << "" << 0 << none << "SQLSERVER" << ""
                                               << false << "U" << "P" << ""
                                               << "Provider=SQLNCLI10;User ID=U;Password=P;Persist Security Info=True;";
        // With no user either, only Provider and Data Source remain.
        QTest::newRow("server without database") << "" << "SQLOLEDB" << "" << 0 << none << "SQLSERVER" << "SRV"
                                                 << false << "" << "" << "" << "Provider=SQLOLEDB;Data Source=SRV;";
        // Integrated security wins over a given user and password; neither one appears.
        QTest::newRow("integrated security hides user and password")
            << "" << "SQLNCLI10" << "" << 0 << none << "SQLSERVER" << "SRV" << true << "U" << "P" << "DB"
            << "Provider=SQLNCLI10;Data Source=SRV;Initial Catalog=DB;Integrated Security=SSPI;";
        // The ODBC form also drops UID and PWD under integrated security, and the expected string
        // adds no key of its own for it.
        QTest::newRow("integrated security in the odbc form")
            << "" << "" << mysql51 << 0 << none << "MYSQL" << "S" << true << "U" << "P" << "D"
            << "DRIVER={MySQL ODBC 5.1 Driver};SERVER=S;DATABASE=D;";
        // An empty password drops Password and Persist Security Info, keeping User ID.
        QTest::newRow("empty password") << "" << "SQLNCLI10" << "" << 0 << none << "SQLSERVER" << "SRV" << false
                                        << "U" << "" << "DB"
                                        << "Provider=SQLNCLI10;Data Source=SRV;Initial Catalog=DB;User ID=U;";
        // A password without a user is left out entirely.
        QTest::newRow("password without user") << "" << "SQLNCLI10" << "" << 0 << none << "SQLSERVER" << "SRV"
                                               << false << "" << "P" << "DB"
                                               << "Provider=SQLNCLI10;Data Source=SRV;Initial Catalog=DB;";
        // In the ODBC form, an empty server and database are skipped too, leaving UID alone after
        // DRIVER.
        QTest::newRow("odbc user without password") << "" << "" << mysql51 << 0 << none << "MYSQL" << "" << false
                                                    << "U" << "" << ""
                                                    << "DRIVER={MySQL ODBC 5.1 Driver};UID=U;";
        // With only the Access 10 flag, an .XLSM file gets the Excel 10.0 Macro properties; the
        // upper-case extension still matches.
        QTest::newRow("xlsm with access 10 only")
            << "Microsoft.Access.OLEDB.10.0" << "" << "" << int(Access10) << none << "ACCESS" << "" << false << ""
            << "" << "tab.XLSM"
            << "Provider=Microsoft.Access.OLEDB.10.0;Data Source=tab.XLSM;Extended Properties=\"Excel 10.0 Macro;\";";
        // With no flags at all, a spreadsheet falls back to Excel 8.0, even for .XLSM.
        QTest::newRow("xlsm without flags") << "Microsoft.Jet.OLEDB.4.0" << "" << "" << 0 << none << "ACCESS" << ""
                                            << false << "" << "" << "tab.XLSM"
                                            << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=tab.XLSM;"
                                               "Extended Properties=\"Excel 8.0;\";";
        // With all three flags, an old .xls still gets Excel 12.0: the newest provider flag picks
        // the version, not the file type.
        QTest::newRow("xls with ace") << ace << "" << "" << int(Jet | Access10 | Ace12) << none << "ACCESS" << ""
                                      << false << "" << "" << "/in/old.xls"
                                      << "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/in/old.xls;"
                                         "Extended Properties=\"Excel 12.0;\";";
        // Extensions compare without case, so .XLSX gives the same Xml variant as .xlsx.
        QTest::newRow("upper-case xlsx") << ace << "" << "" << int(Ace12) << none << "ACCESS" << ""
                                                     << false << "" << "" << "T.XLSX"
                                                     << "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=T.XLSX;"
                                                        "Extended Properties=\"Excel 12.0 Xml;\";";
        // A .dbf file gets the dBASE IV properties.
        QTest::newRow("dbase") << ace << "" << "" << int(Ace12) << none << "ACCESS" << "" << false << "" << ""
                               << "C:\\in\\base.dbf"
                               << "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=C:\\in\\base.dbf;"
                                  "Extended Properties=\"dBASE IV;\";";
        // Only the last path element counts: ".xls" in a folder name adds no Extended Properties.
        QTest::newRow("dot in a folder name is no extension")
            << ace << "" << "" << int(Ace12) << none << "ACCESS" << "" << false << "" << "" << "/tmp/x.xls/base"
            << "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/tmp/x.xls/base;";
        // The embedded provider with an .mdb path gets no extended properties. The expected string
        // spells out EmbeddedProviderName, so this row also pins that constant.
        QTest::newRow("embedded provider") << EmbeddedProviderName << "" << "" << int(Jet | Access10 | Ace12) << none
                                           << "ACCESS" << "" << false << "" << "" << "/home/u/proj.mdb"
                                           << "Provider=ZIRA.Embedded.1;Data Source=/home/u/proj.mdb;";
        // A SQL Server provider name that is listed among the ODBC names switches SQL Server to
        // the ODBC grammar. "srv:1433" stays one SERVER value here; the split happens only in
        // odbcConnectString.
        QTest::newRow("odbc name without blank") << "" << "FreeTDS" << "MariaDB Unicode" << 0
                                                 << QStringList{"FreeTDS", "MariaDB Unicode"} << "SQLSERVER"
                                                 << "srv:1433" << false << "sa" << "x" << "DB"
                                                 << "DRIVER={FreeTDS};SERVER=srv:1433;DATABASE=DB;UID=sa;PWD=x;";
        // An ODBC value containing a semicolon is wrapped in braces.
        QTest::newRow("odbc password with separator") << "" << "" << "MariaDB Unicode" << 0 << none << "MYSQL"
                                                      << "h" << false << "u" << "ab;c" << "d"
                                                      << "DRIVER={MariaDB Unicode};SERVER=h;DATABASE=d;UID=u;PWD={ab;c};";
        // Braces are wrapped and each closing brace inside is doubled, while opening braces are
        // not: "{a}b" becomes "{" + "{a}}b" + "}".
        QTest::newRow("odbc password with braces") << "" << "" << "MariaDB Unicode" << 0 << none << "MYSQL" << ""
                                                   << false << "u" << "{a}b" << ""
                                                   << "DRIVER={MariaDB Unicode};UID=u;PWD={{a}}b};";
        // Leading or trailing blanks also force braces, since the reader trims unwrapped values.
        QTest::newRow("odbc value with outer blanks") << "" << "" << "MariaDB Unicode" << 0 << none << "MYSQL"
                                                      << "" << false << " u" << "p " << ""
                                                      << "DRIVER={MariaDB Unicode};UID={ u};PWD={p };";
        // The OLE DB grammar wraps in double quotes instead of braces.
        QTest::newRow("oledb password with separator")
            << "" << "SQLOLEDB" << "" << 0 << none << "SQLSERVER" << "SRV" << false << "U" << "ab;c" << ""
            << "Provider=SQLOLEDB;Data Source=SRV;User ID=U;Password=\"ab;c\";Persist Security Info=True;";
        // A double quote inside an OLE DB quoted value is doubled: a";b is written "a"";b".
        QTest::newRow("oledb password with quote and separator")
            << "" << "SQLOLEDB" << "" << 0 << none << "SQLSERVER" << "" << false << "U" << "a\";b" << ""
            << "Provider=SQLOLEDB;User ID=U;Password=\"a\"\";b\";Persist Security Info=True;";
        // A Data Source path with a semicolon is quoted the same way as a password.
        QTest::newRow("oledb path with separator") << EmbeddedProviderName << "" << "" << 0 << none << "ACCESS"
                                                   << "" << false << "" << "" << "/tmp/a;b.mdb"
                                                   << "Provider=ZIRA.Embedded.1;Data Source=\"/tmp/a;b.mdb\";";
        // A single quote alone forces no quoting.
        QTest::newRow("plain quote inside stays") << "" << "SQLOLEDB" << "" << 0 << none << "SQLSERVER" << ""
                                                  << false << "O'Neil" << "" << ""
                                                  << "Provider=SQLOLEDB;User ID=O'Neil;";
    }
    void build()
    {
        QFETCH(QString, access);
        QFETCH(QString, sqlServer);
        QFETCH(QString, mysql);
        QFETCH(int, flags);
        QFETCH(QStringList, odbc);
        QFETCH(QString, driver);
        QFETCH(QString, server);
        QFETCH(bool, wis);
        QFETCH(QString, uid);
        QFETCH(QString, pwd);
        QFETCH(QString, database);
        QFETCH(QString, expected);
        const Providers p = makeProviders(access, sqlServer, mysql, flags, odbc);
        // The whole string is compared, so key order and the final semicolon are part of what each
        // row pins.
        QCOMPARE(CreateStringConnection(p, driver, server, wis, uid, pwd, database), expected);
    }

    // Whatever the password holds, reading the built string back gives it again.
    void valuesSurviveTheRoundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "secret";
        QTest::newRow("separator") << "ab;c";
        // Mixes separators with opening and closing braces, covering every part of the ODBC brace
        // rule at once.
        QTest::newRow("braces") << "}{;}}";
        // Both quote kinds, to exercise the OLE DB doubling of double quotes.
        QTest::newRow("quotes") << "\"x';\"";
        QTest::newRow("outer blanks") << "  a b  ";
        // Equals signs inside a value must not start a new key when the string is read back.
        QTest::newRow("equals") << "a=b;c=d";
        // Non-ASCII letters must come back unchanged through build and parse.
        QTest::newRow("accents") << "çãé;ü";
    }
    void valuesSurviveTheRoundTrip()
    {
        QFETCH(QString, value);
        // Only a MySQL driver name is set, so the MYSQL engine builds in the ODBC grammar.
        const Providers odbc = makeProviders("", "", "MariaDB Unicode", 0);
        // The same value goes in as user, password and database, so one row tests three quoted
        // fields.
        const ConnectionPairs a =
            ParseConnectionString(CreateStringConnection(odbc, "MYSQL", "h", false, value, value, value));
        QCOMPARE(ConnectionValue(a, "PWD"), value);
        // Lookup ignores case: "uid" finds the key written as "UID".
        QCOMPARE(ConnectionValue(a, "uid"), value);
        QCOMPARE(ConnectionValue(a, "DATABASE"), value);
        QCOMPARE(ConnectionValue(a, "SERVER"), QStringLiteral("h"));
        // Five pairs: DRIVER, SERVER, DATABASE, UID and PWD. A separator leaking out of a value
        // would add pairs and change the count.
        QCOMPARE(a.size(), 5);

        const Providers oledb = makeProviders("", "SQLOLEDB", "", 0);
        // Here the value is also the server, so Data Source is checked with OLE DB quoting as well
        // as Password.
        const ConnectionPairs b =
            ParseConnectionString(CreateStringConnection(oledb, "SQLSERVER", value, false, "u", value, "d"));
        QCOMPARE(ConnectionValue(b, "Password"), value);
        QCOMPARE(ConnectionValue(b, "Data Source"), value);
        QCOMPARE(ConnectionValue(b, "Persist Security Info"), QStringLiteral("True"));
        QCOMPARE(ConnectionValue(b, "Initial Catalog"), QStringLiteral("d"));

        // The OLE DB form's ODBC rewrite keeps the value as one piece too.
        const ConnectionTarget target =
            ParseConnectionTarget(CreateStringConnection(odbc, "MYSQL", "h:3307", false, "u", value, value));
        QCOMPARE(target.password, value);
        QCOMPARE(target.database, value);
        QCOMPARE(target.port, 3307);
        // odbcConnectString writes the string again with a PORT key. Parsing that output must
        // still yield the value as one piece.
        const ConnectionPairs c = ParseConnectionString(target.odbcConnectString());
        QCOMPARE(ConnectionValue(c, "PWD"), value);
        QCOMPARE(ConnectionValue(c, "PORT"), QStringLiteral("3307"));
        // And no password, however written, shows through a message.
        for (const QString &built : {CreateStringConnection(odbc, "MYSQL", "h", false, "u", value, "d"),
                                     CreateStringConnection(oledb, "SQLSERVER", "h", false, "u", value, "d")}) {
            const QString masked = MaskPasswords(built);
            QVERIFY2(!masked.contains(value), qPrintable(masked));
            QVERIFY2(masked.contains("=***;"), qPrintable(masked));
        }
    }

    void parsePieces()
    {
        // The quoted Extended Properties value holds a semicolon, but it counts as one value, so
        // there are three pairs.
        const ConnectionPairs pairs = ParseConnectionString(
            "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=C:\\in\\tab.xlsx;Extended Properties=\"Excel 12.0 Xml;\";");
        QCOMPARE(pairs.size(), 3);
        // Keys keep their written case, while the lookups below ignore case.
        QCOMPARE(pairs[0].first, QStringLiteral("Provider"));
        QCOMPARE(ConnectionValue(pairs, "extended properties"), QStringLiteral("Excel 12.0 Xml;"));
        QCOMPARE(ConnectionValue(pairs, "DATA SOURCE"), QStringLiteral("C:\\in\\tab.xlsx"));
        // A missing key reads as an empty value, so HasConnectionKey is what tells an absent key
        // from an empty one.
        QVERIFY(ConnectionValue(pairs, "Password").isEmpty());
        QVERIFY(!HasConnectionKey(pairs, "Password"));

        // Blank and empty pieces are skipped and keys and values are trimmed. A key without =
        // still counts, and an unclosed brace runs to the end. That gives four pairs: Key, Flag,
        // Empty and Last.
        const ConnectionPairs odd = ParseConnectionString(" ;;Key = value ;Flag;Empty=;Last={unclosed");
        QCOMPARE(odd.size(), 4);
        QCOMPARE(ConnectionValue(odd, "Key"), QStringLiteral("value"));
        QVERIFY(HasConnectionKey(odd, "Flag"));
        QVERIFY(HasConnectionKey(odd, "Empty"));
        QCOMPARE(ConnectionValue(odd, "Last"), QStringLiteral("unclosed"));
        // A null string gives no pairs.
        QVERIFY(ParseConnectionString(QString()).isEmpty());
    }

    void odbcConnectString_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // The trailing separator is dropped from the output.
        QTest::newRow("final separator dropped") << "DRIVER={MariaDB Unicode};SERVER=h;DATABASE=d;UID=u;PWD=p;"
                                                 << "DRIVER={MariaDB Unicode};SERVER=h;DATABASE=d;UID=u;PWD=p";
        // A numeric host:port splits into SERVER and a PORT key inserted right after it.
        QTest::newRow("port split off") << "DRIVER={MariaDB Unicode};SERVER=127.0.0.1:3307;DATABASE=d;"
                                        << "DRIVER={MariaDB Unicode};SERVER=127.0.0.1;PORT=3307;DATABASE=d";
        // When PORT is already given, the server is left as written. A FreeTDS driver gets
        // TDS_Version=7.4 appended.
        QTest::newRow("explicit port wins") << "DRIVER={FreeTDS};SERVER=h:1;PORT=1433;"
                                            << "DRIVER={FreeTDS};SERVER=h:1;PORT=1433;TDS_Version=7.4";
        // Text after the colon that is not a number is not a port and stays in SERVER.
        QTest::newRow("not a port") << "DRIVER={FreeTDS};SERVER=h:abc;"
                                    << "DRIVER={FreeTDS};SERVER=h:abc;TDS_Version=7.4";
        // 70000 is above the 16-bit port range, so it is not split off.
        QTest::newRow("port out of range") << "DRIVER={MariaDB Unicode};SERVER=h:70000;"
                                           << "DRIVER={MariaDB Unicode};SERVER=h:70000";
        // A tds_version key in any case keeps the default from being appended.
        QTest::newRow("freetds protocol given") << "DRIVER={FreeTDS};SERVER=h;tds_version=7.2"
                                                << "DRIVER={FreeTDS};SERVER=h;tds_version=7.2";
        // A backslash instance name has no colon, so nothing is split.
        QTest::newRow("named instance untouched") << "DRIVER={SQL Server};SERVER=h\\SQLEXPRESS;"
                                                  << "DRIVER={SQL Server};SERVER=h\\SQLEXPRESS";
        // Already wrapped values are written back exactly as read.
        QTest::newRow("wrapped value stays wrapped") << "DRIVER={MariaDB Unicode};PWD={a;b}}};"
                                                     << "DRIVER={MariaDB Unicode};PWD={a;b}}}";
    }
    void odbcConnectString()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(ParseConnectionTarget(input).odbcConnectString(), expected);
    }

    // What a string names, read once: "file" is the embedded file, "server"
    // the host without its port, "who" the user, password and integrated
    // security ("u/p/wis").
    void target_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("who");
        // "//" in the who column means no user, no password and no integrated security.
        QTest::newRow("embedded") << "Provider=ZIRA.Embedded.1;Data Source=/x.mdb;" << int(Engine::Embedded)
                                  << "/x.mdb" << "" << 0 << "" << "//";
        // Provider and key names match in any case, and the quoted path keeps its semicolon and
        // equals sign.
        QTest::newRow("embedded any case, path with separator")
            << "provider=zira.embedded.1;data source=\"/a;b=c.mdb\"" << int(Engine::Embedded) << "/a;b=c.mdb" << ""
            << 0 << "" << "//";
        // A MariaDB driver name maps to the MySQL engine; the braces around the password are
        // removed in the parsed value.
        QTest::newRow("mariadb with port in the server")
            << "DRIVER={MariaDB Unicode};SERVER=db.local:3307;DATABASE=ZIR;UID=zir;PWD={a;b};" << int(Engine::MySQL)
            << "" << "db.local" << 3307 << "ZIR" << "zir/a;b/";
        QTest::newRow("mysql with PORT") << "DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=h;PORT=3308;UID=u"
                                         << int(Engine::MySQL) << "" << "h" << 3308 << "" << "u//";
        // With PORT present, the server keeps its ":1" and the port read is 2.
        QTest::newRow("PORT wins over the server's") << "DRIVER={MariaDB};SERVER=h:1;PORT=2;" << int(Engine::MySQL)
                                                     << "" << "h:1" << 2 << "" << "//";
        // Trusted_Connection=Yes sets integrated security, and the FreeTDS driver maps to the SQL
        // Server engine.
        QTest::newRow("freetds") << "DRIVER={FreeTDS};SERVER=h;Trusted_Connection=Yes;" << int(Engine::SQLServer)
                                 << "" << "h" << 0 << "" << "//wis";
        QTest::newRow("sql server") << "DRIVER={ODBC Driver 18 for SQL Server};" << int(Engine::SQLServer) << ""
                                    << "" << 0 << "" << "//";
        // A DRIVER name matching no known engine gives OtherOdbc.
        QTest::newRow("other odbc") << "DRIVER={PostgreSQL Unicode};" << int(Engine::OtherOdbc) << "" << "" << 0
                                    << "" << "//";
        // A DSN with no DRIVER key is also OtherOdbc.
        QTest::newRow("dsn") << "DSN=x;" << int(Engine::OtherOdbc) << "" << "" << 0 << "" << "//";
        // A non-embedded OLE DB provider gives Engine::None, but Data Source still fills the
        // server and Initial Catalog the database.
        QTest::newRow("ole db server form")
            << "Provider=SQLNCLI10;Data Source=SRV;Initial Catalog=DB;User ID=U;Password=P;" << int(Engine::None)
            << "" << "SRV" << 0 << "DB" << "U/P/";
        QTest::newRow("integrated security") << "Provider=SQLNCLI10;Data Source=SRV;Integrated Security=SSPI;"
                                             << int(Engine::None) << "" << "SRV" << 0 << "" << "//wis";
        // With an empty provider, Data Source goes to the server, not to filePath; only the
        // embedded provider turns it into a file.
        QTest::newRow("no provider") << "Provider=;Data Source=/x.mdb;" << int(Engine::None) << "" << "/x.mdb" << 0
                                     << "" << "//";
        QTest::newRow("empty") << "" << int(Engine::None) << "" << "" << 0 << "" << "//";
    }
    void target()
    {
        QFETCH(QString, input);
        QFETCH(int, engine);
        QFETCH(QString, file);
        QFETCH(QString, server);
        QFETCH(int, port);
        QFETCH(QString, database);
        QFETCH(QString, who);
        const ConnectionTarget t = ParseConnectionTarget(input);
        QCOMPARE(int(t.engine), engine);
        QCOMPARE(t.filePath, file);
        QCOMPARE(t.server, server);
        QCOMPARE(t.port, port);
        QCOMPARE(t.database, database);
        // Folds user, password and the integrated flag into one text to compare with the who
        // column.
        QCOMPARE(t.user + "/" + t.password + "/" + (t.integratedSecurity ? "wis" : ""), who);
        // The target keeps the input string unchanged in original.
        QCOMPARE(t.original, input);
        QVERIFY(t.error.isEmpty());
    }

    // A file's target is what its connection string reads back as.
    void embeddedTarget_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/home/u/proj.mdb";
        QTest::newRow("separator and equals") << "/tmp/a;b=c.mdb";
        // The quotes and the outer blank would be trimmed or would end the value if the builder
        // did not quote the path.
        QTest::newRow("quote and outer blank") << "\"/x/ y\" .mdb ";
        QTest::newRow("relative") << "rel.mdb";
    }
    void embeddedTarget()
    {
        QFETCH(QString, path);
        // EmbeddedTarget makes the target without going through text. The checks below require its
        // pairs and provider to equal those of the parsed string.
        const ConnectionTarget direct = EmbeddedTarget(path);
        const ConnectionTarget parsed = ParseConnectionTarget(EmbeddedConnectionString(path));
        QCOMPARE(direct.original, EmbeddedConnectionString(path));
        QCOMPARE(int(direct.engine), int(Engine::Embedded));
        QCOMPARE(int(parsed.engine), int(Engine::Embedded));
        QCOMPARE(parsed.filePath, path);
        QCOMPARE(direct.filePath, path);
        QCOMPARE(direct.pairs, parsed.pairs);
        QCOMPARE(direct.provider, parsed.provider);
        QVERIFY(parsed.error.isEmpty());
    }

    // A brace or quote left open makes the rest of the string one value: the
    // string is refused, and the refusal does not show the password.
    void unclosedValueIsRefusedWithoutThePassword_data()
    {
        QTest::addColumn<QString>("input");
        // The brace left open after the driver name swallows the rest of the string, PWD included.
        QTest::newRow("driver") << "DRIVER={MariaDB Unicode;SERVER=h;UID=u;PWD=segredo1";
        QTest::newRow("password") << "DRIVER={MariaDB Unicode};SERVER=h;PWD={segredo1;UID=u";
        // The double quote left open in Data Source swallows the password key and its value.
        QTest::newRow("ole db") << "Provider=SQLOLEDB;Data Source=\"h;Password=segredo1;User ID=u";
    }
    void unclosedValueIsRefusedWithoutThePassword()
    {
        QFETCH(QString, input);
        const ConnectionTarget t = ParseConnectionTarget(input);
        QVERIFY(!t.error.isEmpty());
        // The error must still show "=***", so the password's place is masked rather than the
        // whole string dropped.
        QVERIFY2(!t.error.contains("segredo1"), qPrintable(t.error));
        QVERIFY2(t.error.contains("=***"), qPrintable(t.error));
    }

    void maskPasswords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Only PWD's value is replaced; the separator after it and the other keys stay.
        QTest::newRow("odbc") << "DRIVER={FreeTDS};SERVER=h;UID=sa;PWD=x1;DATABASE=d;"
                              << "DRIVER={FreeTDS};SERVER=h;UID=sa;PWD=***;DATABASE=d;";
        // Masking follows brace quoting, so the semicolon and doubled brace inside the value do
        // not end it early.
        QTest::newRow("braces with separator and doubled close") << "UID=u;PWD={a;}}b};X=1"
                                                                 << "UID=u;PWD=***;X=1";
        QTest::newRow("ole db quoted") << "User ID=U;Password=\"a\"\";b\";Persist Security Info=True;"
                                       << "User ID=U;Password=***;Persist Security Info=True;";
        // PWD and Password match in any case. Blanks before = are kept, while the blanks after it
        // and the value up to the separator become ***.
        QTest::newRow("any case, blanks around") << "pwd = x1 ;password=y2" << "pwd =***;password=***";
        // The reader trims keys and skips blanks of any kind before a value.
        QTest::newRow("tab and line break around") << "UID=u;PWD\t=\n{a;b};X=1" << "UID=u;PWD\t=***;X=1";
        // In free text such as a driver error, an unclosed brace after the key masks everything to
        // the end.
        QTest::newRow("at the end, unclosed") << "Can't open lib 'MariaDB;PWD={x1' : file not found"
                                              << "Can't open lib 'MariaDB;PWD=***";
        // Only whole key names match: PWDX and MyPassword are left alone.
        QTest::newRow("other keys untouched") << "PWDX=1;MyPassword=2;Persist Security Info=True"
                                              << "PWDX=1;MyPassword=2;Persist Security Info=True";
        // Text without a password key comes back unchanged.
        QTest::newRow("no key") << "Access denied for user 'zir'" << "Access denied for user 'zir'";
    }
    void maskPasswords()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(MaskPasswords(text), expected);
    }

    void detection_data()
    {
        QTest::addColumn<QStringList>("oledb");
        QTest::addColumn<QStringList>("odbc");
        QTest::addColumn<QString>("access");
        QTest::addColumn<QString>("sqlServer");
        QTest::addColumn<QString>("mysql");
        QTest::addColumn<int>("flags");

        QTest::newRow("nothing") << QStringList{} << QStringList{} << "" << "" << "" << 0;
        // The ACE name is chosen whatever the list order, and each provider present sets its own
        // flag.
        QTest::newRow("newest access wins whatever the order")
            << QStringList{"Microsoft.ACE.OLEDB.12.0", "Microsoft.Access.OLEDB.10.0", "Microsoft.Jet.OLEDB.4.0"}
            << QStringList{} << "Microsoft.ACE.OLEDB.12.0" << "" << "" << int(Jet | Access10 | Ace12);
        QTest::newRow("access 10 over jet") << QStringList{"Microsoft.Access.OLEDB.10.0", "Microsoft.Jet.OLEDB.4.0"}
                                            << QStringList{} << "Microsoft.Access.OLEDB.10.0" << "" << ""
                                            << int(Jet | Access10);
        // Names match exactly and with case, so a lower-case or suffixed name sets nothing.
        QTest::newRow("names match exactly") << QStringList{"microsoft.jet.oledb.4.0", "Microsoft.Jet.OLEDB.4.0.1"}
                                             << QStringList{} << "" << "" << "" << 0;
        // SQLNCLI11 is picked from this list although it comes first, ahead of SQLOLEDB and
        // SQLNCLI.
        QTest::newRow("last sql server provider wins")
            << QStringList{"SQLNCLI11", "SQLOLEDB", "SQLNCLI"} << QStringList{} << "" << "SQLNCLI11" << "" << 0;
        // SQLNCLI10 is picked over SQLNCLI and SQLOLEDB.
        QTest::newRow("sqlncli10 over sqlncli") << QStringList{"SQLNCLI", "SQLNCLI10", "SQLOLEDB"} << QStringList{}
                                                << "" << "SQLNCLI10" << "" << 0;
        // With no OLE DB providers, ODBC names fill the Access and SQL Server slots, taking the
        // first matching name of each kind. MySQL stays empty because detection is told there is
        // no Qt MySQL driver.
        QTest::newRow("odbc fills the gaps, first match wins")
            << QStringList{}
            << QStringList{"FreeTDS", "SQL Server", "MariaDB Unicode", "MySQL ODBC 8.0 Unicode Driver",
                           "Microsoft Access Driver (*.mdb)", "Microsoft Access Driver (*.mdb, *.accdb)"}
            << "Microsoft Access Driver (*.mdb)" << "FreeTDS" << "" << 0;
        // Providers found through OLE DB keep their slots even when matching ODBC names are
        // listed.
        QTest::newRow("ole db keeps its place")
            << QStringList{"SQLOLEDB", "Microsoft.Jet.OLEDB.4.0"}
            << QStringList{"SQL Server", "Microsoft Access Driver (*.mdb)"} << "Microsoft.Jet.OLEDB.4.0" << "SQLOLEDB"
            << "" << int(Jet);
        // Unrelated names leave every slot empty and every flag false.
        QTest::newRow("unrelated drivers") << QStringList{"MSDASQL"} << QStringList{"PostgreSQL Unicode", "SQLite3"}
                                           << "" << "" << "" << 0;
        // The embedded provider sets all three Access flags and keeps the Access slot from the
        // ODBC driver.
        QTest::newRow("embedded stands for ace")
            << QStringList{EmbeddedProviderName} << QStringList{"Microsoft Access Driver (*.mdb)"}
            << EmbeddedProviderName << "" << "" << int(Jet | Access10 | Ace12);
    }
    void detection()
    {
        QFETCH(QStringList, oledb);
        QFETCH(QStringList, odbc);
        QFETCH(QString, access);
        QFETCH(QString, sqlServer);
        QFETCH(QString, mysql);
        QFETCH(int, flags);
        // The third argument says no Qt MySQL driver is present, so MySQLDriver is expected empty
        // in every row here.
        const Providers p = DetectProviders(oledb, odbc, false);
        QCOMPARE(p.AccessProvider, access);
        QCOMPARE(p.SQLServerProvider, sqlServer);
        QCOMPARE(p.MySQLDriver, mysql);
        QCOMPARE(p.HasJet40, bool(flags & Jet));
        QCOMPARE(p.HasAccessOLEDB10, bool(flags & Access10));
        QCOMPARE(p.HasACE12, bool(flags & Ace12));
    }

    // MySQL is there when Qt's MySQL driver is; the ODBC list only names it.
    void mysqlFollowsQtsDriver_data()
    {
        QTest::addColumn<QStringList>("odbc");
        QTest::addColumn<bool>("hasMySQL");
        QTest::addColumn<QString>("mysql");
        QTest::newRow("installed odbc name") << QStringList{"FreeTDS", "MySQL ODBC 8.0 Unicode Driver"} << true
                                             << "MySQL ODBC 8.0 Unicode Driver";
        QTest::newRow("first match wins") << QStringList{"MySQL ODBC 5.1 Driver", "MariaDB"} << true
                                          << "MySQL ODBC 5.1 Driver";
        // With Qt's driver present but no MySQL ODBC name listed, the name falls back to "MariaDB
        // Unicode".
        QTest::newRow("no odbc driver for mysql") << QStringList{"FreeTDS"} << true << "MariaDB Unicode";
        // Without Qt's driver the name stays empty, even when a matching ODBC name is listed.
        QTest::newRow("no qt driver") << QStringList{"MariaDB Unicode"} << false << "";
    }
    void mysqlFollowsQtsDriver()
    {
        QFETCH(QStringList, odbc);
        QFETCH(bool, hasMySQL);
        QFETCH(QString, mysql);
        const Providers p = DetectProviders({}, odbc, hasMySQL);
        QCOMPARE(p.HasMySQL, hasMySQL);
        QCOMPARE(p.MySQLDriver, mysql);
        const QString built = CreateStringConnection(p, "MYSQL", "h:3307", false, "u", "p", "d");
        // Without a driver name the build falls to the OLE DB form, whose empty provider parses as
        // Engine::None.
        QCOMPARE(int(ParseConnectionTarget(built).engine), int(hasMySQL ? Engine::MySQL : Engine::None));
    }

    void odbcNamesTakeTheOdbcGrammar()
    {
        // The OLE DB name takes the SQL Server slot over the ODBC one.
        const Providers p = DetectProviders({"SQLOLEDB"}, {"FreeTDS"}, false);
        QCOMPARE(p.SQLServerProvider, QStringLiteral("SQLOLEDB"));
        QVERIFY(p.isOdbcName("FreeTDS"));
        QVERIFY(!p.isOdbcName("SQLOLEDB"));
        // A name in neither list counts as ODBC; only listed OLE DB names and the empty string do
        // not.
        QVERIFY(p.isOdbcName("Any Driver"));
        QVERIFY(!p.isOdbcName(QString()));

        const Providers here = DetectProviders({EmbeddedProviderName}, {"FreeTDS", "MariaDB Unicode"}, true);
        // With no OLE DB SQL Server provider, SQL Server goes to FreeTDS and takes the ODBC
        // grammar.
        QCOMPARE(CreateStringConnection(here, "SQLSERVER", "srv", false, "sa", "pw", "ZIR"),
                 QStringLiteral("DRIVER={FreeTDS};SERVER=srv;DATABASE=ZIR;UID=sa;PWD=pw;"));
        // Access still takes the embedded provider's OLE DB form beside the ODBC drivers.
        QCOMPARE(CreateStringConnection(here, "ACCESS", "", false, "", "", "/p/a.mdb"),
                 QStringLiteral("Provider=ZIRA.Embedded.1;Data Source=/p/a.mdb;"));
    }

    // The Debian packages the program depends on register these two drivers.
    void installedProviders()
    {
        // Reads the drivers registered on the machine running the test, so it fails where either
        // name is missing.
        const QStringList drivers = InstalledOdbcDrivers();
        QVERIFY2(drivers.contains("MariaDB Unicode"), qPrintable(drivers.join(", ")));
        QVERIFY2(drivers.contains("FreeTDS"), qPrintable(drivers.join(", ")));
        // Full detection: the embedded provider covers Access with all flags, and MySQL comes
        // through Qt's driver.
        const Providers p = DetectInstalledProviders();
        QCOMPARE(p.AccessProvider, EmbeddedProviderName);
        QVERIFY(p.HasJet40 && p.HasAccessOLEDB10 && p.HasACE12);
        QVERIFY(p.HasMySQL);
        QCOMPARE(p.MySQLDriver, QStringLiteral("MariaDB Unicode"));
        QCOMPARE(p.SQLServerProvider, QStringLiteral("FreeTDS"));
    }

    void splitCommands_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("commands");
        QTest::newRow("empty") << "" << QStringList{};
        // A final separator yields no empty command at the end.
        QTest::newRow("final separator") << "DROP TABLE a;DROP TABLE b;" << QStringList{"DROP TABLE a", "DROP TABLE b"};
        // Empty and blank pieces are dropped, and the remaining pieces are trimmed.
        QTest::newRow("empty pieces dropped") << "a;; ;b" << QStringList{"a", "b"};
        // Line breaks inside a command stay, while the break that starts the next piece is trimmed
        // away.
        QTest::newRow("line breaks stay inside a command")
            << "CREATE TABLE t (\n  a INT,\r\n  b INT\n);\nDELETE FROM t"
            << QStringList{"CREATE TABLE t (\n  a INT,\r\n  b INT\n)", "DELETE FROM t"};
        // A semicolon inside a single-quoted literal does not split the command.
        QTest::newRow("separator in a literal") << "UPDATE t SET a = 'x;y';DELETE FROM t"
                                                << QStringList{"UPDATE t SET a = 'x;y'", "DELETE FROM t"};
        // A doubled quote keeps the literal open, so the semicolon after it still belongs to the
        // literal.
        QTest::newRow("doubled quote") << "SELECT 'it''s;'; SELECT 2" << QStringList{"SELECT 'it''s;'", "SELECT 2"};
        // Brackets, backticks and double quotes each protect a semicolon inside a name.
        QTest::newRow("quoted names") << "SELECT [a;b], `c;d`, \"e;f\" FROM t;x"
                                      << QStringList{"SELECT [a;b], `c;d`, \"e;f\" FROM t", "x"};
    }
    void splitCommands()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, commands);
        QCOMPARE(SplitCommands(text), commands);
    }
};

// Expands to a main that runs every test slot of the class under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestConnectionString)
#include "tst_connection_string.moc"
