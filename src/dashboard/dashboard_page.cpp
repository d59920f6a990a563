/*
 * Loads the dashboard once, then passes changes between its cards and the store. The load runs in
 * a fixed order: store, cards, connections, values, places, then the calls that arrived early. It
 * is started by the constructor, by set_finance_service, or by the first paint or a timer. Until
 * loaded_ is set, the public setters only keep their values and the card handlers return at once.
 * After that a handler changes the store's memory and calls _save_store, which compares it with
 * written_ and hands a needed write to a background writer. The writer's outcomes come back
 * through _store_outcome, and a failure clears written_ so that the next save tries again.
 */
#include "dashboard_page.h"

#include "core/data_folder.h"
#include "core/ordered_file_writer.h"
#include "finance/finance_db.h"
#include "finance/service/finance_service.h"
#include "finance/service/legacy_migration.h"
#include "top_metrics_card.h"
#include "widgets/app_dialog.h"
#include "widgets/damaged_file_notice.h"
#include "widgets/reorder_kit.h"

#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace zorv {

namespace {

// Both names are resolved in the folder that holds the store, and are used just when the page
// opens a ledger of its own.
constexpr char LEDGER_FILENAME[] = "finance.db";
constexpr char LEDGER_BACKUP_DIRNAME[] = "finance_backups";

// Also serves as the list of known keys while the store is unread: apply_dashboard_visibility
// drops what is not in it.
QMap<QString, bool> default_visibility()
{
    QMap<QString, bool> visibility;
    for (const std::string_view key : DASHBOARD_VISIBILITY_KEYS)
        visibility.insert(QString::fromLatin1(key.data(), qsizetype(key.size())), true);
    return visibility;
}

// The card column keeps a gutter inside the page's border, as wide as the
// space between its cards, so their rounded frames never touch it.
CardContainer* new_card_column()
{
    auto* column = new CardContainer;
    column->layout()->setContentsMargins(10, 10, 10, 10);
    return column;
}

// A given path is taken as it stands. The folder of the result also decides where a ledger of the
// page's own is opened.
QString store_file_path(const QString& given)
{
    if (!given.isEmpty())
        return given;
    return QDir(app_data_dir()).filePath(QStringLiteral("dashboard.json"));
}

}  // namespace

// The factories are read from options_, not from the parameter, which has been moved from by then.
// options_ must therefore stay declared before factories_ and assistant_factory_ in the class,
// since members are initialised in declaration order.
DashboardPage::DashboardPage(QWidget* parent, finance::FinanceService* finance_service, const QString& language_code,
    DashboardCallbacks callbacks, DashboardPageOptions options)
    : QWidget(parent)
    , callbacks_(std::move(callbacks))
    , options_(std::move(options))
    , factories_(options_.cards ? *options_.cards : default_dashboard_card_factories())
    , assistant_factory_(options_.assistant ? *options_.assistant : default_assistant_window_factory())
    , finance_service_(finance_service)
    , language_code_(language_code.isEmpty() ? QStringLiteral("zh") : language_code)
    , visibility_(default_visibility())
{
    // The content surface of the main window.
    setObjectName(QStringLiteral("MainContentSurface"));
    setProperty("mainChrome", QStringLiteral("content"));
    // Without this attribute a QWidget subclass does not paint a background that a style sheet
    // gives it.
    setAttribute(Qt::WA_StyledBackground, true);

    // A frameless scroll area over the card column.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The column takes the width of the viewport, so only vertical scrolling is left and the
    // horizontal bar can stay off.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column shows the page's own background.
    scroll_->viewport()->setAutoFillBackground(false);
    // An empty column that stands in until the load. _place_cards_in_container replaces it with
    // one that holds the cards.
    container_ = new_card_column();
    connect(container_, &CardContainer::order_changed, this, &DashboardPage::_on_order_changed);
    scroll_->setWidget(container_);
    // QScrollArea::setWidget turns this property on, so it has to be switched off after that call,
    // not before.
    container_->setAutoFillBackground(false);
    layout->addWidget(scroll_);

    // Built ahead of the load, whose visibility step and last step already position the button.
    _build_floating_button();

    // The program hands the ledger over later; until then nothing is read.
    ledger_ready_ = finance_service_ || !options_.wait_for_ledger;
    if (ledger_ready_)
        _load();
}

