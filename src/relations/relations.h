// Which source column feeds which field of the target table: the target's
// relatable fields, the relation page's lists as plain data with the
// operations that move entries between them, the automatic relation by
// names, the store in the project file, and the copy the run follows.
// Headless: the wizard binds its list widgets to a RelationList and shows
// what these functions report; questions go through a MessageSink.
#pragma once

#include "dataset/field_type.h"
#include "project/project_file.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace zira {

class IniFile;
class MessageSink;

// --- Target choice -------------------------------------------------------

// One field offered as relation target (an entry "name=display" of TargetFields).
struct TargetField {
    QString name;        // "cli_Codigo"
    QString displayName; // "Código": what lbTarget and the relation rows show
    bool operator==(const TargetField &) const = default;
};

// Field prefix of a target table ("Clientes" -> "cli_"), the name compared
// exactly with the catalogue's; Estados, Estacoes, Parametros and any
// unknown or differently spelled name give "".
QString TargetPrefix(const QString &table);

// Whether a field counts as visible on the target's staging dataset: the
// catalogue's visibility, except that the twelve always-offered fields are
// made visible when a target is chosen, so they count as visible from then on.
bool TargetFieldVisible(const FieldDef &field);

// The fields offered for relating, in field order: stored (not looked up),
// visible by TargetFieldVisible, and not auto-numbered. Nothing depends on
// settings or project options.
// - From the catalogue: empty for a table without a table dataset of its
//   own (Parametros, LogDados, unknown names); table names compared
//   ignoring case, as the data module finds its datasets.
QList<TargetField> TargetFields(const QString &table);
// - From a dataset's own field list (a staging table the catalogue does not
//   describe field by field).
QList<TargetField> TargetFields(const QList<FieldDef> &datasetFields);

// SourceColumnList: the names of a source table's visible data fields, in
// source order. Source fields carry no labels, so their names are also what
// lbSource shows.
QStringList SourceColumns(const QList<FieldDef> &sourceFields);

// "Destino: " + table + ".KPX" (archive), "@" + server or the database
// file's name without folder (database; the file for ACCESS), "@Web"
// (online), or nothing when no destination is chosen.
QString RelationTargetTitle(const QString &table, const DeliveryDestination &destination);

// --- The relation page's lists --------------------------------------------

// One row of vlRelation: key the source column, value the target display name.
struct Relation {
    QString source;
    QString target;
    bool operator==(const Relation &) const = default;
};

// The relation page as data. lbSource and lbTarget hold what is not yet
// related; vlRelation the pairs in row order.
struct RelationList {
    QString targetTable;
    QString targetPrefix;
    QList<TargetField> targetFields; // TargetFields
    QStringList sourceColumns;       // SourceColumnList

    QStringList lbSource;            // unrelated source columns
    QStringList lbTarget;            // unrelated target display names
    QList<Relation> vlRelation;
    int currentRow = -1;             // current row of vlRelation; -1: none

    QString sourceTitle = QStringLiteral("Origem");
    QString targetTitle = QStringLiteral("Destino");
};

// Choosing a target table: TargetPrefix, the target fields (the catalogue's
// unless given) and lbTarget rebuilt, the pairs cleared, the second title set.
void ChooseTarget(RelationList &list, const QString &table, const QString &targetTitle);
void ChooseTarget(RelationList &list, const QString &table, const QList<TargetField> &fields,
                  const QString &targetTitle);

// Filling the source side after the source was opened: SourceColumnList and
// lbSource refilled in source order, the pairs cleared, the first title set
// to "Origem: " + file name. lbTarget is left as earlier pairing left it.
void FillSource(RelationList &list, const QStringList &sourceColumns, const QString &sourceFileName);

inline const QString kSelectSource = QStringLiteral("Selecione uma origem!");
inline const QString kSelectTarget = QStringLiteral("Selecione um destino!");
inline const QString kAutoRelated = QStringLiteral("Relacionamento automático excutado!");
inline const QString kDeleteQuestion = QStringLiteral("Excluir a relação selecionada?");
inline const QString kRestartQuestion = QStringLiteral("Todos os relacionamentos serão desfeitos. Confirmar?");

