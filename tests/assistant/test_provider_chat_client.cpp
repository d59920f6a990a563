/*
 * Drives the provider chat client against a fake HTTP server and checks the requests it sends, the
 * text or error it gives back, and the lines it writes to the run log. A wire test sets up a
 * temporary data directory, a server and a fake provider on top of it, queues the answer, and only
 * then calls the client, which blocks until that answer, a time-out or a cancel. Configurations
 * mostly come from one helper, and failures are turned into plain strings so that they compare
 * like results. Address building, text extraction and error summaries are also tested directly,
 * without a server. The log's list of secrets outlives a single call, so it is cleared before each
 * test.
 */
#include "ai/ai_run_log.h"
#include "assistant/ai_chat_settings.h"
#include "assistant/provider_chat_client.h"
#include "core/constants.h"
#include "fake_chat_provider.h"
#include "fake_http_server.h"
#include "test_env.h"

#include <QDir>
#include <QTest>
#include <chrono>
#include <thread>

using namespace zorv;
using zorv::test::FakeChatProvider;
using zorv::test::FakeHttpServer;
using zorv::test::FakeResponse;
using Style = FakeChatProvider::Style;

namespace {

constexpr char KEY[] = "sk-test-SECRET-k7Qz90AB";
// The last eight characters of KEY. The echo test sends them on their own as well, where a search
// for the whole KEY would find nothing.
constexpr char KEY_TAIL[] = "k7Qz90AB";

Json parse(const QByteArray& text)
{
    const std::optional<Json> value = parse_json(text);
    // Ends the whole run, not one test: QCOMPARE and QVERIFY expand to a bare return and so cannot
    // be used in a function that returns a value.
    if (!value)
        qFatal("bad JSON: %s", text.constData());
    return *value;
}

// Key order survives parsing and dumping, so comparing these strings checks the order of fields as
// well as their values. Non-ASCII text comes out unescaped.
QString js(const Json& value)
{
    return QString::fromStdString(dump_json(value, JsonStyle::Line));
}

// Key and name are both "Local" and the model is "m1"; the log test relies on this when it expects
// "Local: m1". The action matters to the gateway style, which sends it as its "Action" field.
ProviderConfig provider(const QString& protocol, const QString& base_url, const QString& action = {})
{
    ProviderConfig config;
    config.key = QStringLiteral("Local");
    config.name = QStringLiteral("Local");
    config.model = QStringLiteral("m1");
    config.api_key = QString::fromLatin1(KEY);
    config.base_url = base_url;
    config.protocol = protocol;
    config.action = action;
    return config;
}

// What the assistant hands a model: system parts, a user text with
// non-ASCII, a blank message and a role the styles treat differently.
ChatHistory mixed_messages()
{
    return {
        {QStringLiteral("system"), QStringLiteral("Rules A")},
        {QStringLiteral("developer"), QStringLiteral(" Rules B ")},
        {QStringLiteral("user"), QStringLiteral("Grüße 😀")},
        {QStringLiteral("assistant"), QStringLiteral("   ")},
        {QStringLiteral("tool"), QStringLiteral("tool out")},
    };
}

// Every line of today's run log, parsed.
QList<Json> log_lines()
{
    QList<Json> lines;
    const QByteArray text = test::read_file(ai_debug_log_path());
    // The log holds one JSON value per line. Splitting leaves an empty piece after a final
    // newline, and it has to be skipped because parse() aborts on it.
    for (const QByteArray& line : text.split('\n')) {
        if (!line.trimmed().isEmpty())
            lines << parse(line);
    }
    return lines;
}

// A string comes back without its quotes and anything else as JSON text, so a value of the wrong
// type shows up as a failed comparison instead of an exception from get().
QString text_of(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : js(value);
}

// Turns the outcome of a call into one comparable string. A foreign exception gets a prefix and a
// normal return gives "no error", so neither can pass for an expected provider message. The text
// is taken from message(), since a C string such as what() would end at the first NUL.
QString error_of(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ProviderRequestError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QStringLiteral("unexpected: ") + QString::fromUtf8(error.what());
    }
    return QStringLiteral("no error");
}

}  // namespace

