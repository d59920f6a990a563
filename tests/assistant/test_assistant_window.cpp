// The assistant window's frame, composer, conversation area and provider
// menu: placement, presses outside, Escape, the close request, the composer's
// height and state, the three conversation states, links, the menu and the
// model lists behind it.

#include "assistant/activity_transcript.h"
#include "assistant/ai_chat_settings.h"
#include "assistant/composer_widgets.h"
#include "assistant/sessions_popup.h"
#include "assistant_window_fixture.h"
#include "fake_compositor.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>

using namespace zorv;
using namespace zorv::test;

namespace {

// Counts the key presses that reach an object.
class KeyCounter final : public QObject
{
public:
    // One press adds one. QTest::keyClick() also sends a release, which the type check leaves out,
    // so a single click counts once.
    int escapes = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The type is tested before the cast, because the static_cast is only valid once the event
        // is known to be a key event.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            ++escapes;
        // False lets the event go on to the watched object, so counting does not change what the
        // test observes.
        return false;
    }
};

// Starts the opening and runs the event loop until the window is both visible and at rest.
// Visibility alone is not enough, since position and opacity may still be on their way. After 3
// seconds it gives up and returns false, so callers wrap it in QVERIFY.
bool open_and_settle(FinanceAIDialog* window)
{
    window->open_animated();
    return QTest::qWaitFor([window] { return window->isVisible() && !window->is_animating(); }, 3000);
}

// Waits for a close that the caller has already set off; it starts none itself. A window that is
// hidden and idle passes at once, so a test that must prove a close began checks is_animating()
// first.
bool closed(FinanceAIDialog* window)
{
    return QTest::qWaitFor([window] { return !window->isVisible() && !window->is_animating(); }, 3000);
}

// Builds one chat in the stored form. Roles alternate from the user on, so {"hello", "Hi there"}
// becomes a user message and then an assistant message.
Json stored_chat(const char* id, const char* updated, std::initializer_list<const char*> texts)
{
    Json messages = Json::array();
    bool user = true;
    for (const char* text : texts) {
        messages.push_back({{"role", user ? "user" : "assistant"}, {"content", text}});
        user = !user;
    }
    return {{"id", id}, {"title", "t"}, {"updated_at", updated}, {"messages", messages}};
}

// Collects the actions one level down, inside the submenus. Top-level entries without a submenu
// are skipped, so a menu holding just a hint yields an empty list.
QList<QAction*> model_actions(QMenu* menu)
{
    QList<QAction*> actions;
    for (QAction* action : menu->actions()) {
        if (action->menu())
            actions << action->menu()->actions();
    }
    return actions;
}

}  // namespace

// Qt Test runs the private slots as tests and feeds a slot from the one with the same name and the
// suffix _data. The slots share no fields and build their own objects, so their order does not
// matter. Stored settings are prepared before make(), because the window starts from them; a later
// change needs a refresh, as in composer_state().
class TestAssistantWindow : public QObject
{
    Q_OBJECT

private slots:
    // ---- placement and visibility ---------------------------------------------------------------

    void placement_data()
    {
        // The last row reaches the lower bound of the formula. The composer box alone is at least
        // 78 px high, so on a screen starting at 0, with an unframed page, 99 - h - 26 is negative
        // and the top margin of 12 wins.
        QTest::addColumn<QRect>("page");
        QTest::newRow("well inside") << QRect(40, 30, 700, 520);
        QTest::newRow("past the right and bottom edges") << QRect(500, 400, 700, 520);
        QTest::newRow("tiny at the top left") << QRect(0, 0, 300, 100);
    }
    void placement()
    {
        QFETCH(QRect, page);
        WindowFixture f;
        f.page.setGeometry(page);
        f.page.show();
        f.make();
        const QRect a = f.page.frameGeometry();
        const QRect v = f.page.screen()->availableGeometry();
        const int w = f.window->width();
        const int h = f.window->height();
        // The window hangs 24 px inside the page's right edge but stays 12 px inside the screen.
        // With w = 500 and a page ending at 1199, a screen ending at 1279 gives min(675, 767) =
        // 675, and one ending at 799 gives min(675, 287) = 287. The outer max comes last, so the
        // left margin wins when both cannot hold.
        const int x = std::max(v.left() + 12, std::min(a.right() - w - 24, v.right() - w - 12));
        // The same rule vertically, with 26 px to the page's bottom edge instead of 24.
        const int y = std::max(v.top() + 12, std::min(a.bottom() - h - 26, v.bottom() - h - 12));
        QCOMPARE(f.window->_popup_target_pos(), QPoint(x, y));
        QVERIFY(open_and_settle(f.window));
        // Once the opening is over, neither the slide nor the fade may have stopped short: the
        // window sits exactly on its target at full opacity.
        QCOMPARE(f.window->pos(), f.window->_popup_target_pos());
        QCOMPARE(f.window->windowOpacity(), 1.0);
    }

