#include "schema/staging.h"

#include "common/text.h"
#include "common/version.h"
#include "db/connection.h"
#include "schema/version_steps.h"
#include "zira_version.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlRecord>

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
        const QString s = v.toString().trimmed();
        return !(s.isEmpty() || s == QLatin1String("0") || sameName(s, QStringLiteral("false")));
    }
    return v.toBool();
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
    db.exec(QStringLiteral("DROP TABLE IF EXISTS ") + after.name);
    db.exec(RenderCreateTable(after, Dialect::SQLite));
    QStringList common;
    for (const SchemaColumn &c : after.columns)
        if (before.column(c.name))
            common << c.name;
    const QString list = common.join(QLatin1String(", "));
    db.exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(after.name, list, finalName));
    db.exec(QStringLiteral("DROP TABLE ") + finalName);
    db.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(after.name, finalName));
}

// ---- the upgrade ------------------------------------------------------------

class Upgrade {
public:
    explicit Upgrade(Database &db) : m_db(db), m_dialect(DialectOf(db)), m_onSqlServer(db.engine() == Engine::SQLServer) {}

    // Runs the actions; with a filter only what concerns those tables.
    void run(const QList<StepAction> &actions, const QString &stepVersion, const QStringList *filter = nullptr)
    {
        for (const StepAction &a : actions)
            runAction(a, stepVersion, filter);
    }

    void prelude();

private:
    bool concerns(const QString &table, const QStringList *filter) const
    {
        return !filter || containsName(*filter, table);
    }
    bool guardHolds(const StepAction &g, const QStringList *filter);
    void runAction(const StepAction &a, const QString &stepVersion, const QStringList *filter);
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

void Upgrade::runAction(const StepAction &a, const QString &stepVersion, const QStringList *filter)
{
    switch (a.kind) {
    case ActionKind::Guard:
        if (guardHolds(a, filter))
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
    default:
        break;
    }
    if (!concerns(a.table, filter))
        return;
    switch (a.kind) {
    case ActionKind::AddColumn:
        if (!a.probed || !ExisteCampo(m_db, a.table, a.column))
            addColumn(a);
        break;
    case ActionKind::DropColumn:
        if (!a.probed || ExisteCampo(m_db, a.table, a.column))
            m_db.exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(a.table, a.column));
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
        m_db.exec(QStringLiteral("DROP TABLE ") + a.table);
        break;
    case ActionKind::Statement:
        m_db.exec(a.sql, a.params);
        break;
    default:
        break;
    }
}

void Upgrade::addColumn(const StepAction &a)
{
    if (m_dialect == Dialect::Access) {
        const QStringList statements = ServerStatements(a, m_onSqlServer);
        m_db.exec(statements.first());
    } else {
        m_db.exec(QStringLiteral("ALTER TABLE %1 ADD %2 %3")
                      .arg(a.table, a.column, ColumnClause(a.definition, m_dialect)));
    }
    if (a.setsValue)
        m_db.exec(QStringLiteral("UPDATE %1 SET %2 = :%2").arg(a.table, a.column), {{a.column, a.value}});
}

