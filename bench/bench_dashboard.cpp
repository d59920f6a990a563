// The dashboard page's own work on the GUI thread (offscreen):
//
// - its first fill once the ledger is handed over: dashboard.json read, the
//   1,000 plans of the ledger listed, converted and put in the saved order,
//   and every card given its state;
// - one plan change (an amount edit: one commit, then dashboard.json handed
//   to its writer; the automatic snapshot follows on its own thread) after a
//   write behind the page's back, which the page follows by rereading the
//   plans its commits touched; one reorder (no commit); and the same edit
//   after the page's own write; on a ledger
//   holding only the plans and on one that also holds 100,000 transactions:
//   the GUI thread's share, the time until the edited row is drawn, how long
//   an event posted as the edit begins waits, the wall time until the
//   snapshot is done and the GUI thread's share of filing it;
// - for comparison, the same kind of plan update straight through the ledger
//   and a snapshot taken by hand.
//
// - the plans card itself for each count of --plans (default 1,000 and
//   8,000), in the mix of 1,000 plans = 600 costs over the 8 cost tags, 50
//   of them server plans, 300 incomes of which 200 wait to be settled, 100
//   debts; shown in a scroll area as the page shows it: its first fill until
//   every row is made and painted, the list handed over, a reorder in the
//   group of unsettled incomes, a change of the settlement currency and a
//   ping result for every server row; each alone and up to the end of the
//   paint that follows, with the longest turn of the event loop; then how
//   the settling time and the longest holds grow with the count.
//
// - the finance detail dialog's first show with the 1,000 plans and rates
//   (the history content built from the plans card, nothing read from the
//   ledger), and the content build alone;
// - the assistant's ledger tools through the page's own callbacks, one tool
//   per batch: a create_transaction and the undo_commit of it, then the wait
//   for the automatic snapshot; and a batch of 20 plan tools, one commit per
//   plan it changes, on the GUI thread and until its snapshots are done
//   (writes faster than snapshots share one), with the count it left.
//
//   bench_dashboard [repetitions] [--card-only] [--plans 1000,8000]
//
// The cards are the program's; a place whose card is not built yet gets a
// plans card that only keeps its items, so the page's own share is measured.

#include "ai/ai_executor.h"
#include "ai/tool_parsing.h"
#include "dashboard/dashboard_page.h"
#include "dashboard/finance_ui_tabs.h"
#include "dashboard/history_chart.h"
#include "dashboard/plans_card.h"
#include "event_turns.h"
#include "finance/finance_commit.h"
#include "finance/finance_db.h"
#include "finance/finance_repository.h"
#include "finance/service/finance_service.h"
#include "ledger_fill.h"
#include "widgets/look.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScrollArea>
#include <QSet>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace zorv;
using namespace zorv::finance;

