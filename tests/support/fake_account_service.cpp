/*
 * Plays the account service by registering four handlers that call back into this object. The
 * setters store scripted answers under mutex_, and the handlers read them under the same lock,
 * since the two sides may run on different threads. Where nothing is scripted, a handler falls
 * back to a default, built for the profile from the public fields. The request queries read the
 * server's own record instead.
 */
#include "fake_account_service.h"

#include <QMutexLocker>

namespace zorv::test {

namespace {

FakeResponse json_response(const Json& body, int status = 200)
{
    return FakeResponse::json(dump_json_bytes(body, JsonStyle::Line), status);
}

FakeResponse invalid_token()
{
    return FakeResponse::json(R"({"error": "invalid_token"})", 401);
}

}  // namespace

// A server passed in stays the caller's and must outlive this object, because the destructor still
// uses it.
FakeAccountService::FakeAccountService(FakeHttpServer* server)
{
    if (!server) {
        own_server_ = std::make_unique<FakeHttpServer>();
        server = own_server_.get();
    }
    server_ = server;
    server_->route("POST", QString::fromLatin1(START_PATH), [this](const FakeRequest&) { return answer_start(); });
    server_->route("POST", QString::fromLatin1(POLL_PATH), [this](const FakeRequest&) { return answer_poll(); });
    server_->route("GET", QString::fromLatin1(ME_PATH), [this](const FakeRequest& r) { return answer_me(r); });
    server_->route("POST", QString::fromLatin1(SYNC_PATH), [this](const FakeRequest& r) { return answer_sync(r); });
}

// own_server_ is destroyed only after this body has run, so server_ is still valid here in both
// cases.
FakeAccountService::~FakeAccountService()
{
    // The routes call back into this object: no request may reach them now.
    server_->clear_routes();
}

Json FakeAccountService::default_start_answer() const
{
    Json answer = Json::object();
    answer["device_code"] = "dev-1";
    answer["verification_url"] = to_std(base_url() + QStringLiteral("/device?code=dev-1"));
    return answer;
}

// The fields are read at the time of the call: a token changed later doesn't alter an answer
// already scripted.
FakeResponse FakeAccountService::authorized() const
{
    Json user = Json::object();
    user["email"] = to_std(email);
    user["name"] = to_std(name);
    user["picture"] = to_std(picture);
    Json answer = Json::object();
    answer["authorized"] = true;
    answer["token"] = to_std(token);
    answer["user"] = user;
    return json_response(answer);
}

FakeResponse FakeAccountService::pending()
{
    return FakeResponse::json(R"({"authorized": false})");
}

void FakeAccountService::set_start_answer(const FakeResponse& response)
{
    QMutexLocker lock(&mutex_);
    start_ = response;
}

// Replaces the answers still waiting instead of adding to them; an empty list brings back
// pending().
void FakeAccountService::script_poll(const QList<FakeResponse>& answers)
{
    QMutexLocker lock(&mutex_);
    polls_ = answers;
}

void FakeAccountService::set_me_answer(const FakeResponse& response)
{
    QMutexLocker lock(&mutex_);
    me_ = response;
}

void FakeAccountService::set_sync_answer(const std::optional<FakeResponse>& response)
{
    QMutexLocker lock(&mutex_);
    sync_ = response;
}

// An empty function switches the editing off.
void FakeAccountService::set_sync_editor(std::function<void(Json&)> editor)
{
    QMutexLocker lock(&mutex_);
    sync_editor_ = std::move(editor);
}

void FakeAccountService::set_sync_delay_ms(int ms)
{
    QMutexLocker lock(&mutex_);
    sync_delay_ms_ = ms;
}

// Matches the path alone, whatever the method, and includes requests that were turned down.
QList<FakeRequest> FakeAccountService::requests(const QString& path) const
{
    QList<FakeRequest> matching;
    for (const FakeRequest& request : server_->requests()) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

Json FakeAccountService::last_sync_payload() const
{
    const QList<FakeRequest> syncs = requests(QString::fromLatin1(SYNC_PATH));
    if (syncs.isEmpty())
        return Json();
    const std::optional<Json> parsed = parse_json(syncs.last().body);
    return parsed ? *parsed : Json();
}

// Takes mutex_ itself, and QMutex is not recursive, so callers must not hold the lock. The match
// is exact: with the token "tok-123" the header must read "Bearer tok-123".
bool FakeAccountService::authorised(const FakeRequest& request) const
{
    QMutexLocker lock(&mutex_);
    return request.header("Authorization") == "Bearer " + token.toUtf8();
}

FakeResponse FakeAccountService::answer_start()
{
    QMutexLocker lock(&mutex_);
    if (start_)
        return *start_;
    // The default answer needs nothing that the mutex guards.
    lock.unlock();
    return json_response(default_start_answer());
}

FakeResponse FakeAccountService::answer_poll()
{
    QMutexLocker lock(&mutex_);
    if (polls_.isEmpty())
        return pending();
    // The last answer is copied, not taken. With pending() and authorized() scripted, the first
    // poll removes pending(), and each later poll gets authorized().
    if (polls_.size() == 1)
        return polls_.first();
    return polls_.takeFirst();
}

FakeResponse FakeAccountService::answer_me(const FakeRequest& request)
{
    // The token is checked before a fixed answer is considered, so set_me_answer() has no effect
    // on a request without the token.
    if (!authorised(request))
        return invalid_token();
    QMutexLocker lock(&mutex_);
    if (me_)
        return *me_;
    Json user = Json::object();
    user["email"] = to_std(email);
    user["name"] = to_std(name);
    user["picture"] = to_std(picture);
    Json answer = Json::object();
    answer["user"] = user;
    return json_response(answer);
}

FakeResponse FakeAccountService::answer_sync(const FakeRequest& request)
{
    // This refusal goes out without the sync delay.
    if (!authorised(request))
        return invalid_token();
    QMutexLocker lock(&mutex_);
    const int delay = sync_delay_ms_;
    if (sync_)
        return delay > 0 ? sync_->delayed(delay) : *sync_;
    // The editor is copied and run after the unlock: one that calls a setter of this service would
    // otherwise deadlock.
    const std::function<void(Json&)> editor = sync_editor_;
    lock.unlock();
    std::optional<Json> payload = parse_json(request.body);
    // A body that isn't JSON never reaches the editor, but its 400 answer is delayed like the
    // echo.
    if (!payload)
        return FakeResponse::json(R"({"error": "bad_payload"})", 400).delayed(delay);
    if (editor)
        editor(*payload);
    Json answer = Json::object();
    answer["ok"] = true;
    answer["payload"] = std::move(*payload);
    return json_response(answer).delayed(delay);
}

}  // namespace zorv::test
