// The dashboard page with test cards in its places, a real ledger and a
// dashboard.json of its own.

#include "compat/json_text.h"
#include "core/ordered_file_writer.h"
#include "dashboard/top_metrics_card.h"
#include "dashboard_test_cards.h"
#include "fake_protector.h"
#include "finance/finance_db.h"
#include "finance/plan_bridge.h"
#include "finance/service/finance_service.h"
#include "widgets/reorder_kit.h"

#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>

using namespace zorv;
using namespace zorv::test;

// Prints the actual JSON when the two differ, which a plain comparison would not show. The first
// argument stands twice in the expansion, so it must be something that can be evaluated again,
// such as a read of the store. A failure returns from the enclosing function, which must therefore
// return void.
#define JSON_EQ(actual, expected) QVERIFY2((actual) == (expected), (actual).dump().c_str())

namespace {

// Decodes the literal as UTF-8, so that Chinese text in the tests compares equal to what the page
// holds.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// A literal that does not parse throws at value(), so a typing mistake in a test stops it instead
// of comparing against a null document.
Json js(const char* text)
{
    return parse_json(std::string_view(text)).value();
}

// Holds what a test needs around one page: a data folder, a ledger, the reports the page made and
// the assistant windows it opened. The usual order is to add plans and write dashboard.json first,
// then call make(), since a page that does not wait for its ledger reads both while it is built.
struct Harness
{
    // With false the service stays null, and the helpers that go through it, such as add_plan()
    // and commits(), must not be called.
    explicit Harness(bool with_ledger = true)
    {
        // The folder has to exist before the ledger opens its file in it and before write_store()
        // puts dashboard.json there.
        QDir().mkpath(data.data_dir());
        if (with_ledger) {
            service = std::make_unique<finance::FinanceService>(
                std::make_unique<finance::FinanceDB>(data.file(QStringLiteral("finance.db"))),
                data.file(QStringLiteral("finance_backups")));
        }
    }

    // A waiting page is given no ledger even if the harness has one; the test hands it over later
    // with set_finance_service(). Options and page are new on each call, and a second call would
    // replace the first page.
    DashboardPage& make(bool wait_for_ledger = false, bool with_finance_card = true)
    {
        DashboardPageOptions options;
        options.cards = test_card_factories(with_finance_card);
        options.wait_for_ledger = wait_for_ledger;
        // Keeps a plain pointer to the window besides the one returned to the page, so a test can
        // look at its counters. The list does not own the windows and does not notice when one is
        // deleted.
        options.assistant = [this](const AssistantWindowContext& context) {
            auto* window = new TestAssistantWindow(context);
            windows.append(window);
            return window;
        };
        // Keeps just the message text and drops the parent and the title, so tests count the
        // entries and search the text.
        options.report = [this](QWidget*, const QString&, const QString& message) { reports << message; };
        page = std::make_unique<DashboardPage>(
            nullptr, wait_for_ledger ? nullptr : service.get(), QStringLiteral("zh"), DashboardCallbacks {}, options);
        page->resize(600, 500);
        return *page;
    }

    QString store() const { return data.file(QStringLiteral("dashboard.json")); }
    // A failed QVERIFY here returns from this helper and not from the test, which then runs on but
    // is still marked as failed.
    void write_store(const QByteArray& json) const { QVERIFY(write_file(store(), json)); }
    // The page writes in the background: what it handed over, as on disk.
    QByteArray store_bytes() const
    {
        // Must come before the read: without it the bytes could be those from before the last
        // change the page handed over.
        OrderedFileWriter::flush_all();
        return read_file(store());
    }
    // A file that is absent or does not parse gives a null document instead of an exception, so a
    // test can check is_object() on the result.
    Json read_store() const
    {
        const std::optional<Json> json = parse_json(store_bytes());
        return json ? *json : Json();
    }

    // The fields not taken as arguments are fixed: a monthly cost plan in USD from 2025-01-01.
    // Tests that count commits or backups call this first and take their starting counts
    // afterwards, so the difference is what the page did.
    QString add_plan(const QString& id, const QString& name, const QString& amount = QStringLiteral("10"),
        const QString& tag = {}, const QString& notes = {})
    {
        finance::PlanInput input;
        input.plan_id = id;
        input.name = name;
        input.category = QStringLiteral("cost");
        input.billing_type = QStringLiteral("monthly");
        input.amount = amount;
        input.currency = QStringLiteral("USD");
        input.start_date = QStringLiteral("2025-01-01");
        input.tag = tag;
        input.notes = notes;
        return service->create_plan(input).first.id;
    }
    // The limit lies far above what a test creates, so the size of the list is the full count.
    qsizetype commits() const { return qsizetype(service->list_commits(100000).size()); }
    qsizetype backups() const
    {
        // Snapshots are made in the background; counting before they end could miss the newest
        // backup.
        service->wait_for_snapshots();
        return qsizetype(service->list_backups(100000).size());
    }

    // The casts here and below hold because make() builds the page with the test factories. The
    // cards exist once the page is loaded; a page still waiting for its ledger returns null for
    // the plans card.
    TestPlansCard* plans() const { return static_cast<TestPlansCard*>(page->plans_card()); }
    TestServerMonitorCard* monitor() const { return static_cast<TestServerMonitorCard*>(page->server_monitor_card()); }
    TestTimelineCard* timeline() const { return static_cast<TestTimelineCard*>(page->timeline_card()); }
    TestMiniRateCard* mini() const { return static_cast<TestMiniRateCard*>(page->mini_rate_card()); }
    QStringList card_ids() const { return page->card_container()->card_ids(); }
    // Gives the ids in the order the plans card was last fed, which is the order the user would
    // see.
    QStringList plan_ids() const
    {
        QStringList ids;
        for (const SubscriptionItem& item : plans()->items)
            ids << item.id;
        return ids;
    }

