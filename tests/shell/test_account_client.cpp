// The account client against the loopback fake account service: request
// shape, the service's failures as the user reads them, the addresses it
// refuses, and what each call leaves in account.json.

#include "compat/json_text.h"
#include "fake_account_service.h"
#include "fake_http_server.h"
#include "fake_protector.h"
#include "shell/account/account_client.h"
#include "test_env.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;
using namespace zorv::test;
using namespace Qt::StringLiterals;

// Lets a FakeResponse travel in a QVariant, which the data tables need for their response columns.
// It has to stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(zorv::test::FakeResponse)

namespace {

// Two rows of service_failures expect this same text: one is recognised by its error_code, the
// other by its type member.
const QString CLOUDFLARE = u"官网 Cloudflare 拦截了桌面端登录请求。已修复客户端请求头，请重试登录。"_s;
const QString START = QString::fromLatin1(FakeAccountService::START_PATH);
const QString POLL = QString::fromLatin1(FakeAccountService::POLL_PATH);
const QString ME = QString::fromLatin1(FakeAccountService::ME_PATH);
const QString SYNC = QString::fromLatin1(FakeAccountService::SYNC_PATH);

// Turns a call into a text that can be compared. A call that returns normally gives the marker at
// the end, so an unexpected success shows up as a mismatch. Only AccountError is caught; any other
// exception passes through to the test runner.
QString failure_of(const std::function<void()>& call)
{
    try {
        call();
    } catch (const AccountError& error) {
        return error.message();
    }
    return u"<no failure>"_s;
}

// The stored account that tests start from. Its sync time of 2024 differs from the client's fixed
// clock in 2025, so a fresh stamp can be told from a kept one.
AccountState signed_in()
{
    return {u"tok-123"_s, u"old@example.com"_s, u"Old"_s, QString(), u"2024-01-01 00:00:00"_s};
}

}  // namespace

// Each test talks to a real AccountClient over loopback HTTP and then looks at three places: the
// returned value or failure text, the requests the fake service recorded, and the account file.
// Comparing the file's raw bytes before and after a call shows that nothing was rewritten, which
// comparing parsed fields would not.
class AccountClientTest final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<FakeAccountService> service_;
    std::unique_ptr<ScopedProtector<FakeProtector>> protector_;

    QString file() const { return dir_->filePath(u"account.json"_s); }
    // An empty `base` means the fake service's own address. The clock always reads 2025-03-01
    // 18:04:59, so sync stamps can be compared exactly.
    AccountClient client(const QString& base = {})
    {
        return AccountClient(base.isEmpty() ? service_->base_url() : base, file(),
            [] { return QDateTime(QDate(2025, 3, 1), QTime(18, 4, 59)); });
    }
    // Saves through AccountStore, so the file has the form the client itself reads. The protector
    // from init() must be in place, and a test that makes sealing fail has to call this first.
    void sign_in()
    {
        AccountStore store(file());
        store.save(signed_in());
    }

