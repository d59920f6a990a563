// How the assistant's write tools reach the dashboard's data and the ledger.

#include "dashboard_page.h"

namespace zorv {

DashboardAiToolCallbacks make_dashboard_ai_tool_callbacks(DashboardPage&)
{
    return {};  // not built yet: the assistant window gets no tool callbacks
}

}  // namespace zorv