namespace {

class KeepingPlansCard final : public PlansCardBase
{
public:
    using PlansCardBase::PlansCardBase;
    void set_items(const QList<SubscriptionItem>& items) override { items_ = items; }
    QList<SubscriptionItem> get_items() const override { return items_; }
    void set_snapshot(const std::optional<ExchangeSnapshot>& snapshot) override { snapshot_ = snapshot; }
    void set_settlement_currency(const QString&) override { }
    void set_server_country_cache(const QMap<QString, QString>&) override { }
    void set_server_ping_cache(const ServerPingCache&) override { }
    void set_group_orders(const QMap<QString, QStringList>& orders) override { orders_ = orders; }
    QMap<QString, QStringList> get_group_orders() const override { return orders_; }
    void set_section_states(const QMap<QString, bool>& states) override { states_ = states; }
    QMap<QString, bool> get_section_states() const override { return states_; }
    void set_tag_category_callbacks(TagListProvider, TagListSaver) override { }
    void set_translations(const Translator&, const QString& lang) override { lang_ = lang; }
    void set_section_visibility(const QMap<QString, bool>&) override { }
    void set_on_items_changed(std::function<void()>) override { }
    QString language_code() const override { return lang_; }
    std::optional<ExchangeSnapshot> snapshot() const override { return snapshot_; }

private:
    QList<SubscriptionItem> items_;
    std::optional<ExchangeSnapshot> snapshot_;
    QMap<QString, QStringList> orders_;
    QMap<QString, bool> states_;
    QString lang_ = QStringLiteral("zh");
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double ms_since(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// 600 costs over the 8 cost tags (50 of them server plans), 300 incomes, 100 debts.
void fill_plans(FinanceRepository& repo, CommitService& commits)
{
    static const char* const COST_TAGS[] = {"域名", "服务器", "AI", "软件", "生活", "公司", "生意", "其他"};
    TransactionScope tx(repo.conn());
    LedgerCommit commit = commits.begin(QStringLiteral("create_plan"), QStringLiteral("Create plans"));
    for (int i = 0; i < 1000; ++i) {
        Plan plan;
        plan.id = repo.new_id();
        if (i < 600) {
            plan.category = QStringLiteral("cost");
            plan.tag = QString::fromUtf8(i < 50 ? "服务器" : COST_TAGS[i % 8]);
            plan.name = i < 50 ? QStringLiteral("node-%1.example.de").arg(i) : QStringLiteral("Cost %1").arg(i);
        } else if (i < 900) {
            plan.category = QStringLiteral("income");
            plan.tag = QStringLiteral("工资");
            plan.name = QStringLiteral("Income %1").arg(i);
        } else {
            plan.category = QStringLiteral("debt");
            plan.tag = QStringLiteral("信用卡");
            plan.name = QStringLiteral("Debt %1").arg(i);
            plan.installment_months = 12;
        }
        plan.billing_type = i % 7 ? QStringLiteral("monthly") : QStringLiteral("yearly");
        plan.amount = QString::number(5 + i % 900) + QStringLiteral(".50");
        plan.currency = i % 3 ? QStringLiteral("USD") : QStringLiteral("CNY");
        plan.start_date = QStringLiteral("2025-%1-15").arg(1 + i % 12, 2, 10, QLatin1Char('0'));
        repo.insert_plan(plan);
        commits.record_create(commit, QStringLiteral("plan"), plan.id, plan);
    }
    commits.finalize(commit, 1000);
    tx.commit();
}

struct Ledger
{
    explicit Ledger(int transactions)
    {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("finance.db"));
        {
            FinanceDB db(path);
            FinanceRepository repo(db);
            CommitService commits(repo);
            fill_plans(repo, commits);
            bench::fill_transactions(repo, commits, transactions);
            execute_sql(db.conn(), "PRAGMA wal_checkpoint(TRUNCATE)");
        }
        service = std::make_unique<FinanceService>(
            std::make_unique<FinanceDB>(path), QDir(dir.path()).filePath(QStringLiteral("finance_backups")));
        size_mb = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    }
    QString store() const { return QDir(dir.path()).filePath(QStringLiteral("dashboard.json")); }

    QTemporaryDir dir;
    std::unique_ptr<FinanceService> service;
    double size_mb = 0;
};

DashboardPageOptions page_options(const Ledger& ledger)
{
    DashboardPageOptions options;
    options.store_path = ledger.store();
    options.wait_for_ledger = true;
    DashboardCardFactories cards = default_dashboard_card_factories();
    auto program_plans = cards.plans;
    cards.plans = [program_plans](DashboardPage& page, QWidget* parent) -> PlansCardBase* {
        PlansCardBase* card = program_plans ? program_plans(page, parent) : nullptr;
        return card ? card : new KeepingPlansCard(parent);
    };
    options.cards = cards;
    options.report = [](QWidget*, const QString&, const QString& message) {
        std::fprintf(stderr, "bench_dashboard: %s\n", qPrintable(message));
    };
    return options;
}

void print_row(const char* name, double size_mb, const std::vector<double>& samples)
{
    std::printf("| %-47s | %9.1f | %9.2f | %9.2f | %9.2f |\n", name, size_mb, median(samples),
        *std::min_element(samples.begin(), samples.end()), *std::max_element(samples.begin(), samples.end()));
}

// `count` plans in memory, in the mix of the program's 1,000: three in five
// costs over the 8 cost tags (one in twenty of all plans a server plan, named
// by a private IPv4 address), three in ten incomes (two in three of them
// waiting to be settled), one in ten debts.
QList<SubscriptionItem> card_plans(int count)
{
    static const char* const COST_TAGS[] = {"域名", "服务器", "AI", "软件", "生活", "公司", "生意", "其他"};
    const int costs = count * 6 / 10;
    const int servers = count / 20;
    const int incomes = count * 9 / 10;
    const int settled_from = count * 8 / 10;
    QList<SubscriptionItem> items;
    for (int i = 0; i < count; ++i) {
        SubscriptionItem item;
        item.id = QStringLiteral("plan-%1").arg(i);
        if (i < costs) {
            item.category = QStringLiteral("cost");
            item.tag = QString::fromUtf8(i < servers ? "服务器" : COST_TAGS[i % 8]);
            item.name = i < servers ? QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250)
                                    : QStringLiteral("Cost %1").arg(i);
        } else if (i < incomes) {
            item.category = QStringLiteral("income");
            item.tag = QStringLiteral("工资");
            item.name = QStringLiteral("Income %1").arg(i);
            if (i >= settled_from)
                item.settled_at = QStringLiteral("2030-01-01T08:00:00");
        } else {
            item.category = QStringLiteral("debt");
            item.tag = QStringLiteral("信用卡");
            item.name = QStringLiteral("Debt %1").arg(i);
            item.installment_months = 12;
            item.interest_rate = 3;
        }
        item.billing_type = i % 7 ? QStringLiteral("monthly") : QStringLiteral("yearly");
        item.amount = 5.5 + i % 900;
        item.currency = i % 3 ? QStringLiteral("USD") : QStringLiteral("CNY");
        item.start_date = QStringLiteral("2025-%1-15").arg(1 + i % 12, 2, 10, QLatin1Char('0'));
        item.day_of_month = 15;
        items << item;
    }
    return items;
}

ExchangeSnapshot card_rates()
{
    ExchangeSnapshot snapshot;
    snapshot.eur_rates.set(QStringLiteral("EUR"), 1.0);
    snapshot.eur_rates.set(QStringLiteral("USD"), 1.1);
    snapshot.eur_rates.set(QStringLiteral("CNY"), 7.7);
    return snapshot;
}

// A plans card as the dashboard page holds it: in a scroll area of a
// 900 x 1000 window with the main window's style sheet, the server group open.
struct PlansCardHost
{
    PlansCardHost()
    {
        PlansCardServices services;
        services.lookup = {};  // no look-ups: the card's own work only
        window.setStyleSheet(QString::fromUtf8(WINDOW_STYLESHEET));
        window.resize(900, 1000);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        layout->addWidget(scroll);
        card = new CostIncomeCard(services);
        card->set_tag_category_callbacks([] { return _default_tag_categories(); }, {});
        card->set_translations({}, QStringLiteral("en"));
        card->set_settlement_currency(QStringLiteral("CNY"));
        card->set_snapshot(card_rates());
        card->set_section_states({{QString::fromUtf8("cost:服务器"), true}});
        scroll->setWidget(card);
        window.show();
        QCoreApplication::processEvents();
    }
    QWidget window;
    CostIncomeCard* card = nullptr;
};

// What the summary after the tables compares.
struct PlansCardFigures
{
    int count = 0;
    double settled = 0;  // median
    turns::LongestTurn fill_turn;
    double edit_call = 0;  // slowest
    turns::LongestTurn edit_turn;
};

// The card's GUI-thread work with `count` plans: its first fill until every
// row is made and painted, then each case alone, and up to the end of the
// paint that follows (layout, deletion of the old rows, paint).
PlansCardFigures bench_plans_card(int repetitions, int count)
{
    PlansCardFigures figures;
    figures.count = count;
    const QList<SubscriptionItem> items = card_plans(count);
    QStringList unsettled;
    for (const SubscriptionItem& item : items) {
        if (item.category == u"income" && item.settled_at.isEmpty())
            unsettled << item.id;
    }
    // Runs the event loop until every pass of rows is made and painted; the
    // longest single turn of the loop is what the window waits for at most.
    auto until_complete = [](CostIncomeCard* card, turns::LongestTurn& longest) {
        return turns::turn_until([card] { return !card->rows_pending(); }, longest);
    };

    // The first fill of a card just shown, as when the dashboard opens.
    std::vector<double> fills;
    std::vector<double> fill_calls;
    for (int i = 0; i < repetitions; ++i) {
        PlansCardHost host;
        QElapsedTimer timer;
        timer.start();
        host.card->set_items(items);
        fill_calls.push_back(ms_since(timer));
        figures.fill_turn.add(fill_calls.back(), fill_calls.back());
        fills.push_back(fill_calls.back() + until_complete(host.card, figures.fill_turn));
        if (host.card->server_rows(items[0].name).isEmpty())
            std::fprintf(stderr, "bench_dashboard: the server rows were not made\n");
    }
    figures.settled = median(fills);

    PlansCardHost host;
    CostIncomeCard* card = host.card;
    // Layout, the old rows' deletion, then the paint of what changed.
    auto to_frame = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
    };

