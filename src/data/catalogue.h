// What the program knows about the tables of the ZIR sales database: names,
// field prefixes, display names, keys, sort orders, the persistent field lists
// of the import target tables, and the small routines over tables and types.
// Static data; nothing here touches a database.
#pragma once

#include "data/field_type.h"

#include <QList>
#include <QString>
#include <QStringList>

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

// Field of a table's persistent list (name compared ignoring case), or nullptr.
const FieldDef *FindField(const QString &tableName, const QString &fieldName);

// Names of the import target tables, in catalogue order.
QStringList ImportTargetTables();

// The twelve hidden fields that are always offered as relation targets.
bool IsAlwaysOfferedField(const QString &fieldName);

QString GetSuffix(const QString &tableName);
QString FullTableName(const QString &tableName);

// The fixed key list used when the database reports no primary key.
QStringList FallbackPKFields(const QString &tableName);

QString StandardDataType(FieldType type);
QString DataTypeTranslation(const QString &typeName);
QString GetDataSize(const FieldDef &field);
int GetFieldLength(const FieldDef &field, bool delimited);

// Display width of a field whose catalogue entry gives none: its size for
// text, else a width that fits the kind.
int DefaultDisplayWidth(const FieldDef &field);

} // namespace zira
