#pragma once

// The assistant's stored chats as the window keeps them: one record per
// chat with its id, title, time of the last save and messages, read from and
// written back to the "sessions" list of the AI settings. Pure functions.

#include "ai/chat_messages.h"
#include "compat/json_text.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace zorv {

// The most chats kept; older ones are dropped at the next save.
inline constexpr qsizetype MAX_CHAT_SESSIONS = 24;
// Titles are the first 28 characters (code points) of the first user message.
inline constexpr qsizetype CHAT_TITLE_LENGTH = 28;

struct ChatSession
{
    QString id {};
    QString title {};
    QString updated_at {};  // local "YYYY-MM-DD HH:MM:SS"; may be empty
    ChatHistory messages {};

    bool operator==(const ChatSession&) const = default;
};

// "新聊天" / "New Chat" and its translations.
QString new_chat_title(const QString& lang);
// A new chat: a random UUID, the title (else the new-chat title), stamped `now`.
ChatSession make_chat_session(const QString& lang, const QDateTime& now, const QString& title = {});
// The first non-blank user message, trimmed and cut to CHAT_TITLE_LENGTH code
// points; the new-chat title when there is none.
QString chat_title_from_messages(const ChatHistory& messages, const QString& lang);
QString chat_time_text(const QDateTime& time);

// The stored "sessions" value as records (cleaned by _normalize_chat_sessions).
QList<ChatSession> chat_sessions_from_json(const Json& stored);
Json chat_sessions_to_json(const QList<ChatSession>& sessions);
ChatHistory chat_messages_from_json(const Json& messages);
Json chat_messages_to_json(const ChatHistory& messages);

// Newest first by the text of updated_at, equal texts in their old order,
// then only the first MAX_CHAT_SESSIONS.
void sort_and_limit_chat_sessions(QList<ChatSession>& sessions);

}  // namespace zorv