    // Members are destroyed from the last to the first, so the page goes before the service it
    // uses and both go before the data folder. Keep this order when adding members.
    TempDataDir data;
    std::unique_ptr<finance::FinanceService> service;
    std::unique_ptr<DashboardPage> page;
    QStringList reports;
    QList<TestAssistantWindow*> windows;
};

SubscriptionItem item_with(const QString& id, const QString& name)
{
    SubscriptionItem item;
    item.id = id;
    item.name = name;
    return item;
}

QStringList ids_of(const QList<SubscriptionItem>& items)
{
    QStringList ids;
    for (const SubscriptionItem& item : items)
        ids << item.id;
    return ids;
}

}  // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data supplies the
// rows for the slot of the same name. Every test builds its own Harness, so no page, ledger or
// file is carried from one to the next.
class DashboardPageTest final : public QObject
{
    Q_OBJECT
private slots:
    // Start.
    void start_orders_cards_and_writes_nothing();
    void plans_card_stands_in_when_no_finance_card();
    void item_order_merge_data();
    void item_order_merge();
    void start_shows_ledger_plans_in_saved_order();
    void broken_store_gives_defaults_and_is_set_aside();
    void waiting_page_reads_nothing_until_the_ledger_arrives();
    void page_on_screen_loads_after_its_first_paint();

    // Plan changes.
    void amount_edit_makes_one_commit_and_reorder_none();
    void plan_change_deletes_only_what_the_page_removed();
    void change_elsewhere_is_kept_and_reloaded();
    void ledger_error_is_shown_and_plans_reload();
    void without_ledger_no_plan_change_is_accepted();
    void tag_list_save_prunes_group_orders();
    void finance_changed_reloads_plans();

    // Layout, caches and schedule.
    void layout_handlers_store_what_they_get();
    void country_reports_data();
    void country_reports();
    void ping_results_reach_the_plans_card();
    void monitor_targets_and_primed_countries();
    void visibility_starts_from_the_store();
    void settlement_currency();
    void translations_rates_and_places_reach_the_cards();

    // The file.
    void save_keeps_unknown_keys_order_indent_and_chinese();
    void save_skips_a_write_that_changes_nothing();
    void failed_write_is_shown_and_kept_for_the_next_save();
    void saves_in_a_row_end_with_the_newest_and_closing_writes_it();
    void reload_from_disk_refeeds_every_card();

    // The assistant.
    void floating_button_position();
    void floating_button_hidden_without_assistant_window();
    void assistant_toggle_and_close_menu();
    void ai_assistant_false_hides_button_and_closes_window();
    void ai_settings_are_stored_protected();
    void refused_ai_settings_store_nothing();
    void refused_ai_settings_are_reported_once_per_run();
};

// ---- Start -----------------------------------------------------------------------------------

void DashboardPageTest::start_orders_cards_and_writes_nothing()
{
    Harness h;
    h.add_plan(QStringLiteral("p1"), QStringLiteral("Alpha"));
    // The saved order repeats one card and names an unknown one. The page keeps the first
    // "subscription", drops the second and "x", then adds the missing "top_metrics" at the end,
    // giving subscription, top_metrics.
    h.write_store(R"({"widget_order": ["subscription", "subscription", "x"], "item_order": ["p1"]})");
    const QByteArray before = h.store_bytes();
    const qsizetype commits = h.commits();
    const qsizetype backups = h.backups();

    h.make();

    QCOMPARE(h.card_ids(), QStringList({u("subscription"), u("top_metrics")}));
    QVERIFY(dynamic_cast<TestFinanceCard*>(h.page->finance_place()));
    // The tidied order stays in memory: the file still has the repeated and the unknown entry, and
    // showing the plans has added neither a commit nor a backup.
    QCOMPARE(h.store_bytes(), before);
    QCOMPARE(h.commits(), commits);
    QCOMPARE(h.backups(), backups);
    QVERIFY(h.reports.isEmpty());
}

void DashboardPageTest::plans_card_stands_in_when_no_finance_card()
{
    Harness h;
    // The second false leaves the finance card out of the factories. finance_place() then answers
    // with the plans card, so code that shows or hides that place still has a widget to work on.
    h.make(false, false);
    QCOMPARE(h.card_ids(), QStringList({u("top_metrics"), u("subscription")}));
    QCOMPARE(h.page->finance_place(), h.page->plans_card());
}

void DashboardPageTest::item_order_merge_data()
{
    // "ledger" is the order in which the plans come in, "saved" is the stored item_order and
    // "shown" is the merged result.
    QTest::addColumn<QStringList>("ledger");
    QTest::addColumn<QStringList>("saved");
    QTest::addColumn<QStringList>("shown");
    const QStringList abc = {u("a"), u("b"), u("c")};
    QTest::newRow("saved ids first, then ledger order")
        << abc << QStringList {u("c")} << QStringList {u("c"), u("a"), u("b")};
    QTest::newRow("all saved") << abc << QStringList {u("b"), u("c"), u("a")} << QStringList {u("b"), u("c"), u("a")};
    // "gone" matches no plan and the second "c" is skipped, which leaves c, a; "b" was not saved
    // and follows in ledger order.
    QTest::newRow("deleted and repeated ids ignored")
        << abc << QStringList {u("gone"), u("c"), u("c"), u("a")} << QStringList {u("c"), u("a"), u("b")};
    QTest::newRow("ids trimmed") << abc << QStringList {u(" b ")} << QStringList {u("b"), u("a"), u("c")};
    // Blank entries are no ids even after trimming, so the list counts as empty and the ledger
    // order stands.
    QTest::newRow("no usable id keeps ledger order") << abc << QStringList {u(""), u("  ")} << abc;
    QTest::newRow("only unknown ids") << abc << QStringList {u("x")} << abc;
    QTest::newRow("one plan keeps ledger order")
        << QStringList {u("a")} << QStringList {u("x"), u("a")} << QStringList {u("a")};
}

void DashboardPageTest::item_order_merge()
{
    QFETCH(QStringList, ledger);
    QFETCH(QStringList, saved);
    QFETCH(QStringList, shown);
    QList<SubscriptionItem> items;
    for (const QString& id : ledger)
        items << item_with(id, id);
    QCOMPARE(ids_of(order_items_by_saved_ids(items, saved)), shown);
}

void DashboardPageTest::start_shows_ledger_plans_in_saved_order()
{
    Harness h;
    h.add_plan(QStringLiteral("id-c"), QStringLiteral("Cloud"));
    h.add_plan(QStringLiteral("id-a"), QStringLiteral("Apple"));
    h.add_plan(QStringLiteral("id-b"), QStringLiteral("Bank"));
    // "deleted-id" has no plan in the ledger and must leave neither a gap nor an empty row.
    h.write_store(R"({"item_order": ["id-c", "deleted-id"]})");
    h.make();
    // The saved id first, then the ledger's name order.
    QCOMPARE(h.plan_ids(), QStringList({u("id-c"), u("id-a"), u("id-b")}));
    // One feed at start: the plans are put in order before they reach the card, not shown first
    // and sorted by a second call.
    QCOMPARE(h.plans()->set_items_calls, 1);
}

