// The finance card's place on the dashboard: the frame around the plans card.

#include "card_slots.h"
#include "dashboard_cards.h"

namespace zorv {

FinanceCardBase* make_finance_card(DashboardPage&, PlansCardBase*, QWidget*)
{
    return nullptr;  // not built yet: the plans card stands in its place
}

}  // namespace zorv
