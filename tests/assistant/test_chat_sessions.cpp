// The assistant's stored chats: titles, the limit of 24, what any stored
// value opens as, switching, new chats, deleting, the guards during a
// request, failed saves and the history popup.

#include "assistant/chat_sessions.h"
#include "assistant/composer_widgets.h"
#include "assistant/sessions_popup.h"
#include "assistant_window_fixture.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using namespace zorv::test;

namespace {

// Roles alternate from the user on. Without texts the chat gets an empty list of messages, not a
// missing one.
Json chat_json(const QString& id, const QString& updated, const QStringList& texts = {})
{
    Json messages = Json::array();
    bool user = true;
    for (const QString& text : texts) {
        messages.push_back({{"role", user ? "user" : "assistant"}, {"content", text.toStdString()}});
        user = !user;
    }
    return {{"id", id.toStdString()}, {"title", "t"}, {"updated_at", updated.toStdString()}, {"messages", messages}};
}

// Keeps the order of the list, so one comparison checks both which chats there are and how they
// are sorted.
QStringList ids(const QList<ChatSession>& sessions)
{
    QStringList out;
    for (const ChatSession& session : sessions)
        out << session.id;
    return out;
}

// Reads what was saved, not what the window holds in memory. A missing entry is passed on as null
// and gives an empty list, which the test of failed saves relies on.
QList<ChatSession> stored_sessions(const WindowFixture& f)
{
    return chat_sessions_from_json(f.stored.value("sessions", Json()));
}

}  // namespace

// No slot leaves anything behind for another: they share no fields and make their own window or
// popup. Tests that compare saved chats with the window's own list look at both sides, since a
// change may reach one and not the other.
class TestChatSessions : public QObject
{
    Q_OBJECT

private slots:
    void titles_data()
    {
        QTest::addColumn<QString>("first_user_message");
        QTest::addColumn<QString>("title");
        // The limit is 28 characters, cut without an ellipsis.
        QTest::newRow("forty letters") << QString(40, u'a') << QString(28, u'a');
        QTest::newRow("Chinese by characters")
            << u("我想看看这个月所有的订阅和服务器费用一共是多少钱以及下个月还要付多少")
            << u("我想看看这个月所有的订阅和服务器费用一共是多少钱以及下个");
        // One emoji takes two UTF-16 units in a QString. Cutting at 28 units would leave 14 of
        // them, so the limit has to count code points, and 28 emoji are 56 units long.
        QTest::newRow("emoji are one character each") << (u("😀").repeated(30)) << u("😀").repeated(28);
        QTest::newRow("trimmed") << u("  short  ") << u("short");
    }
    void titles()
    {
        QFETCH(QString, first_user_message);
        QFETCH(QString, title);
        // The title comes from the first user message that has text. The assistant's greeting and
        // the blank user message before it must both be passed over.
        const ChatHistory messages
            = {{u("assistant"), u("hello")}, {u("user"), u("  ")}, {u("user"), first_user_message}};
        QCOMPARE(chat_title_from_messages(messages, QStringLiteral("en")), title);
    }

