/*
 * Holds up to three cards in a grid: the timeline at the bottom and the other two above it, side
 * by side or stacked as the width allows. The order, the visibility and the cards are kept apart,
 * and the methods that change one of them call _sync_cards, which rebuilds the grid from all
 * three. Resizes and layout requests rebuild it only when the stacking changes. A dragged card
 * travels as its id in mime data; a drop moves that id in the order and announces the new order.
 */
#include "top_metrics_card.h"

#include "core/dashboard_core/dashboard_data_manager.h"
#include "widgets/panel_pair.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QMimeData>
#include <QResizeEvent>
#include <algorithm>

namespace zorv {

// The default order and also the full set of ids: order_ starts from it and the methods here only
// rearrange it, so membership in order_ decides which cards set_card takes.
QStringList TopMetricsCard::card_ids()
{
    return {QString::fromLatin1(MINI_RATE_WIDGET_ID), QString::fromLatin1(SERVER_STATUS_WIDGET_ID),
        QString::fromLatin1(TIMELINE_SCHEDULE_WIDGET_ID)};
}

QString TopMetricsCard::visibility_key(const QString& widget_id)
{
    if (widget_id == QLatin1String(MINI_RATE_WIDGET_ID))
        return QStringLiteral("mini_rate");
    if (widget_id == QLatin1String(SERVER_STATUS_WIDGET_ID))
        return QStringLiteral("server_monitor");
    if (widget_id == QLatin1String(TIMELINE_SCHEDULE_WIDGET_ID))
        return QStringLiteral("timeline");
    return {};
}

TopMetricsCard::TopMetricsCard(QWidget* parent)
    : DashboardCard(QString::fromLatin1(TOP_METRICS_WIDGET_ID), parent)
    , order_(card_ids())
{
    setAcceptDrops(true);
    for (const QString& id : std::as_const(order_))
        visibility_.insert(visibility_key(id), true);
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(10);
    grid_->setVerticalSpacing(10);
    // The card's own minimum is the stacked one (minimumSizeHint), not the grid's side-by-side sum.
    grid_->setSizeConstraint(QLayout::SetNoConstraint);
    _sync_cards();
}

bool TopMetricsCard::set_card(DashboardCard* card)
{
    if (!card || !order_.contains(card->widget_id()))
        return false;
    const QString id = card->widget_id();
    // Returning here keeps drag_requested from being connected a second time for the same card,
    // which would start a second drag.
    if (cards_.value(id) == card)
        return true;
    // The replaced card is taken out and hidden but not deleted here, and its signal stays
    // connected, which _start_card_drag allows for.
    if (DashboardCard* old = cards_.value(id)) {
        grid_->removeWidget(old);
        old->hide();
    }
    // setParent hides a widget, so the card shows again only through _sync_cards below.
    card->setParent(this);
    cards_.insert(id, card);
    connect(card, &DashboardCard::drag_requested, this, [this, card] { _start_card_drag(card); });
    _sync_cards();
    return true;
}

// Trims the ids, drops unknown and repeated ones, and appends the missing ones in their present
// order. With A, B, C in place, the list C, X, C gives C, A, B. No signal is sent, unlike after a
// drop.
void TopMetricsCard::set_cards_order(const QStringList& order)
{
    QStringList placed;
    for (const QString& raw : order) {
        const QString id = raw.trimmed();
        if (order_.contains(id) && !placed.contains(id))
            placed << id;
    }
    for (const QString& id : std::as_const(order_)) {
        if (!placed.contains(id))
            placed << id;
    }
    order_ = placed.mid(0, 3);
    _sync_cards();
}

void TopMetricsCard::set_card_visibility(const QMap<QString, bool>& visibility)
{
    // Only keys already known are taken over, and a key missing from the argument keeps its value.
    for (auto it = visibility_.begin(); it != visibility_.end(); ++it) {
        if (visibility.contains(it.key()))
            it.value() = visibility.value(it.key());
    }
    _sync_cards();
}

void TopMetricsCard::_sync_cards()
{
    while (QLayoutItem* item = grid_->takeAt(0))
        delete item;  // the cards stay alive
    QList<DashboardCard*> top;
    DashboardCard* timeline = nullptr;
    for (const QString& id : std::as_const(order_)) {
        DashboardCard* card = cards_.value(id);
        if (!card)
            continue;
        const bool shown = visibility_.value(visibility_key(id), true);
        card->setVisible(shown);
        if (!shown)
            continue;
        if (id == QLatin1String(TIMELINE_SCHEDULE_WIDGET_ID))
            timeline = card;
        else
            top << card;
    }
    // When stacked, the two upper cards go to rows 0 and 1 across both columns and the timeline to
    // row 2; otherwise the upper cards use row 0 and the timeline row 1. The timeline's place in
    // order_ does not affect where it stands.
    stacked_ = _shown_upper_cards().size() == 2 && width() < _side_by_side_width();
    for (int i = 0; i < top.size(); ++i) {
        if (stacked_)
            grid_->addWidget(top[i], i, 0, 1, 2);
        else
            grid_->addWidget(top[i], 0, i);
    }
    if (timeline)
        grid_->addWidget(timeline, stacked_ ? 2 : 1, 0, 1, top.size() == 2 ? 2 : 1);
    grid_->setColumnStretch(0, 1);
    grid_->setColumnStretch(1, 1);
    updateGeometry();
}

QList<DashboardCard*> TopMetricsCard::_shown_upper_cards() const
{
    QList<DashboardCard*> top;
    for (const QString& id : order_) {
        DashboardCard* card = cards_.value(id);
        if (card && id != QLatin1String(TIMELINE_SCHEDULE_WIDGET_ID) && visibility_.value(visibility_key(id), true))
            top << card;
    }
    return top;
}

// For cards that need 200 and 260 this gives 470 with the spacing of 10, so a width of 469 stacks
// them.
int TopMetricsCard::_side_by_side_width() const
{
    int width = 0;
    const QList<DashboardCard*> top = _shown_upper_cards();
    // Side by side only while neither card has to cut its texts.
    for (const DashboardCard* card : top)
        width += std::max(least_width(card), card->sizeHint().width());
    return width + grid_->horizontalSpacing() * int(std::max<qsizetype>(0, top.size() - 1));
}

// The width is that of the widest single card, not the sum, since this card must be able to shrink
// below the side-by-side width for stacking to happen at all. Least widths of 200 and 260 give
// 260.
QSize TopMetricsCard::minimumSizeHint() const
{
    int width = 0;
    for (const QString& id : order_) {
        const DashboardCard* card = cards_.value(id);
        if (card && visibility_.value(visibility_key(id), true))
            width = std::max(width, least_width(card));
    }
    return {width, grid_->minimumSize().height()};
}

// Rebuilding changes the layout and can cause further layout requests, which come back here
// through event(); comparing with stacked_ first ends that cycle.
void TopMetricsCard::_restack_if_needed()
{
    const bool stacked = _shown_upper_cards().size() == 2 && width() < _side_by_side_width();
    if (stacked != stacked_)
        _sync_cards();
}

void TopMetricsCard::resizeEvent(QResizeEvent* event)
{
    DashboardCard::resizeEvent(event);
    _restack_if_needed();
}

bool TopMetricsCard::event(QEvent* event)
{
    // A card whose texts changed may now need more or less room.
    const bool handled = DashboardCard::event(event);
    if (event->type() == QEvent::LayoutRequest)
        _restack_if_needed();
    return handled;
}

// The first card in order that holds the point, or whose centre lies below it, gives the place to
// insert before; without one the place is after the last. That count still includes the dragged
// card, so a target behind its old place drops by one: moving the first of three to the end gives
// 3, then 2.
int TopMetricsCard::drop_index(const QString& dragged_id, const QPoint& pos) const
{
    int target = int(order_.size());
    for (int i = 0; i < order_.size(); ++i) {
        const DashboardCard* card = cards_.value(order_[i]);
        if (!card)
            continue;
        const QRect geometry = card->geometry();
        if (geometry.contains(pos) || geometry.center().y() > pos.y()) {
            target = i;
            break;
        }
    }
    if (target > order_.indexOf(dragged_id))
        --target;
    return std::clamp(target, 0, 2);
}

void TopMetricsCard::_start_card_drag(DashboardCard* card)
{
    // A replaced card is still connected; the check keeps it from starting a drag under an id that
    // now belongs to another card.
    if (!card || cards_.value(card->widget_id()) != card)
        return;
    QDrag drag(this);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(TOP_METRIC_CARD_MIME), card->widget_id().toUtf8());
    drag.setMimeData(mime);
    drag.setPixmap(card->grab());
    drag.setHotSpot(QPoint(20, 20));
    if (runner_)
        runner_(drag);
    else
        drag.exec(Qt::MoveAction);
}

void TopMetricsCard::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(TOP_METRIC_CARD_MIME)))
        event->acceptProposedAction();
    else
        DashboardCard::dragEnterEvent(event);
}

void TopMetricsCard::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(TOP_METRIC_CARD_MIME)))
        event->acceptProposedAction();
    else
        DashboardCard::dragMoveEvent(event);
}

void TopMetricsCard::dropEvent(QDropEvent* event)
{
    const QString format = QString::fromLatin1(TOP_METRIC_CARD_MIME);
    if (!event->mimeData()->hasFormat(format)) {
        DashboardCard::dropEvent(event);
        return;
    }
    const QString id = QString::fromUtf8(event->mimeData()->data(format)).trimmed();
    if (!order_.contains(id) || !cards_.value(id)) {
        DashboardCard::dropEvent(event);
        return;
    }
    const int from = int(order_.indexOf(id));
    const int to = drop_index(id, event->position().toPoint());
    // drop_index already counts without the dragged card, which is how move() reads its target. A
    // drop on the old place is accepted but sends no signal.
    if (to != from) {
        order_.move(from, to);
        _sync_cards();
        emit cards_order_changed(order_);
    }
    event->acceptProposedAction();
}

}  // namespace zorv