    // Without a compositor the window has no see-through margin and its
    // corners and the gaps between its cards are the assistant's own colour.
    void opaque_without_a_compositor()
    {
        // Declared before the fixture, so that it is in place when the window is built and is
        // destroyed after it.
        test::FakeCompositor desktop(false);
        WindowFixture f;
        f.page.show();
        f.make();
        QVERIFY(open_and_settle(f.window));
        QCOMPARE(f.window->layout()->contentsMargins(), QMargins());
        // Pixel (0, 0) lies in the outermost corner, where a missing background would show first.
        QCOMPARE(f.window->grab().toImage().pixelColor(0, 0), QColor(0x24, 0x22, 0x1f));
        desktop.set_running(true);
        // The window stays open while the compositor appears. It has to take up the 8 px margin
        // and the transparent corner without being reopened.
        desktop.refresh();
        QCOMPARE(f.window->layout()->contentsMargins(), QMargins(8, 8, 8, 8));
        QCOMPARE(f.window->grab().toImage().pixelColor(0, 0).alpha(), 0);
    }

    void open_on_a_shown_window_and_close_on_a_hidden_one()
    {
        WindowFixture f;
        f.page.show();
        f.make();
        // Closing a hidden window must do nothing. If it started an animation, the window would
        // count as busy closing when the next opening begins.
        f.window->close_animated();
        QVERIFY(!f.window->isVisible());
        QVERIFY(!f.window->is_animating());
        QVERIFY(open_and_settle(f.window));
        // Moves the window 30 px off its place, so that the next open has something to correct.
        // Without this the position check below would pass even if the call did nothing.
        f.window->move(f.window->pos() + QPoint(30, 0));
        f.window->open_animated();
        // On a window already shown, opening puts it back in place at once instead of playing the
        // animation again.
        QVERIFY(!f.window->is_animating());
        QCOMPARE(f.window->pos(), f.window->_popup_target_pos());
        f.window->close_animated();
        QVERIFY(f.window->is_animating());
        QVERIFY(closed(f.window));
        // Full opacity is restored after hiding, so a closing fade leaves no trace for whoever
        // shows the window next.
        QCOMPARE(f.window->windowOpacity(), 1.0);
    }

    void close_request_and_reject_keep_the_window_data()
    {
        QTest::addColumn<bool>("by_reject");
        QTest::newRow("system close") << false;
        QTest::newRow("reject") << true;
    }
    // Both ways out must lead into the animated close. QDialog would otherwise finish on reject()
    // and hide at once, so the test checks that finished is not emitted and that the animation
    // runs.
    void close_request_and_reject_keep_the_window()
    {
        QFETCH(bool, by_reject);
        WindowFixture f;
        f.page.show();
        f.make();
        QSignalSpy finished(f.window, &QDialog::finished);
        QSignalSpy visibility(f.window, &FinanceAIDialog::visibility_changed);
        QVERIFY(open_and_settle(f.window));
        // Counted after the opening has settled, so that saves made while opening cannot satisfy
        // the check after the close.
        const int saves = f.saves;
        if (by_reject)
            f.window->reject();
        else
            f.window->close();
        QVERIFY(f.window->is_animating());
        QVERIFY(closed(f.window));
        QCOMPARE(finished.count(), 0);
        QVERIFY(f.saves > saves);  // the chats were saved on hiding
        // The spy was listening during the opening as well, so the last signal is the one that
        // tells of the close.
        QCOMPARE(visibility.constLast().at(0).toBool(), false);
        QVERIFY(open_and_settle(f.window));  // the same window opens again
    }