// The explicit deletes are needed because the base class would delete the child widgets only after
// this class's members, the owned ledger among them, are gone.
DashboardPage::~DashboardPage()
{
    // The cards go before the ledger they may still hold.
    delete _ai_dialog.data();
    delete scroll_;
    scroll_ = nullptr;
    // The service was constructed on the database object, so it goes first.
    owned_service_.reset();
    owned_db_.reset();
}

// Three cases: a loaded page rereads its plans, a visible page that was never painted puts the
// load off, and any other page, a hidden one included, loads right here. A null service still
// counts as an answer and lets the load go ahead.
void DashboardPage::set_finance_service(finance::FinanceService* service)
{
    finance_service_ = service;
    ledger_ready_ = true;
    if (loaded_) {
        reload_plans_from_ledger();
        return;
    }
    // A page on screen shows its empty frame first: the ledger may arrive
    // while the window's first frame is still to be painted.
    if (isVisible() && !painted_) {
        // paintEvent and the timer below both lead to _load. Whichever comes second finds loaded_
        // set and does nothing.
        load_after_paint_ = true;
        update();
        // A window that never gets painted (hidden right away) still reads soon.
        QTimer::singleShot(LOAD_AFTER_PAINT_LIMIT_MS, this, [this] { _load(); });
        return;
    }
    _load();
}

// ---- Construction once the ledger is there ---------------------------------------------

void DashboardPage::_load()
{
    // The load builds widgets and connects them, so a second run would double both. Several paths
    // can reach this point, for instance a timer that fires after the paint has already started
    // the load.
    if (loaded_)
        return;
    store_path_ = store_file_path(options_.store_path);
    // A page made on its own opens the ledger beside its store (the
    // program always hands its own over).
    if (!finance_service_ && !options_.wait_for_ledger)
        _open_own_ledger();
    // The store, read once.
    _data = std::make_unique<DashboardDataManager>(store_path_);
    // The guard is dealt with before the store is used any further, so the damaged file has been
    // set aside before a save can write to its path.
    if (CorruptFileGuard& guard = _data->corrupt_guard(); guard.pending()) {
        // Kept aside now, so the user learns where it went.
        guard.set_aside_now();
        const QString name = QFileInfo(store_path_).fileName();
        // The window's callback is called right here, while no card exists yet. The page's own
        // message is posted to the event loop instead, so it appears after the load, and after the
        // constructor when that started the load.
        if (callbacks_.file_damaged)
            callbacks_.file_damaged(name, guard.copy_path());
        else
            QTimer::singleShot(0, this, [this, name, copy = guard.copy_path()] {
                report(damaged_files_message(language_code_, {{name, copy}}, QFileInfo(store_path_).absolutePath()));
            });
    }
    _remember_written_file();
    _read_store();
    ai_tools_ = options_.ai_tools ? options_.ai_tools(*this) : make_dashboard_ai_tool_callbacks(*this);
    // Set before the early calls are replayed: set_settlement_currency would otherwise only queue
    // its value again, and the reset after it would throw that value away.
    loaded_ = true;

    // The cards and their connections.
    _build_cards();
    _connect_cards();
    // The window's settlement currency, handed over while the page waited,
    // is what the plans are summed in from the first fill on (it is stored below).
    if (pending_settlement_)
        settlement_currency_ = pending_settlement_->first;
    // What they show.
    _feed_cards();
    // Their places.
    _place_cards_in_container();
    // Calls that came while the page waited.
    if (pending_settlement_) {
        set_settlement_currency(pending_settlement_->first, pending_settlement_->second);
        pending_settlement_.reset();
    }
    // The calls are replayed in the order they came, but they do not add up, as each starts from
    // the stored visibility. With everything stored as shown, a preview hiding A followed by a
    // persisted call hiding B ends with A shown and only B hidden.
    const auto pending = std::exchange(pending_visibility_, {});
    for (const auto& [visibility, persist] : pending)
        _apply_visibility(visibility, persist);
    // The floating button above everything.
    _position_floating_ai_button();
}

