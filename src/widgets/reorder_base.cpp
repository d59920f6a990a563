/*
 * Keeps a list of widgets in step with a vertical layout and reorders it while a drag runs.
 * run_drag() sets the drag's state and then blocks in the drag loop; the drag events handled
 * meanwhile by the concrete lists call move_dragging_to_y(), which reorders the items, lays them
 * out and starts the glides. The state shared by both sides is dragged_, which is null outside a
 * drag and goes null by itself when the widget is deleted.
 */
#include "reorder_base.h"

#include "layout_order.h"
#include "reorder_kit.h"

#include <QDrag>
#include <QEasingCurve>
#include <QHash>
#include <QMetaMethod>
#include <QMimeData>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace zorv {

bool has_signal_named(const QObject* object, const char* name)
{
    if (!object)
        return false;
    const QMetaObject* meta = object->metaObject();
    // Counting from zero instead of methodOffset() includes inherited signals.
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() == QMetaMethod::Signal && m.name() == name)
            return true;
    }
    return false;
}

void call_bool_method_if_present(QObject* object, const char* name, bool value)
{
    if (!object)
        return;
    // Methods are looked up by full signature, such as "set_active(bool)", so one of the same name
    // with other parameters is not called.
    const QByteArray signature = QByteArray(name) + "(bool)";
    if (object->metaObject()->indexOfMethod(signature.constData()) >= 0)
        QMetaObject::invokeMethod(object, name, Qt::DirectConnection, Q_ARG(bool, value));
}

LiveReorderWidget::LiveReorderWidget(
    QWidget* parent, int spacing, const QMargins& margins, bool trailing_stretch, QPoint hot_spot)
    : QWidget(parent)
    , trailing_stretch_(trailing_stretch)
    , hot_spot_(hot_spot)
{
    setAcceptDrops(true);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(margins);
    layout_->setSpacing(spacing);
    if (trailing_stretch)
        layout_->addStretch(1);
}

void LiveReorderWidget::set_drag_runner(DragRunner runner)
{
    runner_ = std::move(runner);
}

int LiveReorderWidget::running_animation_count() const
{
    int n = 0;
    for (const auto& a : animations_) {
        // Finished animations stay in the list until stop_animations() deletes them, hence the
        // test of the state.
        if (a && a->state() == QAbstractAnimation::Running)
            ++n;
    }
    return n;
}

bool LiveReorderWidget::connect_drag_request(QWidget* widget)
{
    const QMetaObject* meta = widget->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() == QMetaMethod::Signal && m.name() == "drag_requested") {
            const int slot_index = metaObject()->indexOfSlot("on_item_drag_requested()");
            // The slot takes no arguments, so it fits the signal whatever its parameters are; the
            // slot finds the widget through sender().
            connect(widget, m, this, metaObject()->method(slot_index));
            return true;
        }
    }
    return false;
}

void LiveReorderWidget::on_item_drag_requested()
{
    if (auto* widget = qobject_cast<QWidget*>(sender()))
        start_drag(widget);
}

int LiveReorderWidget::target_index(int y) const
{
    // With centres at 20, 60 and 100, y = 70 gives 2 and y = 150 gives 3, the count. A widget
    // still gliding counts at the place where it is shown now.
    for (int i = 0; i < items_.size(); ++i) {
        if (y < items_[i]->geometry().center().y())
            return i;
    }
    return int(items_.size());
}

void LiveReorderWidget::relayout()
{
    // A list without a trailing stretch is as tall as its widgets: it grows with them.
    show_and_activate(layout_, arrange_layout_widgets(layout_, items_, trailing_stretch_ ? 1 : 0), !trailing_stretch_);
}

void LiveReorderWidget::append_item(QWidget* widget)
{
    items_.append(widget);
    held_.insert(widget);
}

void LiveReorderWidget::remove_item(QWidget* widget)
{
    items_.removeAll(widget);
    held_.remove(widget);
}

QList<QWidget*> LiveReorderWidget::take_items()
{
    held_.clear();
    return std::exchange(items_, {});
}

void LiveReorderWidget::stop_animations()
{
    for (const auto& a : std::as_const(animations_)) {
        if (!a)
            continue;
        // Jumping to the end time writes the end position; stop() alone would leave the widget
        // partway.
        a->setCurrentTime(a->duration());
        a->stop();
        delete a.data();
    }
    animations_.clear();
}

bool LiveReorderWidget::move_dragging_to_y(int y, bool emit_order)
{
    QWidget* dragged = dragged_;
    if (!dragged || !holds(dragged))
        return false;
    const int current = int(items_.indexOf(dragged));
    int target = target_index(y);
    // The target was counted with the dragged widget still in the list, and taking it out shifts
    // later places up by one. With the widget at 1, a target of 3 becomes 2, one step down, and a
    // target of 2 becomes 1, no move.
    if (target > current)
        --target;
    target = std::clamp(target, 0, int(items_.size()) - 1);
    if (target == current)
        return false;

    before_live_move();
    // Read before stop_animations() sends gliding widgets to their ends, so that the next glide
    // starts from where each one is shown.
    QHash<QWidget*, QPoint> old_positions;
    for (QWidget* w : std::as_const(items_)) {
        if (w->parentWidget() == this)
            old_positions.insert(w, w->pos());
    }
    stop_animations();
    items_.move(current, target);
    relayout();
    animate_from(old_positions);
    if (emit_order)
        emit_order_if_changed();
    return true;
}

void LiveReorderWidget::animate_from(const QHash<QWidget*, QPoint>& old_positions)
{
    for (QWidget* w : std::as_const(items_)) {
        if (w == dragged_ || !old_positions.contains(w) || !animates(w))
            continue;
        const QPoint from = old_positions.value(w);
        // relayout() has already activated the layout, so this is the final place; the widget is
        // then put back to its old one to glide from there.
        const QPoint to = w->pos();
        if (from == to)
            continue;
        w->move(from);
        w->raise();
        auto* animation = new QPropertyAnimation(w, "pos", this);
        animation->setDuration(140);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(from);
        animation->setEndValue(to);
        animations_.append(animation);
        animation->start();
    }
}

void LiveReorderWidget::emit_order_if_changed()
{
    if (announced_ || !order_differs_from_start())
        return;
    // Set before the signal goes out, so a slot that leads back here cannot announce twice.
    announced_ = true;
    announce_order();
}

void LiveReorderWidget::run_drag(QWidget* widget, QMimeData* mime)
{
    dragged_ = widget;
    start_order_ = items_;
    announced_ = false;
    drag_began(widget);

    QDrag drag(widget);
    drag.setMimeData(mime);
    // Grabbed before the dimming below, so the pixmap shows the widget as it normally looks.
    drag.setPixmap(widget->grab());
    drag.setHotSpot(hot_spot_);
    set_drag_preview_state(widget, true);
    if (runner_)
        runner_(drag);
    else
        drag.exec(Qt::MoveAction);

    // The widget may have been deleted while the drag loop ran.
    if (dragged_) {
        // Live moves stay in effect whatever the outcome of the drag, so one that ends without a
        // drop is announced here; after an announcement at the drop this does nothing.
        emit_order_if_changed();
        set_drag_preview_state(widget, false);
        drag_ended(widget);
    }
    dragged_ = nullptr;
    start_order_.clear();
    announced_ = false;
}

}  // namespace zorv
