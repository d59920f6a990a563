#pragma once

// A model call for engine tests: answers from a queue of scripted replies (or
// scripted failures) and records every request it was given.

#include "ai/chat_messages.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <optional>
#include <stdexcept>

namespace zorv::test {

// The failure a scripted model raises for a scripted failure or an empty queue.
class ScriptedModelError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class ScriptedModel
{
public:
    struct Request
    {
        ChatHistory messages;
        std::optional<int> max_tokens;
        int timeout_seconds = 0;
    };

    ScriptedModel() = default;
    explicit ScriptedModel(const QStringList& replies);

    // Queues a reply text.
    ScriptedModel& reply(const QString& text);
    // Queues a failure: that call throws ScriptedModelError with `message`.
    ScriptedModel& fail(const QString& message);

    // Answers one call: records the request, then gives the next queued reply.
    // An empty queue throws ScriptedModelError("scripted model: no reply left").
    QString operator()(const ChatHistory& messages, std::optional<int> max_tokens, int timeout_seconds);

    // A CallModel bound to this object (which must outlive it).
    CallModel call();

    QList<Request> requests() const;
    qsizetype call_count() const;
    // Replies and failures not yet used.
    qsizetype remaining() const;

private:
    struct Step
    {
        QString text;
        bool failure = false;
    };
    mutable QMutex mutex_;
    QList<Step> queue_;
    QList<Request> requests_;
};

}  // namespace zorv::test