// Called with no service set. finance_service_ is assigned as the last step, so after a failure it
// is still null and the page goes on without plans.
void DashboardPage::_open_own_ledger()
{
    const QString folder = QFileInfo(store_path_).absolutePath();
    try {
        owned_db_ = std::make_unique<finance::FinanceDB>(QDir(folder).filePath(QString::fromLatin1(LEDGER_FILENAME)));
        // The inner try keeps a failed migration apart from a failed opening: it is reported, and
        // the ledger is still used with the plans it has.
        try {
            finance::migrate_from_dashboard_json(*owned_db_, store_path_);
        } catch (const std::exception& error) {
            report(text("旧的计划列表未能迁入账本：%1", "The old plan list could not be moved into the ledger: %1")
                       .arg(QString::fromUtf8(error.what())));
        }
        owned_service_ = std::make_unique<finance::FinanceService>(
            *owned_db_, QDir(folder).filePath(QString::fromLatin1(LEDGER_BACKUP_DIRNAME)));
        finance_service_ = owned_service_.get();
    } catch (const std::exception& error) {
        // A failure can come after the database was opened, so both objects are dropped, the
        // service before the database it was built on.
        owned_service_.reset();
        owned_db_.reset();
        report(text("财务账本无法打开：%1", "The finance ledger could not be opened: %1")
                   .arg(QString::fromUtf8(error.what())));
    }
}

// Refreshes the page's working copies. save_state writes several of them back into the store, so
// they must be reread whenever the store is loaded again, or old values would overwrite the new
// ones.
void DashboardPage::_read_store()
{
    servers_ = _data->get_servers();
    country_cache_ = _data->get_server_country_cache();
    section_states_ = _data->get_section_states();
    group_orders_ = _data->get_group_orders();
    item_order_ = _data->get_item_order();
    visibility_ = _data->get_dashboard_visibility();
    settlement_currency_ = _data->get_settlement_currency();
    timeline_events_ = _data->get_schedule_events();
    timeline_zoom_ = _data->get_timeline_zoom();
}

// The order matters for parents and arguments: the three small cards get the top card as their
// parent, and the finance card is given the plans card, so without plans there is no finance card
// either. An empty factory leaves its pointer null, which the rest of the page checks for.
void DashboardPage::_build_cards()
{
    top_metrics_ = new TopMetricsCard(container_);
    if (factories_.mini_rate)
        mini_rate_ = factories_.mini_rate(*this, top_metrics_);
    if (factories_.server_monitor)
        server_monitor_ = factories_.server_monitor(*this, top_metrics_);
    if (factories_.timeline)
        timeline_ = factories_.timeline(*this, top_metrics_);
    for (DashboardCard* card : std::initializer_list<DashboardCard*> {mini_rate_, server_monitor_, timeline_}) {
        if (card)
            top_metrics_->set_card(card);
    }
    if (factories_.plans)
        plans_ = factories_.plans(*this, container_);
    if (plans_) {
        // The plans card reads and stores its tag categories through the page and needs no access
        // to the store itself.
        plans_->set_tag_category_callbacks(
            [this] { return _get_tag_categories(); }, [this](const Json& lists) { _save_tag_categories(lists); });
        if (factories_.finance)
            finance_card_ = factories_.finance(*this, plans_, container_);
    }
}

void DashboardPage::_connect_cards()
{
    connect(
        top_metrics_, &TopMetricsCard::cards_order_changed, this, &DashboardPage::_on_top_metrics_cards_order_changed);
    if (mini_rate_)
        connect(mini_rate_, &MiniRateCardBase::currencies_changed, this, &DashboardPage::_on_currencies_changed);
    if (timeline_) {
        connect(timeline_, &TimelineCardBase::events_changed, this, &DashboardPage::_on_timeline_events_changed);
        connect(timeline_, &TimelineCardBase::zoom_changed, this, &DashboardPage::_on_timeline_zoom_changed);
    }
    if (server_monitor_) {
        connect(server_monitor_, &ServerMonitorCardBase::targets_changed, this, &DashboardPage::_on_targets_changed);
        connect(server_monitor_, &ServerMonitorCardBase::country_code_resolved, this,
            &DashboardPage::_on_server_country_resolved);
        connect(server_monitor_, &ServerMonitorCardBase::ping_status_changed, this,
            &DashboardPage::_on_server_ping_status_changed);
        connect(server_monitor_, &ServerMonitorCardBase::server_remove_requested, this,
            &DashboardPage::_remove_server_everywhere);
    }
    if (plans_) {
        connect(plans_, &PlansCardBase::section_states_changed, this, &DashboardPage::_on_section_states_changed);
        connect(plans_, &PlansCardBase::country_code_resolved, this, &DashboardPage::_on_server_country_resolved);
        plans_->set_on_items_changed([this] { _on_subs_changed(); });
    }
    if (finance_card_) {
        connect(finance_card_, &FinanceCardBase::finance_changed, this, [this] {
            reload_plans_from_ledger();
            if (finance_card_)
                finance_card_->refresh_all();
        });
    }
}