    struct Case
    {
        QString name;
        std::function<void(int run)> step;
    };
    const int edited_plan = count * 85 / 100;
    const int server_count = count / 20;
    const QList<Case> cases = {
        {QStringLiteral("set_items, %1 plans as shown").arg(count), [&](int) { card->set_items(items); }},
        {QStringLiteral("set_items, one plan edited"),
            [&](int run) {
                QList<SubscriptionItem> edited = items;
                edited[edited_plan].amount += 1 + run;
                card->set_items(edited);
            }},
        {QStringLiteral("set_items, every plan changed"),
            [&](int run) {
                QList<SubscriptionItem> changed = items;
                for (SubscriptionItem& item : changed)
                    item.amount += 1 + run;
                card->set_items(changed);
            }},
        {QStringLiteral("language switch (every row anew)"),
            [&](int run) { card->set_translations({}, run % 2 ? QStringLiteral("zh") : QStringLiteral("en")); }},
        {QStringLiteral("reorder in the %1-row group").arg(unsettled.size()),
            [&](int run) {
                QStringList order = unsettled;
                order.swapItemsAt(run % 2, 1 + run % 2);
                card->_on_items_reordered(QStringLiteral("income"), QStringLiteral("unsettled"), order);
            }},
        {QStringLiteral("settlement currency change"),
            [&](int run) { card->set_settlement_currency(run % 2 ? QStringLiteral("CNY") : QStringLiteral("USD")); }},
        {QStringLiteral("ping status for all %1 server rows").arg(server_count),
            [&](int run) {
                ServerPingCache cache;
                for (int i = 0; i < server_count; ++i)
                    cache.insert(items[i].name, ServerPingStatus {(i + run) % 3 != 0, 5 + run + i, {}});
                card->set_server_ping_cache(cache);
            }},
    };
    card->set_items(items);
    turns::LongestTurn ignored;
    until_complete(card, ignored);

