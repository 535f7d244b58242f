// What the program knows about the tables of the ZIR sales database: names,
// field prefixes, display names, keys, sort orders, the persistent field lists
// of the import target tables, and the small routines over tables and types.
// Static data; nothing here touches a database.
#pragma once

#include "dataset/field_type.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zira {

struct TableDef {
    QString name;            // "Clientes"
    QString prefix;          // "cli_"; what GetSuffix returns
    QString displayName;     // "Condições de Pagamento"
    QStringList primaryKey;  // catalogue key, in key order
    bool autoNumberKey = false;
    QStringList sortOrder;   // dataset sort order; empty: none
    bool importTarget = false;
    bool hasDataset = true;  // Parametros and LogDados have no table dataset
    QList<FieldDef> fields;  // persistent fields in dataset order (import targets only)
};

// Every table of the schema, in the order of the catalogue.
const QList<TableDef> &CatalogueTables();

// The table of that name (letter case ignored), or nullptr.
const TableDef *FindTable(const QString &tableName);

// The persistent fields of every table, in catalogue order (what a query's
// columns of the same names take).
QList<FieldDef> CatalogueFields();

// Field of a table's persistent list (name compared ignoring case), or nullptr.
const FieldDef *FindField(const QString &tableName, const QString &fieldName);

// Names of the import target tables, in catalogue order.
QStringList ImportTargetTables();

// The twelve hidden fields that are always offered as relation targets.
bool IsAlwaysOfferedField(const QString &fieldName);

// Field prefix of a table: every "ZIR_" is removed (letter case ignored), the
// rest must match a catalogue name exactly, letter case significant
// ("ZIR_Produtos" -> "pro_", "produtos" -> ""). Opcoes and OpcoesExtras share
// "opc_"; Estados, LogDados, Estacoes, Parametros and unknown names give "".
QString GetSuffix(const QString &tableName);

// Display name: each long table name in the text is replaced, wherever it
// occurs and ignoring letter case, by its display name ("ZIR_Precos" ->
// "ZIR_Tabela de Preços"). Other text passes unchanged.
QString FullTableName(const QString &tableName);

// The fixed key list used when the database reports no primary key, chosen
// by the lower-cased name; empty for tables outside the list (Precos among them).
QStringList FallbackPKFields(const QString &tableName);

// What the catalogue knows of a persistent field beyond its FieldDef.
struct ColumnDef {
    QString declaredType;  // column type as created: "VARCHAR(20) NULL", "REAL NOT NULL DEFAULT 0"; empty for a lookup field
    QString sinceVersion;  // schema version whose step added the column; empty when there from creation
    QString editMask;      // entry mask ("!99/99/9999;1; "); empty: none
    std::optional<double> maxValue; // largest value a user may enter
};

// Catalogue facts of a field of an import target table (names compared
// ignoring case), or nullptr for an unknown table or field.
const ColumnDef *FindColumnDef(const QString &tableName, const QString &fieldName);

// Declared column type of a data field ("VARCHAR(20) NOT NULL"), for comparing
// a database's columns with the catalogue; empty for a lookup or unknown field.
QString CatalogueColumnType(const QString &tableName, const QString &fieldName);

// A looked-up field: its value is `resultField` of the row of `lookupTable`
// whose `lookupKeyField` equals the row's `keyField`.
struct LookupDef {
    QString table;          // "Produtos"
    QString field;          // "un_Nome"
    QString keyField;       // "pro_UnidadeNegocio"
    QString lookupTable;    // "UnidadesNegocio"
    QString lookupKeyField; // "un_Codigo"
    QString resultField;    // "un_Nome"
};

// The lookup definition of a field (names compared ignoring case), or nullptr
// when the field is not a lookup field.
const LookupDef *FindLookup(const QString &tableName, const QString &fieldName);
// Every looked-up field of a table.
QList<LookupDef> TableLookups(const QString &tableName);

// A detail dataset shows only the rows whose `detailField` equals the master
// row's `masterField`.
struct MasterDetailLink {
    QString detailTable;  // "Precos"
    QString masterTable;  // "Produtos"
    QString masterField;  // "pro_Codigo"
    QString detailField;  // "pre_Produto", the detail's first sort field
};

// The master-detail links between table datasets, in catalogue order.
const QList<MasterDetailLink> &MasterDetailLinks();

} // namespace zira
