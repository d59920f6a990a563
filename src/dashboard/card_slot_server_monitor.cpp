// The server monitor's place on the dashboard.

#include "card_slots.h"
#include "dashboard_cards.h"
#include "server_monitor_card.h"

namespace zorv {

ServerMonitorCardBase* make_server_monitor_card(DashboardPage&, QWidget* parent)
{
    return new ServerStatusCardV2(default_server_monitor_services(), parent);
}

}  // namespace zorv