    void untitled_chats_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("title");
        QTest::newRow("zh") << "zh" << u("新聊天");
        QTest::newRow("en") << "en"
                            << "New Chat";
        QTest::newRow("ja") << "ja" << u("新しいチャット");
    }
    void untitled_chats()
    {
        QFETCH(QString, lang);
        QFETCH(QString, title);
        // An assistant message alone gives no title, so the name for a new chat is used in the
        // language asked for.
        QCOMPARE(chat_title_from_messages({{u("assistant"), u("hi")}}, lang), title);
    }

    void any_stored_value_opens_data()
    {
        QTest::addColumn<QByteArray>("sessions");
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("chats");
        QTest::addColumn<int>("messages");
        // An object in place of the list is treated like no chats at all, and the window opens
        // with one new chat.
        QTest::newRow("not a list") << QByteArray("{\"a\": 1}") << "" << 1 << 0;
        QTest::newRow("empty list") << QByteArray("[]") << "x" << 1 << 0;
        // The number, the string and the null are dropped. The object stays as a chat although its
        // title is a number and it has no id. Of its messages the system role, the blank text and
        // the 7 are dropped, and " hi " is trimmed, which leaves one chat with one message.
        QTest::newRow("junk items and roles") << QByteArray(
            "[1, \"x\", null, {\"title\": 5, \"messages\": [{\"role\": \"system\", \"content\": \"s\"}, "
            "{\"role\": \"user\", \"content\": \"  \"}, {\"role\": \"user\", \"content\": \" hi \"}, "
            "7]}]") << "missing" << 1 << 1;
        // Both chats are kept, and the current one falls back to the first in the list.
        QTest::newRow("unknown current id") << QByteArray("[{\"id\": \"a\"}, {\"id\": \"b\"}]") << "zzz" << 2 << 0;
    }
    void any_stored_value_opens()
    {
        QFETCH(QByteArray, sessions);
        QFETCH(QString, current);
        QFETCH(int, chats);
        QFETCH(int, messages);
        WindowFixture f;
        f.stored["sessions"] = parse_json(sessions).value();
        f.stored["current_session_id"] = current.toStdString();
        f.make();
        QCOMPARE(int(f.window->sessions().size()), chats);
        // Whatever id was stored, the current chat ends up first in the list, so the two can be
        // compared directly.
        QCOMPARE(f.window->current_session_id(), f.window->sessions().constFirst().id);
        QCOMPARE(int(f.window->history().size()), messages);
        // A chat stored without an id has been given one by now; an empty current id could not be
        // found again later.
        QVERIFY(!f.window->current_session_id().isEmpty());
        if (messages)
            QCOMPARE(f.window->history().constFirst().content, QStringLiteral("hi"));
    }

    void twenty_five_chats_keep_the_newest_24()
    {
        WindowFixture f;
        Json sessions = Json::array();
        // c0 is current; c1..c24 older, c5 and c6 tied, c24 the oldest.
        sessions.push_back(chat_json("c0", "2026-01-01 00:00:00"));
        for (int i = 1; i <= 24; ++i) {
            // Number 6 borrows day 5, so c5 and c6 both get 2025-12-25. The others run down from
            // c1 on the 29th to c24 on the 6th.
            const int day = i == 6 ? 5 : i;
            // The day is padded to two digits, so c24 gets "06". Stamps in this form sort the same
            // way as text and as dates.
            sessions.push_back(chat_json(QStringLiteral("c%1").arg(i),
                QStringLiteral("2025-12-%1 08:00:00").arg(30 - day, 2, 10, QLatin1Char('0'))));
        }
        f.stored["sessions"] = sessions;
        f.stored["current_session_id"] = "c0";
        f.make();
        f.window->_persist_sessions();
        const QList<ChatSession> stored = stored_sessions(f);
        QCOMPARE(stored.size(), 24);
        QCOMPARE(stored.constFirst().id, QStringLiteral("c0"));
        // Saving stamps the current chat with the fixture's time, which replaces the stored stamp
        // from January.
        QCOMPARE(stored.constFirst().updated_at, QStringLiteral("2026-03-14 10:00:00"));
        QStringList expected = {QStringLiteral("c0")};
        for (int i = 1; i <= 23; ++i)
            expected << QStringLiteral("c%1").arg(i);
        // The tie tests that the sort is stable: with equal stamps the earlier order has to
        // survive.
        QCOMPARE(ids(stored), expected);  // c5 stays before c6, c24 is gone
    }

    void switching_and_new_chats()
    {
        WindowFixture f;
        f.stored["sessions"] = Json::array(
            {chat_json("a", "2026-03-10 09:00:00", {"hello", "hi"}), chat_json("b", "2026-03-09 09:00:00")});
        f.stored["current_session_id"] = "a";
        f.make();
        // Time moves on between the steps, so the chats get different stamps and the saved order
        // does not hang on ties.
        f.tick();
        // The id is trimmed before the lookup, so " b " finds chat b.
        f.window->_load_session(QStringLiteral(" b "));
        QCOMPARE(f.window->current_session_id(), QStringLiteral("b"));
        QVERIFY(f.window->history().isEmpty());
        QVERIFY(!f.window->conversation_expanded());
        QCOMPARE(stored_sessions(f).constFirst().id, QStringLiteral("b"));
        f.tick();
        f.window->_load_session(QStringLiteral("a"));
        // Switching to a chat with messages expands the area, while the empty chat b left it
        // collapsed.
        QVERIFY(f.window->conversation_expanded());
        QCOMPARE(f.window->history().size(), 2);

        // An id that matches no chat leaves the current one in place.
        f.window->_load_session(QStringLiteral("nobody"));
        QCOMPARE(f.window->current_session_id(), QStringLiteral("a"));

        // Each press adds another empty chat.
        f.tick();
        f.window->_start_new_chat();
        f.tick();
        f.window->_start_new_chat();
        QCOMPARE(f.window->sessions().size(), 4);
        QVERIFY(f.window->history().isEmpty());
        // A hidden window cannot hold the focus, so the check on the composer applies only when
        // the window is shown.
        QVERIFY(f.window->composer()->hasFocus() || !f.window->isVisible());
        const QList<ChatSession> stored = stored_sessions(f);
        QCOMPARE(stored.size(), 4);
        QCOMPARE(stored.constFirst().title, QStringLiteral("New Chat"));
        // Empty chats are saved too and both new ones lead the list, with the chat that was
        // current before them third.
        QCOMPARE(stored.at(1).title, QStringLiteral("New Chat"));
        QCOMPARE(stored.at(2).id, QStringLiteral("a"));
        // The stored title was "t". Saving derived a new one from the chat's first user message.
        QCOMPARE(stored.at(2).title, QStringLiteral("hello"));
    }

    void deleting_data()
    {
        QTest::addColumn<QStringList>("chats");
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<int>("left");
        QTest::addColumn<QString>("current");  // empty: a new chat
        // One chat is left even here, because a fresh one takes the place of the last chat
        // deleted.
        QTest::newRow("the only chat") << QStringList {"a"} << "a" << 1 << "";
        QTest::newRow("the current chat") << QStringList {"a", "b"} << "a" << 1 << "b";
        QTest::newRow("another chat") << QStringList {"a", "b"} << "b" << 1 << "a";
        // A blank id names no chat, so both stay and the current one does not change.
        QTest::newRow("blank id") << QStringList {"a", "b"} << "  " << 2 << "a";
    }
    void deleting()
    {
        QFETCH(QStringList, chats);
        QFETCH(QString, deleted);
        QFETCH(int, left);
        QFETCH(QString, current);
        WindowFixture f;
        Json sessions = Json::array();
        // The question contains the chat's id, so the history shows whether the messages were
        // really switched along with the current id.
        for (const QString& id : chats)
            sessions.push_back(chat_json(id, "2026-03-01 09:00:00", {id + u(" question"), u("answer")}));
        f.stored["sessions"] = sessions;
        f.stored["current_session_id"] = "a";
        f.make();
        f.window->_delete_session(deleted);
        QCOMPARE(int(f.window->sessions().size()), left);
        if (current.isEmpty()) {
            // The replacement must have an id of its own; reusing the deleted one would make the
            // new chat look like the old.
            QVERIFY(!chats.contains(f.window->current_session_id()));
            QVERIFY(f.window->history().isEmpty());
        } else {
            QCOMPARE(f.window->current_session_id(), current);
            QCOMPARE(f.window->history().constFirst().content, current + u(" question"));
        }
        // The deletion is saved at once, so the chat does not come back at the next start.
        QCOMPARE(stored_sessions(f).size(), left);
        QCOMPARE(stored_sessions(f).constFirst().id, f.window->current_session_id());
    }

    void chats_stay_put_during_a_request()
    {
        WindowFixture f;
        // Without an answer the window stays busy, so every call below meets the guard.
        f.provider.respond(FakeResponse::never_answer());
        f.stored["sessions"]
            = Json::array({chat_json("a", "2026-03-10 09:00:00"), chat_json("b", "2026-03-09 09:00:00")});
        f.stored["current_session_id"] = "a";
        f.make();
        f.send(QStringLiteral("hello"));
        QVERIFY(f.window->is_busy());
        f.window->_load_session(QStringLiteral("b"));
        f.window->_start_new_chat();
        f.window->_delete_session(QStringLiteral("a"));
        // Chat b takes no part in the request, yet deleting it is refused as well: the whole list
        // is locked, not just the current chat.
        f.window->_delete_session(QStringLiteral("b"));
        QCOMPARE(f.window->current_session_id(), QStringLiteral("a"));
        QCOMPARE(f.window->sessions().size(), 2);
        // The one message is the user's own, added when it was sent.
        QCOMPARE(f.window->history().size(), 1);
        // Choosing in the popup still closes it.
        f.window->_show_history_menu();
        f.window->_on_session_selected(QStringLiteral("b"));
        // The popup closes before the guard has its say, so the user is not left with an open list
        // that does not react.
        QVERIFY(!f.window->sessions_dialog()->isVisible());
        QCOMPARE(f.window->current_session_id(), QStringLiteral("a"));
    }

    void failed_save_is_logged_and_written_by_the_next()
    {
        WindowFixture f;
        f.make();
        f.refuse_saves = true;
        f.window->_append_message(QStringLiteral("user"), QStringLiteral("remember this"), true);
        bool logged = false;
        for (const LogLine& entry : read_ai_log())
            logged = logged || entry.event == u"chat_save_failed";
        QVERIFY(logged);
        // A refused save leaves the stored settings untouched, with no half-written chat in them.
        QVERIFY(stored_sessions(f).isEmpty());
        f.refuse_saves = false;
        f.window->_append_message(QStringLiteral("assistant"), QStringLiteral("noted"), true);
        const QList<ChatSession> stored = stored_sessions(f);
        QCOMPARE(stored.size(), 1);
        // The first message stayed in memory when its save failed. The next save writes the whole
        // chat, so both messages arrive.
        QCOMPARE(stored.constFirst().messages.size(), 2);
    }

    // ---- the history popup --------------------------------------------------------------------

    void popup_rows_and_fade_for_new_ids_only()
    {
        AISessionsDialog popup(QStringLiteral("zh"));
        // This empty fill matters for the fade check further down: it makes the next call the
        // second fill, and just the first one skips the fade.
        popup.set_sessions({}, QString());
        QVERIFY(popup.empty_label()->isVisibleTo(&popup));
        QCOMPARE(popup.empty_label()->text(), u("还没有历史会话"));

        ChatSession a {QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("2026-03-14 10:00:00"), {}};
        // With neither title nor stamp, the row falls back to the name for a new chat and leaves
        // out the second line.
        ChatSession b {QStringLiteral("b"), QString(), QString(), {}};
        popup.set_sessions({a, b}, QStringLiteral("a"));
        QVERIFY(!popup.empty_label()->isVisibleTo(&popup));
        QCOMPARE(popup.rows().size(), 2);
        // Filled before, but with nothing: these ids are new.
        QCOMPARE(popup.faded_in_ids(), (QStringList {"a", "b"}));
        auto* open_a = popup.rows().at(0)->findChild<QPushButton*>(QStringLiteral("AISessionOpen"));
        auto* open_b = popup.rows().at(1)->findChild<QPushButton*>(QStringLiteral("AISessionOpen"));
        QCOMPARE(open_a->text(), QStringLiteral("Alpha\n2026-03-14 10:00:00"));
        QVERIFY(open_a->isChecked());
        QCOMPARE(open_b->text(), u("新聊天"));
        QVERIFY(!open_b->isChecked());

        ChatSession c {QStringLiteral("c"), QStringLiteral("Gamma"), QString(), {}};
        // Rows a and b were there before, so c is the one new id, although all three are passed
        // again and the order has changed.
        popup.set_sessions({c, a, b}, QStringLiteral("c"));
        QCOMPARE(popup.faded_in_ids(), QStringList {"c"});

        QSignalSpy selected(&popup, &AISessionsDialog::session_selected);
        QSignalSpy deleted(&popup, &AISessionsDialog::session_deleted);
        // The rows are read anew after the refill. They now stand as c, a, b, so index 1 is chat
        // a.
        popup.rows().at(1)->findChild<QPushButton*>(QStringLiteral("AISessionDelete"))->click();
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted.constFirst().at(0).toString(), QStringLiteral("a"));
        popup.rows().at(2)->findChild<QPushButton*>(QStringLiteral("AISessionOpen"))->click();
        QCOMPARE(selected.count(), 0);  // after the pulse
        // Opening is announced after a short effect on the row, so the signal is waited for, while
        // the delete signal above came within the click.
        QTRY_COMPARE(selected.count(), 1);
        QCOMPARE(selected.constFirst().at(0).toString(), QStringLiteral("b"));
    }

    void first_fill_plays_no_fade()
    {
        AISessionsDialog popup(QStringLiteral("en"));
        popup.set_sessions({{QStringLiteral("a"), QStringLiteral("A"), QString(), {}}}, QStringLiteral("a"));
        // On the first fill every id is new, and fading them all in would add nothing to the
        // popup's own appearance, so the list stays empty.
        QVERIFY(popup.faded_in_ids().isEmpty());
    }

    void popup_placement_data()
    {
        QTest::addColumn<QPoint>("anchor_at");  // from the available area's top left
        QTest::addColumn<bool>("above");
        QTest::addColumn<bool>("pushed_left");
        QTest::newRow("room above") << QPoint(100, 500) << true << false;
        QTest::newRow("no room above") << QPoint(100, 40) << false << false;
        QTest::newRow("at the right edge") << QPoint(-40, 500) << true << true;  // 40 px from the right
    }
    void popup_placement()
    {
        QFETCH(QPoint, anchor_at);
        QFETCH(bool, above);
        QFETCH(bool, pushed_left);
        QWidget host;
        const QRect area = host.screen()->availableGeometry();
        // The host covers the available area, so the positions in the rows can be read as
        // distances from its edges.
        host.setGeometry(area);
        auto* anchor = new QPushButton(QStringLiteral("x"), &host);
        // A negative x counts from the right edge: in an area 800 px wide, -40 becomes 760.
        const int x = anchor_at.x() < 0 ? area.width() + anchor_at.x() : anchor_at.x();
        anchor->setGeometry(x, anchor_at.y(), 30, 24);
        host.show();
        AISessionsDialog popup(QStringLiteral("en"));
        // Shown before it is placed, because the position depends on the size of its frame.
        popup.show();
        popup._position_near(anchor);
        const QPoint a = anchor->mapToGlobal(QPoint(0, 0));
        const int w = popup.frameGeometry().width();
        const int h = popup.frameGeometry().height();
        // The popup lines up with the button's left edge. If it would run off the screen, it moves
        // left until 12 px remain to the right edge.
        const int want_x = pushed_left ? area.right() - w - 12 : a.x();
        // Above the button the gap is 10 px. Without that room it goes below: for a button at y =
        // 40 with a height of 24, that is 40 + 24 + 10 = 74, held 12 px above the bottom edge.
        const int want_y = above ? a.y() - h - 10 : std::min(a.y() + 24 + 10, area.bottom() - h - 12);
        QCOMPARE(popup.frameGeometry().topLeft(), QPoint(want_x, want_y));
    }

    void opening_the_popup_moves_the_current_chat_first()
    {
        WindowFixture f;
        f.stored["sessions"]
            = Json::array({chat_json("new", "2026-03-13 09:00:00"), chat_json("old", "2026-03-01 09:00:00", {"q"})});
        // The current chat is the one with the older stamp, so the stored order alone would put it
        // second.
        f.stored["current_session_id"] = "old";
        f.make();
        f.window->_show_history_menu();
        // Opening the popup saves first, which stamps the current chat with the present time and
        // moves it ahead of "new", so the list shown is already in the saved order.
        QCOMPARE(ids(stored_sessions(f)), (QStringList {"old", "new"}));
        QVERIFY(f.window->sessions_dialog()->isVisible());
        QCOMPARE(f.window->sessions_dialog()->rows().size(), 2);
        f.window->_show_history_menu();  // a second press hides it
        QVERIFY(!f.window->sessions_dialog()->isVisible());
    }
};

QTEST_MAIN(TestChatSessions)
#include "test_chat_sessions.moc"
