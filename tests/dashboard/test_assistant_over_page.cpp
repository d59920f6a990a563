// The program's assistant window opened from the dashboard's "AI" button,
// against the fake provider: its writes go through the page's own appliers
// into the ledger and the cards, and its chats into dashboard.json.

#include "assistant/composer_widgets.h"
#include "assistant/finance_ai_dialog.h"
#include "fake_chat_provider.h"
#include "fake_http_server.h"
#include "finance_actions_harness.h"

#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using namespace zorv::test;

namespace {

// Turns a value into the text that a fake reply carries.
QString line(const Json& value)
{
    return QString::fromStdString(dump_json(value, JsonStyle::Line));
}

// Builds a model reply with one "add" entry, its category fixed to "cost". For Netflix, 15, USD
// and monthly, "tools" is a list holding a single object with those values.
QString add_plan_envelope(const QString& name, double amount, const QString& currency, const QString& billing)
{
    return line(Json {{"message", "Adding it."},
        {"tools",
            Json::array({{{"tool", "add"}, {"name", name.toStdString()}, {"category", "cost"},
                {"billing_type", billing.toStdString()}, {"amount", amount}, {"currency", currency.toStdString()}}})}});
}

// A page with its assistant window already open and pointed at the local fake server. The provider
// is built on the server, so the server has to be declared before it.
struct AssistantOverPage
{
    FinanceActionsPage f;
    FakeHttpServer server;
    FakeChatProvider provider {server};
    // Not owned here. It stays null if the page opened some other kind of window, which the first
    // test checks.
    FinanceAIDialog* window = nullptr;

    AssistantOverPage()
    {
        const Json entry = {{"name", "Local"}, {"protocol", "openai"}, {"base_url", provider.base_url().toStdString()},
            {"api_key", "sk-page-secret-77"}, {"model", "test-model"}, {"models", Json::array({"test-model"})}};
        // Saved before the window is opened, so the window finds a provider to use.
        // active_provider must match the name in the entry.
        f.page->_save_ai_chat_settings(Json {{"active_provider", "Local"}, {"custom_providers", Json::array({entry})}});
        f.page->_toggle_ai_assistant();
        window = qobject_cast<FinanceAIDialog*>(f.page->_ai_dialog.data());
    }

    // Sends one user message and runs the event loop until the window is neither busy nor has
    // workers left; false means 20 seconds were not enough. Queue the replies first, as the
    // request goes out during this call.
    bool send(const QString& text)
    {
        window->composer()->setPlainText(text);
        window->_run();
        return QTest::qWaitFor([this] { return !window->is_busy() && !window->has_workers(); }, 20000);
    }

    // Needs a history that is not empty, so call it after a send.
    QString last_message() const { return window->history().constLast().content; }
};

}  // namespace

// Each test builds its own AssistantOverPage, so ledger, dashboard.json and queued replies start
// afresh.
class TestAssistantOverPage : public QObject
{
    Q_OBJECT

private slots:
    void the_ai_button_opens_the_programs_window()
    {
        AssistantOverPage a;
        QVERIFY(a.window);
        QVERIFY(a.window->active_provider().ready());
        QCOMPARE(a.window->parentWidget(), a.f.page.get());
        // Opened twice, it is the same window.
        a.window->close_animated();
        // Closing may take a while, so this polls; toggling too early would meet a window that is
        // still visible.
        QTRY_VERIFY(!a.window->isVisible());
        a.f.page->_toggle_ai_assistant();
        QCOMPARE(a.f.page->_ai_dialog.data(), a.window);
    }

    void a_plan_is_written_through_the_page_and_the_chat_stored()
    {
        AssistantOverPage a;
        // Two replies for one message: the first carries the tool call, the second is the answer
        // given once the tool has run.
        a.provider.reply(add_plan_envelope("Netflix", 15, "USD", "monthly"))
            .reply(QStringLiteral("Added Netflix at 15 USD a month."));
        QVERIFY(a.send(QStringLiteral("Add a monthly Netflix plan for 15 USD")));
        // The reply ends with what the page's appliers wrote.
        QCOMPARE(a.last_message(), QStringLiteral("Added Netflix at 15 USD a month.\n\nChanged: Added item: Netflix"));
        const std::optional<finance::Plan> plan = a.f.ledger_plan(QStringLiteral("Netflix"));
        QVERIFY(plan);
        QCOMPARE(plan->currency, QStringLiteral("USD"));
        QVERIFY(a.f.shown(QStringLiteral("Netflix")));
        const Json stored = a.f.store()["ai_chat"];
        // The user's text and the final answer; the envelope in between is not stored as a
        // message.
        QCOMPARE(int(stored["sessions"][0]["messages"].size()), 2);
        // Reads the raw file, which store() above has just brought up to date by flushing the
        // background writer. The key must not appear in it as plain text.
        QVERIFY(!read_file(a.f.data.file(QStringLiteral("dashboard.json"))).contains("sk-page-secret-77"));
    }

    void a_large_amount_waits_and_then_writes()
    {
        AssistantOverPage a;
        // One reply is enough here, because the batch stops to wait for the user instead of going
        // back to the model.
        a.provider.reply(add_plan_envelope("Car", 150000, "CNY", "yearly"));
        QVERIFY(a.send(QStringLiteral("Add a yearly plan Car for 150000 CNY")));
        QVERIFY(a.window->has_pending_confirmation());
        QVERIFY(!a.f.ledger_plan(QStringLiteral("Car")));
        // Only the closing answer is queued: confirming runs the batch already held, so the model
        // does not send the tool call again.
        a.provider.reply(QStringLiteral("Added Car for 150,000 CNY a year."));
        QVERIFY(a.send(QStringLiteral("confirm")));
        QVERIFY(a.f.ledger_plan(QStringLiteral("Car")));
        QCOMPARE(a.last_message(), QStringLiteral("Added Car for 150,000 CNY a year.\n\nChanged: Added item: Car"));
    }
};

QTEST_MAIN(TestAssistantOverPage)
#include "test_assistant_over_page.moc"
