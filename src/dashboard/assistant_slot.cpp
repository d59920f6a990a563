// The assistant window the dashboard's "AI" button opens.

#include "dashboard_page.h"

namespace zorv {

AssistantWindowFactory default_assistant_window_factory()
{
    return {};  // not built yet: the button stays hidden
}

}  // namespace zorv
