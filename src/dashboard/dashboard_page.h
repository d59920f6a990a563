#pragma once

// The main window's dashboard tab. It owns the store of dashboard.json,
// builds every dashboard card once, feeds them what the store and the
// finance ledger hold, listens to every change they report and writes it
// back: layout, servers, caches and schedule into dashboard.json, plans into
// the ledger, one commit per changed plan. It also carries the floating "AI"
// button that opens the assistant window.
//
// In the program the page waits for the ledger: until the main window hands
// it over (set_finance_service, a service or none) it shows an empty frame
// and reads and writes nothing. A page made on its own with no service opens
// the ledger beside its store.
//
// The plan handling lives in dashboard_page_plans.cpp, the monitor and
// country handling in dashboard_page_servers.cpp, the floating button and
// the assistant window in dashboard_page_assistant.cpp.

#include "ai/ai_executor.h"
#include "ai/ai_tools.h"
#include "card_slots.h"
#include "compat/json_text.h"
#include "core/dashboard_core/dashboard_data_manager.h"
#include "core/dashboard_core/server_records.h"
#include "core/dashboard_core/subscription_item.h"
#include "core/exchange_service.h"
#include "dashboard_cards.h"
#include "ledger_watch.h"
#include "widgets/assistant_window_base.h"
#include "widgets/ui_texts.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QMenu;
class QPushButton;
class QScrollArea;

namespace zorv {

namespace finance {
class FinanceDB;
class FinanceService;
}  // namespace finance

class CardContainer;
class OrderedFileWriter;
class TopMetricsCard;

// What the main window lends the page for the assistant's app-settings and
// prompt-library tools, and the way to its settings dialog. Each may be empty.
struct DashboardCallbacks
{
    std::function<void()> open_app_settings;
    std::function<QStringList(const UpdateAppSettingsTool& tool)> apply_app_settings_action;
    std::function<std::pair<bool, QString>(const UpdateAppSettingsTool& tool)> verify_app_settings_action;
    std::function<QStringList(const ToolCalls& tools)> apply_prompt_actions;
    std::function<std::pair<bool, QString>(const ToolCalls& tools)> verify_prompt_actions;
    // dashboard.json could not be read and was kept as `copy_path` (empty:
    // it could not be copied); unset: the page tells the user itself.
    std::function<void(const QString& file_name, const QString& copy_path)> file_damaged;
};

// How the assistant's write tools reach dashboard data and the ledger.
struct DashboardAiToolCallbacks
{
    ApplyToolsCallback apply;
    VerifyToolsCallback verify;
    ValidateToolsCallback validate;
};

// The program's assistant window and tool callbacks (each in its own file;
// empty while they are not built, which keeps the "AI" button hidden).
AssistantWindowFactory default_assistant_window_factory();
DashboardAiToolCallbacks make_dashboard_ai_tool_callbacks(DashboardPage& page);

// Collaborators a test replaces.
struct DashboardPageOptions
{
    QString store_path;  // empty: dashboard.json in the data folder
    bool wait_for_ledger = false;  // read nothing until set_finance_service
    std::optional<DashboardCardFactories> cards;  // unset: the program's cards
    std::optional<AssistantWindowFactory> assistant;  // unset: the program's window
    std::function<DashboardAiToolCallbacks(DashboardPage& page)> ai_tools;  // unset: the program's
    // Shows a failure to the user; unset: the themed message box.
    std::function<void(QWidget* parent, const QString& title, const QString& message)> report;
    // The page's clock (today for the history chart and the assistant's
    // writes); unset: the local time.
    std::function<QDateTime()> now;
};

// The order to show plans in: the saved ids first (trimmed, empty and
// unknown ones skipped), then the remaining plans in the given order. With
// at most one plan, or no usable saved id, the given order stays.
QList<SubscriptionItem> order_items_by_saved_ids(const QList<SubscriptionItem>& items, const QStringList& saved_ids);

class DashboardPage final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int FLOATING_BUTTON_SIZE = 35;
    // How long a page on screen waits for its first paint before it reads anyway.
    static constexpr int LOAD_AFTER_PAINT_LIMIT_MS = 500;

