/*
 * Fills the page's factory table with the program's own card makers; it stores functions only, so
 * no card is built here.
 */
#include "card_slots.h"

namespace zorv {

DashboardCardFactories default_dashboard_card_factories()
{
    DashboardCardFactories factories;
    factories.mini_rate = make_mini_rate_card;
    factories.server_monitor = make_server_monitor_card;
    factories.timeline = make_timeline_card;
    factories.plans = make_plans_card;
    factories.finance = make_finance_card;
    return factories;
}

}  // namespace zorv