enum class AddResult {
    Added,
    NoSelection,    // neither list has a selection: nothing happens
    SourceMissing,  // only a target is selected: "Selecione uma origem!"
    TargetMissing,  // only a source is selected: "Selecione um destino!"
};

// AddRelation: the entries at `sourceIndex` of lbSource and `targetIndex` of
// lbTarget (-1 or out of range: no selection) leave their lists and become
// the last row, which turns current. A missing selection changes nothing;
// with `sink` (Enter) its message goes to the plain message box, without
// (a drop) nothing is shown.
AddResult AddRelation(RelationList &list, int sourceIndex, int targetIndex, MessageSink *sink = nullptr);

// Delete in vlRelation: asks kDeleteQuestion (confirmation, Yes/No); on Yes
// the row goes and its two names are appended to the ends of lbSource and
// lbTarget. Returns whether a row was deleted; a row out of range asks nothing.
bool DeleteRelation(RelationList &list, int row, MessageSink &sink);

// "Reiniciar": only with rows, asks kRestartQuestion (warning, Yes/No); on
// Yes lbSource and lbTarget are refilled completely in their first order and
// the pairs cleared. Returns whether the pairs were undone.
bool RestartRelations(RelationList &list, MessageSink &sink);

// AutoRelate, when the page is reached by Forward with no pairs (with pairs
// it does nothing): each source column is looked up, letter case ignored,
// among the target field names, then as TargetPrefix + its name; a match
// becomes a row. Rows stay in source order, and two columns may meet one
// target (CODIGO and cli_Codigo). Returns whether rows were made; the
// caller then shows kAutoRelated in the plain message box.
bool AutoRelate(RelationList &list);

// --- The store -------------------------------------------------------------

// In the project file, the section named after the target table holds one
// key per related target field: key the field name, value the source column
// ("cli_Codigo=CODIGO"). Other keys of the section are left alone.

// Rewrites the table's relation keys from `relations`: every key named after
// a field of the table (visible or not) is removed, then each row whose
// target display name is that of a visible data field writes its key (a
// later row for the same field wins). TimeStamp is written with `now` and
// the file flushed; returns the flush's result. A table the catalogue does
// not describe field by field takes its `fields` in the second form.
bool SaveRelations(IniFile &project, const QString &table, const QList<Relation> &relations,
                   const QDateTime &now = QDateTime::currentDateTime());
bool SaveRelations(IniFile &project, const QString &table, const QList<FieldDef> &fields,
                   const QList<Relation> &relations, const QDateTime &now = QDateTime::currentDateTime());

// The stored pairs whose target is among `targetFields` and whose source
// column (letter case ignored) is among `sourceColumns`, in target-field
// order, the source spelled as in `sourceColumns`. Pairs left out stay in
// the file until the next save.
QList<Relation> RestoreRelations(const IniFile &project, const QString &table, const QStringList &sourceColumns,
                                 const QList<TargetField> &targetFields);

// Opening the source: FillSource, then the stored pairs of list.targetTable
// become the rows and leave lbSource and lbTarget.
void RestoreRelations(RelationList &list, const IniFile &project, const QStringList &sourceColumns,
                      const QString &sourceFileName);

// --- What the run follows ------------------------------------------------

// The Confirmation page's copy (vlConfRelation in gbConfRelation).
struct ConfirmationCopy {
    QString caption = QStringLiteral("Relacionamento");
    QString sourceTitle;
    QString targetTitle;
    QList<Relation> rows; // key the source column, value the target display name
};
ConfirmationCopy MakeConfirmationCopy(const RelationList &list);

// The rows as the run's first log line lists them: "source=target" rows
// joined with ";", a row holding a blank or control character, a double
// quote or ";" enclosed in double quotes with its inner quotes doubled.
QString RelationLogText(const QList<Relation> &rows);

// The target named in that line: the second title with every "Destino: "
// removed, letter case ignored ("Destino: Clientes.KPX" -> "Clientes.KPX").
QString RelationLogTarget(const QString &targetTitle);

} // namespace zira