    std::printf("\nPlans card with %d plans, offscreen, %d runs each (ms)\n\n", count, repetitions);
    std::printf("| %-36s | %9s | %9s | %14s | %15s | %13s | %9s |\n", "case", "call med.", "call max", "to frame, med.",
        "all rows, med.", "longest turn", "its cpu");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", "--------------------------------------", "-----------", "-----------",
        "----------------", "-----------------", "---------------", "-----------");
    std::printf("| %-36s | %9.2f | %9.2f | %14s | %15.2f | %13.2f | %9.2f |\n",
        qPrintable(QStringLiteral("first fill, %1 plans (card settled)").arg(count)), median(fill_calls),
        *std::max_element(fill_calls.begin(), fill_calls.end()), "", figures.settled, figures.fill_turn.wall,
        figures.fill_turn.cpu);
    for (const Case& c : cases) {
        std::vector<double> alone;
        std::vector<double> framed;
        std::vector<double> complete;
        turns::LongestTurn longest_turn;
        for (int i = 0; i < repetitions; ++i) {
            turns::LongestTurn longest;
            QElapsedTimer timer;
            timer.start();
            c.step(2 * i);
            alone.push_back(ms_since(timer));
            to_frame();
            framed.push_back(ms_since(timer));
            until_complete(card, longest);
            timer.restart();
            c.step(2 * i + 1);
            const double call = ms_since(timer);
            complete.push_back(call + until_complete(card, longest));
            longest_turn.add(longest);
            longest_turn.add(call, call);
        }
        std::printf("| %-36s | %9.2f | %9.2f | %14.2f | %15.2f | %13.2f | %9.2f |\n", qPrintable(c.name), median(alone),
            *std::max_element(alone.begin(), alone.end()), median(framed), median(complete), longest_turn.wall,
            longest_turn.cpu);
        if (&c == &cases[1]) {
            figures.edit_call = *std::max_element(alone.begin(), alone.end());
            figures.edit_turn = longest_turn;
        }
    }
    std::printf("\nTarget: each case under 16 ms (one frame). Rows of closed cost groups are made when first "
                "opened; rows that show the same plan are kept from one rebuild to the next; many new rows come "
                "in passes of %d, one per turn of the event loop.\n",
        PlansCardServices {}.rows_per_pass);
    return figures;
}

