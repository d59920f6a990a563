#pragma once

// The structured tool extractor: turns one user message meant to change the
// app's data into write tools. Local rule-based extractors answer common
// requests without a model; otherwise the model is asked for a strict tool
// envelope, retried once, and a judge decides whether a last retry is due.

#include "ai/ai_tools.h"
#include "ai/chat_messages.h"
#include "ai/data_summaries.h"
#include "ai/tool_extraction_result.h"

#include <QDate>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <optional>

namespace zorv {

// Token limits and time-outs (seconds) of the extractor's model calls.
inline constexpr int EXTRACTION_MAX_TOKENS = 700;
inline constexpr int EXTRACTION_TIMEOUT_S = 60;
inline constexpr int RETRY_MAX_TOKENS = 400;
inline constexpr int RETRY_TIMEOUT_S = 45;
inline constexpr int JUDGE_MAX_TOKENS = 120;
inline constexpr int JUDGE_TIMEOUT_S = 30;

// A failure of the first call, the retry or the final retry reaches the
// caller; the judge's failures count as "no tool required".
ToolExtractionResult extract_structured_tools(const QString& prompt, const QString& lang,
    const QList<SubscriptionItem>& items, const ChatHistory& history, const CallModel& call_model,
    const ChatEnvironment& env = {});

// ---- local extractors ------------------------------------------------------

std::optional<ToolExtractionResult> _extract_local_mini_rate_tool(const QString& prompt, const QString& lang);
std::optional<ToolExtractionResult> _extract_local_server_tool(
    const QString& prompt, const QString& lang, const QString& default_currency, const ChatHistory& history);
std::optional<ToolExtractionResult> _extract_local_receivable_tool(const QString& prompt, const QString& lang,
    const QString& default_currency, const QDate& today = QDate::currentDate());
std::optional<ToolExtractionResult> _extract_local_finance_entry_tool(const QString& prompt, const QString& lang,
    const QString& default_currency, const QDate& today = QDate::currentDate());

// ---- helpers -------------------------------------------------------------

// The currency of a currency word ("刀" USD, "元" CNY, ...); the default otherwise.
QString _currency_from_text(const QString& word, const QString& default_currency);
// "3k" 3000, "2w" 20000 (CNY only), "12.5"; nothing for anything else, for
// zero and for numbers too large to hold.
std::optional<double> _parse_amount_text(const QString& text, const QString& currency);
// yearly, monthly, quarterly or once; calendar dates ("2025年3月") are no cycle.
QString _server_cycle_from_text(const QString& text);
QString _clean_receivable_name(const QString& name);
QString _clean_finance_entry_name(const QString& name);

struct ToolJudgement
{
    bool requires_tool = false;
    QString reason {};
};
// Reads the judge's reply: one JSON object as a whole, `requires_tool` by loose truth.
ToolJudgement _read_judge_reply(const QString& reply);

// The printf %g form of an amount (100.0 gives "100").
QString general_amount_text(double value);

QString _structured_tool_system_prompt(
    const QString& lang, const QList<SubscriptionItem>& items, const ChatEnvironment& env);
QString _retry_extraction_system_prompt(const QString& lang, const ChatEnvironment& env);
QString _final_retry_system_prompt(const QString& lang, const ChatEnvironment& env);
QString _tool_requirement_judge_prompt(const QString& lang);

}  // namespace zorv