private slots:
    // Qt Test runs this and cleanup() around every data row as well as every plain test, so
    // request counts start at zero and no account file carries over from one row to the next.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        service_ = std::make_unique<FakeAccountService>();
        protector_ = std::make_unique<ScopedProtector<FakeProtector>>();
    }
    void cleanup()
    {
        // Released in the reverse of the order in init(), so the folder is removed last.
        protector_.reset();
        service_.reset();
        dir_.reset();
    }

    void requests_carry_the_agent_and_json()
    {
        AccountClient c = client();
        const Json answer = c.start_device_login();
        QCOMPARE(QString::fromStdString(answer["device_code"].get<std::string>()), u"dev-1"_s);
        const FakeRequest start = service_->requests(START).last();
        QCOMPARE(start.method, QByteArray("POST"));
        QCOMPARE(start.header("User-Agent"), QByteArray("ZORV/2.1.7"));
        QCOMPARE(start.header("Accept"), QByteArray("application/json"));
        QCOMPARE(start.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(start.body, QByteArray("{}"));
        // No account is stored yet, so there is no token to send.
        QVERIFY(!start.has_header("Authorization"));

        // The client was made before this account was saved, yet the next call must send its
        // token: the client may not rely on what the file held when it was constructed.
        sign_in();
        c.refresh_me();
        const FakeRequest me = service_->requests(ME).last();
        QCOMPARE(me.method, QByteArray("GET"));
        QCOMPARE(me.header("Authorization"), QByteArray("Bearer tok-123"));
        QVERIFY(me.body.isEmpty());
        QVERIFY(!me.has_header("Content-Type"));

        c.poll_device_login(u"dev-1"_s);
        // Compared byte for byte, so the space after the colon is part of what is checked.
        QCOMPARE(service_->requests(POLL).last().body, QByteArray(R"({"device_code": "dev-1"})"));
    }

    void service_failures_data()
    {
        // The rows follow the choice of text: known error codes are translated, otherwise the
        // first usable text member is shown, then the body itself, and last the bare HTTP status.
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<QString>("message");
        QTest::newRow("invalid token") << FakeResponse::json(R"({"error": "invalid_token"})", 401)
                                       << u"登录状态已失效，请重新登录。"_s;
        // The spaces around the code must be trimmed before it is looked up, or the raw code would
        // be shown instead of the translation.
        QTest::newRow("missing token") << FakeResponse::json(R"({"error": " missing_token "})", 401)
                                       << u"登录令牌缺失，请重新登录。"_s;
        QTest::newRow("cloudflare code") << FakeResponse::json(R"({"error": "blocked", "error_code": 1010})", 403)
                                         << CLOUDFLARE;
        QTest::newRow("cloudflare type") << FakeResponse::json(R"({"type": "CloudFlare challenge"})", 403)
                                         << CLOUDFLARE;
        // An empty error does not count as a text, so the message member is taken, and " busy " is
        // trimmed to "busy".
        QTest::newRow("message member") << FakeResponse::json(R"({"error": "", "message": " busy "})", 503)
                                        << u"busy"_s;
        QTest::newRow("title member") << FakeResponse::json(R"({"title": "Not allowed"})", 403) << u"Not allowed"_s;
        // None of the known text members is present, so the whole object is shown as JSON.
        QTest::newRow("object without a text") << FakeResponse::json(R"({"code": 7})", 400) << u"{\"code\": 7}"_s;
        QTest::newRow("plain body") << FakeResponse::text("  down for repairs \n", 500) << u"down for repairs"_s;
        QTest::newRow("empty body") << FakeResponse::with_status(502) << u"HTTP 502"_s;
        // This row and the next give no error status: the answer itself is at fault, first valid
        // JSON that is not an object, then a body that does not parse.
        QTest::newRow("a list") << FakeResponse::json("[]") << u"Invalid account service response."_s;
        QTest::newRow("not JSON") << FakeResponse::text("x") << u"Invalid JSON response from account service."_s;
        QTest::newRow("redirect without a place") << FakeResponse::with_status(302) << u"HTTP 302"_s;
        // A NUL ended the exception's text there: these read as "".
        QTest::newRow("a NUL in the error") << FakeResponse::json(R"({"error": "\u0000down"})", 503) << u"\uFFFDdown"_s;
        // The length is passed because a plain C string would end at the leading NUL and give an
        // empty body, which is a different case.
        QTest::newRow("a NUL in a plain body") << FakeResponse::text(QByteArray("\0down", 5), 500) << u"\uFFFDdown"_s;
        // Read back from the exception the mark went, and with it the whole text.
        QTest::newRow("a byte-order mark after white space")
            << FakeResponse::text(" \xef\xbb\xbf", 502) << u"HTTP 502"_s;
    }
    void service_failures()
    {
        QFETCH(FakeResponse, response);
        QFETCH(QString, message);
        service_->set_start_answer(response);
        AccountClient c = client();
        QCOMPARE(failure_of([&] { c.start_device_login(); }), message);
    }

    void an_answer_with_stray_bytes_is_still_read()
    {
        service_->set_start_answer(FakeResponse::json("{\"device_code\": \"d\xff\", \"url\": \"u\"}"));
        AccountClient c = client();
        const Json answer = c.start_device_login();
        QCOMPARE(QString::fromStdString(answer["device_code"].get<std::string>()), u"d\uFFFD"_s);
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("allowed");
        // `%1` is filled with the fake service's port in addresses(), as the port is known only
        // once the server runs.
        QTest::newRow("loopback http") << u"http://127.0.0.1:%1"_s << true;
        QTest::newRow("trailing slash") << u"http://127.0.0.1:%1/"_s << true;
        // Plain http is allowed for the loopback address written as a number. The name localhost
        // is refused, even though it normally leads to the same machine.
        QTest::newRow("plain http by name") << u"http://localhost:%1"_s << false;
        QTest::newRow("plain http elsewhere") << u"http://example.com:%1"_s << false;
        QTest::newRow("other scheme") << u"ftp://127.0.0.1:%1"_s << false;
    }
    void addresses()
    {
        QFETCH(QString, base);
        QFETCH(bool, allowed);
        const QString address = base.arg(service_->server().port());
        AccountClient c = client(address);
        const QString failure = failure_of([&] { c.start_device_login(); });
        if (allowed) {
            QCOMPARE(failure, u"<no failure>"_s);
            QCOMPARE(service_->server().request_count(), 1);
        } else {
            // The message quotes the address as the client holds it, so the expected text takes it
            // from base_url() and not from `address`.
            QCOMPARE(failure, u"Account service address must use https: "_s + c.base_url());
            // The refusal has to come before anything is sent; a failure text alone would not
            // prove that.
            QCOMPARE(service_->server().request_count(), 0);
        }
    }

    void a_redirect_elsewhere_is_refused_unsent()
    {
        // A second server has another port and so counts as elsewhere, although the host is the
        // same. Its catch-all route would answer the login happily, so only the client's own check
        // can make this fail.
        FakeHttpServer elsewhere;
        elsewhere.route("", u"*"_s, FakeResponse::json(R"({"device_code": "x"})"));
        service_->set_start_answer(FakeResponse::redirect(elsewhere.base_url() + START, 307));
        AccountClient c = client();
        QVERIFY(failure_of([&] { c.start_device_login(); }).startsWith(u"Account service redirected"_s));
        QCOMPARE(elsewhere.request_count(), 0);
    }

    // Status 307 asks for the same method and body at the new place. The relative location stays
    // on the service, so the client may follow it.
    void a_redirect_on_the_service_is_followed_with_its_body()
    {
        service_->set_start_answer(FakeResponse::redirect(u"/moved/start"_s, 307));
        service_->server().route("POST", u"/moved/start"_s, [](const FakeRequest& r) {
            // A body lost on the way is answered with a list, which the client rejects as an
            // invalid response, so the test fails at the call itself.
            return FakeResponse::json(r.body.isEmpty() ? "[]" : R"({"device_code": "moved"})");
        });
        AccountClient c = client();
        const Json answer = c.start_device_login();
        QCOMPARE(QString::fromStdString(answer["device_code"].get<std::string>()), u"moved"_s);
        QCOMPARE(service_->server().last_request().body, QByteArray("{}"));
    }

    void a_dead_service_fails_with_the_transport_text()
    {
        AccountClient c = client(u"http://127.0.0.1:9"_s);
        // The wording comes from the network layer and can differ between systems, so the test
        // asks only for a failure with some text.
        const QString failure = failure_of([&] { c.start_device_login(); });
        QVERIFY(failure != u"<no failure>"_s);
        QVERIFY(!failure.isEmpty());
    }

    void poll_waits_data()
    {
        // Each answer carries a token, so `authorized` alone decides. False, 0, an empty text,
        // null and a missing member all mean that the user has not confirmed yet.
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("false") << QByteArray(R"({"authorized": false, "token": "t"})");
        QTest::newRow("zero") << QByteArray(R"({"authorized": 0, "token": "t"})");
        QTest::newRow("empty text") << QByteArray(R"({"authorized": "", "token": "t"})");
        QTest::newRow("null") << QByteArray(R"({"authorized": null, "token": "t"})");
        QTest::newRow("absent") << QByteArray(R"({"token": "t"})");
    }
    void poll_waits()
    {
        QFETCH(QByteArray, answer);
        // With an account already stored, the byte comparison shows that waiting neither clears
        // nor rewrites it.
        sign_in();
        const QByteArray before = read_file(file());
        service_->script_poll({FakeResponse::json(answer)});
        AccountClient c = client();
        QCOMPARE(c.poll_device_login(u"dev-1"_s), std::nullopt);
        QCOMPARE(read_file(file()), before);
    }

    void poll_authorised_without_a_token_saves_nothing()
    {
        service_->script_poll({FakeResponse::json(R"({"authorized": true, "user": {"name": "Ada"}})")});
        AccountClient c = client();
        // Being authorised without a token is a failure and not a further wait: returning nullopt
        // here would keep the caller polling. No account was stored beforehand, so the missing
        // file proves that nothing was saved.
        QCOMPARE(failure_of([&] { c.poll_device_login(u"dev-1"_s); }), u"Invalid account service response."_s);
        QVERIFY(!QFile::exists(file()));
    }

    void poll_authorised_saves_the_account()
    {
        service_->script_poll({service_->authorized()});
        AccountClient c = client();
        const std::optional<AccountState> state = c.poll_device_login(u"dev-1"_s);
        QVERIFY(state);
        QCOMPARE(state->token, u"tok-123"_s);
        QCOMPARE(state->name, u"Ada Lovelace"_s);
        // The returned state and the one read through state() must agree, so the caller may use
        // either.
        QCOMPARE(c.state(), *state);
        // Reads the raw file: the token must be sealed by the protector and never stand there in
        // clear text.
        QVERIFY(!read_file(file()).contains("tok-123"));
    }

    void refresh_keeps_the_token_and_prefers_the_user_object_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::newRow("no token, user object")
            << QByteArray(R"({"name": "Top", "user": {"name": " Ada ", "email": "ada@x"}})") << u"tok-123"_s << u"Ada"_s
            << u"ada@x"_s;
        QTest::newRow("keys at the top") << QByteArray(R"({"name": "Top", "email": "top@x"})") << u"tok-123"_s
                                         << u"Top"_s << u"top@x"_s;
        QTest::newRow("a new token") << QByteArray(R"({"token": " tok-9 ", "user": {"name": "Ada"}})") << u"tok-9"_s
                                     << u"Ada"_s << QString();
    }
    void refresh_keeps_the_token_and_prefers_the_user_object()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, token);
        QFETCH(QString, name);
        QFETCH(QString, email);
        sign_in();
        service_->set_me_answer(FakeResponse::json(answer));
        AccountClient c = client();
        const AccountState state = c.refresh_me();
        QCOMPARE(state.token, token);
        QCOMPARE(state.name, name);
        QCOMPARE(state.email, email);
        // A refresh is not a sync, so the stored sync time stays.
        QCOMPARE(state.last_sync_at, u"2024-01-01 00:00:00"_s);
        QCOMPARE(c.state(), state);
    }

    void sync_stamps_the_time_also_without_a_payload()
    {
        sign_in();
        service_->set_sync_answer(FakeResponse::json(R"({"ok": true})"));
        AccountClient c = client();
        const Json answer = c.sync(Json::object());
        // The service accepted the upload but sent no data back. That still counts as a completed
        // sync and gets the clock's time.
        QVERIFY(!answer.contains("payload"));
        QCOMPARE(c.state().last_sync_at, u"2025-03-01 18:04:59"_s);
        QCOMPARE(c.state().token, u"tok-123"_s);
        QCOMPARE(service_->requests(SYNC).last().header("Authorization"), QByteArray("Bearer tok-123"));
    }

    void a_failed_sync_stamps_nothing()
    {
        sign_in();
        const QByteArray before = read_file(file());
        service_->set_sync_answer(FakeResponse::json(R"({"error": "invalid_token"})", 401));
        AccountClient c = client();
        QCOMPARE(failure_of([&] { c.sync(Json::object()); }), u"登录状态已失效，请重新登录。"_s);
        QCOMPARE(read_file(file()), before);
    }

    void an_answer_past_the_limit_fails_and_stamps_nothing_data()
    {
        QTest::addColumn<FakeResponse>("response");
        const QByteArray mib(1024 * 1024, ' ');
        // The body is only two bytes long, so the refusal can rest on the stated length alone.
        QTest::newRow("a stated length past the limit") << FakeResponse::json("{}").with_header(
            "Content-Length", QByteArray::number(qint64(MAX_ACCOUNT_ANSWER_BYTES) + 1));
        // Without a stated length: read up to the limit, then cut off.
        FakeResponse endless = FakeResponse::json({});
        // The `<=` adds one chunk more than fits: with the 144 MiB named in the expected text, 145
        // chunks of 1 MiB are sent.
        for (qsizetype i = 0; i <= MAX_ACCOUNT_ANSWER_BYTES / mib.size(); ++i)
            endless.chunks << mib;
        QTest::newRow("an answer without a length that goes on") << endless;
    }
    void an_answer_past_the_limit_fails_and_stamps_nothing()
    {
        QFETCH(FakeResponse, response);
        sign_in();
        const QByteArray before = read_file(file());
        service_->set_sync_answer(response);
        AccountClient c = client();
        QCOMPARE(failure_of([&] { c.sync(Json::object()); }), account_answer_too_large_text());
        // The comparison above would pass with any wording the helper returns; this one pins the
        // text and the size the user reads.
        QCOMPARE(account_answer_too_large_text(),
            u"The account service's answer is larger than 144 MiB, so it was not read."_s);
        QCOMPARE(read_file(file()), before);
    }

    void an_upload_past_the_limit_is_refused_unsent()
    {
        sign_in();
        const QByteArray before = read_file(file());
        AccountClient c = client();
        // One byte over the limit is the smallest upload that must be refused. Rounded to one
        // decimal it still reads 128.0 MiB, which is why both sizes in the message look alike.
        // sync_body() takes the bytes as they are, so no huge JSON has to be built.
        QCOMPARE(failure_of([&] { c.sync_body(QByteArray(MAX_SYNC_UPLOAD_BYTES + 1, ' ')); }),
            u"The sync data is too large to upload (128.0 MiB; at most 128 MiB)."_s);
        QCOMPARE(service_->count(SYNC), 0);
        QCOMPARE(read_file(file()), before);
    }

    void a_stamp_that_cannot_be_sealed_fails_the_sync()
    {
        sign_in();
        const QByteArray before = read_file(file());
        // Set after sign_in(), whose own save needs sealing to work. The sync then fails when its
        // stamp is saved, and the old file must survive that attempt whole.
        protector_->get().fail_protect = true;
        AccountClient c = client();
        QVERIFY(failure_of([&] { c.sync(Json::object()); }).contains(u"protected"_s));
        QCOMPARE(read_file(file()), before);
    }

    void a_cancelled_client_sends_nothing()
    {
        // The client gets only a pointer to the flag, so the flag is declared first and outlives
        // it. It is raised before the call, so the request must stop before it reaches the server.
        std::atomic_bool cancel {true};
        AccountClient c = client();
        c.set_cancel_flag(&cancel);
        QCOMPARE(failure_of([&] { c.start_device_login(); }), u"Request cancelled"_s);
        QCOMPARE(service_->server().request_count(), 0);
    }
};

// Runs the tests under a QCoreApplication: the network code needs an application object, but no
// display.
QTEST_GUILESS_MAIN(AccountClientTest)
#include "test_account_client.moc"
