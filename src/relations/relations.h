// Which source column feeds which field of the target table: the target's
// relatable fields, the relation set with the operations on its pairs, the
// automatic relation by names, the store in the project file, and the copy
// the run follows. Questions go through a MessageSink.
#pragma once

#include "dataset/field_type.h"
#include "project/project_file.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zira {

class IniFile;
class MessageSink;

// --- Target choice -------------------------------------------------------

// One field offered as relation target (an entry "name=display" of TargetFields).
struct TargetField {
    QString name;        // "cli_Codigo"
    QString displayName; // "Código": the name the user sees for the field and in the pairs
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
// the user sees.
QStringList SourceColumns(const QList<FieldDef> &sourceFields);

// "Destino: " + table + ".KPX" (archive), "@" + server or the database
// file's name without folder (database; the file for ACCESS), "@Web"
// (online), or nothing when no destination is chosen.
QString RelationTargetTitle(const QString &table, const DeliveryDestination &destination);

// --- The relation set ----------------------------------------------------

// One pair: key the source column, value the target display name.
struct Relation {
    QString source;
    QString target;
    bool operator==(const Relation &) const = default;
};

// Which source column feeds which target field: the chosen target, the
// fields it offers, the source's columns and the pairs made so far. The
// wizard and the command line work on the same set; what is not yet paired
// and in which order it is offered is the wizard's own business.
struct RelationSet {
    QString targetTable;
    QString targetPrefix;            // TargetPrefix(targetTable)
    QList<TargetField> targetFields; // TargetFields
    QStringList sourceColumns;       // SourceColumnList
    QList<Relation> pairs;           // in the order they were made
};

// The display names of `fields`, in field order.
QStringList TargetDisplayNames(const QList<TargetField> &fields);

// Title of the source side: "Origem: " + the source's file name.
QString RelationSourceTitle(const QString &sourceFileName);

// Choosing a target table: TargetPrefix and the target fields (the
// catalogue's unless given); the pairs cleared.
void ChooseTarget(RelationSet &set, const QString &table);
void ChooseTarget(RelationSet &set, const QString &table, const QList<TargetField> &fields);

// Filling the source side after the source was opened: SourceColumnList in
// source order; the pairs cleared.
void FillSource(RelationSet &set, const QStringList &sourceColumns);

inline const QString kSelectSource = QStringLiteral("Selecione uma origem!");
inline const QString kSelectTarget = QStringLiteral("Selecione um destino!");
inline const QString kAutoRelated = QStringLiteral("Relacionamento automático excutado!");
inline const QString kDeleteQuestion = QStringLiteral("Excluir a relação selecionada?");
inline const QString kRestartQuestion = QStringLiteral("Todos os relacionamentos serão desfeitos. Confirmar?");

enum class AddResult {
    Added,
    NoSelection,    // neither side chosen: nothing happens
    SourceMissing,  // only a target chosen: "Selecione uma origem!"
    TargetMissing,  // only a source chosen: "Selecione um destino!"
};

// AddRelation: `source` (a column) and `target` (a display name) become the
// last pair; an empty name is a side not chosen. A missing side changes
// nothing; with `sink` (the user asked by key) its message goes to the plain
// message box, without (a drop) nothing is shown.
AddResult AddRelation(RelationSet &set, const QString &source, const QString &target, MessageSink *sink = nullptr);

// Deleting the pair at `row`: asks kDeleteQuestion (confirmation, Yes/No);
// on Yes the pair goes and is returned. A row out of range asks nothing.
std::optional<Relation> DeleteRelation(RelationSet &set, int row, MessageSink &sink);

// "Reiniciar": only with pairs, asks kRestartQuestion (warning, Yes/No); on
// Yes the pairs are cleared. Returns whether the pairs were undone.
bool RestartRelations(RelationSet &set, MessageSink &sink);

// AutoRelate, when the user moves on to the relations with no pairs (with pairs
// it does nothing): each source column is looked up, letter case ignored,
// among the target field names, then as TargetPrefix + its name; a match
// becomes a pair. Pairs stay in source order, and two columns may meet one
// target (CODIGO and cli_Codigo). Returns whether pairs were made; the
// caller then shows kAutoRelated in the plain message box.
bool AutoRelate(RelationSet &set);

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

// Opening the source: FillSource, then the stored pairs of set.targetTable
// become the pairs.
void RestoreRelations(RelationSet &set, const IniFile &project, const QStringList &sourceColumns);

// --- What the run follows ------------------------------------------------

// The pairs as the run follows them and the confirmation shows them, under
// the titles of both sides (RelationSourceTitle, RelationTargetTitle).
struct ConfirmationCopy {
    QString caption = QStringLiteral("Relacionamento");
    QString sourceTitle;
    QString targetTitle;
    QList<Relation> rows; // key the source column, value the target display name
};
ConfirmationCopy MakeConfirmationCopy(const RelationSet &set, const QString &sourceTitle, const QString &targetTitle);

// The rows as the run's first log line lists them: "source=target" rows
// joined with ";", a row holding a blank or control character, a double
// quote or ";" enclosed in double quotes with its inner quotes doubled.
QString RelationLogText(const QList<Relation> &rows);

// The target named in that line: the second title with every "Destino: "
// removed, letter case ignored ("Destino: Clientes.KPX" -> "Clientes.KPX").
QString RelationLogTarget(const QString &targetTitle);

} // namespace zira
