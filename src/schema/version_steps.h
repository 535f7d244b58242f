// The schema version steps as data: each step is a version and an ordered list
// of actions (add, drop or retype a column, constraint and table changes,
// data statements, probe-guarded groups, and the two data conversions). The
// upgrade (staging.h) interprets them per engine; ServerStatements renders
// them as the Jet/SQL Server text.
#pragma once

#include "dataset/field_type.h"
#include "schema/schema.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace zira {

enum class ActionKind {
    AddColumn,          // ALTER TABLE T ADD c TYPE; then UPDATE T SET c = :c when a value is given
    DropColumn,         // ALTER TABLE T DROP COLUMN c
    AlterColumn,        // ALTER TABLE T ALTER COLUMN c TYPE, with the default variant
    DropConstraint,     // ALTER TABLE T DROP CONSTRAINT name
    AddPrimaryKey,      // ALTER TABLE T ADD CONSTRAINT name PRIMARY KEY ( cols )
    DropTable,          // DROP TABLE T
    Statement,          // a statement on `table` run as written, with its parameters
    Guard,              // the children run under one probe
    DiscountMigration,  // opc_Desconto* options into the new discount options
    PasswordConversion, // sen_Senha from Base64 to plain text
};

enum class GuardKind {
    ColumnMissing,    // table.column absent
    ColumnPresent,    // table.column present
    NotOfType,        // column absent or its kind differs from fieldType
    NotOfSize,        // column absent or its size differs from size
    TableExists,      // a table named `table` exists (letter case ignored)
    ConstraintExists, // table has a constraint named `name`
    SqlServerOnly,    // only on SQL Server
};

struct StepAction {
    ActionKind kind = ActionKind::Statement;
    QString table;
    QString column;
    SchemaColumn definition;  // AddColumn / AlterColumn: the column as it ends up (its default is the variant's)
    bool probed = false;      // AddColumn / DropColumn: their own ExisteCampo probe (none inside a guard)
    bool setsValue = false;   // AddColumn: then fill the new column with `value`
    QVariant value;
    QString addDefault;       // AlterColumn: the SQL Server "ADD DEFAULT" statement; empty: none
    bool removeDefault = false; // AlterColumn: RemoveDefault first (SQL Server)
    QString name;             // constraint name
    QStringList columns;      // AddPrimaryKey columns
    QString sql;              // Statement
    QVariantMap params;
    GuardKind guard = GuardKind::ColumnMissing;
    FieldType fieldType = FieldType::Unknown; // NotOfType
    int size = 0;                             // NotOfSize
    QList<StepAction> children;
};

struct VersionStep {
    QString version;      // "2.0.10", "2.7.0.6"
    bool onEqual = false; // runs when the stored version equals `version` instead of being lower
    QList<StepAction> actions;
};

// Every step in the order it runs.
const QList<VersionStep> &VersionSteps();

// Whether a step runs for the version stored before the upgrade: lower than
// the step's version, or equal for the EQ step. Throws ConversionError for a
// stored text that is not a version.
bool StepSelected(const VersionStep &step, const QString &storedVersion);

// The statements of an action in the Jet/SQL Server text, probes left out and
// guarded children inlined. onSqlServer picks the default variant: " DEFAULT
// n" appended to ALTER COLUMN elsewhere; on SQL Server the statement alone,
// then its ADD DEFAULT statement. The two conversions have no text and give
// nothing.
QStringList ServerStatements(const StepAction &action, bool onSqlServer);

// The schema the upgrade leads to at `version`: the base tables, the
// prelude's OpcoesExtras and the effect of every step up to that version (the
// EQ step, a repair of files that an old release left out of shape, changes
// nothing here). onSqlServer: defaults as SQL Server keeps them, separate
// from the type. The end of every upgrade compares a database with this.
QList<TableSchema> SchemaAtVersion(const QString &version, bool onSqlServer = false);

// The tables that steps drop when they find them (EstoquesRel, ProdutosId1...).
QStringList ObsoleteTables();

// Every table and column name the schema data knows, at any version: the
// names that may be written into SQL without coming from the database.
bool IsSchemaTableName(const QString &table);
bool IsSchemaColumnName(const QString &table, const QString &column);

// Decodes Base64 of the standard alphabet, one symbol per character: line
// breaks are skipped, decoding stops at the first character outside the
// alphabet ("=" included), leftover bits are dropped, each byte becomes one
// character of code page 1252 (0x80 is "€").
QString DecodificaBase64(const QString &text);

} // namespace zira
