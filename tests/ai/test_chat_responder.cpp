/*
 * Checks how a chat request is assembled: a system prompt, a bounded slice of history, then the
 * user's message, which currency questions may have rewritten. Small helpers build routes, items,
 * histories and an environment whose folder and clock are injected, so dates and local times come
 * out the same on each run. Tests either go through build_messages and look at the first or last
 * message, or call a summary function directly and compare its text. Data reaches the summaries
 * through reader callbacks, either replaced with lambdas or left at their defaults to read JSON
 * files from a temporary folder. Tests that need files write them before the summary is asked for.
 */
#include "ai/chat_responder.h"
#include "core/world_clock.h"
#include "test_env.h"

#include <QtTest>
#include <stdexcept>

using namespace zorv;
using zorv::test::TempDataDir;

namespace {

// Contents are m0, m1, m2 and so on, so an assertion on the text shows exactly which messages
// survived the cut. Even indexes are user turns and odd ones assistant turns.
ChatHistory numbered_history(int count)
{
    ChatHistory history;
    for (int i = 0; i < count; ++i)
        history.append({i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"), QStringLiteral("m%1").arg(i)});
    return history;
}

// The segment list holds one entry that repeats the intent, the shape a route has when a prompt is
// not split into sub-tasks. Fields not set here keep their defaults.
AgentRoute route_of(const QString& intent, const QString& text = {})
{
    AgentRoute route;
    route.intent = intent;
    route.segments = {{intent, text}};
    return route;
}

// Two readers are replaced and the rest stay at their defaults, so stores such as rates or servers
// are looked up under the given folder. A test that wants different behaviour overrides further
// members on the returned copy.
ChatEnvironment env_in(const QString& data_dir)
{
    ChatEnvironment env;
    // The path is captured by value because the lambda outlives the reference parameter; a
    // reference capture would dangle once this function returns.
    env.data.data_dir = [data_dir] { return data_dir; };
    // A fixed UTC instant. Expected texts depend on it: 09:30 UTC is 18:30 in Tokyo and 02:30 in
    // San Francisco, which is on daylight time by that date.
    env.data.now = [] { return QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC); };
    return env;
}

// An empty end means the item has no end date, which the summary prints as a dash. The start date
// is fixed and precedes the dates the tests use as today.
SubscriptionItem item(const QString& name, const QString& category, double amount, const QString& end = {})
{
    SubscriptionItem it;
    it.id = QStringLiteral("id-") + name;
    it.name = name;
    it.category = category;
    it.billing_type = QStringLiteral("monthly");
    it.amount = amount;
    it.currency = QStringLiteral("USD");
    it.start_date = QStringLiteral("2026-01-05");
    it.end_date = end;
    // Income items carry a stored Chinese tag so the summary's tag translation can be checked;
    // other categories get an empty tag, printed as a dash.
    it.tag = category == QLatin1String("income") ? QStringLiteral("工资") : QString();
    return it;
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs them in declaration order. A
// slot ending in _data fills a table first, and the slot of the same name without the suffix then
// runs once per row. Renaming one of a pair breaks that link.
class TestChatResponder : public QObject
{
    Q_OBJECT

private slots:
    void history_keeps_last_thirty_unfiltered();
    void system_prompt_by_intent_data();
    void system_prompt_by_intent();
    void fx_follow_ups_data();
    void fx_follow_ups();
    void other_intents_keep_prompt_untouched();
    void rates_summary_data();
    void rates_summary();
    void world_clock_summary_falls_back_to_default_cities();
    void world_clock_summary_uses_saved_cities();
    void items_summary_lines();
    void store_summaries_unavailable_and_empty();
    void store_summaries_read_the_data_folder();
    void prompt_library_lists_first_eighty();
    void mixed_prompt_lists_sub_tasks();
};

// History is cut to its newest thirty messages without looking at role or content, and the prompt
// is added after them.
void TestChatResponder::history_keeps_last_thirty_unfiltered()
{
    TempDataDir dir;
    ChatHistory history = numbered_history(40);
    history[35] = {QStringLiteral("system"), QString()};  // passed on as given
    const ChatHistory messages = build_messages(
        QStringLiteral(" hi "), route_of(INTENT_GENERAL), QStringLiteral("en"), {}, history, env_in(dir.data_dir()));
    // One system prompt, thirty history messages and the new prompt make 32. With forty messages
    // going in, the first ten are dropped, so m10 follows the system prompt.
    QCOMPARE(messages.size(), 32);
    QCOMPARE(messages.front().role, QStringLiteral("system"));
    QCOMPARE(messages.at(1).content, QStringLiteral("m10"));
    // Input index 35 lands at 1 + (35 - 10) = 26. The message has an empty text and a system role,
    // so a filter on either would shift or remove it.
    QCOMPARE(messages.at(26), (ChatMessage {QStringLiteral("system"), QString()}));
    QCOMPARE(messages.at(30).content, QStringLiteral("m39"));
    QCOMPARE(messages.back(), user_message(QStringLiteral(" hi ")));

    const ChatHistory short_history = build_messages(QStringLiteral("hi"), route_of(INTENT_GENERAL),
        QStringLiteral("en"), {}, numbered_history(3), env_in(dir.data_dir()));
    // Three messages are below the limit and are kept whole: 1 + 3 + 1 = 5.
    QCOMPARE(short_history.size(), 5);
}

// Each row lists texts the system prompt must contain and texts it must not, so both the chosen
// data blocks and the left-out ones are pinned for an intent.
void TestChatResponder::system_prompt_by_intent_data()
{
    QTest::addColumn<QString>("intent");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("contains");
    QTest::addColumn<QStringList>("absent");

    // A finance action gets the contract text and the data blocks instead of the "Today" line. The
    // folder is empty here, which shows two different fallbacks: stores without entries say
    // (none), while a missing rates cache says (unavailable).
    QTest::newRow("finance action zh") << "finance_action"
                                       << "zh"
                                       << QStringList {"AI control panel of the ZORV",
                                              "Reply in concise Simplified Chinese.", "CONTRACT(zh)",
                                              "Current schedule events:\n(none)",
                                              "Current exchange rates cache:\n(unavailable)",
                                              "Current world clock data:\n", "Current plan items:\n(none)",
                                              "Current servers:\n(none)",
                                              "Current prompt library:\n(none) | categories="}
                                       << QStringList {"Today: "};
    QTest::newRow("fx en") << "fx_question"
                           << "en"
                           << QStringList {"Reply in concise English.", "exchange-rate assistant", "Today: 2026-03-14",
                                  "Do not output JSON or tools.", "Current exchange rates cache:\n"}
                           << QStringList {"CONTRACT", "Current plan items:"};
    // The first default city heads the list. With the language set to zh, both the reply
    // instruction and the city names are Chinese, and 09:30 UTC appears as 02:30 local time.
    QTest::newRow("world clock zh") << "world_clock_question"
                                    << "zh"
                                    << QStringList {"请用简洁中文回答。", "world-clock assistant",
                                           "Current world clock data:\n旧金山 | local_time=2026-03-14 02:30"}
                                    << QStringList {"CONTRACT"};
    // A language with no wording of its own gets the English reply instruction. The bare word
    // "Current" is listed as absent because it starts the data block headings, so one entry rules
    // them out together.
    QTest::newRow("general fr") << "general"
                                << "fr"
                                << QStringList {"Reply in concise English.", "ZORV assistant", "Today: 2026-03-14",
                                       "Do not output JSON or tools."}
                                << QStringList {"Current", "CONTRACT"};
    // An unrecognised intent is answered with the general prompt rather than an error or an empty
    // system message.
    QTest::newRow("unknown intent is general") << "weather"
                                               << "en" << QStringList {"ZORV assistant"} << QStringList {"Current"};
}

// Builds the messages with no history and examines the first one, which is the system prompt.
void TestChatResponder::system_prompt_by_intent()
{
    QFETCH(QString, intent);
    QFETCH(QString, lang);
    QFETCH(QStringList, contains);
    QFETCH(QStringList, absent);

    TempDataDir dir;
    ChatEnvironment env = env_in(dir.data_dir());
    // The stub puts its argument into the text, so finding CONTRACT(zh) proves both that the
    // contract was used and that the requested language was handed to it.
    env.contracts.chat = [](const QString& l) { return QStringLiteral("CONTRACT(%1)").arg(l); };
    const ChatHistory messages
        = build_messages(QStringLiteral("q"), route_of(intent, QStringLiteral("q")), lang, {}, {}, env);
    const QString system = messages.front().content;
    // The failure message carries the whole system prompt, since a missing fragment is hard to
    // place without its surroundings.
    for (const QString& text : contains)
        QVERIFY2(system.contains(text), qPrintable(text + QStringLiteral(" missing in:\n") + system));
    for (const QString& text : absent)
        QVERIFY2(!system.contains(text), qPrintable(text));
}

// Covers when a short currency question is expanded to a full one. The source currency comes from
// the history if it names a code other than CNY, and is otherwise USD.
void TestChatResponder::fx_follow_ups_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QStringList>("history");
    QTest::addColumn<QString>("expected");

    // The history names both JPY and CNY. CNY is already the target of the question, so JPY
    // becomes the source.
    QTest::newRow("zh follow-up continues JPY")
        << "zh"
        << "人民币呢" << QStringList {"JPY 汇率多少", "1 JPY = 0.048 CNY"} << "JPY 兑 CNY 汇率是多少？";
    QTest::newRow("zh follow-up without code") << "zh"
                                               << "那人民币呢" << QStringList {} << "USD 兑 CNY 汇率是多少？";
    // Surrounding spaces and lower case do not stop the match. CNY comes first in the history text
    // but is passed over, leaving EUR.
    QTest::newRow("zh cny follow-up") << "zh"
                                      << " 那cny呢 " << QStringList {"CNY and EUR"} << "EUR 兑 CNY 汇率是多少？";
    QTest::newRow("en cny question mark") << "en"
                                          << "cny?" << QStringList {} << "What is the USD/CNY exchange rate?";
    // RMB is treated as CNY, and the lower-case gbp in the history is still recognised as a code.
    QTest::newRow("en rmb upper") << "en"
                                  << "RMB?" << QStringList {"gbp please"} << "What is the GBP/CNY exchange rate?";
    // In Chinese a lone code is completed with CNY as the target. The next two rows mark the
    // limits: a prompt that already names the yuan, or holds two codes, is left as typed.
    QTest::newRow("zh single code") << "zh"
                                    << "GBP 多少" << QStringList {} << "GBP 兑 CNY 汇率是多少？";
    QTest::newRow("zh code with target named") << "zh"
                                               << "GBP 多少 人民币" << QStringList {} << "GBP 多少 人民币";
    QTest::newRow("zh two codes stay") << "zh"
                                       << "GBP USD" << QStringList {} << "GBP USD";
    // English prompts with a lone code are not expanded, but the outer spaces are still trimmed
    // for this intent.
    QTest::newRow("en single code stays") << "en"
                                          << " GBP rate " << QStringList {} << "GBP rate";
    // The Chinese follow-up pattern depends on the language setting, not on the script of the
    // prompt, so with en the text stays unchanged.
    QTest::newRow("zh follow-up is zh only") << "en"
                                             << "人民币呢" << QStringList {} << "人民币呢";
}

// The rewritten question is read from the last message, so the test covers what is actually sent
// on and not just an intermediate value.
void TestChatResponder::fx_follow_ups()
{
    QFETCH(QString, lang);
    QFETCH(QString, prompt);
    QFETCH(QStringList, history);
    QFETCH(QString, expected);

    ChatHistory chat;
    for (const QString& text : history)
        chat.append(user_message(text));
    TempDataDir dir;
    const ChatHistory messages
        = build_messages(prompt, route_of(INTENT_FX_QUESTION), lang, {}, chat, env_in(dir.data_dir()));
    QCOMPARE(messages.back().content, expected);
}

// The same words would be rewritten under the currency intent. Under the general intent even the
// leading spaces and the trailing newline must survive.
void TestChatResponder::other_intents_keep_prompt_untouched()
{
    TempDataDir dir;
    const ChatHistory messages = build_messages(
        QStringLiteral("  人民币呢\n"), route_of(INTENT_GENERAL), QStringLiteral("zh"), {}, {}, env_in(dir.data_dir()));
    QCOMPARE(messages.back().content, QStringLiteral("  人民币呢\n"));
}

// Rows pair the raw bytes of the cache file with the summary line. Output follows a fixed currency
// order, not the order in the file, and uses six decimals: 7.9123456789 becomes 7.912346.
void TestChatResponder::rates_summary_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");

    QTest::newRow("eur_rates as the manager writes them")
        << QByteArray(R"({"date": "2026-03-13", "eur_rates": {"EUR": 1.0, "CNY": 7.9123456789, "USD": 1.1}})")
        << "USD=1.100000, CNY=7.912346, EUR=1.000000";
    QTest::newRow("older rates map") << QByteArray(R"({"rates": {"JPY": 160, "TWD": 35.5}})")
                                     << "JPY=160.000000, TWD=35.500000";
    // An eur_rates value of the wrong type does not end the lookup; the older rates map is tried
    // next.
    QTest::newRow("eur_rates not a map falls back")
        << QByteArray(R"({"eur_rates": [1], "rates": {"GBP": 0.85}})") << "GBP=0.850000";
    // Strings and booleans are not converted to numbers. The entry is dropped and the remaining
    // rates are still listed.
    QTest::newRow("non-numbers skipped") << QByteArray(R"({"eur_rates": {"USD": "1.1", "HKD": true, "GBP": 0.8}})")
                                         << "GBP=0.800000";
    // CHF is a valid number under a code the summary does not list, so nothing is left to print
    // and the result equals that of an unreadable file.
    QTest::newRow("no known code") << QByteArray(R"({"eur_rates": {"CHF": 0.95}})") << "(unavailable)";
    QTest::newRow("broken file") << QByteArray("{not json") << "(unavailable)";
    QTest::newRow("not an object") << QByteArray("[1, 2]") << "(unavailable)";
}

// The file has to be in place before the summary is requested, because the default reader gets its
// data from the folder.
void TestChatResponder::rates_summary()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    TempDataDir dir;
    QVERIFY(zorv::test::write_file(dir.file(QStringLiteral("rates_cache.json")), file));
    QCOMPARE(_rates_summary(env_in(dir.data_dir()).data), expected);
}

