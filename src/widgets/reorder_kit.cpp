/*
 * Implements two drag-to-reorder lists on top of LiveReorderWidget, the handle that asks for a
 * drag, and the dimming of the dragged widget. A drag_requested signal leads to start_drag(),
 * which packs the widget's id or key into mime data and stays in run_drag() until the drag is
 * over. Drag events arriving meanwhile move the widget live, and order_changed follows if the ids
 * or keys then differ from those noted in drag_began(). CardContainer goes by the mime format and
 * its own dragged_, while ReorderableList also compares a list key from a JSON payload and catches
 * events over its rows with an event filter.
 */
#include "reorder_kit.h"

#include "card_shadow.h"
#include "compat/json_text.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGraphicsBlurEffect>
#include <QGraphicsColorizeEffect>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QMetaProperty>
#include <QMimeData>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QVariantMap>
#include <memory>

namespace zorv {

// ---- Dimming the dragged widget -------------------------------------------------

namespace {

// Remembers, on the widget itself, the effect it had before it was dimmed.
// Qt deletes a widget's effect when another is installed, so the earlier
// effect is kept as its kind and properties and made anew afterwards.
class DragPreviewMemo final : public QObject
{
public:
    explicit DragPreviewMemo(QWidget* widget)
        : QObject(widget)
    {
        // The class declares no Q_OBJECT, so findChild() cannot tell it from other QObject
        // children by type; this name is what memo_of() finds it by.
        setObjectName(QStringLiteral("_drag_preview_memo"));
    }
    QByteArray effect_class;  // empty: the widget had no effect
    QVariantMap effect_properties;
    bool replaced = false;  // false: an effect we cannot recreate was left in place
};

DragPreviewMemo* memo_of(const QWidget* widget)
{
    // Direct children only, so that the memo of a dimmed widget nested inside this one is not
    // taken for its own.
    return widget->findChild<DragPreviewMemo*>(QStringLiteral("_drag_preview_memo"), Qt::FindDirectChildrenOnly);
}

QGraphicsEffect* make_effect(const QByteArray& class_name)
{
    // Class names are compared exactly: a subclass of one of these effects gives null instead of a
    // base effect without its additions.
    if (class_name == CardShadowEffect::staticMetaObject.className())
        return new CardShadowEffect;
    if (class_name == QGraphicsDropShadowEffect::staticMetaObject.className())
        return new QGraphicsDropShadowEffect;
    if (class_name == QGraphicsOpacityEffect::staticMetaObject.className())
        return new QGraphicsOpacityEffect;
    if (class_name == QGraphicsColorizeEffect::staticMetaObject.className())
        return new QGraphicsColorizeEffect;
    if (class_name == QGraphicsBlurEffect::staticMetaObject.className())
        return new QGraphicsBlurEffect;
    return nullptr;
}

}  // namespace

bool is_drag_preview_active(const QWidget* widget)
{
    // The memo's presence is the state itself, so this is also true when the widget's own effect
    // was left in place and nothing was dimmed.
    return widget && memo_of(widget) != nullptr;
}

void set_drag_preview_state(QWidget* widget, bool active)
{
    if (!widget)
        return;
    DragPreviewMemo* memo = memo_of(widget);
    if (active) {
        // A second activation must not get further, or the dimming effect would be recorded as the
        // widget's own.
        if (memo)
            return;
        memo = new DragPreviewMemo(widget);
        QGraphicsEffect* current = widget->graphicsEffect();
        if (current) {
            memo->effect_class = current->metaObject()->className();
            // Made only to learn whether this class can be created again later; it is deleted on
            // leaving the block.
            std::unique_ptr<QGraphicsEffect> probe(make_effect(memo->effect_class));
            if (!probe)
                return;  // an effect of its own kind: leave it, the drag pixmap shows the widget
            const QMetaObject* meta = current->metaObject();
            for (int i = 0; i < meta->propertyCount(); ++i) {
                const QMetaProperty p = meta->property(i);
                // Only writable properties are kept, since setProperty() has to put them back on
                // the new effect; the object name is not carried over.
                if (p.isWritable() && qstrcmp(p.name(), "objectName") != 0)
                    memo->effect_properties.insert(QString::fromLatin1(p.name()), p.read(current));
            }
        }
        auto* dim = new QGraphicsOpacityEffect(widget);
        dim->setOpacity(0.28);
        widget->setGraphicsEffect(dim);  // deletes the earlier effect
        memo->replaced = true;
        return;
    }
    if (!memo)
        return;
    // When replaced is false the widget still has its own effect, and a call to
    // setGraphicsEffect() would delete it.
    if (memo->replaced) {
        QGraphicsEffect* restored = nullptr;
        if (!memo->effect_class.isEmpty()) {
            restored = make_effect(memo->effect_class);
            if (restored) {
                for (auto it = memo->effect_properties.cbegin(); it != memo->effect_properties.cend(); ++it)
                    restored->setProperty(it.key().toLatin1().constData(), it.value());
            }
        }
        // With no earlier effect restored is null, which simply removes the dimming.
        widget->setGraphicsEffect(restored);  // releases the dimming effect
    }
    // Without the memo the widget counts as not dimmed, and the next drag can dim it again.
    delete memo;
}

// ---- Property helper -------------------------------------------------------------

QString widget_text_property(const QObject* object, const char* name)
{
    if (!object)
        return {};
    // property() finds dynamic properties as well as declared ones. A number such as 7 comes back
    // as "7", a missing property as an empty string.
    const QVariant v = object->property(name);
    return v.isValid() ? v.toString() : QString();
}

namespace {

bool has_property(const QObject* object, const char* name)
{
    return object && object->property(name).isValid();
}

}  // namespace

// ---- DragHandle -------------------------------------------------------------------

DragHandle::DragHandle(QWidget* parent)
    : QLabel(QStringLiteral("⠿"), parent)
{
    setCursor(Qt::SizeAllCursor);
    setToolTip(QStringLiteral("拖拽排序"));
    setStyleSheet(QStringLiteral("color: #555; font-size: 14px; padding: 0 4px; min-width: 18px; max-width: 18px;"));
}

void DragHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        press_pos_ = event->position().toPoint();
    QLabel::mousePressEvent(event);
}

void DragHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        QLabel::mouseMoveEvent(event);
        return;
    }
    // The distance is the sum of both axes: with a start distance of 10, moving 6 across and 4
    // down is enough, 6 and 3 is not. The signal repeats with each further move past that point;
    // the lists ignore it while a drag is running.
    if ((event->position().toPoint() - press_pos_).manhattanLength() >= QApplication::startDragDistance())
        emit drag_requested();
}

// ---- CardContainer ------------------------------------------------------------------

CardContainer::CardContainer(QWidget* parent)
    : LiveReorderWidget(parent, 10, QMargins(), true, QPoint(20, 20))
{ }

void CardContainer::add_card(QWidget* card)
{
    // Both checks come before any change, so a rejected card keeps its parent and gets no
    // connection. A null card fails here too.
    if (!has_signal_named(card, "drag_requested"))
        throw TypeError("card 需要 drag_requested 信号");
    if (!has_property(card, "widget_id"))
        throw TypeError("card 需要 widget_id 属性");
    connect_drag_request(card);
    if (card->parentWidget() != this)
        card->setParent(this);
    append_item(card);
    relayout();
}

QStringList CardContainer::card_ids() const
{
    QStringList ids;
    for (QWidget* card : items_)
        ids << widget_text_property(card, "widget_id");
    return ids;
}

void CardContainer::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(DASHBOARD_CARD_MIME)))
        event->acceptProposedAction();
    else
        QWidget::dragEnterEvent(event);
}

void CardContainer::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(DASHBOARD_CARD_MIME))) {
        // False holds the announcement back until the drop or the end of the drag. If the drag
        // began elsewhere, dragged_ is null and nothing moves, though the event is still accepted.
        move_dragging_to_y(event->position().toPoint().y(), false);
        event->acceptProposedAction();
    } else {
        QWidget::dragMoveEvent(event);
    }
}

void CardContainer::dropEvent(QDropEvent* event)
{
    // The format alone does not show where a drag began; a dragged_ that this container holds
    // does.
    if (dragged_ && holds(dragged_.data()) && event->mimeData()->hasFormat(QString::fromLatin1(DASHBOARD_CARD_MIME))) {
        move_dragging_to_y(event->position().toPoint().y(), true);
        // When the last live move has already put the card in its place, move_dragging_to_y()
        // returns early without announcing, so the order is announced here. If it did announce,
        // announced_ makes this a no-op.
        emit_order_if_changed();
        event->acceptProposedAction();
    } else {
        QWidget::dropEvent(event);
    }
}

