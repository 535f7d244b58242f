/*
 * Reads and writes connection-string text: splitting it into ordered key/value pairs, wrapping
 * values so ODBC or OLE DB keeps them whole, masking passwords for messages, and turning a string
 * into a ConnectionTarget. ParseConnectionTarget runs ParseConnectionString, chooses the engine
 * from DRIVER, then DSN, then Provider, and fills server, database, credentials and port from the
 * first present of each group of synonymous keys. odbcConnectString rebuilds a string from the
 * kept pairs, splitting "host:port" into SERVER and PORT and adding a TDS version for FreeTDS
 * drivers. Key lookups ignore letter case and take the first match.
 */
#include "db/connection_target.h"

#include "db/providers.h"

#include <QStringList>

namespace zira {

namespace {

bool isKeyChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

bool sameKey(const QString &a, QLatin1String b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool needsWrapping(const QString &value)
{
    if (value.isEmpty())
        return false;
    // A value is wrapped when a ";" or brace would end it early, or when outer blanks or a leading
    // quote would be trimmed or read as an opening mark. Example: "a;b" becomes "{a;b}" for ODBC
    // and "\"a;b\"" for OLE DB.
    return value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{')) || value.contains(QLatin1Char('}'))
        || value.front().isSpace() || value.back().isSpace() || value.front() == QLatin1Char('"')
        || value.front() == QLatin1Char('\'');
}

} // namespace

QString OdbcValue(const QString &value)
{
    if (!needsWrapping(value))
        return value;
    QString inner = value;
    inner.replace(QLatin1Char('}'), QLatin1String("}}"));
    // Example: "p}w" becomes "{p}}w}".
    return QLatin1Char('{') + inner + QLatin1Char('}');
}

QString OledbValue(const QString &value)
{
    if (!needsWrapping(value))
        return value;
    QString inner = value;
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

namespace {

// "host:port" with a numeric port and a host: the two parts; false otherwise
// (a named instance "host\inst", an IPv6 address, a lone ":port").
bool splitHostPort(const QString &server, QString &host, int &port)
{
    // Exactly one colon is needed: an IPv6 address has several, "host\inst" none. Example:
    // "db1:3307" gives "db1" and 3307; "db1:0", ":3307" and "db1:abc" give false.
    if (server.count(QLatin1Char(':')) != 1)
        return false;
    const int colon = server.indexOf(QLatin1Char(':'));
    bool numeric = false;
    const uint value = server.mid(colon + 1).toUInt(&numeric);
    if (!numeric || colon == 0 || value == 0 || value > 65535)
        return false;
    host = server.left(colon);
    port = int(value);
    return true;
}

// First value among the keys, in the order given.
QString firstValue(const ConnectionPairs &pairs, std::initializer_list<const char *> keys)
{
    // A key that is present wins even with an empty value, so "SERVER=;Data Source=x" gives "".
    for (const char *key : keys) {
        if (HasConnectionKey(pairs, QLatin1String(key)))
            return ConnectionValue(pairs, QLatin1String(key));
    }
    return QString();
}

bool isYes(const QString &value)
{
    // Any other text, such as "no", "false" or "", reads as no.
    return value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0
        || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
        || value.compare(QLatin1String("SSPI"), Qt::CaseInsensitive) == 0 || value == QLatin1String("1");
}

Engine engineOfDriver(const QString &driver)
{
    // MySQL is tested first. Example: "ODBC Driver 17 for SQL Server" gives SQLServer; "PostgreSQL
    // Unicode" names neither and gives OtherOdbc.
    if (driver.contains(QLatin1String("MySQL"), Qt::CaseInsensitive)
        || driver.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive))
        return Engine::MySQL;
    if (driver.contains(QLatin1String("SQL Server"), Qt::CaseInsensitive)
        || driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive))
        return Engine::SQLServer;
    return Engine::OtherOdbc;
}

} // namespace

ConnectionPairs ParseConnectionString(const QString &text, bool *unclosed)
{
    if (unclosed)
        *unclosed = false;
    // Pairs keep the text's order and its duplicate keys.
    ConnectionPairs pairs;
    const int n = text.size();
    int i = 0;
    while (i < n) {
        int keyStart = i;
        while (i < n && text[i] != QLatin1Char('=') && text[i] != QLatin1Char(';'))
            ++i;
        const QString key = text.mid(keyStart, i - keyStart).trimmed();
        // A piece without "=" becomes a key with an empty value: "Trusted_Connection;" gives
        // ("Trusted_Connection", "").
        if (i >= n || text[i] == QLatin1Char(';')) {
            if (!key.isEmpty())
                pairs.append({key, QString()});
            ++i;
            continue;
        }
        ++i; // '='
        // Blanks after "=" are skipped, so a quote or brace after them still opens a quoted value.
        while (i < n && text[i].isSpace() && text[i] != QLatin1Char(';'))
            ++i;
        QString value;
        if (i < n && (text[i] == QLatin1Char('{') || text[i] == QLatin1Char('"') || text[i] == QLatin1Char('\''))) {
            const QChar close = text[i] == QLatin1Char('{') ? QLatin1Char('}') : text[i];
            ++i;
            bool closed = false;
            while (i < n) {
                if (text[i] == close) {
                    // A doubled closing mark stands for one of it: "PWD={a}}b}" gives "a}b".
                    // Blanks inside the marks are kept.
                    if (i + 1 < n && text[i + 1] == close) {
                        value += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += text[i++];
            }
            // Without a closing mark the value runs to the end of the text, any ";" in it
            // included.
            if (!closed && unclosed)
                *unclosed = true;
            // Anything between the closing mark and the next ";" is not part
            // of the value.
            while (i < n && text[i] != QLatin1Char(';'))
                ++i;
        } else {
            const int valueStart = i;
            while (i < n && text[i] != QLatin1Char(';'))
                ++i;
            // Unquoted values are trimmed.
            value = text.mid(valueStart, i - valueStart).trimmed();
        }
        ++i; // ';'
        // A piece with an empty key, such as "=x", is dropped.
        if (!key.isEmpty())
            pairs.append({key, value});
    }
    return pairs;
}

QString ConnectionValue(const ConnectionPairs &pairs, const QString &key)
{
    for (const auto &pair : pairs) {
        // An absent key and an empty value both give "", which HasConnectionKey tells apart.
        if (pair.first.compare(key, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return QString();
}

bool HasConnectionKey(const ConnectionPairs &pairs, const QString &key)
{
    for (const auto &pair : pairs) {
        if (pair.first.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString MaskPasswords(const QString &text)
{
    static const QLatin1String keys[] = {QLatin1String("PWD"), QLatin1String("Password")};
    QString out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype valueStart = -1;
        // A key matches only as a whole word: the character before and after it must not be a
        // letter, digit or "_", so "OldPWD=" and "PWDX=" stay as written.
        if (i == 0 || !isKeyChar(text[i - 1])) {
            for (const QLatin1String key : keys) {
                if (QStringView(text).mid(i, key.size()).compare(key, Qt::CaseInsensitive) != 0)
                    continue;
                qsizetype j = i + key.size();
                if (j < n && isKeyChar(text[j]))
                    continue;
                while (j < n && text[j].isSpace())
                    ++j;
                if (j < n && text[j] == QLatin1Char('=')) {
                    // The key, any blanks and the "=" are copied; the value is replaced.
                    out += QStringView(text).mid(i, j + 1 - i);
                    valueStart = j + 1;
                    break;
                }
            }
        }
        if (valueStart < 0) {
            out += text[i++];
            continue;
        }
        qsizetype j = valueStart;
        while (j < n && text[j].isSpace())
            ++j;
        // A quoted value is skipped through its closing mark, doubled marks included, so
        // "PWD={a;b}" is masked whole; an unquoted one ends before the ";", which stays. Example:
        // "UID=u;PWD=s;" gives "UID=u;PWD=***;".
        if (j < n && (text[j] == QLatin1Char('{') || text[j] == QLatin1Char('"') || text[j] == QLatin1Char('\''))) {
            const QChar close = text[j] == QLatin1Char('{') ? QLatin1Char('}') : text[j];
            ++j;
            while (j < n) {
                if (text[j] == close) {
                    if (j + 1 < n && text[j + 1] == close) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
        } else {
            while (j < n && text[j] != QLatin1Char(';'))
                ++j;
        }
        out += QLatin1String("***");
        i = j;
    }
    return out;
}

QString EmbeddedConnectionString(const QString &path)
{
    // The path goes through OledbValue, so a path with ";" stays one Data Source value.
    return QLatin1String("Provider=") + EmbeddedProviderName + QLatin1String(";Data Source=") + OledbValue(path)
        + QLatin1Char(';');
}

ConnectionTarget EmbeddedTarget(const QString &path)
{
    ConnectionTarget t;
    t.engine = Engine::Embedded;
    t.original = EmbeddedConnectionString(path);
    t.provider = EmbeddedProviderName;
    t.filePath = path;
    // The target is built directly, not parsed, so the pairs hold the path unwrapped.
    t.pairs = {{QStringLiteral("Provider"), EmbeddedProviderName}, {QStringLiteral("Data Source"), path}};
    return t;
}

ConnectionTarget ParseConnectionTarget(const QString &connectionString)
{
    ConnectionTarget t;
    t.original = connectionString;
    bool unclosed = false;
    t.pairs = ParseConnectionString(connectionString, &unclosed);
    if (unclosed) {
        // Parsing goes on with what was read; the message masks passwords so it can be shown.
        t.error = QStringLiteral("A conexão tem um valor entre chaves ou aspas sem o fechamento: %1")
                      .arg(MaskPasswords(connectionString));
    }
    const ConnectionPairs &p = t.pairs;

    // DRIVER decides first, then DSN; otherwise only the embedded provider sets an engine, and any
    // other provider leaves the ConnectionTarget default.
    if (HasConnectionKey(p, QStringLiteral("DRIVER"))) {
        t.driver = ConnectionValue(p, QStringLiteral("DRIVER"));
        t.engine = engineOfDriver(t.driver);
    } else if (HasConnectionKey(p, QStringLiteral("DSN"))) {
        t.engine = Engine::OtherOdbc;
    } else {
        t.provider = ConnectionValue(p, QStringLiteral("Provider"));
        if (t.provider.compare(EmbeddedProviderName, Qt::CaseInsensitive) == 0)
            t.engine = Engine::Embedded;
    }

    // An embedded target keeps only its file; server, database and credentials stay empty.
    if (t.engine == Engine::Embedded) {
        t.filePath = ConnectionValue(p, QStringLiteral("Data Source"));
        return t;
    }
    // The ODBC key comes first, then its OLE DB synonym.
    t.server = firstValue(p, {"SERVER", "Data Source"});
    t.database = firstValue(p, {"DATABASE", "Initial Catalog"});
    t.user = firstValue(p, {"UID", "User ID"});
    t.password = firstValue(p, {"PWD", "Password"});
    t.integratedSecurity = isYes(firstValue(p, {"Trusted_Connection", "Integrated Security"}));
    const QString port = ConnectionValue(p, QStringLiteral("PORT"));
    // An explicit PORT wins and the server keeps any ":port" text; a PORT that is no number gives
    // 0. Without PORT, "SERVER=db1:1433" gives server "db1" and port 1433.
    if (!port.isEmpty()) {
        t.port = port.toInt();
    } else {
        QString host;
        int number = 0;
        if (splitHostPort(t.server, host, number)) {
            t.server = host;
            t.port = number;
        }
    }
    return t;
}

QString ConnectionTarget::odbcConnectString() const
{
    const bool hasPort = HasConnectionKey(pairs, QStringLiteral("PORT"));
    QStringList pieces;
    // Pairs are written back with their own keys and order; the result has no trailing ";".
    for (const auto &[key, value] : pairs) {
        if (sameKey(key, QLatin1String("DRIVER"))) {
            QString name = value;
            name.replace(QLatin1Char('}'), QLatin1String("}}"));
            pieces << key + QLatin1String("={") + name + QLatin1Char('}');
            continue;
        }
        QString host;
        int number = 0;
        // The split is skipped when a PORT key exists, so a port is never given twice.
        if (sameKey(key, QLatin1String("SERVER")) && !hasPort && splitHostPort(value, host, number)) {
            pieces << key + QLatin1Char('=') + OdbcValue(host);
            pieces << QStringLiteral("PORT=%1").arg(number);
            continue;
        }
        pieces << key + QLatin1Char('=') + OdbcValue(value);
    }
    // driver is set only when the string had a DRIVER key; an explicit TDS_Version is left as
    // given.
    if (driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive)
        && !HasConnectionKey(pairs, QStringLiteral("TDS_Version")))
        pieces << QStringLiteral("TDS_Version=7.4");
    return pieces.join(QLatin1Char(';'));
}

} // namespace zira