    explicit DashboardPage(QWidget* parent = nullptr, finance::FinanceService* finance_service = nullptr,
        const QString& language_code = QStringLiteral("zh"), DashboardCallbacks callbacks = {},
        DashboardPageOptions options = {});
    ~DashboardPage() override;

    // ---- The ledger
    // Hands the ledger over (null: there is none). The first call reads the
    // store and the plans (on screen, right after the page's first paint); a
    // later one reloads the plans.
    void set_finance_service(finance::FinanceService* service);
    finance::FinanceService* finance_service() const { return finance_service_; }
    // Whether the store and the plans have been read.
    bool is_loaded() const { return loaded_; }

    // ---- Called by the main window
    // What the window lent the page for the assistant's tools.
    const DashboardCallbacks& window_callbacks() const { return callbacks_; }
    void update_rates(const std::optional<ExchangeSnapshot>& snapshot);
    void set_decimal_places(int places);
    void set_translations(const Translator& translator, const QString& language_code);
    // Writes everything the page holds into the store and saves the file
    // (nothing before the store is read). False when the file could not be written.
    bool save_state();
    QMap<QString, bool> get_dashboard_visibility() const { return visibility_; }
    QString get_settlement_currency() const { return settlement_currency_; }
    void set_settlement_currency(const QString& code, bool persist = false);
    void apply_dashboard_visibility(const QMap<QString, bool>& visibility, bool persist = false);
    // After dashboard.json was replaced from outside (cloud sync): reads the
    // store again and hands every card its new state, so the next save
    // keeps what arrived.
    void reload_from_disk();
    // Reads the plans from the ledger again (after a change the page did not make).
    void reload_plans_from_ledger();

    // ---- Read by the main window and the assistant window
    DashboardDataManager* store() const { return _data.get(); }
    // The stored AI settings, keys in plain (empty before the store is read).
    Json get_ai_chat_settings() const;
    // Stores the AI settings with their keys protected and saves; when a key
    // cannot be protected, says so and stores nothing. False then. The
    // assistant window's own saves (`chat_save`) say so once per run of
    // failures, until a save succeeds.
    bool _save_ai_chat_settings(const Json& settings, bool chat_save = false);
    QPointer<AssistantWindowBase> _ai_dialog;
    QPushButton* _floating_ai_btn = nullptr;

    // ---- What the cards and the appliers read
    QList<SubscriptionItem> plan_items() const;
    // How often the page has read every plan from the ledger.
    int full_plan_reads() const { return full_plan_reads_; }
    QString language_code() const { return language_code_; }
    // The plans card's language (the page's while there is no plans card).
    QString plans_language() const;
    std::optional<ExchangeSnapshot> snapshot() const { return snapshot_; }
    int decimal_places() const { return decimal_places_; }
    const QList<ServerRecord>& servers() const { return servers_; }
    void set_servers(const QList<ServerRecord>& servers) { servers_ = servers; }
    const QMap<QString, QString>& server_country_cache() const { return country_cache_; }
    const ServerPingCache& server_ping_cache() const { return ping_cache_; }
    QMap<QString, bool> section_states() const { return section_states_; }
    QMap<QString, QStringList> group_orders() const { return group_orders_; }
    QStringList item_order() const { return item_order_; }
    bool ai_assistant_visible() const { return ai_visible_; }
    bool has_assistant_window() const { return bool(assistant_factory_); }

    // The local time by the page's clock.
    QDateTime now() const;

    CardContainer* card_container() const { return container_; }
    TopMetricsCard* top_metrics() const { return top_metrics_; }
    MiniRateCardBase* mini_rate_card() const { return mini_rate_; }
    ServerMonitorCardBase* server_monitor_card() const { return server_monitor_; }
    TimelineCardBase* timeline_card() const { return timeline_; }
    PlansCardBase* plans_card() const { return plans_; }
    FinanceCardBase* finance_card() const { return finance_card_; }
    // The card in the page's "subscription" place: the finance card, else the plans card.
    DashboardCard* finance_place() const;

