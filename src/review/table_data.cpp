/*
 * Checks and empties staging tables one name at a time through the data module's scratch query and
 * command helpers. Each failure is reported to the sink as an error with an OK button.
 */
#include "review/table_data.h"

#include "common/message.h"
#include "zir/tdados.h"

#include <QSqlQuery>

namespace zira {

QStringList TablesWithRecords(TDados &dados, const QStringList &tableNames, MessageSink &sink)
{
    QStringList out;
    for (const QString &table : tableNames) {
        try {
            QSqlQuery &count = dados.SQLTmp(QStringLiteral("SELECT COUNT(*) AS NumRecs\nFROM ") + table);
            if (count.next() && count.value(0).toLongLong() > 0)
                out << table;
        } catch (const std::exception &e) {
            sink.ExibeMensagem(ErrorMessage(e), MessageKind::Error, Btn::OK);
        }
    }
    return out;
}

int DeleteTableRecords(TDados &dados, const QStringList &tables, MessageSink &sink)
{
    int emptied = 0;
    for (const QString &table : tables) {
        try {
            dados.SQLCmd(QStringLiteral("DELETE FROM ") + table);
        } catch (const std::exception &e) {
            sink.ExibeMensagem(ErrorMessage(e), MessageKind::Error, Btn::OK);
            break;
        }
        // This is reached only after SQLCmd returns, so a failed DELETE is not counted.
        ++emptied;
    }
    return emptied;
}

} // namespace zira