// How the card's costs grow with the plans: the first fill's settling time
// against the smallest count's, and the longest holds of the window.
void plans_card_summary(const std::vector<PlansCardFigures>& all)
{
    if (all.empty())
        return;
    std::printf("\nPlans card by plan count (ms; targets: no turn over 16 ms while rows are built, an edit's hold "
                "under 16 ms, settled within 10x the time of %d plans)\n\n",
        all.front().count);
    std::printf("| %9s | %12s | %9s | %23s | %24s |\n", "plans", "card settled", "x first", "longest turn (cpu)",
        "edit: window held (cpu)");
    std::printf("|%s|%s|%s|%s|%s|\n", "-----------", "--------------", "-----------", "-------------------------",
        "--------------------------");
    for (const PlansCardFigures& f : all) {
        const double held = std::max(f.edit_call, f.edit_turn.wall);
        const double held_cpu = std::max(f.edit_call, f.edit_turn.cpu);
        std::printf("| %9d | %12.1f | %9.2f | %12.2f (%8.2f) | %13.2f (%8.2f) |\n", f.count, f.settled,
            f.settled / all.front().settled, f.fill_turn.wall, f.fill_turn.cpu, held, held_cpu);
    }
}

}  // namespace

// One batch as the assistant window runs it: the page's three callbacks.
ToolExecutionResult run_batch(DashboardPage& page, const QString& entries)
{
    static DashboardAiToolCallbacks tools;
    tools = make_dashboard_ai_tool_callbacks(page);
    ToolExecutionCallbacks callbacks;
    callbacks.apply_tools = tools.apply;
    callbacks.verify_tools = tools.verify;
    callbacks.validate_tools = tools.validate;
    callbacks.lang = QStringLiteral("en");
    const ParsedToolEnvelope parsed
        = parse_tool_envelope(QStringLiteral(R"({"message": "Done.", "tools": [%1]})").arg(entries));
    return execute_and_verify_tools_with_events(parsed.tools, callbacks);
}

ExchangeSnapshot finance_rates()
{
    ExchangeSnapshot snapshot;
    snapshot.eur_rates.set(QStringLiteral("EUR"), 1.0);
    snapshot.eur_rates.set(QStringLiteral("USD"), 1.08);
    snapshot.eur_rates.set(QStringLiteral("CNY"), 7.8);
    return snapshot;
}