    // ---- Handlers of the cards' reports (each that writes ends with one save)
    void _on_order_changed(const QStringList& order);
    void _on_currencies_changed(const QStringList& codes);
    void _on_top_metrics_cards_order_changed(const QStringList& order);
    void _on_timeline_events_changed();
    void _on_timeline_zoom_changed(int zoom);
    void _on_targets_changed(const QStringList& targets);
    void _on_server_country_resolved(const QString& target, const QString& code);
    void _on_server_ping_status_changed(
        const QString& target, bool is_alive, int latency_ms, const QString& detail_text);
    void _on_section_states_changed();
    // The plan change: the plans card's items into the ledger, then the
    // orders and caches into the store.
    void _on_subs_changed();
    TagCategories _get_tag_categories() const;
    void _save_tag_categories(const Json& lists);
    void _toggle_ai_assistant();
    void _open_floating_ai_menu(const QPoint& pos);
    // The floating button's menu as _open_floating_ai_menu shows it.
    QMenu* _floating_ai_menu();
    void _open_settings_from_ai_dialog();
    void _refresh_server_targets();
    void _refresh_server_targets(const QList<SubscriptionItem>& items);
    void _position_floating_ai_button();

    // ---- The assistant's write tools (dashboard_page_ai_apply.cpp, _ai_verify.cpp)
    ToolValidationResult _validate_ai_finance_actions(const ToolCalls& tools);
    // English note lines, never empty.
    QStringList _apply_ai_finance_actions(const ToolCalls& tools);
    std::pair<bool, QString> _verify_ai_finance_actions(const ToolCalls& tools, const QStringList& notes);
    // The monitor's "Delete server": the record and its server plan.
    void _remove_server_everywhere(const QString& target);

signals:
    void mini_rate_currencies_changed(const QStringList& codes);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Construction steps that read the store and the ledger.
    void _load();
    void _open_own_ledger();
    void _read_store();
    void _build_cards();
    void _connect_cards();
    void _feed_cards();
    void _place_cards_in_container();
    void _build_floating_button();
    void _apply_translations_to_cards();

    // Plans.
    // All plans of `service`, active or not, ordered by name; throws what
    // the ledger throws.
    static QList<SubscriptionItem> _ledger_plan_items(finance::FinanceService& service);
    QList<SubscriptionItem> _read_ledger_items(bool* ok = nullptr);
    void _load_plans(const QStringList& order);
    // The plans in the stored order onto the plans card, with the stored
    // currency, groups and sections and the server caches of both cards,
    // and the monitor's targets from them.
    void _fill_plans_from_store();
    // Takes `items` as what the ledger holds as of `version` (now when not
    // given); with `only`, just those plans differ from the ones known.
    void _remember_plans(const QList<SubscriptionItem>& items, const std::optional<LedgerVersion>& version = {},
        const QSet<QString>* only = nullptr);
    void _reload_plans_if_ledger_moved();
    // The plans the commits between the two versions touched; unknown when
    // the log cannot tell, and, with `need_commit`, when the ledger moved
    // without any commit.
    finance::PlanChanges _plan_changes(const LedgerVersion& from, const LedgerVersion& to, bool need_commit) const;
    // Brings `items` (the plans as of `since`, with the page's own writes
    // since then among `touched`) up to the ledger by rereading only the
    // touched plans and those the commits after `since` touched: changed in
    // place, dropped when gone, new ones after the rest as a full reread
    // places them. Remembers the result and says whether it differs from
    // `items`; nullopt (and `items` untouched) when the ledger cannot tell
    // (`need_commit` as for _plan_changes).
    std::optional<bool> _follow_ledger(
        QList<SubscriptionItem>& items, const LedgerVersion& since, QSet<QString> touched, bool need_commit = false);
    // The plan change for `items` (the plans card holds them already): one
    // commit per plan that differs from the ledger, then the orders and
    // caches stored and saved and the monitor targets refreshed. A ledger
    // error reloads the plans and is returned (empty: none).
    QString _commit_plan_change(const QList<SubscriptionItem>& items);
    // The same, telling the user about a failure.
    void _run_plan_change(const QList<SubscriptionItem>& items);
    // Hands the plans to the plans card (without one the page takes them
    // when the change is written).
    void _hand_plans_to_card(const QList<SubscriptionItem>& items);
    // One apply call of the assistant's tools (dashboard_page_ai_apply.cpp).
    struct AiApplyRun;

