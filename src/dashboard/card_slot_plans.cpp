// The plans card's place on the dashboard.

#include "card_slots.h"
#include "dashboard_cards.h"

namespace zorv {

PlansCardBase* make_plans_card(DashboardPage&, QWidget*)
{
    return nullptr;  // not built yet: the place stays empty
}

}  // namespace zorv
