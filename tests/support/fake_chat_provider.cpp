#include "fake_chat_provider.h"

#include "compat/json_text.h"

#include <QMutexLocker>
#include <QQueue>

namespace zorv::test {

struct FakeChatProvider::State
{
    struct Step
    {
        QString text;
        int status = 200;
        QByteArray body;
    };
    QMutex mutex;
    QQueue<Step> steps;
    int next_id = 1;
};

FakeChatProvider::FakeChatProvider(FakeHttpServer& server, const QStringList& models, const QString& prefix)
    : server_(server)
    , prefix_(prefix)
    , state_(std::make_shared<State>())
{
    Json list = Json::array();
    for (const QString& model : models)
        list.push_back(Json {{"id", model.toStdString()}, {"object", "model"}, {"owned_by", "test"}});
    server_.route("GET", prefix_ + QStringLiteral("/models"),
        FakeResponse::json(dump_json_bytes(Json {{"object", "list"}, {"data", list}})));

    std::shared_ptr<State> state = state_;
    server_.route("POST", prefix_ + QStringLiteral("/chat/completions"), [state](const FakeRequest& request) {
        State::Step step;
        int id = 0;
        {
            QMutexLocker lock(&state->mutex);
            if (state->steps.isEmpty())
                return FakeResponse::json(R"({"error": {"message": "no reply left"}})", 500);
            step = state->steps.dequeue();
            id = state->next_id++;
        }
        if (step.status != 200)
            return FakeResponse::json(step.body, step.status);
        std::string model = "test-model";
        if (const std::optional<Json> body = parse_json(request.body); body && body->is_object())
            model = body->value("model", model);
        const Json reply = {
            {"id", "chatcmpl-" + std::to_string(id)},
            {"object", "chat.completion"},
            {"model", model},
            {"choices",
                Json::array({Json {{"index", 0},
                    {"message", Json {{"role", "assistant"}, {"content", step.text.toStdString()}}},
                    {"finish_reason", "stop"}}})},
            {"usage", Json {{"prompt_tokens", 10}, {"completion_tokens", 5}, {"total_tokens", 15}}},
        };
        return FakeResponse::json(dump_json_bytes(reply));
    });
}

FakeChatProvider& FakeChatProvider::reply(const QString& text)
{
    QMutexLocker lock(&state_->mutex);
    state_->steps.enqueue({text, 200, {}});
    return *this;
}

FakeChatProvider& FakeChatProvider::fail(int status, const QByteArray& body)
{
    QMutexLocker lock(&state_->mutex);
    state_->steps.enqueue({QString(), status, body});
    return *this;
}

QString FakeChatProvider::base_url() const
{
    return server_.base_url() + prefix_;
}

QList<FakeRequest> FakeChatProvider::chat_requests() const
{
    QList<FakeRequest> out;
    for (const FakeRequest& request : server_.requests()) {
        if (request.method == "POST" && request.path == prefix_ + QStringLiteral("/chat/completions"))
            out << request;
    }
    return out;
}

int FakeChatProvider::remaining() const
{
    QMutexLocker lock(&state_->mutex);
    return static_cast<int>(state_->steps.size());
}

}  // namespace zorv::test
