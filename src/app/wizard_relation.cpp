// The relation page: its lists of what is not yet paired, and its hands:
// Enter and Delete in its lists, drag and drop between the source and target
// lists, and "Reiniciar". The pairs are the core's RelationSet.
#include "app/wizard.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

namespace zira {

namespace {

// Gives the current row only while that item is also selected, so a list whose selection was
// cleared reports -1 even with a current item.
int selectedRow(const QListWidget *list)
{
    const QListWidgetItem *item = list->currentItem();
    return item && item->isSelected() ? list->row(item) : -1;
}

// The lists find their entries without regard to letter case.
void RemoveText(QStringList &list, const QString &text)
{
    // Only the first match is removed; a name present twice leaves its other copy.
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).compare(text, Qt::CaseInsensitive) == 0) {
            list.removeAt(i);
            return;
        }
    }
}

// The pairs leave both lists, the last pair's names first.
void TakePaired(const RelationSet &set, RelationLists &lists)
{
    for (qsizetype i = set.pairs.size() - 1; i >= 0; --i) {
        RemoveText(lists.sources, set.pairs.at(i).source);
        RemoveText(lists.targets, set.pairs.at(i).target);
    }
    lists.currentRow = set.pairs.isEmpty() ? -1 : 0;
}

} // namespace

void ChooseTarget(RelationSet &set, RelationLists &lists, const QString &table, const QList<TargetField> &fields,
                  const QString &targetTitle)
{
    ChooseTarget(set, table, fields);
    lists.targets = TargetDisplayNames(fields);
    lists.currentRow = -1;
    lists.targetTitle = targetTitle;
}

void FillSource(RelationSet &set, RelationLists &lists, const QStringList &sourceColumns,
                const QString &sourceFileName)
{
    FillSource(set, sourceColumns);
    lists.sources = sourceColumns;
    lists.currentRow = -1;
    lists.sourceTitle = RelationSourceTitle(sourceFileName);
}

void RestoreRelations(RelationSet &set, RelationLists &lists, const IniFile &project,
                      const QStringList &sourceColumns, const QString &sourceFileName)
{
    // Order matters: the lists are reset to all columns, the core restores the saved pairs, then
    // their names leave the lists; taking them before the restore would leave paired names listed.
    FillSource(set, lists, sourceColumns, sourceFileName);
    RestoreRelations(set, project, sourceColumns);
    TakePaired(set, lists);
}

AddResult AddRelation(RelationSet &set, RelationLists &lists, int sourceIndex, int targetIndex, MessageSink *sink)
{
    const bool hasSource = sourceIndex >= 0 && sourceIndex < lists.sources.size();
    const bool hasTarget = targetIndex >= 0 && targetIndex < lists.targets.size();
    // An index outside its list is passed on as an empty name, and the core decides the result.
    const AddResult result = AddRelation(set, hasSource ? lists.sources.at(sourceIndex) : QString(),
                                         hasTarget ? lists.targets.at(targetIndex) : QString(), sink);
    if (result == AddResult::Added) {
        // Only an added pair takes its names out of the lists; the newest pair becomes current,
        // e.g. row 2 once there are three pairs.
        lists.sources.removeAt(sourceIndex);
        lists.targets.removeAt(targetIndex);
        lists.currentRow = int(set.pairs.size()) - 1;
    }
    return result;
}

bool DeleteRelation(RelationSet &set, RelationLists &lists, int row, MessageSink &sink)
{
    const std::optional<Relation> gone = DeleteRelation(set, row, sink);
    if (!gone)
        return false;
    // The freed names go to the end of each list, not back to where they stood.
    lists.sources.append(gone->source);
    lists.targets.append(gone->target);
    // The selection stays on the same row or the new last one, e.g. deleting row 2 of 3 pairs
    // leaves 2 and makes row 1 current.
    lists.currentRow = set.pairs.isEmpty() ? -1 : std::min(row, int(set.pairs.size()) - 1);
    return true;
}

