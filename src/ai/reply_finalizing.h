#pragma once

// What the user reads once a model turn of the assistant has ended: the text
// and the write tools of a reply, the guard on replies of runs that changed
// nothing, and the closing message after tools were executed without being
// verified. Pure functions; they never throw.

#include "ai/ai_executor.h"
#include "ai/ai_tools.h"
#include "ai/change_wording.h"

#include <QString>

namespace zorv {

struct AssistantResponse
{
    QString text {};  // trimmed, without any tool envelope
    ToolCalls tools {};  // empty for a plain answer
};

// `previous_reply` is the assistant's turn before the prompt: a "yes" to a
// change it proposed is a change request (prompt_requests_change).
AssistantResponse finalize_assistant_response(const QString& raw_text, const QString& prompt,
    const QString& lang = QStringLiteral("zh"), bool requires_tools = false, const QString& previous_reply = {});

// The closing message of an execution that did not verify. When no record
// reached the apply step (validation left none), it says that nothing was
// changed and gives the validator's reason, in the seven interface languages.
QString compose_tool_response(
    const QString& extracted_message, const ToolExecutionResult& execution, const QString& lang = QStringLiteral("zh"));

// The reply a user may read when a change was asked for and the run applied
// no write: never the reply alone. An empty reply or one that claims success
// ("已添加", "Done!", "追加しました", ...) becomes the request for details
// (guard_clarification_text); any other reply keeps its words and gets the
// fixed line that nothing was changed under it. A reply guarded before stays
// as it is.
QString guard_answer_without_tools(const QString& text, const QString& lang);

}  // namespace zorv
