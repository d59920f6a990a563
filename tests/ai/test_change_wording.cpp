// The change wording rules in the seven interface languages: negated
// requests ask no change, a "yes" agrees only to what the assistant's turn
// actually proposed (an offer to explain proposes nothing), and a request
// asks only for writes of the kinds it names.

#include "ai/change_wording.h"

#include <QTest>
#include <algorithm>

using namespace zorv;

namespace {

// QSet has no fixed order, so the names are sorted before joining. Expected texts must therefore
// list kinds alphabetically with one blank between them; an empty set gives an empty string.
QString kinds_text(const QSet<QString>& kinds)
{
    QStringList sorted(kinds.cbegin(), kinds.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted.join(u' ');
}

}  // namespace

// Two answers are held against each other here: prompt_requests_change says whether a change is
// asked for, and requested_write_kinds says which writes. Both take the assistant's previous turn
// as an optional second argument, which gives a bare "yes" its meaning. A rule changed for one of
// them has to keep the other in step.
class TestChangeWording : public QObject
{
    Q_OBJECT

private slots:
    // A change the user says not to make asks for none; a "don't forget"
    // and a second, wanted change still ask.
    void negated_requests_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("change");
        QTest::newRow("en, don't add yet") << "Don't add Netflix yet, I'm still on the trial" << false;
        QTest::newRow("en, never turn on") << "Never turn on launch at startup" << false;
        // "change" and "settings" both occur, but the first clause is negated and the second only
        // wants to be told something.
        QTest::newRow("en, don't change, just tell me")
            << "Don't change my settings, just tell me what the refresh interval is" << false;
        QTest::newRow("en, do not delete") << "Please do not delete the Gym plan" << false;
        QTest::newRow("en, don't ever remove") << "don't ever remove my servers" << false;
        // The negation sits several words before the verb, so looking at the word directly in
        // front of "add" is not enough.
        QTest::newRow("en, I don't want you to add") << "I don't want you to add Netflix" << false;
        QTest::newRow("zh, 先不要添加") << "先不要添加 Netflix" << false;
        // The object stands between 别 and 删, so the two do not form one fixed phrase.
        QTest::newRow("zh, 别删") << "别把 Netflix 删了" << false;
        QTest::newRow("zh, 不用修改") << "不用修改设置，告诉我刷新间隔就行" << false;
        // In Japanese, as in the Korean row below, the negation follows the verb, so a search
        // before the verb would miss it.
        QTest::newRow("ja, まだ追加しないで") << "Netflixはまだ追加しないで" << false;
        QTest::newRow("ja, 削除しないでください") << "ジムのプランは削除しないでください" << false;
        QTest::newRow("ko, 아직 추가하지 마") << "넷플릭스는 아직 추가하지 마" << false;
        // The "ne" is elided and joined to the verb, so "ajoute" does not start a word after a
        // blank here.
        QTest::newRow("fr, n'ajoute pas encore") << "N'ajoute pas encore Netflix" << false;
        QTest::newRow("fr, ne supprime pas") << "Ne supprime pas mon abonnement" << false;
        // The German verb is split: "Füge" opens the sentence, "hinzu" closes it, and the negation
        // stands between them.
        QTest::newRow("de, füge noch nicht hinzu") << "Füge Netflix noch nicht hinzu" << false;
        QTest::newRow("de, lösche nicht") << "Lösche das Abo bitte nicht" << false;
        QTest::newRow("es, no añadir") << "No añadir Netflix todavía" << false;
        QTest::newRow("es, nunca borrar") << "Nunca borrar mis planes" << false;
        // Still requests.
        QTest::newRow("en, don't forget to add") << "Don't forget to add Netflix at 15 USD a month" << true;
        // A negation reaches as far as its own clause; the second "add" stands on its own and
        // makes this a request.
        QTest::newRow("en, not this one but that one") << "Don't add Netflix, add Spotify for 10 USD" << true;
        // 别 negates in the row with 删 above, but 别忘了 means "don't forget" and so asks for the
        // change.
        QTest::newRow("zh, 别忘了添加") << "别忘了添加 Netflix 每月 15 美元" << true;
        QTest::newRow("de, a second clause") << "Lösche Spotify nicht, füge aber Netflix hinzu" << true;
        QTest::newRow("fr, plain request") << "Ajoute Netflix à 15 USD par mois" << true;
        QTest::newRow("ja, plain request") << "Netflixを追加して" << true;
        QTest::newRow("ko, plain request") << "넷플릭스 추가해 줘" << true;
    }
    void negated_requests()
    {
        QFETCH(QString, prompt);
        QFETCH(bool, change);
        QCOMPARE(prompt_requests_change(prompt), change);
        // The set of kinds must be empty exactly when no change is requested, so the rows check
        // both functions with one flag.
        QCOMPARE(requested_write_kinds(prompt).isEmpty(), !change);
    }

