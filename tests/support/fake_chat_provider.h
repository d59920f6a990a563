#pragma once

// An LLM provider on the loopback fake server, in the four request styles
// the chat client speaks, under one path prefix:
//   POST <prefix>/chat/completions  OpenAI-compatible chat completions
//   POST <prefix>/responses         OpenAI responses ("output" list)
//   POST <prefix>/messages          Anthropic messages ("content" list)
//   POST <prefix>/gateway           a gateway action endpoint (answers in
//                                   the chat-completions shape)
//   GET  <prefix>/models            the model list, {"data": [{"id"}]} or
//                                   {"models": [{"name": "models/<id>"}]}
// Every POST takes the next queued step: a reply text (answered in the shape
// of the style that was asked), an error, or any raw response. With nothing
// queued it answers 500 {"error": {"message": "no reply left"}}. The server
// records every request.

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
    enum class Style { ChatCompletions, Responses, Messages, Gateway };
    enum class ModelListShape {
        Data,  // {"object": "list", "data": [{"id": ...}, ...]}
        Models,  // {"models": [{"name": "models/<id>", "displayName": ...}, ...]}
    };

    explicit FakeChatProvider(FakeHttpServer& server, const QStringList& models = {QStringLiteral("test-model")},
        const QString& prefix = QStringLiteral("/v1"));

    // Queues a reply text.
    FakeChatProvider& reply(const QString& text);
    // Queues an error reply with this status and JSON body.
    FakeChatProvider& fail(int status, const QByteArray& body = R"({"error": {"message": "boom"}})");
    // Queues a response as it is (any status, body, delay or silence).
    FakeChatProvider& respond(const FakeResponse& response);

    // Replaces the model list, in this shape, served at `path` (default
    // <prefix>/models).
    void set_models(const QStringList& models, ModelListShape shape = ModelListShape::Data, const QString& path = {});

    // The address a client puts before "/chat/completions" (or "/messages").
    QString base_url() const;
    // The address of a style's endpoint.
    QString url(Style style) const;
    // The chat-completions requests received so far.
    QList<FakeRequest> chat_requests() const;
    // The requests received so far at one style's endpoint.
    QList<FakeRequest> requests(Style style) const;
    // The model-list requests received so far.
    QList<FakeRequest> model_list_requests() const;
    // Replies not yet used.
    int remaining() const;

private:
    struct State;
    FakeHttpServer& server_;
    QString prefix_;
    std::shared_ptr<State> state_;
};

}  // namespace zorv::test