void DashboardPageTest::broken_store_gives_defaults_and_is_set_aside()
{
    Harness h;
    h.write_store("{ not json");
    h.make();
    QCOMPARE(h.card_ids(), QStringList({u("top_metrics"), u("subscription")}));
    QCOMPARE(h.page->get_settlement_currency(), u("USD"));
    QCOMPARE(h.mini()->currencies, QStringList({u("USD"), u("CNY"), u("EUR"), u("JPY")}));
    QCOMPARE(h.store_bytes(), QByteArray("{ not json"));  // nothing written at start
    // The save is what replaces the unreadable file. Its old text must then be found, byte for
    // byte, in exactly one file with a name of its own, while dashboard.json holds a JSON object
    // again.
    QVERIFY(h.page->save_state());
    const QStringList aside = QDir(h.data.data_dir()).entryList({QStringLiteral("dashboard.json.corrupt-*")});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(read_file(QDir(h.data.data_dir()).filePath(aside.first())), QByteArray("{ not json"));
    QVERIFY(h.read_store().is_object());
}

void DashboardPageTest::waiting_page_reads_nothing_until_the_ledger_arrives()
{
    Harness h;
    h.add_plan(QStringLiteral("p1"), QStringLiteral("Alpha"));
    h.write_store(R"({"settlement_currency": "JPY", "dashboard_visibility": {"cost": false}})");
    const QByteArray before = h.store_bytes();
    // The harness has a ledger here, but the page is not told of it, so neither the cards nor the
    // store exist yet.
    DashboardPage& page = h.make(true);
    QVERIFY(!page.is_loaded());
    QVERIFY(!page.plans_card());
    QVERIFY(!page.store());
    // Calls before the ledger arrives are kept, not written.
    page.set_settlement_currency(QStringLiteral("eur"), true);
    page.apply_dashboard_visibility({{QStringLiteral("debt"), false}}, true);
    // With nothing loaded there is nothing to save, and that counts as success. Writing at this
    // point would replace the user's file with defaults.
    QVERIFY(page.save_state());
    QCOMPARE(h.store_bytes(), before);

    // The page is not on screen, so it loads inside this call. It reads the store first and then
    // applies the kept calls on top: the stored JPY gives way to "eur", now in upper case.
    page.set_finance_service(h.service.get());
    QVERIFY(page.is_loaded());
    QCOMPARE(h.plan_ids(), QStringList({u("p1")}));
    QCOMPARE(page.get_settlement_currency(), u("EUR"));
    const Json stored = h.read_store();
    QCOMPARE(stored["settlement_currency"].get<std::string>(), std::string("EUR"));
    // The persisted call started from the store's map: cost stays hidden.
    QCOMPARE(stored["dashboard_visibility"]["cost"].get<bool>(), false);
    QCOMPARE(stored["dashboard_visibility"]["debt"].get<bool>(), false);
}

void DashboardPageTest::page_on_screen_loads_after_its_first_paint()
{
    Harness h;
    h.add_plan(QStringLiteral("p1"), QStringLiteral("Alpha"));
    DashboardPage& page = h.make(true);
    page.show();
    // The ledger arrives before the window's first frame is painted.
    page.set_finance_service(h.service.get());
    // Unlike a hidden page, one that is shown but not yet painted puts the loading off. No event
    // has been processed since show(), so the page cannot be loaded here.
    QVERIFY(!page.is_loaded());
    // Runs the event loop until the first paint has happened and the load after it is done, or the
    // time limit fails the test.
    QTRY_VERIFY(page.is_loaded());
    QCOMPARE(h.plan_ids(), QStringList({u("p1")}));
}

// ---- Plan changes ----------------------------------------------------------------------------

void DashboardPageTest::amount_edit_makes_one_commit_and_reorder_none()
{
    Harness h;
    h.add_plan(QStringLiteral("p1"), QStringLiteral("Alpha"));
    h.add_plan(QStringLiteral("p2"), QStringLiteral("Beta"));
    h.make();
    const qsizetype commits = h.commits();
    const qsizetype backups = h.backups();

    QList<SubscriptionItem> items = h.plans()->items;
    // The plans come in name order, so item 0 is Alpha, p1. One changed field gives one commit and
    // one backup, and the double 42.5 arrives in the ledger as the text "42.5".
    items[0].amount = 42.5;
    h.plans()->change(items);
    QCOMPARE(h.commits(), commits + 1);
    QCOMPARE(h.backups(), backups + 1);
    QCOMPARE(h.service->get_plan(QStringLiteral("p1"))->amount, u("42.5"));

    // Changes the order and no plan. The order belongs to dashboard.json, so the ledger's counts
    // must stay where the edit left them.
    std::swap(items[0], items[1]);
    h.plans()->change(items);
    QCOMPARE(h.commits(), commits + 1);
    QCOMPARE(h.backups(), backups + 1);
    QCOMPARE(h.page->item_order(), QStringList({u("p2"), u("p1")}));
    JSON_EQ(h.read_store()["item_order"], js(R"(["p2", "p1"])"));
    QVERIFY(h.reports.isEmpty());
}

void DashboardPageTest::plan_change_deletes_only_what_the_page_removed()
{
    Harness h;
    h.add_plan(QStringLiteral("p1"), QStringLiteral("Alpha"));
    h.add_plan(QStringLiteral("p2"), QStringLiteral("Beta"));
    h.make();
    // A plan that reached the ledger behind the page (an undo, another program).
    h.add_plan(QStringLiteral("outside"), QStringLiteral("Outside"));

    QList<SubscriptionItem> items = h.plans()->items;
    items.removeFirst();  // the user deletes Alpha
    h.plans()->change(items);

    QVERIFY(!h.service->get_plan(QStringLiteral("p1")));
    QVERIFY(h.service->get_plan(QStringLiteral("outside")));
    // The page reloaded: the outside plan shows, after the user's order.
    QCOMPARE(h.plan_ids(), QStringList({u("p2"), u("outside")}));
}

