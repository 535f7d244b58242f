// The relation page's hands: Enter and Delete in its lists, drag and drop
// between the source and target lists, and "Reiniciar". The pairs are the
// core's RelationList; the widgets only show it.
#include "app/wizard.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

namespace zira {

namespace {
int selectedRow(const QListWidget *list)
{
    const QListWidgetItem *item = list->currentItem();
    return item && item->isSelected() ? list->row(item) : -1;
}
} // namespace

void TAssistente::connectRelationPage()
{
    for (QWidget *w : std::initializer_list<QWidget *>{lbSource, lbTarget, vlRelation})
        w->installEventFilter(this);
    for (QListWidget *l : {lbSource, lbTarget})
        l->viewport()->installEventFilter(this);
    connect(btRestart, &QPushButton::clicked, this, [this] {
        if (RestartRelations(relations, *m_messages))
            fillRelationWidgets();
        RefreshPage(btRestart);
    });
}

void TAssistente::addRelation(MessageSink *sink)
{
    const AddResult result = AddRelation(relations, selectedRow(lbSource), selectedRow(lbTarget), sink);
    if (result == AddResult::Added)
        fillRelationWidgets();
    RefreshPage(vlRelation);
}

bool TAssistente::relationEvent(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (watched == lbSource || watched == lbTarget)) {
            addRelation(m_messages);
            return true;
        }
        if (key->key() == Qt::Key_Delete && watched == vlRelation) {
            const int row = vlRelation->indexOfTopLevelItem(vlRelation->currentItem());
            if (row >= 0 && DeleteRelation(relations, row, *m_messages))
                fillRelationWidgets();
            RefreshPage(vlRelation);
            return true;
        }
        return false;
    }
    QListWidget *list = watched == lbSource->viewport() ? lbSource : watched == lbTarget->viewport() ? lbTarget : nullptr;
    if (!list)
        return false;
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto *drag = static_cast<QDropEvent *>(event);
        if (drag->source() == list || (drag->source() != lbSource && drag->source() != lbTarget)) {
            drag->ignore();
            return true;
        }
        // The entry under the mouse becomes this list's selection.
        if (QListWidgetItem *item = list->itemAt(drag->position().toPoint()))
            list->setCurrentItem(item);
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
    if (QListWidgetItem *item = onto->itemAt(at))
        onto->setCurrentItem(item);
    else
        onto->clearSelection();
    if (selectedRow(lbSource) >= 0 && selectedRow(lbTarget) >= 0)
        addRelation(nullptr);
    else
        RefreshPage(onto);
}

} // namespace zira
