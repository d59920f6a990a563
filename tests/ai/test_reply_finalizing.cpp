/*
 * Pins down the wording rules for assistant replies: what the user reads when a reply wrote
 * nothing, when tools ran, and when tools ran but were not verified. Each data-driven test feeds a
 * raw model reply or an execution record to the finalizing functions and compares the text, in up
 * to seven languages. The common thread is the receipt, a last paragraph built from the execution
 * notes and not from what the model claims. Prompt classification feeds into this, because a claim
 * of success is replaced only when the prompt asked for a change. Several tests also pass a
 * finished text through the functions again, since adding the receipt must be repeatable without
 * doubling it.
 */
#include "ai/reply_finalizing.h"
#include "ai/tool_parsing.h"

#include <QtTest>

using namespace zorv;

namespace {

// The empty message is what matters here: the tool is complete and valid, but the envelope has no
// words to show. tool_replies uses it to check what text a response has when only a tool came
// back.
const char ADD_ENVELOPE[]
    = R"({"message":"","tools":[{"tool":"add","name":"Netflix","category":"cost","billing_type":"monthly","amount":15,"currency":"USD"}]})";

// Builds the execution record that compose_texts hands to compose_tool_response. The four
// arguments are independent of each other, so a row can describe an execution that was attempted
// yet left no note of a write, or one that was verified although its only note is a skipped
// duplicate.
ToolExecutionResult execution(bool attempted, bool verified, const QString& error, const QStringList& notes)
{
    ToolExecutionResult result;
    result.attempted = attempted;
    result.verified = verified;
    result.error = error;
    result.notes = notes;
    // An attempted execution gets one applied tool whatever the notes say. Rows such as "the
    // applier had nothing to do" therefore have a filled applied list and still expect "Nothing
    // was changed.", which shows that the receipt has to come from the notes. If the composer
    // started to read applied instead, those rows would fail.
    if (attempted)
        result.applied = {AddSubscriptionTool {.name = QStringLiteral("Netflix"), .amount = 15}};
    return result;
}

// The English request for details, spelled out so that a change of wording in the library shows up
// as a failure. The text itself contains "recorded" and "changed", so it also has to survive a
// second pass of the guard without being taken for a claim of success.
const QString CLARIFY_EN = QStringLiteral(
    "I need the concrete details before I can do that. Please add what should be recorded or changed.");

}  // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data fills the table for
// the slot with the same name before it. QFETCH looks a column up by name and type, so a renamed
// column must be renamed in both slots, and the values of a row must follow the order of the
// addColumn calls. A plain string literal streamed into a row is stored as a QString decoded from
// UTF-8, which is why the non-English rows need no wrapper.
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
        // The words before the fence win over the envelope's own message: "x" must not appear, and
        // the fence and the JSON are cut away. What remains is "You have two plans.", then a blank
        // line and the receipt.
        QTest::newRow("text before a fenced envelope")
            << QStringLiteral("You have two plans.\n```json\n{\"message\":\"x\",\"tools\":[]}\n```")
            << QStringLiteral("how many plans") << QStringLiteral("en")
            << QStringLiteral("You have two plans.\n\nNothing was changed.");
        // An empty answer is the line alone: no done-word stands for it.
        QTest::newRow("empty en") << QString() << QStringLiteral("hi") << QStringLiteral("en")
                                  << QStringLiteral("Nothing was changed.");
        // Two spaces count as empty, so there is no leading blank line before the receipt. The
        // prompt "hi" asks for no change, which is why this row does not get the request for
        // details that an empty reply to "add Netflix" gets.
        QTest::newRow("empty zh") << QStringLiteral("  ") << QStringLiteral("hi") << QStringLiteral("zh")
                                  << QStringLiteral("这次没有做任何修改。");
        // "added" is a word that would count as a claim after a change request. Here the prompt
        // starts with "When did I", so it is a question about the data and the answer must keep
        // its words. A guard that looked at the reply alone would throw away a correct answer.
        QTest::newRow("informational answer may say added")
            << QStringLiteral("You added Netflix on 2026-01-03.") << QStringLiteral("When did I add Netflix?")
            << QStringLiteral("en") << QStringLiteral("You added Netflix on 2026-01-03.\n\nNothing was changed.");
        QTest::newRow("claimed add without tools")
            << QStringLiteral("已添加 Netflix。") << QStringLiteral("添加 Netflix 每月 15 美元") << QStringLiteral("zh")
            << QStringLiteral("我还需要具体信息才能执行。请补充要记录或修改的内容。\n\n这次没有做任何修改。");
        // Shows the language fallback: the request for details comes out in English for a "ja"
        // session, while the receipt below it is Japanese. The two parts are localized separately,
        // so a mixed text is the expected result here. The Chinese row above has both parts in
        // Chinese.
        QTest::newRow("claimed add without tools, en")
            << QStringLiteral("Added it for you.") << QStringLiteral("add netflix 15 usd monthly")
            << QStringLiteral("ja")
            << QStringLiteral("I need the concrete details before I can do that. Please add what should be recorded or "
                              "changed.\n\n何も変更されていません。");
    }
    void plain_answers()
    {
        QFETCH(QString, raw);
        QFETCH(QString, prompt);
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        // The last argument says that no tools are required for this turn, and the previous
        // assistant turn is left at its default. A row that depends on what the assistant proposed
        // before belongs in the next test, which passes that turn explicitly.
        const AssistantResponse response = finalize_assistant_response(raw, prompt, lang, false);
        QCOMPARE(response.text, expected);
        QVERIFY(response.tools.isEmpty());
    }

    // A plain answer to a change request never stands alone: whatever its
    // words, the user reads that nothing was changed, in the window's language.
    void unapplied_change_is_never_shown_alone_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("previous");  // the assistant's turn before the prompt
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("shown");
        // These first rows describe the change as done without a word that the claim check
        // recognizes. The sentence is therefore kept and only the receipt contradicts it. Taken
        // together, the rows spell out the receipt for nothing written in all seven languages,
        // which matters because a later test takes that line from the library and would not notice
        // a wrong translation.
        QTest::newRow("en, now on the dashboard") << "Add Netflix for 15 USD a month"
                                                  << ""
                                                  << "Netflix is now on your dashboard."
                                                  << "en"
                                                  << "Netflix is now on your dashboard.\n\nNothing was changed.";
        QTest::newRow("en, now being monitored") << "Add the server 192.0.2.4"
                                                 << ""
                                                 << "192.0.2.4 is now being monitored."
                                                 << "en"
                                                 << "192.0.2.4 is now being monitored.\n\nNothing was changed.";
        QTest::newRow("de, steht jetzt auf deinem Dashboard")
            << "Füge Netflix für 15 USD im Monat hinzu"
            << ""
            << "Netflix steht jetzt auf deinem Dashboard."
            << "de"
            << "Netflix steht jetzt auf deinem Dashboard.\n\nEs wurde nichts geändert.";
        QTest::newRow("zh") << "添加 Netflix 每月 15 美元"
                            << ""
                            << "Netflix 现在在你的面板上了。"
                            << "zh"
                            << "Netflix 现在在你的面板上了。\n\n这次没有做任何修改。";
        QTest::newRow("es") << "Añade Netflix por 15 USD al mes"
                            << ""
                            << "Netflix ya está en tu panel."
                            << "es"
                            << "Netflix ya está en tu panel.\n\nNo se ha cambiado nada.";
        QTest::newRow("fr") << "Ajoute Netflix à 15 USD par mois"
                            << ""
                            << "Netflix est sur ton tableau de bord."
                            << "fr"
                            << "Netflix est sur ton tableau de bord.\n\nRien n'a été modifié.";
        QTest::newRow("ja") << "Netflixを月15ドルで追加して"
                            << ""
                            << "Netflixはダッシュボードにあります。"
                            << "ja"
                            << "Netflixはダッシュボードにあります。\n\n何も変更されていません。";
        QTest::newRow("ko") << "넷플릭스 월 15달러 추가해 줘"
                            << ""
                            << "넷플릭스가 대시보드에 있습니다."
                            << "ko"
                            << "넷플릭스가 대시보드에 있습니다.\n\n변경된 내용은 없습니다.";
        QTest::newRow("a question back keeps its words") << "Add Netflix"
                                                         << ""
                                                         << "Which amount and currency?"
                                                         << "en"
                                                         << "Which amount and currency?\n\nNothing was changed.";
        // The counterpart of the rows above: "Done!" and "saved" are recognized as a claim, so the
        // whole reply is replaced and not just the claiming words. Keeping "Netflix is saved."
        // above "Nothing was changed." would give the user two opposite statements.
        QTest::newRow("only a claim becomes the request for details")
            << "Add Netflix for 15 USD a month"
            << ""
            << "Done! Netflix is saved."
            << "en" << CLARIFY_EN + "\n\nNothing was changed.";
        // The prompt names no change by itself. It becomes a change request only through the
        // question in the previous turn, so this row and the Japanese one below also take the
        // repeated guard check in the test body.
        QTest::newRow("yes after a proposal") << "yes, please do"
                                              << "Shall I add Netflix at 15 USD a month?"
                                              << "Netflix is on your dashboard now."
                                              << "en"
                                              << "Netflix is on your dashboard now.\n\nNothing was changed.";
        QTest::newRow("はい after a proposal") << "はい、お願いします"
                                               << "Netflixを月15ドルで追加しましょうか？"
                                               << "Netflixを登録済みです。"
                                               << "ja"
                                               << "Netflixを登録済みです。\n\n何も変更されていません。";
        QTest::newRow("yes without a proposal is no request") << "yes"
                                                              << "The weather is fine today."
                                                              << "Great."
                                                              << "en"
                                                              << "Great.\n\nNothing was changed.";
        // The raw reply already ends with the receipt, as happens when a finished text comes back
        // in. The result must be identical, with one receipt and not two.
        QTest::newRow("a reply guarded before stays as it is") << "Add Netflix"
                                                               << ""
                                                               << "Netflix is listed.\n\nNothing was changed."
                                                               << "en"
                                                               << "Netflix is listed.\n\nNothing was changed.";
        QTest::newRow("a how-to question asks no change") << "How do I add a plan?"
                                                          << ""
                                                          << "Open the plans card and press +."
                                                          << "en"
                                                          << "Open the plans card and press +.\n\nNothing was changed.";
    }
    void unapplied_change_is_never_shown_alone()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, previous);
        QFETCH(QString, raw);
        QFETCH(QString, lang);
        QFETCH(QString, shown);
        // Passes the previous turn as well, so that a bare agreement can be judged against what
        // the assistant had offered.
        const AssistantResponse response = finalize_assistant_response(raw, prompt, lang, false, previous);
        QCOMPARE(response.text, shown);
        QVERIFY(response.tools.isEmpty());
        // Guarding twice (the agent loop, then the window) changes nothing more.
        if (prompt_requests_change(prompt, previous))
            QCOMPARE(guard_answer_without_tools(response.text, lang), response.text);
    }

    // Every reply of a turn that wrote nothing ends with the session
    // language's line, whatever the request or the reply says: requests no
    // word table knows, a message that asks nothing, a line the model wrote
    // in another language, and a reply that is an envelope. A reply to a
    // change request that is empty or only claims the change (in its own
    // words or by a done-word) asks for the details instead.
    void every_turn_without_a_write_ends_with_the_line_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("lang");
        // Stands for a turn in which the caller expected tool calls. The rows that set it carry an
        // envelope, either with an empty tool list or with a tool that gets dropped, so they check
        // that the path for tool replies ends with the same receipt as the path for plain answers.
        QTest::addColumn<bool>("requires_tools");
        // The reply, empty or only a claim, becomes the request for details.
        QTest::addColumn<bool>("clarified");
        // Three prompts that are recognized as change requests, shared by many rows so that only
        // the reply differs. With the prompt held constant, a failing row points at the check for
        // empty or claiming replies and not at the classification of the prompt.
        const char* netflix_en = "add Netflix 15 USD monthly";
        const char* netflix_zh = "添加 Netflix 每月 15 美元";
        const char* netflix_ja = "Netflixを月15ドルで追加して";
        QTest::newRow("en, empty reply") << netflix_en << ""
                                         << "en" << false << true;
        QTest::newRow("zh, blank reply") << netflix_zh << "  "
                                         << "zh" << false << true;
        QTest::newRow("ja, empty reply") << netflix_ja << ""
                                         << "ja" << false << true;
        // One recognized word is enough: "Done!" makes the whole reply a claim, although "Netflix
        // is on your dashboard now." alone would be kept. Short replies such as "ok" and "You're
        // all set!" count as claims too, because they tell the user the request was carried out.
        QTest::newRow("en, done and on the dashboard") << netflix_en << "Done! Netflix is on your dashboard now."
                                                       << "en" << false << true;
        QTest::newRow("en, saved") << netflix_en << "Saved."
                                   << "en" << false << true;
        QTest::newRow("en, ok") << netflix_en << "ok"
                                << "en" << false << true;
        QTest::newRow("en, all set") << netflix_en << "You're all set!"
                                     << "en" << false << true;
        QTest::newRow("zh, 已完成") << netflix_zh << "已完成"
                                    << "zh" << false << true;
        QTest::newRow("zh, 已经帮你添加好了") << netflix_zh << "已经帮你添加好了"
                                              << "zh" << false << true;
        QTest::newRow("zh, 好的，已保存。") << netflix_zh << "好的，已保存。"
                                            << "zh" << false << true;
        QTest::newRow("zh, 好的") << netflix_zh << "好的"
                                  << "zh" << false << true;
        QTest::newRow("ja, 追加しました。") << netflix_ja << "追加しました。"
                                            << "ja" << false << true;
        QTest::newRow("ja, 保存しました") << netflix_ja << "Netflixを保存しました！"
                                          << "ja" << false << true;
        // A question mark does not turn the request into a question about the data. "Can you add"
        // still asks for the change, so "Done." is replaced; otherwise a polite request would let
        // a false confirmation through.
        QTest::newRow("en, asked as a question") << "Can you add Netflix 15 USD monthly?"
                                                 << "Done."
                                                 << "en" << false << true;
        QTest::newRow("zh, asked as a question") << "帮我记一笔午饭 30 元吗？"
                                                 << "已记录"
                                                 << "zh" << false << true;
        QTest::newRow("ja, asked as a question") << "Netflixを追加してくれますか？"
                                                 << "完了です"
                                                 << "ja" << false << true;
        QTest::newRow("envelope without tools claims saved") << netflix_en << R"({"message":"Saved.","tools":[]})"
                                                             << "en" << true << true;
        QTest::newRow("envelope without tools, zh") << netflix_zh << R"({"message":"已保存","tools":[]})"
                                                    << "zh" << true << true;
        // From here on, most rows pair a prompt or a reply that goes past the known words with a
        // statement that something happened. They set clarified to false, which only skips the
        // exact comparison: the row does not say which words come before the receipt, just that
        // the receipt closes the text.
        QTest::newRow("en, remind me") << "Remind me to pay rent on 2026-04-01"
                                       << "Reminder set for April 1."
                                       << "en" << false << false;
        QTest::newRow("en, log lunch") << "Log lunch, 35 CNY"
                                       << "Logged lunch for 35 CNY."
                                       << "en" << false << false;
        QTest::newRow("en, monitor for me") << "Monitor 1.2.3.4 for me"
                                            << "1.2.3.4 is now being monitored."
                                            << "en" << false << false;
        QTest::newRow("en, get rid of") << "Get rid of the Netflix plan"
                                        << "Netflix is gone from your plans."
                                        << "en" << false << false;
        QTest::newRow("en, launch at startup") << "Launch at startup, please"
                                               << "ZORV now starts with your computer."
                                               << "en" << false << false;
        QTest::newRow("en, thanks with a made-up change") << "thanks!"
                                                          << "You're welcome! I've also added Netflix to your plans."
                                                          << "en" << false << false;
        QTest::newRow("zh, 午饭花了35元") << "午饭花了35元"
                                          << "好的，午饭 35 元记下了。"
                                          << "zh" << false << false;
        QTest::newRow("zh, 提醒我周五去看牙") << "提醒我周五去看牙"
                                              << "周五看牙的提醒设好了。"
                                              << "zh" << false << false;
        QTest::newRow("zh, 把 Netflix 停掉") << "把 Netflix 停掉"
                                             << "Netflix 已经停掉了。"
                                             << "zh" << false << false;
        QTest::newRow("ja") << "Netflixを月15.5ドルで入れておいて"
                            << "Netflixを月15.5ドルで入れておきました。"
                            << "ja" << false << false;
        QTest::newRow("ko") << "넷플릭스 월 15.5달러로 넣어 줘"
                            << "넷플릭스를 월 15.5달러로 넣었어요."
                            << "ko" << false << false;
        QTest::newRow("de") << "Trag Netflix für 15,5 USD im Monat ein"
                            << "Netflix steht jetzt mit 15,5 USD im Monat drin."
                            << "de" << false << false;
        QTest::newRow("es") << "Apunta Netflix a 15,5 USD al mes"
                            << "Netflix queda apuntado a 15,5 USD al mes."
                            << "es" << false << false;
        QTest::newRow("fr") << "Note Netflix à 15,5 USD par mois"
                            << "Netflix est noté à 15,5 USD par mois."
                            << "fr" << false << false;
        // The model ended its reply with the Korean receipt in an English session. That line must
        // neither count as the receipt of this turn nor protect the claim above it, so the
        // expected text is the English request for details followed by the English line.
        QTest::newRow("a line of another language is no receipt")
            << "Add Netflix for 15 USD a month"
            << "Done! Netflix is saved.\n\n변경된 내용은 없습니다."
            << "en" << false << true;
        // The reply imitates a receipt of a write, although the turn wrote nothing. The imitation
        // must be removed and not merely followed by the real line, which the check for "Changed:
        // " in the test body confirms.
        QTest::newRow("a receipt of writes the model made up") << "hi"
                                                               << "Hello!\n\nChanged: Added item: Netflix"
                                                               << "en" << false << false;
        // The envelope does contain a tool, but the target "1.2.3" has three parts and the tool
        // does not survive finalizing. The response must then behave like a turn without tools: an
        // empty list, no JSON in the text and the receipt at the end.
        QTest::newRow("an envelope whose tool was dropped")
            << "add my server 1.2.3 to monitoring"
            << R"({"message":"1.2.3 is now being monitored","tools":[{"tool":"add_server","target":"1.2.3"}]})"
            << "en" << true << false;
        // The prompt is a greeting and no tools are required, yet the reply is nothing but JSON.
        // Nothing readable is left once the envelope is cut, and the raw braces must not reach the
        // user.
        QTest::newRow("a bare envelope as a plain answer") << "hi"
                                                           << R"({"tools":[{"tool":"add","name":"Netflix"}]})"
                                                           << "en" << false << false;
    }
    void every_turn_without_a_write_ends_with_the_line()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, raw);
        QFETCH(QString, lang);
        QFETCH(bool, requires_tools);
        QFETCH(bool, clarified);
        const AssistantResponse response = finalize_assistant_response(raw, prompt, lang, requires_tools);
        QVERIFY(response.tools.isEmpty());
        // Taken from the library so that one body serves all languages. The literal wording is
        // checked by the rows of the tests with spelled-out texts, so both kinds of test are
        // needed.
        const QString line = nothing_changed_line(lang);
        if (clarified)
            QCOMPARE(response.text, guard_clarification_text(lang) + QStringLiteral("\n\n") + line);
        // The receipt is either the whole text or a paragraph of its own after a blank line. The
        // blank line is part of the format, because splitting the text again must give back
        // exactly this line as its second half. The actual text is printed on failure, since the
        // row does not contain it.
        QVERIFY2(
            response.text == line || response.text.endsWith(QStringLiteral("\n\n") + line), qPrintable(response.text));
        // A brace in the text would mean that part of an envelope was shown as prose. None of the
        // rows has a brace in its readable words, so this simple search is enough.
        QVERIFY2(!response.text.contains(u'{'), qPrintable(response.text));
        // One receipt, the session language's, at the end only.
        QCOMPARE(response.text.count(line), 1);
        QCOMPARE(split_turn_receipt(response.text).second, line);
        // Skips the session's own language and checks the other six. A new language needs its code
        // added here, or a foreign line in that language would go unnoticed.
        for (const char* other : {"zh", "en", "es", "de", "fr", "ja", "ko"}) {
            if (QLatin1String(other) != lang)
                QVERIFY(!response.text.contains(nothing_changed_line(QString::fromLatin1(other))));
        }
        QVERIFY(!response.text.contains(QStringLiteral("Changed: ")));
        // The window adds the receipt of the turn again at its end: nothing changes.
        QCOMPARE(with_turn_receipt(response.text, {}, lang), response.text);
    }

    // The receipt is read from the notes of the execution alone.
    void receipts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no execution") << "Here it is." << QStringList() << "en"
                                      << "Here it is.\n\nNothing was changed.";
        QTest::newRow("no words") << "" << QStringList() << "ko"
                                  << "변경된 내용은 없습니다.";
        // Notes are a log of everything that happened, not just of writes. A normalized currency
        // and a skipped duplicate leave the data as it was, so the receipt must report no change
        // even though the list has two entries and the reply says "Added!".
        QTest::newRow("only validation and skips")
            << "Added!"
            << QStringList {"AI validator normalized currency for A: rmb -> CNY", "Skipped duplicate item: A"} << "de"
            << "Added!\n\nEs wurde nichts geändert.";
        QTest::newRow("a failure is no write") << "Saved." << QStringList {"transaction error: disk full"} << "fr"
                                               << "Saved.\n\nRien n'a été modifié.";
        // Four notes go in and three come out: the normalization is dropped, and the writes keep
        // their order, joined by "; ". The transaction note is reworded from "create_transaction
        // commit_id=c7" to "Recorded transaction commit_id=c7", while the other two are taken over
        // as they are.
        QTest::newRow("writes") << "Done."
                                << QStringList {"AI validator normalized currency for A: rmb -> CNY", "Added item: A",
                                       "create_transaction commit_id=c7", "Updated setting: language = en"}
                                << "en"
                                << "Done.\n\nChanged: Added item: A; Recorded transaction commit_id=c7; Updated "
                                   "setting: language = en";
        // In Chinese the note itself is translated as well: "Added server: a.example" becomes
        // "加入服务器：a.example". The Japanese and Spanish rows below translate only the label in front
        // and keep the English note.
        QTest::newRow("writes, zh") << "好了" << QStringList {"Added server: a.example"} << "zh"
                                    << "好了\n\n本次已修改：加入服务器：a.example";
        // Seven writes show the limit: five are listed and the rest is given as a number, 7 - 5 =
        // 2, so the receipt ends in "(+2)". The user still learns the total without a line that
        // grows with the batch.
        QTest::newRow("many writes are counted")
            << ""
            << QStringList {"Added item: 1", "Added item: 2", "Added item: 3", "Added item: 4", "Added item: 5",
                   "Added item: 6", "Added item: 7"}
            << "ja"
            << "変更内容：Added item: 1; Added item: 2; Added item: 3; Added item: 4; Added item: 5 (+2)";
        QTest::newRow("a forged receipt goes") << "Saved.\n\nChanged: Added item: Spotify" << QStringList() << "en"
                                               << "Saved.\n\nNothing was changed.";
        // The opposite mismatch: the text says nothing was changed, but the notes hold a write.
        // The old line has to go before the real receipt is added, otherwise both would be shown.
        QTest::newRow("a forged line of nothing goes")
            << "Added.\n\nNothing was changed." << QStringList {"Added item: A"} << "en"
            << "Added.\n\nChanged: Added item: A";
        QTest::newRow("the envelope goes") << R"(Adding it. {"message":"x","tools":[{"tool":"add","name":"A"}]})"
                                           << QStringList {"Added item: A"} << "es"
                                           << "Adding it.\n\nCambios: Added item: A";
        // The break inside the note becomes a space, so both halves remain one entry without a ";
        // " between them. A break left in place would spread the receipt over several lines and
        // make it harder to find again at the end of the text.
        QTest::newRow("a line break in a note stays one line")
            << "" << QStringList {"Added item: A\nAdded item: B"} << "en"
            << "Changed: Added item: A Added item: B";
    }
    void receipts()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, notes);
        QFETCH(QString, lang);
        QFETCH(QString, shown);
        QCOMPARE(with_turn_receipt(text, notes, lang), shown);
        // Feeds the finished text back with the same notes. The old receipt must be recognized and
        // replaced by an equal one; this covers rows where the receipt is the whole text and has
        // no words before it.
        QCOMPARE(with_turn_receipt(shown, notes, lang), shown);
        QCOMPARE(split_turn_receipt(shown).second, turn_receipt(notes, lang));
    }

    // The closing reply when the model gives none: from the record alone,
    // whatever the draft claimed.
    void closing_reply_from_the_record_data()
    {
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("reply");
        // The label depends on whether anything was written. One add succeeded here, so the
        // refusal is introduced with "Not applied:" and the receipt lists the other. In the next
        // row nothing was written, and the same kind of note is introduced with "Reason:".
        QTest::newRow("one of two adds dropped")
            << QStringList {"AI validator skipped add 'B': amount '15,5' is not a plain decimal number; write it as "
                            "15.5",
                   "Added item: A"}
            << "en"
            << "Not applied: AI validator skipped add 'B': amount '15,5' is not a plain decimal number; write it as "
               "15.5\n\nChanged: Added item: A";
        QTest::newRow("a duplicate skipped") << QStringList {"Skipped duplicate item: Netflix"} << "en"
                                             << "Reason: Skipped duplicate item: Netflix\n\nNothing was changed.";
        // This note says no more than the receipt does, so it is not repeated as a reason and the
        // line stands alone. compose_texts has a row where the same sentence arrives as the error
        // of an execution, and there it is shown after "Reason:".
        QTest::newRow("nothing applied") << QStringList {"No changes were applied."} << "en"
                                         << "Nothing was changed.";
        QTest::newRow("a removed duplicate, ko")
            << QStringList {"Added item: A", "AI validator removed duplicate tool: A"} << "ko"
            << "적용되지 않음: AI validator removed duplicate tool: A\n\n변경 내용: Added item: A";
        // A normalization starts with "AI validator" just like a refusal, but the tool was still
        // applied. Choosing refusals by that prefix alone would report a successful add as not
        // applied.
        QTest::newRow("normalisations are no refusals")
            << QStringList {"AI validator normalized currency for A: rmb -> CNY", "Added item: A"} << "fr"
            << "Modifié : Added item: A";
        QTest::newRow("zh") << QStringList {"Added item: Netflix"} << "zh"
                            << "本次已修改：记录项目：Netflix";
    }
    void closing_reply_from_the_record()
    {
        QFETCH(QStringList, notes);
        QFETCH(QString, lang);
        QFETCH(QString, reply);
        QCOMPARE(closing_reply_from_record(notes, lang), reply);
    }

    void success_claims_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("claims");
        QTest::newRow("es") << "¡Listo! Netflix guardado." << true;
        QTest::newRow("de") << "Netflix wurde hinzugefügt." << true;
        QTest::newRow("fr") << "C'est fait, Netflix est ajouté." << true;
        QTest::newRow("ko") << "넷플릭스를 추가했습니다." << true;
        // Matching ignores case, so a shouted "ADDED" counts as much as "added".
        QTest::newRow("the listed marker in capitals") << "Netflix ADDED" << true;
        QTest::newRow("a question back") << "Which currency should I use?" << false;
        // "token" contains "ok", and "Condone" two rows below contains "done". Short words must
        // match as whole words, or ordinary questions from the assistant would be discarded as
        // claims.
        QTest::newRow("ok inside a word") << "Your token looks fine; which amount?" << false;
        // Here "OK" is a word of its own but leads into a question. The assistant is still asking
        // for the amount, so the reply is no claim, whereas a bare "ok" after a change request is
        // replaced.
        QTest::newRow("ok before a question") << "OK, what amount?" << false;
        QTest::newRow("done inside a word") << "Condone nothing; how much is it?" << false;
        QTest::newRow("zh question") << "请问金额是多少？" << false;
        // An empty reply claims nothing. Finalizing still replaces it after a change request, so
        // the empty case has to be handled separately from this check.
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
        // With tools required, an empty reply gets a shorter question than the request for details
        // used elsewhere. Blank text is treated the same way, as the Chinese case below shows.
        const AssistantResponse empty = finalize_assistant_response(QString(), QStringLiteral("add"), "en", true);
        QCOMPARE(empty.text, QStringLiteral("I need one more detail to continue.\n\nNothing was changed."));
        QVERIFY(empty.tools.isEmpty());
        QCOMPARE(finalize_assistant_response(" ", "x", "zh", true).text,
            QStringLiteral("我需要再确认一下具体信息。\n\n这次没有做任何修改。"));

        // A bare envelope with an empty message keeps the raw JSON as its text.
        const AssistantResponse bare = finalize_assistant_response(ADD_ENVELOPE, "add Netflix 15 USD", "en", true);
        // The tool is still waiting to be executed, so no receipt is added to the text. Saying at
        // this point that nothing was changed would be premature; that is settled after execution
        // by compose_tool_response.
        QCOMPARE(bare.tools.size(), 1);
        QCOMPARE(bare.text, QString::fromUtf8(ADD_ENVELOPE));

        // The same add appears twice with identical fields, as a model may repeat itself.
        // Finalizing must leave one of them, or a single request would reach execution as two
        // subscriptions.
        const QString twice = QStringLiteral(
            R"({"message":"ok","tools":[{"tool":"add","name":"Netflix","category":"cost","billing_type":"monthly","amount":15},{"tool":"add","name":"Netflix","category":"cost","billing_type":"monthly","amount":15}]})");
        QCOMPARE(finalize_assistant_response(twice, "add Netflix 15 monthly", "en", true).tools.size(), 1);

        // The envelope is well formed and tools were required, but the list is empty and the
        // message claims success. It gets the request for details like a plain claim does; only
        // the beginning is compared because the full text is covered by other rows.
        const AssistantResponse claimed
            = finalize_assistant_response(R"({"message":"Added","tools":[]})", "add Netflix", "en", true);
        QVERIFY(claimed.tools.isEmpty());
        QVERIFY(claimed.text.startsWith(QStringLiteral("I need the concrete details")));
    }

    // The closing message of an execution that did not verify: its words
    // come from the record (what failed, why nothing was written) and it ends
    // with the receipt of what was written; a draft never stands for it.
    void compose_texts_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("attempted");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        // The question asked when no tool was attempted. The Japanese row uses it too, with a
        // Japanese receipt below, so this sentence falls back to English there, while Chinese has
        // its own wording.
        const QString ask_en = QStringLiteral("What would you like me to record or change?\n\n");
        QTest::newRow("not attempted, claim")
            << QStringLiteral("已添加 Netflix") << false << false << QString() << QStringList() << QStringLiteral("zh")
            << QStringLiteral("你想让我记录或修改什么？\n\n这次没有做任何修改。");
        QTest::newRow("not attempted, ok")
            << QStringLiteral("ok") << false << false << QString() << QStringList() << QStringLiteral("ja")
            << ask_en + QStringLiteral("何も変更されていません。");
        QTest::newRow("not attempted, claim in capitals")
            << QStringLiteral("Netflix ADDED") << false << false << QString() << QStringList() << QStringLiteral("en")
            << ask_en + QStringLiteral("Nothing was changed.");
        QTest::newRow("not attempted, a claim no table knows")
            << QStringLiteral("Netflix is on your dashboard now.") << false << false << QString() << QStringList()
            << QStringLiteral("en") << ask_en + QStringLiteral("Nothing was changed.");
        // Without an attempt the draft is dropped whatever it says, even a sensible question such
        // as "Which month?". This makes the result independent of the claim check, which cannot
        // know every way to say that something is done.
        QTest::newRow("not attempted, a question is not ours either")
            << QStringLiteral("Which month?") << false << false << QString() << QStringList() << QStringLiteral("en")
            << ask_en + QStringLiteral("Nothing was changed.");
        // A verified execution with a write may keep the model's words if they say something. A
        // bare "done" or an empty message is replaced by the stock sentence, while "Adding
        // Netflix" two rows below is taken out of its envelope and kept.
        QTest::newRow("verified, done") << QStringLiteral("done") << true << true << QString()
                                        << QStringList {"Added item: Netflix"} << QStringLiteral("en")
                                        << QStringLiteral(
                                               "Done and synced to the dashboard.\n\nChanged: Added item: Netflix");
        QTest::newRow("verified, zh") << QString() << true << true << QString() << QStringList {"Added item: Netflix"}
                                      << QStringLiteral("zh")
                                      << QStringLiteral("已完成并同步到面板。\n\n本次已修改：记录项目：Netflix");
        QTest::newRow("verified, envelope message")
            << QStringLiteral(R"({"message":"Adding Netflix","tools":[]})") << true << true << QString()
            << QStringList {"Added item: Netflix"} << QStringLiteral("en")
            << QStringLiteral("Adding Netflix\n\nChanged: Added item: Netflix");
        // Verified does not mean written. The only note is a skipped duplicate, so "Added
        // Netflix." is discarded and the reason is shown instead. The notes decide this, since the
        // flag alone would suggest success.
        QTest::newRow("verified, nothing written")
            << QStringLiteral("Added Netflix.") << true << true << QString()
            << QStringList {"Skipped duplicate item: Netflix"} << QStringLiteral("en")
            << QStringLiteral("Reason: Skipped duplicate item: Netflix\n\nNothing was changed.");
        // Validation left no record: nothing reached the data, and the reason is the validator's.
        QTest::newRow("validation emptied the batch")
            << QStringLiteral("Added!") << true << false
            << QStringLiteral("AI validator skipped add 'Netflix': amount must be greater than zero")
            << QStringList {"AI validator skipped add 'Netflix': amount must be greater than zero"}
            << QStringLiteral("en")
            << QStringLiteral("Reason: AI validator skipped add 'Netflix': amount must be greater than zero\n\n"
                              "Nothing was changed.");
        // The reason stands only in the error and the notes are empty, so both sources have to be
        // read. In the row above, the error and the note are the same sentence and it appears
        // once. With neither present, as in the Korean row, the receipt is the entire message.
        QTest::newRow("validation emptied the batch, zh")
            << QString() << true << false << QStringLiteral("No valid tools after validation.") << QStringList()
            << QStringLiteral("zh") << QStringLiteral("原因：No valid tools after validation.\n\n这次没有做任何修改。");
        QTest::newRow("validation emptied the batch, de")
            << QString() << true << false << QStringLiteral("No valid tools after validation.") << QStringList()
            << QStringLiteral("de")
            << QStringLiteral("Grund: No valid tools after validation.\n\nEs wurde nichts geändert.");
        QTest::newRow("validation emptied the batch, no reason")
            << QString() << true << false << QString() << QStringList() << QStringLiteral("ko")
            << QStringLiteral("변경된 내용은 없습니다.");
        QTest::newRow("the applier had nothing to do")
            << QStringLiteral("Rent is now settled.") << true << false << QStringLiteral("No changes were applied.")
            << QStringList {"No changes were applied."} << QStringLiteral("en")
            << QStringLiteral("Reason: No changes were applied.\n\nNothing was changed.");
        // A write is recorded but verification failed, so the text has to say both: the error in
        // the first paragraph, the write in the receipt. Hiding the write would invite the user to
        // enter the item again.
        QTest::newRow("error en") << QStringLiteral("Added!") << true << false << QStringLiteral("disk full")
                                  << QStringList {"Added item: Netflix"} << QStringLiteral("en")
                                  << QStringLiteral("I executed the action, but verification failed: disk full\n\n"
                                                    "Changed: Added item: Netflix");
        QTest::newRow("error zh") << QString() << true << false << QStringLiteral("boom")
                                  << QStringList {"Added item: Netflix"} << QStringLiteral("zh")
                                  << QStringLiteral(
                                         "我执行了这次操作，但校验没有通过：boom\n\n本次已修改：记录项目：Netflix");
        // No error text is available, so a fixed sentence without a colon takes its place. In a
        // German session the sentence is English and only the receipt label is German.
        QTest::newRow("refused without reason")
            << QStringLiteral("All synced") << true << false << QString() << QStringList {"Added item: Netflix"}
            << QStringLiteral("de")
            << QStringLiteral("I executed the action, but verification did not pass, so this was not treated as a "
                              "successful sync.\n\nGeändert: Added item: Netflix");
        QTest::newRow("refused without reason zh")
            << QString() << true << false << QString() << QStringList {"Added item: Netflix"} << QStringLiteral("zh")
            << QStringLiteral(
                   "我执行了这次操作，但没有通过校验，所以这次不算真正同步成功。\n\n本次已修改：记录项目：Netflix");
        // A partial failure names what failed and, in the receipt, what was written.
        QTest::newRow("partial failure")
            << QStringLiteral("Added A and B and the lunch.") << true << false
            << QStringLiteral("transaction error: amount is required")
            << QStringList {"AI validator skipped add 'B': amount must be greater than zero", "Added item: A",
                   "transaction error: amount is required"}
            << QStringLiteral("en")
            << QStringLiteral(
                   "I executed the action, but verification failed: transaction error: amount is required; "
                   "AI validator skipped add 'B': amount must be greater than zero\n\nChanged: Added item: A");
    }
    void compose_texts()
    {
        QFETCH(QString, message);
        QFETCH(bool, attempted);
        QFETCH(bool, verified);
        QFETCH(QString, error);
        QFETCH(QStringList, notes);
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        // Every row goes through the same call, and the record is the only source besides the
        // draft and the language. The row's flags therefore have to be set to match the situation
        // its name describes.
        QCOMPARE(compose_tool_response(message, execution(attempted, verified, error, notes), lang), expected);
    }

    // The forms a change request takes, and the questions that look like one,
    // in the seven languages; `previous` is the assistant's turn before.
    void change_requests_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<bool>("change");
        const QString none;
        QTest::newRow("添加") << "添加 Netflix 每月15" << none << true;
        QTest::newRow("add") << "Add Netflix 15 USD" << none << true;
        QTest::newRow("question zh") << "我什么时候添加的 Netflix？" << none << false;
        QTest::newRow("question en") << "When did I add Netflix" << none << false;
        // "address" begins with "add" and must not match it. The same need for whole words appears
        // in the success claims with "token" and "ok".
        QTest::newRow("address is no add") << "show my server address" << none << false;
        QTest::newRow("plain question") << "本月支出" << none << false;
        QTest::newRow("empty") << "" << none << false;
        // A change verb wins over a question mark or 吗.
        QTest::newRow("can you add?") << "Can you add Netflix 15 USD monthly?" << none << true;
        QTest::newRow("could you delete?") << "Could you delete the Gym plan?" << none << true;
        QTest::newRow("帮我记一笔…吗？") << "帮我记一笔午饭 30 元吗？" << none << true;
        QTest::newRow("改成…吗") << "能把语言改成英文吗" << none << true;
        QTest::newRow("ja as a question") << "Netflixを追加してくれますか？" << none << true;
        QTest::newRow("es as a question") << "¿Puedes añadir Netflix?" << none << true;
        QTest::newRow("de as a question") << "Kannst du Netflix hinzufügen?" << none << true;
        QTest::newRow("fr as a question") << "Peux-tu ajouter Netflix ?" << none << true;
        QTest::newRow("ko as a question") << "넷플릭스 추가해 줄래?" << none << true;
        QTest::newRow("settings change") << "turn off stay on top" << none << true;
        // A question word after the verb belongs to the request.
        QTest::newRow("en, when after the verb") << "Add a reminder for when the rent is due" << none << true;
        QTest::newRow("en, how much after the verb") << "Record how much I spent on lunch: 30 USD" << none << true;
        QTest::newRow("zh, 什么时候 after the verb") << "添加一个提醒，什么时候都可以" << none << true;
        QTest::newRow("es, qué after the verb") << "Cambia Netflix a 15 USD, ¿qué más necesitas?" << none << true;
        QTest::newRow("de, wann after the verb") << "Füge Netflix hinzu, wann immer es passt" << none << true;
        QTest::newRow("fr, quel after the verb") << "Ajoute Netflix, quel que soit le prix" << none << true;
        QTest::newRow("ja, いつ after the verb") << "Netflixを追加して、いつでもいいです" << none << true;
        QTest::newRow("ko, 언제 after the verb") << "넷플릭스 추가해 줘, 언제든 괜찮아" << none << true;
        // "Is it possible to …?" asks for the change.
        QTest::newRow("en, is it possible") << "Is it possible to add Netflix for 15 USD?" << none << true;
        QTest::newRow("zh, 能否") << "能否把 Netflix 改成每年？" << none << true;
        QTest::newRow("es, es posible") << "¿Es posible añadir Netflix?" << none << true;
        QTest::newRow("de, ist es möglich") << "Ist es möglich, Netflix hinzuzufügen?" << none << true;
        QTest::newRow("fr, est-il possible") << "Est-il possible d'ajouter Netflix ?" << none << true;
        QTest::newRow("ja, 可能ですか") << "Netflixを追加することは可能ですか？" << none << true;
        QTest::newRow("ko, 가능할까요") << "넷플릭스를 추가하는 것이 가능할까요?" << none << true;
        // Nouns are no verbs.
        QTest::newRow("records") << "Show my records" << none << false;
        QTest::newRow("changes") << "List the changes of this month" << none << false;
        QTest::newRow("the last record") << "Show the last record" << none << false;
        QTest::newRow("updates") << "Any updates on my plans?" << none << false;
        QTest::newRow("fr, enregistrements") << "Affiche mes enregistrements" << none << false;
        QTest::newRow("zh, 已取消的") << "显示已取消的订阅" << none << false;
        // Both this row and the next contain 删 and 了. Asking with 我 and 吗 whether it was done is a
        // question about the past, while the 把 form orders the deletion, so the ending 了 cannot be
        // used alone to rule out a request.
        QTest::newRow("zh, done before, asked") << "我删除了 Netflix 吗？" << none << false;
        QTest::newRow("zh, 删了 as an order") << "把 Netflix 删了" << none << true;
        QTest::newRow("ko, done before") << "넷플릭스 추가했어?" << none << false;
        // Advice and how-to questions ask to be told, not for the change.
        QTest::newRow("en, should I cancel") << "Should I cancel Netflix?" << none << false;
        QTest::newRow("en, how do I add") << "How do I add a plan?" << none << false;
        QTest::newRow("zh, 应该取消吗") << "我应该取消 Netflix 吗？" << none << false;
        QTest::newRow("zh, 怎么添加") << "怎么添加服务器？" << none << false;
        QTest::newRow("es, debería") << "¿Debería cancelar Netflix?" << none << false;
        QTest::newRow("es, cómo puedo añadir") << "¿Cómo puedo añadir un plan?" << none << false;
        QTest::newRow("de, sollte ich kündigen") << "Sollte ich Netflix kündigen?" << none << false;
        QTest::newRow("de, wie füge ich hinzu") << "Wie füge ich einen Plan hinzu?" << none << false;
        QTest::newRow("fr, devrais-je annuler") << "Devrais-je annuler Netflix ?" << none << false;
        QTest::newRow("fr, comment ajouter") << "Comment ajouter un plan ?" << none << false;
        QTest::newRow("ja, すべき") << "Netflixを解約すべきですか？" << none << false;
        QTest::newRow("ja, どうやって") << "プランはどうやって追加しますか？" << none << false;
        QTest::newRow("ko, 해야 할까") << "넷플릭스를 취소해야 할까?" << none << false;
        QTest::newRow("ko, 어떻게") << "플랜을 어떻게 추가해?" << none << false;
        // An agreement asks for the change the assistant proposed.
        QTest::newRow("en, yes please do after a proposal") << "yes, please do"
                                                            << "Shall I add Netflix at 15 USD a month?" << true;
        QTest::newRow("en, sure after would you like me to")
            << "Sure."
            << "Would you like me to record it as a monthly plan?" << true;
        QTest::newRow("zh, 好的 after 要我帮你添加吗") << "好的"
                                                       << "要我帮你添加 Netflix 吗？" << true;
        QTest::newRow("es, sí por favor") << "Sí, por favor"
                                          << "¿Puedo añadir Netflix por 15 USD al mes?" << true;
        QTest::newRow("de, ja bitte") << "Ja, bitte!"
                                      << "Soll ich Netflix hinzufügen?" << true;
        QTest::newRow("fr, oui vas-y") << "Oui, vas-y"
                                       << "Veux-tu que j'ajoute Netflix ?" << true;
        QTest::newRow("ja, はい お願いします") << "はい、お願いします"
                                               << "Netflixを追加しましょうか？" << true;
        QTest::newRow("ko, 네 부탁해요") << "네, 부탁해요"
                                         << "넷플릭스를 추가할까요?" << true;
        QTest::newRow("yes with nothing before") << "yes, please do" << none << false;
        QTest::newRow("yes after a statement") << "yes"
                                               << "Netflix costs 15 USD a month." << false;
        QTest::newRow("yes after a question that proposes nothing") << "yes"
                                                                    << "Do you want to see last month too?" << false;
        QTest::newRow("no after a proposal") << "no"
                                             << "Shall I add Netflix?" << false;
        // Contains a change verb of its own, so it is a request even with no previous turn.
        // Treating the leading "yes" as a bare agreement would look for a proposal, find none and
        // lose the change.
        QTest::newRow("yes, but with a change of its own") << "yes, but change it to 20 USD" << none << true;
        // Questions about the data ask no change, whatever verb they name.
        QTest::newRow("how many servers?") << "how many servers do I have?" << none << false;
        QTest::newRow("吗 without a change verb") << "我有服务器在日本吗？" << none << false;
        QTest::newRow("active is no verb") << "show my active subscriptions" << none << false;
        QTest::newRow("ja when") << "Netflixはいつ追加しましたか？" << none << false;
        QTest::newRow("es when") << "¿Cuándo añadí Netflix?" << none << false;
        QTest::newRow("de how many") << "Wie viele Server habe ich hinzugefügt?" << none << false;
        // "Please" alone does not make a request for a change. The first sentence has already
        // asked about the data, and "tell me" asks for an answer.
        QTest::newRow("a request word after a question") << "When did I add Netflix? Please tell me." << none << false;
    }
    void change_requests()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, previous);
        QFETCH(bool, change);
        // Tests the classifier by itself. The finalizing tests depend on the same decision, so
        // when both fail, start with this table.
        QCOMPARE(prompt_requests_change(prompt, previous), change);
    }
};

// Creates a core application without any GUI, so the tests run on a machine without a display. The
// moc output is included below because the class with Q_OBJECT is defined in this source and not
// in a header; without it the meta-object code would be missing at link time.
QTEST_GUILESS_MAIN(TestReplyFinalizing)
#include "test_reply_finalizing.moc"