// Takes values from two sources: what the store holds, and what the window set before the cards
// existed. The setters for rates, decimal places and translations keep their value for this step.
void DashboardPage::_feed_cards()
{
    // The cards' own values from the store.
    top_metrics_->set_cards_order(_data->get_top_metrics_card_order());
    if (mini_rate_)
        mini_rate_->set_currencies(_data->get_mini_rate_currencies(), _data->get_mini_rate_amounts());
    if (timeline_) {
        timeline_->set_events(timeline_events_);
        timeline_->set_zoom(timeline_zoom_);
    }
    // What the window handed over while the page waited.
    _apply_translations_to_cards();
    if (snapshot_) {
        if (mini_rate_)
            mini_rate_->set_snapshot(snapshot_);
        if (plans_)
            plans_->set_snapshot(snapshot_);
    }
    if (decimal_places_ > 0 && mini_rate_)
        mini_rate_->set_decimal_places(decimal_places_);

    // The plans, then which cards are shown.
    _fill_plans_from_store();
    _apply_visibility(_data->get_dashboard_visibility(), false);
}

// Works out the order in two passes. The stored ids come first, with unknown and repeated ones
// skipped; then a card the stored order did not name is added at the end. If only the subscription
// id is stored, the result is subscription, then top metrics.
void DashboardPage::_place_cards_in_container()
{
    QList<DashboardCard*> placed;
    auto card_for = [this](const QString& id) -> DashboardCard* {
        if (id == QLatin1String(TOP_METRICS_WIDGET_ID))
            return top_metrics_;
        if (id == QLatin1String(SUBSCRIPTION_WIDGET_ID))
            return finance_place();
        return nullptr;
    };
    for (const QString& id : _data->get_widget_order()) {
        DashboardCard* card = card_for(id);
        if (card && !placed.contains(card))
            placed << card;
    }
    for (const char* id : {TOP_METRICS_WIDGET_ID, SUBSCRIPTION_WIDGET_ID}) {
        DashboardCard* card = card_for(QString::fromLatin1(id));
        if (card && !placed.contains(card))
            placed << card;
    }
    // A new column in that order (this also serves a later reorder from disk).
    auto* column = new_card_column();
    // The connection belongs to the column, not to the page, so each new column needs its own.
    connect(column, &CardContainer::order_changed, this, &DashboardPage::_on_order_changed);
    for (DashboardCard* card : std::as_const(placed))
        column->add_card(card);
    // Adding the cards has moved them out of the old column. container_ already points to the new
    // one when setWidget deletes the old.
    container_ = column;
    scroll_->setWidget(column);  // deletes the old column, which holds no card any more
    column->setAutoFillBackground(false);
}

QDateTime DashboardPage::now() const
{
    return options_.now ? options_.now() : QDateTime::currentDateTime();
}

DashboardCard* DashboardPage::finance_place() const
{
    if (finance_card_)
        return finance_card_;
    return plans_;
}

void DashboardPage::_apply_translations_to_cards()
{
    // A language code alone is not passed on: without a translator the cards keep the texts they
    // were built with.
    if (!translator_)
        return;
    if (mini_rate_)
        mini_rate_->set_translations(translator_, language_code_);
    if (timeline_)
        timeline_->set_translations(language_code_);
    if (server_monitor_)
        server_monitor_->set_translations(translator_, language_code_);
    if (plans_)
        plans_->set_translations(translator_, language_code_);
    if (finance_card_)
        finance_card_->set_finance_lang(language_code_);
}

// ---- Public operations ---------------------------------------------------------------------

void DashboardPage::update_rates(const std::optional<ExchangeSnapshot>& snapshot)
{
    // Kept for cards that are built later. Once cards exist, an empty snapshot is passed on to
    // them as well.
    snapshot_ = snapshot;
    if (mini_rate_)
        mini_rate_->set_snapshot(snapshot);
    if (plans_)
        plans_->set_snapshot(snapshot);
}

void DashboardPage::set_decimal_places(int places)
{
    decimal_places_ = places;
    if (mini_rate_)
        mini_rate_->set_decimal_places(places);
}

