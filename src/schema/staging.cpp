#include "schema/staging.h"

#include "common/text.h"
#include "common/version.h"
#include "db/connection.h"
#include "schema/version_steps.h"
#include "zira_version.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlRecord>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <optional>

namespace zira {

namespace {

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool containsName(const QStringList &list, const QString &name)
{
    return list.contains(name, Qt::CaseInsensitive);
}

SchemaStatementHook &statementHook()
{
    static SchemaStatementHook hook;
    return hook;
}

// Every statement that changes the database during creation and upgrade goes
// through here, so that a test can stop the work between any two of them.
int change(Database &db, const QString &sql, const QVariantMap &params = {})
{
    if (statementHook())
        statementHook()(sql);
    return db.exec(sql, params);
}

// BIT values come back as numbers, texts or single bytes depending on the
// driver; a byte 0x00 must read as false.
bool asBool(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return false;
    if (v.typeId() == QMetaType::QByteArray) {
        const QByteArray b = v.toByteArray();
        for (char c : b)
            if (c != 0 && c != '0')
                return true;
        return false;
    }
    if (v.typeId() == QMetaType::QString) {
        // MySQL's native driver gives a BIT(1) as one character of value 0 or 1.
        const QString raw = v.toString();
        if (raw.size() == 1 && raw[0].unicode() <= 1)
            return raw[0].unicode() == 1;
        const QString s = raw.trimmed();
        return !(s.isEmpty() || s == QLatin1String("0") || sameName(s, QStringLiteral("false")));
    }
    return v.toBool();
}

// A table name that may be written into SQL: one the schema data knows or
// one the database lists. Anything else is refused.
void requireKnownTable(Database &db, const QString &table)
{
    if (IsSchemaTableName(table) || db.hasTable(table))
        return;
    throw DbError(QStringLiteral("Nome de tabela desconhecido: \"%1\".").arg(table));
}

void requireKnownColumn(Database &db, const QString &table, const QString &column)
{
    requireKnownTable(db, table);
    if (IsSchemaColumnName(table, column))
        return;
    for (const ColumnInfo &c : db.columns(table))
        if (sameName(c.name, column))
            return;
    throw DbError(QStringLiteral("Nome de coluna desconhecido: \"%1.%2\".").arg(table, column));
}

// The version text stored in Parametros. A value that is not text (a BLOB)
// cannot be a version: it is refused with a readable message.
QString versionText(const QVariant &v)
{
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = v.toByteArray();
        const QString text = QString::fromUtf8(bytes);
        bool printable = text.toUtf8() == bytes;
        for (const QChar c : text)
            printable = printable && c.isPrint();
        if (!printable)
            throw ConversionError(QStringLiteral("A versão gravada em Parametros não é um texto, e sim %1 bytes binários.")
                                      .arg(bytes.size()));
        return text.trimmed();
    }
    return v.toString().trimmed();
}

struct StoredVersion {
    bool hasRow = false;
    QString text; // trimmed; empty for NULL
};

StoredVersion readStoredVersion(Database &db)
{
    StoredVersion out;
    QSqlQuery q = db.select(QStringLiteral("SELECT Versao_Corrente FROM Parametros"));
    if (q.next()) {
        out.hasRow = true;
        out.text = versionText(q.value(0));
    }
    return out;
}

// ComparaVersao reads four parts; a stored version with more ("3.0.0.0.1")
// equal in those four was written by a later program and counts as newer.
QString compareStored(const QString &stored, const QString &systemVersion)
{
    const QString cmp = ComparaVersao(stored, systemVersion);
    if (cmp != QLatin1String("EQ"))
        return cmp;
    const QStringList parts = QString(stored).remove(QRegularExpression(QStringLiteral(R"(\.\s*$)"))).split(QLatin1Char('.'));
    for (qsizetype i = 4; i < parts.size(); ++i)
        if (parts[i].trimmed().toLongLong() != 0)
            return QStringLiteral("GT");
    return cmp;
}

// ---- the embedded engine: a table as it stands, and its rebuild ----------

QString sqliteTableSql(Database &db, const QString &table)
{
    QSqlQuery q = db.select(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = :name COLLATE NOCASE"),
                            {{QStringLiteral("name"), table}});
    return q.next() ? q.value(0).toString() : QString();
}

TableSchema readSqliteTable(Database &db, const QString &table)
{
    TableSchema t;
    const QString sql = sqliteTableSql(db, table);
    if (sql.isEmpty())
        throw DbError(QStringLiteral("Tabela %1 não encontrada.").arg(table));
    static const QRegularExpression nameRe(QStringLiteral(R"(^\s*CREATE\s+TABLE\s+["`\[]?(\w+))"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto nm = nameRe.match(sql);
    t.name = nm.hasMatch() ? nm.captured(1) : table;

    QList<QPair<int, QString>> keyColumns;
    QSqlQuery q = db.select(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(:t)"),
                            {{QStringLiteral("t"), t.name}});
    while (q.next()) {
        SchemaColumn c;
        c.name = q.value(0).toString();
        c.type = q.value(1).toString();
        c.notNull = q.value(2).toInt() != 0;
        c.defaultValue = q.value(3).isNull() ? QString() : q.value(3).toString();
        if (q.value(4).toInt() > 0)
            keyColumns << qMakePair(q.value(4).toInt(), c.name);
        t.columns << c;
    }
    std::sort(keyColumns.begin(), keyColumns.end());

    static const QRegularExpression pkNameRe(QStringLiteral(R"(CONSTRAINT\s+["`\[]?(\w+)["`\]]?\s+PRIMARY\s+KEY)"),
                                             QRegularExpression::CaseInsensitiveOption);
    const auto pkName = pkNameRe.match(sql);
    if (keyColumns.size() == 1 && !pkName.hasMatch()) {
        t.column(keyColumns.first().second)->primaryKey = true;
    } else if (!keyColumns.isEmpty()) {
        SchemaConstraint k;
        k.kind = SchemaConstraint::PrimaryKey;
        k.name = pkName.hasMatch() ? pkName.captured(1) : QStringLiteral("PK_") + t.name;
        for (const auto &p : keyColumns)
            k.columns << p.second;
        t.constraints << k;
    }
    if (keyColumns.size() == 1 && sql.contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive)) {
        SchemaColumn *id = t.column(keyColumns.first().second);
        id->identity = QStringLiteral("IDENTITY(1, 1)");
    }

    // Foreign keys, named as written in the table's statement.
    static const QRegularExpression fkNameRe(
        QStringLiteral(R"(CONSTRAINT\s+["`\[]?(\w+)["`\]]?\s+FOREIGN\s+KEY\s*\(\s*["`\[]?(\w+))"),
        QRegularExpression::CaseInsensitiveOption);
    QHash<QString, QString> fkNames;
    for (auto it = fkNameRe.globalMatch(sql); it.hasNext();) {
        const auto m = it.next();
        fkNames.insert(m.captured(2).toLower(), m.captured(1));
    }
    QSqlQuery f = db.select(
        QStringLiteral("SELECT id, \"table\", \"from\", \"to\" FROM pragma_foreign_key_list(:t) ORDER BY id, seq"),
        {{QStringLiteral("t"), t.name}});
    int lastId = -1;
    while (f.next()) {
        if (f.value(0).toInt() != lastId) {
            lastId = f.value(0).toInt();
            SchemaConstraint k;
            k.kind = SchemaConstraint::ForeignKey;
            k.refTable = f.value(1).toString();
            k.name = fkNames.value(f.value(2).toString().toLower(),
                                   QStringLiteral("FK_%1_%2").arg(t.name, k.refTable));
            t.constraints << k;
        }
        t.constraints.last().columns << f.value(2).toString();
        t.constraints.last().refColumns << f.value(3).toString();
    }
    return t;
}

// SQLite cannot alter a column or a constraint in place: the table is created
// anew under a temporary name, the rows copied, the old table dropped and the
// new one renamed. Runs inside the caller's transaction.
void rebuildSqliteTable(Database &db, const TableSchema &before, TableSchema after)
{
    const QString finalName = before.name;
    after.name = finalName + QLatin1String("_zira_rebuild");
    change(db, QStringLiteral("DROP TABLE IF EXISTS ") + after.name);
    change(db, RenderCreateTable(after, Dialect::SQLite));
    QStringList common;
    for (const SchemaColumn &c : after.columns)
        if (before.column(c.name))
            common << c.name;
    const QString list = common.join(QLatin1String(", "));
    change(db, QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(after.name, list, finalName));
    change(db, QStringLiteral("DROP TABLE ") + finalName);
    change(db, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(after.name, finalName));
}

// ---- comparing a database with the schema data ---------------------------

// A declared type in the form an engine reports it: upper case, no blanks,
// MySQL without display widths and with its own names for REAL and BIT.
QString canonicalType(QString type, Dialect dialect)
{
    type = type.toUpper().remove(QLatin1Char(' '));
    if (dialect == Dialect::MySQL) {
        static const QRegularExpression width(QStringLiteral(R"(^(TINYINT|SMALLINT|MEDIUMINT|INT|INTEGER|BIGINT|BIT)\(\d+\))"));
        type.replace(width, QStringLiteral("\\1"));
        if (type == QLatin1String("INTEGER"))
            return QStringLiteral("INT");
        if (type == QLatin1String("REAL"))
            return QStringLiteral("DOUBLE");
        if (type == QLatin1String("MONEY"))
            return QStringLiteral("DECIMAL(19,4)");
    } else if (dialect == Dialect::Access) {
        static const QRegularExpression textSize(QStringLiteral(R"(^(N?TEXT)\(-?\d+\)$)"));
        type.replace(textSize, QStringLiteral("\\1"));
    }
    return type;
}

// What the engine reports as a column's type once the schema's column exists.
QString expectedType(const TableSchema &table, const SchemaColumn &column, Dialect dialect)
{
    if (dialect == Dialect::SQLite && !column.identity.isEmpty() && table.identityIsSoleKey())
        return QStringLiteral("INTEGER");
    return canonicalType(DialectType(column.type, dialect), dialect);
}

// A default as SQL text in one form: "((0))", "'0'", "b'0'", "0.0000" all read 0.
QString canonicalDefault(QString value)
{
    value = value.trimmed();
    while (value.size() >= 2 && value.startsWith(QLatin1Char('(')) && value.endsWith(QLatin1Char(')')))
        value = value.mid(1, value.size() - 2).trimmed();
    if (value.startsWith(QLatin1String("b'"), Qt::CaseInsensitive))
        value.remove(0, 1);
    if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
        value = value.mid(1, value.size() - 2);
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? QString::number(number) : value;
}

const ColumnInfo *findColumnInfo(const QList<ColumnInfo> &columns, const QString &name)
{
    for (const ColumnInfo &c : columns)
        if (sameName(c.name, name))
            return &c;
    return nullptr;
}

QStringList keyOf(const QList<ColumnInfo> &columns)
{
    QList<ColumnInfo> key = columns;
    key.removeIf([](const ColumnInfo &c) { return c.pkPosition <= 0; });
    std::stable_sort(key.begin(), key.end(), [](const ColumnInfo &a, const ColumnInfo &b) { return a.pkPosition < b.pkPosition; });
    QStringList out;
    for (const ColumnInfo &c : key)
        out << c.name;
    return out;
}

bool sameNames(const QStringList &a, const QStringList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameName(a[i], b[i]))
            return false;
    return true;
}