    // What an assistant turn offers to write. An offer to explain, to show
    // the way, or a closing "Anything else?" offers nothing.
    void proposals_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("kinds");
        // A price per month points to a plan, so create_transaction is not among the kinds. The
        // Chinese row without a period gives both.
        QTest::newRow("en, shall I add a monthly plan") << "Shall I add Netflix at 15.5 USD a month?"
                                                        << "add";
        // The question itself says just "it"; the monthly price that rules out a ledger entry
        // comes from the sentence before.
        QTest::newRow("en, the topic in the sentence before")
            << "Netflix costs 15.5 USD a month. Would you like me to add it?"
            << "add";
        // An address may be a server or a monitor target, so the ping target kinds are offered
        // along with add_server.
        QTest::newRow("en, a server") << "Do you want me to add the server 203.0.113.5?"
                                      << "add add_ping_target add_server set_ping_targets";
        QTest::newRow("en, a setting") << "Shall I turn on launch at startup?"
                                       << "update_app_settings";
        // "add a server" is present word for word, but it hangs on "know how to" and so is not
        // what is being offered.
        QTest::newRow("en, an offer to explain") << "Would you like to know how to add a server?"
                                                 << "";
        QTest::newRow("en, I can explain") << "I can explain how to add a server if you like."
                                           << "";
        // The first sentence tells the user what they can do. The closing question must not turn
        // its "change" into an offer.
        QTest::newRow("en, anything else") << "You can change the refresh interval in Settings. Anything else?"
                                           << "";
        QTest::newRow("en, a question back") << "Do you want to see last month too?"
                                             << "";
        // "changed" reports on what happened, and nothing in the turn asks for consent.
        QTest::newRow("en, the line of a turn before is no proposal") << "Netflix costs 15 USD.\n\nNothing was changed."
                                                                      << "";
        QTest::newRow("zh, 要我帮你添加吗") << "要我帮你添加 Netflix 吗？"
                                            << "add create_transaction";
        QTest::newRow("zh, an offer to explain") << "需要我解释一下怎么添加服务器吗？"
                                                 << "";
        // 月15ドル alone leaves a ledger entry possible, while 毎月 and プラン in the next row narrow it
        // to a plan.
        QTest::newRow("ja, しましょうか") << "Netflixを月15ドルで追加しましょうか？"
                                          << "add create_transaction";
        QTest::newRow("ja, a monthly plan") << "Netflixを毎月15ドルのプランとして追加しましょうか？"
                                            << "add";
        QTest::newRow("ja, an offer to explain") << "サーバーの追加方法を説明しましょうか？"
                                                 << "";
        QTest::newRow("ko, 할까요") << "넷플릭스를 매월 15달러로 추가할까요?"
                                    << "add";
        QTest::newRow("ko, an offer to explain") << "서버를 추가하는 방법을 설명해 드릴까요?"
                                                 << "";
        // The verb is joined to its pronoun in "j'ajoute" and must still be recognised.
        QTest::newRow("fr, veux-tu que") << "Veux-tu que j'ajoute Netflix à 15 USD par mois ?"
                                         << "add";
        QTest::newRow("fr, an offer to explain") << "Tu veux que je t'explique comment ajouter un serveur ?"
                                                 << "";
        // "hinzufügen" is the unsplit form of the verb that appears as "füge ... hinzu" in the
        // requests above.
        QTest::newRow("de, soll ich") << "Soll ich Netflix für 15 USD im Monat hinzufügen?"
                                      << "add";
        QTest::newRow("de, an offer to explain") << "Soll ich dir erklären, wie man einen Server hinzufügt?"
                                                 << "";
        QTest::newRow("es, puedo") << "¿Puedo añadir Netflix por 15 USD al mes?"
                                   << "add";
        QTest::newRow("es, an offer to explain") << "¿Quieres que te explique cómo añadir un servidor?"
                                                 << "";
    }
    void proposals()
    {
        QFETCH(QString, reply);
        QFETCH(QString, kinds);
        QCOMPARE(kinds_text(proposed_write_kinds(reply)), kinds);
        // A "yes" asks for exactly those writes, and for none after an offer of nothing.
        QCOMPARE(kinds_text(requested_write_kinds(QStringLiteral("yes"), reply)), kinds);
        // The yes/no answer must agree with the kinds: "yes" is a change just when the reply
        // proposed at least one write.
        QCOMPARE(prompt_requests_change(QStringLiteral("yes"), reply), !kinds.isEmpty());
    }

    // The agreements of the seven languages after an offer to explain.
    void agreement_to_an_explanation_asks_nothing_data()
    {
        // The answers carry polite additions and punctuation, such as "Oui, vas-y" or "Ja,
        // bitte!", so the result must stay empty for more than a bare "yes".
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("answer");
        QTest::newRow("en") << "Would you like to know how to add a server?"
                            << "yes";
        QTest::newRow("zh") << "需要我解释一下怎么添加服务器吗？"
                            << "好的";
        QTest::newRow("ja") << "サーバーの追加方法を説明しましょうか？"
                            << "はい、お願いします";
        QTest::newRow("ko") << "서버를 추가하는 방법을 설명해 드릴까요?"
                            << "네, 부탁해요";
        QTest::newRow("fr") << "Tu veux que je t'explique comment ajouter un serveur ?"
                            << "Oui, vas-y";
        QTest::newRow("de") << "Soll ich dir erklären, wie man einen Server hinzufügt?"
                            << "Ja, bitte!";
        QTest::newRow("es") << "¿Quieres que te explique cómo añadir un servidor?"
                            << "Sí, por favor";
        QTest::newRow("en, anything else") << "You can change the refresh interval in Settings. Anything else?"
                                           << "yes";
    }
    void agreement_to_an_explanation_asks_nothing()
    {
        QFETCH(QString, previous);
        QFETCH(QString, answer);
        // The answer is the prompt and the assistant's turn is the second argument. Swapped, the
        // call would judge the offer as if the user had written it.
        QVERIFY(!prompt_requests_change(answer, previous));
        QVERIFY(requested_write_kinds(answer, previous).isEmpty());
    }

    // The kinds of write a request asks for: what its verbs do and what it names.
    void requested_kinds_data()
    {
        // Expected sets are complete: a kind too many fails a row just as a missing one does.
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("kinds");
        QTest::newRow("a monthly plan") << "add Netflix 15.5 USD monthly"
                                        << "add";
        // Without a period or a topic the text fits a plan as well as a ledger entry, so both
        // kinds are allowed. "monthly" in the row before leaves just the plan.
        QTest::newRow("no topic: a plan or a ledger entry") << "Add lunch 35 CNY"
                                                            << "add create_transaction";
        QTest::newRow("money spent may be kept as a plan") << "记一笔：午饭花了 35 元"
                                                           << "add create_transaction";
        // A change can also mean a new state, so the kinds that settle, unsettle or resume come
        // with "update". Adding and deleting are not included.
        QTest::newRow("a change of a plan") << "Change Netflix to 20 USD a month"
                                            << "mark_unsettled settle_income uncancel update";
        // Removing a plan may be carried out as a cancellation, so both kinds are accepted.
        QTest::newRow("a removal") << "Delete the Gym plan"
                                   << "cancel delete";
        QTest::newRow("a server") << "Add my server 203.0.113.5 for 5 USD a month"
                                  << "add add_ping_target add_server set_ping_targets";
        // A monitor target may be a server, and a server's price is a plan.
        QTest::newRow("a monitor target") << "Can you add a ping target x.io?"
                                          << "add add_ping_target add_server set_ping_targets";
        // "turn off" names no setting by itself; "stay on top" is what ties it to the app
        // settings.
        QTest::newRow("a setting") << "turn off stay on top"
                                   << "update_app_settings";
        QTest::newRow("a setting, zh") << "把语言改成英文"
                                       << "update_app_settings";
        // "pay" does not make this a ledger entry or a plan; the reminder decides and gives a
        // single kind.
        QTest::newRow("a reminder") << "Remind me to pay the dentist on 2026-04-01"
                                    << "add_schedule_event";
        QTest::newRow("a prompt") << "Add a prompt for writing emails"
                                  << "add_prompt add_prompt_category toggle_prompt_favorite";
        // Naming servers is not enough: without a verb that asks for a change the set stays empty.
        QTest::newRow("a question") << "how many servers do I have?"
                                    << "";
    }
    void requested_kinds()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, kinds);
        QCOMPARE(kinds_text(requested_write_kinds(prompt)), kinds);
    }
};

QTEST_GUILESS_MAIN(TestChangeWording)
#include "test_change_wording.moc"
