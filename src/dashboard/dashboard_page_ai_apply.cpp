// The assistant's write tools on the dashboard: validated with the page's
// plans, settlement currency and tag lists, then carried into the page's
// data one by one. Plans and servers are changed in working copies that
// reach the cards, the ledger and dashboard.json once at the end of the
// call; monitor targets, mini rates, the schedule, transactions and undo are
// written tool by tool. Every tool leaves an English note line (or none when
// it had nothing to do); a tool that fails leaves its failure as a note and
// the others still run.
//
// The monitor's "Delete server" is here too: it uses the same server rules.

#include "compat/text_util.h"
#include "dashboard_page.h"
#include "finance/plan_bridge.h"
#include "finance/service/finance_service.h"
#include "finance_action_rules.h"

#include <cmath>
#include <type_traits>

namespace zorv {

namespace {

QString trimmed(const QString& text)
{
    return trim_unicode(text);
}

// Names a model gives a record it could not name.
bool is_placeholder_name(const QString& name)
{
    return name == QString::fromUtf8("未命名记录") || name == u"Unnamed" || name == u"undefined";
}

// Gives the failure notes their text. A blank or whitespace-only message becomes "unknown error",
// so a note such as "undo failed: ..." is never left without a reason.
QString exception_text(const std::exception& error)
{
    const QString text = trimmed(QString::fromUtf8(error.what()));
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

const char LEDGER_NOT_OPEN[] = "The finance ledger is not open.";

// True at compile time for the tool types that go to the prompt library. One handle template is
// enabled by it, so a further prompt tool needs its type in this list or an overload of its own.
template <class T>
constexpr bool is_prompt_tool_v
    = std::is_same_v<T,
          AddPromptCategoryTool> || std::is_same_v<T, DeletePromptCategoryTool> || std::is_same_v<T, AddPromptTool> || std::is_same_v<T, UpdatePromptTool> || std::is_same_v<T, DeletePromptTool> || std::is_same_v<T, TogglePromptFavoriteTool>;

}  // namespace

// The state of one assistant call: built before the first tool runs, filled by one handle overload
// per tool, closed by finish. It holds the page by reference and must not outlive it. Edits to
// plans and servers stay in these copies until commit_plans or finish hands them over.
struct DashboardPage::AiApplyRun
{
    explicit AiApplyRun(DashboardPage& page)
        : page(page)
        , plans(page.plan_items())
        , servers(page.servers_)
        , lists(page._get_tag_categories())
        , now(page.now())
        , today(now.date())
    { }

    DashboardPage& page;
    QList<SubscriptionItem> plans;
    QList<ServerRecord> servers;
    TagCategories lists;
    QDateTime now;
    // Derived from now, so it has to stay declared after it: members are initialised in
    // declaration order, whatever order the constructor lists. Both are read once, which gives
    // every tool of a call the same day even if it runs across midnight.
    QDate today;
    bool plans_changed = false;
    bool servers_changed = false;
    QStringList notes;
    // The notes of plan changes not yet written to the ledger.
    QList<qsizetype> unwritten_plan_notes;

    // Records the position the note is about to take, then appends it. With three notes already
    // present the index is 3. Positions stay valid because notes are only appended or rewritten in
    // place, never removed, while the call runs.
    void note_plan_change(const QString& note)
    {
        unwritten_plan_notes << notes.size();
        notes << note;
    }

    // Picks the handle overload by the type the tool holds. A new tool type in ToolCall needs a
    // matching overload, or this line does not compile. Nothing is rolled back on an exception:
    // edits a tool made to the working copies before it threw remain there.
    void run(const ToolCall& tool)
    {
        try {
            std::visit([this](const auto& record) { handle(record); }, tool);
        } catch (const std::exception& error) {
            notes << QStringLiteral("error: %1: %2").arg(tool_kind(tool), exception_text(error));
        }
    }

    // ---- The main window's tools

    void handle(const UpdateAppSettingsTool& tool)
    {
        if (!page.callbacks_.apply_app_settings_action) {
            notes << QStringLiteral("App settings callback is unavailable.");
            return;
        }
        notes << page.callbacks_.apply_app_settings_action(tool);
    }

    // Exists only for the prompt tool types, which keeps it out of overload resolution for the
    // rest. The callback takes a list, so each tool is sent as a list of one and its notes keep
    // their place among the others.
    template <class T> std::enable_if_t<is_prompt_tool_v<T>> handle(const T& tool)
    {
        if (!page.callbacks_.apply_prompt_actions) {
            notes << QStringLiteral("Prompt library callback is unavailable.");
            return;
        }
        notes << page.callbacks_.apply_prompt_actions(ToolCalls {tool});
    }

