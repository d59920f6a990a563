#pragma once

// A dashboard page as the assistant meets it: the program's cards, the
// server monitor's pings and the country look-ups recorded instead of sent,
// the plans card's dialogs never opened, a real ledger on a temporary
// finance.db and a temporary dashboard.json, the page's clock fixed. Batches
// are read from the envelope a model sends and run by the engine's executor
// with the page's own three callbacks.

#include "ai/ai_executor.h"
#include "ai/tool_parsing.h"
#include "compat/json_text.h"
#include "core/ordered_file_writer.h"
#include "dashboard/mini_rate_card.h"
#include "dashboard/plans_card.h"
#include "dashboard/server_monitor_card.h"
#include "dashboard/timeline_schedule_card.h"
#include "dashboard_test_cards.h"
#include "finance/finance_db.h"
#include "finance/service/finance_service.h"

#include <QDir>
#include <memory>

namespace zorv::test {

inline QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

// The envelope of a model reply holding these tool entries (JSON objects, comma-separated).
inline QString envelope(const QString& entries)
{
    return QStringLiteral(R"({"message": "Done.", "tools": [%1]})").arg(entries);
}

struct FinanceActionsPage
{
    static QDateTime clock() { return QDateTime(QDate(2026, 3, 1), QTime(9, 30, 0)); }

    explicit FinanceActionsPage(const QByteArray& store_json = {}, DashboardCallbacks callbacks = {})
    {
        QDir().mkpath(data.data_dir());
        if (!store_json.isEmpty())
            write_file(data.file(QStringLiteral("dashboard.json")), store_json);
        service = std::make_unique<finance::FinanceService>(
            std::make_unique<finance::FinanceDB>(data.file(QStringLiteral("finance.db"))),
            data.file(QStringLiteral("finance_backups")));
        DashboardPageOptions options;
        DashboardCardFactories cards = test_card_factories();
        const DashboardCardFactories program = default_dashboard_card_factories();
        cards.mini_rate = program.mini_rate;
        cards.timeline = program.timeline;
        cards.finance = program.finance;
        cards.plans = [](DashboardPage&, QWidget* parent) {
            PlansCardServices services;
            services.now = [] { return clock(); };
            services.lookup = [](const QString&, const QString&, QObject*, CountryLookupCallback) { return true; };
            services.run_editor = [](AddSubscriptionDialog&) { return false; };
            services.run_menu = [](QMenu&, const QPoint&) -> QAction* { return nullptr; };
            services.confirm
                = [](QWidget*, const QString&, const QString&, const QString&, const QString&) { return false; };
            services.rows_per_pass = 0;
            return new CostIncomeCard(services, parent);
        };
        cards.server_monitor = [this](DashboardPage&, QWidget* parent) {
            ServerMonitorServices services;
            services.ping = [this](const QList<PingRequest>& requests, QObject*, PingResultCallback) {
                for (const PingRequest& request : requests)
                    pinged << request.target;
                return true;
            };
            services.lookup = [](const QString&, const QString&, QObject*, CountryLookupCallback) { return true; };
            services.now = [] { return clock(); };
            services.message = [](QWidget*, const QString&, const QString&, const QString&) {};
            return new ServerStatusCardV2(services, parent);
        };
        options.cards = cards;
        options.now = [] { return clock(); };
        options.report = [this](QWidget*, const QString&, const QString& message) { reports << message; };
        page = std::make_unique<DashboardPage>(nullptr, service.get(), QStringLiteral("en"), callbacks, options);
        page->resize(800, 900);
        page->set_translations([](const QString& key) { return key; }, QStringLiteral("en"));
        tools = make_dashboard_ai_tool_callbacks(*page);
    }

    // One batch as the assistant window runs it.
    ToolExecutionResult run(const QString& entries)
    {
        const ParsedToolEnvelope parsed = parse_tool_envelope(envelope(entries));
        ToolExecutionCallbacks callbacks;
        callbacks.apply_tools = tools.apply;
        callbacks.verify_tools = tools.verify;
        callbacks.validate_tools = tools.validate;
        callbacks.lang = QStringLiteral("en");
        return execute_and_verify_tools_with_events(parsed.tools, callbacks);
    }

    // The appliers' notes, without the validator's.
    static QStringList apply_notes(const ToolExecutionResult& result)
    {
        QStringList notes;
        for (const QString& note : result.notes) {
            if (!note.startsWith(QLatin1String(VALIDATION_NOTE_PREFIX)))
                notes << note;
        }
        return notes;
    }

    CostIncomeCard* plans_card() const { return static_cast<CostIncomeCard*>(page->plans_card()); }
    // The user's own change of the list, as the card reports it.
    void user_changes(const QList<SubscriptionItem>& items)
    {
        plans_card()->set_items(items);
        page->_on_subs_changed();
    }
    MiniRateCard* mini() const { return static_cast<MiniRateCard*>(page->mini_rate_card()); }
    TimelineScheduleCard* timeline() const { return static_cast<TimelineScheduleCard*>(page->timeline_card()); }
    ServerStatusCardV2* monitor() const { return static_cast<ServerStatusCardV2*>(page->server_monitor_card()); }

    std::optional<SubscriptionItem> shown(const QString& name) const
    {
        for (const SubscriptionItem& item : page->plan_items()) {
            if (item.name == name)
                return item;
        }
        return std::nullopt;
    }
    std::optional<finance::Plan> ledger_plan(const QString& name) const
    {
        for (const finance::Plan& plan : service->list_plans(false)) {
            if (plan.name == name)
                return plan;
        }
        return std::nullopt;
    }
    qsizetype commit_count() const { return qsizetype(service->list_commits(1000).size()); }
    Json store() const
    {
        // The page writes in the background: what it handed over, on disk.
        OrderedFileWriter::flush_all();
        const std::optional<Json> json = parse_json(read_file(data.file(QStringLiteral("dashboard.json"))));
        return json ? *json : Json();
    }

    TempDataDir data;
    std::unique_ptr<finance::FinanceService> service;
    QStringList pinged;
    QStringList reports;
    std::unique_ptr<DashboardPage> page;
    DashboardAiToolCallbacks tools;
};

}  // namespace zorv::test
