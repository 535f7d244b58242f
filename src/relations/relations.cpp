/*
 * Builds and keeps relations between source columns and target-table fields. Target fields come
 * from the catalogue or from a dataset's own field list, filtered to stored, visible fields that
 * are not auto-numbered. Source columns are the visible fields that are not lookups. A RelationSet
 * holds the target, both field lists and the pairs; choosing a target or filling the source clears
 * the pairs. The project file stores each pair as field name = source column, keyed under the
 * target table's section. Restoring maps those keys back to display names and matches them against
 * the current columns.
 */
#include "relations/relations.h"

#include "common/delimited.h"
#include "common/message.h"
#include "settings/ini_file.h"
#include "zir/catalogue.h"

#include <algorithm>

namespace zira {

namespace {

// Column and field names match without regard to letter case.
bool SameText(const QString &a, const QString &b)
{
    // Every name comparison in this file goes through here, so letter case never matters.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

qsizetype IndexOfText(const QStringList &list, const QString &text)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (SameText(list.at(i), text))
            return i;
    return -1;
}

qsizetype IndexOfFieldName(const QList<TargetField> &fields, const QString &name)
{
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (SameText(fields.at(i).name, name))
            return i;
    return -1;
}

// The identity columns are the catalogue's only read-only stored fields.
bool IsAutoIncrement(const FieldDef &f)
{
    // Either the AutoInc type or the readOnly flag excludes a field from the targets.
    return f.type == FieldType::AutoInc || f.readOnly;
}

// Tables the data module holds a dataset for; those without one offer no fields.
const TableDef *DatasetTable(const QString &table)
{
    const TableDef *def = FindTable(table);
    // A table that is unknown or has no dataset gives null, and callers turn that into an empty
    // field list.
    return def && def->hasDataset ? def : nullptr;
}

QString FileNameOf(const QString &path)
{
    // Project files written on Windows keep backslashes in the database path.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

} // namespace

QString TargetPrefix(const QString &table)
{
    // An exact, case-sensitive comparison, unlike the catalogue lookup used for the fields; a
    // table not found gives an empty prefix.
    for (const TableDef &t : CatalogueTables())
        if (t.name == table)
            return t.prefix;
    return {};
}

bool TargetFieldVisible(const FieldDef &field)
{
    return field.visible || IsAlwaysOfferedField(field.name);
}

QList<TargetField> TargetFields(const QList<FieldDef> &datasetFields)
{
    QList<TargetField> out;
    for (const FieldDef &f : datasetFields)
        if (!f.lookup && TargetFieldVisible(f) && !IsAutoIncrement(f))
            out.append({f.name, f.displayLabel()});
    return out;
}

QList<TargetField> TargetFields(const QString &table)
{
    const TableDef *def = DatasetTable(table);
    return def ? TargetFields(def->fields) : QList<TargetField>();
}

QStringList SourceColumns(const QList<FieldDef> &sourceFields)
{
    QStringList out;
    for (const FieldDef &f : sourceFields)
        if (f.visible && !f.lookup)
            out << f.name;
    return out;
}

QString RelationTargetTitle(const QString &table, const DeliveryDestination &destination)
{
    QString title = QStringLiteral("Destino: ") + table;
    switch (destination.kind) {
    case Destination::Archive:
        title += QStringLiteral(".KPX");
        break;
    case Destination::Database:
        title += QLatin1Char('@');
        title += destination.database.engine == EngineChoice::Access ? FileNameOf(destination.database.database)
                                                                     : destination.database.server;
        break;
    case Destination::Online:
        title += QStringLiteral("@Web");
        break;
    // With no destination the title stays "Destino: <table>".
    case Destination::None:
        break;
    }
    return title;
}

QStringList TargetDisplayNames(const QList<TargetField> &fields)
{
    QStringList out;
    out.reserve(fields.size());
    for (const TargetField &f : fields)
        out << f.displayName;
    return out;
}

QString RelationSourceTitle(const QString &sourceFileName)
{
    return QStringLiteral("Origem: ") + sourceFileName;
}

void ChooseTarget(RelationSet &set, const QString &table, const QList<TargetField> &fields)
{
    set.targetTable = table;
    set.targetPrefix = TargetPrefix(table);
    set.targetFields = fields;
    // The old pairs name display names of the previous target, so they are dropped.
    set.pairs.clear();
}

void ChooseTarget(RelationSet &set, const QString &table)
{
    ChooseTarget(set, table, TargetFields(table));
}

void FillSource(RelationSet &set, const QStringList &sourceColumns)
{
    set.sourceColumns = sourceColumns;
    set.pairs.clear();
}

AddResult AddRelation(RelationSet &set, const QString &source, const QString &target, MessageSink *sink)
{
    const bool hasSource = !source.isEmpty();
    const bool hasTarget = !target.isEmpty();
    if (!hasSource || !hasTarget) {
        // Both sides empty returns silently; with one empty side, the result names the side that
        // is missing.
        if (!hasSource && !hasTarget)
            return AddResult::NoSelection;
        const AddResult result = hasTarget ? AddResult::SourceMissing : AddResult::TargetMissing;
        if (sink)
            sink->ShowMessage(result == AddResult::SourceMissing ? kSelectSource : kSelectTarget);
        return result;
    }
    // Duplicates are not checked, so the same pair can be added twice.
    set.pairs.append({source, target});
    return AddResult::Added;
}

std::optional<Relation> DeleteRelation(RelationSet &set, int row, MessageSink &sink)
{
    // The range is checked before asking, so a bad row never raises the question.
    if (row < 0 || row >= set.pairs.size())
        return std::nullopt;
    if (sink.ExibeMensagem(kDeleteQuestion, MessageKind::Confirmation, Btn::Yes | Btn::No) != MsgResult::Yes)
        return std::nullopt;
    return set.pairs.takeAt(row);
}

bool RestartRelations(RelationSet &set, MessageSink &sink)
{
    if (set.pairs.isEmpty())
        return false;
    if (sink.ExibeMensagem(kRestartQuestion, MessageKind::Warning, Btn::Yes | Btn::No) != MsgResult::Yes)
        return false;
    set.pairs.clear();
    return true;
}

bool AutoRelate(RelationSet &set)
{
    // Runs only on an empty set, so pairs made by hand are never mixed with automatic ones.
    if (!set.pairs.isEmpty())
        return false;
    for (const QString &source : std::as_const(set.sourceColumns)) {
        qsizetype t = IndexOfFieldName(set.targetFields, source);
        if (t < 0 && !set.targetPrefix.isEmpty())
            t = IndexOfFieldName(set.targetFields, set.targetPrefix + source);
        if (t >= 0)
            set.pairs.append({source, set.targetFields.at(t).displayName});
    }
    return !set.pairs.isEmpty();
}

bool SaveRelations(IniFile &project, const QString &table, const QList<FieldDef> &fields,
                   const QList<Relation> &relations, const QDateTime &now)
{
    // Only keys that name a field of the table are deleted; TimeStamp and any other keys stay.
    for (const QString &key : project.keys(table)) {
        const bool isField = std::any_of(fields.begin(), fields.end(),
                                         [&key](const FieldDef &f) { return SameText(f.name, key); });
        if (isField)
            project.deleteKey(table, key);
    }
    for (const Relation &r : relations) {
        for (const FieldDef &f : fields) {
            // The display label is mapped back to the field name, and the first field with that
            // label wins. A later relation to the same field overwrites the key.
            if (!f.lookup && TargetFieldVisible(f) && SameText(f.displayLabel(), r.target)) {
                project.writeString(table, f.name, r.source);
                break;
            }
        }
    }
    // The same text the Source page writes, so the section reads alike whoever saved it last.
    project.writeString(table, QStringLiteral("TimeStamp"), now.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    return project.flush();
}

bool SaveRelations(IniFile &project, const QString &table, const QList<Relation> &relations, const QDateTime &now)
{
    const TableDef *def = DatasetTable(table);
    // For a table with no dataset, the field list is empty, so no relation key is removed or
    // written; only TimeStamp is.
    return SaveRelations(project, table, def ? def->fields : QList<FieldDef>(), relations, now);
}

QList<Relation> RestoreRelations(const IniFile &project, const QString &table, const QStringList &sourceColumns,
                                 const QList<TargetField> &targetFields)
{
    QList<Relation> rows;
    for (const TargetField &f : targetFields) {
        // Keys are looked up by field name. The stored column is matched ignoring case and
        // returned spelled as in sourceColumns.
        if (!project.keyExists(table, f.name))
            continue;
        const qsizetype s = IndexOfText(sourceColumns, project.readString(table, f.name));
        if (s >= 0)
            rows.append({sourceColumns.at(s), f.displayName});
    }
    return rows;
}

void RestoreRelations(RelationSet &set, const IniFile &project, const QStringList &sourceColumns)
{
    FillSource(set, sourceColumns);
    // FillSource runs first, so the restore reads the new set.sourceColumns and replaces the pairs
    // it cleared.
    set.pairs = RestoreRelations(project, set.targetTable, set.sourceColumns, set.targetFields);
}

ConfirmationCopy MakeConfirmationCopy(const RelationSet &set, const QString &sourceTitle, const QString &targetTitle)
{
    ConfirmationCopy copy;
    copy.sourceTitle = sourceTitle;
    copy.targetTitle = targetTitle;
    // The rows are copied, so editing the set later does not change this copy.
    copy.rows = set.pairs;
    return copy;
}

QString RelationLogText(const QList<Relation> &rows)
{
    QString text;
    for (const Relation &r : rows) {
        // The separator goes before every row except the first.
        if (!text.isEmpty())
            text += QLatin1Char(';');
        // A row holding a blank or control character is enclosed as well.
        AppendDelimitedField(text, QString(r.source + QLatin1Char('=') + r.target), QLatin1Char(';'),
                             QuoteWhen::AnyBlank);
    }
    return text;
}

QString RelationLogTarget(const QString &targetTitle)
{
    QString out = targetTitle;
    // Every occurrence is removed, whatever its letter case, not only a leading one.
    return out.remove(QStringLiteral("Destino: "), Qt::CaseInsensitive);
}

} // namespace zira