    // ---- Servers and monitor targets

    void handle(const AddServerTool& tool)
    {
        const QString target = trimmed(tool.target);
        const QString name = trimmed(tool.name);
        const QString provider = trimmed(tool.provider);
        const QString note = trimmed(tool.note);
        const QString cycle = trimmed(tool.billing_cycle).toLower();
        const QString currency = trimmed(tool.currency).toUpper();
        // NaN and infinity count as no amount. For a new record that means 0; for a known one it
        // leaves the stored billing alone.
        const double amount = std::isfinite(tool.billing_amount) ? tool.billing_amount : 0.0;
        if (target.isEmpty()) {
            notes << QStringLiteral("Skipped server add: missing target");
            return;
        }
        // Searches the working copy, not the page, so a server added by an earlier tool of the
        // same call is found and updated instead of added twice.
        const int index = _find_server_record_index(servers, target, name, provider);
        if (index < 0) {
            const ServerRecord record
                = ServerRecord::create(name.isEmpty() ? (provider.isEmpty() ? target : provider) : name, provider,
                    target, amount, cycle, currency, note, tool.monitor_enabled);
            servers.append(record);
            servers_changed = true;
            notes << QStringLiteral("Added server: %1").arg(server_note_summary(record));
            // The compound assignment does not short-circuit, so the server's plan is brought into
            // line even when plans_changed is already true. Writing it as "plans_changed || ..."
            // would skip that work after the first plan change.
            plans_changed |= _upsert_server_subscription(plans, record, today, lists);
            return;
        }
        // A reference into the working copy: the assignments below take effect in the list at
        // once, and the list must not grow or shrink while it is in use.
        ServerRecord& record = servers[index];
        bool changed = false;
        auto set = [&changed](auto& field, const auto& value) {
            field = value;
            changed = true;
        };
        if (!name.isEmpty() && name != target && name != record.name)
            set(record.name, name);
        if (!provider.isEmpty() && provider != record.provider)
            set(record.provider, provider);
        // An amount of 0 means the tool gives no billing: the record keeps its own.
        if (amount > 0) {
            // Amounts are doubles, so tiny differences are not a change: 5.00 against 5.00005
            // keeps the record as it is, 5.00 against 5.01 updates it.
            if (std::abs(record.billing_amount - amount) > 0.0001)
                set(record.billing_amount, amount);
            if (!cycle.isEmpty() && cycle != record.billing_cycle)
                set(record.billing_cycle, cycle);
            if (!currency.isEmpty() && currency != record.currency)
                set(record.currency, currency);
        }
        if (!note.isEmpty() && note != record.note)
            set(record.note, note);
        if (tool.monitor_enabled != record.monitor_enabled)
            set(record.monitor_enabled, tool.monitor_enabled);
        servers_changed |= changed;
        // Runs even when no field of the record changed, because its plan may still be absent or
        // differ. The note below speaks of the record only, so "already exists" can go with a
        // changed plan.
        plans_changed |= _upsert_server_subscription(plans, record, today, lists);
        notes << (changed ? QStringLiteral("Updated server: %1").arg(server_note_summary(record))
                          : QStringLiteral("Server already exists: %1").arg(target));
    }

    // Replaces the whole stored list. Callers that add or remove one target read the list, change
    // their copy and pass it back complete; the server targets are refreshed after the new list is
    // in place.
    void store_ping_targets(const QStringList& targets)
    {
        page._data->set_ping_targets(targets);
        page._save_store();
        page._refresh_server_targets();
    }

    void handle(const SetPingTargetsTool& tool)
    {
        // Blank entries are dropped. If nothing remains, the empty list is still stored, which is
        // how this tool clears the monitor targets, and the note says "empty".
        QStringList targets;
        for (const QString& given : tool.targets) {
            const QString target = trimmed(given);
            if (!target.isEmpty())
                targets << target;
        }
        store_ping_targets(targets);
        notes << QStringLiteral("Updated monitor targets: %1")
                     .arg(targets.isEmpty() ? QStringLiteral("empty") : targets.join(QStringLiteral(", ")));
    }

