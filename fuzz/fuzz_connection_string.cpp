// Reads arbitrary text as a connection string: the pairs it splits into must
// come back the same when written again in either grammar, a masked string
// must give no password, and reading the target and its ODBC string must not
// fail whatever the text.
// Seeds: tests/fixtures/connection
#include "db/connection_target.h"

#include <cstdio>
#include <cstdlib>

using namespace zira;

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_connection_string: %s\n", what);
        std::abort();
    }
}

bool isPasswordKey(const QString &key)
{
    return key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0
        || key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    bool unclosed = false;
    const ConnectionPairs pairs = ParseConnectionString(text, &unclosed);

    QString odbc, oledb;
    for (const auto &[key, value] : pairs) {
        check(!key.isEmpty() && key == key.trimmed(), "a key is empty or has outer blanks");
        odbc += key + QLatin1Char('=') + OdbcValue(value) + QLatin1Char(';');
        oledb += key + QLatin1Char('=') + OledbValue(value) + QLatin1Char(';');
    }
    bool again = true;
    check(ParseConnectionString(odbc, &again) == pairs && !again, "pairs written with OdbcValue read back otherwise");
    check(ParseConnectionString(oledb, &again) == pairs && !again, "pairs written with OledbValue read back otherwise");

    // Masking may take in more than the value (text after a closing mark),
    // but every password the string gives starts with the mask.
    for (const auto &[key, value] : ParseConnectionString(MaskPasswords(text))) {
        if (isPasswordKey(key))
            check(value.isEmpty() || value.startsWith(QLatin1String("***")), "a password survives masking");
    }

    const ConnectionTarget target = ParseConnectionTarget(text);
    check(target.error.isEmpty() != unclosed, "an unclosed value and the target's error disagree");
    check(target.pairs == pairs, "the target holds other pairs");
    (void)target.odbcConnectString();
    return 0;
}