void DashboardPage::set_translations(const Translator& translator, const QString& language_code)
{
    translator_ = translator;
    language_code_ = language_code.isEmpty() ? QStringLiteral("zh") : language_code;
    if (!loaded_)
        return;
    _apply_translations_to_cards();
    // Starts from the stored visibility, so a preview that was applied without being persisted
    // ends here.
    _apply_visibility(_data->get_dashboard_visibility(), false);
}

// Collects the current values from the cards and from the page's copies, then waits for the write,
// so the result tells whether the file was really written.
bool DashboardPage::save_state()
{
    if (!loaded_)
        return true;
    if (mini_rate_) {
        _data->set_mini_rate_amounts(mini_rate_->get_amounts());
        _data->set_mini_rate_active_index(mini_rate_->get_active_index());
    }
    _data->set_settlement_currency(settlement_currency_);
    _data->set_servers(servers_);
    _data->set_server_country_cache(country_cache_);
    _data->set_section_states(section_states_);
    // The card's order is the current one. The copy read from the store is used when there is no
    // plans card.
    _data->set_group_orders(plans_ ? plans_->get_group_orders() : group_orders_);
    // Without a ledger there are no plans to order: the saved order stays for the next start.
    if (finance_service_) {
        QStringList ids;
        for (const SubscriptionItem& item : plan_items())
            ids << item.id;
        _data->set_item_order(ids);
    }
    _data->set_top_metrics_card_order(top_metrics_->cards_order());
    // Stores what is shown now, including a visibility that was applied without persist.
    _data->set_dashboard_visibility(visibility_);
    if (timeline_) {
        _data->set_schedule_events(timeline_->get_events());
        _data->set_timeline_zoom(timeline_->get_zoom());
    }
    return _save_store(true);
}

// The code is normalised first: " eur " becomes "EUR", and a blank one becomes "USD". Without
// persist the store is left alone until save_state, which writes the current value.
void DashboardPage::set_settlement_currency(const QString& code, bool persist)
{
    QString value = code.trimmed().toUpper();
    if (value.isEmpty())
        value = QStringLiteral("USD");
    settlement_currency_ = value;
    if (!loaded_) {
        // Kept for when the store is read; a persisted value is then stored.
        const bool earlier_persist = pending_settlement_ && pending_settlement_->second;
        // Only the latest value is kept, but a wish to persist is never lost: "EUR" with persist
        // followed by "GBP" without it leaves "GBP" with persist, so "GBP" is stored after the
        // load.
        pending_settlement_ = std::make_pair(value, persist || earlier_persist);
        return;
    }
    if (plans_)
        plans_->set_settlement_currency(value);
    if (persist) {
        _data->set_settlement_currency(value);
        _save_store();
    }
}

void DashboardPage::apply_dashboard_visibility(const QMap<QString, bool>& visibility, bool persist)
{
    if (!loaded_) {
        pending_visibility_.append({visibility, persist});
        // Gives get_dashboard_visibility an answer before the store is read. It is built from the
        // defaults and this call alone; the replay after the load starts from the stored values
        // instead.
        QMap<QString, bool> shown = default_visibility();
        for (auto it = visibility.cbegin(); it != visibility.cend(); ++it) {
            if (shown.contains(it.key()))
                shown[it.key()] = it.value();
        }
        visibility_ = shown;
        return;
    }
    _apply_visibility(visibility, persist);
}

void DashboardPage::_apply_visibility(const QMap<QString, bool>& visibility, bool persist)
{
    // Each call starts from what the store holds, not from the last preview.
    QMap<QString, bool> result = _data->get_dashboard_visibility();
    // Keys the store does not know are ignored, and keys missing from the argument keep their
    // stored value.
    for (auto it = visibility.cbegin(); it != visibility.cend(); ++it) {
        if (result.contains(it.key()))
            result[it.key()] = it.value();
    }
    visibility_ = result;
    // The cards and sections shown or hidden.
    top_metrics_->set_card_visibility(result);
    if (DashboardCard* place = finance_place())
        place->setVisible(result.value(QStringLiteral("finance_group"), true));
    if (plans_)
        plans_->set_section_visibility(result);
    // A hidden assistant closes its window.
    if (!result.value(QStringLiteral("ai_assistant"), true))
        _close_ai_dialog();
    _position_floating_ai_button();
    // Stored only when asked.
    if (persist) {
        _data->set_dashboard_visibility(result);
        _save_store();
    }
}

