#include "relations/relations.h"

#include "common/delimited.h"
#include "common/message.h"
#include "settings/ini_file.h"
#include "zir/catalogue.h"

#include <algorithm>

namespace zira {

namespace {

// The wizard's lists find their entries without regard to letter case.
bool SameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

qsizetype IndexOfText(const QStringList &list, const QString &text)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (SameText(list.at(i), text))
            return i;
    return -1;
}

void RemoveText(QStringList &list, const QString &text)
{
    const qsizetype i = IndexOfText(list, text);
    if (i >= 0)
        list.removeAt(i);
}

qsizetype IndexOfFieldName(const QList<TargetField> &fields, const QString &name)
{
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (SameText(fields.at(i).name, name))
            return i;
    return -1;
}

QStringList DisplayNames(const QList<TargetField> &fields)
{
    QStringList out;
    out.reserve(fields.size());
    for (const TargetField &f : fields)
        out << f.displayName;
    return out;
}

// The identity columns are the catalogue's only read-only stored fields.
bool IsAutoIncrement(const FieldDef &f)
{
    return f.type == FieldType::AutoInc || f.readOnly;
}

// Tables the data module holds a dataset for; those without one offer no fields.
const TableDef *DatasetTable(const QString &table)
{
    const TableDef *def = FindTable(table);
    return def && def->hasDataset ? def : nullptr;
}

QString FileNameOf(const QString &path)
{
    // Project files written on Windows keep backslashes in eDatabase.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

} // namespace

QString TargetPrefix(const QString &table)
{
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
    case Destination::None:
        break;
    }
    return title;
}

void ChooseTarget(RelationList &list, const QString &table, const QList<TargetField> &fields,
                  const QString &targetTitle)
{
    list.targetTable = table;
    list.targetPrefix = TargetPrefix(table);
    list.targetFields = fields;
    list.lbTarget = DisplayNames(fields);
    list.vlRelation.clear();
    list.currentRow = -1;
    list.targetTitle = targetTitle;
}

void ChooseTarget(RelationList &list, const QString &table, const QString &targetTitle)
{
    ChooseTarget(list, table, TargetFields(table), targetTitle);
}

void FillSource(RelationList &list, const QStringList &sourceColumns, const QString &sourceFileName)
{
    list.sourceColumns = sourceColumns;
    list.lbSource = sourceColumns;
    list.vlRelation.clear();
    list.currentRow = -1;
    list.sourceTitle = QStringLiteral("Origem: ") + sourceFileName;
}

AddResult AddRelation(RelationList &list, int sourceIndex, int targetIndex, MessageSink *sink)
{
    const bool hasSource = sourceIndex >= 0 && sourceIndex < list.lbSource.size();
    const bool hasTarget = targetIndex >= 0 && targetIndex < list.lbTarget.size();
    if (!hasSource || !hasTarget) {
        if (!hasSource && !hasTarget)
            return AddResult::NoSelection;
        const AddResult result = hasTarget ? AddResult::SourceMissing : AddResult::TargetMissing;
        if (sink)
            sink->ShowMessage(result == AddResult::SourceMissing ? kSelectSource : kSelectTarget);
        return result;
    }
    const QString source = list.lbSource.takeAt(sourceIndex);
    const QString target = list.lbTarget.takeAt(targetIndex);
    list.vlRelation.append({source, target});
    list.currentRow = int(list.vlRelation.size()) - 1;
    return AddResult::Added;
}

bool DeleteRelation(RelationList &list, int row, MessageSink &sink)
{
    if (row < 0 || row >= list.vlRelation.size())
        return false;
    if (sink.ExibeMensagem(kDeleteQuestion, MessageKind::Confirmation, Btn::Yes | Btn::No) != MsgResult::Yes)
        return false;
    const Relation r = list.vlRelation.takeAt(row);
    list.lbSource.append(r.source);
    list.lbTarget.append(r.target);
    list.currentRow = list.vlRelation.isEmpty() ? -1 : std::min(row, int(list.vlRelation.size()) - 1);
    return true;
}

bool RestartRelations(RelationList &list, MessageSink &sink)
{
    if (list.vlRelation.isEmpty())
        return false;
    if (sink.ExibeMensagem(kRestartQuestion, MessageKind::Warning, Btn::Yes | Btn::No) != MsgResult::Yes)
        return false;
    list.lbSource = list.sourceColumns;
    list.lbTarget = DisplayNames(list.targetFields);
    list.vlRelation.clear();
    list.currentRow = -1;
    return true;
}

bool AutoRelate(RelationList &list)
{
    if (!list.vlRelation.isEmpty())
        return false;
    // Walking backwards and inserting at the top leaves the rows in source order.
    for (qsizetype i = list.sourceColumns.size() - 1; i >= 0; --i) {
        const QString &source = list.sourceColumns.at(i);
        qsizetype t = IndexOfFieldName(list.targetFields, source);
        if (t < 0 && !list.targetPrefix.isEmpty())
            t = IndexOfFieldName(list.targetFields, list.targetPrefix + source);
        if (t < 0)
            continue;
        const QString &target = list.targetFields.at(t).displayName;
        list.vlRelation.prepend({source, target});
        RemoveText(list.lbSource, source);
        RemoveText(list.lbTarget, target);
    }
    list.currentRow = list.vlRelation.isEmpty() ? -1 : 0;
    return !list.vlRelation.isEmpty();
}

bool SaveRelations(IniFile &project, const QString &table, const QList<FieldDef> &fields,
                   const QList<Relation> &relations, const QDateTime &now)
{
    for (const QString &key : project.keys(table)) {
        const bool isField = std::any_of(fields.begin(), fields.end(),
                                         [&key](const FieldDef &f) { return SameText(f.name, key); });
        if (isField)
            project.deleteKey(table, key);
    }
    for (const Relation &r : relations) {
        for (const FieldDef &f : fields) {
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
    return SaveRelations(project, table, def ? def->fields : QList<FieldDef>(), relations, now);
}

QList<Relation> RestoreRelations(const IniFile &project, const QString &table, const QStringList &sourceColumns,
                                 const QList<TargetField> &targetFields)
{
    QList<Relation> rows;
    for (const TargetField &f : targetFields) {
        if (!project.keyExists(table, f.name))
            continue;
        const qsizetype s = IndexOfText(sourceColumns, project.readString(table, f.name));
        if (s >= 0)
            rows.append({sourceColumns.at(s), f.displayName});
    }
    return rows;
}

void RestoreRelations(RelationList &list, const IniFile &project, const QStringList &sourceColumns,
                      const QString &sourceFileName)
{
    FillSource(list, sourceColumns, sourceFileName);
    list.vlRelation = RestoreRelations(project, list.targetTable, list.sourceColumns, list.targetFields);
    for (qsizetype i = list.vlRelation.size() - 1; i >= 0; --i) {
        RemoveText(list.lbSource, list.vlRelation.at(i).source);
        RemoveText(list.lbTarget, list.vlRelation.at(i).target);
    }
    list.currentRow = list.vlRelation.isEmpty() ? -1 : 0;
}

ConfirmationCopy MakeConfirmationCopy(const RelationList &list)
{
    ConfirmationCopy copy;
    copy.sourceTitle = list.sourceTitle;
    copy.targetTitle = list.targetTitle;
    copy.rows = list.vlRelation;
    return copy;
}

QString RelationLogText(const QList<Relation> &rows)
{
    QString text;
    for (const Relation &r : rows) {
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
    return out.remove(QStringLiteral("Destino: "), Qt::CaseInsensitive);
}

} // namespace zira
