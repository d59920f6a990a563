#pragma once

// What the user reads once a model turn of the assistant has ended: the text
// and the write tools of a reply, the closing message after tools were
// executed without being verified, and the receipt that ends every reply of
// a turn with what the turn changed, told from the execution record alone,
// never from the words of the request or of the reply. Pure functions; they
// never throw.

#include "ai/ai_executor.h"
#include "ai/ai_tools.h"
#include "ai/change_wording.h"

#include <QString>
#include <QStringList>
#include <utility>

namespace zorv {

struct AssistantResponse
{
    QString text {};  // trimmed, without any tool envelope
    ToolCalls tools {};  // empty for a plain answer
};

// ---- the receipt of a turn --------------------------------------------------

// The last paragraph of every reply: "Changed: <what was written>" in the
// session language when the notes of the turn's execution hold write notes
// (is_write_note), else the nothing-changed line. `notes` are empty for a
// turn that executed nothing.
QString turn_receipt(const QStringList& notes, const QString& lang);

// The reply as it is stored and shown: its words without any tool envelope
// and without a receipt it already ends with (in any of the seven languages,
// so a line the model wrote itself never stands for ours), then a blank line
// and the receipt. An empty reply is the receipt alone. Applying it twice
// changes nothing more.
QString with_turn_receipt(const QString& text, const QStringList& notes, const QString& lang);

// A stored reply split into its words and the receipt it ends with (empty
// when it ends with none), for the transcript to draw the receipt apart.
std::pair<QString, QString> split_turn_receipt(const QString& text);

// ---- finalising and composing ---------------------------------------------

// `previous_reply` is the assistant's turn before the prompt: a "yes" to a
// change it proposed is a change request (prompt_requests_change). A reply
// that runs no tool is a whole turn that wrote nothing and ends with the
// nothing-changed line (with_turn_receipt); one with tools is the draft of a
// turn still to run and has no receipt yet.
AssistantResponse finalize_assistant_response(const QString& raw_text, const QString& prompt,
    const QString& lang = QStringLiteral("zh"), bool requires_tools = false, const QString& previous_reply = {});

// The closing message of an execution that did not verify, ending with its
// receipt: nothing attempted gives the question what to record or change;
// nothing written gives the reason and the nothing-changed line; a partial
// failure names what failed and, in the receipt, what was written.
QString compose_tool_response(
    const QString& extracted_message, const ToolExecutionResult& execution, const QString& lang = QStringLiteral("zh"));

// The reply a user may read when a change was asked for and the run applied
// no write: an empty reply or one that only claims success ("已添加",
// "Done!", "追加しました", ...) becomes the request for details
// (guard_clarification_text); any other reply keeps its words; either ends
// with the nothing-changed line.
QString guard_answer_without_tools(const QString& text, const QString& lang);

// The closing reply of a verified turn when the model cannot write one, from
// the execution record alone: what was asked and not written, and why
// ("Not applied: …"), then the receipt of what was written. The model's
// draft from before the execution is never used: it may claim what was
// dropped, refused or found already there.
QString closing_reply_from_record(const QStringList& notes, const QString& lang);

// The reason of a refusal as a paragraph, then the nothing-changed line.
QString nothing_changed_because(const QString& reason, const QString& lang);

}  // namespace zorv
