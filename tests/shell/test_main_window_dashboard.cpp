// The dashboard tab of the main window: built when first needed, reading
// its file and the plans only after the ledger is handed over, and saved
// with every save of the window's state.

#include "dashboard/dashboard_page.h"
#include "finance/finance_db.h"
#include "finance/service/finance_service.h"
#include "shell/main_window.h"
#include "shell_test_util.h"

#include <QStackedWidget>
#include <QTest>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// Holds one test's data folder, ledger and window. Members are destroyed in reverse order, so the
// window goes first, then the ledger it was given by raw pointer, then the folder both use; keep
// the fixture declared first and the window last.
struct Harness
{
    explicit Harness(const QByteArray& state = {}, const QByteArray& dashboard = {})
    {
        // Both files must be in place before the window is built, since its constructor already
        // acts on the saved state, such as the active tab. An empty argument writes no file, as on
        // a first run.
        if (!state.isEmpty())
            fixture.write_state(state);
        if (!dashboard.isEmpty())
            test::write_file(dashboard_path(), dashboard);
        // Opened here but not handed over: each test calls set_finance_service itself, because the
        // moment of that call is what is being tested.
        ledger = std::make_unique<finance::FinanceService>(
            std::make_unique<finance::FinanceDB>(fixture.data().file(u"finance.db"_s)),
            fixture.data().file(u"finance_backups"_s));
        MainWindowOptions options;
        options.tray_available = false;
        options.quit = [] {};
        window = std::make_unique<MainWindow>(std::nullopt, nullptr, options);
    }
    QString dashboard_path() const { return fixture.data().file(u"dashboard.json"_s); }
    Json read_dashboard() const
    {
        const std::optional<Json> json = parse_json(test::read_file(dashboard_path()));
        // Text that does not parse gives a default Json instead of failing here, so the caller's
        // own check reports it.
        return json ? *json : Json();
    }

    test::ShellFixture fixture;
    std::unique_ptr<finance::FinanceService> ledger;
    std::unique_ptr<MainWindow> window;
};

}  // namespace

class MainWindowDashboardTest final : public QObject
{
    Q_OBJECT
private slots:
    void page_is_built_when_its_tab_is_first_shown()
    {
        Harness h;
        MainWindow& w = *h.window;
        QVERIFY(!w._dashboard_page);
        w._switch_tab(u"dashboard"_s);
        QVERIFY(w._dashboard_page);
        QCOMPARE(w._content_stack->currentIndex(), 2);
        QCOMPARE(w._dashboard_page->parentWidget(), w._dashboard_host);
        // Nothing read or written before the ledger arrives.
        QVERIFY(!w._dashboard_page->is_loaded());
        QVERIFY(!QFile::exists(h.dashboard_path()));

        w.set_finance_service(h.ledger.get());
        QVERIFY(w._dashboard_page->is_loaded());
        QCOMPARE(w._dashboard_page->finance_service(), h.ledger.get());
        QVERIFY(!QFile::exists(h.dashboard_path()));  // reading writes nothing
        // From now on every save of the window's state writes the dashboard too.
        w._switch_tab(u"rate"_s);
        QVERIFY(QFile::exists(h.dashboard_path()));
        QVERIFY(h.read_dashboard().contains("dashboard_visibility"));
    }

    void saved_dashboard_tab_shows_an_empty_frame_first()
    {
        // The saved tab alone makes the constructor build the page, without a _switch_tab call.
        // The dashboard file exists, yet stays unread until the handover.
        Harness h(R"({"world_clock": {"active_tab": "dashboard"}})", R"({"settlement_currency": "EUR"})");
        MainWindow& w = *h.window;
        QCOMPARE(w.active_tab(), u"dashboard"_s);
        QVERIFY(w._dashboard_page);
        QVERIFY(!w._dashboard_page->is_loaded());
        // A null ledger still counts as the handover: the page loads and simply has no service.
        w.set_finance_service(nullptr);  // the ledger could not be opened
        QVERIFY(w._dashboard_page->is_loaded());
        QVERIFY(!w._dashboard_page->finance_service());
    }

    void ledger_handed_over_before_the_page_is_built()
    {
        Harness h;
        MainWindow& w = *h.window;
        w.set_finance_service(h.ledger.get());
        QVERIFY(!w._dashboard_page);
        // The window has kept the ledger from the earlier call, so the page is loaded as soon as
        // it is built. A second call returns the same page.
        DashboardPage* page = w._ensure_dashboard_page();
        QVERIFY(page->is_loaded());
        QCOMPARE(page->finance_service(), h.ledger.get());
        QCOMPARE(w._ensure_dashboard_page(), page);
    }

    void window_settings_win_over_the_dashboard_file()
    {
        const QByteArray dashboard = R"({"settlement_currency": "EUR"})";
        // Both files name a settlement currency, JPY here and EUR in the dashboard file, so the
        // result shows which one wins.
        Harness h(R"({"settings": {"settlement_currency": "JPY", "decimal_places": 3, "language": "en"}})", dashboard);
        MainWindow& w = *h.window;
        w.set_finance_service(h.ledger.get());
        DashboardPage* page = w._ensure_dashboard_page();
        QCOMPARE(page->get_settlement_currency(), u"JPY"_s);
        QCOMPARE(page->decimal_places(), 3);
        QCOMPARE(page->language_code(), u"en"_s);
        // Compared byte for byte: the page now uses JPY while the file still says EUR.
        QCOMPARE(test::read_file(h.dashboard_path()), dashboard);  // handed over without saving

        w._on_rates_updated(test::make_snapshot({{"USD", 1.1}}));
        QVERIFY(page->snapshot());
        QCOMPARE(page->snapshot()->eur_rates.rate(u"USD"_s), std::optional<double>(1.1));
    }
};

QTEST_MAIN(MainWindowDashboardTest)
#include "test_main_window_dashboard.moc"
