#pragma once

// The places of the dashboard's cards. The page makes each card through one
// factory; each factory of the program lives in a file of its own
// (card_slot_<place>.cpp) and gives null while its card is not built, which
// leaves that place empty. Tests hand the page factories of their own.

#include <functional>

class QWidget;

namespace zorv {

class DashboardPage;
class FinanceCardBase;
class MiniRateCardBase;
class PlansCardBase;
class ServerMonitorCardBase;
class TimelineCardBase;

struct DashboardCardFactories
{
    std::function<MiniRateCardBase*(DashboardPage& page, QWidget* parent)> mini_rate;
    std::function<ServerMonitorCardBase*(DashboardPage& page, QWidget* parent)> server_monitor;
    std::function<TimelineCardBase*(DashboardPage& page, QWidget* parent)> timeline;
    std::function<PlansCardBase*(DashboardPage& page, QWidget* parent)> plans;
    // Wraps the plans card (never called without one); null leaves the
    // plans card in the finance card's place.
    std::function<FinanceCardBase*(DashboardPage& page, PlansCardBase* plans, QWidget* parent)> finance;
};

// The program's cards.
DashboardCardFactories default_dashboard_card_factories();

// One per place, each in its own file.
MiniRateCardBase* make_mini_rate_card(DashboardPage& page, QWidget* parent);
ServerMonitorCardBase* make_server_monitor_card(DashboardPage& page, QWidget* parent);
TimelineCardBase* make_timeline_card(DashboardPage& page, QWidget* parent);
PlansCardBase* make_plans_card(DashboardPage& page, QWidget* parent);
FinanceCardBase* make_finance_card(DashboardPage& page, PlansCardBase* plans, QWidget* parent);

}  // namespace zorv