    void handle(const PingTargetTool& tool)
    {
        const QString target = trimmed(tool.target);
        if (target.isEmpty())
            return;
        QStringList stored = page._data->get_ping_targets();
        if (tool.kind == u"add_ping_target") {
            // The comparison is exact and case-sensitive, so "Host" and "host" count as two
            // targets.
            if (stored.contains(target)) {
                notes << QStringLiteral("Monitor target already exists: %1").arg(target);
                return;
            }
            stored << target;
            store_ping_targets(stored);
            notes << QStringLiteral("Added monitor target: %1").arg(target);
        } else if (tool.kind == u"remove_ping_target") {
            // An automatic target (a server's) is not the user's to remove here.
            if (!stored.removeOne(target))
                return;
            store_ping_targets(stored);
            notes << QStringLiteral("Removed monitor target: %1").arg(target);
        }
    }

    // ---- Mini rates

    void handle(const SetMiniRateCurrenciesTool& tool)
    {
        QStringList codes;
        for (const QString& given : tool.currencies) {
            const QString code = trimmed(given).toUpper();
            if (!code.isEmpty())
                codes << code;
        }
        // A call with only blank codes leaves the present selection untouched; it does not clear
        // it.
        if (codes.isEmpty())
            return;
        // At most four currencies are kept, in the order given: of USD, EUR, JPY, GBP, CHF the
        // last is dropped. The card and the store both get this shortened list.
        codes = codes.mid(0, 4);
        // The card takes codes and amounts together, so its present amounts are passed back
        // unchanged; otherwise choosing currencies would lose what was typed.
        if (page.mini_rate_)
            page.mini_rate_->set_currencies(codes, page.mini_rate_->get_amounts());
        page._data->set_mini_rate_currencies(codes);
        page._save_store();
        notes << QStringLiteral("Updated mini rate currencies: %1").arg(codes.join(QStringLiteral(", ")));
    }

    void handle(const SetMiniRateAmountsTool& tool)
    {
        // Starts from the present amounts, the card's if there is one, and lays the given ones
        // over them. With USD at 100 stored, a tool giving "eur" 50 results in USD 100 and EUR 50.
        QMap<QString, QString> amounts
            = page.mini_rate_ ? page.mini_rate_->get_amounts() : page._data->get_mini_rate_amounts();
        for (const auto& [given, value] : tool.amounts) {
            const QString code = trimmed(given).toUpper();
            if (!code.isEmpty())
                amounts.insert(code, trimmed(value));
        }
        if (page.mini_rate_)
            page.mini_rate_->set_currencies(page._data->get_mini_rate_currencies(), amounts);
        page._data->set_mini_rate_amounts(amounts);
        page._save_store();
        notes << QStringLiteral("Updated mini rate amounts.");
    }

    // ---- The schedule

    QList<ScheduleEvent> events() const
    {
        // Returns a copy from whichever holder is in charge: the card when it exists, otherwise
        // the page's own list. Changing the result has no effect until put_events is called.
        return page.timeline_ ? page.timeline_->get_events() : page.timeline_events_;
    }

    // Through the timeline card, whose change the page stores and saves;
    // without one, straight into the store.
    void put_events(const QList<ScheduleEvent>& events, const std::function<void(TimelineCardBase&)>& on_card)
    {
        // With a card the events list is not used at all; only on_card acts. Both arguments must
        // therefore describe the same change. on_card runs before this returns, so callers can
        // capture their locals by reference.
        if (page.timeline_) {
            on_card(*page.timeline_);
            return;
        }
        page.timeline_events_ = events;
        page._data->set_schedule_events(events);
        page._save_store();
    }

    void handle(const AddScheduleEventTool& tool)
    {
        const QString date = trimmed(tool.date);
        const QString note = trimmed(tool.note);
        if (date.isEmpty() || note.isEmpty())
            return;
        const ScheduleEvent event = ScheduleEvent::create(date, note, tool.detail, tool.color);
        QList<ScheduleEvent> all = events();
        all << event;
        put_events(all, [&event](TimelineCardBase& card) { card.add_or_update_event(event); });
        notes << QStringLiteral("Added schedule: %1 · %2").arg(event.date, event.note);
    }

