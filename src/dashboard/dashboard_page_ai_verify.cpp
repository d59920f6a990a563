// After the assistant's tools were applied: whether what each asked for is
// now in the page's data, and whether any note tells of a failure.

#include "compat/text_util.h"
#include "dashboard_page.h"
#include "finance_action_rules.h"

#include <QSet>
#include <cmath>
#include <type_traits>

namespace zorv {

namespace {

// Names, notes, targets and codes pass through here before they are compared, so white space
// around them alone does not fail a check.
QString trimmed(const QString& text)
{
    return trim_unicode(text);
}

// Used for server records, where "Host.A" and "host.a" count as the same target. The ping target
// checks compare with case.
bool same_ignoring_case(const QString& a, const QString& b)
{
    return case_fold(a) == case_fold(b);
}

// Lets one branch of check serve all six prompt tools. A tool type that neither this list nor
// another branch names falls to the last branch and passes.
template <class T>
constexpr bool is_prompt_tool_v
    = std::is_same_v<T,
          AddPromptCategoryTool> || std::is_same_v<T, DeletePromptCategoryTool> || std::is_same_v<T, AddPromptTool> || std::is_same_v<T, UpdatePromptTool> || std::is_same_v<T, DeletePromptTool> || std::is_same_v<T, TogglePromptFavoriteTool>;

// What verify reads once, after apply.
struct PageState
{
    QList<SubscriptionItem> plans;
    QList<ScheduleEvent> events;
    QList<ServerRecord> servers;
    // Kept as a set, since the ping target checks ask about membership and not about order.
    QSet<QString> manual_targets;
    // Trimmed and upper case, in stored order, because the check compares positions.
    QStringList mini_currencies;
    QMap<QString, QString> mini_amounts;
    TagCategories lists;
};

using Outcome = std::optional<QString>;  // the failure, if any

}  // namespace

// Returns true with an empty text, or false with the reason. It must run after the tools are
// applied, since the state is read once at the start. With no tools, the notes alone decide.
std::pair<bool, QString> DashboardPage::_verify_ai_finance_actions(const ToolCalls& tools, const QStringList& notes)
{
    // The page's state the tools are checked against.
    PageState state;
    state.plans = plan_items();
    // The timeline's own events count when there is one, otherwise the list the page holds.
    state.events = timeline_ ? timeline_->get_events() : timeline_events_;
    state.servers = servers_;
    // Without the store these three stay empty, so an added ping target is reported missing while
    // a removed one passes.
    if (_data) {
        const QStringList targets = _data->get_ping_targets();
        state.manual_targets = QSet<QString>(targets.cbegin(), targets.cend());
        for (const QString& code : _data->get_mini_rate_currencies())
            state.mini_currencies << trimmed(code).toUpper();
        state.mini_amounts = _data->get_mini_rate_amounts();
    }
    state.lists = _get_tag_categories();

    // Called through std::visit with each tool's concrete type. Only the matching branch is
    // compiled for a type, so a branch may use fields the other tools lack. An empty Outcome means
    // the tool passed.
    const auto check = [this, &state](const auto& tool) -> Outcome {
        using T = std::decay_t<decltype(tool)>;
        if constexpr (std::is_same_v<T, UpdateAppSettingsTool>) {
            // With no callback set there is nothing to ask, and the tool passes.
            if (!callbacks_.verify_app_settings_action)
                return std::nullopt;
            const auto [ok, error] = callbacks_.verify_app_settings_action(tool);
            if (ok)
                return std::nullopt;
            // A failure without a text still gets one, so the caller has something to show.
            return error.isEmpty() ? QStringLiteral("app settings verification failed") : error;
        } else if constexpr (is_prompt_tool_v<T>) {
            if (!callbacks_.verify_prompt_actions)
                return std::nullopt;
            // The callback takes a list, so each prompt tool goes in alone and its failure belongs
            // to it.
            const auto [ok, error] = callbacks_.verify_prompt_actions(ToolCalls {tool});
            if (ok)
                return std::nullopt;
            return error.isEmpty() ? QStringLiteral("prompt verification failed") : error;
        } else if constexpr (std::is_same_v<T, AddServerTool>) {
            const QString target = trimmed(tool.target);
            const bool has_record = std::any_of(state.servers.cbegin(), state.servers.cend(),
                [&target](const ServerRecord& r) { return same_ignoring_case(trimmed(r.target), target); });
            if (!has_record)
                return QStringLiteral("server not found after apply: %1").arg(target);
            // A server needs both its record and a plan. The record is looked for first, so when
            // both are missing the record is what gets reported.
            if (_find_server_subscription_index(state.plans, target, state.lists) < 0)
                return QStringLiteral("server subscription not found after apply: %1").arg(target);
            return std::nullopt;
        } else if constexpr (std::is_same_v<T, AddScheduleEventTool>) {
            const QString note = trimmed(tool.note);
            const bool found = std::any_of(state.events.cbegin(), state.events.cend(),
                [&](const ScheduleEvent& e) { return e.date == tool.date && trimmed(e.note) == note; });
            if (found)
                return std::nullopt;
            return QStringLiteral("schedule not found after apply: %1 %2").arg(tool.date, note);
        } else if constexpr (std::is_same_v<T, AddSubscriptionTool>) {
            const QString name = trimmed(tool.name);
            const QString currency = trimmed(tool.currency).toUpper();
            // Amounts are doubles, so a small gap is allowed: 9.99 matches 9.99005 but not 9.9902.
            // Name and category must match exactly, with case.
            const bool found = std::any_of(state.plans.cbegin(), state.plans.cend(), [&](const SubscriptionItem& p) {
                return trimmed(p.name) == name && p.category == tool.category
                    && trimmed(p.currency).toUpper() == currency && std::abs(p.amount - tool.amount) < 0.0001;
            });
            if (found)
                return std::nullopt;
            return QStringLiteral("item not found after apply: %1").arg(name);
        } else if constexpr (std::is_same_v<T, SetPingTargetsTool>) {
            // Order, repeats and blanks do not matter: "a", " a " and "" ask for just {a}. The
            // sets must be equal, so an extra stored target fails too.
            QSet<QString> wanted;
            for (const QString& given : tool.targets) {
                const QString target = trimmed(given);
                if (!target.isEmpty())
                    wanted.insert(target);
            }
            if (wanted == state.manual_targets)
                return std::nullopt;
            return QStringLiteral("monitor targets did not match requested set");
        } else if constexpr (std::is_same_v<T, PingTargetTool>) {
            const QString target = trimmed(tool.target);
            if (tool.kind == u"add_ping_target" && !state.manual_targets.contains(target))
                return QStringLiteral("monitor target missing after add: %1").arg(target);
            if (tool.kind == u"remove_ping_target" && state.manual_targets.contains(target))
                return QStringLiteral("monitor target still present after remove: %1").arg(target);
            return std::nullopt;
        } else if constexpr (std::is_same_v<T, SetMiniRateCurrenciesTool>) {
            QStringList wanted;
            for (const QString& given : tool.currencies) {
                const QString code = trimmed(given).toUpper();
                if (!code.isEmpty())
                    wanted << code;
            }
            // Only the first four codes are compared; a fifth is ignored.
            wanted = wanted.mid(0, 4);
            // Stored codes must begin with the wanted ones in the same order: USD, EUR matches
            // USD, EUR, JPY but not EUR, USD. An empty request passes.
            if (state.mini_currencies.mid(0, wanted.size()) == wanted)
                return std::nullopt;
            return QStringLiteral("mini rate currencies did not update");
        } else if constexpr (std::is_same_v<T, SetMiniRateAmountsTool>) {
            for (const auto& [given, value] : tool.amounts) {
                const QString code = trimmed(given).toUpper();
                // Compared as text, so "100" and "100.0" differ. A code with no stored amount
                // reads as empty and matches only a blank request.
                if (trimmed(state.mini_amounts.value(code)) != trimmed(value))
                    return QStringLiteral("mini rate amount mismatch: %1").arg(code);
            }
            return std::nullopt;
        } else {
            return std::nullopt;
        }
    };

    // The first failure wins.
    for (const ToolCall& tool : tools) {
        // Tools are checked before notes, so a mismatch in the data is reported ahead of a noted
        // failure.
        if (const Outcome failure = std::visit(check, tool))
            return {false, *failure};
    }
    // A failure the appliers noted ("error:", "undo failed:", "Target not found:" ...).
    if (const std::optional<QString> failure = first_failure_note(notes))
        return {false, *failure};
    return {true, QString()};
}

}  // namespace zorv