void Upgrade::alterColumn(const StepAction &a)
{
    switch (m_dialect) {
    case Dialect::Access:
        if (a.removeDefault)
            RemoveDefault(m_db, a.column, a.table);
        for (const QString &s : ServerStatements(a, m_onSqlServer))
            m_db.exec(s);
        return;
    case Dialect::MySQL:
        m_db.exec(QStringLiteral("ALTER TABLE %1 MODIFY %2 %3").arg(a.table, a.column, ColumnClause(a.definition, m_dialect)));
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
        m_db.exec(ServerStatements(a, m_onSqlServer).first());
        return;
    case Dialect::MySQL:
        // MySQL names every primary key PRIMARY; the ZIR names say which kind it is.
        if (a.name.startsWith(QLatin1String("PK_"), Qt::CaseInsensitive))
            m_db.exec(QStringLiteral("ALTER TABLE %1 DROP PRIMARY KEY").arg(a.table));
        else
            m_db.exec(QStringLiteral("ALTER TABLE %1 DROP FOREIGN KEY %2").arg(a.table, a.name));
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
        m_db.exec(ServerStatements(a, m_onSqlServer).first());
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
        m_db.exec(QStringLiteral("UPDATE Opcoes SET opc_DescontoFinanceiro = :opc_DescontoFinanceiro, "
                                 "opc_EditaDescFinanceiro = :opc_EditaDescFinanceiro, "
                                 "opc_LimitaDescFinanceiro = :opc_LimitaDescFinanceiro, "
                                 "opc_SenhaDescFinanceiro = :opc_SenhaDescFinanceiro"),
                  {{QStringLiteral("opc_DescontoFinanceiro"), true},
                   {QStringLiteral("opc_EditaDescFinanceiro"), value("opc_DescontoInformado")},
                   {QStringLiteral("opc_LimitaDescFinanceiro"), value("opc_DescontoFaixa")},
                   {QStringLiteral("opc_SenhaDescFinanceiro"), value("opc_DescontoSenha")}});
    } else if (desconto) {
        m_db.exec(QStringLiteral("UPDATE Opcoes SET opc_DescontoComercial = :opc_DescontoComercial, "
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
        m_db.exec(QStringLiteral("UPDATE Senhas SET sen_Senha = :sen_Senha WHERE sen_Codigo = :sen_Codigo"),
                  {{QStringLiteral("sen_Senha"), DecodificaBase64(r.second)}, {QStringLiteral("sen_Codigo"), r.first}});
    if (tx) {
        m_db.exec(QStringLiteral("UPDATE Parametros SET Versao_Corrente = :Versao_Corrente"),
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
            m_db.exec(QLatin1String("UPDATE OpcoesExtras SET ") + pairs.join(QLatin1String(", ")), params);
        else
            m_db.exec(QStringLiteral("INSERT INTO OpcoesExtras (%1) VALUES (%2)")
                          .arg(columns.join(QLatin1String(", ")), placeholders.join(QLatin1String(", "))),
                      params);
    } else {
        q.finish();
    }
    for (const QString &c : columns)
        m_db.exec(QStringLiteral("ALTER TABLE Opcoes DROP COLUMN ") + c);
}

void Upgrade::prelude()
{
    m_db.exec(RenderCreateTable(OpcoesExtrasTable(), m_dialect));
    // Only an Opcoes that still holds the company columns gives them up; one
    // that lost its OpcoesExtras after the move keeps working.
    if (ExisteCampo(m_db, QStringLiteral("Opcoes"), QStringLiteral("opc_Evento")))
        moveToExtras(CompanyColumns());
    if (ExisteCampo(m_db, QStringLiteral("Opcoes"), QStringLiteral("opc_Exp_Arquivo1")))
        moveToExtras(ExportColumns());
    if (!ExisteCampo(m_db, QStringLiteral("Opcoes"), QStringLiteral("opc_UsaEmbMaster"))) {
        m_db.exec(QStringLiteral("ALTER TABLE Opcoes ADD opc_UsaEmbMaster BIT NULL"));
        m_db.exec(QStringLiteral("UPDATE Opcoes SET opc_UsaEmbMaster = :opc_UsaEmbMaster"),
                  {{QStringLiteral("opc_UsaEmbMaster"), false}});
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

} // namespace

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
    QString sql = QLatin1String("SELECT TOP 1 * FROM ") + table;
    if (connectionString.toUpper().contains(QLatin1String("MYSQL")) || engine == Engine::MySQL
        || engine == Engine::Embedded) {
        sql.remove(QLatin1String(" TOP 1"), Qt::CaseInsensitive);
        sql += QLatin1String(" LIMIT 1");
    }
    return sql;
}

bool ExisteCampo(Database &db, const QString &table, const QString &column)
{
    try {
        QSqlQuery q = db.select(ProbeSql(table, db.connectionString(), db.engine()));
        const bool found = q.record().indexOf(column) >= 0;
        q.finish();
        return found;
    } catch (const DbError &) {
        return false;
    }
}

static const ColumnInfo *findColumn(const QList<ColumnInfo> &columns, const QString &name)
{
    for (const ColumnInfo &c : columns)
        if (sameName(c.name, name))
            return &c;
    return nullptr;
}

bool CampoTemTipo(Database &db, const QString &table, const QString &column, FieldType type)
{
    if (!ExisteCampo(db, table, column))
        return false;
    const QList<ColumnInfo> columns = db.columns(table);
    const ColumnInfo *c = findColumn(columns, column);
    return c && ParseDeclaredType(c->declaredType).type == type;
}

bool CampoTemTamanho(Database &db, const QString &table, const QString &column, int size)
{
    if (!ExisteCampo(db, table, column))
        return false;
    const QList<ColumnInfo> columns = db.columns(table);
    const ColumnInfo *c = findColumn(columns, column);
    return c && ParseDeclaredType(c->declaredType).size == size;
}

void RemoveDefault(Database &db, const QString &column, const QString &table)
{
    if (db.engine() != Engine::SQLServer)
        return;
    QSqlQuery q = db.select(QStringLiteral(
                                "SELECT d.name FROM sys.tables t JOIN sys.default_constraints d ON d.parent_object_id = "
                                "t.object_id JOIN sys.columns c ON c.object_id = t.object_id AND c.column_id = "
                                "d.parent_column_id WHERE t.name = :TableName AND c.name = :ColumnName"),
                            {{QStringLiteral("TableName"), table}, {QStringLiteral("ColumnName"), column}});
    if (q.next()) {
        const QString name = q.value(0).toString();
        q.finish();
        db.exec(QLatin1String("ALTER TABLE ") + table + QLatin1String(" ") + QLatin1String("DROP CONSTRAINT ") + name);
    }
}

bool ExisteConstraint(Database &db, const QString &table, const QString &name)
{
    try {
        switch (db.engine()) {
        case Engine::Embedded: {
            const QRegularExpression re(QStringLiteral(R"(CONSTRAINT\s+["`\[]?%1["`\]]?\s)")
                                            .arg(QRegularExpression::escape(name)),
                                        QRegularExpression::CaseInsensitiveOption);
            return re.match(sqliteTableSql(db, table)).hasMatch();
        }
        case Engine::MySQL: {
            QSqlQuery q = db.select(QStringLiteral("SELECT CONSTRAINT_NAME FROM information_schema.TABLE_CONSTRAINTS "
                                                   "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :t AND "
                                                   "CONSTRAINT_NAME = :n"),
                                    {{QStringLiteral("t"), table}, {QStringLiteral("n"), name}});
            return q.next();
        }
        default: {
            QSqlQuery q = db.select(QStringLiteral("SELECT CONSTRAINT_NAME FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS "
                                                   "WHERE TABLE_NAME = :t AND CONSTRAINT_NAME = :n"),
                                    {{QStringLiteral("t"), table}, {QStringLiteral("n"), name}});
            return q.next();
        }
        }
    } catch (const DbError &) {
        return false;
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
        db.exec(RenderCreateTable(t, dialect));
        created << t.name;
        if (t.name == QLatin1String("Parametros"))
            db.exec(QStringLiteral("INSERT INTO Parametros(Versao_Corrente) VALUES(:Versao_Corrente)"),
                    {{QStringLiteral("Versao_Corrente"), QStringLiteral("0.0.0.0")}});
    }
    return created;
}

QString StoredSchemaVersion(Database &db)
{
    QSqlQuery q = db.select(QStringLiteral("SELECT Versao_Corrente FROM Parametros"));
    return q.next() ? q.value(0).toString().trimmed() : QString();
}

bool AtualizaVersao(Database &db, const QString &systemVersion, bool &newer, const QStringList &newTables)
{
    newer = false;
    const bool embedded = db.engine() == Engine::Embedded;
    std::optional<ForeignKeysOff> fkOff;
    std::optional<TransactionGuard> tx;
    if (embedded) {
        fkOff.emplace(db);
        tx.emplace(db);
    }

    // The stored version is read and checked before anything is written, so
    // a text that is not a version leaves the database as it was.
    QSqlQuery q = db.select(QStringLiteral("SELECT * FROM Parametros"));
    const bool hasRow = q.next();
    const QString stored = hasRow ? q.value(QStringLiteral("Versao_Corrente")).toString().trimmed()
                                  : QStringLiteral("0.0.0.0");
    q.finish();
    const QString comparison = ComparaVersao(stored, systemVersion);
    for (const VersionStep &s : VersionSteps())
        StepSelected(s, stored); // every comparison checked before the first write

    Upgrade upgrade(db);
    QStringList created = newTables;
    if (!db.hasTable(QStringLiteral("OpcoesExtras"))) {
        upgrade.prelude();
        created << QStringLiteral("OpcoesExtras");
    }
    if (!hasRow)
        db.exec(QStringLiteral("INSERT INTO Parametros(Versao_Corrente) VALUES(:Versao_Corrente)"),
                {{QStringLiteral("Versao_Corrente"), QStringLiteral("0.0.0.0")}});

    if (comparison != QLatin1String("LT")) {
        newer = comparison == QLatin1String("GT");
        // An up-to-date schema still gives re-created tables their full shape.
        if (!newer && !created.isEmpty())
            for (const VersionStep &s : VersionSteps())
                if (!s.onEqual && ComparaVersao(s.version, systemVersion) != QLatin1String("GT"))
                    upgrade.run(s.actions, s.version, &created);
        if (tx)
            tx->commit();
        return !newer;
    }

    for (const VersionStep &s : VersionSteps()) {
        // A program knows no step beyond its own version.
        if (ComparaVersao(s.version, systemVersion) == QLatin1String("GT"))
            break;
        if (!StepSelected(s, stored)) {
            // A table created now never went through the EQ step's repair.
            if (!created.isEmpty() && !s.onEqual && ComparaVersao(s.version, stored) != QLatin1String("GT"))
                upgrade.run(s.actions, s.version, &created);
            continue;
        }
        upgrade.run(s.actions, s.version);
        if (!embedded && stampable(s))
            db.exec(QStringLiteral("UPDATE Parametros SET Versao_Corrente = :Versao_Corrente"),
                    {{QStringLiteral("Versao_Corrente"), s.version}});
    }
    db.exec(QStringLiteral("UPDATE Parametros SET Versao_Corrente = :Versao_Corrente, Data_Atualizacao = :Data_Atualizacao"),
            {{QStringLiteral("Versao_Corrente"), systemVersion},
             {QStringLiteral("Data_Atualizacao"), QDateTime::currentDateTime()}});
    if (tx)
        tx->commit();
    return true;
}

qint64 NextIdentityValue(Database &db, const QString &table, const QString &column)
{
    QSqlQuery q = db.select(QStringLiteral("SELECT MAX(%1) FROM %2").arg(column, table));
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
            CreateAccessDatabase(createPath);
        db.open(connectionString);
        if (db.isOpen()) {
            db.useWalJournal();
            const QStringList created = CriaTabelas(db);
            const QString version = systemVersion.isEmpty() ? QString::fromLatin1(version::ProgramVersion)
                                                            : systemVersion;
            const bool ok = AtualizaVersao(db, version, newer, created);
            if (upToDate)
                *upToDate = ok;
        }
    } catch (const std::exception &e) {
        sink.Beep();
        sink.ExibeMensagem(ErrorMessage(e), MessageKind::Error, Btn::OK);
    }
    return db.isOpen();
}

bool OpenStaging(Database &db, const Providers &providers, const StagingParams &params, MessageSink &sink,
                 bool &newer, bool *upToDate, const QString &systemVersion)
{
    QString connectionString;
    try {
        connectionString = CreateStringConnection(providers, params.engine, params.server, params.integratedSecurity,
                                                  params.user, params.password, params.database);
    } catch (const std::exception &e) {
        newer = false;
        if (upToDate)
            *upToDate = false;
        sink.Beep();
        sink.ExibeMensagem(ErrorMessage(e), MessageKind::Error, Btn::OK);
        return db.isOpen();
    }
    const bool createFile = providers.HasJet40 && params.engine == QLatin1String("ACCESS");
    return openAndUpgrade(db, connectionString, createFile ? params.database : QString(), sink, newer, upToDate,
                          systemVersion);
}

bool OpenStagingString(Database &db, const QString &connectionString, MessageSink &sink, bool &newer,
                       bool *upToDate, const QString &systemVersion)
{
    QString createPath;
    if (EngineOfConnectionString(connectionString) == Engine::Embedded)
        createPath = ConnectionValue(ParseConnectionString(connectionString), QStringLiteral("Data Source"));
    return openAndUpgrade(db, connectionString, createPath, sink, newer, upToDate, systemVersion);
}

} // namespace zira
