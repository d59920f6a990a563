#pragma once

// The one-shot chat path's messages: a system prompt chosen by intent and
// filled with live summaries of the app's data, the recent history and the
// user's message.

#include "ai/chat_messages.h"
#include "ai/data_summaries.h"
#include "ai/intent_router.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace zorv {

// How many history messages one chat call carries.
inline constexpr qsizetype CHAT_HISTORY_LIMIT = 30;

ChatHistory build_messages(const QString& prompt, const AgentRoute& routing, const QString& lang,
    const QList<SubscriptionItem>& items = {}, const ChatHistory& history = {}, const ChatEnvironment& env = {});

// Currency codes of CNY, EUR, GBP, HKD, JPY, TWD and USD in the text, in order, repeats kept.
QStringList _extract_currency_codes(const QString& text);
// The first code other than CNY in the last 8 history messages, newest first; empty when none.
QString _recent_non_cny_currency(const ChatHistory& history);
// Short exchange-rate follow-ups ("人民币呢", "cny?", "GBP 多少") as full questions.
QString _normalize_fx_user_prompt(const QString& prompt, const QString& lang, const ChatHistory& history);

QString _system_prompt(const QString& lang, const QList<SubscriptionItem>& items, const ChatEnvironment& env);
QString _fx_prompt(const QString& lang, const ChatEnvironment& env);
QString _world_clock_prompt(const QString& lang, const ChatEnvironment& env);
QString _general_prompt(const QString& lang, const ChatEnvironment& env);
QString _mixed_prompt(const QString& lang, const QList<QPair<QString, QString>>& segments,
    const QList<SubscriptionItem>& items, const ChatEnvironment& env);

}  // namespace zorv