void DashboardPageTest::change_elsewhere_is_kept_and_reloaded()
{
    Harness h;
    h.add_plan(QStringLiteral("p1"), QStringLiteral("Alpha"));
    h.add_plan(QStringLiteral("p2"), QStringLiteral("Beta"));
    h.make();
    // The page goes on holding the old amount of 10 for Alpha while the ledger now has 99.
    h.service->update_plan(QStringLiteral("p1"), js(R"({"amount": "99"})"));
    const qsizetype commits = h.commits();

    // The user only reorders; the stale Alpha must not overwrite the ledger's.
    QList<SubscriptionItem> items = h.plans()->items;
    std::swap(items[0], items[1]);
    // Alpha comes back with the same 10 the page had shown, so it is no edit and makes no commit.
    // The reload that follows brings 99 into the card, now at index 1 because of the swap.
    h.plans()->change(items);

    QCOMPARE(h.commits(), commits);
    QCOMPARE(h.service->get_plan(QStringLiteral("p1"))->amount, u("99"));
    QCOMPARE(h.plan_ids(), QStringList({u("p2"), u("p1")}));
    QCOMPARE(h.plans()->items[1].amount, 99.0);

    // A change the page did not make also shows when the page is shown again.
    h.service->update_plan(QStringLiteral("p2"), js(R"({"amount": "7"})"));
    // Becoming visible is what triggers this reload; it has happened by the time show() returns.
    // Beta is first since the swap, so its 7 is at index 0.
    h.page->show();
    QCOMPARE(h.plans()->items[0].amount, 7.0);
}

void DashboardPageTest::ledger_error_is_shown_and_plans_reload()
{
    Harness h;
    h.add_plan(QStringLiteral("p1"), QStringLiteral("Alpha"));
    h.make();
    const QByteArray before = h.store_bytes();
    QList<SubscriptionItem> items = h.plans()->items;
    // A copy of a valid plan with an id of its own, so that the amount is the one thing the ledger
    // can object to.
    SubscriptionItem broken = items[0];
    broken.id = QStringLiteral("p-new");
    broken.name = QStringLiteral("Broken");
    broken.amount = std::numeric_limits<double>::quiet_NaN();  // the ledger refuses it
    items.prepend(broken);
    h.plans()->change(items);

    // One failed change gives one report, however many later steps run after it.
    QCOMPARE(h.reports.size(), 1);
    QVERIFY(h.reports[0].contains(u("计划的更改未能写入账本")));
    // Reloaded from the ledger, and the later steps ran.
    QCOMPARE(h.plan_ids(), QStringList({u("p1")}));
    QCOMPARE(h.page->item_order(), QStringList({u("p1")}));
    QVERIFY(h.store_bytes() != before);
    // The order handed in was p-new, p1. What gets stored is taken after the reload, so the
    // refused plan leaves no id behind in item_order.
    JSON_EQ(h.read_store()["item_order"], js(R"(["p1"])"));
    QVERIFY(!h.service->get_plan(QStringLiteral("p-new")));
}

void DashboardPageTest::without_ledger_no_plan_change_is_accepted()
{
    Harness h(false);
    DashboardPage& page = h.make(true);
    // Handing over null also ends the waiting: the page loads with its cards but without a ledger.
    page.set_finance_service(nullptr);
    QVERIFY(page.is_loaded());
    // The card already shows the new plan when it reports the change, so the page must both tell
    // the user and empty the card again. Otherwise the plan would look saved and be gone at the
    // next start.
    h.plans()->change({item_with(QStringLiteral("x"), QStringLiteral("New"))});
    QCOMPARE(h.reports.size(), 1);
    QVERIFY(h.plans()->items.isEmpty());
    // The refused change must not even save an item order.
    QVERIFY(!QFile::exists(h.store()));
    // The rest works.
    page._on_currencies_changed({QStringLiteral("GBP")});
    JSON_EQ(h.read_store()["mini_rate_currencies"], js(R"(["GBP"])"));
}

void DashboardPageTest::tag_list_save_prunes_group_orders()
{
    Harness h;
    // "域名" will be missing from the new cost tags, "debt" is not part of the list saved below, and
    // "extra" is no tag category at all.
    h.write_store(R"({"group_orders": {"cost": ["生活", "域名", "AI"], "debt": ["花呗"], "extra": ["keep"]}})");
    h.make();
    QVERIFY(h.plans()->tag_saver);
    // The store has no tag_categories yet, so the card is offered the defaults.
    QCOMPARE(h.plans()->tag_provider().cost, _default_tag_categories().cost);

    // The cost list is cleaned on the way in: " 生活 " is trimmed, the empty entry dropped and the
    // number 5 turned into the text "5". The income value is not a list, so the default income
    // tags stay.
    h.plans()->tag_saver(js(R"({"cost": [" 生活 ", "AI", "", 5], "income": "not a list"})"));

    const Json stored = h.read_store();
    JSON_EQ(stored["tag_categories"]["cost"], js(R"(["生活", "AI", "5"])"));
    JSON_EQ(stored["tag_categories"]["income"], _default_tag_categories().to_json()["income"]);
    // Pruning only takes away: "域名" goes because it is no longer a cost tag, while the new tag "5"
    // is not added to the order. "debt" and "extra" stay as they were.
    JSON_EQ(stored["group_orders"], js(R"({"cost": ["生活", "AI"], "debt": ["花呗"], "extra": ["keep"]})"));
    // The card must get the pruned order as well, or it would go on using the old one until the
    // next load.
    QCOMPARE(h.plans()->group_orders.value(u("cost")), QStringList({u("生活"), u("AI")}));
    QCOMPARE(h.page->_get_tag_categories().cost, QStringList({u("生活"), u("AI"), u("5")}));
}

void DashboardPageTest::finance_changed_reloads_plans()
{
    Harness h;
    h.make();
    h.add_plan(QStringLiteral("p1"), QStringLiteral("Alpha"));
    auto* finance = static_cast<TestFinanceCard*>(h.page->finance_card());
    // The plan was added after the page had read the ledger, so this signal is all that tells the
    // page to read it again. The finance card itself is refreshed once.
    emit finance->finance_changed();
    QCOMPARE(h.plan_ids(), QStringList({u("p1")}));
    QCOMPARE(finance->refreshes, 1);
}

// ---- Layout, caches and schedule ---------------------------------------------------------------

