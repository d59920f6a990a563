#pragma once

// Reading write tools out of a model reply, writing them back as an envelope,
// and the two safety nets against a model that invents or repeats work.
// Everything here is a pure function; nothing throws for any input text.

#include "ai/ai_tools.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace zorv {

// Replies longer than this are only read when they are one JSON object as a
// whole; fenced blocks and trailing objects are looked for in shorter ones.
inline constexpr qsizetype MAX_ENVELOPE_SEARCH_CHARS = 262144;
// Deeper nesting than this makes a candidate unreadable.
inline constexpr int MAX_ENVELOPE_JSON_DEPTH = 64;

// ---- value coercion of envelope entries -----------------------------------

// Text form: null gives the default; texts as they are, integers as digits,
// reals in their shortest form ("100.0"), booleans "True"/"False"; trimmed.
QString _str(const Json& value, const QString& fallback = {});
// A finite real from a number (booleans as 1/0) or a number text; else the default.
double _float(const Json& value, double fallback = 0.0);
// A whole number from an integer, a real (truncated), a boolean or a whole-number
// text that fits in an int; else the default.
int _int(const Json& value, int fallback = 0);
// "1", "on", "yes", "true" / "0", "no", "off", "false" (lower-cased text form).
bool _bool(const Json& value, bool fallback = false);
std::optional<bool> _optional_bool(const Json& value);
std::optional<int> _optional_int(const Json& value);
std::optional<double> _optional_float(const Json& value);
// A money amount from a number or a plain number text (thousands commas
// only between groups of three digits: "1,000.50" gives 1000.5, as the
// ledger is handed it; "15,5" is no amount); a value too large for a double
// stays an infinity, for validation to refuse rather than take as "none";
// else the default (unset for the optional form). The records keep a text
// that is written like a number but is no plain one (amount_text), so that
// validation refuses it with the plain form.
double _amount(const Json& value, double fallback = 0.0);
std::optional<double> _optional_amount(const Json& value);
ToolBoolMap _bool_dict(const Json& value);
QStringList _str_list(const Json& value);

// The JSON object of a reply: the text found with it and the object, or the
// whole trimmed text and nothing.
std::pair<QString, std::optional<Json>> _extract_payload(const QString& raw);

// ---- reading and writing --------------------------------------------------

ParsedToolEnvelope parse_tool_envelope(const QString& raw);
// The part of a reply a user should read, without the envelope.
QString strip_tool_envelope_text(const QString& raw);
// One envelope entry, or nothing when it is not a usable tool.
std::optional<ToolCall> _parse_tool_call(const Json& entry);

// The envelope form of one record: every field in declaration order, `kind`
// moved to the end under "tool".
Json tool_to_dict(const ToolCall& tool);
// {"message": ..., "tools": [...]} on one line, non-ASCII as is.
QString serialize_tool_envelope(const QString& message, const ToolCalls& tools);

// ---- safety nets ----------------------------------------------------------

// How many adds the prompt asks for (1 or 2), or nothing when it names no count.
std::optional<int> _infer_requested_add_limit(const QString& prompt);
// "yearly", "monthly", "quarterly" or "once".
QString _infer_billing_cycle_from_text(const QString& text);

// The tools that survive the checks against the user's prompt, in order,
// their names and notes cleaned (with_clean_texts).
ToolCalls sanitize_tool_calls(const ToolCalls& tools, const QString& prompt);

// What the completion guard asks when a reply claims a change that no tool
// makes: "我还需要具体信息才能执行。…" / "I need the concrete details …".
QString guard_clarification_text(const QString& lang);

// (text to show, tools to run): the trimmed message with the tools, or a
// request for details and no tools. A reply without tools that claims
// success (reply_claims_success) gets the clarification text.
std::pair<QString, ToolCalls> guard_tool_completion(
    const QString& prompt, const QString& message, const ToolCalls& tools, const QString& lang);

}  // namespace zorv