void CardContainer::start_drag(QWidget* card)
{
    // Further drag requests can arrive while the drag loop runs; a second drag would overwrite the
    // state of the first.
    if (!holds(card) || dragged_)
        return;
    auto* mime = new QMimeData;
    // The drag takes ownership of the mime data in run_drag(), so it is created only after the
    // checks above have passed.
    mime->setData(QString::fromLatin1(DASHBOARD_CARD_MIME), widget_text_property(card, "widget_id").toUtf8());
    run_drag(card, mime);
}

void CardContainer::announce_order()
{
    emit order_changed(card_ids());
}
void CardContainer::drag_began(QWidget*)
{
    start_ids_ = card_ids();
}
bool CardContainer::order_differs_from_start() const
{
    // The comparison is with the ids at the start of the drag: a, b, c turned into b, a, c and
    // back again counts as unchanged.
    return card_ids() != start_ids_;
}

// ---- ReorderableList -----------------------------------------------------------------

ReorderableList::ReorderableList(const QString& mime_type, const QString& list_key, int spacing, QWidget* parent)
    : LiveReorderWidget(parent, spacing, QMargins(), false, QPoint(16, 16))
    , mime_type_(mime_type)
    , list_key_(list_key)
{ }

void ReorderableList::set_list_key(const QString& list_key)
{
    // A drag that is already running carries the earlier key in its payload, so after a change to
    // another key this list no longer accepts it.
    list_key_ = list_key;
}

void ReorderableList::add_sortable_widget(QWidget* widget)
{
    add_sortable_widgets({widget});
}

void ReorderableList::check_sortable(const QList<QWidget*>& widgets)
{
    // The whole batch is checked before the callers touch any row, so one bad widget leaves the
    // list as it was.
    for (QWidget* widget : widgets) {
        if (!has_property(widget, "sort_key"))
            throw TypeError("sortable widget requires sort_key");
    }
}

void ReorderableList::attach(QWidget* widget)
{
    // The result is ignored: a row without a drag_requested signal is still listed and makes way
    // for others, but asks for no drag itself.
    connect_drag_request(widget);
    // Since rows accept drops, Qt sends drag events over a row to the row and not to the list; the
    // event filter brings them back here.
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
    if (widget->parentWidget() != this)
        widget->setParent(this);
}

void ReorderableList::detach(QWidget* widget)
{
    widget->removeEventFilter(this);
    widget->setAcceptDrops(false);
    // Cuts every connection from the widget to this list, not just the drag request. The widget's
    // parent is left alone.
    disconnect(widget, nullptr, this, nullptr);
}

void ReorderableList::add_sortable_widgets(const QList<QWidget*>& widgets)
{
    check_sortable(widgets);
    for (QWidget* widget : widgets) {
        attach(widget);
        append_item(widget);
    }
    relayout();
}

QList<QWidget*> ReorderableList::replace_widgets(const QList<QWidget*>& widgets)
{
    check_sortable(widgets);
    stop_animations();
    const QList<QWidget*> before = take_items();
    // Starts as all the earlier rows, and each one that comes back is struck off. Replacing A, B,
    // C with C, D, B attaches only D and leaves A, which is detached and returned. Kept rows must
    // not be attached again, or their drag request would be connected twice.
    QSet<const QWidget*> leaving(before.cbegin(), before.cend());
    for (QWidget* widget : widgets) {
        if (!leaving.remove(widget))
            attach(widget);
        append_item(widget);
    }
    QList<QWidget*> gone;
    for (QWidget* widget : before) {
        if (leaving.contains(widget)) {
            detach(widget);
            gone << widget;
        }
    }
    if (dragged_ && leaving.contains(dragged_.data()))
        dragged_ = nullptr;  // its drag ends without an order
    relayout();
    return gone;
}

void ReorderableList::clear_widgets()
{
    stop_animations();
    dragged_ = nullptr;  // a drag that is still running ends without an order
    for (QWidget* w : take_items())
        detach(w);
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once because deleteLater() removes the row only when control returns to
            // the event loop; until then, code of the row that is still running stays valid.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the layout item to the caller, and deleting it does not delete the widget
        // it held.
        delete item;
    }
}

QList<QWidget*> ReorderableList::take_widgets()
{
    stop_animations();
    // With dragged_ null, a run_drag() still in progress returns without announcing an order.
    dragged_ = nullptr;
    const QList<QWidget*> taken = take_items();
    for (QWidget* w : taken)
        detach(w);
    relayout();
    return taken;
}