// Default cities are used both when the state file is missing and when none of its saved ids can
// be shown.
void TestChatResponder::world_clock_summary_falls_back_to_default_cities()
{
    TempDataDir dir;
    const AppDataReaders readers = env_in(dir.data_dir()).data;
    const QString missing = _world_clock_summary(QStringLiteral("en"), readers);
    QCOMPARE(missing.split('\n').size(), 8);
    QVERIFY(missing.startsWith(CITY_NAMES_ML.name(QString(DEFAULT_CITY_IDS[0]), "en") + " | local_time="));

    // Two fixed-offset ids and one unknown id leave no usable city. The result must equal the
    // earlier text exactly, which works for times as well because the clock does not move.
    QVERIFY(zorv::test::write_file(dir.file(QStringLiteral("ui_state.json")),
        R"({"world_clock": {"city_ids": ["utc_plus_08", "utc_minus_05", "nowhere"]}})"));
    QCOMPARE(_world_clock_summary(QStringLiteral("en"), readers), missing);
}

// Saved ids are trimmed, so " tokyo " is found, and the offset entry between the two cities is
// skipped without disturbing their order. That leaves two lines out of three ids.
void TestChatResponder::world_clock_summary_uses_saved_cities()
{
    TempDataDir dir;
    QVERIFY(zorv::test::write_file(dir.file(QStringLiteral("ui_state.json")),
        R"({"world_clock": {"city_ids": [" tokyo ", "utc_plus_08", "london"]}})"));
    const AppDataReaders readers = env_in(dir.data_dir()).data;
    const QStringList en = _world_clock_summary(QStringLiteral("en"), readers).split('\n');
    QCOMPARE(en.size(), 2);
    // At 18:30 in Tokyo the next sunrise falls on the following day. Just the hour is compared, so
    // small differences in the computed minute do not fail the test.
    QVERIFY2(en.at(0).startsWith(QStringLiteral("Tokyo | local_time=2026-03-14 18:30 | next_sunrise=2026-03-15 05:")),
        qPrintable(en.at(0)));
    QVERIFY2(en.at(1).startsWith(QStringLiteral("London | local_time=2026-03-14 09:30 | next_sunrise=2026-03-15 06:")),
        qPrintable(en.at(1)));
    // London is still on UTC in mid-March. At 09:30 the day's sunrise has passed but its sunset
    // has not, so the two dates in this line differ.
    QVERIFY(en.at(1).contains(QStringLiteral("| next_sunset=2026-03-14 18:")));
    QVERIFY(_world_clock_summary(QStringLiteral("zh"), readers).startsWith(QStringLiteral("东京 | ")));
}

