/*
 * Keeps a vertical list whose rows can be dragged into a new order, using the drag machinery of
 * LiveReorderWidget. start_drag() packs a row's payload under the list's MIME type and hands it to
 * run_drag(). Drag events then arrive either at the container or at a row, where eventFilter()
 * maps them to container coordinates, and both paths end in move_dragging_to_y(). A drop makes its
 * last move before emit_order_if_changed(), so the order is compared in its final state. The
 * drop-target mark is shared by these paths and is cleared whenever the drag leaves or ends.
 */
#include "reorderable_container.h"

#include "reorder_kit.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QVBoxLayout>
#include <algorithm>

namespace zorv {

ReorderableVBoxContainer::ReorderableVBoxContainer(const QString& mime_type, PayloadFunction payload, QWidget* parent)
    : LiveReorderWidget(parent, 6, QMargins(0, 0, 4, 0), true, QPoint(18, 18))
    , mime_type_(mime_type)
    , payload_(std::move(payload))
{ }

void ReorderableVBoxContainer::add_row_widget(QWidget* row)
{
    add_row_widgets({row});
}

void ReorderableVBoxContainer::add_row_widgets(const QList<QWidget*>& rows)
{
    for (QWidget* row : rows) {
        if (!has_signal_named(row, "drag_requested"))
            throw TypeError("row must expose drag_requested signal");
    }
    for (QWidget* row : rows) {
        connect_drag_request(row);
        // A row that accepts drops receives the drag events over it itself; the filter installed
        // next turns them into moves of the container.
        row->setAcceptDrops(true);
        row->installEventFilter(this);
        if (row->parentWidget() != this)
            row->setParent(this);
        // Appended rows go before the trailing stretch; the rows above keep their places.
        layout_->insertWidget(int(items_.size()), row);
        // Comes after the insertion because items_.size() is the insertion index: with three rows
        // held, the new one goes in at 3, ahead of the stretch.
        append_item(row);
    }
    if (rows.isEmpty())
        return;
    layout_->activate();
    // setParent() hides a widget, so rows that changed parent need an explicit show; after
    // activate() they appear at their laid-out place.
    for (QWidget* row : rows)
        row->show();
}

void ReorderableVBoxContainer::remove_row_widget(QWidget* row)
{
    if (!row)
        return;
    remove_item(row);
    row->removeEventFilter(this);
    row->setAcceptDrops(false);
    disconnect(row, nullptr, this, nullptr);
    layout_->removeWidget(row);
    // A row that already has another parent keeps it.
    if (row->parentWidget() == this)
        row->setParent(nullptr);
    _clear_drop_target();
    relayout();
}

void ReorderableVBoxContainer::start_drag(QWidget* row)
{
    if (!row || !holds(row) || dragged_)
        return;
    auto* mime = new QMimeData;
    // Without a payload function the data is empty, but the format is still there, and the format
    // is what the drag handlers test.
    mime->setData(mime_type_, payload_ ? payload_(row) : QByteArray());
    run_drag(row, mime);
}

void ReorderableVBoxContainer::drag_began(QWidget* row)
{
    call_bool_method_if_present(row, "set_drag_active", true);
}

void ReorderableVBoxContainer::drag_ended(QWidget* row)
{
    _clear_drop_target();
    call_bool_method_if_present(row, "set_drag_active", false);
}

void ReorderableVBoxContainer::before_live_move()
{
    _clear_drop_target();
}

void ReorderableVBoxContainer::announce_order()
{
    emit order_changed();
}

void ReorderableVBoxContainer::_update_drop_target(int y)
{
    if (!dragged_ || !holds(dragged_.data()) || items_.isEmpty()) {
        _clear_drop_target();
        return;
    }
    // Keeps the index on an existing row: with four rows, an index of 4 becomes 3.
    const int index = std::clamp(target_index(y), 0, int(items_.size()) - 1);
    QWidget* row = items_[index];
    if (row == dragged_) {
        _clear_drop_target();
        return;
    }
    if (row == drop_target_)
        return;
    if (drop_target_)
        call_bool_method_if_present(drop_target_, "set_drop_target", false);
    drop_target_ = row;
    call_bool_method_if_present(row, "set_drop_target", true);
}

void ReorderableVBoxContainer::_clear_drop_target()
{
    if (drop_target_)
        call_bool_method_if_present(drop_target_, "set_drop_target", false);
    drop_target_ = nullptr;
}

void ReorderableVBoxContainer::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(mime_type_))
        event->acceptProposedAction();
    else
        QWidget::dragEnterEvent(event);
}

void ReorderableVBoxContainer::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(mime_type_)) {
        move_dragging_to_y(event->position().toPoint().y(), false);
        event->acceptProposedAction();
    } else {
        QWidget::dragMoveEvent(event);
    }
}

void ReorderableVBoxContainer::dropEvent(QDropEvent* event)
{
    // The MIME type cannot tell two lists of the same kind apart; dragged_ shows that the drag
    // began in this one.
    if (dragged_ && holds(dragged_.data()) && event->mimeData()->hasFormat(mime_type_)) {
        move_dragging_to_y(event->position().toPoint().y(), true);
        emit_order_if_changed();
        event->acceptProposedAction();
    } else {
        QWidget::dropEvent(event);
    }
}

void ReorderableVBoxContainer::dragLeaveEvent(QDragLeaveEvent* event)
{
    _clear_drop_target();
    QWidget::dragLeaveEvent(event);
}

bool ReorderableVBoxContainer::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return LiveReorderWidget::eventFilter(watched, event);
    auto* row = qobject_cast<QWidget*>(watched);
    if (!row || !holds(row))
        return LiveReorderWidget::eventFilter(watched, event);
    // Enter and move events derive from QDropEvent, so one cast serves all three types.
    auto* drop = static_cast<QDropEvent*>(event);
    if (!drop->mimeData()->hasFormat(mime_type_))
        return false;
    // The position is relative to the row: 10 inside a row whose top is at 80 becomes 90 here.
    const int y = row->mapTo(this, drop->position().toPoint()).y();
    if (type == QEvent::DragMove) {
        move_dragging_to_y(y, false);
    } else if (type == QEvent::Drop) {
        move_dragging_to_y(y, true);
        emit_order_if_changed();
    }
    drop->acceptProposedAction();
    return true;
}

}  // namespace zorv
