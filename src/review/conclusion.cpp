/*
 * Builds what the conclusion page lists: for each requested table, its display name and whether
 * the staging database holds any of its records, plus how many columns the check list takes.
 * ConclusionTables reads the stored table names once and matches each requested name to them
 * without regard to case. It counts only under the stored spelling, quoted for the connection's
 * engine. A failed listing or count becomes the entry's error instead of an exception.
 */
#include "review/conclusion.h"

#include "common/message.h"
#include "schema/schema.h"
#include "zir/catalogue.h"
#include "zir/tdados.h"

#include <QSqlQuery>

namespace zira {

namespace {

// Maps the connection's engine to the quoting dialect: backticks for MySQL, double quotes for the
// embedded engine, brackets for any other.
Dialect dialectOf(const Database &db)
{
    switch (db.engine()) {
    case Engine::MySQL: return Dialect::MySQL;
    case Engine::Embedded: return Dialect::SQLite;
    default: return Dialect::Access; // [name] is SQL Server's quoting too
    }
}

// Returns the position of the first name equal to `name` with letter case ignored, or -1 when
// there is none.
qsizetype indexWithoutCase(const QStringList &names, const QString &name)
{
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

QList<ConclusionEntry> ConclusionTables(TDados &dados, const QStringList &tableNames)
{
    Database &db = dados.ConexaoBD();
    QList<ConclusionEntry> out;
    out.reserve(tableNames.size());
    QStringList stored;
    QString schemaError;
    try {
        stored = db.userTables();
    } catch (const std::exception &e) {
        schemaError = ErrorMessage(e);
    }
    for (const QString &name : tableNames) {
        ConclusionEntry entry;
        entry.table = name;
        entry.displayName = FullTableName(name);
        // Only a name the staging schema holds reaches the statement, as stored.
        const qsizetype at = indexWithoutCase(stored, name);
        // A failed table listing gives every entry the same message, so the page still lists each
        // table.
        if (!schemaError.isEmpty()) {
            entry.error = schemaError;
        } else if (at < 0) {
            entry.error = QStringLiteral("Tabela %1 não encontrada no banco de dados.").arg(name);
        } else {
            try {
                QSqlQuery q = db.select(QStringLiteral("SELECT COUNT(*) AS NumRecs\nFROM ")
                                        + QuoteName(stored[at], dialectOf(db)));
                entry.hasRecords = q.next() && q.value(0).toLongLong() > 0;
            } catch (const std::exception &e) {
                entry.error = ErrorMessage(e);
            }
        }
        out.append(entry);
    }
    return out;
}

// For example, 3 entries give 3 columns, 4 to 10 give 2, and 11 or more give 3.
int CheckListColumns(qsizetype entries)
{
    return entries == 3 || entries >= 11 ? 3 : 2;
}

} // namespace zira
