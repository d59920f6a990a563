// The assistant window the dashboard's "AI" button opens.

#include "assistant/finance_ai_dialog.h"
#include "dashboard_page.h"

namespace zorv {

AssistantWindowFactory default_assistant_window_factory()
{
    return [](const AssistantWindowContext& context) -> AssistantWindowBase* { return new FinanceAIDialog(context); };
}

}  // namespace zorv