    void press_outside_dismisses_and_still_arrives()
    {
        WindowFixture f;
        auto* other = new QPushButton(QStringLiteral("other"), &f.page);
        other->setGeometry(300, 40, 80, 30);
        f.page.show();
        f.make();
        QVERIFY(open_and_settle(f.window));

        // Inside the window and on the "AI" button: nothing happens.
        QTest::mouseClick(f.window->conversation_card(), Qt::LeftButton);
        // A QPushButton clicks on the left button only, so a right press tests the exemption of
        // the "AI" button without setting off the button's own action.
        QTest::mouseClick(f.ai_button, Qt::RightButton);
        QVERIFY(!f.window->is_animating());
        QVERIFY(f.window->isVisible());

        // The clicked signal needs both press and release to arrive, so a count of 1 shows that
        // dismissing the window did not swallow the press.
        QSignalSpy clicked(other, &QPushButton::clicked);
        QTest::mouseClick(other, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        // Checked straight after the click, which shows that the press itself began the close and
        // no later event did.
        QVERIFY(f.window->is_animating());
        QVERIFY(closed(f.window));
    }

    void history_popup_counts_as_inside()
    {
        WindowFixture f;
        auto* other = new QPushButton(QStringLiteral("other"), &f.page);
        other->setGeometry(300, 40, 80, 30);
        f.page.show();
        f.make();
        QVERIFY(open_and_settle(f.window));
        // The popup is a window of its own, outside the assistant's rectangle. A test of position
        // alone would take a press on it for one outside.
        f.window->_show_history_menu();
        AISessionsDialog* popup = f.window->sessions_dialog();
        QVERIFY(popup && popup->isVisible());
        QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(popup->isVisible());
        QVERIFY(f.window->isVisible() && !f.window->is_animating());

        QTest::mouseClick(other, Qt::LeftButton);
        // One press dismisses both. The popup is gone at once, while the window still has its
        // closing animation to play, hence the wait on the next line.
        QVERIFY(!popup->isVisible());
        QVERIFY(closed(f.window));
    }

    void escape_closes_and_reaches_nobody()
    {
        WindowFixture f;
        auto* field = new QLineEdit(&f.page);
        KeyCounter counter;
        // The filter sits on the field, so a count of 0 means the key was taken before it was
        // delivered there, not merely ignored by the field.
        field->installEventFilter(&counter);
        f.page.show();
        f.make();
        QVERIFY(open_and_settle(f.window));
        // The key goes to a field of the page rather than to the assistant, so Escape must work
        // wherever the typing happens.
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(counter.escapes, 0);
        QVERIFY(closed(f.window));
        // Hidden, the window leaves Escape alone.
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(counter.escapes, 1);
    }

    void menus_and_modal_dialogs_keep_the_window_open()
    {
        WindowFixture f;
        auto* other = new QPushButton(QStringLiteral("other"), &f.page);
        other->setGeometry(300, 40, 80, 30);
        f.page.show();
        f.make();
        QVERIFY(open_and_settle(f.window));

        // Declared after the fixture, so it is destroyed before its parent page and removes itself
        // from the page's children. The same holds for the menu below.
        QDialog modal(&f.page);
        modal.setModal(true);
        modal.show();
        QTest::mouseClick(other, Qt::LeftButton);
        QTest::keyClick(&modal, Qt::Key_Escape);
        QVERIFY(f.window->isVisible() && !f.window->is_animating());
        // Escape rejects a QDialog by default, which may have hidden it already. Hiding it here
        // makes sure the menu half of the test starts without a modal dialog.
        modal.hide();

        QMenu menu(&f.page);
        menu.addAction(QStringLiteral("one"));
        menu.popup(QPoint(10, 10));
        // popup() returns without waiting for the menu, unlike exec(). The press must not be sent
        // until the menu is the active popup, or it would test an ordinary press outside.
        QTRY_VERIFY(QApplication::activePopupWidget() == &menu);
        QTest::mouseClick(other, Qt::LeftButton);
        QVERIFY(f.window->isVisible() && !f.window->is_animating());
        menu.close();
    }

    // ---- the conversation area ------------------------------------------------------------------

    void empty_chat_shows_the_invitation()
    {
        WindowFixture f(QStringLiteral("ja"));
        f.make();
        // This window is not shown, so isVisible() would be false for its children. isVisibleTo()
        // asks whether they would show if the window did.
        QVERIFY(f.window->conversation_card()->isVisibleTo(f.window));
        QVERIFY(f.window->conversation_empty_label()->isVisibleTo(f.window));
        QCOMPARE(f.window->conversation_empty_label()->text(), u("新しい会話を開始"));
        // With no messages there is nothing to expand, so the invitation stands without the
        // toggle.
        QVERIFY(!f.window->conversation_toggle()->isVisibleTo(f.window));
    }

    void restored_chat_opens_collapsed_and_expands()
    {
        WindowFixture f;
        // Stored before make(), because the chat to restore is picked while the window is built.
        f.stored["sessions"] = Json::array({stored_chat("c1", "2026-03-13 09:00:00", {"hello", "Hi there"})});
        f.stored["current_session_id"] = "c1";
        f.make();
        // A restored chat is the third state: there are messages, so the toggle is offered, but
        // the card stays hidden and the window keeps the height of an empty one.
        QVERIFY(!f.window->conversation_card()->isVisibleTo(f.window));
        QVERIFY(f.window->conversation_toggle()->isVisibleTo(f.window));
        QCOMPARE(f.window->conversation_toggle()->toolTip(), QStringLiteral("Expand messages"));
        QCOMPARE(f.window->height(), FinanceAIDialog::EMPTY_H);
        // Already drawn for when it is expanded.
        QVERIFY(f.window->conversation_browser()->toPlainText().contains(QStringLiteral("Hi there")));
        // Toggled twice, to show that collapsing returns to exactly EMPTY_H and not to some height
        // left over from the expanded layout.
        f.window->_toggle_conversation();
        QCOMPARE(f.window->height(), FinanceAIDialog::FULL_H);
        QVERIFY(f.window->conversation_card()->isVisibleTo(f.window));
        QCOMPARE(f.window->conversation_toggle()->toolTip(), QStringLiteral("Collapse messages"));
        f.window->_toggle_conversation();
        QCOMPARE(f.window->height(), FinanceAIDialog::EMPTY_H);
    }

    // Shrinking, the window takes the empty size again, not the room of what it hid.
    void new_chat_shrinks_back_to_the_empty_size()
    {
        WindowFixture f;
        f.page.show();
        f.make();
        QVERIFY(open_and_settle(f.window));
        const int empty = f.window->height();
        f.window->_append_message(QStringLiteral("user"), QStringLiteral("hello"), true);
        // Appending leaves the area collapsed, so one toggle is what brings the window to FULL_H.
        f.window->_toggle_conversation();
        QCOMPARE(f.window->height(), FinanceAIDialog::FULL_H);
        f.window->_start_new_chat();
        // The new height may take some turns of the event loop, so it is waited for. The target
        // position hangs from the page's bottom edge and depends on the height: a window 100 px
        // shorter belongs 100 px lower, which the next line checks.
        QTRY_COMPARE(f.window->height(), empty);
        QCOMPARE(f.window->pos(), f.window->_popup_target_pos());
    }

    void first_message_ends_expanded()
    {
        WindowFixture f;
        f.provider.reply(QStringLiteral("{\"final\": \"Hello!\"}"));
        f.make();
        // Appending a message to an empty chat alone would not expand it.
        f.send(QStringLiteral("hi"));
        // Checked before waiting for the reply, so the expansion must come from sending. The
        // second height check then shows that the answer does not collapse the area again.
        QVERIFY(f.window->conversation_expanded());
        QCOMPARE(f.window->height(), FinanceAIDialog::FULL_H);
        QVERIFY(f.wait_idle());
        QCOMPARE(f.window->height(), FinanceAIDialog::FULL_H);
    }

    void only_the_activity_link_does_anything()
    {
        WindowFixture f;
        // A refused request still leaves steps to look at, so the activity link has something to
        // unfold.
        f.provider.fail(401, "{\"error\": {\"message\": \"Invalid API key\"}}");
        f.make();
        f.send(QStringLiteral("hi"));
        QVERIFY(f.wait_idle());
        // The view may lag behind the messages. Flushing draws what is pending, so the text kept
        // for comparison is complete.
        f.window->flush_conversation_view();
        const QString before = f.window->conversation_browser()->toPlainText();
        // The signal is emitted by hand, so the handler is tested with addresses that no message
        // has to contain. Both a web address and a local file must leave the view as it was.
        emit f.window->conversation_browser()->anchorClicked(QUrl(QStringLiteral("https://example.com/")));
        emit f.window->conversation_browser()->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
        f.window->flush_conversation_view();
        QVERIFY(!f.window->activity_expanded());
        QCOMPARE(f.window->conversation_browser()->toPlainText(), before);
        // With openLinks on, QTextBrowser would follow a clicked link by itself and replace the
        // conversation, whatever the handler decides.
        QVERIFY(!f.window->conversation_browser()->openLinks());

        emit f.window->conversation_browser()->anchorClicked(QUrl(QStringLiteral("activity:toggle")));
        f.window->flush_conversation_view();
        QVERIFY(f.window->activity_expanded());
        QVERIFY(f.window->conversation_browser()->toPlainText().contains(QStringLiteral("Steps")));
        emit f.window->conversation_browser()->anchorClicked(QUrl(QStringLiteral("activity:toggle")));
        // The flag turns back without a flush, as it changes with the click and not with the
        // drawing.
        QVERIFY(!f.window->activity_expanded());
    }

    // A reply that is huge or full of markup stays one escaped message.
    void hostile_replies_stay_text()
    {
        WindowFixture f;
        // The link in the markup uses the one address the window acts on, so if it were rendered
        // as a link, a reply could work the window's controls.
        const QString markup = QStringLiteral("<script>alert(1)</script><a href=\"activity:toggle\">x</a>");
        const QString huge = QString(200000, u'x');
        f.make();
        f.window->_append_message(QStringLiteral("assistant"), markup, true);
        f.window->_append_message(QStringLiteral("assistant"), huge, true);
        f.window->flush_conversation_view();
        // Parsed as HTML, the tags would vanish from the plain text. Finding them letter for
        // letter shows they were escaped, and the long text shows that nothing was cut.
        const QString shown = f.window->conversation_browser()->toPlainText();
        QVERIFY(shown.contains(markup));
        QVERIFY(shown.contains(huge));
        // The markup is no link.
        bool link = false;
        // Anchors are a property of the text fragments inside a block, so both levels are walked.
        // The plain text alone could not tell a link from its label.
        for (QTextBlock block = f.window->conversation_browser()->document()->begin(); block.isValid();
             block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it)
                link = link || it.fragment().charFormat().isAnchor();
        }
        QVERIFY(!link);
    }

