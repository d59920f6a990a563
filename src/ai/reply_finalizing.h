#pragma once

// What the user reads once a model turn of the assistant has ended: the text
// and the write tools of a reply, and the closing message after tools were
// executed without being verified. Pure functions; they never throw.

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

AssistantResponse finalize_assistant_response(const QString& raw_text, const QString& prompt,
    const QString& lang = QStringLiteral("zh"), bool requires_tools = false);

QString compose_tool_response(
    const QString& extracted_message, const ToolExecutionResult& execution, const QString& lang = QStringLiteral("zh"));

// The answer text a user may read for `prompt` when no tool will run: a claim
// of success ("已添加", "Done!", "追加しました", ...) is replaced by a request
// for details.
QString guard_answer_without_tools(const QString& prompt, const QString& text, const QString& lang);

}  // namespace zorv
