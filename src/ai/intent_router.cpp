/*
 * Sorts a chat message into an intent and decides whether the reply needs tools.
 * route_agent_prompt trims the text and asks the action, history and local hints in that order
 * until one answers; the only intent a hint can give is finance_action. A classifier, when given,
 * has the main say, and "general" is the one answer of its that a hint can replace. The patterns
 * are function-local statics, compiled on first use and then shared.
 */
#include "ai/intent_router.h"

#include "ai/pattern_util.h"
#include "compat/text_util.h"

namespace zorv {

using patterns::covers;
using patterns::found;
using patterns::unicode_re;

const QStringList _VALID_INTENTS
    = {INTENT_MIXED, INTENT_GENERAL, INTENT_FX_QUESTION, INTENT_FINANCE_ACTION, INTENT_WORLD_CLOCK_QUESTION};

const QStringList SERVER_ADDED_PREFIXES = {QStringLiteral("已帮你加入服务器"), QStringLiteral("Added server")};

const QRegularExpression& _SERVER_TARGET_RE()
{
    static const QRegularExpression re
        = unicode_re(QStringLiteral(R"((?:\d{1,3}\.){3}\d{1,3}|[A-Za-z0-9][A-Za-z0-9.-]*\.[A-Za-z]{2,})"));
    return re;
}

const QRegularExpression& _SERVER_KEYWORD_RE()
{
    static const QRegularExpression re
        = unicode_re(QStringLiteral("(服务器|服务端|vps|主机|节点|server|host|node)"), true);
    return re;
}

const QRegularExpression& _SERVER_ADD_RE()
{
    static const QRegularExpression re
        = unicode_re(QStringLiteral("(帮我|加入|添加|新增|记录|加一个|加个|add|create)"), true);
    return re;
}

// The server word must come before the detail word, and on the same line, since "." does not match
// a line break.
const QRegularExpression& _SERVER_INFO_PROMPT_RE()
{
    static const QRegularExpression re
        = unicode_re(QStringLiteral("(服务器|server).*(完整|地址|域名|ip|信息|target|address)"), true);
    return re;
}

const QRegularExpression& _SERVER_BILLING_FOLLOWUP_RE()
{
    static const QRegularExpression re = unicode_re(
        QStringLiteral(
            R"((续费|价格|费用|每年|每月|一年|一个月|年付|月付|year|yearly|annual|annually|al\s+año|al\s+mes|)"
            R"(mensual|jährlich|monatlich|par\s+an|par\s+mois|年|月|연|월))"),
        true);
    return re;
}

const QRegularExpression& _AMOUNT_RE()
{
    static const QRegularExpression re = unicode_re(QStringLiteral(R"([0-9][0-9,]*(?:\.[0-9]+)?)"));
    return re;
}

bool starts_with_server_added_prefix(const QString& text)
{
    for (const QString& prefix : SERVER_ADDED_PREFIXES) {
        if (text.startsWith(prefix))
            return true;
    }
    return false;
}

// Accepts an answer with extra words or other case: "Intent: FX_QUESTION." gives fx_question. An
// empty answer, or one that names no intent, becomes general.
QString _normalize_intent(const QString& answer)
{
    const QString lowered = trim_unicode(answer).toLower();
    // Longer names first, so that an answer naming one intent is never read
    // as another whose name it happens to contain.
    for (const QString& intent :
        {INTENT_WORLD_CLOCK_QUESTION, INTENT_FINANCE_ACTION, INTENT_FX_QUESTION, INTENT_GENERAL, INTENT_MIXED}) {
        if (lowered.contains(intent))
            return intent;
    }
    return INTENT_GENERAL;
}

QString _action_intent_hint(const QString& text)
{
    static const QRegularExpression schedule_re = unicode_re(
        QStringLiteral("(加入|添加|新增|记录|安排|加一个|加个).*(日程|会议|开会|上班|提醒|schedule|meeting)"), true);
    // Both are needed: "server a1.test" counts, while a bare "a1.test" is left to the history
    // hint.
    if (found(_SERVER_TARGET_RE(), text) && found(_SERVER_KEYWORD_RE(), text))
        return INTENT_FINANCE_ACTION;
    if (found(schedule_re, text))
        return INTENT_FINANCE_ACTION;
    return {};
}

QString _local_intent_hint(const QString& text)
{
    static const QRegularExpression owes_re = unicode_re(QStringLiteral(R"((?:还)?欠我\s*[0-9])"));
    static const QRegularExpression lent_re = unicode_re(QStringLiteral(R"(我\s*(?:借给|垫付给|先垫给)\S+\s*[0-9])"));
    if (found(owes_re, text) || found(lent_re, text))
        return INTENT_FINANCE_ACTION;
    return {};
}

// Recognises a follow-up whose sense lies in earlier messages: a message that is just a server
// target, or one with a billing word and a number, such as "每年 36". Anything else returns empty
// before the history is looked at.
QString _history_intent_hint(const QString& raw_text, const ChatHistory& history)
{
    const QString text = trim_unicode(raw_text);
    if (text.isEmpty())
        return {};
    const bool bare_target = covers(_SERVER_TARGET_RE(), text);
    const bool billing_followup = found(_SERVER_BILLING_FOLLOWUP_RE(), text) && found(_AMOUNT_RE(), text);
    if (!bare_target && !billing_followup)
        return {};
    // The last six messages are searched, newest first: with 10 messages the index runs from 9
    // down to 4. With no history it starts at -1 and the loop is skipped.
    const qsizetype first = std::max<qsizetype>(0, history.size() - 6);
    for (qsizetype i = history.size() - 1; i >= first; --i) {
        const QString role = trim_unicode(history.at(i).role);
        const QString content = trim_unicode(history.at(i).content);
        if (content.isEmpty())
            continue;
        const bool added_reply = starts_with_server_added_prefix(content);
        if (role == QLatin1String("assistant")) {
            // A confirmation that a server was added can match _SERVER_INFO_PROMPT_RE without
            // asking for anything, so it is skipped for a bare target. A billing follow-up keeps
            // it, as the price may belong to the server just added.
            if (added_reply && !billing_followup)
                continue;
            if (found(_SERVER_INFO_PROMPT_RE(), content))
                return INTENT_FINANCE_ACTION;
        }
        if (billing_followup && found(_SERVER_TARGET_RE(), content)
            && (found(_SERVER_KEYWORD_RE(), content) || added_reply))
            return INTENT_FINANCE_ACTION;
        // The user asked to add a server but gave no target, so the target or price sent now is
        // taken to complete that request.
        if (role == QLatin1String("user") && found(_SERVER_KEYWORD_RE(), content) && found(_SERVER_ADD_RE(), content)
            && !found(_SERVER_TARGET_RE(), content))
            return INTENT_FINANCE_ACTION;
    }
    return {};
}

AgentRoute route_agent_prompt(const QString& prompt, const QString& lang, const ChatHistory& history,
    const ClassifyWithModel& classify_with_model)
{
    Q_UNUSED(lang);
    const QString text = trim_unicode(prompt);
    AgentRoute route;
    if (text.isEmpty()) {
        route.intent = INTENT_GENERAL;
        route.confidence = 1.0;
        route.segments = {{INTENT_GENERAL, QString()}};
        route.requires_tools = false;
        return route;
    }
    QString hint = _action_intent_hint(text);
    if (hint.isEmpty())
        hint = _history_intent_hint(text, history);
    if (hint.isEmpty())
        hint = _local_intent_hint(text);

    if (classify_with_model) {
        QString intent = _normalize_intent(classify_with_model(text));
        // The classifier is handed the text without the history, so its "general" gives way to a
        // hint; a more specific answer stands.
        if (intent == INTENT_GENERAL && !hint.isEmpty())
            intent = hint;
        route.intent = intent;
        route.confidence = 0.9;
    } else {
        route.intent = hint.isEmpty() ? INTENT_GENERAL : hint;
        route.confidence = hint.isEmpty() ? 0.25 : 0.75;
    }
    route.requires_tools = route.intent == INTENT_MIXED || route.intent == INTENT_FINANCE_ACTION;
    // One segment carries the whole text, even for mixed; the message is not split here.
    route.segments = {{route.intent, text}};
    return route;
}

}  // namespace zorv