    void handle(const UpdateScheduleEventTool& tool)
    {
        const QString id = trimmed(tool.event_id);
        const QString date = trimmed(tool.date);
        const QString note = trimmed(tool.note);
        // Id, date and note are all required here. If one is blank the tool does nothing and
        // leaves no note.
        if (id.isEmpty() || date.isEmpty() || note.isEmpty())
            return;
        QList<ScheduleEvent> all = events();
        const auto old = std::find_if(all.begin(), all.end(), [&id](const ScheduleEvent& e) { return e.id == id; });
        if (old == all.end())
            return;
        // Starts from the stored event, so fields the tool leaves blank keep their values. An
        // empty detail or colour means "unchanged", so this tool cannot clear either of them.
        ScheduleEvent event = *old;
        event.date = date;
        event.note = note;
        if (const QString detail = trimmed(tool.detail); !detail.isEmpty())
            event.detail = detail;
        if (const QString color = trimmed(tool.color); !color.isEmpty())
            event.color = color;
        *old = event;
        put_events(all, [&event](TimelineCardBase& card) { card.add_or_update_event(event); });
        notes << QStringLiteral("Updated schedule: %1 · %2").arg(event.date, event.note);
    }

    void handle(const RemoveScheduleEventTool& tool)
    {
        const QString id = trimmed(tool.event_id);
        if (id.isEmpty())
            return;
        QList<ScheduleEvent> all = events();
        // An id that names no event removes nothing: the run must not read as done.
        if (all.removeIf([&id](const ScheduleEvent& e) { return e.id == id; }) == 0) {
            notes << QStringLiteral("Schedule event not found: %1").arg(id);
            return;
        }
        put_events(all, [&id](TimelineCardBase& card) { card.remove_event(id); });
        notes << QStringLiteral("Removed schedule: %1").arg(id);
    }

    // ---- The ledger

    // The working plans as a ledger change now: before an undo, so the undo
    // sees the batch's earlier plan tools and nothing of theirs is lost.
    void commit_plans()
    {
        // The card receives the new plans before the ledger is asked to take them. Whatever the
        // outcome, the working copy is then read back from the page, and later tools continue from
        // that list instead of from what was attempted.
        page._hand_plans_to_card(plans);
        const QString error = page._commit_plan_change(plans);
        if (!error.isEmpty()) {
            // What the ledger did not take was not written: its notes say so.
            for (const qsizetype index : std::as_const(unwritten_plan_notes))
                notes[index] = QStringLiteral("failed: %1 (not written)").arg(notes[index]);
            notes << QStringLiteral("error: ledger write: %1").arg(error);
        }
        // Cleared on success and on failure alike. Otherwise a second commit in the same call,
        // after an undo for example, could mark notes as failed that belong to the first one.
        unwritten_plan_notes.clear();
        plans = page.plan_items();
        plans_changed = false;
    }

    void handle(const UndoCommitTool& tool)
    {
        const QString commit_id = trimmed(tool.commit_id);
        if (commit_id.isEmpty())
            return;
        // Comes before the ledger check and the undo itself. Reloading the plans further down
        // replaces the working copy, so edits still waiting in it would disappear.
        if (plans_changed)
            commit_plans();
        if (!page.finance_service_) {
            notes << QStringLiteral("undo failed: %1").arg(QLatin1String(LEDGER_NOT_OPEN));
            return;
        }
        QString undo_id;
        try {
            // Caught here and not left to run, so the note names the undo as what failed and the
            // reload below is skipped: after a failed undo the working plans stay as they were.
            undo_id = page.finance_service_->undo_commit(commit_id).id;
        } catch (const std::exception& error) {
            notes << QStringLiteral("undo failed: %1").arg(exception_text(error));
            return;
        }
        notes << QStringLiteral("undo_commit new_commit_id=%1").arg(undo_id);
        // The undo may have brought a plan back or taken one away: the page
        // and this call go on from what the ledger holds now.
        page.reload_plans_from_ledger();
        plans = page.plan_items();
    }

    void handle(const CreateTransactionTool& tool)
    {
        finance::TransactionInput input;
        input.direction = trimmed(tool.direction).toLower();
        if (input.direction.isEmpty())
            input.direction = QStringLiteral("expense");
        input.amount = trimmed(tool.amount);
        // The amount stays text and is not parsed here. Without one the tool stops before it
        // touches the ledger, so no default account is set up for a transaction that cannot be
        // made.
        if (input.amount.isEmpty()) {
            notes << QStringLiteral("transaction error: amount is required");
            return;
        }
        input.currency = tool.currency;
        input.date = trimmed(tool.date);
        if (input.date.isEmpty())
            input.date = iso_date_text(today);
        input.description = trimmed(tool.description);
        input.counterparty = trimmed(tool.counterparty);
        input.source = QStringLiteral("ai");
        if (!page.finance_service_) {
            notes << QStringLiteral("transaction error: %1").arg(QLatin1String(LEDGER_NOT_OPEN));
            return;
        }
        try {
            // Inside the try because this also works on the ledger and can throw; its failure then
            // reads as a transaction error. Unlike plan changes, the transaction is written at
            // once and does not wait for finish.
            input.account_id = finance::ensure_default_account(*page.finance_service_);
            const auto created = page.finance_service_->create_transaction(input);
            notes << QStringLiteral("create_transaction commit_id=%1").arg(created.second.id);
        } catch (const std::exception& error) {
            notes << QStringLiteral("transaction error: %1").arg(exception_text(error));
        }
    }

