#pragma once

// The drag-and-drop reorder kit of the dashboard: the drag grip, a column of
// cards identified by their `widget_id`, a list of widgets identified by a
// `sort_key` and confined to one list key, and the dimming of the dragged
// widget that every reorderable list uses.
//
// Cards and sortable widgets name themselves through a property (a
// Q_PROPERTY or a dynamic property): `widget_id` / `sort_key`, read as text.
// A widget that can be dragged declares a signal `drag_requested`.

#include "reorder_base.h"

#include <QLabel>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <optional>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;

namespace zorv {

inline constexpr char DASHBOARD_CARD_MIME[] = "application/x-dashboard-card";
inline constexpr char DASHBOARD_GROUP_MIME[] = "application/x-dashboard-group";
inline constexpr char DASHBOARD_ITEM_MIME[] = "application/x-dashboard-item";

// Dims a widget to opacity 0.28 while it is dragged (active) and gives it
// back its earlier look afterwards, its own graphics effect (a drop shadow,
// say) in force again. Repeated calls with the same state do nothing.
void set_drag_preview_state(QWidget* widget, bool active);
// Whether the widget is currently dimmed by set_drag_preview_state.
bool is_drag_preview_active(const QWidget* widget);

// A card's grip: "⠿" with the size-all cursor; asks for a drag once the
// pressed pointer has moved the platform's start-drag distance.
class DragHandle final : public QLabel
{
    Q_OBJECT
public:
    explicit DragHandle(QWidget* parent = nullptr);

signals:
    void drag_requested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint press_pos_;
};

// A column of cards (spacing 10, a stretch below them) reordered by dragging.
class CardContainer final : public LiveReorderWidget
{
    Q_OBJECT
public:
    explicit CardContainer(QWidget* parent = nullptr);

    // Throws TypeError for a card without drag_requested or widget_id.
    void add_card(QWidget* card);
    QList<QWidget*> cards() const { return items_; }
    QStringList card_ids() const;

signals:
    void order_changed(const QStringList& widget_ids);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void start_drag(QWidget* card) override;
    void announce_order() override;
    void drag_began(QWidget*) override;
    bool order_differs_from_start() const override;

private:
    QStringList start_ids_;
};

// A list of widgets identified by their sort key; drags carry
// {"list": <list key>, "key": <sort key>} and are accepted only by lists of
// the same key, so groups stay in their section and items in their group.
class ReorderableList final : public LiveReorderWidget
{
    Q_OBJECT
public:
    ReorderableList(const QString& mime_type, const QString& list_key = {}, int spacing = 4, QWidget* parent = nullptr);

    void set_list_key(const QString& list_key);
    QString list_key() const { return list_key_; }
    QString mime_type() const { return mime_type_; }
    // Throws TypeError for a widget without sort_key.
    void add_sortable_widget(QWidget* widget);
    // The same for many at once, with one layout pass for all of them.
    void add_sortable_widgets(const QList<QWidget*>& widgets);
    // Shows exactly `widgets`, in this order, with one layout pass: those
    // already shown stay (only the ones whose place changed move), new ones
    // join, and those left out are taken out as take_widgets() does and
    // returned. Throws as add_sortable_widgets, before changing anything.
    QList<QWidget*> replace_widgets(const QList<QWidget*>& widgets);
    void clear_widgets();
    // Takes every widget out of the list, in order, without deleting it
    // (each keeps the list as its parent until the caller places or deletes it).
    QList<QWidget*> take_widgets();
    // The same for widgets the caller deletes next: what ties them to the
    // list (its event filter, their drag requests) is left for the deletion
    // to undo, which is far cheaper for thousands of rows.
    QList<QWidget*> release_widgets();
    QList<QWidget*> widgets() const { return items_; }
    QStringList sort_keys() const;

    struct Payload
    {
        QString list;
        QString key;
    };
    // The drag data of this list's MIME type, or nothing when it is missing,
    // not a JSON object, or its key is empty.
    std::optional<Payload> _decode_payload(const QMimeData* mime) const;
    bool _accepts_mime(const QMimeData* mime) const;

signals:
    void order_changed(const QStringList& sort_keys);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void start_drag(QWidget* widget) override;
    void announce_order() override;
    void drag_began(QWidget*) override;
    bool order_differs_from_start() const override;

private:
    static void check_sortable(const QList<QWidget*>& widgets);
    void attach(QWidget* widget);
    void detach(QWidget* widget);

    QString mime_type_;
    QString list_key_;
    QStringList start_keys_;
};

// The text of a widget's property (Q_PROPERTY or dynamic), empty when absent.
QString widget_text_property(const QObject* object, const char* name);

}  // namespace zorv
