// Timings of the dashboard's data rules: reading the saved tag lists (which
// the finance card does many times per rebuild), grouping plan items, and
// loading and saving a large dashboard.json.

#include "core/dashboard_core/dashboard_data_manager.h"
#include "core/dashboard_core/plan_vocabulary.h"
#include "core/dashboard_core/subscription_item.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

using namespace zorv;

namespace {

// Times all runs under one timer and prints the mean, so a cold first call is averaged in with the
// rest, and so is the loop's call through std::function. `runs` must be above zero because it is
// the divisor.
void row(const char* name, int runs, const std::function<void()>& body)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i)
        body();
    const double total_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("| %-52s | %8d | %12.4f |\n", name, runs, total_ms / runs);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Set before the first manager is built, since the managers below are given no path. The
    // folder is removed when `dir` goes out of scope at the end of main.
    qputenv("LOCALAPPDATA", dir.path().toUtf8());

    // A dashboard.json of the size a long-used program reaches.
    DashboardDataManager seed;
    QList<ServerRecord> servers;
    for (int i = 0; i < 200; ++i)
        servers.append(ServerRecord::create(QStringLiteral("srv %1").arg(i), QStringLiteral("provider"),
            QStringLiteral("host%1.example.de").arg(i), 9.5, QStringLiteral("monthly"), QStringLiteral("EUR"),
            QStringLiteral("Frankfurt")));
    seed.set_servers(servers);
    QList<ScheduleEvent> events;
    // The day stays within 1 to 28, so each date is valid in whatever month it falls: i = 30 gives
    // 2025-07-03. The dates repeat every 84 events, which puts about 24 events on each.
    for (int i = 0; i < 2000; ++i)
        events.append(ScheduleEvent::create(QStringLiteral("2025-%1-%2")
                                                .arg(i % 12 + 1, 2, 10, QLatin1Char('0'))
                                                .arg(i % 28 + 1, 2, 10, QLatin1Char('0')),
            QStringLiteral("event %1").arg(i)));
    seed.set_schedule_events(events);
    // Must come before the load row, which constructs new managers from what is saved here.
    seed.save();

    QList<SubscriptionItem> items;
    for (int i = 0; i < 300; ++i)
        items.append(SubscriptionItem::create(QStringLiteral("plan %1").arg(i), QStringLiteral("cost"),
            QStringLiteral("monthly"), 10, QStringLiteral("USD"), QStringLiteral("2024-01-15"), QString(), 15,
            QString(), i % 2 ? QStringLiteral("服务器") : QStringLiteral("房租")));

    std::printf("| %-52s | %8s | %12s |\n", "operation", "runs", "ms per run");
    std::printf("|%s|%s|%s|\n", "------------------------------------------------------", "----------", "--------------");
    row("_tag_keys_for_category (file unchanged)", 20000, [] { _tag_keys_for_category(QStringLiteral("cost")); });
    // No save takes place: the invalidation stands in for one and is timed together with the
    // lookup that follows it.
    row("_tag_keys_for_category (after each save)", 200, [] {
        invalidate_saved_tag_categories();
        _tag_keys_for_category(QStringLiteral("cost"));
    });
    // One run covers all 300 items, so the printed time is per pass and not per item.
    row("group 300 plan items", 200, [&items] {
        for (const auto& item : items)
            _normalize_subscription_tag(item);
    });
    // Each run constructs and destroys a manager, so the time includes the destructor.
    row("DashboardDataManager load (200 servers, 2000 events)", 50, [] { DashboardDataManager store; });
    DashboardDataManager store;
    row("get_schedule_events (2000 events)", 50, [&store] { store.get_schedule_events(); });
    row("save", 50, [&store] { store.save(); });
    // One run makes 300 x 12 = 3600 calls. The items start in January 2024, so no month asked for
    // lies before an item's start month.
    row("amount_for_month, 300 items x 12 months", 200, [&items] {
        double total = 0;
        for (const auto& item : items)
            for (int m = 1; m <= 12; ++m)
                total += item.amount_for_month(2024, m);
        (void)total;
    });
    return 0;
}
