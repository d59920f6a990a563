#pragma once

// The upper block of the dashboard: the mini rate card, the server monitor
// and the timeline in a two-row grid, reordered by dragging and shown or
// hidden by the dashboard's visibility. The timeline always takes the lower
// row; the order decides which of the other two stands left. Where the two
// do not fit side by side they stand one above the other, in that order. A
// card whose place is still empty is simply not shown.

#include "dashboard_cards.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QDrag;
class QGridLayout;

namespace zorv {

inline constexpr char TOP_METRIC_CARD_MIME[] = "application/x-top-metric-card";

class TopMetricsCard final : public DashboardCard
{
    Q_OBJECT
public:
    // The three card ids in default order.
    static QStringList card_ids();
    // The visibility flag of a card id ("server_status" -> "server_monitor").
    static QString visibility_key(const QString& widget_id);

    explicit TopMetricsCard(QWidget* parent = nullptr);

    // Takes a card into its place, found by the card's widget_id (one of the
    // three ids; any other card is refused and false returned).
    bool set_card(DashboardCard* card);
    DashboardCard* card(const QString& widget_id) const { return cards_.value(widget_id); }

    // Arranges by the ids (unknown and repeated ones ignored, the missing ones
    // after them in their current order); emits nothing.
    void set_cards_order(const QStringList& order);
    QStringList cards_order() const { return order_; }
    // Takes mini_rate, server_monitor and timeline, keeping the flag of a missing key.
    void set_card_visibility(const QMap<QString, bool>& visibility);
    QMap<QString, bool> card_visibility() const { return visibility_; }

    QGridLayout* grid() const { return grid_; }
    // Whether the two upper cards stand one above the other (too narrow side by side).
    bool is_stacked() const { return stacked_; }
    // The narrowest card's minimum, so a narrow page stacks the cards instead of cutting them.
    QSize minimumSizeHint() const override;

    // Where a card dropped at `pos` goes: the index of the first card (in
    // order, hidden ones included) whose geometry holds the point or whose
    // vertical centre lies below it, else the count; one less past the
    // dragged card's own index; clamped to 0..2.
    int drop_index(const QString& dragged_id, const QPoint& pos) const;

    // Runs a prepared drag (QDrag::exec by default); tests play it instead.
    using DragRunner = std::function<void(QDrag& drag)>;
    void set_drag_runner(DragRunner runner) { runner_ = std::move(runner); }
    void _start_card_drag(DashboardCard* card);

signals:
    void cards_order_changed(const QStringList& order);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void _sync_cards();
    QList<DashboardCard*> _shown_upper_cards() const;
    void _restack_if_needed();
    // The width the shown upper cards need side by side without cutting their texts.
    int _side_by_side_width() const;

    QStringList order_;
    QMap<QString, QPointer<DashboardCard>> cards_;
    QMap<QString, bool> visibility_;
    QGridLayout* grid_ = nullptr;
    DragRunner runner_;
    bool stacked_ = false;
};

}  // namespace zorv
