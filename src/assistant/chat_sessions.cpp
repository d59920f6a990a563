/*
 * Turns the stored chat list into ChatSession records and back, and makes the titles, time texts
 * and new records that go with them. Reading passes the JSON through _normalize_chat_sessions
 * before any field is taken; writing puts out the same four keys per chat. The sort compares the
 * time texts that chat_time_text writes, so the format there and the order here belong together.
 */
#include "assistant/chat_sessions.h"

#include "assistant/ai_chat_settings.h"
#include "assistant/ai_texts.h"
#include "compat/text_util.h"

#include <QUuid>
#include <algorithm>

namespace zorv {

QString new_chat_title(const QString& lang)
{
    return _tr(lang, QStringLiteral("新聊天"), QStringLiteral("New Chat"));
}

QString chat_time_text(const QDateTime& time)
{
    // The widest unit comes first and every field is zero-padded, so comparing two texts compares
    // their times: "2024-01-09 23:00:00" sorts before "2024-01-10 01:00:00". Another format would
    // break sort_and_limit_chat_sessions.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

ChatSession make_chat_session(const QString& lang, const QDateTime& now, const QString& title)
{
    ChatSession session;
    session.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString given = trim_unicode(title);
    session.title = given.isEmpty() ? new_chat_title(lang) : given;
    session.updated_at = chat_time_text(now);
    return session;
}

QString chat_title_from_messages(const ChatHistory& messages, const QString& lang)
{
    for (const ChatMessage& message : messages) {
        if (message.role != u"user")
            continue;
        const QString content = trim_unicode(message.content);
        if (!content.isEmpty())
            return cut_code_points(content, CHAT_TITLE_LENGTH);
    }
    return new_chat_title(lang);
}

ChatHistory chat_messages_from_json(const Json& messages)
{
    ChatHistory out;
    if (!messages.is_array())
        return out;
    for (const Json& message : messages) {
        if (!message.is_object())
            continue;
        // A missing key is passed on as null, so an object without a role or content still gives
        // one message and the count of objects is kept.
        out.append({setting_text(message.value("role", Json())), setting_text(message.value("content", Json()))});
    }
    return out;
}

Json chat_messages_to_json(const ChatHistory& messages)
{
    Json out = Json::array();
    for (const ChatMessage& message : messages)
        out.push_back(Json {{"role", to_std(message.role)}, {"content", to_std(message.content)}});
    return out;
}

QList<ChatSession> chat_sessions_from_json(const Json& stored)
{
    QList<ChatSession> sessions;
    // The lookups below have no default value, so they rely on the normalized list having all four
    // keys in each item.
    for (const Json& item : _normalize_chat_sessions(stored)) {
        ChatSession session;
        session.id = setting_text(item["id"]);
        session.title = setting_text(item["title"]);
        session.updated_at = setting_text(item["updated_at"]);
        session.messages = chat_messages_from_json(item["messages"]);
        sessions.append(std::move(session));
    }
    return sessions;
}

Json chat_sessions_to_json(const QList<ChatSession>& sessions)
{
    Json out = Json::array();
    for (const ChatSession& session : sessions) {
        out.push_back(Json {{"id", to_std(session.id)}, {"title", to_std(session.title)},
            {"updated_at", to_std(session.updated_at)}, {"messages", chat_messages_to_json(session.messages)}});
    }
    return out;
}

void sort_and_limit_chat_sessions(QList<ChatSession>& sessions)
{
    // An empty updated_at compares below any other text, so such chats go last and are the first
    // to be cut: of 26 chats the last two go.
    std::stable_sort(sessions.begin(), sessions.end(),
        [](const ChatSession& a, const ChatSession& b) { return a.updated_at > b.updated_at; });
    while (sessions.size() > MAX_CHAT_SESSIONS)
        sessions.removeLast();
}

}  // namespace zorv