// Qt Test runs the private slots. A slot with a matching "_data" slot runs once per row, and
// values are streamed into a row in the order the columns were added. A failed QCOMPARE or QVERIFY
// returns from the slot at once, so the lines after it do not run.
class TestProviderChatClient : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row. A call adds its own key to this list, so without
    // the reset one test's redactions would carry over into the next.
    void init() { set_ai_log_secrets({}); }

    void request_address_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url");
        QTest::newRow("chat") << "openai"
                              << "https://h.example/v1"
                              << "https://h.example/v1/chat/completions";
        QTest::newRow("trailing slashes") << "openai"
                                          << " https://h.example/v1/// "
                                          << "https://h.example/v1/chat/completions";
        // A base that already ends in the endpoint is not extended a second time; only its
        // trailing slash goes.
        QTest::newRow("chat endpoint given") << "openai"
                                             << "https://h.example/v1/chat/completions/"
                                             << "https://h.example/v1/chat/completions";
        // Under the "openai" protocol the ending of the address picks the style: "/responses" is
        // kept, where any other base here gets "/chat/completions".
        QTest::newRow("responses") << "openai"
                                   << "https://h.example/v1/responses"
                                   << "https://h.example/v1/responses";
        QTest::newRow("other protocol is chat") << "custom"
                                                << "https://h.example"
                                                << "https://h.example/chat/completions";
        QTest::newRow("anthropic") << "anthropic"
                                   << "https://h.example/v1/"
                                   << "https://h.example/v1/messages";
        QTest::newRow("anthropic endpoint given") << "anthropic"
                                                  << "https://h.example/v1/messages"
                                                  << "https://h.example/v1/messages";
        // Nothing is ever appended for a gateway. The base is the full address, less its trailing
        // slash.
        QTest::newRow("gateway as it is") << "gateway_action"
                                          << "https://h.example/gw/chat/completions/"
                                          << "https://h.example/gw/chat/completions";
    }
    void request_address()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, base);
        QFETCH(QString, url);
        QCOMPARE(_provider_request_url(provider(protocol, base)), url);
    }

    // Each style as the provider receives it: address, headers, body.
    void styles_on_the_wire_data()
    {
        QTest::addColumn<QString>("protocol");
        // Held as an int, a type Qt's meta-type system knows from the start, and cast back to
        // Style in the test.
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("body");
        // Chat style passes the messages on untouched: same order, same roles, the blanks around "
        // Rules B " and even the message that is only blanks.
        QTest::newRow("chat completions")
            << "openai" << int(Style::ChatCompletions)
            << R"({"model": "m1", "stream": false, "messages": [{"role": "system", "content": "Rules A"}, )"
               R"({"role": "developer", "content": " Rules B "}, {"role": "user", "content": "Grüße 😀"}, )"
               R"({"role": "assistant", "content": "   "}, {"role": "tool", "content": "tool out"}], "max_tokens": 50})";
        // System and developer texts leave the list, are trimmed and are joined by an empty line
        // into "instructions". The blank assistant message is dropped, and the tool message is
        // sent under the role "user".
        QTest::newRow("responses")
            << "openai" << int(Style::Responses)
            << R"({"model": "m1", "stream": false, "input": [{"role": "user", "content": "Grüße 😀"}, )"
               R"({"role": "user", "content": "tool out"}], "instructions": "Rules A\n\nRules B", "max_output_tokens": 50})";
        // Folds the messages just as the Responses style does, but the rules go into "system" and
        // the limit keeps the name "max_tokens".
        QTest::newRow("anthropic")
            << "anthropic" << int(Style::Messages)
            << R"({"model": "m1", "max_tokens": 50, "messages": [{"role": "user", "content": "Grüße 😀"}, )"
               R"({"role": "user", "content": "tool out"}], "stream": false, "system": "Rules A\n\nRules B"})";
        // Only the top-level names are capitalised; the messages keep lower-case "role" and
        // "content" and are passed on unchanged as in chat style. "Chat" is the action given to
        // provider() in the test.
        QTest::newRow("gateway")
            << "gateway_action" << int(Style::Gateway)
            << R"({"Action": "Chat", "Model": "m1", "Stream": false, "Messages": [{"role": "system", "content": "Rules A"}, )"
               R"({"role": "developer", "content": " Rules B "}, {"role": "user", "content": "Grüße 😀"}, )"
               R"({"role": "assistant", "content": "   "}, {"role": "tool", "content": "tool out"}], "MaxTokens": 50})";
    }
    void styles_on_the_wire()
    {
        QFETCH(QString, protocol);
        QFETCH(int, style);
        QFETCH(QString, body);
        // Locals are destroyed in reverse order, so the fake goes before the server it was built
        // on, and the server before the data directory.
        test::TempDataDir dir;
        FakeHttpServer server;
        FakeChatProvider fake(server);
        fake.reply(QStringLiteral("  hi there  "));

        // The chat and Anthropic rows start from a base with a trailing slash, so the joining of
        // the address is tested on the wire too. The other two need the full endpoint: Responses
        // is recognised by it, and a gateway address is used as it stands.
        QString base = fake.base_url() + u'/';
        if (Style(style) == Style::Responses)
            base = fake.url(Style::Responses);
        if (Style(style) == Style::Gateway)
            base = fake.url(Style::Gateway);
        const ChatCallResult result
            = request_chat_messages_once(provider(protocol, base, QStringLiteral("Chat")), mixed_messages(), 20, 50);
        // The fake answered "  hi there  "; the client trims the text in every style.
        QCOMPARE(result.text, QStringLiteral("hi there"));
        QVERIFY(result.usage.is_object() && !result.usage.empty());

        const QList<test::FakeRequest> received = fake.requests(Style(style));
        QCOMPARE(received.size(), 1);
        const test::FakeRequest& request = received.first();
        QCOMPARE(js(parse(request.body)), body);
        // Non-ASCII travels as \u escapes, a surrogate pair for the emoji.
        QVERIFY(request.body.contains("Gr\\u00fc\\u00dfe \\ud83d\\ude00"));
        // The key belongs in a header and must not appear in the body in any style.
        QVERIFY(!request.body.contains(KEY));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        if (protocol == "anthropic") {
            QCOMPARE(request.header("x-api-key"), QByteArray(KEY));
            QCOMPARE(request.header("anthropic-version"), QByteArray("2023-06-01"));
            QVERIFY(!request.has_header("Authorization"));
            QVERIFY(!request.has_header("User-Agent"));
        } else {
            QCOMPARE(request.header("Authorization"), QByteArray("Bearer ") + KEY);
            QCOMPARE(request.header("User-Agent"), QByteArray("ZORV/1.0"));
            QVERIFY(!request.has_header("x-api-key"));
            // These two headers go with the OpenRouter configuration, tested further down. An
            // ordinary provider must not receive them.
            QVERIFY(!request.has_header("X-Title"));
            QVERIFY(!request.has_header("HTTP-Referer"));
        }
    }

    void limits_and_lone_system_messages_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("path");  // appended to the fake's base
        QTest::addColumn<QString>("body");
        // This style always carries a limit here, so 1024 is filled in when the caller gives none.
        // The only user message is blank and gets dropped, which would leave an empty list, so a
        // user message "Hello" takes its place.
        QTest::newRow("anthropic asks for 1024")
            << "anthropic"
            << ""
            << R"({"model": "m1", "max_tokens": 1024, "messages": [{"role": "user", "content": "Hello"}], )"
               R"("stream": false, "system": "only rules"})";
        // Here a missing limit means no limit field at all, but the empty list is filled with
        // "Hello" in the same way.
        QTest::newRow("responses without a maximum")
            << "openai"
            << "/responses"
            << R"({"model": "m1", "stream": false, "input": [{"role": "user", "content": "Hello"}], "instructions": "only rules"})";
        // Chat style neither drops the blank message nor adds "Hello"; the two blanks go out as
        // they are.
        QTest::newRow("chat completions without a maximum")
            << "openai"
            << ""
            << R"({"model": "m1", "stream": false, "messages": [{"role": "system", "content": "only rules"}, )"
               R"({"role": "user", "content": "  "}]})";
    }
    void limits_and_lone_system_messages()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, path);
        QFETCH(QString, body);
        test::TempDataDir dir;
        FakeHttpServer server;
        FakeChatProvider fake(server);
        fake.reply(QStringLiteral("ok"));
        const ChatHistory messages = {system_message(QStringLiteral("only rules")), user_message(QStringLiteral("  "))};
        // No fourth argument means the caller sets no maximum; the other wire test passes 50.
        request_chat_messages_once(provider(protocol, fake.base_url() + path), messages, 20);
        QCOMPARE(js(parse(server.last_request().body)), body);
    }

    // The two-string form builds a system message and a user message. An empty prompt must still
    // produce the system entry, not a list with the user message alone.
    void empty_system_prompt_is_sent_in_chat_style()
    {
        test::TempDataDir dir;
        FakeHttpServer server;
        FakeChatProvider fake(server);
        fake.reply(QStringLiteral("ok"));
        request_chat_completion_once(provider("openai", fake.base_url()), QString(), QStringLiteral("Q"), 20, 7);
        QCOMPARE(js(parse(fake.chat_requests().first().body)),
            R"({"model": "m1", "stream": false, "messages": [{"role": "system", "content": ""}, )"
            R"({"role": "user", "content": "Q"}], "max_tokens": 7})");
    }

    void openrouter_and_openai_hosts()
    {
        test::TempDataDir dir;
        FakeHttpServer server;
        FakeChatProvider fake(server);
        // One answer for each of the two calls below.
        fake.reply(QStringLiteral("one")).reply(QStringLiteral("two"));
        {
            // The environment variable redirects the resolved configuration to the fake while it
            // still counts as OpenRouter. A configuration from provider() would not do, as it is
            // treated as an ordinary provider.
            test::ScopedEnv env("ZORV_OPENROUTER_BASE_URL", fake.base_url().toUtf8());
            const ProviderConfig openrouter
                = resolve_provider_config(Json {{"openrouter_api_key", KEY}, {"openrouter_model", "or/m"}});
            request_chat_messages_once(openrouter, {user_message(QStringLiteral("q"))}, 20, 9);
        }
        {
            test::ScopedEnv env("ZORV_OPENAI_BASE_URL", fake.base_url().toUtf8());
            // The entry names only an id and a key, so the address comes from the override and the
            // rest from the resolver.
            const ProviderConfig openai = resolve_provider_config(Json {{"active_provider", "openai"},
                {"custom_providers", Json::array({Json {{"provider_id", "openai"}, {"api_key", KEY}}})}});
            request_chat_messages_once(openai, {user_message(QStringLiteral("q"))}, 20, 9);
        }
        const QList<test::FakeRequest> requests = fake.chat_requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].header("HTTP-Referer"), OFFICIAL_WEBSITE_URL().toUtf8());
        QCOMPARE(requests[0].header("X-Title"), QByteArray("ZORV"));
        QCOMPARE(requests[0].header("Authorization"), QByteArray("Bearer ") + KEY);
        // The default of 0 turns a missing field into a failed comparison with 9 rather than an
        // exception.
        QCOMPARE(parse(requests[0].body).value("max_tokens", 0), 9);
        // OpenAI's own host takes the newer token field.
        const Json openai_body = parse(requests[1].body);
        QCOMPARE(openai_body.value("max_completion_tokens", 0), 9);
        QVERIFY(!openai_body.contains("max_tokens"));
        QVERIFY(!requests[1].has_header("X-Title"));
    }

    void extraction_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("text");  // or the failure text
        // An empty string marks a row that must fail, with its message in the "text" column. Rows
        // that succeed give at least "{}", the value used when the response has no usable usage.
        QTest::addColumn<QString>("usage");
        // Entries of the wrong type are skipped: the 5, the "x" and the 3. What is left, "A" and
        // "B ", is joined to "AB " and trimmed to "AB", and "choices" is not looked at.
        QTest::newRow("responses shape wins over choices")
            << R"({"output": [{"content": [{"text": "A"}, {"text": 5}, "x"]}, 3, {"content": [{"text": "B "}]}],
                   "choices": [{"message": {"content": "C"}}], "usage": {"t": 1}})"
            << "AB"
            << R"({"t": 1})";
        // A top-level "content" list is read the same way; the object without "text" and the 4 add
        // nothing.
        QTest::newRow("messages shape") << R"({"content": [{"type": "text", "text": " hi "}, {"type": "x"}, 4]})"
                                        << "hi"
                                        << "{}";
        // An empty "output" counts as absent, so the search goes on to "choices".
        QTest::newRow("empty output falls through") << R"({"output": [], "choices": [{"message": {"content": "C"}}]})"
                                                    << "C"
                                                    << "{}";
        // An empty string is a valid answer, unlike the null further down, which is an error.
        QTest::newRow("empty string content") << R"({"choices": [{"message": {"content": ""}}]})"
                                              << ""
                                              << "{}";
        // Only objects with a "text" count as parts. The bare "b" is left out, giving "ac".
        QTest::newRow("content parts")
            << R"({"choices": [{"message": {"content": [{"text": "a"}, "b", {"text": "c"}]}}]})"
            << "ac"
            << "{}";
        QTest::newRow("only the first choice")
            << R"({"choices": [{"message": {"content": "first"}}, {"message": {"content": "second"}}]})"
            << "first"
            << "{}";
        // A "usage" that is not an object is replaced by "{}" and does not spoil the answer.
        QTest::newRow("usage not an object") << R"({"choices": [{"message": {"content": "x"}}], "usage": [1]})"
                                             << "x"
                                             << "{}";
        QTest::newRow("null content") << R"({"choices": [{"message": {"content": null}}]})"
                                      << "Provider response has no text content"
                                      << "";
        // A missing message is reported as missing text, while a message of the wrong type, in the
        // last row, is reported as a malformed object.
        QTest::newRow("missing message") << R"({"choices": [{"index": 0}]})"
                                         << "Provider response has no text content"
                                         << "";
        // An empty "content" list falls through like an empty "output", and the error is then
        // about the absent "choices".
        QTest::newRow("no choices") << R"({"id": "x", "content": []})"
                                    << "Provider returned no choices"
                                    << "";
        QTest::newRow("empty choices") << R"({"choices": []})"
                                       << "Provider returned no choices"
                                       << "";
        QTest::newRow("body not an object") << R"([1, 2])"
                                            << "Provider response is not a JSON object"
                                            << "";
        QTest::newRow("choice not an object") << R"({"choices": [5]})"
                                              << "Provider response is not a JSON object"
                                              << "";
        QTest::newRow("message not an object") << R"({"choices": [{"message": "text"}]})"
                                               << "Provider response is not a JSON object"
                                               << "";
    }
    void extraction()
    {
        QFETCH(QString, body);
        QFETCH(QString, text);
        QFETCH(QString, usage);
        const Json parsed = parse(body.toUtf8());
        // Rows expected to fail stop here, since there is no result to compare.
        if (usage.isEmpty()) {
            QCOMPARE(error_of([&] { _extract_chat_text(parsed); }), text);
            return;
        }
        const ChatCallResult result = _extract_chat_text(parsed);
        QCOMPARE(result.text, text);
        QCOMPARE(js(result.usage), usage);
    }

    void error_summary_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("summary");
        QTest::newRow("empty") << ""
                               << "Unknown error";
        QTest::newRow("blank") << " \n "
                               << "Unknown error";
        // Text that is not JSON is passed on trimmed, with its tags left in.
        QTest::newRow("html page") << "  <html><body>Bad gateway</body></html>\n"
                                   << "<html><body>Bad gateway</body></html>";
        QTest::newRow("error object") << R"({"error": {"message": " bad key ", "code": 401}})"
                                      << "bad key";
        // Only an "error" that is an object is searched for a message. With a plain string there,
        // and no top-level "message", the whole trimmed body becomes the summary.
        QTest::newRow("error text") << R"( {"error": "plain"} )"
                                    << R"({"error": "plain"})";
        QTest::newRow("top-level message") << R"({"message": "top"})"
                                           << "top";
        // An empty message counts as none, so the top-level one is used.
        QTest::newRow("empty error message") << R"({"error": {"message": ""}, "message": "top"})"
                                             << "top";
        QTest::newRow("not an object") << "[1]"
                                       << "[1]";
    }
    void error_summary()
    {
        QFETCH(QString, raw);
        QFETCH(QString, summary);
        QCOMPARE(_summarize_provider_error(raw), summary);
    }

    void failures_through_the_provider_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("provider message") << 401 << QByteArray(R"({"error": {"message": "bad key"}})") << "bad key";
        QTest::newRow("empty error body") << 500 << QByteArray() << "Unknown error";
        QTest::newRow("html error page") << 502 << QByteArray("<h1>Bad Gateway</h1>") << "<h1>Bad Gateway</h1>";
        // A success status is not enough; the body must parse and also be an object, and each
        // failure has its own text.
        QTest::newRow("success that is not JSON")
            << 200 << QByteArray("<html>") << "Provider response is not valid JSON";
        QTest::newRow("success that is not an object")
            << 200 << QByteArray("[1]") << "Provider response is not a JSON object";
        // 5000 characters come back as exactly 2000, with no mark to show the cut.
        QTest::newRow("a long error is cut") << 500 << QByteArray(5000, 'e') << QString(2000, u'e');
        // A NUL ended the exception's text there: this error read as "".
        QTest::newRow("a NUL in the error") << 500 << QByteArray("\0bad", 4) << QStringLiteral("\uFFFDbad");
        // The raw string holds the six characters of the escape, and the JSON parser turns them
        // into a real NUL. It must be replaced by U+FFFD just like the raw NUL byte in the row
        // above.
        QTest::newRow("a NUL in the message") << 401 << QByteArray(R"({"error": {"message": "key\u0000 refused"}})")
                                              << QStringLiteral("key\uFFFD refused");
        // Read back from the exception the mark went, and with it the whole text.
        QTest::newRow("a byte-order mark after white space") << 502 << QByteArray(" \xef\xbb\xbf") << "Unknown error";
    }
    void failures_through_the_provider()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        test::TempDataDir dir;
        FakeHttpServer server;
        FakeChatProvider fake(server);
        fake.respond(FakeResponse::with_status(status, body));
        QCOMPARE(error_of([&] {
            request_chat_messages_once(provider("openai", fake.base_url()), {user_message(QStringLiteral("q"))}, 20);
        }),
            error);
    }

    void undecodable_bytes_become_replacement_characters()
    {
        test::TempDataDir dir;
        FakeHttpServer server;
        FakeChatProvider fake(server);
        QByteArray body = "{\"choices\": [{\"message\": {\"content\": \"a";
        // Neither byte can occur in UTF-8, so each becomes one U+FFFD, two in all. They are
        // appended separately from the "b" that follows, because a hex escape takes in every hex
        // digit after it and "\xfeb" would be read as one number.
        body += "\xff\xfe";
        body += "b\"}}]}";
        fake.respond(FakeResponse::json(body));
        const ChatCallResult result
            = request_chat_messages_once(provider("openai", fake.base_url()), {user_message(QStringLiteral("q"))}, 20);
        QCOMPARE(result.text, QStringLiteral("a\uFFFD\uFFFDb"));
    }

    void oversized_response_is_refused()
    {
        test::TempDataDir dir;
        FakeHttpServer server;
        FakeChatProvider fake(server);
        QList<QByteArray> chunks;
        // 33 chunks of 1 MiB make 34,603,008 bytes, more than the client accepts. They are all
        // blanks, so a client that read them to the end would complain about invalid JSON; the
        // expected text shows that the size check came first.
        for (int i = 0; i < 33; ++i)
            chunks << QByteArray(1024 * 1024, ' ');
        FakeResponse huge = FakeResponse::json({});
        huge.chunks = chunks;
        fake.respond(huge);
        QCOMPARE(error_of([&] {
            request_chat_messages_once(provider("openai", fake.base_url()), {user_message(QStringLiteral("q"))}, 20);
        }),
            QStringLiteral("Provider response too large"));
    }

    void a_silent_provider_ends_at_the_time_out()
    {
        test::TempDataDir dir;
        FakeHttpServer server;
        FakeChatProvider fake(server);
        fake.respond(FakeResponse::never_answer());
        const QString error = error_of([&] {
            request_chat_messages_once(provider("openai", fake.base_url()), {user_message(QStringLiteral("q"))}, 1);
        });
        // Only part of the wording is checked, in either case, so the rest of the message may
        // vary. The time-out passed above is one second.
        QVERIFY2(error.contains(QStringLiteral("timed out"), Qt::CaseInsensitive), qPrintable(error));
    }

    void a_cancelled_call_ends_at_once()
    {
        test::TempDataDir dir;
        FakeHttpServer server;
        FakeChatProvider fake(server);
        fake.respond(FakeResponse::never_answer());
        std::atomic_bool cancel {false};
        // The delay gives the call time to start waiting before the flag is set. The flag is
        // written by this thread and read by the client, hence the atomic, and it has to outlive
        // both.
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            cancel = true;
        });
        // With a 60 s time-out only the cancel can end this call in time to
        // give this text.
        const QString error = error_of([&] {
            request_chat_messages_once(provider("openai", fake.base_url()), {user_message(QStringLiteral("q"))}, 60,
                std::nullopt, std::nullopt, &cancel);
        });
        // Must come before the comparison: a failed QCOMPARE returns, and destroying a thread that
        // is still joinable ends the program.
        canceller.join();
        QCOMPARE(error, QStringLiteral("Request cancelled"));
    }

    void a_redirect_is_not_followed()
    {
        test::TempDataDir dir;
        FakeHttpServer server;
        FakeChatProvider fake(server);
        // The target would give a valid answer, so a client that followed the redirect would
        // return "moved" and the error would read "no error".
        server.route("POST", "/elsewhere", FakeResponse::json(R"({"choices": [{"message": {"content": "moved"}}]})"));
        // 307 asks for the same method and body to be repeated at the new address, so following it
        // would send the whole POST again.
        fake.respond(FakeResponse::redirect(QStringLiteral("/elsewhere"), 307));
        const QString error = error_of([&] {
            request_chat_messages_once(provider("openai", fake.base_url()), {user_message(QStringLiteral("q"))}, 20);
        });
        // The 3xx is an error status: its body is the text, the target is never asked.
        QCOMPARE(error, QStringLiteral("Redirecting to /elsewhere"));
        for (const test::FakeRequest& request : server.requests())
            QVERIFY(request.path != QLatin1String("/elsewhere"));
    }

    void keys_travel_only_over_https_or_loopback_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("error");
        QTest::newRow("remote http") << "http://192.0.2.10/v1"
                                     << "API URL must use https";
        QTest::newRow("remote http by name") << "http://api.example.com/v1"
                                             << "API URL must use https";
        // A loopback host makes up only for plain http; any other scheme is refused even there.
        QTest::newRow("another scheme") << "ftp://127.0.0.1/v1"
                                        << "API URL must use https";
        // Without a scheme the address cannot be judged at all, so the message differs from the
        // one asking for https.
        QTest::newRow("no scheme") << "api.example.com/v1"
                                   << "Invalid API URL";
    }
    void keys_travel_only_over_https_or_loopback()
    {
        QFETCH(QString, base);
        QFETCH(QString, error);
        test::TempDataDir dir;
        QCOMPARE(error_of([&] {
            request_chat_messages_once(provider("openai", base), {user_message(QStringLiteral("q"))}, 20);
        }),
            error);
        // The whole 127.x.x.x range counts, as do the IPv6 loopback and "localhost" in any case.
        // The name must match in full: "localhost.example.com" is a remote host. These checks do
        // not depend on the row.
        QVERIFY(is_loopback_host(QStringLiteral("127.0.0.1")));
        QVERIFY(is_loopback_host(QStringLiteral("127.8.0.1")));
        QVERIFY(is_loopback_host(QStringLiteral("::1")));
        QVERIFY(is_loopback_host(QStringLiteral("LOCALHOST")));
        QVERIFY(!is_loopback_host(QStringLiteral("localhost.example.com")));
        QVERIFY(!is_loopback_host(QStringLiteral("10.0.0.1")));
    }

    void a_key_with_a_line_break_adds_no_header()
    {
        test::TempDataDir dir;
        FakeHttpServer server;
        FakeChatProvider fake(server);
        fake.reply(QStringLiteral("ok"));
        ProviderConfig config = provider("openai", fake.base_url());
        // In HTTP a CR LF ends a header line, so this key, copied as it is, would add a second
        // header to the request.
        config.api_key = QStringLiteral("sk-abc\r\nX-Injected: 1");
        QCOMPARE(error_of([&] { request_chat_messages_once(config, {user_message(QStringLiteral("q"))}, 20); }),
            QStringLiteral("API Key contains invalid characters"));
        // The key is rejected before anything is sent. The queued answer stays unused; had the
        // call gone out, it would have succeeded and given "no error".
        QCOMPARE(server.request_count(), 0);
    }

    void a_key_echoed_by_the_provider_never_reaches_text_or_log()
    {
        test::TempDataDir dir;
        FakeHttpServer server;
        FakeChatProvider fake(server);
        // Holds the key twice, once whole and once as its tail, so removing only exact copies of
        // the whole key would not be enough.
        const Json echoed_body = {{"error",
            {{"message",
                std::string("Incorrect API key provided: ") + KEY + ". You can find your key ending in " + KEY_TAIL
                    + " at the console."}}}};
        const QByteArray echoed = dump_json_bytes(echoed_body);
        fake.fail(401, echoed);
        const QString error = error_of([&] {
            request_chat_messages_once(provider("openai", fake.base_url()), {user_message(QStringLiteral("q"))}, 20,
                std::nullopt, Json {{"run_id", "run-1"}, {"phase", "task_loop"}});
        });
        // The rest of the message must survive the redaction, so that the user still learns what
        // went wrong.
        QVERIFY(error.startsWith(QStringLiteral("Incorrect API key provided: ")));
        QVERIFY(!error.contains(QLatin1String(KEY)));
        QVERIFY(!error.contains(QLatin1String(KEY_TAIL)));

        const QByteArray log = test::read_file(ai_debug_log_path());
        // Shows that the failure was logged at all; an empty log would pass the two checks below.
        QVERIFY(log.contains("model_error"));
        QVERIFY(!log.contains(KEY));
        QVERIFY(!log.contains(KEY_TAIL));
    }

    void a_calls_key_joins_the_run_logs_secrets()
    {
        test::TempDataDir dir;
        FakeHttpServer server;
        FakeChatProvider fake(server);
        fake.reply(QStringLiteral("ok"));
        // A key without any of the prefixes the log knows by itself.
        ProviderConfig config = provider("openai", fake.base_url());
        config.api_key = QStringLiteral("zq-plain-5555abcd");
        // Set before the call, to show that the call adds its key to the list instead of replacing
        // it.
        set_ai_log_secrets({QStringLiteral("other-secret-999")});
        request_chat_messages_once(config, {user_message(QStringLiteral("q"))}, 20);
        // Later lines of anyone's run redact the call's key, and the keys set before stay listed.
        append_ai_log(
            QString(), QStringLiteral("note"), Json {{"a", "said zq-plain-5555abcd"}, {"b", "said other-secret-999"}});
        const QList<Json> lines = log_lines();
        // The whole string is replaced, not just the key inside it: "said zq-plain-5555abcd"
        // becomes "[REDACTED]" with no "said" left.
        QCOMPARE(text_of(lines.last()["payload"]["a"]), QStringLiteral("[REDACTED]"));
        QCOMPARE(text_of(lines.last()["payload"]["b"]), QStringLiteral("[REDACTED]"));
    }

    void a_call_logs_request_and_response()
    {
        test::TempDataDir dir;
        FakeHttpServer server;
        FakeChatProvider fake(server);
        fake.reply(QStringLiteral("answer"));
        request_chat_messages_once(provider("openai", fake.base_url()), {user_message(QStringLiteral("q"))}, 20, 12,
            Json {{"run_id", "run-7"}, {"phase", "task_loop"}});
        const QList<Json> lines = log_lines();
        // Exactly one line before the call and one after it, in that order; the indexes below
        // depend on this.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(text_of(lines[0]["event"]), "model_request");
        QCOMPARE(text_of(lines[0]["run_id"]), "run-7");
        QStringList keys;
        for (auto it = lines[0]["payload"].begin(); it != lines[0]["payload"].end(); ++it)
            keys << QString::fromStdString(it.key());
        // The caller's context comes first, in its own order, followed by the client's fields.
        // Comparing the lists checks the order and also that nothing else is logged.
        QCOMPARE(keys, QStringList({"run_id", "phase", "provider", "model", "protocol", "url", "messages", "payload"}));
        QCOMPARE(text_of(lines[0]["payload"]["provider"]), "Local: m1");
        QCOMPARE(text_of(lines[0]["payload"]["url"]), (fake.base_url() + "/chat/completions"));
        QCOMPARE(text_of(lines[1]["event"]), "model_response");
        QCOMPARE(text_of(lines[1]["payload"]["phase"]), "task_loop");
        QCOMPARE(text_of(lines[1]["payload"]["text"]), "answer");
        // The body is logged as a JSON object and not as a string, so its fields can be looked up
        // by name.
        QVERIFY(lines[1]["payload"]["body"].contains("choices"));
        QVERIFY(!test::read_file(ai_debug_log_path()).contains(KEY));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in a source file, and that output needs the full
// class.
QTEST_GUILESS_MAIN(TestProviderChatClient)
#include "test_provider_chat_client.moc"
