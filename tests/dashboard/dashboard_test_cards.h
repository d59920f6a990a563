/*
 * Implements the dashboard's card interfaces as plain stores: a setter overwrites a public field,
 * a getter reads it back, and a test may read or preset the same fields directly. The cards'
 * setters emit no signal and call no callback, so what the page pushes never returns to it as a
 * user's change. test_card_factories supplies one maker per card. The plans card must be made
 * before the finance card, whose constructor takes it and puts it into its own layout. The
 * assistant window is made separately, from a context.
 */
#pragma once

// Cards of the dashboard tests: each stands in its place, keeps what the
// page hands it and gives it back, and counts the calls, so a test can play
// the user's side by emitting the card's signals.

#include "dashboard/card_slots.h"
#include "dashboard/dashboard_cards.h"
#include "dashboard/dashboard_page.h"
#include "test_env.h"

#include <QDir>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace zorv::test {

class TestMiniRateCard final : public MiniRateCardBase
{
public:
    using MiniRateCardBase::MiniRateCardBase;
    void set_currencies(const QStringList& currencies, const QMap<QString, QString>& amounts) override
    {
        // The parameter hides the field of the same name, so without this-> the line would assign
        // to the parameter. The same holds for the other setters written this way.
        this->currencies = currencies;
        this->amounts = amounts;
    }
    void set_snapshot(const std::optional<ExchangeSnapshot>& snapshot) override { this->snapshot = snapshot; }
    void set_decimal_places(int places) override { this->places = places; }
    // Only the language code is kept; the translator is dropped, so the card cannot translate
    // anything later.
    void set_translations(const Translator&, const QString& lang) override { this->lang = lang; }
    QMap<QString, QString> get_amounts() const override { return amounts; }
    int get_active_index() const override { return active_index; }

    QStringList currencies;
    QMap<QString, QString> amounts;
    std::optional<ExchangeSnapshot> snapshot;
    int places = 0;
    // No method here changes it; a test sets it to choose what get_active_index answers.
    int active_index = 0;
    QString lang;
};

class TestServerMonitorCard final : public ServerMonitorCardBase
{
public:
    using ServerMonitorCardBase::ServerMonitorCardBase;
    void set_translations(const Translator&, const QString& lang) override { this->lang = lang; }
    void set_country_cache(const QMap<QString, QString>& cache) override { country_cache = cache; }
    void set_target_metadata(const QMap<QString, ServerTargetMetadata>& metadata) override
    {
        this->metadata = metadata;
    }
    void set_targets(const QList<MonitorTarget>& targets) override
    {
        this->targets = targets;
        // Counts pushes even when the list is unchanged, which comparing targets alone could not
        // show.
        ++target_calls;
    }
    // Derived from the last set_targets call, in its order: with a (auto), b and c (both not auto)
    // it returns b, c. Before the first call it is empty.
    QStringList get_manual_targets() const override
    {
        QStringList manual;
        for (const MonitorTarget& t : targets) {
            if (!t.is_auto)
                manual << t.target;
        }
        return manual;
    }

    QString lang;
    QMap<QString, QString> country_cache;
    QMap<QString, ServerTargetMetadata> metadata;
    QList<MonitorTarget> targets;
    int target_calls = 0;
};

class TestTimelineCard final : public TimelineCardBase
{
public:
    using TimelineCardBase::TimelineCardBase;
    void set_translations(const QString& lang) override { this->lang = lang; }
    QList<ScheduleEvent> get_events() const override { return events; }
    void set_events(const QList<ScheduleEvent>& events) override { this->events = events; }
    int get_zoom() const override { return zoom; }
    // Keeps the zoom within 1 to 28, so get_zoom may differ from what was passed in: 0 is stored
    // as 1 and 40 as 28. Writing the field directly skips this.
    void set_zoom(int zoom) override { this->zoom = std::clamp(zoom, 1, 28); }

    QString lang;
    QList<ScheduleEvent> events;
    int zoom = 5;
};

