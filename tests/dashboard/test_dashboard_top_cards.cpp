// The dashboard page with the real mini rate card and server monitor in
// their places (pings and look-ups recorded): what reaches dashboard.json.

#include "compat/json_text.h"
#include "core/ordered_file_writer.h"
#include "dashboard/mini_rate_card.h"
#include "dashboard/server_monitor_card.h"
#include "dashboard_test_cards.h"
#include "finance/finance_db.h"
#include "finance/service/finance_service.h"
#include "widgets/focus_line_edit.h"
#include "widgets/searchable_pickers.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

using namespace zorv;
using namespace zorv::test;

namespace {

// Decodes the literal as UTF-8, so the Chinese texts below compare equal to what the widgets show.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Filled and drained by the lambdas in Page. The pinged list keeps the order of the requests, and
// answers is a queue: each text prompt takes the front entry.
struct Recorded
{
    QStringList pinged;
    QList<std::pair<QString, CountryLookupCallback>> lookups;
    QList<std::pair<QString, bool>> answers;
};

// The factory lambdas capture this, so a Page must stay where it was built. Member order matters
// too: page is declared last and so destroyed first, while the service, the records and the data
// folder it uses still exist.
struct Page
{
    // The JSON has to be on disk before the page is built, because the tests read stored targets
    // and currencies from the cards right after construction.
    explicit Page(const QByteArray& store_json = {})
    {
        QDir().mkpath(data.data_dir());
        if (!store_json.isEmpty())
            write_file(data.file(QStringLiteral("dashboard.json")), store_json);
        service = std::make_unique<finance::FinanceService>(
            std::make_unique<finance::FinanceDB>(data.file(QStringLiteral("finance.db"))),
            data.file(QStringLiteral("finance_backups")));
        DashboardPageOptions options;
        DashboardCardFactories cards = test_card_factories();
        cards.mini_rate = [](DashboardPage&, QWidget* parent) { return new MiniRateCard(parent); };
        cards.server_monitor = [this](DashboardPage&, QWidget* parent) {
            ServerMonitorServices services;
            // Returns true as if the pings had started, but the callback is dropped, so no result
            // ever arrives and the rows keep their first state.
            services.ping = [this](const QList<PingRequest>& requests, QObject*, PingResultCallback) {
                for (const PingRequest& request : requests)
                    recorded.pinged << request.target;
                return true;
            };
            // Keeps the callback instead of calling it. A test answers the look-up later, at the
            // moment it chooses.
            services.lookup = [this](const QString& target, const QString&, QObject*, CountryLookupCallback done) {
                recorded.lookups.append({target, std::move(done)});
                return true;
            };
            services.now = [] { return QDateTime(QDate(2026, 3, 1), QTime(9, 0)); };
            services.text_input = [this](QWidget*, const QString&, const QString&, const QString&, const QString&,
                                      const QString&) {
                // With no answer queued the prompt returns an empty text and false; a queued pair
                // with true counts as text the user confirmed.
                return recorded.answers.isEmpty() ? std::make_pair(QString(), false) : recorded.answers.takeFirst();
            };
            services.message = [](QWidget*, const QString&, const QString&, const QString&) {};
            return new ServerStatusCardV2(services, parent);
        };
        options.cards = cards;
        options.report = [](QWidget*, const QString&, const QString&) {};
        page = std::make_unique<DashboardPage>(
            nullptr, service.get(), QStringLiteral("zh"), DashboardCallbacks {}, options);
        page->resize(700, 600);
    }

    // The static casts here and below hold only because the constructor's factories create exactly
    // these two card types.
    MiniRateCard* mini() const { return static_cast<MiniRateCard*>(page->mini_rate_card()); }
    ServerStatusCardV2* monitor() const { return static_cast<ServerStatusCardV2*>(page->server_monitor_card()); }
    Json store() const
    {
        // The page writes in the background: what it handed over, on disk.
        OrderedFileWriter::flush_all();
        // Text that does not parse gives a default Json, so the comparison in the test fails
        // instead of an empty optional being read.
        const std::optional<Json> json = parse_json(read_file(data.file(QStringLiteral("dashboard.json"))));
        return json ? *json : Json();
    }

    TempDataDir data;
    std::unique_ptr<finance::FinanceService> service;
    Recorded recorded;
    std::unique_ptr<DashboardPage> page;
};

// A malformed literal throws from value(), so a typo in an expected text cannot pass as an empty
// value.
Json js(const char* text)
{
    return parse_json(std::string_view(text)).value();
}

// The first argument is written twice and may be evaluated twice, so it must give the same value
// each time. On failure the actual JSON is printed.
#define JSON_EQ(actual, expected) QVERIFY2((actual) == (expected), (actual).dump().c_str())

}  // namespace