// Shared by the first load and reload_from_disk. It relies on _read_store having filled the page's
// copies just before.
void DashboardPage::_fill_plans_from_store()
{
    // The plans card sums in the stored currency from its first fill on.
    if (plans_)
        plans_->set_settlement_currency(settlement_currency_);
    // The plans have to be loaded first, because the country cache and the monitor targets below
    // are derived from them.
    _load_plans(item_order_);
    const QList<SubscriptionItem> items = plan_items();
    _prime_country_cache(items);
    // The caches first: the rebuilds of the groups and sections make their
    // server rows with them.
    _hand_country_cache_to_cards();
    if (plans_) {
        plans_->set_group_orders(group_orders_);
        plans_->set_section_states(section_states_);
        plans_->set_settlement_currency(settlement_currency_);
    }
    _refresh_server_targets(items);
}

// Keeps the cards that exist and hands them the new values; only the column around them is made
// anew. The page's unsaved values are replaced by those from the file.
void DashboardPage::reload_from_disk()
{
    if (!loaded_)
        return;
    _data->load();
    // Has to follow the load directly, while the store's memory is still what came from the file.
    // written_ would otherwise describe the file that was replaced.
    _remember_written_file();
    _read_store();
    top_metrics_->set_cards_order(_data->get_top_metrics_card_order());
    if (mini_rate_)
        mini_rate_->set_currencies(_data->get_mini_rate_currencies(), _data->get_mini_rate_amounts());
    if (timeline_) {
        timeline_->set_events(timeline_events_);
        timeline_->set_zoom(timeline_zoom_);
    }
    _fill_plans_from_store();
    _place_cards_in_container();
    _apply_visibility(_data->get_dashboard_visibility(), false);
}

Json DashboardPage::get_ai_chat_settings() const
{
    return _data ? _data->get_ai_chat_settings() : Json::object();
}

// ---- Handlers of the layout cards ---------------------------------------------------------

void DashboardPage::_on_order_changed(const QStringList& order)
{
    if (!loaded_)
        return;
    _data->set_widget_order(order);
    _save_store();
}

void DashboardPage::_on_currencies_changed(const QStringList& codes)
{
    if (!loaded_)
        return;
    _data->set_mini_rate_currencies(codes);
    _save_store();
    // Emitted after the store has taken the codes, so a listener that reads the store finds the
    // new ones.
    emit mini_rate_currencies_changed(codes);
}

void DashboardPage::_on_top_metrics_cards_order_changed(const QStringList& order)
{
    if (!loaded_)
        return;
    QStringList ids;
    // Ids are trimmed and blank ones dropped, with the order kept: " a ", "", "b" is stored as
    // "a", "b".
    for (const QString& id : order) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty())
            ids << trimmed;
    }
    _data->set_top_metrics_card_order(ids);
    _save_store();
}

void DashboardPage::_on_timeline_events_changed()
{
    if (!loaded_ || !timeline_)
        return;
    timeline_events_ = timeline_->get_events();
    _data->set_schedule_events(timeline_events_);
    _save_store();
}

void DashboardPage::_on_timeline_zoom_changed(int zoom)
{
    if (!loaded_)
        return;
    // A zoom beyond either limit is stored as that limit.
    timeline_zoom_ = std::clamp(zoom, TIMELINE_ZOOM_MIN, TIMELINE_ZOOM_MAX);
    _data->set_timeline_zoom(timeline_zoom_);
    _save_store();
}

void DashboardPage::_on_section_states_changed()
{
    if (!loaded_ || !plans_)
        return;
    section_states_ = plans_->get_section_states();
    _data->set_section_states(section_states_);
    _save_store();
}

// ---- Saving and reporting -------------------------------------------------------------------