QList<QWidget*> ReorderableList::release_widgets()
{
    stop_animations();
    dragged_ = nullptr;
    // Unlike take_widgets(), this does not detach the rows: they keep their connection, event
    // filter and drop setting. Requests and drag events from them have no effect here, because
    // start_drag() and eventFilter() ask holds() first.
    const QList<QWidget*> released = take_items();
    relayout();
    return released;
}

QStringList ReorderableList::sort_keys() const
{
    QStringList keys;
    for (QWidget* w : items_)
        keys << widget_text_property(w, "sort_key");
    return keys;
}

std::optional<ReorderableList::Payload> ReorderableList::_decode_payload(const QMimeData* mime) const
{
    if (!mime || !mime->hasFormat(mime_type_))
        return std::nullopt;
    const std::optional<Json> json = parse_json(mime->data(mime_type_));
    if (!json || !json->is_object())
        return std::nullopt;
    Payload payload;
    // A string is taken as it is and any other value as its JSON text, so the number 7 and the
    // string "7" give the same key.
    auto text_of
        = [](const Json& v) { return v.is_string() ? json_string(v) : to_qstring(dump_json(v, JsonStyle::Line)); };
    if (auto it = json->find("key"); it != json->end() && !it->is_null())
        payload.key = text_of(*it);
    // A missing, null or empty key makes the whole payload invalid, and the drag is refused.
    if (payload.key.isEmpty())
        return std::nullopt;
    if (auto it = json->find("list"); it != json->end() && !it->is_null())
        payload.list = text_of(*it);
    return payload;
}

bool ReorderableList::_accepts_mime(const QMimeData* mime) const
{
    const std::optional<Payload> payload = _decode_payload(mime);
    // The payload's key only has to be present: the row that moves is dragged_, not one looked up
    // by that key. The list key keeps apart lists that share a mime type.
    return payload && payload->list == list_key_;
}

void ReorderableList::dragEnterEvent(QDragEnterEvent* event)
{
    if (_accepts_mime(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ReorderableList::dragMoveEvent(QDragMoveEvent* event)
{
    if (_accepts_mime(event->mimeData())) {
        move_dragging_to_y(event->position().toPoint().y(), false);
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void ReorderableList::dropEvent(QDropEvent* event)
{
    if (_accepts_mime(event->mimeData())) {
        move_dragging_to_y(event->position().toPoint().y(), true);
        emit_order_if_changed();
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

bool ReorderableList::eventFilter(QObject* watched, QEvent* event)
{
    // Every event of every row passes here: the type is asked first, and the
    // row is found by a hash.
    const QEvent::Type type = event->type();
    // Leaves early for everything but the three drag events, which also makes the cast to
    // QDropEvent below valid, as QDragEnterEvent and QDragMoveEvent both derive from it.
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return LiveReorderWidget::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !holds(widget))
        return LiveReorderWidget::eventFilter(watched, event);
    auto* drop = static_cast<QDropEvent*>(event);
    if (!_accepts_mime(drop->mimeData()))
        return false;
    // The event's position is relative to the row, while the item geometry is relative to the
    // list: 15 inside a row that sits at 120 becomes 135.
    const int y = widget->mapTo(this, drop->position().toPoint()).y();
    if (type == QEvent::DragMove)
        move_dragging_to_y(y, false);
    else if (type == QEvent::Drop) {
        move_dragging_to_y(y, true);
        emit_order_if_changed();
    }
    drop->acceptProposedAction();
    // True keeps the event from the row itself. A DragEnter gets here without a move and is only
    // accepted, so that the moves and the drop follow.
    return true;
}

void ReorderableList::start_drag(QWidget* widget)
{
    if (!holds(widget) || dragged_)
        return;
    Json payload = Json::object();
    // These two names must match the ones _decode_payload() looks for, and the mime type must be
    // the one it checks.
    payload["list"] = to_std(list_key_);
    payload["key"] = to_std(widget_text_property(widget, "sort_key"));
    auto* mime = new QMimeData;
    mime->setData(mime_type_, dump_json_bytes(payload, JsonStyle::Line));
    run_drag(widget, mime);
}

void ReorderableList::announce_order()
{
    emit order_changed(sort_keys());
}
void ReorderableList::drag_began(QWidget*)
{
    start_keys_ = sort_keys();
}
bool ReorderableList::order_differs_from_start() const
{
    // Keys are compared, not widgets: rows exchanged during a drag by replace_widgets() for others
    // with the same keys in the same order do not count as a new order.
    return sort_keys() != start_keys_;
}

}  // namespace zorv
