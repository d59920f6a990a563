// The finance card's place on the dashboard: the frame around the plans
// card, whose detail dialog shows the monthly history of the plans the card
// holds at that moment, in its language and with its rates.

#include "card_slots.h"
#include "dashboard_page.h"
#include "finance_ui_tabs.h"
#include "history_chart.h"
#include "plans_card.h"

#include <QPointer>

namespace zorv {

FinanceCardBase* make_finance_card(DashboardPage& page, PlansCardBase* plans, QWidget* parent)
{
    QPointer<DashboardPage> host(&page);
    FinanceChartFactory chart = [host]() -> QWidget* {
        if (!host)
            return nullptr;
        const PlansCardBase* card = host->plans_card();
        return _build_history_content_widget(
            host->plan_items(), host->plans_language(), card ? card->snapshot() : host->snapshot(), host->now().date());
    };
    // The program's plans card shows its detail button only inside this frame.
    if (auto* card = qobject_cast<CostIncomeCard*>(plans))
        card->set_detail_button_visible(true);
    return new FinanceDashboardTabs(
        page.finance_service(), plans, std::move(chart), finance_lang_is_zh(page.language_code()), parent);
}

}  // namespace zorv