void DashboardPage::_remember_written_file()
{
    // The file is known to hold the memory exactly when its bytes are what a
    // save would write; otherwise the next save writes.
    written_.reset();
    // A file that cannot be opened gives empty bytes, which leaves written_ unset, so the next
    // save writes.
    const QByteArray bytes = [this] {
        QFile file(store_path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // The bytes are compared, not the parsed values: a file with the same content in another
    // layout counts as different and is rewritten by the next save.
    if (!bytes.isEmpty() && bytes == dump_json_bytes(_data->data(), JsonStyle::Pretty))
        written_ = _data->data();
}

// Without `wait`, true means that the write was handed over or was not needed. A failure on the
// writer's thread shows up later, through _take_store_outcomes.
bool DashboardPage::_save_store(bool wait)
{
    if (!_data)
        return false;
    // The file must also still exist: if it was deleted, it is written again although nothing
    // changed. A waiting caller flushes even here, because an earlier write of this same state may
    // still be under way.
    if (written_ && *written_ == _data->data() && QFileInfo::exists(store_path_))
        return wait ? _flush_store() : true;
    Json to_write;
    try {
        // An exception here counts as a failed save like a failed write, and nothing is handed to
        // the writer.
        to_write = _data->prepare_save();
    } catch (const std::exception& error) {
        _store_outcome(QString::fromUtf8(error.what()));
        return false;
    }
    if (!store_writer_) {
        store_writer_ = std::make_unique<OrderedFileWriter>(store_path_);
        connect(store_writer_.get(), &OrderedFileWriter::written, this, [this] { _take_store_outcomes(); });
    }
    // Serialised and written on the writer's thread; the file ends with the newest state.
    store_writer_->write([state = std::move(to_write)] { return dump_json_bytes(state, JsonStyle::Pretty); });
    // Set before the write has reached the disk, so that further saves of the same state are
    // skipped meanwhile. If the write fails, _store_outcome clears it again.
    written_ = _data->data();
    return wait ? _flush_store() : true;
}

bool DashboardPage::_flush_store()
{
    // With no writer nothing is waiting to be written, so only an error recorded earlier can make
    // this false.
    if (!store_writer_)
        return last_save_error_.isEmpty();
    store_writer_->flush();
    // Taken directly, so the answer does not depend on the written signal having been delivered
    // yet.
    _take_store_outcomes();
    return last_save_error_.isEmpty();
}

void DashboardPage::_take_store_outcomes()
{
    if (!store_writer_)
        return;
    // Both the signal and a flush come here, and the count keeps one write from being reported
    // twice. Writes that finished together give one outcome: with 3 taken and 5 done, only the
    // writer's last error is looked at.
    const quint64 done = store_writer_->writes_done();
    if (done == store_writes_taken_)
        return;
    store_writes_taken_ = done;
    _store_outcome(store_writer_->last_error());
}

// An empty error means success, which also allows the next failure to be shown again.
void DashboardPage::_store_outcome(const QString& error)
{
    if (error.isEmpty()) {
        save_error_shown_ = false;
        last_save_error_.clear();
        return;
    }
    ++save_failures_;
    last_save_error_ = error;
    // The change stays in memory for the next save; one message per run of failures.
    written_.reset();
    if (!save_error_shown_) {
        // Set before the message goes out, so a failure that arrives while it is on screen does
        // not open a second one.
        save_error_shown_ = true;
        report(text("仪表盘数据未能保存：%1\n更改仍然保留，下次保存时会再试。",
            "The dashboard data could not be saved: %1\nThe change is kept and saved with the next save.")
                   .arg(error));
    }
}

// Only the exact code "zh" selects the Chinese text; any other code, "zh_CN" included, gets the
// English one.
QString DashboardPage::text(const char* zh, const char* en) const
{
    return QString::fromUtf8(language_code_ == u"zh" ? zh : en);
}

void DashboardPage::report(const QString& message) const
{
    const QString title = text("仪表盘", "Dashboard");
    if (options_.report) {
        // The method is const so that const code can report, while the parent of a message has to
        // be a non-const widget, hence the cast.
        options_.report(const_cast<DashboardPage*>(this), title, message);
        return;
    }
    app_message(const_cast<DashboardPage*>(this), title, message, text("确定", "OK"));
}

// ---- Events ---------------------------------------------------------------------------------

void DashboardPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The ledger may have changed while the page was hidden, so this is checked each time the page
    // is shown.
    _reload_plans_if_ledger_moved();
    _position_floating_ai_button();
}

void DashboardPage::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // set_finance_service reads this flag to decide whether the load has to wait for a first
    // frame.
    painted_ = true;
    if (load_after_paint_) {
        // Cleared first, so later paints do not post the load again. The load itself runs from the
        // event loop, because it builds and moves widgets, which must not happen in the middle of
        // a paint.
        load_after_paint_ = false;
        QTimer::singleShot(0, this, [this] { _load(); });
    }
}

void DashboardPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _position_floating_ai_button();
}

}  // namespace zorv
