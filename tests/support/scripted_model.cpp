/*
 * Plays back a first-in, first-out script of replies and failures, one step for each model call.
 * The constructor and the chainable reply() and fail() fill the queue, the call operator drains it
 * and logs requests, and one mutex guards both lists.
 */
#include "scripted_model.h"

#include <QMutexLocker>

namespace zorv::test {

ScriptedModel::ScriptedModel(const QStringList& replies)
{
    for (const QString& text : replies)
        reply(text);
}

ScriptedModel& ScriptedModel::reply(const QString& text)
{
    QMutexLocker lock(&mutex_);
    queue_.append({text, false});
    return *this;
}

ScriptedModel& ScriptedModel::fail(const QString& message)
{
    QMutexLocker lock(&mutex_);
    queue_.append({message, true});
    return *this;
}

QString ScriptedModel::operator()(const ChatHistory& messages, std::optional<int> max_tokens, int timeout_seconds)
{
    QMutexLocker lock(&mutex_);
    // Logged before the queue is looked at, so call_count() includes calls that throw.
    requests_.append({messages, max_tokens, timeout_seconds});
    if (queue_.isEmpty())
        throw ScriptedModelError("scripted model: no reply left");
    // Taken off before the throw, so a failure is used once and the next call gets the step after
    // it.
    const Step step = queue_.takeFirst();
    if (step.failure)
        throw ScriptedModelError(step.text.toStdString());
    return step.text;
}

CallModel ScriptedModel::call()
{
    return [this](const ChatHistory& messages, std::optional<int> max_tokens, int timeout_seconds) {
        return (*this)(messages, max_tokens, timeout_seconds);
    };
}

QList<ScriptedModel::Request> ScriptedModel::requests() const
{
    QMutexLocker lock(&mutex_);
    return requests_;
}

qsizetype ScriptedModel::call_count() const
{
    QMutexLocker lock(&mutex_);
    return requests_.size();
}

qsizetype ScriptedModel::remaining() const
{
    QMutexLocker lock(&mutex_);
    return queue_.size();
}

}  // namespace zorv::test
