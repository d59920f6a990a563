// The mini rate card's place on the dashboard.

#include "card_slots.h"
#include "dashboard_cards.h"
#include "mini_rate_card.h"

namespace zorv {

MiniRateCardBase* make_mini_rate_card(DashboardPage&, QWidget* parent)
{
    return new MiniRateCard(parent);
}

}  // namespace zorv