// Pins the exact line format, since this text goes into the prompt. Amounts get two decimals and
// empty values become a dash.
void TestChatResponder::items_summary_lines()
{
    QCOMPARE(_items_summary({}, QStringLiteral("en")), QStringLiteral("(none)"));
    const QList<SubscriptionItem> items = {item("Netflix", "cost", 15.5, "2026-02-04"), item("Pay", "income", 5000)};
    const QDate today(2026, 3, 14);
    // The first item ended on 2026-02-04, before today's 2026-03-14, so it is canceled and its
    // settled state is a dash. The second has no end date and shows False for both. The stored tag
    // 工资 appears as Salary in English.
    QCOMPARE(_items_summary(items, QStringLiteral("en"), true, today),
        QStringLiteral("1. id=id-Netflix | name=Netflix | category=cost | tag=- | billing=monthly | "
                       "amount=15.50 USD | start=2026-01-05 | end=2026-02-04 | expected_settlement=- | "
                       "settled_at=- | canceled=True | settled=-\n"
                       "2. id=id-Pay | name=Pay | category=income | tag=Salary | billing=monthly | "
                       "amount=5000.00 USD | start=2026-01-05 | end=- | expected_settlement=- | settled_at=- | "
                       "canceled=False | settled=False"));
    // With the flag off, the canceled field disappears while settled stays, and in Chinese the
    // stored tag is printed as it is.
    QVERIFY(_items_summary(items, QStringLiteral("zh"), false, today)
                .endsWith(QStringLiteral("tag=工资 | billing=monthly | amount=5000.00 USD | start=2026-01-05 | end=- | "
                                         "expected_settlement=- | settled_at=- | settled=False")));
}

