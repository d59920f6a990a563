#pragma once

// An OpenAI-compatible chat provider on the loopback fake server:
// POST <prefix>/chat/completions answers with the next queued reply text as
// choices[0].message.content (or with a queued HTTP error), GET
// <prefix>/models lists the given model ids. The server records every request.

#include "fake_http_server.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>

namespace zorv::test {

class FakeChatProvider final
{
public:
    explicit FakeChatProvider(FakeHttpServer& server, const QStringList& models = {QStringLiteral("test-model")},
        const QString& prefix = QStringLiteral("/v1"));

    // Queues a reply text.
    FakeChatProvider& reply(const QString& text);
    // Queues an error reply with this status and JSON body.
    FakeChatProvider& fail(int status, const QByteArray& body = R"({"error": {"message": "boom"}})");

    // The address a client puts before "/chat/completions".
    QString base_url() const;
    // The chat-completions requests received so far.
    QList<FakeRequest> chat_requests() const;
    // Replies not yet used.
    int remaining() const;

private:
    struct State;
    FakeHttpServer& server_;
    QString prefix_;
    std::shared_ptr<State> state_;
};

}  // namespace zorv::test
