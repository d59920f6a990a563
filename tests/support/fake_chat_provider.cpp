/*
 * Plays a chat provider that answers from a script. Tests queue steps, and the four POST routes
 * draw from that one queue, so the order of requests decides who gets which step, whatever the
 * style. A step is either a text, wrapped in the JSON shape of the route that was called, or a
 * complete response sent as it is. The model list is a separate GET route with a body fixed in
 * advance, and the request queries filter what the server has recorded.
 */
#include "fake_chat_provider.h"

#include "compat/json_text.h"

#include <QMutexLocker>
#include <QQueue>
#include <optional>

namespace zorv::test {

namespace {

const char* style_path(FakeChatProvider::Style style)
{
    switch (style) {
    case FakeChatProvider::Style::ChatCompletions:
        return "/chat/completions";
    case FakeChatProvider::Style::Responses:
        return "/responses";
    case FakeChatProvider::Style::Messages:
        return "/messages";
    case FakeChatProvider::Style::Gateway:
        return "/gateway";
    }
    // Reached only by a value outside the four enumerators.
    return "/chat/completions";
}

// Fixed counts, 10 + 5 = 15, that don't depend on the reply text.
const Json USAGE = {{"prompt_tokens", 10}, {"completion_tokens", 5}, {"total_tokens", 15}};

// The text ends up at choices[0].message.content. The id is the step number, so step 3 gives
// "chatcmpl-3".
Json chat_completion(int id, const std::string& model, const std::string& text)
{
    return {
        {"id", "chatcmpl-" + std::to_string(id)},
        {"object", "chat.completion"},
        {"model", model},
        {"choices",
            Json::array({Json {{"index", 0}, {"message", Json {{"role", "assistant"}, {"content", text}}},
                {"finish_reason", "stop"}}})},
        {"usage", USAGE},
    };
}

// Here the text sits two arrays deep, at output[0].content[0].text, and the usage fields have
// other names than in USAGE.
Json response_object(int id, const std::string& model, const std::string& text)
{
    return {
        {"id", "resp-" + std::to_string(id)},
        {"object", "response"},
        {"model", model},
        {"output",
            Json::array({Json {{"type", "message"}, {"role", "assistant"},
                {"content", Json::array({Json {{"type", "output_text"}, {"text", text}}})}}})},
        {"usage", Json {{"input_tokens", 10}, {"output_tokens", 5}, {"total_tokens", 15}}},
    };
}

// The text is at content[0].text, and the usage carries no total.
Json anthropic_message(int id, const std::string& model, const std::string& text)
{
    return {
        {"id", "msg-" + std::to_string(id)},
        {"type", "message"},
        {"role", "assistant"},
        {"model", model},
        {"content", Json::array({Json {{"type", "text"}, {"text", text}}})},
        {"stop_reason", "end_turn"},
        {"usage", Json {{"input_tokens", 10}, {"output_tokens", 5}}},
    };
}

// In the Data shape a model "m1" is listed with the id "m1"; in the other it has the name
// "models/m1" and the displayName "m1", under "models" instead of "data".
QByteArray model_list(const QStringList& models, FakeChatProvider::ModelListShape shape)
{
    Json list = Json::array();
    for (const QString& model : models) {
        if (shape == FakeChatProvider::ModelListShape::Data)
            list.push_back(Json {{"id", model.toStdString()}, {"object", "model"}, {"owned_by", "test"}});
        else
            list.push_back(Json {{"name", "models/" + model.toStdString()}, {"displayName", model.toStdString()}});
    }
    if (shape == FakeChatProvider::ModelListShape::Data)
        return dump_json_bytes(Json {{"object", "list"}, {"data", list}});
    return dump_json_bytes(Json {{"models", list}});
}

}  // namespace

// Kept apart from the provider and shared with the route handlers, so a handler holds valid state
// even if the provider object is gone.
struct FakeChatProvider::State
{
    struct Step
    {
        QString text;
        std::optional<FakeResponse> response;  // set: answered as it is
    };
    mutable QMutex mutex;
    QQueue<Step> steps;
    // Counts the steps handed out over all styles, fixed responses included: after one fail(), the
    // following reply() carries id 2.
    int next_id = 1;
    // The path the model list is served on now; empty until the first set_models().
    QString models_path;
};

FakeChatProvider::FakeChatProvider(FakeHttpServer& server, const QStringList& models, const QString& prefix)
    : server_(server)
    , prefix_(prefix)
    , state_(std::make_shared<State>())
{
    set_models(models);

    for (Style style : {Style::ChatCompletions, Style::Responses, Style::Messages, Style::Gateway}) {
        // A local copy lets the handler capture the shared pointer without capturing this.
        std::shared_ptr<State> state = state_;
        server_.route("POST", prefix_ + QLatin1String(style_path(style)), [state, style](const FakeRequest& request) {
            State::Step step;
            int id = 0;
            {
                // The lock covers only taking the step and its id, so two requests at once can't
                // get the same one. The reply is built outside it.
                QMutexLocker lock(&state->mutex);
                // An exhausted script gives a 500 and uses up no id, so an unplanned request shows
                // up as an error.
                if (state->steps.isEmpty())
                    return FakeResponse::json(R"({"error": {"message": "no reply left"}})", 500);
                step = state->steps.dequeue();
                id = state->next_id++;
            }
            if (step.response)
                return *step.response;
            std::string model = "test-model";
            // The reply names the model the request asked for. A body that isn't a JSON object, or
            // has no such string field, leaves "test-model".
            if (const std::optional<Json> body = parse_json(request.body); body && body->is_object()) {
                const char* field = style == Style::Gateway ? "Model" : "model";
                if (const auto it = body->find(field); it != body->end() && it->is_string())
                    model = it->get<std::string>();
            }
            const std::string text = step.text.toStdString();
            switch (style) {
            case Style::Responses:
                return FakeResponse::json(dump_json_bytes(response_object(id, model, text)));
            case Style::Messages:
                return FakeResponse::json(dump_json_bytes(anthropic_message(id, model, text)));
            case Style::ChatCompletions:
            // Gateway differs in its path and in the spelling of the request's model field, but
            // shares the chat completion reply.
            case Style::Gateway:
                break;
            }
            return FakeResponse::json(dump_json_bytes(chat_completion(id, model, text)));
        });
    }
}

// Returns the provider so that steps can be chained, as in reply("a").fail(500, body).reply("b").
FakeChatProvider& FakeChatProvider::reply(const QString& text)
{
    QMutexLocker lock(&state_->mutex);
    state_->steps.enqueue({text, std::nullopt});
    return *this;
}

// Uses up one step, so a single request fails and the next one goes on with the script.
FakeChatProvider& FakeChatProvider::fail(int status, const QByteArray& body)
{
    return respond(FakeResponse::json(body, status));
}

FakeChatProvider& FakeChatProvider::respond(const FakeResponse& response)
{
    QMutexLocker lock(&state_->mutex);
    state_->steps.enqueue({QString(), response});
    return *this;
}

void FakeChatProvider::set_models(const QStringList& models, ModelListShape shape, const QString& path)
{
    // A given path is taken as it is, without the prefix.
    const QString target = path.isEmpty() ? prefix_ + QStringLiteral("/models") : path;
    {
        QMutexLocker lock(&state_->mutex);
        // Moving the list to another path takes the old route away, so the list isn't served in
        // two places.
        if (!state_->models_path.isEmpty() && state_->models_path != target)
            server_.remove_route("GET", state_->models_path);
        state_->models_path = target;
    }
    server_.route("GET", target, FakeResponse::json(model_list(models, shape)));
}

QString FakeChatProvider::base_url() const
{
    return server_.base_url() + prefix_;
}

QString FakeChatProvider::url(Style style) const
{
    return base_url() + QLatin1String(style_path(style));
}

QList<FakeRequest> FakeChatProvider::chat_requests() const
{
    return requests(Style::ChatCompletions);
}

// Goes by method and path only, so requests answered with an error count as well.
QList<FakeRequest> FakeChatProvider::requests(Style style) const
{
    const QString path = prefix_ + QLatin1String(style_path(style));
    QList<FakeRequest> out;
    for (const FakeRequest& request : server_.requests()) {
        if (request.method == "POST" && request.path == path)
            out << request;
    }
    return out;
}

// Looks only at the current path: after set_models() has moved the list, requests to the earlier
// path are no longer included.
QList<FakeRequest> FakeChatProvider::model_list_requests() const
{
    QString path;
    {
        QMutexLocker lock(&state_->mutex);
        path = state_->models_path;
    }
    QList<FakeRequest> out;
    for (const FakeRequest& request : server_.requests()) {
        if (request.method == "GET" && request.path == path)
            out << request;
    }
    return out;
}

// Zero means that every scripted step has been handed out.
int FakeChatProvider::remaining() const
{
    QMutexLocker lock(&state_->mutex);
    return static_cast<int>(state_->steps.size());
}

}  // namespace zorv::test
