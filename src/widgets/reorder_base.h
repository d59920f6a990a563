#pragma once

// The shared engine of the drag-to-reorder lists: a vertical column of
// widgets in which one dragged widget moves live to the pointer's height
// while the others glide to their new places, with the new order announced
// at most once per drag. The reorder kit and the row container build on it.

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <stdexcept>

class QDrag;
class QMimeData;
class QPropertyAnimation;
class QVBoxLayout;

namespace zorv {

// A widget handed to a list lacks a member the list needs.
class TypeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// True when `object` declares a signal named `name` (any arguments).
bool has_signal_named(const QObject* object, const char* name);
// Calls `object->name(value)` when the object has such an invokable method.
void call_bool_method_if_present(QObject* object, const char* name, bool value);

class LiveReorderWidget : public QWidget
{
    Q_OBJECT
public:
    // Runs a prepared drag and returns its outcome; the default runs
    // QDrag::exec with the move action. Tests replace it to play the drag's
    // events without a pointer.
    using DragRunner = std::function<Qt::DropAction(QDrag& drag)>;
    void set_drag_runner(DragRunner runner);

    // The widget being dragged, or null while idle.
    QWidget* dragged_widget() const { return dragged_; }
    // The move animations of the latest live move that are still alive.
    int running_animation_count() const;

protected:
    LiveReorderWidget(QWidget* parent, int spacing, const QMargins& margins, bool trailing_stretch, QPoint hot_spot);

    // Index of the first widget whose vertical centre lies below y, else the count.
    int target_index(int y) const;
    // Moves the dragged widget to height y; true when the order changed.
    bool move_dragging_to_y(int y, bool emit_order);
    // Brings the layout into the order of the items (moving only what
    // changed, see arrange_layout_widgets) and activates it at once.
    void relayout();
    // Whether the widget is one of the items (a hash look-up).
    bool holds(const QWidget* widget) const { return held_.contains(widget); }
    // The items change only through these, which keep holds() true to them.
    void append_item(QWidget* widget);
    void remove_item(QWidget* widget);
    QList<QWidget*> take_items();
    // Stops the running move animations, leaving their widgets at their ends.
    void stop_animations();
    // Connects the widget's drag_requested signal (if any) to a drag of it.
    bool connect_drag_request(QWidget* widget);
    // The drag itself: remembers the start order, dims the widget, runs the
    // drag, then announces a changed order and restores the widget.
    void run_drag(QWidget* widget, QMimeData* mime);
    // Emits the order once per drag when it differs from the start order.
    void emit_order_if_changed();

    // Hooks for the concrete lists.
    virtual void start_drag(QWidget* widget) = 0;
    virtual void announce_order() = 0;
    virtual void drag_began(QWidget*) { }
    virtual void drag_ended(QWidget*) { }
    virtual void before_live_move() { }
    virtual bool order_differs_from_start() const { return items_ != start_order_; }
    virtual bool animates(QWidget*) const { return true; }

    QList<QWidget*> items_;
    QList<QWidget*> start_order_;
    QPointer<QWidget> dragged_;
    bool announced_ = false;
    QVBoxLayout* layout_ = nullptr;

private slots:
    void on_item_drag_requested();

private:
    void animate_from(const QHash<QWidget*, QPoint>& old_positions);

    QSet<const QWidget*> held_;
    bool trailing_stretch_ = false;
    QPoint hot_spot_;
    DragRunner runner_;
    QList<QPointer<QPropertyAnimation>> animations_;
};

}  // namespace zorv
