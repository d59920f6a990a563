// How the assistant's write tools reach the dashboard's data and the ledger:
// the page validates, applies and verifies them itself.

#include "dashboard_page.h"

namespace zorv {

DashboardAiToolCallbacks make_dashboard_ai_tool_callbacks(DashboardPage& page)
{
    DashboardAiToolCallbacks callbacks;
    callbacks.validate
        = [&page](const ToolCalls& tools) -> ValidatedTools { return page._validate_ai_finance_actions(tools); };
    callbacks.apply = [&page](const ToolCalls& tools) { return page._apply_ai_finance_actions(tools); };
    callbacks.verify = [&page](const ToolCalls& tools, const QStringList& notes) {
        return page._verify_ai_finance_actions(tools, notes);
    };
    return callbacks;
}

}  // namespace zorv
