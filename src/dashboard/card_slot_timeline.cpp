// The timeline schedule card's place on the dashboard.

#include "card_slots.h"
#include "timeline_schedule_card.h"

namespace zorv {

TimelineCardBase* make_timeline_card(DashboardPage&, QWidget* parent)
{
    return new TimelineScheduleCard(parent);
}

}  // namespace zorv
