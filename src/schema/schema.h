// The staging schema as data: the tables the program creates, their columns
// with declared types, defaults and keys, and the renderings of a table or a
// column for each SQL dialect the schema has to reach.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace zira {

// Access: the Jet/SQL Server text the ZIR schema was written in (also what a
// SQL Server database receives). SQLite: the embedded staging file. MySQL: a
// customer's MySQL/MariaDB database.
enum class Dialect { Access, SQLite, MySQL };

struct SchemaColumn {
    QString name;
    QString type;          // as written: "VARCHAR(20)", "INT", "MONEY", "CHAR(15)"
    bool notNull = false;
    QString identity;      // "IDENTITY(1, 1)" as written; empty when not auto-numbered
    QString defaultValue;  // SQL text of the default ("0", "1"); empty when none
    bool primaryKey = false; // written inline as "PRIMARY KEY"
};

struct SchemaConstraint {
    enum Kind { PrimaryKey, ForeignKey };
    Kind kind = PrimaryKey;
    QString name;          // "PK_Precos", "FK_Estoques_Produtos"
    QStringList columns;
    QString refTable;      // foreign keys only
    QStringList refColumns;
    bool notForReplication = false;
};

// An index besides the keys. Every engine takes the same CREATE INDEX text.
struct SchemaIndex {
    QString name;          // "UQ_LogDados_Tabela_Chave"
    QStringList columns;
    bool unique = false;
    // A unique index added to a table that already has duplicates keeps, of
    // each group, the first row in this order ("log_Data DESC", "log_Id DESC").
    QStringList newestFirst;
};

struct TableSchema {
    QString name;
    QList<SchemaColumn> columns;
    QList<SchemaConstraint> constraints;
    QList<SchemaIndex> indexes;

    // Column of that name (letter case ignored), or nullptr.
    const SchemaColumn *column(const QString &columnName) const;
    SchemaColumn *column(const QString &columnName);
    // Key columns in key order, inline or by constraint; empty when none.
    QStringList primaryKey() const;
    // The auto-numbered column, or nullptr.
    const SchemaColumn *identityColumn() const;
    // Whether the auto-numbered column is the whole primary key.
    bool identityIsSoleKey() const;
};

// The 20 base tables in creation order (Posicoes ... Estados).
const QList<TableSchema> &BaseTables();
// The table the upgrade's prelude creates.
const TableSchema &OpcoesExtrasTable();
// A base table or OpcoesExtras by name (letter case ignored), or nullptr.
const TableSchema *FindSchemaTable(const QString &tableName);

// The 17 company columns and the 20 export/backup/synchronisation columns that
// the upgrade's prelude moves from Opcoes to OpcoesExtras, in order.
QStringList CompanyColumns();
QStringList ExportColumns();

// Reads a column written as "TYPE [NULL|NOT NULL] [IDENTITY(a, b)]
// [DEFAULT v] [PRIMARY KEY]" ("BIT NOT NULL DEFAULT 0"). The type is kept as
// written, with its parenthesised size; unknown trailing words are ignored.
SchemaColumn ParseColumnClause(const QString &name, const QString &clause);

// The column's type in a dialect: MySQL takes DECIMAL(19,4) for MONEY; the
// other dialects keep the type as written.
QString DialectType(const QString &type, Dialect dialect);

// Whether a declared type holds text (VARCHAR, CHAR, TEXT and their wide
// forms); such columns compare without letter case on SQLite.
bool IsTextColumnType(const QString &type);

// The column's definition after its name, for ADD / ALTER COLUMN and CREATE
// TABLE: Access "BIT NOT NULL DEFAULT 0" / "VARCHAR(15) NULL"; SQLite omits
// NULL and adds COLLATE NOCASE to text; MySQL writes AUTO_INCREMENT. The
// identity is rendered for Access and MySQL only (SQLite's lives in the table).
QString ColumnClause(const SchemaColumn &column, Dialect dialect);

// CREATE TABLE of a table in a dialect. Access reproduces the ZIR statement
// word for word. SQLite writes an auto-numbered sole key as "INTEGER NOT NULL
// PRIMARY KEY AUTOINCREMENT"; an auto-numbered column inside a composite key
// is a plain column numbered by the program (NextIdentityValue). MySQL adds an
// index led by an AUTO_INCREMENT column that is not first in the key.
QString RenderCreateTable(const TableSchema &table, Dialect dialect);

// CREATE [UNIQUE] INDEX of one of the table's indexes; the same text in
// every dialect.
QString RenderCreateIndex(const QString &table, const SchemaIndex &index, Dialect dialect);

// A name quoted for the dialect: SQLite "x", MySQL `x`, the Jet/SQL Server
// text [x]; a quote character inside the name is doubled.
QString QuoteName(const QString &name, Dialect dialect);

} // namespace zira
