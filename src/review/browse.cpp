#include "review/browse.h"

#include "common/message.h"
#include "db/database.h"
#include "schema/schema.h"
#include "zir/catalogue.h"
#include "zir/query_dataset.h"
#include "zir/tdados.h"

#include <QCollator>
#include <QLocale>
#include <QSet>

#include <sqlite3.h>

namespace zira {

namespace {

constexpr const char *kFoldFunction = "zira_fold";
constexpr const char *kCollation = "zira_pt_br";

// The folding of a typed search: every letter without case, accented ones
// too (SQLite's NOCASE folds only A-Z). The needle is folded the same way.
QString foldText(const QString &text)
{
    return text.toCaseFolded();
}

void foldFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    if (!text) {
        sqlite3_result_null(context);
        return;
    }
    const int length = sqlite3_value_bytes(argv[0]);
    bool ascii = true;
    bool upper = false;
    for (int i = 0; i < length && ascii; ++i) {
        ascii = static_cast<unsigned char>(text[i]) < 0x80;
        upper = upper || (text[i] >= 'A' && text[i] <= 'Z');
    }
    if (ascii && !upper) {
        sqlite3_result_text(context, text, length, SQLITE_TRANSIENT);
        return;
    }
    // Most staging text is ASCII: fold it in place of a round trip through UTF-16.
    QByteArray folded;
    if (ascii) {
        folded = QByteArray(text, length).toLower();
    } else {
        folded = foldText(QString::fromUtf8(text, length)).toUtf8();
    }
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

// Registers the folding function on the staging connection once: it lives
// as long as that connection.
void ensureFoldFunction(Database &db)
{
    sqlite3 *handle = db.sqliteHandle();
    if (!handle)
        throw DataError(QStringLiteral("A busca precisa de um banco de dados de preparação em arquivo local."));
    sqlite3_stmt *probe = nullptr;
    const QByteArray probeSql = QByteArray("SELECT ") + kFoldFunction + "('')";
    const int found = sqlite3_prepare_v2(handle, probeSql.constData(), -1, &probe, nullptr);
    sqlite3_finalize(probe);
    if (found == SQLITE_OK)
        return;
    int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
#ifdef SQLITE_INNOCUOUS
    flags |= SQLITE_INNOCUOUS;
#endif
    if (sqlite3_create_function_v2(handle, kFoldFunction, 1, flags, nullptr, foldFunction, nullptr, nullptr, nullptr)
        != SQLITE_OK)
        throw DataError(QString::fromUtf8(sqlite3_errmsg(handle)));
}

// Text as a Brazilian reader orders it: accents and letter case after the
// letters they sit on ("Ânia" with the A's, not after Z as NOCASE puts it).
int portugueseCompare(void *collator, int lengthA, const void *a, int lengthB, const void *b)
{
    return static_cast<const QCollator *>(collator)->compare(QString::fromUtf8(static_cast<const char *>(a), lengthA),
                                                             QString::fromUtf8(static_cast<const char *>(b), lengthB));
}

// Registers the collation on the staging connection once: it lives as long
// as that connection, which frees the collator with it. The list of the
// connection's collations tells (a statement naming an unknown one may still
// prepare).
void ensureCollation(Database &db)
{
    sqlite3 *handle = db.sqliteHandle();
    if (!handle)
        throw DataError(QStringLiteral("A ordenação precisa de um banco de dados de preparação em arquivo local."));
    sqlite3_stmt *list = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(handle, "PRAGMA collation_list", -1, &list, nullptr) == SQLITE_OK) {
        while (!found && sqlite3_step(list) == SQLITE_ROW) {
            const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(list, 1));
            found = name && qstrcmp(name, kCollation) == 0;
        }
    }
    sqlite3_finalize(list);
    if (found)
        return;
    auto *collator = new QCollator(QLocale(QLocale::Portuguese, QLocale::Brazil));
    if (sqlite3_create_collation_v2(handle, kCollation, SQLITE_UTF8, collator, portugueseCompare,
                                    [](void *c) { delete static_cast<QCollator *>(c); })
        != SQLITE_OK) {
        delete collator;
        throw DataError(QString::fromUtf8(sqlite3_errmsg(handle)));
    }
}

QString quoted(const QString &name)
{
    return QuoteName(name, Dialect::SQLite);
}

// A staging table as the schema stores it: its name and columns.
struct StoredTable {
    QString name;
    QStringList columns;

    // The column of that name as stored (letter case ignored); "" when none.
    QString column(const QString &field) const
    {
        for (const QString &c : columns) {
            if (c.compare(field, Qt::CaseInsensitive) == 0)
                return c;
        }
        return {};
    }
};

// Empty name when the staging database has no such table.
StoredTable storedTable(Database &db, const QString &tableName)
{
    StoredTable t;
    try {
        for (const QString &name : db.userTables()) {
            if (name.compare(tableName, Qt::CaseInsensitive) == 0) {
                t.name = name;
                break;
            }
        }
        if (!t.name.isEmpty()) {
            for (const ColumnInfo &c : db.columns(t.name))
                t.columns.append(c.name);
        }
    } catch (const DbError &e) {
        throw DataError(e.message());
    }
    return t;
}