void DashboardPageTest::layout_handlers_store_what_they_get()
{
    Harness h;
    h.make();
    // Watches the page's own signal, which tells the outside about new currencies. The single
    // change below must raise it once.
    QSignalSpy currencies(h.page.get(), &DashboardPage::mini_rate_currencies_changed);

    emit h.page->card_container()->order_changed({u("subscription"), u("top_metrics")});
    emit h.mini()->currencies_changed({u("gbp"), u("EUR")});
    // The first name is trimmed, the blank one dropped, and the card that was not named,
    // "mini_rate", goes to the end. A stored order therefore always lists the cards that exist.
    emit h.page->top_metrics()->cards_order_changed({u(" timeline_schedule "), u(""), u("server_status")});
    // The signal carries no data: the page reads the events from the card when it fires, so they
    // must be set before the emit. The section states further down work the same way.
    h.timeline()->events = {ScheduleEvent::create(u("2026-03-01"), u("会议"))};
    emit h.timeline()->events_changed();
    // Above the highest zoom the page accepts; it is stored as 28.
    emit h.timeline()->zoom_changed(40);
    emit h.monitor()->targets_changed({u("example.org"), u(" ")});

    // Read once after all the handlers ran, which also shows that no handler's save undid the key
    // of an earlier one.
    const Json s = h.read_store();
    JSON_EQ(s["widget_order"], js(R"(["subscription", "top_metrics"])"));
    JSON_EQ(s["mini_rate_currencies"], js(R"(["GBP", "EUR"])"));
    QCOMPARE(currencies.size(), 1);
    JSON_EQ(s["top_metrics_card_order"], js(R"(["timeline_schedule", "server_status", "mini_rate"])"));
    QCOMPARE(s["schedule_events"].size(), std::size_t(1));
    QCOMPARE(s["schedule_events"][0]["note"].get<std::string>(), std::string("会议"));
    QCOMPARE(s["timeline_zoom"].get<int>(), 28);
    JSON_EQ(s["ping_targets"], js(R"(["example.org"])"));

    h.plans()->section_states = {{u("cost:AI"), true}};
    emit h.plans()->section_states_changed();
    JSON_EQ(h.read_store()["section_states"], js(R"({"cost:AI": true})"));
}

void DashboardPageTest::country_reports_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("stored");
    // "stored" says whether the report may change the file. Here the target loses its spaces and
    // JP becomes jp before either is used.
    QTest::newRow("learned, trimmed and lower-cased") << u(" vps.example ") << u("JP") << true;
    QTest::newRow("empty target") << u("  ") << u("jp") << false;
    QTest::newRow("three letters") << u("vps.example") << u("jpn") << false;
    QTest::newRow("not letters") << u("vps.example") << u("j1") << false;
    // The store holds this very pair, so there is nothing new to write.
    QTest::newRow("already known") << u("known.example") << u("de") << false;
}

void DashboardPageTest::country_reports()
{
    QFETCH(QString, target);
    QFETCH(QString, code);
    QFETCH(bool, stored);
    Harness h;
    h.write_store(R"({"server_country_cache": {"known.example": "de"}})");
    h.make();
    // Building the page writes nothing, so these are still the bytes put there above.
    const QByteArray before = h.store_bytes();
    emit h.monitor()->country_code_resolved(target, code);
    QCOMPARE(h.store_bytes() != before, stored);
    if (stored) {
        QCOMPARE(h.read_store()["server_country_cache"]["vps.example"].get<std::string>(), std::string("jp"));
        QCOMPARE(h.plans()->country_cache.value(u("vps.example")), u("jp"));
        QCOMPARE(h.monitor()->country_cache.value(u("vps.example")), u("jp"));
    }
    // The plans card reports through the same handler.
    emit h.plans()->country_code_resolved(u("other.example"), u("fr"));
    QCOMPARE(h.page->server_country_cache().value(u("other.example")), u("fr"));
}

void DashboardPageTest::ping_results_reach_the_plans_card()
{
    Harness h;
    h.make();
    const QByteArray before = h.store_bytes();
    emit h.monitor()->ping_status_changed(u(" 10.0.0.1 "), true, 12, u("在线"));
    // Must be ignored; otherwise the cache would have a second entry under an empty name.
    emit h.monitor()->ping_status_changed(u(""), false, -1, u("x"));
    QCOMPARE(h.plans()->ping_cache.size(), 1);
    QCOMPARE(h.plans()->ping_cache.value(u("10.0.0.1")), (ServerPingStatus {true, 12, u("在线")}));
    QCOMPARE(h.store_bytes(), before);  // never stored
}

void DashboardPageTest::monitor_targets_and_primed_countries()
{
    Harness h;
    h.write_store(R"({"servers": [
        {"name": "Tokyo", "target": "1.2.3.4", "note": "Japan"},
        {"name": "Off", "target": "off.example", "monitor_enabled": false}],
        "ping_targets": ["manual.example", "1.2.3.4"]})");
    h.add_plan(QStringLiteral("s1"), QStringLiteral("vps.example.de"), QStringLiteral("5"), u("服务器"));
    // A server plan whose name is no host still reaches the monitor, which says why it is not pinged.
    h.add_plan(QStringLiteral("s2"), QStringLiteral(" My VPS "), QStringLiteral("7"), u("服务器"));
    h.make();
    // A cancelled server plan is still pinged.
    QList<SubscriptionItem> items = h.plans()->items;
    items[0].end_date = QStringLiteral("2025-02-01");
    h.plans()->change(items);

    const QList<MonitorTarget> expected
        = {{u("1.2.3.4"), true}, {u("My VPS"), true}, {u("vps.example.de"), true}, {u("manual.example"), false}};
    QCOMPARE(h.monitor()->targets, expected);
    // Monitoring off: not pinged, but its details are there.
    QVERIFY(h.monitor()->metadata.contains(u("off.example")));
    // An address says nothing about a country, so "jp" has to come from the words Tokyo or Japan.
    // For the plan, the name's ending gives "de".
    QCOMPARE(h.page->server_country_cache().value(u("1.2.3.4")), u("jp"));
    QCOMPARE(h.page->server_country_cache().value(u("vps.example.de")), u("de"));
    QCOMPARE(h.read_store()["server_country_cache"]["vps.example.de"].get<std::string>(), std::string("de"));
}

