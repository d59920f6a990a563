/*
 * Gives each card base the widget id of its place on the dashboard and builds the timeline's
 * single-event changes on its virtual get_events() and set_events(). Card classes supply the
 * storage and display behind those two.
 */
#include "dashboard_cards.h"

#include "core/dashboard_core/dashboard_data_manager.h"

#include <algorithm>

namespace zorv {

DashboardCard::DashboardCard(const QString& widget_id, QWidget* parent)
    : QFrame(parent)
    , widget_id_(widget_id)
{ }

MiniRateCardBase::MiniRateCardBase(QWidget* parent)
    : DashboardCard(QString::fromLatin1(MINI_RATE_WIDGET_ID), parent)
{ }

ServerMonitorCardBase::ServerMonitorCardBase(QWidget* parent)
    : DashboardCard(QString::fromLatin1(SERVER_STATUS_WIDGET_ID), parent)
{ }

TimelineCardBase::TimelineCardBase(QWidget* parent)
    : DashboardCard(QString::fromLatin1(TIMELINE_SCHEDULE_WIDGET_ID), parent)
{ }

void TimelineCardBase::add_or_update_event(const ScheduleEvent& event)
{
    // A copy: the change reaches the card only through set_events(), which emits nothing itself,
    // hence the signal afterwards.
    QList<ScheduleEvent> events = get_events();
    const auto same = std::find_if(
        events.begin(), events.end(), [&event](const ScheduleEvent& known) { return known.id == event.id; });
    if (same != events.end())
        *same = event;
    else
        events.append(event);
    set_events(events);
    emit events_changed();
}

void TimelineCardBase::remove_event(const QString& event_id)
{
    QList<ScheduleEvent> events = get_events();
    events.removeIf([&event_id](const ScheduleEvent& known) { return known.id == event_id; });
    set_events(events);
    emit events_changed();
}

PlansCardBase::PlansCardBase(QWidget* parent)
    : DashboardCard(QString::fromLatin1(SUBSCRIPTION_WIDGET_ID), parent)
{ }

// Shares its id with PlansCardBase, so an order stored under that id fits whichever of the two
// fills the place.
FinanceCardBase::FinanceCardBase(QWidget* parent)
    : DashboardCard(QString::fromLatin1(SUBSCRIPTION_WIDGET_ID), parent)
{ }

}  // namespace zorv
