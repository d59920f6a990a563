#pragma once

// Chat messages as the engine hands them to a model, and the blocking model
// call that callers inject. Header-only so that test helpers can use it.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace zorv {

// One chat message: role "system", "user" or "assistant", and its text.
struct ChatMessage
{
    QString role {};
    QString content {};
    bool operator==(const ChatMessage&) const = default;
};

// A chat history or the messages of one model call, oldest first.
using ChatHistory = QList<ChatMessage>;

// The blocking model call: the messages, an optional token limit and a
// time-out in whole seconds; returns the reply text and throws on failure.
using CallModel
    = std::function<QString(const ChatHistory& messages, std::optional<int> max_tokens, int timeout_seconds)>;

inline ChatMessage system_message(const QString& content)
{
    return {QStringLiteral("system"), content};
}
inline ChatMessage user_message(const QString& content)
{
    return {QStringLiteral("user"), content};
}
inline ChatMessage assistant_message(const QString& content)
{
    return {QStringLiteral("assistant"), content};
}

}  // namespace zorv
