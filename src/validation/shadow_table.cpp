#include "validation/shadow_table.h"

#include "db/database.h"
#include "db/sqlite_statement.h"

#include <QRegularExpression>

#include <sqlite3.h>

namespace zira {

namespace {

QString quoted(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

void run(Database &db, const QString &sql)
{
    SqliteStatement(db, sql).exec();
}

} // namespace

void ShadowTable::create(Database &db, const QString &table)
{
    discard();
    SqliteStatement q(db, QStringLiteral("SELECT type, sql FROM main.sqlite_master WHERE tbl_name = ?1 COLLATE NOCASE "
                                         "AND type IN ('table', 'index') AND sql IS NOT NULL ORDER BY type = 'index'"));
    q.bindText(1, table);
    QStringList statements;
    bool autoIncrement = false;
    static const QRegularExpression createTable(QStringLiteral("^\\s*CREATE\\s+TABLE\\s+"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression createIndex(QStringLiteral("^(\\s*CREATE\\s+(UNIQUE\\s+)?INDEX\\s+)"),
                                                QRegularExpression::CaseInsensitiveOption);
    while (q.step()) {
        QString sql = q.text(1);
        if (q.text(0) == u"table") {
            autoIncrement = sql.contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive);
            sql.replace(createTable, QStringLiteral("CREATE TEMP TABLE "));
        } else {
            sql.replace(createIndex, QStringLiteral("\\1temp."));
        }
        statements << sql;
    }
    q.reset();
    if (statements.isEmpty())
        throw DbError(QStringLiteral("Tabela %1 não encontrada.").arg(table));
    m_db = &db;
    m_table = table;
    for (const QString &sql : statements)
        run(db, sql);
    // New auto-numbers go on from the stored table's, as after emptying it.
    if (autoIncrement) {
        SqliteStatement seq(db, QStringLiteral("INSERT INTO temp.sqlite_sequence (name, seq) SELECT name, seq "
                                               "FROM main.sqlite_sequence WHERE name = ?1 COLLATE NOCASE"));
        seq.bindText(1, table);
        seq.exec();
    }
}

void ShadowTable::swapIn()
{
    if (!m_db)
        return;
    Database &db = *m_db;
    TransactionGuard guard(db);
    run(db, QStringLiteral("DELETE FROM main.%1").arg(quoted(m_table)));
    // Same definition on both sides: the engine copies the rows and index
    // entries as they are stored, without decoding them.
    run(db, QStringLiteral("INSERT INTO main.%1 SELECT * FROM temp.%1").arg(quoted(m_table)));
    dropCopy();
    guard.commit();
    m_db = nullptr;
}

void ShadowTable::discard()
{
    if (!m_db)
        return;
    try {
        dropCopy();
    } catch (const std::exception &) {
        // The copy goes with the connection at the latest.
    }
    m_db = nullptr;
}

void ShadowTable::dropCopy()
{
    const QString sql = QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(quoted(m_table));
    try {
        run(*m_db, sql);
    } catch (const DbError &) {
        // A table cannot be dropped while a statement of the connection is
        // half-way through its rows. None of them can go on over the rows
        // just replaced: they start again from the first when stepped.
        sqlite3 *h = m_db->sqliteHandle();
        if (!h)
            throw;
        for (sqlite3_stmt *s = sqlite3_next_stmt(h, nullptr); s; s = sqlite3_next_stmt(h, s)) {
            if (sqlite3_stmt_busy(s))
                sqlite3_reset(s);
        }
        run(*m_db, sql);
    }
}

} // namespace zira