    // ---- Plans

    void handle(const AddSubscriptionTool& tool)
    {
        const QString name = trimmed(tool.name);
        if (is_placeholder_name(name)) {
            notes << QStringLiteral("Skipped add: missing item name (not a financial item)");
            return;
        }
        const SubscriptionItem plan = _build_ai_subscription(tool);
        // Compared with the working plans, which include those added earlier in this call, so two
        // equal add tools in one answer give one plan and one "Skipped duplicate item" note.
        if (_has_equivalent_ai_subscription(plans, plan)) {
            notes << QStringLiteral("Skipped duplicate item: %1").arg(name);
            return;
        }
        plans.append(plan);
        plans_changed = true;
        note_plan_change(QStringLiteral("Added item: %1").arg(name));
    }

    // The plan the tool means, or -1 after noting that there is none.
    int target_index(const QString& match_id, const QString& match_name, const QString& kind)
    {
        // The index holds only until the list is next changed, so callers use it straight away.
        // When the tool gives no name the note falls back on its kind, as in "Target not found:
        // delete".
        const int index = _find_ai_target_index(plans, match_id, match_name);
        if (index < 0) {
            const QString label = trimmed(match_name);
            notes << QStringLiteral("Target not found: %1").arg(label.isEmpty() ? kind : label);
        }
        return index;
    }

    void handle(const UpdateSubscriptionTool& tool)
    {
        const int index = target_index(tool.match_id, ai_match_name(tool), tool.kind);
        if (index < 0)
            return;
        plans[index] = _merge_ai_subscription(plans[index], tool, lists);
        plans_changed = true;
        // Takes the name after the merge, so a renamed plan is reported under its new name.
        note_plan_change(QStringLiteral("Updated item: %1").arg(plans[index].name));
    }

    void handle(const MatchOnlyTool& tool)
    {
        static const QStringList KINDS = {QStringLiteral("cancel"), QStringLiteral("uncancel"),
            QStringLiteral("delete"), QStringLiteral("settle_income"), QStringLiteral("mark_unsettled")};
        // Checked before the search, so a kind that is not handled here leaves no misleading
        // "Target not found" note.
        if (!KINDS.contains(tool.kind))
            return;
        const int index = target_index(tool.match_id, tool.match_name, tool.kind);
        if (index < 0)
            return;
        SubscriptionItem& plan = plans[index];
        // A copy, not a reference: deleting removes the plan from the list, after which the plan
        // reference is no longer valid, yet the note still needs the name.
        const QString name = plan.name;
        if (tool.kind == u"cancel" || tool.kind == u"uncancel") {
            // A debt paid in instalments ends with its schedule; that end is
            // no cancellation, and nothing here changes it.
            if (plan.uses_schedule_end_date()) {
                notes << QStringLiteral("%1 failed: %2 is paid in instalments and ends with its schedule")
                             .arg(tool.kind == u"cancel" ? QStringLiteral("Cancel") : QStringLiteral("Restore"), name);
                return;
            }
            if (tool.kind == u"cancel") {
                // A date given by the tool is stored as the end date and takes precedence; only
                // without one is the plan cancelled as of the day of the call.
                const QString end = trimmed(tool.end_date);
                if (!end.isEmpty())
                    plan.end_date = end;
                else
                    plan.cancel(today);
                note_plan_change(QStringLiteral("Cancelled item: %1").arg(name));
            } else {
                plan.end_date.clear();
                note_plan_change(QStringLiteral("Restored item: %1").arg(name));
            }
            plans_changed = true;
        } else if (tool.kind == u"delete") {
            plans.removeAt(index);
            plans_changed = true;
            // Settling applies to income only. For a plan of another category both settling kinds
            // fall through without a change or a note.
            note_plan_change(QStringLiteral("Deleted item: %1").arg(name));
        } else if (plan.category == u"income") {
            if (tool.kind == u"settle_income") {
                plan.settled_at = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
                note_plan_change(QStringLiteral("Settled income: %1").arg(name));
            } else {
                plan.settled_at.clear();
                note_plan_change(QStringLiteral("Marked income unsettled: %1").arg(name));
            }
            plans_changed = true;
        }
    }