// Separates a reader that fails from one that returns nothing: the first gives (unavailable), the
// second (none). An exception in a reader must not escape from the summary.
void TestChatResponder::store_summaries_unavailable_and_empty()
{
    AppDataReaders readers;
    // The return type is spelled out because a lambda that just throws would be deduced as
    // returning void and could not stand in for a reader that returns a list.
    readers.schedule_events = []() -> QList<ScheduleEvent> { throw std::runtime_error("broken"); };
    readers.servers = [] { return QList<ServerRecord> {}; };
    QCOMPARE(_schedule_summary(readers), QStringLiteral("(unavailable)"));
    QCOMPARE(_servers_summary(readers), QStringLiteral("(none)"));

    ScheduleEvent event;
    event.id = "e1";
    event.date = "2026-03-20";
    event.note = "Dentist";
    ServerRecord server;
    server.id = "s1";
    server.target = "198.51.100.11";
    server.billing_cycle = "yearly";
    server.billing_amount = 22;
    server.currency = "USD";
    readers.schedule_events = [event] { return QList<ScheduleEvent> {event}; };
    readers.servers = [server] { return QList<ServerRecord> {server}; };
    QCOMPARE(
        _schedule_summary(readers), QStringLiteral("1. id=e1 | date=2026-03-20 | note=Dentist | detail=- | color=-"));
    // The name and provider were never set, so they print as dashes. Monitoring was not set either
    // and shows True, the record's default.
    QCOMPARE(_servers_summary(readers),
        QStringLiteral("1. id=s1 | name=- | provider=- | target=198.51.100.11 | "
                       "billing=yearly 22.00 USD | monitor=True"));

    // Categories are still listed when there are no prompts, so the names remain visible in an
    // empty library. Without categories a dash takes their place.
    readers.prompt_library = [] { return PromptLibraryDigest {{{"c1", "写作"}, {"c2", "Code"}}, {}}; };
    QCOMPARE(_prompt_library_summary(readers), QStringLiteral("(none) | categories=写作, Code"));
    readers.prompt_library = [] { return PromptLibraryDigest {}; };
    QCOMPARE(_prompt_library_summary(readers), QStringLiteral("(none) | categories=-"));

    // The currency code is trimmed and upper-cased. If the reader throws, the result is USD rather
    // than an error text, because callers need a usable code.
    readers.settlement_currency = [] { return QStringLiteral(" eur "); };
    QCOMPARE(read_settlement_currency(readers), QStringLiteral("EUR"));
    readers.settlement_currency = []() -> QString { throw std::runtime_error("broken"); };
    QCOMPARE(read_settlement_currency(readers), QStringLiteral("USD"));
}

