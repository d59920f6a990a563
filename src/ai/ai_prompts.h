#pragma once

// The fixed texts that tell a model which write tools ZORV supports, which
// fields and values they take and in which JSON form to answer: the chat
// contract, the structured contract and the retry contract, each closing
// with the user's own defaults and tag lists.

#include "ai/data_summaries.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace zorv {

struct AIPromptContractContext
{
    QString lang = QStringLiteral("zh");
    QString today {};  // YYYY-MM-DD
    QString settlement_currency = QStringLiteral("USD");
    // The data folder the context was read from. Kept for the callers; the
    // prompts never show it (the path carries the user's account name).
    QString app_data_dir_text {};
    QStringList cost_tags {};
    QStringList income_tags {};
    QStringList debt_tags {};
};

// A context read afresh from dashboard.json in `data_dir` (the program's data
// folder when empty, created when missing). An empty `lang` is "zh", no
// `today` the local date; a blank settlement currency is the dashboard's, and
// "USD" when the store cannot be read. Never throws.
AIPromptContractContext build_prompt_contract_context(const QString& lang = {},
    const std::optional<QString>& today = std::nullopt, const QString& settlement_currency = {},
    const QString& data_dir = {});

// Every text ends each of its lines, the last included, with a line break.
QString build_runtime_context_prompt(const AIPromptContractContext& context);
QString build_tag_context_prompt(const AIPromptContractContext& context);
QString build_chat_tool_contract_prompt(const AIPromptContractContext& context);
QString build_structured_tool_contract_prompt(const AIPromptContractContext& context);
QString build_retry_tool_contract_prompt(const AIPromptContractContext& context, bool final_retry = false);

// The three contracts for the chat path and the tool extractor, each built
// from a fresh context of `data_dir` (the program's data folder when empty).
ToolContractPrompts tool_contract_prompts(const QString& data_dir = {});

}  // namespace zorv
