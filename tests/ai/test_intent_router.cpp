/*
 * Checks how a prompt is assigned an intent, with and without a classifier callback. Without one,
 * wording in the prompt and recent history decides between finance_action at confidence 0.75 and
 * general at 0.25. With one, its answer is combined with that same hint and the confidence is 0.9.
 * The resulting route also says whether tools are needed and carries the trimmed prompt as its
 * single segment. The tests share no state, so their order does not matter.
 */
#include "ai/intent_router.h"

#include <QtTest>
#include <stdexcept>

using namespace zorv;

namespace {

// Takes a flat list that alternates role and text, which keeps table rows short. The i + 1 bound
// makes an empty list give an empty history and ignores a trailing role without a text.
ChatHistory history_of(const QStringList& roles_and_texts)
{
    ChatHistory history;
    for (qsizetype i = 0; i + 1 < roles_and_texts.size(); i += 2)
        history.append({roles_and_texts.at(i), roles_and_texts.at(i + 1)});
    return history;
}

}  // namespace

class TestIntentRouter : public QObject
{
    Q_OBJECT

private slots:
    void routes_without_classifier_data();
    void routes_without_classifier();
    void empty_prompt_is_general_with_full_confidence();
    void classifier_answer_data();
    void classifier_answer();
    void classifier_failure_reaches_caller();
    void history_window_is_six_messages();
};

// Rows come in near pairs, one that reaches finance_action and one that just misses it, so
// loosening a rule shows up as a failure in its neighbour.
void TestIntentRouter::routes_without_classifier_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QStringList>("history");
    QTest::addColumn<QString>("intent");
    QTest::addColumn<double>("confidence");

    QTest::newRow("server word and address")
        << "加入服务器 198.51.100.11" << QStringList {} << "finance_action" << 0.75;
    QTest::newRow("host name and english server word")
        << "add host db.example.com" << QStringList {} << "finance_action" << 0.75;
    // An add verb together with a schedule word is enough. The next row has the same date and
    // activity without them and stays general.
    QTest::newRow("add verb then schedule word")
        << "帮我加入日程 明天开会" << QStringList {} << "finance_action" << 0.75;
    QTest::newRow("date and activity alone") << "明天开会" << QStringList {} << "general" << 0.25;
    // Direction matters for debts: money owed to the speaker or lent by the speaker is a finance
    // action, while the speaker owing someone is general.
    QTest::newRow("someone owes me") << "张三欠我100" << QStringList {} << "finance_action" << 0.75;
    QTest::newRow("still owes me") << "李四还欠我 50" << QStringList {} << "finance_action" << 0.75;
    QTest::newRow("I lent") << "我借给李四 300" << QStringList {} << "finance_action" << 0.75;
    QTest::newRow("I owe someone") << "我欠张三100" << QStringList {} << "general" << 0.25;
    QTest::newRow("address without server word") << "ping 198.51.100.11" << QStringList {} << "general" << 0.25;
    // An address alone says nothing, so the history decides. It counts as the answer to an open
    // request, whether the assistant asked for the address or the user asked to add a server
    // without giving one.
    QTest::newRow("bare address after an address question")
        << "192.0.2.4" << QStringList {"user", "帮我加个服务器", "assistant", "请提供服务器的 IP 地址或域名"}
        << "finance_action" << 0.75;
    QTest::newRow("bare address after an add request without address")
        << "192.0.2.4" << QStringList {"user", "帮我加个服务器"} << "finance_action" << 0.75;
    QTest::newRow("bare address without history") << "192.0.2.4" << QStringList {} << "general" << 0.25;
    // Here the last message already reports a server with its address, so no request is open and a
    // new bare address stays general.
    QTest::newRow("bare address after a server was added")
        << "192.0.2.4" << QStringList {"assistant", "Added server 198.51.100.11 to monitoring."} << "general" << 0.25;
    // A period plus an amount continues a server that was just named, by the assistant here and by
    // the user in the next row. A period without an amount is not enough.
    QTest::newRow("billing follow-up after added server")
        << "一年 88" << QStringList {"assistant", "Added server 198.51.100.11."} << "finance_action" << 0.75;
    QTest::newRow("billing follow-up after user named server")
        << "yearly 5" << QStringList {"user", "server 203.0.113.41", "assistant", "ok"} << "finance_action" << 0.75;
    QTest::newRow("billing words without amount")
        << "一年" << QStringList {"assistant", "Added server 198.51.100.11."} << "general" << 0.25;
    // The blank assistant message is skipped, so the user's request before it still counts as the
    // latest one.
    QTest::newRow("empty history entries skipped")
        << "192.0.2.4" << QStringList {"user", "add a server please", "assistant", "   "} << "finance_action" << 0.75;
}