class TestPlansCard final : public PlansCardBase
{
public:
    using PlansCardBase::PlansCardBase;
    // Leaves on_changed alone, unlike change(), so a list pushed by the page is not reported back
    // as an edit.
    void set_items(const QList<SubscriptionItem>& items) override
    {
        this->items = items;
        ++set_items_calls;
    }
    QList<SubscriptionItem> get_items() const override { return items; }
    // The field carries an underscore because the getter already uses the name snapshot.
    void set_snapshot(const std::optional<ExchangeSnapshot>& snapshot) override { this->snapshot_ = snapshot; }
    void set_settlement_currency(const QString& code) override { settlement = code; }
    void set_server_country_cache(const QMap<QString, QString>& cache) override { country_cache = cache; }
    void set_server_ping_cache(const ServerPingCache& cache) override { ping_cache = cache; }
    void set_group_orders(const QMap<QString, QStringList>& orders) override { group_orders = orders; }
    QMap<QString, QStringList> get_group_orders() const override { return group_orders; }
    void set_section_states(const QMap<QString, bool>& states) override { section_states = states; }
    QMap<QString, bool> get_section_states() const override { return section_states; }
    // Both callbacks arrive by value and are moved into the fields, where a test can call them as
    // the card would.
    void set_tag_category_callbacks(TagListProvider provider, TagListSaver saver) override
    {
        tag_provider = std::move(provider);
        tag_saver = std::move(saver);
    }
    void set_translations(const Translator&, const QString& lang) override { this->lang = lang; }
    void set_section_visibility(const QMap<QString, bool>& visibility) override { section_visibility = visibility; }
    // Holds one callback; a later call replaces the earlier one.
    void set_on_items_changed(std::function<void()> callback) override { on_changed = std::move(callback); }
    QString language_code() const override { return lang; }
    std::optional<ExchangeSnapshot> snapshot() const override { return snapshot_; }

    // The user's side: a change of the list, then the card's callback.
    void change(const QList<SubscriptionItem>& new_items)
    {
        // The list is replaced before the callback runs, so a callback that asks get_items() sees
        // the new one. set_items_calls stays as it was, since it counts only calls to set_items.
        items = new_items;
        // Until set_on_items_changed is called the function is empty, and calling an empty
        // std::function throws.
        if (on_changed)
            on_changed();
    }

    QList<SubscriptionItem> items;
    int set_items_calls = 0;
    std::optional<ExchangeSnapshot> snapshot_;
    QString settlement;
    QMap<QString, QString> country_cache;
    ServerPingCache ping_cache;
    QMap<QString, QStringList> group_orders;
    QMap<QString, bool> section_states;
    QMap<QString, bool> section_visibility;
    TagListProvider tag_provider;
    TagListSaver tag_saver;
    std::function<void()> on_changed;
    // Gives language_code() an answer before the first set_translations.
    QString lang = QStringLiteral("zh");
};

class TestFinanceCard final : public FinanceCardBase
{
public:
    TestFinanceCard(PlansCardBase* plans, QWidget* parent)
        : FinanceCardBase(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Adding it to the layout makes the plans card a child of this card, which then deletes it
        // along with itself.
        layout->addWidget(plans);
        // Passes the signal on, so a listener on the finance card also hears a drag that began on
        // the plans card inside it.
        connect(plans, &DashboardCard::drag_requested, this, &DashboardCard::drag_requested);
    }
    void set_finance_lang(const QString& lang) override { this->lang = lang; }
    void refresh_all() override { ++refreshes; }

    QString lang;
    int refreshes = 0;
};

// A recording assistant window: opens and closes at once.
class TestAssistantWindow final : public AssistantWindowBase
{
public:
    // The context is copied into the field, so a test can inspect it after the caller's object is
    // gone.
    explicit TestAssistantWindow(const AssistantWindowContext& context)
        : AssistantWindowBase(context.parent)
        , context(context)
    { }
    void open_animated() override
    {
        // Count and visibility are updated before the signal, so a slot connected to
        // visibility_changed already sees the new state. close_animated keeps the same order.
        ++opens;
        show();
        emit visibility_changed(true);
    }
    void close_animated() override
    {
        ++closes;
        hide();
        emit visibility_changed(false);
    }
    void _refresh_provider() override { ++provider_refreshes; }

    AssistantWindowContext context;
    int opens = 0;
    int closes = 0;
    int provider_refreshes = 0;
};

// The makers capture nothing, so the returned set stays usable on its own and can be changed entry
// by entry. With false, the finance entry is left as default-constructed.
inline DashboardCardFactories test_card_factories(bool with_finance_card = true)
{
    DashboardCardFactories f;
    f.mini_rate = [](DashboardPage&, QWidget* parent) { return new TestMiniRateCard(parent); };
    f.server_monitor = [](DashboardPage&, QWidget* parent) { return new TestServerMonitorCard(parent); };
    f.timeline = [](DashboardPage&, QWidget* parent) { return new TestTimelineCard(parent); };
    f.plans = [](DashboardPage&, QWidget* parent) { return new TestPlansCard(parent); };
    if (with_finance_card) {
        f.finance
            = [](DashboardPage&, PlansCardBase* plans, QWidget* parent) { return new TestFinanceCard(plans, parent); };
    }
    return f;
}

}  // namespace zorv::test
