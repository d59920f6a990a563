// The timeline schedule card's place on the dashboard.

#include "card_slots.h"
#include "dashboard_cards.h"

namespace zorv {

TimelineCardBase* make_timeline_card(DashboardPage&, QWidget*)
{
    return nullptr;  // not built yet: the place stays empty
}

}  // namespace zorv