void DashboardPageTest::visibility_starts_from_the_store()
{
    Harness h;
    h.write_store(R"({"dashboard_visibility": {"mini_rate": false}})");
    h.make();
    QVERIFY(h.mini()->isHidden());
    QVERIFY(!h.page->top_metrics()->card_visibility().value(u("mini_rate")));

    // Without the second argument this is a preview: the cards follow, but the change is not meant
    // for the store.
    h.page->apply_dashboard_visibility({{u("cost"), false}});
    QCOMPARE(h.plans()->section_visibility.value(u("cost")), false);
    h.page->apply_dashboard_visibility({{u("income"), false}, {u("unknown"), false}});
    // Each call starts from the stored map and not from the preview before it, so cost is visible
    // again once a call does not mention it.
    QCOMPARE(h.plans()->section_visibility.value(u("cost")), true);
    QCOMPARE(h.plans()->section_visibility.value(u("income")), false);
    QVERIFY(!h.page->get_dashboard_visibility().contains(u("unknown")));

    // With true the merged map is stored. It also starts from the stored one, so "mini_rate" stays
    // false although this call names just "finance_group".
    h.page->apply_dashboard_visibility({{u("finance_group"), false}}, true);
    QVERIFY(h.page->finance_place()->isHidden());
    QCOMPARE(h.read_store()["dashboard_visibility"]["finance_group"].get<bool>(), false);
    QCOMPARE(h.read_store()["dashboard_visibility"]["mini_rate"].get<bool>(), false);
}

void DashboardPageTest::settlement_currency()
{
    Harness h;
    h.write_store(R"({"settlement_currency": "JPY"})");
    h.make();
    QCOMPARE(h.plans()->settlement, u("JPY"));
    const QByteArray before = h.store_bytes();
    // Trimmed and put in upper case before it reaches the cards. Without the second argument the
    // file keeps JPY.
    h.page->set_settlement_currency(u(" eur "));
    QCOMPARE(h.page->get_settlement_currency(), u("EUR"));
    QCOMPARE(h.plans()->settlement, u("EUR"));
    QCOMPARE(h.store_bytes(), before);
    // An empty currency falls back to USD, and the fallback is what gets stored.
    h.page->set_settlement_currency(u(""), true);
    QCOMPARE(h.read_store()["settlement_currency"].get<std::string>(), std::string("USD"));
}

void DashboardPageTest::translations_rates_and_places_reach_the_cards()
{
    Harness h;
    h.make();
    // A preview that hides the debt section, so that the check after the change of language has
    // something to find undone.
    h.page->apply_dashboard_visibility({{u("debt"), false}});
    // Must reach all five cards looked at below; one left out would stay in the old language.
    h.page->set_translations(make_translator(u("en")), u("en"));
    for (const QString& lang : {h.mini()->lang, h.timeline()->lang, h.monitor()->lang, h.plans()->lang,
             static_cast<TestFinanceCard*>(h.page->finance_card())->lang})
        QCOMPARE(lang, u("en"));
    // The visibility is applied again from the store, the preview dropped.
    QCOMPARE(h.plans()->section_visibility.value(u("debt")), true);

    ExchangeSnapshot snapshot;
    // One rate is enough to make this snapshot differ from an empty one, so the comparisons show
    // that the data itself arrived.
    snapshot.eur_rates.set(u("USD"), 1.1);
    h.page->update_rates(snapshot);
    QCOMPARE(h.mini()->snapshot, std::optional<ExchangeSnapshot>(snapshot));
    QCOMPARE(h.plans()->snapshot(), std::optional<ExchangeSnapshot>(snapshot));
    h.page->set_decimal_places(3);
    QCOMPARE(h.mini()->places, 3);
}

// ---- The file --------------------------------------------------------------------------------------

void DashboardPageTest::save_keeps_unknown_keys_order_indent_and_chinese()
{
    Harness h;
    h.write_store(R"({"zz_later": {"n": 1, "list": [1.0, "二"]}, "settlement_currency": "CNY",
        "tag_categories": {"cost": ["生活"]}})");
    h.make();
    // A save writes the whole file, not the one key that changed, so everything the page did not
    // understand when reading has to be carried along.
    h.page->set_settlement_currency(u("JPY"), true);
    const QByteArray text = h.store_bytes();
    // The store's keys in its own order, then the unknown one as it was:
    // members in their order, integers and reals apart, two-space indent.
    QVERIFY2(text.startsWith("{\n  \"widget_order\": [\n    \"top_metrics\",\n"), text.constData());
    QVERIFY2(
        text.endsWith("  \"zz_later\": {\n    \"n\": 1,\n    \"list\": [\n      1.0,\n      \"二\"\n    ]\n  }\n}"),
        text.constData());
    QVERIFY(text.contains("\"settlement_currency\": \"JPY\""));
    QVERIFY(text.contains("\"生活\""));
    // Chinese is written as UTF-8 text, not as escape sequences.
    QVERIFY(!text.contains("\\u"));
}

void DashboardPageTest::save_skips_a_write_that_changes_nothing()
{
    Harness h;
    h.make();
    QVERIFY(h.page->save_state());
    const QDateTime written = QFileInfo(h.store()).lastModified();
    const QByteArray bytes = h.store_bytes();
    // Leaves enough time for a second write to show as a later modification time. Without the
    // pause, an unwanted write could go unnoticed.
    QTest::qWait(20);
    QVERIFY(h.page->save_state());
    QCOMPARE(QFileInfo(h.store()).lastModified(), written);
    QCOMPARE(h.store_bytes(), bytes);
    // A file deleted meanwhile is written again.
    QFile::remove(h.store());
    QVERIFY(h.page->save_state());
    QCOMPARE(h.store_bytes(), bytes);
}

void DashboardPageTest::failed_write_is_shown_and_kept_for_the_next_save()
{
    Harness h;
    h.make();
    QVERIFY(h.page->save_state());
    // A folder where the file should be: the write cannot replace it.
    QVERIFY(QFile::remove(h.store()));
    QVERIFY(QDir().mkpath(h.store()));
    // Both changes fail to reach the disk, but they stay in the page's memory, the second
    // replacing the first.
    emit h.mini()->currencies_changed({u("GBP")});
    emit h.mini()->currencies_changed({u("CHF")});
    // The writes run in the background; a save that waits tells how they went.
    QVERIFY(!h.page->save_state());
    QCOMPARE(h.reports.size(), 1);  // once, not at every save
    QVERIFY(h.reports[0].contains(u("仪表盘数据未能保存")));

    QVERIFY(QDir(h.store()).removeRecursively());
    // Nothing has changed in the page since the failed save. It must still write, so a failed
    // write may not be remembered as the file's content.
    QVERIFY(h.page->save_state());
    JSON_EQ(h.read_store()["mini_rate_currencies"], js(R"(["CHF"])"));
}

