// The plans card's place on the dashboard.

#include "card_slots.h"
#include "dashboard_cards.h"
#include "plans_card.h"

namespace zorv {

PlansCardBase* make_plans_card(DashboardPage&, QWidget* parent)
{
    return new CostIncomeCard(default_plans_card_services(), parent);
}

}  // namespace zorv