    // ---- The end of the call

    void finish()
    {
        // Plans go first because the country cache below is primed from the page's plans, which
        // must already be the committed ones. Servers are written even if the ledger refused the
        // plans.
        if (plans_changed)
            commit_plans();
        if (servers_changed) {
            // The page's own list is replaced before the steps that follow, and the save comes
            // last so that it covers both the servers and the country cache.
            page.servers_ = servers;
            page._data->set_servers(servers);
            page._prime_country_cache(page.plan_items());
            page._data->set_server_country_cache(page.country_cache_);
            page._hand_country_cache_to_cards();
            page._refresh_server_targets();
            page._save_store();
        }
    }
};

ToolValidationResult DashboardPage::_validate_ai_finance_actions(const ToolCalls& tools)
{
    ToolValidationContextArgs args;
    args.lang = plans_language();
    args.today = iso_date_text(now().date());
    args.default_currency = settlement_currency_;
    args.items = plan_items();
    // Without a rate snapshot the set of rate codes stays empty, and validation runs with that.
    if (snapshot_) {
        for (const QString& code : snapshot_->eur_rates.codes())
            args.rate_codes.insert(code);
    }
    const TagCategories lists = _get_tag_categories();
    // The lists are captured by value, so the function does not depend on this scope. A category
    // that is unknown or has no tags is answered with the cost tags.
    args.tag_keys = [lists](const QString& category) {
        const QStringList tags = lists.value(category);
        return tags.isEmpty() ? lists.cost : tags;
    };
    // Reads the page's currency each time it is called, whereas default_currency above is the
    // value at this moment.
    args.saved_settlement_currency = [this] { return settlement_currency_; };
    return validate_tool_calls(tools, build_tool_validation_context(args));
}

QStringList DashboardPage::_apply_ai_finance_actions(const ToolCalls& tools)
{
    if (!loaded_)
        return {QStringLiteral("error: dashboard: the dashboard data is not loaded yet")};
    // Safe to call on its own: tools the executor validated come through unchanged.
    const ToolValidationResult validated = _validate_ai_finance_actions(tools);
    // Remembers the failure count from before the tools run. Only a higher count after the flush
    // is reported, so an error left in last_save_error_ by an earlier save is not blamed on this
    // call.
    const int save_failures = save_failures_;
    // Each validated tool in turn.
    AiApplyRun run(*this);
    // Must be set before the first tool runs: the positions kept in unwritten_plan_notes count
    // from the start of this list, validation notes included.
    run.notes = validated.notes;
    for (const ToolCall& tool : validated.tools)
        run.run(tool);
    // The changed plans and servers are written.
    run.finish();
    // Flushed before the failure count is compared, so that a failed write shows up in this call's
    // notes.
    _flush_store();
    // A change that could not be written is no change made.
    if (save_failures_ != save_failures && !last_save_error_.isEmpty())
        run.notes << QStringLiteral("error: dashboard save: %1").arg(last_save_error_);
    // Any change shows on the finance card.
    if (!run.notes.isEmpty() && finance_card_)
        finance_card_->refresh_all();
    // Nothing applied: say so.
    if (run.notes.isEmpty())
        return {QStringLiteral("No changes were applied.")};
    return run.notes;
}

void DashboardPage::_remove_server_everywhere(const QString& raw_target)
{
    const QString target = trimmed(raw_target);
    if (!loaded_ || target.isEmpty())
        return;
    // Name and provider are passed empty, which leaves the target as the only thing to match on.
    const int index = _find_server_record_index(servers_, target, QString(), QString());
    if (index >= 0)
        servers_.removeAt(index);
    QList<SubscriptionItem> items = plan_items();
    // Done even if no server record was found, so a plan left without its server can still be
    // removed. The plans are handed on only when something was taken out of them.
    if (_remove_server_subscription(items, target, _get_tag_categories())) {
        _hand_plans_to_card(items);
        _run_plan_change(items);
    }
    if (index >= 0) {
        _data->set_servers(servers_);
        _refresh_server_targets();
        _save_store();
    }
}

}  // namespace zorv