    // ---- the composer -------------------------------------------------------------------------

    void composer_keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("submits");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << true;
        QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false;
    }
    void composer_keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, submits);
        ComposerEdit edit;
        edit.setPlainText(QStringLiteral("ab"));
        // setPlainText() leaves the cursor at the start. Without this move, Shift+Return would
        // give a line break before "ab" instead of after it.
        edit.moveCursor(QTextCursor::End);
        QSignalSpy spy(&edit, &ComposerEdit::submit_requested);
        QTest::keyClick(&edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(spy.count(), submits ? 1 : 0);
        // Submitting leaves the text in place, so emptying the editor is up to whoever handles the
        // signal. A break from Shift+Return may be a line separator inside the document, which
        // toPlainText() returns as a newline.
        QCOMPARE(edit.toPlainText(), submits ? QStringLiteral("ab") : QStringLiteral("ab\n"));
    }

    void composer_height_follows_the_text()
    {
        WindowFixture f;
        f.make();
        ComposerEdit* composer = f.window->composer();
        // A fixed width keeps the short lines from wrapping, so the content height depends on
        // their number.
        composer->resize(470, composer->height());
        // The row of buttons is as high as its tallest button. Taking that from the size hints
        // keeps the test independent of font and style.
        const int row = std::max({f.window->history_button()->sizeHint().height(),
            f.window->new_chat_button()->sizeHint().height(), f.window->provider_button()->sizeHint().height(),
            f.window->settings_button()->sizeHint().height(), f.window->send_button()->sizeHint().height()});
        int previous = 0;
        // The counts must rise, since every height is compared with the one before it.
        for (int lines : {1, 2, 3, 5, 12}) {
            QStringList text;
            for (int i = 0; i < lines; ++i)
                text << QStringLiteral("line %1").arg(i);
            composer->setPlainText(text.join(u'\n'));
            // The text gets 12 px extra and the result is held between 50 and 96. Content of 30 px
            // gives 42 and so 50, 60 px gives 72, and 200 px gives 96.
            const int expected = std::max(50, std::min(composer->content_height() + 12, 96));
            QCOMPARE(composer->height(), expected);
            // From top to bottom: 10 px margin, composer, 8 px gap, button row, 10 px margin. A
            // composer of 50 over a row of 30 makes 108.
            QCOMPARE(f.window->input_box()->height(), 10 + expected + 8 + row + 10);
            QVERIFY(composer->height() >= previous);
            previous = composer->height();
        }
        QCOMPARE(previous, 96);
        // Going from the limit straight back to one letter shows that the height also shrinks and
        // does not merely grow.
        composer->setPlainText(QStringLiteral("x"));
        QCOMPARE(composer->height(), 50);
    }

    void composer_state_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("text");
        QTest::newRow("ready, idle, blank") << true << false << false;
        QTest::newRow("ready, idle, text") << true << false << true;
        QTest::newRow("ready, busy, text") << true << true << true;
        QTest::newRow("not ready, idle, text") << false << false << true;
        QTest::newRow("not ready, busy, text") << false << true << true;
    }
    void composer_state()
    {
        QFETCH(bool, ready);
        QFETCH(bool, busy);
        QFETCH(bool, text);
        WindowFixture f;
        // The request stays open, so the busy state lasts until the test ends and no answer can
        // change it midway.
        f.provider.respond(FakeResponse::never_answer());
        f.make();
        // The message goes out while the provider is still usable and the key is blanked
        // afterwards. That order is what makes the row "not ready, busy" reachable.
        if (busy) {
            f.send(QStringLiteral("start"));
            QVERIFY(f.window->is_busy());
        }
        if (!ready) {
            f.local_entry()["api_key"] = "";
            f.window->_refresh_provider();
        }
        // Three spaces stand for blank: the composer is not empty, yet there is nothing to send.
        f.window->composer()->setPlainText(text ? QStringLiteral("hello") : QStringLiteral("   "));

        QCOMPARE(f.window->composer()->isEnabled(), ready);
        // Busy makes the composer read-only but leaves it enabled; a provider that is not ready
        // also disables it. In the row "ready, busy, text" it is therefore enabled, read-only, and
        // its send button is off.
        QCOMPARE(f.window->composer()->isReadOnly(), busy || !ready);
        QCOMPARE(f.window->send_button()->isEnabled(), ready && !busy && text);
        QCOMPARE(f.window->send_button()->fill_colour(),
            ready && !busy && text ? QColor(0xff, 0xff, 0xff) : QColor(0x3a, 0x3a, 0x3a));
        QCOMPARE(f.window->provider_button()->text(),
            ready ? QStringLiteral("Local: test-model") : QStringLiteral("Provider Not Ready"));
        QCOMPARE(f.window->provider_button()->toolTip(), f.window->provider_button()->text());
        QCOMPARE(f.window->composer()->placeholderText(),
            ready ? QStringLiteral("Type your message") : QStringLiteral("Configure a model first"));
        // These four depend on busy alone. They stay usable when the provider is not ready, since
        // the settings and the provider menu are the way to get it ready.
        for (QPushButton* button : {f.window->provider_button(), f.window->settings_button(),
                 f.window->history_button(), f.window->new_chat_button()})
            QCOMPARE(button->isEnabled(), !busy);
    }

    void settings_button_opens_the_settings()
    {
        WindowFixture f;
        int opened = 0;
        AssistantWindowContext context = f.context();
        context.open_settings = [&opened] { ++opened; };
        // Built directly from the changed context, because the callback has to be in it before the
        // window is made.
        FinanceAIDialog window(context, f.options);
        window.settings_button()->click();
        QCOMPARE(opened, 1);
        f.make();  // without a callback the button does nothing
        // There is nothing to compare here: the test passes if the click is survived without a
        // callback to call.
        f.window->settings_button()->click();
    }

    // ---- the provider menu ----------------------------------------------------------------------

    void menu_without_a_usable_provider_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("hint");
        QTest::newRow("zh") << "zh" << u("先在 AI 设置里配置 API Key 和模型");
        QTest::newRow("en") << "en"
                            << "Configure an API key and model first";
        // Korean has no text of its own for this hint and falls back to English.
        QTest::newRow("ko") << "ko"
                            << "Configure an API key and model first";
    }
    void menu_without_a_usable_provider()
    {
        QFETCH(QString, lang);
        QFETCH(QString, hint);
        WindowFixture f(lang);
        f.stored = Json::object();
        f.make();
        // The caller owns the menu it has built, so the unique_ptr deletes it at the end of the
        // test.
        std::unique_ptr<QMenu> menu(f.window->_build_provider_menu());
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().constFirst()->text(), hint);
        QVERIFY(!menu->actions().constFirst()->isEnabled());
    }

    void menu_groups_and_checks_data()
    {
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("checked");
        QTest::newRow("the current model") << "Local"
                                           << "m2" << QStringList {"m2"};
        QTest::newRow("no current model checks all") << "Local"
                                                     << "" << QStringList {"m1", "m2"};
        // The model m2 is still Local's current one, but Local is not the active provider, so none
        // of its models is checked.
        QTest::newRow("another provider") << "openrouter"
                                          << "m2" << QStringList {};
    }
    void menu_groups_and_checks()
    {
        QFETCH(QString, active);
        QFETCH(QString, model);
        QFETCH(QStringList, checked);
        WindowFixture f;
        f.stored["active_provider"] = active.toStdString();
        f.local_entry()["model"] = model.toStdString();
        f.local_entry()["models"] = Json::array({"m1", "m2"});
        f.make();
        std::unique_ptr<QMenu> menu(f.window->_build_provider_menu());
        QCOMPARE(menu->actions().size(), 1);
        // The title is the provider's name, two spaces and the number of its models. The single
        // entry also shows that openrouter gets no submenu here, even in the row where it is
        // active.
        QCOMPARE(menu->actions().constFirst()->text(), QStringLiteral("Local  2"));
        QStringList got;
        for (QAction* action : model_actions(menu.get())) {
            QVERIFY(action->isCheckable());
            if (action->isChecked())
                got << action->text();
        }
        QCOMPARE(got, checked);
    }

    void choosing_a_model_saves_it_first()
    {
        WindowFixture f;
        f.local_entry()["model"] = "m1";
        f.local_entry()["models"] = Json::array({"m1", "m2", "m3"});
        f.make();
        int saves = f.saves;
        f.window->_apply_provider_model_choice(QStringLiteral("Local"), QStringLiteral("m3"));
        // Exactly one save carries the model, the list and the chats together, so a stored state
        // with only part of the choice cannot arise between them.
        QCOMPARE(f.saves, saves + 1);
        const Json entry = _normalize_settings(f.stored)["custom_providers"].back();
        QVERIFY(entry["model"] == Json("m3"));
        // The chosen model moves to the front and the others keep their order: m1, m2, m3 becomes
        // m3, m1, m2.
        QVERIFY(entry["models"] == Json::array({"m3", "m1", "m2"}));
        QCOMPARE(f.window->provider_button()->text(), QStringLiteral("Local: m3"));
        // The chats travel with the choice.
        QCOMPARE(setting_text(f.stored["current_session_id"]), f.window->current_session_id());

        // Choosing the first model again still saves.
        saves = f.saves;
        f.window->_apply_provider_model_choice(QStringLiteral("Local"), QStringLiteral("m3"));
        QCOMPARE(f.saves, saves + 1);
    }

    void fetched_lists_save_only_a_change()
    {
        WindowFixture f;
        f.local_entry()["models"] = Json::array({"test-model", "m2"});
        // The source is already "remote", so a fetched list with the same models leaves nothing to
        // change and nothing to save.
        f.local_entry()["models_source"] = "remote";
        f.make();
        int saves = f.saves;
        // Names are trimmed before the comparison, so " m2 " equals the stored m2 and no save
        // follows.
        f.window->_on_saved_provider_models_loaded(QStringLiteral("Local"), {QStringLiteral("test-model"), u(" m2 ")});
        QCOMPARE(f.saves, saves);
        // A list with nothing but blank names counts as no result. The stored models are kept
        // instead of being emptied.
        f.window->_on_saved_provider_models_loaded(QStringLiteral("Local"), {QStringLiteral(" "), QString()});
        QCOMPARE(f.saves, saves);
        // A shorter list is a real change: it replaces the stored one, and m2 is dropped rather
        // than merged back in.
        f.window->_on_saved_provider_models_loaded(QStringLiteral("Local"), {QStringLiteral("test-model")});
        QCOMPARE(f.saves, saves + 1);
        QVERIFY(_normalize_settings(f.stored)["custom_providers"].back()["models"] == Json::array({"test-model"}));
    }

    void model_lists_load_while_shown_one_request_per_provider()
    {
        WindowFixture f;
        // The answer takes 300 ms and the timer runs every 100 ms, so further ticks fall into an
        // open request. That is the case in which a second request for the same provider must be
        // held back.
        f.server.route("GET", QStringLiteral("/v1/models"),
            FakeResponse::json("{\"data\": [{\"id\": \"test-model\"}, {\"id\": \"fresh\"}]}").delayed(300));
        f.options.model_refresh_interval_ms = 100;
        f.page.show();
        f.make();
        // Longer than one interval, so a timer running behind the hidden window would have asked
        // by now.
        QTest::qWait(150);
        QCOMPARE(f.provider.model_list_requests().size(), 0);  // never while hidden

        QVERIFY(open_and_settle(f.window));
        QTRY_COMPARE(f.provider.model_list_requests().size(), 1);
        // Asked for by hand while the first answer is still on its way: the worker count must stay
        // at 1.
        f.window->_refresh_saved_provider_models();
        QCOMPARE(f.window->model_refresh_workers(), 1);
        QTRY_VERIFY(
            _normalize_settings(f.stored)["custom_providers"].back()["models"] == Json::array({"test-model", "fresh"}));
        // Shown, the lists are asked again now and again.
        QTRY_VERIFY(f.provider.model_list_requests().size() >= 2);

        f.window->close_animated();
        QVERIFY(closed(f.window));
        QVERIFY(!f.window->model_refresh_timer()->isActive());
        // A request still under way is allowed to end before the total is taken, so nothing left
        // over can blur the comparison.
        QTRY_COMPARE(f.window->model_refresh_workers(), 0);
        const qsizetype asked = f.provider.model_list_requests().size();
        // Three intervals of 100 ms fit into this wait, so a timer still running would show up in
        // the count.
        QTest::qWait(350);
        QCOMPARE(f.provider.model_list_requests().size(), asked);
    }
};

QTEST_MAIN(TestAssistantWindow)
#include "test_assistant_window.moc"
