#pragma once

// The one-shot chat path's router: gives a user message one of five intents,
// from local hints or from a classifier the caller hands in.

#include "ai/chat_messages.h"

#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <functional>

namespace zorv {

inline const QString INTENT_MIXED = QStringLiteral("mixed");
inline const QString INTENT_GENERAL = QStringLiteral("general");
inline const QString INTENT_FX_QUESTION = QStringLiteral("fx_question");
inline const QString INTENT_FINANCE_ACTION = QStringLiteral("finance_action");
inline const QString INTENT_WORLD_CLOCK_QUESTION = QStringLiteral("world_clock_question");

// mixed, general, fx_question, finance_action, world_clock_question.
extern const QStringList _VALID_INTENTS;

struct AgentRoute
{
    QString intent = INTENT_GENERAL;
    double confidence = 0.25;
    QList<QPair<QString, QString>> segments {};  // (intent, text)
    bool requires_tools = false;
    bool operator==(const AgentRoute&) const = default;
};

// The model's free-text classification of the trimmed message; may throw.
using ClassifyWithModel = std::function<QString(const QString& text)>;

// Server patterns shared with the structured tool extractor.
const QRegularExpression& _SERVER_TARGET_RE();
const QRegularExpression& _SERVER_KEYWORD_RE();
const QRegularExpression& _SERVER_ADD_RE();
const QRegularExpression& _SERVER_INFO_PROMPT_RE();
const QRegularExpression& _SERVER_BILLING_FOLLOWUP_RE();
const QRegularExpression& _AMOUNT_RE();
// "已帮你加入服务器", "Added server": how a reply after a server add starts.
extern const QStringList SERVER_ADDED_PREFIXES;
bool starts_with_server_added_prefix(const QString& text);

QString _normalize_intent(const QString& answer);
QString _action_intent_hint(const QString& text);
QString _local_intent_hint(const QString& text);
QString _history_intent_hint(const QString& text, const ChatHistory& history);

// A failure of the classifier reaches the caller.
AgentRoute route_agent_prompt(const QString& prompt, const QString& lang, const ChatHistory& history = {},
    const ClassifyWithModel& classify_with_model = {});

}  // namespace zorv