void DashboardPageTest::saves_in_a_row_end_with_the_newest_and_closing_writes_it()
{
    Harness h;
    h.make();
    QVERIFY(h.page->save_state());
    // Changes faster than the writer: none waits for the file, none is lost.
    QStringList codes;
    for (int i = 0; i < 40; ++i) {
        // Gives C00, C01 and so on up to C39, so the stored code tells which of the forty saves
        // came last.
        codes = {QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0'))};
        emit h.mini()->currencies_changed(codes);
    }
    // Closing the page writes the last state before it is gone.
    h.page.reset();
    // Reads the file directly and not through store_bytes(), which would flush first and hide a
    // page that closed without waiting for its last write.
    const std::optional<Json> stored = parse_json(read_file(h.store()));
    QVERIFY(stored);
    JSON_EQ((*stored)["mini_rate_currencies"], js(R"(["C39"])"));
    QVERIFY(h.reports.isEmpty());
}

void DashboardPageTest::reload_from_disk_refeeds_every_card()
{
    Harness h;
    h.add_plan(QStringLiteral("p1"), QStringLiteral("Alpha"));
    h.add_plan(QStringLiteral("p2"), QStringLiteral("Beta"));
    h.make();
    // What cloud sync puts in place of the file.
    h.write_store(R"({"widget_order": ["subscription", "top_metrics"],
        "top_metrics_card_order": ["server_status"],
        "mini_rate_currencies": ["GBP"], "mini_rate_amounts": {"GBP": "5"},
        "settlement_currency": "EUR", "item_order": ["p2", "p1"],
        "schedule_events": [{"id": "e1", "date": "2026-05-01", "note": "Synced"}], "timeline_zoom": 9,
        "dashboard_visibility": {"timeline": false}, "section_states": {"cost:AI": true},
        "group_orders": {"cost": ["AI"]}, "ping_targets": ["synced.example"]})");
    // Takes the file's content over the state in memory. Saving the old state first would
    // overwrite what has just arrived.
    h.page->reload_from_disk();

    QCOMPARE(h.card_ids(), QStringList({u("subscription"), u("top_metrics")}));
    QCOMPARE(h.page->top_metrics()->cards_order().first(), u("server_status"));
    QCOMPARE(h.mini()->currencies, QStringList({u("GBP")}));
    QCOMPARE(h.plans()->settlement, u("EUR"));
    QCOMPARE(h.plan_ids(), QStringList({u("p2"), u("p1")}));
    QCOMPARE(h.timeline()->events.size(), 1);
    QCOMPARE(h.timeline()->zoom, 9);
    QVERIFY(h.timeline()->isHidden());
    QCOMPARE(h.plans()->section_states.value(u("cost:AI")), true);
    QCOMPARE(h.plans()->group_orders.value(u("cost")), QStringList({u("AI")}));
    // Manual targets come after servers and server plans, so the synced one is looked for at the
    // end, with the flag of a manual target.
    QCOMPARE(h.monitor()->targets.last(), (MonitorTarget {u("synced.example"), false}));

    // The next save keeps what arrived.
    QVERIFY(h.page->save_state());
    const Json s = h.read_store();
    QCOMPARE(s["settlement_currency"].get<std::string>(), std::string("EUR"));
    QCOMPARE(s["schedule_events"][0]["note"].get<std::string>(), std::string("Synced"));
    JSON_EQ(s["mini_rate_currencies"], js(R"(["GBP"])"));
    JSON_EQ(s["item_order"], js(R"(["p2", "p1"])"));
}

// ---- The assistant ---------------------------------------------------------------------------------

void DashboardPageTest::floating_button_position()
{
    Harness h;
    DashboardPage& page = h.make();
    // Inside a window, as in the program, so any height can be given.
    QWidget host;
    page.setParent(&host);
    host.resize(600, 600);
    host.show();
    page.setGeometry(0, 0, 600, 300);
    QVERIFY(page._floating_ai_btn->isVisible());
    // The top edge is 53 above the bottom of the page: 300 - 53 = 247. The button is 35 high and
    // ends at 282, which leaves 18 below it.
    QCOMPARE(page._floating_ai_btn->pos(), QPoint(16, 300 - 53));
    QCOMPARE(page._floating_ai_btn->size(), QSize(35, 35));
    page.setGeometry(0, 0, 600, 50);
    // At a height of 50 the same sum gives -3, which would push the button out at the top; the
    // position stops at 12 instead.
    QCOMPARE(page._floating_ai_btn->pos(), QPoint(16, 12));
    // A click on the button must not take the keyboard focus from the card being edited.
    QCOMPARE(page._floating_ai_btn->focusPolicy(), Qt::NoFocus);
    // A widget deletes its children, and host is destroyed before the harness. Without this the
    // page would be deleted by host and then again by its unique_ptr.
    page.setParent(nullptr);
}

void DashboardPageTest::floating_button_hidden_without_assistant_window()
{
    Harness h;
    DashboardPageOptions options;
    options.cards = test_card_factories();
    // An empty factory means there is no assistant window to open. The page is built by hand here
    // because make() always sets a factory.
    options.assistant = AssistantWindowFactory {};
    options.report = [&](QWidget*, const QString&, const QString& m) { h.reports << m; };
    DashboardPage page(nullptr, h.service.get(), u("zh"), {}, options);
    page.show();
    QVERIFY(!page._floating_ai_btn->isVisible());
    // Calling the handler directly, past the hidden button, must also do nothing and must not call
    // the empty factory.
    page._toggle_ai_assistant();
    QVERIFY(!page._ai_dialog);
}

