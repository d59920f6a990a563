// The server monitor's place on the dashboard.

#include "card_slots.h"
#include "dashboard_cards.h"

namespace zorv {

ServerMonitorCardBase* make_server_monitor_card(DashboardPage&, QWidget*)
{
    return nullptr;  // not built yet: the place stays empty
}

}  // namespace zorv