// Foreign keys of a table by name.
QStringList foreignKeys(Database &db, const QString &table)
{
    QStringList out;
    switch (db.engine()) {
    case Engine::Embedded:
        for (const SchemaConstraint &k : readSqliteTable(db, table).constraints)
            if (k.kind == SchemaConstraint::ForeignKey)
                out << k.name;
        return out;
    case Engine::MySQL: {
        QSqlQuery q = db.select(QStringLiteral("SELECT CONSTRAINT_NAME FROM information_schema.TABLE_CONSTRAINTS "
                                               "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :t AND "
                                               "CONSTRAINT_TYPE = 'FOREIGN KEY'"),
                                {{QStringLiteral("t"), table}});
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    default: {
        QSqlQuery q = db.select(QStringLiteral("SELECT CONSTRAINT_NAME FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS "
                                               "WHERE TABLE_NAME = :t AND CONSTRAINT_TYPE = 'FOREIGN KEY'"),
                                {{QStringLiteral("t"), table}});
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    }
}

// Indexes of a table besides its primary key, with their columns in order.
QList<SchemaIndex> readIndexes(Database &db, const QString &table)
{
    QList<SchemaIndex> out;
    auto add = [&out](const QString &name, bool unique, const QString &column) {
        if (out.isEmpty() || !sameName(out.last().name, name)) {
            SchemaIndex x;
            x.name = name;
            x.unique = unique;
            out << x;
        }
        out.last().columns << column;
    };
    switch (db.engine()) {
    case Engine::Embedded: {
        QList<QPair<QString, bool>> names;
        QSqlQuery q = db.select(QStringLiteral("SELECT name, \"unique\" FROM pragma_index_list(:t) WHERE origin = 'c'"),
                                {{QStringLiteral("t"), table}});
        while (q.next())
            names << qMakePair(q.value(0).toString(), q.value(1).toInt() != 0);
        q.finish();
        for (const auto &n : names) {
            QSqlQuery c = db.select(QStringLiteral("SELECT name FROM pragma_index_info(:i) ORDER BY seqno"),
                                    {{QStringLiteral("i"), n.first}});
            while (c.next())
                add(n.first, n.second, c.value(0).toString());
        }
        return out;
    }
    case Engine::MySQL: {
        QSqlQuery q = db.select(QStringLiteral("SELECT INDEX_NAME, NON_UNIQUE, COLUMN_NAME FROM information_schema.STATISTICS "
                                               "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :t AND INDEX_NAME <> 'PRIMARY' "
                                               "ORDER BY INDEX_NAME, SEQ_IN_INDEX"),
                                {{QStringLiteral("t"), table}});
        while (q.next())
            add(q.value(0).toString(), q.value(1).toInt() == 0, q.value(2).toString());
        return out;
    }
    case Engine::SQLServer: {
        QSqlQuery q = db.select(QStringLiteral("SELECT i.name, i.is_unique, c.name FROM sys.indexes i "
                                               "JOIN sys.tables t ON t.object_id = i.object_id "
                                               "JOIN sys.index_columns ic ON ic.object_id = i.object_id AND ic.index_id = i.index_id "
                                               "JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id "
                                               "WHERE t.name = :t AND i.is_primary_key = 0 ORDER BY i.name, ic.key_ordinal"),
                                {{QStringLiteral("t"), table}});
        while (q.next())
            add(q.value(0).toString(), q.value(1).toInt() != 0, q.value(2).toString());
        return out;
    }
    default:
        return out;
    }
}

const SchemaIndex *findIndex(const QList<SchemaIndex> &indexes, const QString &name)
{
    for (const SchemaIndex &x : indexes)
        if (sameName(x.name, name))
            return &x;
    return nullptr;
}

bool sameIndex(const SchemaIndex &a, const SchemaIndex &b)
{
    return a.unique == b.unique && sameNames(a.columns, b.columns);
}

QString describe(const QStringList &names)
{
    return QLatin1Char('(') + names.join(QLatin1String(", ")) + QLatin1Char(')');
}

void compareTable(Database &db, const TableSchema &want, Dialect dialect, QStringList &out)
{
    const QString &t = want.name;
    const QList<ColumnInfo> have = db.columns(t);
    for (const SchemaColumn &c : want.columns) {
        const ColumnInfo *h = findColumnInfo(have, c.name);
        const QString where = t + QLatin1Char('.') + c.name;
        if (!h) {
            out << QStringLiteral("Coluna %1 ausente.").arg(where);
            continue;
        }
        const QString type = expectedType(want, c, dialect);
        if (canonicalType(h->declaredType, dialect) != type)
            out << QStringLiteral("Coluna %1: tipo %2, esperado %3.").arg(where, h->declaredType, type);
        if (h->notNull != c.notNull)
            out << QStringLiteral("Coluna %1: %2, esperado %3.")
                       .arg(where, QLatin1String(h->notNull ? "NOT NULL" : "NULL"), QLatin1String(c.notNull ? "NOT NULL" : "NULL"));
        const bool wantDefault = !c.defaultValue.isEmpty();
        if (wantDefault != h->hasDefault
            || (wantDefault && canonicalDefault(h->defaultValue) != canonicalDefault(c.defaultValue)))
            out << QStringLiteral("Coluna %1: valor padrão \"%2\", esperado \"%3\".")
                       .arg(where, h->hasDefault ? h->defaultValue : QString(), c.defaultValue);
        const bool wantAuto = !c.identity.isEmpty() && (dialect != Dialect::SQLite || want.identityIsSoleKey());
        if (h->autoIncrement != wantAuto)
            out << QStringLiteral("Coluna %1: %2numeração automática.").arg(where, (wantAuto ? QStringLiteral("sem ") : QStringLiteral("com ")));
    }
    for (const ColumnInfo &h : have)
        if (!want.column(h.name))
            out << QStringLiteral("Coluna %1.%2 não prevista.").arg(t, h.name);

    const QStringList key = keyOf(have);
    if (!sameNames(key, want.primaryKey()))
        out << QStringLiteral("Tabela %1: chave primária %2, esperada %3.").arg(t, describe(key), describe(want.primaryKey()));

    QStringList wantForeign;
    for (const SchemaConstraint &k : want.constraints)
        if (k.kind == SchemaConstraint::ForeignKey)
            wantForeign << k.name;
    const QStringList haveForeign = foreignKeys(db, t);
    for (const QString &k : wantForeign)
        if (!containsName(haveForeign, k))
            out << QStringLiteral("Tabela %1: chave estrangeira %2 ausente.").arg(t, k);
    for (const QString &k : haveForeign)
        if (!containsName(wantForeign, k))
            out << QStringLiteral("Tabela %1: chave estrangeira %2 não prevista.").arg(t, k);

    if (!want.indexes.isEmpty()) {
        const QList<SchemaIndex> haveIndexes = readIndexes(db, t);
        for (const SchemaIndex &x : want.indexes) {
            const SchemaIndex *h = findIndex(haveIndexes, x.name);
            if (!h)
                out << QStringLiteral("Tabela %1: índice %2 ausente.").arg(t, x.name);
            else if (!sameIndex(*h, x))
                out << QStringLiteral("Tabela %1: índice %2 %3%4, esperado %5%6.")
                           .arg(t, x.name, (h->unique ? QStringLiteral("único ") : QString()), describe(h->columns),
                                (x.unique ? QStringLiteral("único ") : QString()), describe(x.columns));
        }
    }
}

// ---- the upgrade ------------------------------------------------------------

class Upgrade {
public:
    explicit Upgrade(Database &db) : m_db(db), m_dialect(DialectOf(db)), m_onSqlServer(db.engine() == Engine::SQLServer) {}

    // Runs the actions; with a filter only what concerns those tables. Every
    // action is first checked against the database and skipped when already
    // done, so that a run interrupted anywhere (server DDL commits at once)
    // can simply run again.
    void run(const QList<StepAction> &actions, const QString &stepVersion, const QStringList *filter = nullptr)
    {
        for (qsizetype i = 0; i < actions.size(); ++i)
            runAction(actions, i, stepVersion, filter);
    }

    // Creates OpcoesExtras when missing and moves the settings still found in
    // Opcoes into it. Returns whether OpcoesExtras was created now.
    bool prelude(const QString &storedVersion);

    void ensureIndexes(const QList<TableSchema> &tables);

private:
    bool concerns(const QString &table, const QStringList *filter) const
    {
        return !filter || containsName(*filter, table);
    }
    bool guardHolds(const StepAction &g, const QStringList *filter);
    bool pending(const QList<StepAction> &siblings, qsizetype index, const QStringList *filter);
    bool anyPending(const QList<StepAction> &actions, const QStringList *filter);
    void runAction(const QList<StepAction> &siblings, qsizetype index, const QString &stepVersion,
                   const QStringList *filter);
    bool columnIsAsDefined(const StepAction &a);
    bool hasDefault(const QString &table, const QString &column);
    void addColumn(const StepAction &a);
    void alterColumn(const StepAction &a);
    void dropConstraint(const StepAction &a);
    void addPrimaryKey(const StepAction &a);
    void discountMigration();
    void passwordConversion(const QString &stepVersion);
    void moveToExtras(const QStringList &columns);

    Database &m_db;
    Dialect m_dialect;
    bool m_onSqlServer;
};

bool isColumnGuard(GuardKind kind)
{
    return kind == GuardKind::ColumnMissing || kind == GuardKind::ColumnPresent || kind == GuardKind::NotOfType
           || kind == GuardKind::NotOfSize;
}

// The SQL Server statement that gives a column its default: "ALTER TABLE T
// ADD DEFAULT v FOR c" -> T, c.
bool parseAddDefault(const QString &sql, QString &table, QString &column)
{
    static const QRegularExpression re(QStringLiteral(R"(^ALTER TABLE (\w+) ADD DEFAULT \S+ FOR (\w+)$)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(sql);
    if (!m.hasMatch())
        return false;
    table = m.captured(1);
    column = m.captured(2);
    return true;
}

bool Upgrade::guardHolds(const StepAction &g, const QStringList *filter)
{
    // Bringing a re-created table to shape: a probe of another table says
    // nothing about the new one, so its group applies.
    const bool probeOwnTable = concerns(g.table, filter);
    switch (g.guard) {
    case GuardKind::ColumnMissing:
        return !probeOwnTable || !ExisteCampo(m_db, g.table, g.column);
    case GuardKind::ColumnPresent:
        return !probeOwnTable || ExisteCampo(m_db, g.table, g.column);
    case GuardKind::NotOfType:
        return !probeOwnTable || !CampoTemTipo(m_db, g.table, g.column, g.fieldType);
    case GuardKind::NotOfSize:
        return !probeOwnTable || !CampoTemTamanho(m_db, g.table, g.column, g.size);
    case GuardKind::TableExists:
        return !filter && m_db.hasTable(g.table);
    case GuardKind::ConstraintExists:
        return probeOwnTable && ExisteConstraint(m_db, g.table, g.children.value(0).name);
    case GuardKind::SqlServerOnly:
        return m_onSqlServer;
    }
    return false;
}

bool Upgrade::hasDefault(const QString &table, const QString &column)
{
    const QList<ColumnInfo> columns = m_db.columns(table);
    const ColumnInfo *c = findColumnInfo(columns, column);
    return c && c->hasDefault;
}

// Whether the column already has the type, nullability and default the
// action gives it.
bool Upgrade::columnIsAsDefined(const StepAction &a)
{
    const QList<ColumnInfo> columns = m_db.columns(a.table);
    const ColumnInfo *c = findColumnInfo(columns, a.column);
    if (!c)
        return false;
    if (canonicalType(c->declaredType, m_dialect) != canonicalType(DialectType(a.definition.type, m_dialect), m_dialect)
        || c->notNull != a.definition.notNull)
        return false;
    // SQL Server keeps the default apart: its own statement checks it.
    if (a.definition.defaultValue.isEmpty() || m_onSqlServer)
        return true;
    return c->hasDefault && canonicalDefault(c->defaultValue) == canonicalDefault(a.definition.defaultValue);
}

// Whether an action still has something to do. Data statements and the two
// conversions never count: they follow the schema actions of their group.
bool Upgrade::pending(const QList<StepAction> &siblings, qsizetype index, const QStringList *filter)
{
    const StepAction &a = siblings[index];
    if (a.kind == ActionKind::Guard)
        return guardHolds(a, filter) ? anyPending(a.children, filter)
                                     : isColumnGuard(a.guard) && anyPending(a.children, filter);
    if (a.kind == ActionKind::DiscountMigration || a.kind == ActionKind::PasswordConversion || !concerns(a.table, filter))
        return false;
    switch (a.kind) {
    case ActionKind::AddColumn:
        return !ExisteCampo(m_db, a.table, a.column);
    case ActionKind::DropColumn:
        return ExisteCampo(m_db, a.table, a.column);
    case ActionKind::AlterColumn:
        return !columnIsAsDefined(a)
               || (m_onSqlServer && !a.addDefault.isEmpty() && !hasDefault(a.table, a.column));
    case ActionKind::DropConstraint: {
        if (!ExisteConstraint(m_db, a.table, a.name))
            return false;
        // A key dropped only to be added again after a change of its columns
        // needs dropping only while one of those changes is still to come.
        for (qsizetype j = index + 1; j < siblings.size(); ++j) {
            const StepAction &later = siblings[j];
            if (later.kind == ActionKind::AddPrimaryKey && sameName(later.name, a.name) && sameName(later.table, a.table)) {
                for (qsizetype k = index + 1; k < j; ++k)
                    if (pending(siblings, k, filter))
                        return true;
                return !sameNames(m_db.primaryKey(a.table), later.columns);
            }
        }
        return true;
    }
    case ActionKind::AddPrimaryKey:
        return !sameNames(m_db.primaryKey(a.table), a.columns);
    case ActionKind::DropTable:
        return m_db.hasTable(a.table);
    case ActionKind::Statement: {
        QString table, column;
        return m_onSqlServer && parseAddDefault(a.sql, table, column) && !hasDefault(table, column);
    }
    default:
        return false;
    }
}

bool Upgrade::anyPending(const QList<StepAction> &actions, const QStringList *filter)
{
    for (qsizetype i = 0; i < actions.size(); ++i)
        if (pending(actions, i, filter))
            return true;
    return false;
}

void Upgrade::runAction(const QList<StepAction> &siblings, qsizetype index, const QString &stepVersion,
                        const QStringList *filter)
{
    const StepAction &a = siblings[index];
    switch (a.kind) {
    case ActionKind::Guard:
        // A column guard tells whether its group was begun; a group begun
        // and then interrupted still has its remaining actions done.
        if (guardHolds(a, filter) || (isColumnGuard(a.guard) && anyPending(a.children, filter)))
            run(a.children, stepVersion, filter);
        return;
    case ActionKind::DiscountMigration:
        if (!filter)
            discountMigration();
        return;
    case ActionKind::PasswordConversion:
        if (!filter)
            passwordConversion(stepVersion);
        return;
    case ActionKind::Statement: {
        if (!concerns(a.table, filter))
            return;
        QString table, column;
        if (parseAddDefault(a.sql, table, column) && !pending(siblings, index, filter))
            return;
        change(m_db, a.sql, a.params);
        return;
    }
    default:
        break;
    }
    if (!pending(siblings, index, filter)) {
        // A server commits a new column before its first value: a run stopped
        // in between left it NULL, and this one, redoing the step, fills it.
        if (a.kind == ActionKind::AddColumn && a.setsValue && !filter && m_dialect != Dialect::SQLite)
            change(m_db, QStringLiteral("UPDATE %1 SET %2 = :%2 WHERE %2 IS NULL").arg(a.table, a.column),
                   {{a.column, a.value}});
        return;
    }
    switch (a.kind) {
    case ActionKind::AddColumn:
        addColumn(a);
        break;
    case ActionKind::DropColumn:
        change(m_db, QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(a.table, a.column));
        break;
    case ActionKind::AlterColumn:
        alterColumn(a);
        break;
    case ActionKind::DropConstraint:
        dropConstraint(a);
        break;
    case ActionKind::AddPrimaryKey:
        addPrimaryKey(a);
        break;
    case ActionKind::DropTable:
        change(m_db, QStringLiteral("DROP TABLE ") + a.table);
        break;
    default:
        break;
    }
}

void Upgrade::addColumn(const StepAction &a)
{
    if (m_dialect == Dialect::Access) {
        const QStringList statements = ServerStatements(a, m_onSqlServer);
        change(m_db, statements.first());
    } else {
        change(m_db, QStringLiteral("ALTER TABLE %1 ADD %2 %3").arg(a.table, a.column, ColumnClause(a.definition, m_dialect)));
    }
    if (a.setsValue)
        change(m_db, QStringLiteral("UPDATE %1 SET %2 = :%2").arg(a.table, a.column), {{a.column, a.value}});
}

void Upgrade::alterColumn(const StepAction &a)
{
    switch (m_dialect) {
    case Dialect::Access: {
        if (!columnIsAsDefined(a)) {
            if (a.removeDefault)
                RemoveDefault(m_db, a.column, a.table);
            change(m_db, ServerStatements(a, m_onSqlServer).first());
        }
        // The default is a constraint of its own there, checked on its own.
        if (m_onSqlServer && !a.addDefault.isEmpty() && !hasDefault(a.table, a.column))
            change(m_db, a.addDefault);
        return;
    }
    case Dialect::MySQL:
        change(m_db, QStringLiteral("ALTER TABLE %1 MODIFY %2 %3").arg(a.table, a.column, ColumnClause(a.definition, m_dialect)));
        return;
    case Dialect::SQLite: {
        const TableSchema before = readSqliteTable(m_db, a.table);
        TableSchema after = before;
        SchemaColumn *c = after.column(a.column);
        if (!c)
            throw DbError(QStringLiteral("Coluna %1 não encontrada na tabela %2.").arg(a.column, a.table));
        c->type = a.definition.type;
        c->notNull = a.definition.notNull;
        if (!a.definition.defaultValue.isEmpty())
            c->defaultValue = a.definition.defaultValue;
        c->identity.clear();
        rebuildSqliteTable(m_db, before, after);
        return;
    }
    }
}

void Upgrade::dropConstraint(const StepAction &a)
{
    switch (m_dialect) {
    case Dialect::Access:
        change(m_db, ServerStatements(a, m_onSqlServer).first());
        return;
    case Dialect::MySQL:
        // MySQL names every primary key PRIMARY; the ZIR names say which kind it is.
        if (a.name.startsWith(QLatin1String("PK_"), Qt::CaseInsensitive))
            change(m_db, QStringLiteral("ALTER TABLE %1 DROP PRIMARY KEY").arg(a.table));
        else
            change(m_db, QStringLiteral("ALTER TABLE %1 DROP FOREIGN KEY %2").arg(a.table, a.name));
        return;
    case Dialect::SQLite: {
        const TableSchema before = readSqliteTable(m_db, a.table);
        TableSchema after = before;
        bool found = false;
        for (qsizetype i = 0; i < after.constraints.size(); ++i) {
            if (sameName(after.constraints[i].name, a.name)) {
                after.constraints.removeAt(i);
                found = true;
                break;
            }
        }
        if (!found && a.name.startsWith(QLatin1String("PK_"), Qt::CaseInsensitive)) {
            // A key written inline on its column.
            for (SchemaColumn &c : after.columns)
                if (c.primaryKey) {
                    c.primaryKey = false;
                    found = true;
                }
        }
        if (!found)
            throw DbError(QStringLiteral("Restrição %1 não encontrada na tabela %2.").arg(a.name, a.table));
        if (after.primaryKey().isEmpty())
            for (SchemaColumn &c : after.columns)
                c.identity.clear(); // no key left to carry SQLite's auto-number
        rebuildSqliteTable(m_db, before, after);
        return;
    }
    }
}

void Upgrade::addPrimaryKey(const StepAction &a)
{
    if (m_dialect != Dialect::SQLite) {
        change(m_db, ServerStatements(a, m_onSqlServer).first());
        return;
    }
    const TableSchema before = readSqliteTable(m_db, a.table);
    if (!before.primaryKey().isEmpty())
        throw DbError(QStringLiteral("A tabela %1 já tem chave primária.").arg(a.table));
    TableSchema after = before;
    SchemaConstraint k;
    k.kind = SchemaConstraint::PrimaryKey;
    k.name = a.name;
    k.columns = a.columns;
    after.constraints.prepend(k);
    rebuildSqliteTable(m_db, before, after);
}

void Upgrade::discountMigration()
{
    if (!ExisteCampo(m_db, QStringLiteral("Opcoes"), QStringLiteral("opc_Desconto"))
        || !ExisteCampo(m_db, QStringLiteral("Opcoes"), QStringLiteral("opc_DescontoCondicao")))
        return;
    QSqlQuery q = m_db.select(QStringLiteral("SELECT * FROM Opcoes"));
    QSqlRecord row;
    if (q.next())
        row = q.record();
    auto value = [&row](const char *name) { return asBool(row.value(QString::fromLatin1(name))); };
    const bool desconto = value("opc_Desconto");
    const bool condicao = value("opc_DescontoCondicao");
    if (desconto && condicao) {
        change(m_db, QStringLiteral("UPDATE Opcoes SET opc_DescontoFinanceiro = :opc_DescontoFinanceiro, "
                                 "opc_EditaDescFinanceiro = :opc_EditaDescFinanceiro, "
                                 "opc_LimitaDescFinanceiro = :opc_LimitaDescFinanceiro, "
                                 "opc_SenhaDescFinanceiro = :opc_SenhaDescFinanceiro"),
                  {{QStringLiteral("opc_DescontoFinanceiro"), true},
                   {QStringLiteral("opc_EditaDescFinanceiro"), value("opc_DescontoInformado")},
                   {QStringLiteral("opc_LimitaDescFinanceiro"), value("opc_DescontoFaixa")},
                   {QStringLiteral("opc_SenhaDescFinanceiro"), value("opc_DescontoSenha")}});
    } else if (desconto) {
        change(m_db, QStringLiteral("UPDATE Opcoes SET opc_DescontoComercial = :opc_DescontoComercial, "
                                 "opc_EditaDescComercial = :opc_EditaDescComercial, "
                                 "opc_LimitaDescComercial = :opc_LimitaDescComercial, "
                                 "opc_SenhaDescComercial = :opc_SenhaDescComercial"),
                  {{QStringLiteral("opc_DescontoComercial"), true},
                   {QStringLiteral("opc_EditaDescComercial"), value("opc_DescontoInformado")},
                   {QStringLiteral("opc_LimitaDescComercial"), false},
                   {QStringLiteral("opc_SenhaDescComercial"), value("opc_DescontoSenha")}});
    }
}

void Upgrade::passwordConversion(const QString &stepVersion)
{
    // On a server the decoding and the step's version are committed together,
    // so a later open can never decode the same passwords twice. The embedded
    // engine already runs the whole upgrade in one transaction.
    std::optional<TransactionGuard> tx;
    if (!m_db.inTransaction())
        tx.emplace(m_db);
    QList<QPair<QVariant, QString>> rows;
    QSqlQuery q = m_db.select(QStringLiteral("SELECT sen_Codigo, sen_Senha FROM Senhas"));
    while (q.next())
        rows << qMakePair(q.value(0), q.value(1).toString());
    q.finish();
    for (const auto &r : rows)
        change(m_db, QStringLiteral("UPDATE Senhas SET sen_Senha = :sen_Senha WHERE sen_Codigo = :sen_Codigo"),
                  {{QStringLiteral("sen_Senha"), DecodificaBase64(r.second)}, {QStringLiteral("sen_Codigo"), r.first}});
    if (tx) {
        change(m_db, QStringLiteral("UPDATE Parametros SET Versao_Corrente = :Versao_Corrente"),
                  {{QStringLiteral("Versao_Corrente"), stepVersion}});
        tx->commit();
    }
}

void Upgrade::moveToExtras(const QStringList &columns)
{
    QSqlQuery q = m_db.select(QStringLiteral("SELECT %1 FROM Opcoes").arg(columns.join(QLatin1String(", "))));
    if (q.next()) {
        QVariantMap params;
        for (int i = 0; i < columns.size(); ++i)
            params.insert(columns[i], q.value(i));
        q.finish();
        QSqlQuery has = m_db.select(QStringLiteral("SELECT COUNT(*) FROM OpcoesExtras"));
        const bool hasRow = has.next() && has.value(0).toLongLong() > 0;
        has.finish();
        QStringList pairs, placeholders;
        for (const QString &c : columns) {
            pairs << c + QLatin1String(" = :") + c;
            placeholders << QLatin1Char(':') + c;
        }
        if (hasRow)
            change(m_db, QLatin1String("UPDATE OpcoesExtras SET ") + pairs.join(QLatin1String(", ")), params);
        else
            change(m_db, QStringLiteral("INSERT INTO OpcoesExtras (%1) VALUES (%2)")
                             .arg(columns.join(QLatin1String(", ")), placeholders.join(QLatin1String(", "))),
                   params);
    } else {
        q.finish();
    }
    for (const QString &c : columns)
        change(m_db, QStringLiteral("ALTER TABLE Opcoes DROP COLUMN ") + c);
}

bool Upgrade::prelude(const QString &storedVersion)
{
    bool created = false;
    if (!m_db.hasTable(QStringLiteral("OpcoesExtras"))) {
        // In the shape of the stored version: the steps still to come add the
        // rest, and the table needs nothing else should this run stop here.
        for (const TableSchema &t : SchemaAtVersion(storedVersion, m_onSqlServer))
            if (t.name == OpcoesExtrasTable().name)
                change(m_db, RenderCreateTable(t, m_dialect));
        created = true;
    }
    // Column by column, so that a move interrupted half-way (each server DDL
    // commits on its own) is finished by the next open: the values of the
    // columns still in Opcoes are copied again, then those columns dropped.
    // An Opcoes that lost its OpcoesExtras after the move keeps working.
    QStringList present;
    const QList<ColumnInfo> opcoes = m_db.columns(QStringLiteral("Opcoes"));
    for (const QString &c : CompanyColumns() + ExportColumns())
        if (findColumnInfo(opcoes, c))
            present << c;
    if (!present.isEmpty())
        moveToExtras(present);
    if (!findColumnInfo(opcoes, QStringLiteral("opc_UsaEmbMaster"))) {
        change(m_db, QStringLiteral("ALTER TABLE Opcoes ADD opc_UsaEmbMaster BIT NULL"));
        change(m_db, QStringLiteral("UPDATE Opcoes SET opc_UsaEmbMaster = :opc_UsaEmbMaster"),
               {{QStringLiteral("opc_UsaEmbMaster"), false}});
    }
    return created;
}

// Declared indexes that a table lacks are added; a unique one first drops the
// duplicates it would refuse, keeping the newest row of each group.
void Upgrade::ensureIndexes(const QList<TableSchema> &tables)
{
    for (const TableSchema &t : tables) {
        if (t.indexes.isEmpty() || !m_db.hasTable(t.name))
            continue;
        const QList<SchemaIndex> have = readIndexes(m_db, t.name);
        for (const SchemaIndex &x : t.indexes) {
            const SchemaIndex *h = findIndex(have, x.name);
            if (h && sameIndex(*h, x))
                continue;
            if (h)
                change(m_db, m_dialect == Dialect::SQLite ? QStringLiteral("DROP INDEX %1").arg(x.name)
                                                         : QStringLiteral("DROP INDEX %1 ON %2").arg(x.name, t.name));
            const QStringList key = t.primaryKey();
            if (x.unique && key.size() == 1) {
                QStringList notNull;
                for (const QString &c : x.columns)
                    notNull << c + QLatin1String(" IS NOT NULL");
                change(m_db, QStringLiteral("DELETE FROM %1 WHERE %2 IN (SELECT %2 FROM (SELECT %2, ROW_NUMBER() OVER "
                                            "(PARTITION BY %3 ORDER BY %4) AS zira_n FROM %1 WHERE %5) zira_d "
                                            "WHERE zira_n > 1)")
                                 .arg(t.name, key.first(), x.columns.join(QLatin1String(", ")),
                                      x.newestFirst.join(QLatin1String(", ")), notNull.join(QLatin1String(" AND "))));
            }
            change(m_db, RenderCreateIndex(t.name, x, m_dialect));
        }
    }
}

// Whether the version of a completed step may be written as progress: not
// when an EQ step shares it, since a later open would then select that one.
bool stampable(const VersionStep &done)
{
    for (const VersionStep &s : VersionSteps())
        if (s.onEqual && NormalizaVersao(s.version) == NormalizaVersao(done.version))
            return false;
    return true;
}

// Foreign keys off while the embedded upgrade rebuilds parent tables; the
// setting only changes outside a transaction.
class ForeignKeysOff {
public:
    explicit ForeignKeysOff(Database &db) : m_db(db)
    {
        QSqlQuery q = m_db.select(QStringLiteral("PRAGMA foreign_keys"));
        m_wasOn = q.next() && q.value(0).toInt() != 0;
        q.finish();
        if (m_wasOn)
            m_db.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    }
    ~ForeignKeysOff()
    {
        if (m_wasOn) {
            try { m_db.exec(QStringLiteral("PRAGMA foreign_keys = ON")); } catch (...) {}
        }
    }

private:
    Database &m_db;
    bool m_wasOn = false;
};

// One upgrade at a time per MySQL database: a named lock of the server,
// waited for, and released when the upgrade ends (or its connection does).
class ServerUpgradeLock {
public:
    explicit ServerUpgradeLock(Database &db) : m_db(db)
    {
        if (db.engine() != Engine::MySQL)
            return;
        QSqlQuery d = db.select(QStringLiteral("SELECT DATABASE()"));
        const QString database = d.next() ? d.value(0).toString() : QString();
        d.finish();
        // The server takes names of at most 64 characters.
        m_name = QLatin1String("zirassist_upgrade_") + database;
        if (m_name.size() > 64)
            m_name = QLatin1String("zirassist_upgrade_")
                     + QString::fromLatin1(QCryptographicHash::hash(database.toUtf8(), QCryptographicHash::Sha1).toHex());
        QSqlQuery q = db.select(QStringLiteral("SELECT GET_LOCK(:name, :wait)"),
                                {{QStringLiteral("name"), m_name}, {QStringLiteral("wait"), WaitSeconds}});
        if (!q.next() || q.value(0).isNull() || q.value(0).toInt() != 1)
            throw DbError(QStringLiteral("Outra atualização do banco de dados %1 não terminou em %2 segundos; "
                                         "tente novamente mais tarde.")
                              .arg(database)
                              .arg(WaitSeconds));
        m_held = true;
    }
    ~ServerUpgradeLock()
    {
        if (!m_held)
            return;
        try {
            m_db.select(QStringLiteral("SELECT RELEASE_LOCK(:name)"), {{QStringLiteral("name"), m_name}});
        } catch (...) {
        }
    }
    ServerUpgradeLock(const ServerUpgradeLock &) = delete;
    ServerUpgradeLock &operator=(const ServerUpgradeLock &) = delete;

private:
    static constexpr int WaitSeconds = 300;
    Database &m_db;
    QString m_name;
    bool m_held = false;
};

// A lock of a file's folder, held while a missing embedded file is created:
// without it, a second process could delete the file the first one has just
// created and opened.
class DirectoryLock {
public:
    explicit DirectoryLock(const QString &filePath)
    {
        const QByteArray dir = QFile::encodeName(QFileInfo(filePath).absolutePath());
        m_fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~DirectoryLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    DirectoryLock(const DirectoryLock &) = delete;
    DirectoryLock &operator=(const DirectoryLock &) = delete;

private:
    int m_fd = -1;
};

// Creates a missing embedded file. It is made under another name and renamed
// into place, so that a process never opens it half made (still switching
// to the WAL journal), and under a lock of its folder, so that of processes
// opening the new file at once one creates it.
void createStagingFile(const QString &path)
{
    DirectoryLock lock(path);
    if (QFileInfo::exists(path))
        return;
    const QString building = path + QLatin1String(".zira-new");
    CreateAccessDatabase(building);
    // Journals of an earlier file of that name would be replayed into this one.
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
    if (!QFile::rename(building, path)) {
        QFile::remove(building);
        throw DbError(QLatin1String("Arquivo ") + path + QStringLiteral(" não pôde ser criado."));
    }
}

// Whether the stored version, when there is one, is newer than the program's.
// Throws ConversionError for a version that cannot be read.
bool storedIsNewer(Database &db, const QString &systemVersion)
{
    if (!db.hasTable(QStringLiteral("Parametros")))
        return false;
    const StoredVersion stored = readStoredVersion(db);
    return stored.hasRow && compareStored(stored.text, systemVersion) == QLatin1String("GT");
}

} // namespace

void SetSchemaStatementHook(SchemaStatementHook hook)
{
    statementHook() = std::move(hook);
}

Dialect DialectOf(const Database &db)
{
    switch (db.engine()) {
    case Engine::Embedded:
        return Dialect::SQLite;
    case Engine::MySQL:
        return Dialect::MySQL;
    default:
        return Dialect::Access;
    }
}

QString ProbeSql(const QString &table, const QString &connectionString, Engine engine)
{
    const bool mysql = connectionString.toUpper().contains(QLatin1String("MYSQL")) || engine == Engine::MySQL;
    const Dialect quoting = engine == Engine::Embedded ? Dialect::SQLite : mysql ? Dialect::MySQL : Dialect::Access;
    QString sql = QLatin1String("SELECT TOP 1 * FROM ") + QuoteName(table, quoting);
    if (mysql || engine == Engine::Embedded) {
        sql.remove(QLatin1String(" TOP 1"), Qt::CaseInsensitive);
        sql += QLatin1String(" LIMIT 1");
    }
    return sql;
}

bool ExisteCampo(Database &db, const QString &table, const QString &column)
{
    requireKnownTable(db, table);
    try {
        QSqlQuery q = db.select(ProbeSql(table, db.connectionString(), db.engine()));
        const bool found = q.record().indexOf(column) >= 0;
        q.finish();
        return found;
    } catch (const DbError &) {
        // Only a table that is not there means "absent"; any other failure
        // leaves the question unanswered.
        if (!db.hasTable(table))
            return false;
        throw;
    }
}

bool CampoTemTipo(Database &db, const QString &table, const QString &column, FieldType type)
{
    if (!ExisteCampo(db, table, column))
        return false;
    const QList<ColumnInfo> columns = db.columns(table);
    const ColumnInfo *c = findColumnInfo(columns, column);
    return c && ParseDeclaredType(c->declaredType).type == type;
}

bool CampoTemTamanho(Database &db, const QString &table, const QString &column, int size)
{
    if (!ExisteCampo(db, table, column))
        return false;
    const QList<ColumnInfo> columns = db.columns(table);
    const ColumnInfo *c = findColumnInfo(columns, column);
    return c && ParseDeclaredType(c->declaredType).size == size;
}

void RemoveDefault(Database &db, const QString &column, const QString &table)
{
    if (db.engine() != Engine::SQLServer)
        return;
    requireKnownColumn(db, table, column);
    QSqlQuery q = db.select(QStringLiteral(
                                "SELECT d.name FROM sys.tables t JOIN sys.default_constraints d ON d.parent_object_id = "
                                "t.object_id JOIN sys.columns c ON c.object_id = t.object_id AND c.column_id = "
                                "d.parent_column_id WHERE t.name = :TableName AND c.name = :ColumnName"),
                            {{QStringLiteral("TableName"), table}, {QStringLiteral("ColumnName"), column}});
    if (q.next()) {
        const QString name = q.value(0).toString();
        q.finish();
        change(db, QLatin1String("ALTER TABLE ") + QuoteName(table, Dialect::Access) + QLatin1String(" DROP CONSTRAINT ")
                       + QuoteName(name, Dialect::Access));
    }
}

bool ExisteConstraint(Database &db, const QString &table, const QString &name)
{
    // MySQL names every primary key PRIMARY, and SQLite may write a key on
    // its column without a name: a "PK_" name asks for the table's key.
    const bool primary = name.startsWith(QLatin1String("PK_"), Qt::CaseInsensitive);
    switch (db.engine()) {
    case Engine::Embedded: {
        if (primary && !db.primaryKey(table).isEmpty())
            return true;
        const QRegularExpression re(QStringLiteral(R"(CONSTRAINT\s+["`\[]?%1["`\]]?\s)").arg(QRegularExpression::escape(name)),
                                    QRegularExpression::CaseInsensitiveOption);
        return re.match(sqliteTableSql(db, table)).hasMatch();
    }
    case Engine::MySQL: {
        QSqlQuery q = db.select(QStringLiteral("SELECT CONSTRAINT_NAME FROM information_schema.TABLE_CONSTRAINTS "
                                               "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :t AND "
                                               "(CONSTRAINT_NAME = :n OR (:primary = 1 AND CONSTRAINT_TYPE = 'PRIMARY KEY'))"),
                                {{QStringLiteral("t"), table}, {QStringLiteral("n"), name},
                                 {QStringLiteral("primary"), primary ? 1 : 0}});
        return q.next();
    }
    default: {
        QSqlQuery q = db.select(QStringLiteral("SELECT CONSTRAINT_NAME FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS "
                                               "WHERE TABLE_NAME = :t AND CONSTRAINT_NAME = :n"),
                                {{QStringLiteral("t"), table}, {QStringLiteral("n"), name}});
        return q.next();
    }
    }
}

QStringList CriaTabelas(Database &db)
{
    const QStringList existing = db.userTables();
    const Dialect dialect = DialectOf(db);
    QStringList created;
    for (const TableSchema &t : BaseTables()) {
        if (containsName(existing, t.name))
            continue;
        change(db, RenderCreateTable(t, dialect));
        for (const SchemaIndex &x : t.indexes)
            change(db, RenderCreateIndex(t.name, x, dialect));
        created << t.name;
        if (t.name == QLatin1String("Parametros"))
            change(db, QStringLiteral("INSERT INTO Parametros(Versao_Corrente) VALUES(:Versao_Corrente)"),
                   {{QStringLiteral("Versao_Corrente"), QStringLiteral("0.0.0.0")}});
    }
    return created;
}

QString StoredSchemaVersion(Database &db)
{
    try {
        return readStoredVersion(db).text;
    } catch (const ConversionError &e) {
        throw DbError(e.message());
    }
}

QStringList SchemaDifferences(Database &db, const QString &version)
{
    const QString target = version.isEmpty() ? QString::fromLatin1(version::ProgramVersion) : version;
    const Dialect dialect = DialectOf(db);
    const bool onSqlServer = db.engine() == Engine::SQLServer;
    const QStringList tables = db.userTables();
    QStringList out;
    for (const TableSchema &t : SchemaAtVersion(target, onSqlServer)) {
        if (!containsName(tables, t.name)) {
            out << QStringLiteral("Tabela %1 ausente.").arg(t.name);
            continue;
        }
        compareTable(db, t, dialect, out);
    }
    for (const QString &t : ObsoleteTables())
        if (containsName(tables, t))
            out << QStringLiteral("Tabela obsoleta %1 ainda presente.").arg(t);
    return out;
}

bool AtualizaVersao(Database &db, const QString &systemVersion, bool &newer, const QStringList &newTables)
{
    newer = false;
    const bool embedded = db.engine() == Engine::Embedded;
    std::optional<ForeignKeysOff> fkOff;
    std::optional<TransactionGuard> tx;
    if (embedded && !db.inTransaction()) {
        fkOff.emplace(db);
        tx.emplace(db);
    }

    // The stored version is read and checked before anything is written, so
    // a newer version or a text that is not a version leaves the database as
    // it was.
    const StoredVersion storedRow = readStoredVersion(db);
    const QString stored = storedRow.hasRow ? storedRow.text : QStringLiteral("0.0.0.0");
    const QString comparison = compareStored(stored, systemVersion);
    for (const VersionStep &s : VersionSteps())
        StepSelected(s, stored); // every comparison checked before the first write
    if (comparison == QLatin1String("GT")) {
        newer = true;
        return false;
    }

    Upgrade upgrade(db);
    QStringList created = newTables;
    if (upgrade.prelude(stored))
        created << QStringLiteral("OpcoesExtras");
    if (!storedRow.hasRow)
        change(db, QStringLiteral("INSERT INTO Parametros(Versao_Corrente) VALUES(:Versao_Corrente)"),
               {{QStringLiteral("Versao_Corrente"), QStringLiteral("0.0.0.0")}});

    const bool onSqlServer = db.engine() == Engine::SQLServer;
    // Re-created tables get the shape of the steps the stored version no
    // longer selects.
    auto shapeCreated = [&](const QString &upTo) {
        if (created.isEmpty())
            return;
        for (const VersionStep &s : VersionSteps())
            if (!s.onEqual && ComparaVersao(s.version, upTo) != QLatin1String("GT"))
                upgrade.run(s.actions, s.version, &created);
    };

    // Without a version (no Parametros before this open, no row, an empty
    // value) a file already in the program's shape only needs its version
    // written: replaying every step on it would convert its data again.
    const bool versionLost = containsName(newTables, QStringLiteral("Parametros")) || stored.isEmpty() || !storedRow.hasRow;
    if (comparison == QLatin1String("EQ")) {
        shapeCreated(systemVersion);
    } else {
        bool knownShape = false;
        if (versionLost && newTables.size() < BaseTables().size()) {
            shapeCreated(systemVersion);
            upgrade.ensureIndexes(SchemaAtVersion(systemVersion, onSqlServer));
            knownShape = SchemaDifferences(db, systemVersion).isEmpty();
        }
        for (const VersionStep &s : VersionSteps()) {
            // A program knows no step beyond its own version.
            if (knownShape || ComparaVersao(s.version, systemVersion) == QLatin1String("GT"))
                break;
            if (!StepSelected(s, stored)) {
                // A table created now never went through the EQ step's repair.
                if (!created.isEmpty() && !s.onEqual && ComparaVersao(s.version, stored) != QLatin1String("GT"))
                    upgrade.run(s.actions, s.version, &created);
                continue;
            }
            upgrade.run(s.actions, s.version);
            if (!embedded && stampable(s))
                change(db, QStringLiteral("UPDATE Parametros SET Versao_Corrente = :Versao_Corrente"),
                       {{QStringLiteral("Versao_Corrente"), s.version}});
        }
    }
    upgrade.ensureIndexes(SchemaAtVersion(systemVersion, onSqlServer));

    // The result must be the schema data's: anything else is reported and
    // the version stays unwritten.
    const QStringList differences = SchemaDifferences(db, systemVersion);
    if (!differences.isEmpty())
        throw DbError(QStringLiteral("O banco de dados não ficou com a estrutura da versão %1:\n%2")
                          .arg(systemVersion, differences.join(QLatin1Char('\n'))));

    if (comparison != QLatin1String("EQ") || versionLost)
        change(db, QStringLiteral("UPDATE Parametros SET Versao_Corrente = :Versao_Corrente, Data_Atualizacao = :Data_Atualizacao"),
               {{QStringLiteral("Versao_Corrente"), systemVersion},
                {QStringLiteral("Data_Atualizacao"), QDateTime::currentDateTime()}});
    if (tx)
        tx->commit();
    return true;
}

bool AtualizaEstrutura(Database &db, const QString &systemVersion, bool &newer)
{
    newer = false;
    // A newer version is found before anything is locked, created or
    // changed; an unreadable one throws here, as early.
    if (storedIsNewer(db, systemVersion)) {
        newer = true;
        return false;
    }
    ServerUpgradeLock lock(db);
    std::optional<TransactionGuard> tx;
    if (db.engine() == Engine::Embedded)
        tx.emplace(db); // BEGIN IMMEDIATE: a second process waits here, then finds the work done
    // Another process may have written a newer version meanwhile.
    if (storedIsNewer(db, systemVersion)) {
        newer = true;
        return false;
    }
    const QStringList created = CriaTabelas(db);
    const bool ok = AtualizaVersao(db, systemVersion, newer, created);
    if (tx)
        tx->commit();
    return ok;
}

qint64 NextIdentityValue(Database &db, const QString &table, const QString &column)
{
    requireKnownColumn(db, table, column);
    const Dialect dialect = DialectOf(db);
    QSqlQuery q = db.select(QStringLiteral("SELECT MAX(%1) FROM %2").arg(QuoteName(column, dialect), QuoteName(table, dialect)));
    return (q.next() && !q.value(0).isNull() ? q.value(0).toLongLong() : 0) + 1;
}

static bool openAndUpgrade(Database &db, const QString &connectionString, const QString &createPath,
                           MessageSink &sink, bool &newer, bool *upToDate, const QString &systemVersion)
{
    newer = false;
    if (upToDate)
        *upToDate = false;
    try {
        db.close();
        if (!createPath.isEmpty() && !QFileInfo::exists(createPath))
            createStagingFile(createPath);
        db.open(connectionString);
        if (db.isOpen()) {
            const QString version = systemVersion.isEmpty() ? QString::fromLatin1(version::ProgramVersion)
                                                            : systemVersion;
            const bool ok = AtualizaEstrutura(db, version, newer);
            if (upToDate)
                *upToDate = ok;
            // Only a file this open may change gets the WAL journal.
            if (ok)
                db.useWalJournal();
        }
    } catch (const std::exception &e) {
        sink.Beep();
        sink.ExibeMensagem(ErrorMessage(e), MessageKind::Error, Btn::OK);
    }
    return db.isOpen();
}

bool OpenStaging(Database &db, const Providers &providers, const ConnectionFields &params, MessageSink &sink,
                 bool &newer, bool *upToDate, const QString &systemVersion)
{
    QString connectionString;
    try {
        connectionString = CreateStringConnection(providers, params);
    } catch (const std::exception &e) {
        newer = false;
        if (upToDate)
            *upToDate = false;
        sink.Beep();
        sink.ExibeMensagem(ErrorMessage(e), MessageKind::Error, Btn::OK);
        return db.isOpen();
    }
    const bool createFile = providers.HasJet40 && params.engine == EngineChoice::Access;
    return openAndUpgrade(db, connectionString, createFile ? params.database : QString(), sink, newer, upToDate,
                          systemVersion);
}

bool OpenStagingString(Database &db, const QString &connectionString, MessageSink &sink, bool &newer,
                       bool *upToDate, const QString &systemVersion)
{
    const ConnectionTarget target = ParseConnectionTarget(connectionString);
    const QString createPath = target.engine == Engine::Embedded ? target.filePath : QString();
    return openAndUpgrade(db, connectionString, createPath, sink, newer, upToDate, systemVersion);
}

} // namespace zira
