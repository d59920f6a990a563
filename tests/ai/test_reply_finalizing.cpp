#include "ai/reply_finalizing.h"

#include <QtTest>

using namespace zorv;

namespace {

const char ADD_ENVELOPE[]
    = R"({"message":"","tools":[{"tool":"add","name":"Netflix","category":"cost","billing_type":"monthly","amount":15,"currency":"USD"}]})";

ToolExecutionResult execution(bool attempted, bool verified, const QString& error = {})
{
    ToolExecutionResult result;
    result.attempted = attempted;
    result.verified = verified;
    result.error = error;
    return result;
}

}  // namespace

class TestReplyFinalizing : public QObject
{
    Q_OBJECT

private slots:
    void plain_answers_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text before a fenced envelope")
            << QStringLiteral("You have two plans.\n```json\n{\"message\":\"x\",\"tools\":[]}\n```")
            << QStringLiteral("how many plans") << QStringLiteral("en") << QStringLiteral("You have two plans.");
        QTest::newRow("empty en") << QString() << QStringLiteral("hi") << QStringLiteral("en")
                                  << QStringLiteral("Done.");
        QTest::newRow("empty zh") << QStringLiteral("  ") << QStringLiteral("hi") << QStringLiteral("zh")
                                  << QStringLiteral("已完成。");
        QTest::newRow("informational answer may say added")
            << QStringLiteral("You added Netflix on 2026-01-03.") << QStringLiteral("When did I add Netflix?")
            << QStringLiteral("en") << QStringLiteral("You added Netflix on 2026-01-03.");
        QTest::newRow("claimed add without tools")
            << QStringLiteral("已添加 Netflix。") << QStringLiteral("添加 Netflix 每月 15 美元") << QStringLiteral("zh")
            << QStringLiteral("我还需要具体信息才能执行。请补充要记录或修改的内容。");
        QTest::newRow("claimed add without tools, en")
            << QStringLiteral("Added it for you.") << QStringLiteral("add netflix 15 usd monthly")
            << QStringLiteral("ja")
            << QStringLiteral("I need the concrete details before I can do that. Please add what should be recorded or "
                              "changed.");
    }
    void plain_answers()
    {
        QFETCH(QString, raw);
        QFETCH(QString, prompt);
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        const AssistantResponse response = finalize_assistant_response(raw, prompt, lang, false);
        QCOMPARE(response.text, expected);
        QVERIFY(response.tools.isEmpty());
    }

    // A reply that ran no tool never tells the user a requested change was
    // made: not in its own words, and not by a done-word for an empty reply.
    void success_wording_without_tools_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("requires_tools");
        const char* netflix_en = "add Netflix 15 USD monthly";
        const char* netflix_zh = "添加 Netflix 每月 15 美元";
        const char* netflix_ja = "Netflixを月15ドルで追加して";
        QTest::newRow("en, empty reply") << netflix_en << ""
                                         << "en" << false;
        QTest::newRow("zh, blank reply") << netflix_zh << "  "
                                         << "zh" << false;
        QTest::newRow("ja, empty reply") << netflix_ja << ""
                                         << "ja" << false;
        QTest::newRow("en, done and on the dashboard") << netflix_en << "Done! Netflix is on your dashboard now."
                                                       << "en" << false;
        QTest::newRow("en, saved") << netflix_en << "Saved."
                                   << "en" << false;
        QTest::newRow("en, ok") << netflix_en << "ok"
                                << "en" << false;
        QTest::newRow("en, all set") << netflix_en << "You're all set!"
                                     << "en" << false;
        QTest::newRow("zh, 已完成") << netflix_zh << "已完成"
                                    << "zh" << false;
        QTest::newRow("zh, 已经帮你添加好了") << netflix_zh << "已经帮你添加好了"
                                              << "zh" << false;
        QTest::newRow("zh, 好的，已保存。") << netflix_zh << "好的，已保存。"
                                            << "zh" << false;
        QTest::newRow("zh, 好的") << netflix_zh << "好的"
                                  << "zh" << false;
        QTest::newRow("ja, 追加しました。") << netflix_ja << "追加しました。"
                                            << "ja" << false;
        QTest::newRow("ja, 保存しました") << netflix_ja << "Netflixを保存しました！"
                                          << "ja" << false;
        QTest::newRow("en, asked as a question") << "Can you add Netflix 15 USD monthly?"
                                                 << "Done."
                                                 << "en" << false;
        QTest::newRow("zh, asked as a question") << "帮我记一笔午饭 30 元吗？"
                                                 << "已记录"
                                                 << "zh" << false;
        QTest::newRow("ja, asked as a question") << "Netflixを追加してくれますか？"
                                                 << "完了です"
                                                 << "ja" << false;
        QTest::newRow("envelope without tools claims saved") << netflix_en << R"({"message":"Saved.","tools":[]})"
                                                             << "en" << true;
        QTest::newRow("envelope without tools, zh") << netflix_zh << R"({"message":"已保存","tools":[]})"
                                                    << "zh" << true;
    }
    void success_wording_without_tools()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, raw);
        QFETCH(QString, lang);
        QFETCH(bool, requires_tools);
        const AssistantResponse response = finalize_assistant_response(raw, prompt, lang, requires_tools);
        QVERIFY(response.tools.isEmpty());
        QCOMPARE(response.text,
            lang == "zh" ? QStringLiteral("我还需要具体信息才能执行。请补充要记录或修改的内容。")
                         : QStringLiteral("I need the concrete details before I can do that. Please add what should "
                                          "be recorded or changed."));
    }

    void success_claims_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("claims");
        QTest::newRow("es") << "¡Listo! Netflix guardado." << true;
        QTest::newRow("de") << "Netflix wurde hinzugefügt." << true;
        QTest::newRow("fr") << "C'est fait, Netflix est ajouté." << true;
        QTest::newRow("ko") << "넷플릭스를 추가했습니다." << true;
        QTest::newRow("the listed marker in capitals") << "Netflix ADDED" << true;
        QTest::newRow("a question back") << "Which currency should I use?" << false;
        QTest::newRow("ok inside a word") << "Your token looks fine; which amount?" << false;
        QTest::newRow("ok before a question") << "OK, what amount?" << false;
        QTest::newRow("done inside a word") << "Condone nothing; how much is it?" << false;
        QTest::newRow("zh question") << "请问金额是多少？" << false;
        QTest::newRow("empty") << "" << false;
    }
    void success_claims()
    {
        QFETCH(QString, reply);
        QFETCH(bool, claims);
        QCOMPARE(reply_claims_success(reply), claims);
    }

    void tool_replies()
    {
        const AssistantResponse empty = finalize_assistant_response(QString(), QStringLiteral("add"), "en", true);
        QCOMPARE(empty.text, QStringLiteral("I need one more detail to continue."));
        QVERIFY(empty.tools.isEmpty());
        QCOMPARE(finalize_assistant_response(" ", "x", "zh", true).text, QStringLiteral("我需要再确认一下具体信息。"));

        // A bare envelope with an empty message keeps the raw JSON as its text.
        const AssistantResponse bare = finalize_assistant_response(ADD_ENVELOPE, "add Netflix 15 USD", "en", true);
        QCOMPARE(bare.tools.size(), 1);
        QCOMPARE(bare.text, QString::fromUtf8(ADD_ENVELOPE));

        const QString twice = QStringLiteral(
            R"({"message":"ok","tools":[{"tool":"add","name":"Netflix","category":"cost","billing_type":"monthly","amount":15},{"tool":"add","name":"Netflix","category":"cost","billing_type":"monthly","amount":15}]})");
        QCOMPARE(finalize_assistant_response(twice, "add Netflix 15 monthly", "en", true).tools.size(), 1);

        const AssistantResponse claimed
            = finalize_assistant_response(R"({"message":"Added","tools":[]})", "add Netflix", "en", true);
        QVERIFY(claimed.tools.isEmpty());
        QVERIFY(claimed.text.startsWith(QStringLiteral("I need the concrete details")));
    }

    void compose_texts_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("attempted");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        QTest::newRow("not attempted, claim") << QStringLiteral("已添加 Netflix") << false << false << QString()
                                              << QStringLiteral("zh") << QStringLiteral("你想让我记录或修改什么？");
        QTest::newRow("not attempted, ok")
            << QStringLiteral("ok") << false << false << QString() << QStringLiteral("ja")
            << QStringLiteral("What would you like me to record or change?");
        QTest::newRow("not attempted, claim in capitals")
            << QStringLiteral("Netflix ADDED") << false << false << QString() << QStringLiteral("en")
            << QStringLiteral("What would you like me to record or change?");
        QTest::newRow("not attempted, done-word in another language")
            << QStringLiteral("追加しました。") << false << false << QString() << QStringLiteral("ja")
            << QStringLiteral("What would you like me to record or change?");
        QTest::newRow("not attempted, question kept") << QStringLiteral("Which month?") << false << false << QString()
                                                      << QStringLiteral("en") << QStringLiteral("Which month?");
        QTest::newRow("verified, done") << QStringLiteral("done") << true << true << QString() << QStringLiteral("en")
                                        << QStringLiteral("Done and synced to the dashboard.");
        QTest::newRow("verified, zh") << QString() << true << true << QString() << QStringLiteral("zh")
                                      << QStringLiteral("已完成并同步到面板。");
        QTest::newRow("verified, envelope message")
            << QStringLiteral(R"({"message":"Saved Netflix","tools":[]})") << true << true << QString()
            << QStringLiteral("en") << QStringLiteral("Saved Netflix");
        QTest::newRow("error en") << QStringLiteral("Added!") << true << false
                                  << QStringLiteral("No valid tools after validation.") << QStringLiteral("en")
                                  << QStringLiteral("I executed the action, but verification failed: No valid tools "
                                                    "after validation.");
        QTest::newRow("error zh") << QString() << true << false << QStringLiteral("boom") << QStringLiteral("zh")
                                  << QStringLiteral("我执行了这次操作，但校验没有通过：boom");
        QTest::newRow("refused without reason")
            << QStringLiteral("All synced") << true << false << QString() << QStringLiteral("de")
            << QStringLiteral("I executed the action, but verification did not "
                              "pass, so this was not treated as a successful sync.");
        QTest::newRow("refused without reason zh")
            << QString() << true << false << QString() << QStringLiteral("zh")
            << QStringLiteral("我执行了这次操作，但没有通过校验，所以这次不算真正同步成功。");
    }
    void compose_texts()
    {
        QFETCH(QString, message);
        QFETCH(bool, attempted);
        QFETCH(bool, verified);
        QFETCH(QString, error);
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        QCOMPARE(compose_tool_response(message, execution(attempted, verified, error), lang), expected);
    }

    void change_requests_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("change");
        QTest::newRow("添加") << QStringLiteral("添加 Netflix 每月15") << true;
        QTest::newRow("add") << QStringLiteral("Add Netflix 15 USD") << true;
        QTest::newRow("question zh") << QStringLiteral("我什么时候添加的 Netflix？") << false;
        QTest::newRow("question en") << QStringLiteral("When did I add Netflix") << false;
        QTest::newRow("address is no add") << QStringLiteral("show my server address") << false;
        QTest::newRow("plain question") << QStringLiteral("本月支出") << false;
        QTest::newRow("empty") << QString() << false;
        // A change verb wins over a question mark or 吗.
        QTest::newRow("can you add?") << QStringLiteral("Can you add Netflix 15 USD monthly?") << true;
        QTest::newRow("could you delete?") << QStringLiteral("Could you delete the Gym plan?") << true;
        QTest::newRow("帮我记一笔…吗？") << QStringLiteral("帮我记一笔午饭 30 元吗？") << true;
        QTest::newRow("改成…吗") << QStringLiteral("能把语言改成英文吗") << true;
        QTest::newRow("ja as a question") << QStringLiteral("Netflixを追加してくれますか？") << true;
        QTest::newRow("es as a question") << QStringLiteral("¿Puedes añadir Netflix?") << true;
        QTest::newRow("de as a question") << QStringLiteral("Kannst du Netflix hinzufügen?") << true;
        QTest::newRow("fr as a question") << QStringLiteral("Peux-tu ajouter Netflix ?") << true;
        QTest::newRow("ko as a question") << QStringLiteral("넷플릭스 추가해 줄래?") << true;
        QTest::newRow("settings change") << QStringLiteral("turn off stay on top") << true;
        // Questions about the data ask no change, whatever verb they name.
        QTest::newRow("how many servers?") << QStringLiteral("how many servers do I have?") << false;
        QTest::newRow("吗 without a change verb") << QStringLiteral("我有服务器在日本吗？") << false;
        QTest::newRow("active is no verb") << QStringLiteral("show my active subscriptions") << false;
        QTest::newRow("ja when") << QStringLiteral("Netflixはいつ追加しましたか？") << false;
        QTest::newRow("es when") << QStringLiteral("¿Cuándo añadí Netflix?") << false;
        QTest::newRow("de how many") << QStringLiteral("Wie viele Server habe ich hinzugefügt?") << false;
    }
    void change_requests()
    {
        QFETCH(QString, prompt);
        QFETCH(bool, change);
        QCOMPARE(prompt_requests_change(prompt), change);
    }
};

QTEST_GUILESS_MAIN(TestReplyFinalizing)
#include "test_reply_finalizing.moc"