bool RestartRelations(RelationSet &set, RelationLists &lists, MessageSink &sink)
{
    if (!RestartRelations(set, sink))
        return false;
    lists.sources = set.sourceColumns;
    lists.targets = TargetDisplayNames(set.targetFields);
    lists.currentRow = -1;
    return true;
}

bool AutoRelate(RelationSet &set, RelationLists &lists)
{
    if (!AutoRelate(set))
        return false;
    // Pairs the core made take their names out of the lists; a false result leaves the lists
    // untouched.
    TakePaired(set, lists);
    return true;
}

ConfirmationCopy MakeConfirmationCopy(const RelationSet &set, const RelationLists &lists)
{
    return MakeConfirmationCopy(set, lists.sourceTitle, lists.targetTitle);
}

void TAssistente::connectRelationPage()
{
    // Key presses are watched on the lists and the relation tree; drag and drop events reach a
    // list's viewport, so those are watched too.
    for (QWidget *w : std::initializer_list<QWidget *>{lbSource, lbTarget, vlRelation})
        w->installEventFilter(this);
    for (QListWidget *l : {lbSource, lbTarget})
        l->viewport()->installEventFilter(this);
    // Restart refills the widgets only if the core restarts; the page is refreshed either way.
    connect(btRestart, &QPushButton::clicked, this, [this] {
        if (RestartRelations(relations, relationLists, *m_messages))
            fillRelationWidgets();
        RefreshPage(btRestart);
    });
}

void TAssistente::addRelation(MessageSink *sink)
{
    const AddResult result = AddRelation(relations, relationLists, selectedRow(lbSource), selectedRow(lbTarget), sink);
    if (result == AddResult::Added)
        fillRelationWidgets();
    RefreshPage(vlRelation);
}

bool TAssistente::relationEvent(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter in either list pairs the two selected entries and is consumed.
        if (enter && (watched == lbSource || watched == lbTarget)) {
            addRelation(m_messages);
            return true;
        }
        if (key->key() == Qt::Key_Delete && watched == vlRelation) {
            // No current item gives -1, which the check below turns into a refresh only.
            const int row = vlRelation->indexOfTopLevelItem(vlRelation->currentItem());
            if (row >= 0 && DeleteRelation(relations, relationLists, row, *m_messages))
                fillRelationWidgets();
            RefreshPage(vlRelation);
            return true;
        }
        return false;
    }
    // Only events on the two lists' viewports go further; anything else is left to its widget.
    QListWidget *list = watched == lbSource->viewport() ? lbSource : watched == lbTarget->viewport() ? lbTarget : nullptr;
    if (!list)
        return false;
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto *drag = static_cast<QDropEvent *>(event);
        // A drag from inside the same list, or from anything but the two lists, is refused here,
        // so it never reaches the drop.
        if (drag->source() == list || (drag->source() != lbSource && drag->source() != lbTarget)) {
            drag->ignore();
            return true;
        }
        // The entry under the mouse becomes this list's selection.
        if (QListWidgetItem *item = list->itemAt(drag->position().toPoint()))
            list->setCurrentItem(item);
        // The drop is accepted as a copy; the pairing itself is left to relationDrop.
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto *drop = static_cast<QDropEvent *>(event);
        auto *from = qobject_cast<QListWidget *>(drop->source());
        if (from != lbSource && from != lbTarget) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        relationDrop(from, list, drop->position().toPoint());
        return true;
    }
    return false;
}

void TAssistente::relationDrop(QListWidget *from, QListWidget *onto, const QPoint &at)
{
    // A drop where the drag started does nothing.
    if (from == onto)
        return;
    // Dropping on an entry selects it; dropping on empty space clears this list's selection, so no
    // pair can be made.
    if (QListWidgetItem *item = onto->itemAt(at))
        onto->setCurrentItem(item);
    else
        onto->clearSelection();
    // A pair is added only when both lists have a selected entry, with no message sink, unlike
    // Enter which passes m_messages.
    if (selectedRow(lbSource) >= 0 && selectedRow(lbTarget) >= 0)
        addRelation(nullptr);
    else
        RefreshPage(onto);
}

} // namespace zira