class DashboardTopCardsTest : public QObject
{
    Q_OBJECT

private slots:
    void monitor_targets_from_servers_and_the_store()
    {
        Page p(R"({"servers": [{"id": "s1", "name": "Tokyo", "target": "127.0.0.1", "note": "Japan"},
                               {"id": "s2", "target": "-oBad"}],
                   "ping_targets": ["10.0.0.5", "127.0.0.1", "a b"]})");
        ServerStatusCardV2* monitor = p.monitor();
        QVERIFY(monitor);
        // The servers' targets are automatic: one ping cannot take is shown as no
        // valid address; a manual one is left out. Neither is pinged.
        QCOMPARE(monitor->targets(), (QStringList {u("127.0.0.1"), u("-oBad"), u("10.0.0.5")}));
        QVERIFY(monitor->is_auto_target(u("127.0.0.1")));
        QCOMPARE(monitor->row(u("-oBad"))->detail->text(), u("不是有效的 IP 或域名"));
        QCOMPARE(p.recorded.pinged, (QStringList {u("127.0.0.1"), u("10.0.0.5")}));
        // The note gave the country without any look-up.
        QCOMPARE(monitor->country_cache().value(u("127.0.0.1")), u("jp"));
        QCOMPARE(monitor->row(u("127.0.0.1"))->label->text(), u("Tokyo"));

        // The user adds a target: stored as a ping target.
        p.recorded.answers = {{u("10.0.0.6"), true}};
        monitor->_add_target();
        JSON_EQ(p.store()["ping_targets"], js(R"(["10.0.0.5", "10.0.0.6"])"));

        // A country found by a look-up reaches the store.
        QCOMPARE(p.recorded.lookups.last().first, u("10.0.0.6"));
        // Calling the kept callback plays the arrival of the answer.
        p.recorded.lookups.last().second(u("10.0.0.6"), u("de"));
        QCOMPARE(QString::fromStdString(p.store()["server_country_cache"].value("10.0.0.6", std::string())), u("de"));
    }

    void mini_rates_saved_with_the_page()
    {
        Page p(R"({"mini_rate_currencies": ["JPY", "USD"], "mini_rate_amounts": {"USD": "5"}})");
        MiniRateCard* mini = p.mini();
        QVERIFY(mini);
        QCOMPARE(mini->currencies(), (QStringList {u("JPY"), u("USD")}));
        ExchangeSnapshot snapshot;
        // Rates are units per euro, so 1 USD is 165 / 1.1 = 150 JPY. CNY, picked below, has no
        // rate here.
        snapshot.eur_rates.set(u("EUR"), 1.0);
        snapshot.eur_rates.set(u("USD"), 1.1);
        snapshot.eur_rates.set(u("JPY"), 165.0);
        p.page->show();
        p.page->update_rates(snapshot);
        p.page->set_decimal_places(2);

        // Takes the place of showing the dialog: it picks by currency code, not by label,
        // confirms, and returns true for an accepted dialog.
        mini->set_dialog_runner([](CurrencyConfigDialog& dialog) {
            dialog.pickers().at(0)->setCurrentIndex(dialog.pickers().at(0)->findData(u("USD")));
            dialog.pickers().at(1)->setCurrentIndex(dialog.pickers().at(1)->findData(u("CNY")));
            dialog._confirm();
            return true;
        });
        mini->_open_config();
        JSON_EQ(p.store()["mini_rate_currencies"], js(R"(["USD", "CNY"])"));

        FocusLineEdit* usd = mini->rows().at(0)->amount_edit();
        usd->setFocus();
        // With everything selected the paste replaces the old amount instead of being inserted
        // into it.
        usd->selectAll();
        QGuiApplication::clipboard()->setText(u("12"));
        QTest::keyClick(usd, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(p.page->save_state());
        const Json saved = p.store();
        JSON_EQ(saved["mini_rate_currencies"], js(R"(["USD", "CNY"])"));
        // JPY left with its row, CNY gets "1" although nobody typed it, and USD has the pasted 12.
        // The active index 0 is the USD row just edited.
        JSON_EQ(saved["mini_rate_amounts"], js(R"({"CNY": "1", "USD": "12"})"));
        JSON_EQ(saved["mini_rate_active_index"], js("0"));
    }
};

QTEST_MAIN(DashboardTopCardsTest)
#include "test_dashboard_top_cards.moc"
