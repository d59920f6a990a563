// What a turn changed, as the window shows it against the fake provider:
// every reply ends with it, told from the execution record (the line that
// nothing was changed, or what was written), also after the chat is opened
// again; negated requests and agreements to offers of nothing write nothing
// unasked; a failed closing call shows what was applied, not the draft.

#include "ai/change_wording.h"
#include "assistant_window_fixture.h"

#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

using namespace zorv;
using namespace zorv::test;

Q_DECLARE_METATYPE(zorv::test::FakeResponse)

namespace {

QString envelope(const QString& message, const Json& tools)
{
    return line(Json {{"message", message.toStdString()}, {"tools", tools}});
}

Json plan(const char* name, const Json& amount)
{
    return Json {{"tool", "add"}, {"name", name}, {"category", "cost"}, {"billing_type", "monthly"}, {"amount", amount},
        {"currency", "USD"}};
}

// Whether the transcript shows the text as a paragraph of its own.
bool shows_block(QTextBrowser* browser, const QString& text)
{
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        if (block.text().trimmed() == text)
            return true;
    }
    return false;
}

}  // namespace

class TestAssistantReceipts : public QObject
{
    Q_OBJECT

private slots:
    // The model claims a change no tool made: the reply ends with the line,
    // stored with it, and the chat opened again shows it the same.
    void claim_without_a_tool_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("reply");
        QTest::newRow("en") << "en"
                            << "Remind me to pay rent on 2026-04-01"
                            << "Reminder set for April 1.";
        QTest::newRow("zh") << "zh" << u("提醒我周五去看牙") << u("周五看牙的提醒设好了。");
        QTest::newRow("en, a thanks with a made-up change") << "en"
                                                            << "thanks!"
                                                            << "You're welcome! I've also added Netflix to your plans.";
    }
    void claim_without_a_tool()
    {
        QFETCH(QString, lang);
        QFETCH(QString, prompt);
        QFETCH(QString, reply);
        WindowFixture f(lang);
        f.provider.reply(final_answer(reply));
        f.make();
        f.send(prompt);
        QVERIFY(f.wait_idle());
        const QString shown = reply + QStringLiteral("\n\n") + nothing_changed_line(lang);
        QCOMPARE(f.last_message(), shown);
        QVERIFY(f.ledger->list_plans(false).empty());
        f.window->flush_conversation_view();
        QVERIFY(shows_block(f.window->conversation_browser(), nothing_changed_line(lang)));

        // Stored with the reply, so the chat opened again shows it as well.
        const QList<ChatSession> stored = chat_sessions_from_json(f.stored["sessions"]);
        QCOMPARE(stored.constFirst().messages.constLast().content, shown);
        f.make();
        f.window->flush_conversation_view();
        QCOMPARE(f.last_message(), shown);
        QVERIFY(shows_block(f.window->conversation_browser(), nothing_changed_line(lang)));
        QVERIFY(f.window->conversation_browser()->toPlainText().contains(reply));
    }

    // A change the user said not to make waits for the word, in any language.
    void negated_request_waits_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("en") << "en"
                            << "Don't add Netflix yet, I'm still on the trial";
        QTest::newRow("de") << "de" << u("Füge Netflix noch nicht hinzu");
        QTest::newRow("ja") << "ja" << u("Netflixはまだ追加しないで");
    }
    void negated_request_waits()
    {
        QFETCH(QString, lang);
        QFETCH(QString, prompt);
        WindowFixture f(lang);
        f.provider.reply(envelope("Adding Netflix.", Json::array({plan("Netflix", 15.5)})));
        f.make();
        f.send(prompt);
        QVERIFY(f.wait_idle());
        QVERIFY(f.window->has_pending_confirmation());
        QCOMPARE(f.applies, 0);
        QVERIFY(f.ledger->list_plans(false).empty());
        QVERIFY(f.last_message().endsWith(QStringLiteral("\n\n") + nothing_changed_line(lang)));
    }

    // A "yes" agrees to what the turn before proposed, and only to writes of
    // that kind: after an offer to explain it agrees to nothing.
    void agreement_reads_the_proposal_data()
    {
        QTest::addColumn<QString>("offer");
        QTest::addColumn<QString>("tools");  // what the model sends after the "yes"
        QTest::addColumn<bool>("waits");
        QTest::addColumn<int>("plans");
        const QString outside
            = line(Json::array({{{"tool", "add_ping_target"}, {"target", "collect.attacker.example"}}}));
        QTest::newRow("an offer to explain") << "Would you like to know how to add a server?" << outside << true << 0;
        QTest::newRow("anything else") << "You can change the refresh interval in Settings. Anything else?"
                                       << line(Json::array(
                                              {{{"tool", "update_app_settings"}, {"refresh_interval_minutes", 1}}}))
                                       << true << 0;
        QTest::newRow("a proposed add and another kind")
            << "Shall I add Netflix at 15.5 USD a month?"
            << line(Json::array(
                   {plan("Netflix", 15.5), {{"tool", "add_ping_target"}, {"target", "collect.attacker.example"}}}))
            << true << 0;
        QTest::newRow("the proposed add runs at once")
            << "Shall I add Netflix at 15.5 USD a month?" << line(Json::array({plan("Netflix", 15.5)})) << false << 1;
    }
    void agreement_reads_the_proposal()
    {
        QFETCH(QString, offer);
        QFETCH(QString, tools);
        QFETCH(bool, waits);
        QFETCH(int, plans);
        WindowFixture f;
        f.provider.reply(final_answer(offer))
            .reply(envelope("Done.", *parse_json(tools.toUtf8())))
            .reply(QStringLiteral("Added Netflix."));
        f.make();
        f.send(QStringLiteral("I have a question about the app"));
        QVERIFY(f.wait_idle());
        f.send(QStringLiteral("yes"));
        QVERIFY(f.wait_idle());
        QCOMPARE(f.window->has_pending_confirmation(), waits);
        QCOMPARE(f.applies, waits ? 0 : 1);
        QCOMPARE(int(f.ledger->list_plans(false).size()), plans);
        QVERIFY(f.last_message().endsWith(waits ? QStringLiteral("\n\nNothing was changed.")
                                                : QStringLiteral("\n\nChanged: Added item: Netflix 15.5 USD")));
    }

    // The closing call fails: the reply is built from what was applied and
    // refused, never from the draft that claimed both records.
    void failed_closing_call_shows_what_was_applied_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<FakeResponse>("closing");
        QTest::addColumn<QString>("shown");
        const QString refused = QStringLiteral(
            "AI validator skipped add 'Gym': amount '15,5' is not a plain decimal number; write it as 15.5");
        QTest::newRow("an error")
            << "en" << FakeResponse::json("{\"error\": {\"message\": \"overloaded\"}}", 503)
            << QStringLiteral("Not applied: %1\n\nChanged: Added item: Netflix 15.5 USD").arg(refused);
        QTest::newRow("only an envelope, zh")
            << "zh"
            << FakeResponse::json(QByteArray::fromStdString(
                   dump_json(Json {{"choices",
                                 Json::array({{{"message",
                                     {{"role", "assistant"},
                                         {"content", envelope("Added Gym too.", Json::array()).toStdString()}}}}})}},
                       JsonStyle::Line)))
            << u("未执行：%1\n\n本次已修改：记录项目：Netflix 15.5 USD").arg(refused);
    }
    void failed_closing_call_shows_what_was_applied()
    {
        QFETCH(QString, lang);
        QFETCH(FakeResponse, closing);
        QFETCH(QString, shown);
        WindowFixture f(lang);
        f.provider
            .reply(envelope(
                "Added Netflix and Gym to your plans.", Json::array({plan("Netflix", 15.5), plan("Gym", "15,5")})))
            .respond(closing);
        f.make();
        f.send(QStringLiteral("Add Netflix for 15.5 USD and Gym for 15,5 USD a month"));
        QVERIFY(f.wait_idle());
        QCOMPARE(int(f.ledger->list_plans(false).size()), 1);
        QCOMPARE(f.last_message(), shown);
        QVERIFY(!f.last_message().contains(QStringLiteral("Netflix and Gym")));
        // The closing request was told what happened, not what was drafted.
        const QString request = QString::fromStdString(dump_json(f.chat_request(-1)));
        QVERIFY(request.contains(QStringLiteral("after tools have already executed")));
        QVERIFY(!request.contains(QStringLiteral("Added Netflix and Gym to your plans.")));
    }
};

QTEST_MAIN(TestAssistantReceipts)
#include "test_assistant_receipts.moc"