// The detail dialog and the assistant's tools on a page over `ledger`.
bool bench_finance(Ledger& ledger, bool big, int repetitions)
{
    DashboardPage page(nullptr, nullptr, QStringLiteral("en"), {}, page_options(ledger));
    page.set_finance_service(ledger.service.get());
    page.update_rates(finance_rates());
    auto* card = qobject_cast<FinanceDashboardTabs*>(page.finance_card());
    if (!card) {
        std::fprintf(stderr, "bench_dashboard: no finance card\n");
        return false;
    }

    std::vector<double> shows;
    std::vector<double> builds;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        card->_open_detail_dialog();
        shows.push_back(ms_since(timer));
        if (!card->detail_dialog() || !card->detail_dialog()->chart_content()->findChild<HistoryChartWidget*>()) {
            std::fprintf(stderr, "bench_dashboard: the detail dialog shows no curve\n");
            return false;
        }
        card->detail_dialog()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        timer.restart();
        delete _build_history_content_widget(page.plan_items(), QStringLiteral("en"), page.snapshot());
        builds.push_back(ms_since(timer));
    }
    print_row(big ? "detail dialog, first show (100,000 txns)" : "detail dialog, first show", ledger.size_mb, shows);
    print_row(
        big ? "  its history content alone (100,000 txns)" : "  its history content alone", ledger.size_mb, builds);

    std::vector<double> creates, create_snapshots, create_net, undos, undo_snapshots, undo_net;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        ToolExecutionResult result = run_batch(page,
            QStringLiteral(R"({"tool": "create_transaction", "amount": "%1.50", "currency": "CNY",
                "description": "bench lunch %1", "counterparty": "Cafe"})")
                .arg(10 + i));
        creates.push_back(ms_since(timer));
        if (!result.verified || result.notes.isEmpty()) {
            std::fprintf(stderr, "bench_dashboard: create_transaction: %s\n", qPrintable(result.error));
            return false;
        }
        ledger.service->wait_for_snapshots();
        create_snapshots.push_back(ms_since(timer) - creates.back());
        create_net.push_back(ms_since(timer));

        const QString commit_id = result.notes.last().section(QLatin1Char('='), 1);
        timer.restart();
        result = run_batch(page, QStringLiteral(R"({"tool": "undo_commit", "commit_id": "%1"})").arg(commit_id));
        undos.push_back(ms_since(timer));
        if (!result.verified) {
            std::fprintf(stderr, "bench_dashboard: undo_commit: %s\n", qPrintable(result.error));
            return false;
        }
        ledger.service->wait_for_snapshots();
        undo_snapshots.push_back(ms_since(timer) - undos.back());
        undo_net.push_back(ms_since(timer));
    }
    print_row(big ? "AI create_transaction, GUI (100,000 txns)" : "AI create_transaction, GUI thread", ledger.size_mb,
        creates);
    print_row(big ? "  then waiting for its snapshot (100,000 txns)" : "  then waiting for its snapshot",
        ledger.size_mb, create_snapshots);
    print_row(
        big ? "  wall, its snapshot done (100,000 txns)" : "  wall, its snapshot done", ledger.size_mb, create_net);
    print_row(big ? "AI undo_commit, GUI (100,000 txns)" : "AI undo_commit, GUI thread", ledger.size_mb, undos);
    print_row(big ? "  then waiting for its snapshot (100,000 txns)" : "  then waiting for its snapshot",
        ledger.size_mb, undo_snapshots);
    print_row(big ? "  wall, its snapshot done (100,000 txns)" : "  wall, its snapshot done", ledger.size_mb, undo_net);

    // 20 plan tools: 8 adds, 8 updates, 2 cancels, 2 deletes of the plans
    // shown: 20 plans change, one commit each.
    std::vector<double> batches;
    std::vector<double> batch_walls;
    std::vector<double> batch_snapshots;
    std::vector<double> per_commit;
    const int batch_runs = big ? std::min(repetitions, 3) : repetitions;
    for (int run = 0; run < batch_runs; ++run) {
        const QList<SubscriptionItem> items = page.plan_items();
        QStringList entries;
        for (int k = 0; k < 8; ++k) {
            entries << QStringLiteral(R"({"tool": "add", "name": "Bench %1-%2", "category": "cost",
                "billing_type": "monthly", "amount": %3, "currency": "USD", "tag": "软件",
                "start_date": "2026-01-01"})")
                           .arg(run)
                           .arg(k)
                           .arg(10 + k);
        }
        for (int k = 0; k < 12; ++k) {
            const SubscriptionItem& item = items[(run * 40 + k * 3 + 100) % items.size()];
            const char* kind = k < 8 ? "update" : (k < 10 ? "cancel" : "delete");
            entries << (k < 8
                    ? QStringLiteral(R"({"tool": "update", "match_id": "%1", "amount": %2})")
                          .arg(item.id)
                          .arg(item.amount + 1.0)
                    : QStringLiteral(R"({"tool": "%1", "match_id": "%2"})").arg(QLatin1String(kind), item.id));
        }
        const qsizetype commits = qsizetype(ledger.service->list_commits(100000).size());
        ledger.service->wait_for_snapshots();
        QSet<QString> backups_before;
        for (const BackupManifest& m : ledger.service->list_backups(100000))
            backups_before.insert(m.id);
        QElapsedTimer timer;
        timer.start();
        const ToolExecutionResult result = run_batch(page, entries.join(QStringLiteral(", ")));
        batches.push_back(ms_since(timer));
        ledger.service->wait_for_snapshots();
        batch_walls.push_back(ms_since(timer));
        int new_snapshots = 0;
        for (const BackupManifest& m : ledger.service->list_backups(100000))
            new_snapshots += backups_before.contains(m.id) ? 0 : 1;
        batch_snapshots.push_back(double(new_snapshots));
        const qsizetype made = qsizetype(ledger.service->list_commits(100000).size()) - commits;
        if (made != 20) {
            std::fprintf(stderr, "bench_dashboard: the 20 plan tools made %lld commits (%s)\n", qlonglong(made),
                qPrintable(result.notes.join(QStringLiteral(" | "))));
            return false;
        }
        per_commit.push_back(batches.back() / double(made));
    }
    print_row(big ? "AI batch of 20 plan tools, GUI (100,000 txns)" : "AI batch of 20 plan tools, GUI thread",
        ledger.size_mb, batches);
    print_row(big ? "  per commit (100,000 txns)" : "  per commit", ledger.size_mb, per_commit);
    print_row(
        big ? "  wall, its snapshots done (100,000 txns)" : "  wall, its snapshots done", ledger.size_mb, batch_walls);
    print_row(big ? "  snapshots it left, count (100,000 txns)" : "  snapshots it left, count", ledger.size_mb,
        batch_snapshots);
    return true;
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    turns::BusyMeterApplication app(argc, argv);
    const int repetitions = turns::repetitions_argument(9);
    const QList<int> plan_counts = turns::counts_argument("--plans", {1000, 8000});
    const auto plans_card_tables = [&] {
        std::vector<PlansCardFigures> figures;
        for (const int count : plan_counts)
            figures.push_back(bench_plans_card(repetitions, count));
        plans_card_summary(figures);
    };
    if (QCoreApplication::arguments().contains(QStringLiteral("--card-only"))) {
        plans_card_tables();
        return 0;
    }

    std::printf("Dashboard page on the GUI thread, offscreen, %d runs each (ms)\n\n", repetitions);
    std::printf("| %-47s | %9s | %9s | %9s | %9s |\n", "case", "ledger MB", "median", "min", "max");
    std::printf("|%s|%s|%s|%s|%s|\n", "-------------------------------------------------", "-----------", "-----------",
        "-----------", "-----------");

    for (const int transactions : {0, 100000}) {
        Ledger ledger(transactions);
        const bool big = transactions > 0;

        // First fill: the page waits, then the ledger arrives.
        std::vector<double> fills;
        for (int i = 0; i < repetitions; ++i) {
            QFile::remove(ledger.store());
            DashboardPage page(nullptr, nullptr, QStringLiteral("en"), {}, page_options(ledger));
            page.resize(800, 1000);
            QElapsedTimer timer;
            timer.start();
            page.set_finance_service(ledger.service.get());
            fills.push_back(ms_since(timer));
            if (page.plan_items().size() != 1000) {
                std::fprintf(stderr, "bench_dashboard: %lld plans shown\n", qlonglong(page.plan_items().size()));
                return 1;
            }
        }
        print_row(
            big ? "first fill, 1,000 plans (100,000 transactions)" : "first fill, 1,000 plans", ledger.size_mb, fills);

        DashboardPage page(nullptr, nullptr, QStringLiteral("en"), {}, page_options(ledger));
        page.set_finance_service(ledger.service.get());
        page.resize(900, 1000);
        page.show();
        QCoreApplication::processEvents();
        PlansCardBase* plans = page.plans_card();
        if (!plans) {
            std::fprintf(stderr, "bench_dashboard: no plans card\n");
            return 1;
        }
        auto* rows_card = qobject_cast<CostIncomeCard*>(plans);
        std::vector<double> edits;
        std::vector<double> drawn;
        std::vector<double> event_waits;
        std::vector<double> filed;
        std::vector<double> filing;
        std::vector<double> reorders;
        std::vector<double> own_edits;
        std::vector<double> own_drawn;
        std::vector<double> snapshots;
        std::vector<double> direct;
        const auto commits_before = ledger.service->list_commits(1).front().id;
        for (int i = 0; i < repetitions; ++i) {
            QList<SubscriptionItem> items = plans->get_items();
            items[i % items.size()].amount += 1.0;
            plans->set_items(items);
            QCoreApplication::processEvents();
            // An event posted as the edit begins is delivered once the GUI
            // thread is back in its event loop.
            QElapsedTimer timer;
            timer.start();
            double delivered_ms = -1;
            QMetaObject::invokeMethod(
                &page, [&] { delivered_ms = ms_since(timer); }, Qt::QueuedConnection);
            page._on_subs_changed();
            edits.push_back(ms_since(timer));
            // The edited row drawn: the card's passes of rows made, then its paint.
            do {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            } while (rows_card && rows_card->rows_pending());
            plans->repaint();
            drawn.push_back(ms_since(timer));
            event_waits.push_back(delivered_ms);
            // The snapshot on its own thread, then its row filed on this one.
            ledger.service->snapshots().wait_idle(120000);
            filed.push_back(ms_since(timer));
            QElapsedTimer filing_timer;
            filing_timer.start();
            ledger.service->snapshots().collect();
            filing.push_back(ms_since(filing_timer));

            items = plans->get_items();
            std::swap(items[0], items[1]);
            plans->set_items(items);
            timer.restart();
            page._on_subs_changed();
            reorders.push_back(ms_since(timer));

            // An edit whose ledger last changed through the page itself: the
            // page writes the one plan and rereads nothing.
            items = plans->get_items();
            items[(i + 3) % items.size()].amount += 1.0;
            plans->set_items(items);
            QCoreApplication::processEvents();
            timer.restart();
            page._on_subs_changed();
            own_edits.push_back(ms_since(timer));
            do {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            } while (rows_card && rows_card->rows_pending());
            plans->repaint();
            own_drawn.push_back(ms_since(timer));
            ledger.service->wait_for_snapshots();

            timer.restart();
            ledger.service->create_backup(QStringLiteral("bench"));
            snapshots.push_back(ms_since(timer));

            // The same kind of write straight through the ledger, without the page.
            const SubscriptionItem& other = items[(i + 7) % items.size()];
            Json updates = Json::object();
            updates["amount"] = to_std(QString::number(other.amount + 2.0, 'f', 2));
            timer.restart();
            ledger.service->update_plan(other.id, updates);
            direct.push_back(ms_since(timer));
            ledger.service->wait_for_snapshots();
        }
        if (ledger.service->list_commits(1).front().id == commits_before) {
            std::fprintf(stderr, "bench_dashboard: the amount edits made no commit\n");
            return 1;
        }
        print_row(big ? "amount edit: GUI thread (100,000 txns)" : "amount edit: GUI thread", ledger.size_mb, edits);
        print_row(big ? "  until the edited row is drawn (100,000 txns)" : "  until the edited row is drawn",
            ledger.size_mb, drawn);
        print_row(big ? "  wait of an event posted at the edit (100,000)" : "  wait of an event posted at the edit",
            ledger.size_mb, event_waits);
        print_row(big ? "  until its snapshot is done, wall (100,000 txns)" : "  until its snapshot is done, wall",
            ledger.size_mb, filed);
        print_row(big ? "  filing the snapshot's row + pruning (100,000)" : "  filing the snapshot's row + pruning",
            ledger.size_mb, filing);
        print_row(big ? "reorder: no commit (100,000 txns)" : "reorder: no commit", ledger.size_mb, reorders);
        print_row(big ? "edit after the page's own write (100,000 txns)" : "edit after the page's own write",
            ledger.size_mb, own_edits);
        print_row(
            big ? "  until its row is drawn (100,000 txns)" : "  until its row is drawn", ledger.size_mb, own_drawn);
        print_row(big ? "the ledger's update_plan alone (100,000 txns)" : "the ledger's update_plan alone",
            ledger.size_mb, direct);
        print_row(
            big ? "a snapshot taken by hand (100,000 txns)" : "a snapshot taken by hand", ledger.size_mb, snapshots);
        if (!bench_finance(ledger, big, repetitions))
            return 1;
    }
    std::printf("\nTargets: a plan change holds the GUI thread under 16 ms and its row is drawn within 100 ms; the "
                "first fill well under a frame's "
                "worth per 100 plans; the detail dialog's content under 16 ms, the same on both ledgers.\n");

    plans_card_tables();
    return 0;
}