void DashboardPageTest::assistant_toggle_and_close_menu()
{
    Harness h;
    h.add_plan(QStringLiteral("p1"), QStringLiteral("Alpha"));
    bool settings_opened = false;
    h.make();
    h.page->show();
    // Goes through the real button, so the link between the click and the toggle is tested too.
    QTest::mouseClick(h.page->_floating_ai_btn, Qt::LeftButton);
    QCOMPARE(h.windows.size(), 1);
    TestAssistantWindow* window = h.windows[0];
    QCOMPARE(window->opens, 1);
    QVERIFY(h.page->ai_assistant_visible());
    // The window reads the ledger's plans on every call, and the page's language.
    QCOMPARE(window->context.language, u("zh"));
    // The page is not told of the second plan and does not reload, yet the next call counts 2: the
    // getter asks the ledger and not the card.
    QCOMPARE(window->context.plans_getter().size(), 1);
    h.add_plan(QStringLiteral("p2"), QStringLiteral("Beta"));
    QCOMPARE(window->context.plans_getter().size(), 2);
    QCOMPARE(window->context.parent, h.page.get());
    window->context.open_settings();  // no callback given: nothing happens
    Q_UNUSED(settings_opened);

    // The caller owns the returned menu, hence the unique_ptr here and the reset() before another
    // one is taken.
    std::unique_ptr<QMenu> menu(h.page->_floating_ai_menu());
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions()[0]->text(), u("关闭"));
    QVERIFY(menu->actions()[0]->isEnabled());
    menu->actions()[0]->trigger();
    QCOMPARE(window->closes, 1);
    QVERIFY(!h.page->ai_assistant_visible());
    // Whether "close" is enabled is settled while the menu is built, so a new menu is needed to
    // see the state after closing.
    menu.reset(h.page->_floating_ai_menu());
    QVERIFY(!menu->actions()[0]->isEnabled());

    // The same window opens again; once finished, the next click makes a new one.
    h.page->_toggle_ai_assistant();
    QCOMPARE(window->opens, 2);
    h.page->_toggle_ai_assistant();
    QCOMPARE(window->closes, 2);
    window->done(QDialog::Rejected);
    QVERIFY(!h.page->_ai_dialog);
    h.page->_toggle_ai_assistant();
    QCOMPARE(h.windows.size(), 2);

    // The page itself is still in "zh". The menu takes its language from the plans card, so
    // changing it there is enough.
    h.plans()->lang = u("en");
    menu.reset(h.page->_floating_ai_menu());
    QCOMPARE(menu->actions()[0]->text(), u("Close"));
}

void DashboardPageTest::ai_assistant_false_hides_button_and_closes_window()
{
    Harness h;
    h.make();
    h.page->show();
    h.page->_toggle_ai_assistant();
    TestAssistantWindow* window = h.windows.value(0);
    QVERIFY(window && window->isVisible());

    // Hiding the assistant must also close a window that is already open; with the button gone,
    // the user could not close it from there.
    h.page->apply_dashboard_visibility({{u("ai_assistant"), false}});
    QCOMPARE(window->closes, 1);
    QVERIFY(!h.page->ai_assistant_visible());
    QVERIFY(!h.page->_floating_ai_btn->isVisible());
    h.page->_toggle_ai_assistant();  // clicks cannot open it
    QCOMPARE(window->opens, 1);

    h.page->apply_dashboard_visibility({{u("ai_assistant"), true}});
    QVERIFY(h.page->_floating_ai_btn->isVisible());
}

namespace {

// One plain field and one secret. The tests search the stored file for the text of the secret.
const char KEYED_AI_SETTINGS[] = R"({"active_provider": "openrouter", "openrouter_api_key": "sk-secret"})";

// The page read, with its assistant window open.
TestAssistantWindow* open_assistant(Harness& h)
{
    h.make();
    h.page->_toggle_ai_assistant();
    // Null if no window was made. This function returns a value, so QVERIFY cannot be used in it
    // and the callers check the pointer.
    return h.windows.value(0);
}

}  // namespace

void DashboardPageTest::ai_settings_are_stored_protected()
{
    // Declared before the harness so that it is still in place when the page closes.
    ScopedProtector<FakeProtector> protector;
    Harness h;
    TestAssistantWindow* window = open_assistant(h);
    QVERIFY(window);
    const Json settings = js(KEYED_AI_SETTINGS);
    QVERIFY(window->context.settings_saver(settings));
    QCOMPARE(window->provider_refreshes, 1);
    const QByteArray text = h.store_bytes();
    // The key must not be readable in the file, while the getter below gives the window its plain
    // text back.
    QVERIFY(!text.contains("sk-secret"));
    QCOMPARE(window->context.settings_getter()["openrouter_api_key"].get<std::string>(), std::string("sk-secret"));
    QCOMPARE(h.page->get_ai_chat_settings()["active_provider"].get<std::string>(), std::string("openrouter"));
}

void DashboardPageTest::refused_ai_settings_store_nothing()
{
    // With this protector in place no secret can be sealed, so the save has to be refused as a
    // whole and not fall back to plain text.
    ScopedProtector<FailingProtector> protector;
    Harness h;
    h.make();
    const QByteArray before = h.store_bytes();
    QVERIFY(!h.page->_save_ai_chat_settings(js(R"({"openrouter_api_key": "sk-secret"})")));
    QCOMPARE(h.reports.size(), 1);
    QVERIFY(h.reports[0].contains(u("AI 设置没有保存")));
    QCOMPARE(h.store_bytes(), before);
    // The refused key must not stay in memory either, or the page would work with settings that
    // are gone at the next start.
    QVERIFY(!h.page->get_ai_chat_settings().contains("openrouter_api_key"));
}

// The assistant saves its chats through its saver with every message: while
// sealing fails it tells the user once, and again only after a save that
// sealed. A save from the settings dialog always tells.
void DashboardPageTest::refused_ai_settings_are_reported_once_per_run()
{
    ScopedProtector<FakeProtector> protector;
    Harness h;
    TestAssistantWindow* window = open_assistant(h);
    QVERIFY(window);
    const Json settings = js(KEYED_AI_SETTINGS);
    protector->fail_protect = true;
    // Three refused saves in a row through the window's saver make one report, yet each returns
    // false, so the window learns that nothing was stored.
    for (int save = 0; save < 3; ++save)
        QVERIFY(!window->context.settings_saver(settings));
    QCOMPARE(h.reports.size(), 1);
    QVERIFY(h.reports[0].contains(u("AI 设置没有保存")));
    QVERIFY(!h.store_bytes().contains("sk-secret"));
    // This is the way the settings dialog saves. It reports although the saver has gone quiet,
    // which brings the count to 2.
    QVERIFY(!h.page->_save_ai_chat_settings(settings));
    QCOMPARE(h.reports.size(), 2);

    protector->fail_protect = false;
    // A save that succeeds adds no report but ends the run of failures.
    QVERIFY(window->context.settings_saver(settings));
    QCOMPARE(h.reports.size(), 2);

    protector->fail_protect = true;
    // A new run of failures: the first is reported, the second is not, so the count goes from 2 to
    // 3.
    QVERIFY(!window->context.settings_saver(settings));
    QVERIFY(!window->context.settings_saver(settings));
    QCOMPARE(h.reports.size(), 3);
}

// Supplies main() with the application object the widgets need. The moc output is included after
// it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(DashboardPageTest)
#include "test_dashboard_page.moc"