// Leaves the store readers at their defaults, so the path from JSON on disk to the summary text is
// covered, which the lambda-based tests skip.
void TestChatResponder::store_summaries_read_the_data_folder()
{
    TempDataDir dir;
    QVERIFY(zorv::test::write_file(dir.file(QStringLiteral("dashboard.json")),
        R"({"settlement_currency": "eur", "servers": [{"id": "s1", "name": "web", "provider": "AWS", )"
        R"("target": "203.0.113.41", "billing_amount": 5, "billing_cycle": "monthly", "currency": "usd"}], )"
        R"("schedule_events": [{"id": "e1", "date": "2026-03-20", "note": "Dentist", "detail": "9:00", )"
        R"("color": "#4ade80", "created_at": "2026-03-01T10:00:00"}]})"));
    QVERIFY(zorv::test::write_file(dir.file(QStringLiteral("prompts.json")),
        R"({"version": 1, "categories": [{"id": "c1", "name": "写作"}], "prompts": [{"id": "p1", )"
        R"("category_id": "c1", "title": "Poem", "text": "写一首诗", "is_favorite": true}]})"));
    const AppDataReaders readers = env_in(dir.data_dir()).data;
    QCOMPARE(read_settlement_currency(readers), QStringLiteral("EUR"));
    QCOMPARE(_schedule_summary(readers),
        QStringLiteral("1. id=e1 | date=2026-03-20 | note=Dentist | detail=9:00 | color=#4ade80"));
    // The lower-case currency in the file comes out as USD, the whole number 5 as 5.00, and the
    // absent monitor setting as True.
    QCOMPARE(_servers_summary(readers),
        QStringLiteral("1. id=s1 | name=web | provider=AWS | target=203.0.113.41 | "
                       "billing=monthly 5.00 USD | monitor=True"));
    // The category id is resolved to its name. The stored text fills the zh field, while an absent
    // English text stays empty and an absent image becomes a dash.
    QVERIFY2(_prompt_library_summary(readers).startsWith(
                 QStringLiteral("1. id=p1 | title=Poem | category=写作 | favorite=True | zh=写一首诗 | en= | image=-")),
        qPrintable(_prompt_library_summary(readers)));

    // A folder without files counts as empty stores, not as a failure, so the lists say (none) and
    // the currency falls back to USD.
    TempDataDir empty;
    const AppDataReaders none = env_in(empty.data_dir()).data;
    QCOMPARE(read_settlement_currency(none), QStringLiteral("USD"));
    QCOMPARE(_schedule_summary(none), QStringLiteral("(none)"));
    QCOMPARE(_servers_summary(none), QStringLiteral("(none)"));
}

// A hundred prompts go in and eighty lines come out, which bounds how much of the library enters
// the system prompt.
void TestChatResponder::prompt_library_lists_first_eighty()
{
    PromptLibraryDigest library;
    library.categories = {{"c1", "写作"}};
    for (int i = 0; i < 100; ++i) {
        PromptSummaryEntry entry;
        entry.id = QStringLiteral("p%1").arg(i);
        entry.title = QStringLiteral("T%1").arg(i);
        // One prompt points at a category that is not in the list. Its line must then show the raw
        // id "gone" instead of dropping the prompt.
        entry.category_id = i == 1 ? QStringLiteral("gone") : QStringLiteral("c1");
        // The text stays 130 characters long: two x, a CR LF pair, then 126 x. It is both over the
        // length limit and multi-line, so shortening and whitespace folding are tested together.
        entry.text = QString(130, QLatin1Char('x')).replace(2, 2, QStringLiteral("\r\n"));
        entry.is_favorite = i == 0;
        library.prompts.append(entry);
    }
    AppDataReaders readers;
    readers.prompt_library = [library] { return library; };
    const QStringList lines = _prompt_library_summary(readers).split('\n');
    QCOMPARE(lines.size(), 80);
    // Whitespace is folded before the cut. The CR LF pair becomes one space, giving 129
    // characters, and the first 120 are kept: 2 + 1 + 117. Cutting first would leave 116 trailing
    // x. Folding also keeps each prompt on one line, which the line count above relies on.
    QCOMPARE(lines.at(0),
        QStringLiteral("1. id=p0 | title=T0 | category=写作 | favorite=True | zh=xx ") + QString(117, QLatin1Char('x'))
            + QStringLiteral(" | en= | image=-"));
    QVERIFY(lines.at(1).contains(QStringLiteral("| category=gone | favorite=False |")));
    QVERIFY(lines.at(79).startsWith(QStringLiteral("80. id=p79 |")));
}

// For a mixed route the data blocks follow the segments, not the overall intent.
void TestChatResponder::mixed_prompt_lists_sub_tasks()
{
    TempDataDir dir;
    ChatEnvironment env = env_in(dir.data_dir());
    env.contracts.chat = [](const QString&) { return QStringLiteral("CONTRACT"); };
    AgentRoute route;
    route.intent = INTENT_MIXED;
    route.segments = {{INTENT_FX_QUESTION, "美元汇率"}, {INTENT_FINANCE_ACTION, "记一笔午饭 30"}};
    const QString with_finance = build_messages("x", route, "zh", {}, {}, env).front().content;
    QVERIFY(with_finance.contains("CONTRACT"));
    QVERIFY(with_finance.contains("Current plan items:\n(none)"));
    QVERIFY(with_finance.contains("Current exchange rates cache:\n(unavailable)"));
    // No segment asks about time, so the clock block is absent, although a plain finance_action
    // route does include it.
    QVERIFY(!with_finance.contains("Current world clock data:"));
    QVERIFY(with_finance.endsWith("Sub-tasks:\n1. [fx_question] 美元汇率\n2. [finance_action] 记一笔午饭 30"));

    // The intent stays mixed and just the segments change. Without a finance segment the contract
    // gives way to the instruction not to output JSON or tools.
    route.segments = {{INTENT_WORLD_CLOCK_QUESTION, "东京几点"}};
    const QString without_finance = build_messages("x", route, "en", {}, {}, env).front().content;
    QVERIFY(without_finance.contains("Do not output JSON or tools."));
    QVERIFY(!without_finance.contains("CONTRACT"));
    QVERIFY(without_finance.contains("Current world clock data:\n"));
}

// Starts a QCoreApplication without a GUI, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestChatResponder)
#include "test_chat_responder.moc"
