/*
 * Maps message kinds and result codes to the titles, icons, captions and button order a dialog
 * needs. StderrMessageSink builds on them: it prints through MessageTitle and picks its answer
 * from ButtonResults.
 */
#include "common/message.h"

#include <QList>
#include <cstdio>

namespace zira {

static const char *const kAppTitle = "ZIR - Assistente de Importação";

// Kinds 0 to 3 have titles of their own; 4 (Custom) and any other value fall to the application
// title.
QString MessageTitle(int kind)
{
    switch (kind) {
    case 0: return QStringLiteral("Atenção");
    case 1: return QStringLiteral("Erro");
    case 2: return QStringLiteral("Informação");
    case 3: return QStringLiteral("Confirmação");
    default: return QString::fromUtf8(kAppTitle);
    }
}

// Kind 4 shares the exclamation icon of kind 0; any value above 4 gets no icon.
MessageIcon MessageIconFor(int kind)
{
    switch (kind) {
    case 0: return MessageIcon::Exclamation;
    case 1: return MessageIcon::Stop;
    case 2: return MessageIcon::Information;
    case 3: return MessageIcon::Question;
    case 4: return MessageIcon::Exclamation;
    default: return MessageIcon::None;
    }
}

QString ButtonCaption(int resultCode)
{
    // The array is indexed by result code, so MsgResult::OK (1) reads "OK" and YesToAll (10) reads
    // the last entry; slot 0 is never returned.
    static const char *const captions[] = {"",      "OK",  "Cancelar", "Abortar",        "Repetir", "Ignorar",
                                           "Sim",   "Não", "Todos",    "Não para todos", "Sim para todos"};
    if (resultCode < 1 || resultCode > 10)
        return {};
    return QString::fromUtf8(captions[resultCode]);
}

QList<int> ButtonResults(MessageButtons buttons)
{
    // Bit order of the set: Yes, No, OK, Cancel, Abort, Retry, Ignore, All, NoToAll, YesToAll.
    static const std::pair<MessageButtons, int> order[] = {
        {Btn::Yes, MsgResult::Yes},       {Btn::No, MsgResult::No},         {Btn::OK, MsgResult::OK},
        {Btn::Cancel, MsgResult::Cancel}, {Btn::Abort, MsgResult::Abort},   {Btn::Retry, MsgResult::Retry},
        {Btn::Ignore, MsgResult::Ignore}, {Btn::All, MsgResult::All},       {Btn::NoToAll, MsgResult::NoToAll},
        {Btn::YesToAll, MsgResult::YesToAll}};
    QList<int> out;
    // Help (1024) has no entry in the table, so it never yields a result code.
    for (const auto &[bit, code] : order)
        if (buttons & bit)
            out << code;
    return out;
}

QString ErrorMessage(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

int StderrMessageSink::ExibeMensagem(const QString &text, MessageKind kind, MessageButtons buttons, int)
{
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(MessageTitle(int(kind))), qUtf8Printable(text));
    const QList<int> results = ButtonResults(buttons);
    // Example: Yes|No|Cancel has no OK, so Yes (6) is returned. An empty set returns OK though no
    // button offered it. The help context is ignored.
    for (int preferred : {MsgResult::OK, MsgResult::Yes, MsgResult::Ignore})
        if (results.contains(preferred))
            return preferred;
    return results.isEmpty() ? MsgResult::OK : results.first();
}

} // namespace zira