StoredTable requireTable(Database &db, const QString &tableName)
{
    StoredTable t = storedTable(db, tableName);
    if (t.name.isEmpty() || t.columns.isEmpty())
        throw DataError(QStringLiteral("Tabela %1 não encontrada no banco de dados.").arg(tableName));
    return t;
}

QString requireColumn(const StoredTable &t, const QString &field)
{
    const QString c = t.column(field);
    if (c.isEmpty())
        throw DataError(QStringLiteral("Campo %1 não encontrado na tabela %2.").arg(field, t.name));
    return c;
}

// The fields of a table as the data module's dataset has them (catalogue
// order and labels), the stored ones only; a table outside the catalogue
// gives its columns.
QList<FieldDef> storedFields(TDados &dados, const StoredTable &t)
{
    QList<FieldDef> defs;
    const StagingTable *dataset = dados.GetTTable(QStringLiteral("Tab") + t.name);
    if (dataset && dataset->isOpen())
        defs = dataset->fields();
    else if (const TableDef *def = FindTable(t.name))
        defs = def->fields;
    QList<FieldDef> out;
    for (const FieldDef &f : std::as_const(defs)) {
        const QString c = t.column(f.name);
        if (!f.lookup && !c.isEmpty()) {
            out.append(f);
            out.last().name = c;
        }
    }
    if (defs.isEmpty()) {
        for (const QString &c : t.columns) {
            FieldDef f;
            f.name = c;
            out.append(f);
        }
    }
    return out;
}

// The order the table's own dataset shows: its sort order, then its key.
QStringList tableOrder(TDados &dados, const StoredTable &t)
{
    QStringList order;
    const StagingTable *dataset = dados.GetTTable(QStringLiteral("Tab") + t.name);
    if (dataset && dataset->isOpen())
        order = dataset->sortOrder();
    else if (const TableDef *def = FindTable(t.name))
        order = def->sortOrder;
    order += dados.GetPKFields(t.name);
    return order;
}

} // namespace

QList<BrowseField> BrowseFields(TDados &dados, const QString &tableName)
{
    const StoredTable t = storedTable(dados.ConexaoBD(), tableName);
    QList<BrowseField> out;
    if (t.name.isEmpty())
        return out;
    for (const FieldDef &f : storedFields(dados, t)) {
        if (f.visible)
            out.append({f.name, f.displayLabel()});
    }
    return out;
}

BrowseSort NextBrowseSort(const BrowseSort &current, const QString &field)
{
    if (field.isEmpty())
        return current;
    // Whole names compared: "pro_Codigo" is not the column "pro_CodBarras" begins with.
    if (current.field.compare(field, Qt::CaseInsensitive) == 0)
        return {field, !current.descending};
    return {field, false};
}

std::unique_ptr<QueryDataset> OpenBrowseQuery(TDados &dados, const QString &tableName, const BrowseFilter &filter,
                                              const BrowseSort &sort)
{
    Database &db = dados.ConexaoBD();
    const StoredTable t = requireTable(db, tableName);
    const QList<FieldDef> fields = storedFields(dados, t);

    QStringList select;
    for (const FieldDef &f : fields)
        select.append(quoted(f.name));

    QString sql = QStringLiteral("SELECT ") + select.join(QStringLiteral(", ")) + QStringLiteral("\nFROM ")
        + quoted(t.name);
    QVariantMap params;
    const QString filterColumn = filter.enabled && !filter.field.isEmpty() ? requireColumn(t, filter.field) : QString();
    if (!filterColumn.isEmpty() && !filter.value.isEmpty()) {
        ensureFoldFunction(db);
        // instr() rather than LIKE: "%" and "_" typed by the user are plain text.
        sql += QStringLiteral("\nWHERE instr(%1(%2), :valor) > 0")
                   .arg(QString::fromLatin1(kFoldFunction), quoted(filterColumn));
        params.insert(QStringLiteral(":valor"), foldText(filter.value));
    }

    QStringList order;
    QSet<QString> ordered;
    const auto orderBy = [&](const QString &column, bool descending, bool portuguese = false) {
        if (column.isEmpty() || ordered.contains(column.toLower()))
            return;
        ordered.insert(column.toLower());
        order.append(quoted(column) + (portuguese ? QStringLiteral(" COLLATE ") + QLatin1String(kCollation) : QString())
                     + (descending ? QStringLiteral(" DESC") : QString()));
    };
    // The column the user sorts by reads as a person reads it; the table's
    // own order behind it stays the engine's.
    if (!sort.field.isEmpty()) {
        ensureCollation(db);
        orderBy(requireColumn(t, sort.field), sort.descending, true);
    }
    orderBy(filterColumn, false);
    for (const QString &key : tableOrder(dados, t))
        orderBy(t.column(key), false);
    if (order.isEmpty())
        order.append(QStringLiteral("rowid"));
    sql += QStringLiteral("\nORDER BY ") + order.join(QStringLiteral(", "));

    auto query = std::make_unique<QueryDataset>(db, QStringLiteral("SQLTmp"));
    query->setKnownFields(fields);
    query->setSql(sql, params);
    query->open();
    dados.GetFieldsDisplay(*query, t.name);
    return query;
}

QString RecordCountCaption(int count)
{
    if (count >= 2)
        return QStringLiteral("%1 registros selecionados").arg(count);
    if (count == 1)
        return QStringLiteral("apenas 1 registro selecionado");
    return QStringLiteral("nenhum registro selecionado");
}

} // namespace zira
