// Reads arbitrary text as the web service's reply to the update check. The
// flag that says the program is up to date is set only by a reply that says
// so, and a reply that says nothing leaves the state as it was.
// Seeds: tests/fixtures/web
#include "net/web.h"

#include <cstdio>
#include <cstdlib>

using namespace zira;

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_web_reply: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString reply = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const bool before : {false, true}) {
        bool upToDate = before;
        const UpdateCheck result = AvaliaAtualizacao(reply, QStringLiteral("3.0.0.0"), upToDate);
        switch (result.state) {
        case UpdateCheck::State::Checking:
            check(upToDate == before, "a reply without an answer changed the flag");
            check(result.published.isEmpty(), "a published version without an answer");
            check(!result.error.isEmpty(), "no answer and no reason");
            break;
        case UpdateCheck::State::Newer:
            check(result.checkingText == result.published + QStringLiteral(" disponível!"),
                  "a newer version not announced by its number");
            break;
        case UpdateCheck::State::Current:
            check(upToDate, "an up-to-date reply left the flag unset");
            check(result.checkingText.isEmpty(), "an up-to-date reply still shows a state text");
            break;
        }
    }
    return 0;
}