    // Servers and countries.
    void _prime_country_cache(const QList<SubscriptionItem>& items);
    void _hand_country_cache_to_cards();

    // Visibility without the pending replay.
    void _apply_visibility(const QMap<QString, bool>& visibility, bool persist);
    void _close_ai_dialog();

    // Hands the store's memory to the background writer, skipping a write
    // that would change nothing; with `wait`, returns once it is on disk and
    // says whether it got there. A failure is shown once until a save
    // succeeds again.
    bool _save_store(bool wait = false);
    // Waits for the writes handed over; false when the last one failed.
    bool _flush_store();
    // The outcomes of the writes finished since last asked.
    void _take_store_outcomes();
    void _store_outcome(const QString& error);
    void _remember_written_file();
    void report(const QString& message) const;
    QString text(const char* zh, const char* en) const;

    DashboardCallbacks callbacks_;
    DashboardPageOptions options_;
    DashboardCardFactories factories_;
    AssistantWindowFactory assistant_factory_;
    DashboardAiToolCallbacks ai_tools_;
    QString store_path_;

    std::unique_ptr<DashboardDataManager> _data;
    std::unique_ptr<OrderedFileWriter> store_writer_;  // made with the first save
    quint64 store_writes_taken_ = 0;  // the writer's writes whose outcome was taken
    std::optional<Json> written_;  // what the file holds as far as the page knows
    bool save_error_shown_ = false;
    bool ai_settings_error_shown_ = false;  // the AI settings could not be sealed, and the user was told
    QString last_save_error_;  // empty once a save succeeded
    int save_failures_ = 0;
    bool loaded_ = false;
    bool ledger_ready_ = false;
    bool painted_ = false;
    bool load_after_paint_ = false;

    finance::FinanceService* finance_service_ = nullptr;
    std::unique_ptr<finance::FinanceDB> owned_db_;
    std::unique_ptr<finance::FinanceService> owned_service_;
    LedgerVersion ledger_version_;
    int full_plan_reads_ = 0;
    // The plans as the page last saw them in the ledger, by id.
    QHash<QString, SubscriptionItem> known_plans_;
    QList<SubscriptionItem> items_;

    QString language_code_;
    Translator translator_;
    std::optional<ExchangeSnapshot> snapshot_;
    int decimal_places_ = 0;  // 0: never set
    QString settlement_currency_ = QStringLiteral("USD");
    QMap<QString, bool> visibility_;
    QList<ServerRecord> servers_;
    QMap<QString, QString> country_cache_;
    ServerPingCache ping_cache_;
    QMap<QString, bool> section_states_;
    QMap<QString, QStringList> group_orders_;
    QStringList item_order_;
    QList<ScheduleEvent> timeline_events_;
    int timeline_zoom_ = 5;
    bool ai_visible_ = false;

    // Calls that came before the store was read, replayed once it is.
    std::optional<std::pair<QString, bool>> pending_settlement_;
    QList<std::pair<QMap<QString, bool>, bool>> pending_visibility_;

    QScrollArea* scroll_ = nullptr;
    CardContainer* container_ = nullptr;
    TopMetricsCard* top_metrics_ = nullptr;
    MiniRateCardBase* mini_rate_ = nullptr;
    ServerMonitorCardBase* server_monitor_ = nullptr;
    TimelineCardBase* timeline_ = nullptr;
    PlansCardBase* plans_ = nullptr;
    FinanceCardBase* finance_card_ = nullptr;
};

}  // namespace zorv