// No classifier is passed, so the hint alone sets the result. Among these rows finance_action is
// the one intent that needs tools.
void TestIntentRouter::routes_without_classifier()
{
    QFETCH(QString, prompt);
    QFETCH(QStringList, history);
    QFETCH(QString, intent);
    QFETCH(double, confidence);

    const AgentRoute route = route_agent_prompt(prompt, QStringLiteral("zh"), history_of(history));
    QCOMPARE(route.intent, intent);
    QCOMPARE(route.confidence, confidence);
    QCOMPARE(route.requires_tools, intent == QLatin1String("finance_action"));
    QCOMPARE(route.segments.size(), 1);
    QCOMPARE(route.segments.front().first, intent);
    QCOMPARE(route.segments.front().second, prompt.trimmed());
}

// The prompt holds two plain spaces around an ideographic space, which also counts as whitespace,
// so it trims to nothing.
void TestIntentRouter::empty_prompt_is_general_with_full_confidence()
{
    bool called = false;
    const AgentRoute route
        = route_agent_prompt(QStringLiteral(" \u3000 "), QStringLiteral("en"), {}, [&called](const QString&) {
              // The stub would answer finance_action, so consulting it by mistake would show in
              // the intent as well as in the flag.
              called = true;
              return QStringLiteral("finance_action");
          });
    QVERIFY(!called);
    QCOMPARE(route.intent, QStringLiteral("general"));
    QCOMPARE(route.confidence, 1.0);
    QCOMPARE(route.requires_tools, false);
    // One segment with an empty text is still present, so code that reads the first segment works
    // for blank prompts too.
    QCOMPARE(route.segments, (QList<QPair<QString, QString>> {{"general", ""}}));
}

// An intent named by the classifier beats the hint, unless that intent is general. If it names
// none or says general, a finance hint wins.
void TestIntentRouter::classifier_answer_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("intent");
    QTest::addColumn<bool>("requires_tools");

    // Without a classifier this prompt is a finance action, yet the named fx_question is taken.
    // The name is found inside a sentence, so the answer need not be a bare word.
    QTest::newRow("named among other words, hint ignored") << "张三欠我100"
                                                           << "I think this is fx_question."
                                                           << "fx_question" << false;
    QTest::newRow("upper-case answer") << "hello"
                                       << "  WORLD_CLOCK_QUESTION "
                                       << "world_clock_question" << false;
    QTest::newRow("mixed requires tools") << "hi"
                                          << "mixed"
                                          << "mixed" << true;
    QTest::newRow("no intent named, hint wins") << "张三欠我100"
                                                << "no idea"
                                                << "finance_action" << true;
    QTest::newRow("general answer, hint wins") << "加入服务器 198.51.100.11"
                                               << "general"
                                               << "finance_action" << true;
    QTest::newRow("no intent named, no hint") << "hello"
                                              << "greeting"
                                              << "general" << false;
}

// Padding is added around the prompt to show that the classifier and the segment both receive the
// trimmed text. Confidence is 0.9 even in rows where the hint replaces the answer.
void TestIntentRouter::classifier_answer()
{
    QFETCH(QString, prompt);
    QFETCH(QString, answer);
    QFETCH(QString, intent);
    QFETCH(bool, requires_tools);

    QString seen;
    const AgentRoute route = route_agent_prompt(
        QStringLiteral("  ") + prompt + QStringLiteral("\n"), QStringLiteral("en"), {}, [&](const QString& text) {
            seen = text;
            return answer;
        });
    QCOMPARE(seen, prompt);
    QCOMPARE(route.intent, intent);
    QCOMPARE(route.confidence, 0.9);
    QCOMPARE(route.requires_tools, requires_tools);
    QCOMPARE(route.segments.front().second, prompt);
}

// An exception from the classifier passes through unchanged. The router does not fall back to the
// hint, so callers have to handle the failure themselves.
void TestIntentRouter::classifier_failure_reaches_caller()
{
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
        route_agent_prompt(QStringLiteral("hi"), QStringLiteral("en"), {},
            [](const QString&) -> QString { throw std::runtime_error("classifier down"); }));
}

// Just the newest six messages are searched for an open address request.
void TestIntentRouter::history_window_is_six_messages()
{
    ChatHistory history = history_of({"assistant", "请提供服务器的 IP 地址"});
    for (int i = 0; i < 6; ++i)
        history.append({QStringLiteral("user"), QStringLiteral("聊点别的 %1").arg(i)});
    // The question is followed by six unrelated messages, making it the seventh from the end and
    // out of reach.
    QCOMPARE(route_agent_prompt(QStringLiteral("192.0.2.4"), QStringLiteral("zh"), history).intent,
        QStringLiteral("general"));
    // Dropping one message leaves six in total, with the question as the oldest. It is found
    // again, which also shows that unrelated chat in between does not close the request.
    history.removeLast();
    QCOMPARE(route_agent_prompt(QStringLiteral("192.0.2.4"), QStringLiteral("zh"), history).intent,
        QStringLiteral("finance_action"));
}

QTEST_GUILESS_MAIN(TestIntentRouter)
#include "test_intent_router.moc"
