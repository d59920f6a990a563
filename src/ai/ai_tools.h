#pragma once

// The write-tool records: every change the assistant may ask for travels as
// one of these immutable values. A list of them passes from the agent engine
// to the assistant window, the executor and the appliers, always in order.

#include "compat/json_text.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace zorv {

// A JSON object held in its member order (title tabs, dashboard switches).
using ToolBoolMap = std::vector<std::pair<QString, bool>>;
// Currency code to amount text, in the order given.
using ToolTextMap = std::vector<std::pair<QString, QString>>;

// Sets `key` to `value`: an existing key keeps its place, a new one is appended.
template <class Map, class Value> void tool_map_set(Map& map, const QString& key, const Value& value)
{
    for (auto& entry : map) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    map.emplace_back(key, value);
}

// Record a new plan item (cost, income or debt).
struct AddSubscriptionTool
{
    QString kind = QStringLiteral("add");
    QString name {};
    QString category {};
    QString billing_type {};
    double amount = 0.0;
    QString currency {};
    QString start_date {};
    QString end_date {};
    int day_of_month = 0;
    QString tag {};
    QString notes {};
    double tax_rate = 0.0;
    int installment_months = 1;
    double interest_rate = 0.0;
    QString settled_at {};
    QString expected_settlement_date {};
    // The amount as the reply wrote it when that was text but no plain
    // decimal number ("15,5"): `amount` is then NaN and validation refuses
    // the record. Not a field of its own in the envelope: it is written back
    // as the amount it was.
    QString amount_text {};
    bool operator==(const AddSubscriptionTool&) const = default;
};

// Change one plan item; empty texts and unset numbers keep the stored value.
struct UpdateSubscriptionTool
{
    QString kind = QStringLiteral("update");
    QString match_id {};
    QString match_name {};
    QString name {};
    QString category {};
    QString billing_type {};
    std::optional<double> amount {};
    QString currency {};
    QString start_date {};
    QString end_date {};
    std::optional<int> day_of_month {};
    QString tag {};
    QString notes {};
    std::optional<double> tax_rate {};
    std::optional<int> installment_months {};
    std::optional<double> interest_rate {};
    QString settled_at {};
    QString expected_settlement_date {};
    QString amount_text {};  // as in AddSubscriptionTool
    bool operator==(const UpdateSubscriptionTool&) const = default;
};

// "cancel", "delete", "uncancel", "settle_income" or "mark_unsettled" of one plan item.
struct MatchOnlyTool
{
    QString kind {};
    QString match_id {};
    QString match_name {};
    QString end_date {};
    bool operator==(const MatchOnlyTool&) const = default;
};

// Add (or update) a monitored server together with its server cost item.
struct AddServerTool
{
    QString kind = QStringLiteral("add_server");
    QString name {};
    QString provider {};
    QString target {};
    double billing_amount = 0.0;
    QString billing_cycle {};
    QString currency {};
    QString note {};
    bool monitor_enabled = true;
    QString billing_amount_text {};  // as AddSubscriptionTool's amount_text
    bool operator==(const AddServerTool&) const = default;
};

// Replace the manual ping targets; an empty list clears them.
struct SetPingTargetsTool
{
    QString kind = QStringLiteral("set_ping_targets");
    QStringList targets {};
    bool operator==(const SetPingTargetsTool&) const = default;
};

// "add_ping_target" or "remove_ping_target".
struct PingTargetTool
{
    QString kind {};
    QString target {};
    bool operator==(const PingTargetTool&) const = default;
};

struct SetMiniRateCurrenciesTool
{
    QString kind = QStringLiteral("set_mini_rate_currencies");
    QStringList currencies {};
    bool operator==(const SetMiniRateCurrenciesTool&) const = default;
};

struct SetMiniRateAmountsTool
{
    QString kind = QStringLiteral("set_mini_rate_amounts");
    ToolTextMap amounts {};
    bool operator==(const SetMiniRateAmountsTool&) const = default;
};

struct AddScheduleEventTool
{
    QString kind = QStringLiteral("add_schedule_event");
    QString date {};
    QString note {};
    QString detail {};
    QString color {};
    bool operator==(const AddScheduleEventTool&) const = default;
};

struct UpdateScheduleEventTool
{
    QString kind = QStringLiteral("update_schedule_event");
    QString event_id {};
    QString date {};
    QString note {};
    QString detail {};
    QString color {};
    bool operator==(const UpdateScheduleEventTool&) const = default;
};

struct RemoveScheduleEventTool
{
    QString kind = QStringLiteral("remove_schedule_event");
    QString event_id {};
    bool operator==(const RemoveScheduleEventTool&) const = default;
};

// Post one ledger transaction; the amount is decimal text.
struct CreateTransactionTool
{
    QString kind = QStringLiteral("create_transaction");
    QString direction {};
    QString amount {};
    QString currency {};
    QString date {};
    QString description {};
    QString counterparty {};
    bool operator==(const CreateTransactionTool&) const = default;
};

struct UndoCommitTool
{
    QString kind = QStringLiteral("undo_commit");
    QString commit_id {};
    bool operator==(const UndoCommitTool&) const = default;
};

// Application settings; unset, empty text, empty map and empty list mean "leave as is".
struct UpdateAppSettingsTool
{
    QString kind = QStringLiteral("update_app_settings");
    std::optional<bool> launch_on_startup {};
    std::optional<bool> minimize_to_tray_on_close {};
    QString language {};
    std::optional<int> refresh_interval_minutes {};
    QString rate_source {};
    std::optional<int> decimal_places {};
    QString settlement_currency {};
    std::optional<bool> stay_on_top {};
    std::optional<bool> toggle_hotkey_enabled {};
    QString toggle_hotkey {};
    QString add_currency {};
    std::optional<bool> world_clock_use_12h {};
    QString add_clock_city {};
    QString remove_clock_city {};
    ToolBoolMap title_tab_visibility {};
    QStringList title_tab_order {};
    QString active_tab {};
    ToolBoolMap dashboard_visibility {};
    std::optional<bool> clear_wise_token {};
    bool operator==(const UpdateAppSettingsTool&) const = default;
};

struct AddPromptCategoryTool
{
    QString kind = QStringLiteral("add_prompt_category");
    QString name {};
    bool operator==(const AddPromptCategoryTool&) const = default;
};

struct DeletePromptCategoryTool
{
    QString kind = QStringLiteral("delete_prompt_category");
    QString category_id {};
    QString name {};
    bool operator==(const DeletePromptCategoryTool&) const = default;
};

struct AddPromptTool
{
    QString kind = QStringLiteral("add_prompt");
    QString title {};
    QString text {};
    QString text_en {};
    QString category_id {};
    QString category {};
    QString image_path {};
    bool is_favorite = false;
    bool operator==(const AddPromptTool&) const = default;
};

struct UpdatePromptTool
{
    QString kind = QStringLiteral("update_prompt");
    QString prompt_id {};
    QString match_title {};
    QString title {};
    QString text {};
    QString text_en {};
    QString category_id {};
    QString category {};
    QString image_path {};
    std::optional<bool> is_favorite {};
    bool operator==(const UpdatePromptTool&) const = default;
};

struct DeletePromptTool
{
    QString kind = QStringLiteral("delete_prompt");
    QString prompt_id {};
    QString match_title {};
    bool operator==(const DeletePromptTool&) const = default;
};

struct TogglePromptFavoriteTool
{
    QString kind = QStringLiteral("toggle_prompt_favorite");
    QString prompt_id {};
    QString match_title {};
    std::optional<bool> favorite {};
    bool operator==(const TogglePromptFavoriteTool&) const = default;
};

// One write tool of any of the twenty record types.
using ToolCall = std::variant<AddSubscriptionTool, UpdateSubscriptionTool, MatchOnlyTool, AddServerTool,
    SetPingTargetsTool, PingTargetTool, SetMiniRateCurrenciesTool, SetMiniRateAmountsTool, AddScheduleEventTool,
    UpdateScheduleEventTool, RemoveScheduleEventTool, CreateTransactionTool, UndoCommitTool, UpdateAppSettingsTool,
    AddPromptCategoryTool, DeletePromptCategoryTool, AddPromptTool, UpdatePromptTool, DeletePromptTool,
    TogglePromptFavoriteTool>;
using ToolCalls = QList<ToolCall>;

// What reading a model reply gives: its visible message and the write tools, in order.
struct ParsedToolEnvelope
{
    QString message {};
    ToolCalls tools {};
    bool operator==(const ParsedToolEnvelope&) const = default;
};

// The 25 kinds, in the order of the label table.
extern const QStringList TOOL_KINDS;
// "once", "monthly", "quarterly", "yearly".
extern const QStringList TOOL_BILLING_KEYS;
// The 29 entry keys that mark an entry without a kind as an app-settings change.
extern const QStringList APP_SETTING_FIELD_NAMES;

QString tool_kind(const ToolCall& tool);

// A server target: a dotted quad of 1-3 digit groups, or a host name ending in a
// dot and two or more letters. `is_valid_server_target` needs the whole trimmed
// text to match; `mentions_server_target` finds one anywhere.
bool is_valid_server_target(const QString& text);
bool mentions_server_target(const QString& text);
// Server and add words in the languages the program speaks.
bool has_server_context(const QString& text);
bool has_add_context(const QString& text);

// Where a prompt tool's image comes from: an inline data:image/... source, a
// web address, a local file (attached only after the user agreed), or a
// source of any other scheme, which is never used.
enum class ImageSourceKind { None, DataImage, Web, LocalFile, Unsupported };
ImageSourceKind classify_image_source(const QString& source);

// Calls f(name, value) for every field of the record in declaration order,
// `kind` first. The values are QString, double, int, bool, std::optional of
// these, QStringList, ToolBoolMap or ToolTextMap.
template <class F> void for_each_tool_field(const ToolCall& tool, F&& f);

// The JSON form of one field value (unset optionals are null, reals stay
// reals; an infinite amount is the text "1e999" or "-1e999", which reads back
// as the same amount).
Json tool_field_json(const QString& value);
Json tool_field_json(double value);
Json tool_field_json(int value);
Json tool_field_json(bool value);
Json tool_field_json(const QStringList& value);
Json tool_field_json(const ToolBoolMap& value);
Json tool_field_json(const ToolTextMap& value);
template <class T> Json tool_field_json(const std::optional<T>& value)
{
    return value ? tool_field_json(*value) : Json(nullptr);
}

// The amount text a record keeps because it is no plain decimal number
// ("15,5"), with the name of the field it stands for; empty when none.
std::pair<QString, QString> unplain_amount_of(const ToolCall& tool);

// The record as a map of its fields in declaration order, `kind` first (the run log's form).
Json tool_record_json(const ToolCall& tool);
Json tool_records_json(const ToolCalls& tools);

// ---- field lists ----------------------------------------------------------

namespace detail {
#define ZORV_TOOL_FIELD(field) f(QStringLiteral(#field), t.field)

template <class F> void tool_fields(const AddSubscriptionTool& t, F& f)
{
    ZORV_TOOL_FIELD(kind);
    ZORV_TOOL_FIELD(name);
    ZORV_TOOL_FIELD(category);
    ZORV_TOOL_FIELD(billing_type);
    ZORV_TOOL_FIELD(amount);
    ZORV_TOOL_FIELD(currency);
    ZORV_TOOL_FIELD(start_date);
    ZORV_TOOL_FIELD(end_date);
    ZORV_TOOL_FIELD(day_of_month);
    ZORV_TOOL_FIELD(tag);
    ZORV_TOOL_FIELD(notes);
    ZORV_TOOL_FIELD(tax_rate);
    ZORV_TOOL_FIELD(installment_months);
    ZORV_TOOL_FIELD(interest_rate);
    ZORV_TOOL_FIELD(settled_at);
    ZORV_TOOL_FIELD(expected_settlement_date);
}
template <class F> void tool_fields(const UpdateSubscriptionTool& t, F& f)
{
    ZORV_TOOL_FIELD(kind);
    ZORV_TOOL_FIELD(match_id);
    ZORV_TOOL_FIELD(match_name);
    ZORV_TOOL_FIELD(name);
    ZORV_TOOL_FIELD(category);
    ZORV_TOOL_FIELD(billing_type);
    ZORV_TOOL_FIELD(amount);
    ZORV_TOOL_FIELD(currency);
    ZORV_TOOL_FIELD(start_date);
    ZORV_TOOL_FIELD(end_date);
    ZORV_TOOL_FIELD(day_of_month);
    ZORV_TOOL_FIELD(tag);
    ZORV_TOOL_FIELD(notes);
    ZORV_TOOL_FIELD(tax_rate);
    ZORV_TOOL_FIELD(installment_months);
    ZORV_TOOL_FIELD(interest_rate);
    ZORV_TOOL_FIELD(settled_at);
    ZORV_TOOL_FIELD(expected_settlement_date);
}
template <class F> void tool_fields(const MatchOnlyTool& t, F& f)
{
    ZORV_TOOL_FIELD(kind);
    ZORV_TOOL_FIELD(match_id);
    ZORV_TOOL_FIELD(match_name);
    ZORV_TOOL_FIELD(end_date);
}
template <class F> void tool_fields(const AddServerTool& t, F& f)
{
    ZORV_TOOL_FIELD(kind);
    ZORV_TOOL_FIELD(name);
    ZORV_TOOL_FIELD(provider);
    ZORV_TOOL_FIELD(target);
    ZORV_TOOL_FIELD(billing_amount);
    ZORV_TOOL_FIELD(billing_cycle);
    ZORV_TOOL_FIELD(currency);
    ZORV_TOOL_FIELD(note);
    ZORV_TOOL_FIELD(monitor_enabled);
}
template <class F> void tool_fields(const SetPingTargetsTool& t, F& f)
{
    ZORV_TOOL_FIELD(kind);
    ZORV_TOOL_FIELD(targets);
}
template <class F> void tool_fields(const PingTargetTool& t, F& f)
{
    ZORV_TOOL_FIELD(kind);
    ZORV_TOOL_FIELD(target);
}
template <class F> void tool_fields(const SetMiniRateCurrenciesTool& t, F& f)
{
    ZORV_TOOL_FIELD(kind);
    ZORV_TOOL_FIELD(currencies);
}
template <class F> void tool_fields(const SetMiniRateAmountsTool& t, F& f)
{
    ZORV_TOOL_FIELD(kind);
    ZORV_TOOL_FIELD(amounts);
}
template <class F> void tool_fields(const AddScheduleEventTool& t, F& f)
{
    ZORV_TOOL_FIELD(kind);
    ZORV_TOOL_FIELD(date);
    ZORV_TOOL_FIELD(note);
    ZORV_TOOL_FIELD(detail);
    ZORV_TOOL_FIELD(color);
}
template <class F> void tool_fields(const UpdateScheduleEventTool& t, F& f)
{
    ZORV_TOOL_FIELD(kind);
    ZORV_TOOL_FIELD(event_id);
    ZORV_TOOL_FIELD(date);
    ZORV_TOOL_FIELD(note);
    ZORV_TOOL_FIELD(detail);
    ZORV_TOOL_FIELD(color);
}
template <class F> void tool_fields(const RemoveScheduleEventTool& t, F& f)
{
    ZORV_TOOL_FIELD(kind);
    ZORV_TOOL_FIELD(event_id);
}
template <class F> void tool_fields(const CreateTransactionTool& t, F& f)
{
    ZORV_TOOL_FIELD(kind);
    ZORV_TOOL_FIELD(direction);
    ZORV_TOOL_FIELD(amount);
    ZORV_TOOL_FIELD(currency);
    ZORV_TOOL_FIELD(date);
    ZORV_TOOL_FIELD(description);
    ZORV_TOOL_FIELD(counterparty);
}
template <class F> void tool_fields(const UndoCommitTool& t, F& f)
{
    ZORV_TOOL_FIELD(kind);
    ZORV_TOOL_FIELD(commit_id);
}
template <class F> void tool_fields(const UpdateAppSettingsTool& t, F& f)
{
    ZORV_TOOL_FIELD(kind);
    ZORV_TOOL_FIELD(launch_on_startup);
    ZORV_TOOL_FIELD(minimize_to_tray_on_close);
    ZORV_TOOL_FIELD(language);
    ZORV_TOOL_FIELD(refresh_interval_minutes);
    ZORV_TOOL_FIELD(rate_source);
    ZORV_TOOL_FIELD(decimal_places);
    ZORV_TOOL_FIELD(settlement_currency);
    ZORV_TOOL_FIELD(stay_on_top);
    ZORV_TOOL_FIELD(toggle_hotkey_enabled);
    ZORV_TOOL_FIELD(toggle_hotkey);
    ZORV_TOOL_FIELD(add_currency);
    ZORV_TOOL_FIELD(world_clock_use_12h);
    ZORV_TOOL_FIELD(add_clock_city);
    ZORV_TOOL_FIELD(remove_clock_city);
    ZORV_TOOL_FIELD(title_tab_visibility);
    ZORV_TOOL_FIELD(title_tab_order);
    ZORV_TOOL_FIELD(active_tab);
    ZORV_TOOL_FIELD(dashboard_visibility);
    ZORV_TOOL_FIELD(clear_wise_token);
}
template <class F> void tool_fields(const AddPromptCategoryTool& t, F& f)
{
    ZORV_TOOL_FIELD(kind);
    ZORV_TOOL_FIELD(name);
}
template <class F> void tool_fields(const DeletePromptCategoryTool& t, F& f)
{
    ZORV_TOOL_FIELD(kind);
    ZORV_TOOL_FIELD(category_id);
    ZORV_TOOL_FIELD(name);
}
template <class F> void tool_fields(const AddPromptTool& t, F& f)
{
    ZORV_TOOL_FIELD(kind);
    ZORV_TOOL_FIELD(title);
    ZORV_TOOL_FIELD(text);
    ZORV_TOOL_FIELD(text_en);
    ZORV_TOOL_FIELD(category_id);
    ZORV_TOOL_FIELD(category);
    ZORV_TOOL_FIELD(image_path);
    ZORV_TOOL_FIELD(is_favorite);
}
template <class F> void tool_fields(const UpdatePromptTool& t, F& f)
{
    ZORV_TOOL_FIELD(kind);
    ZORV_TOOL_FIELD(prompt_id);
    ZORV_TOOL_FIELD(match_title);
    ZORV_TOOL_FIELD(title);
    ZORV_TOOL_FIELD(text);
    ZORV_TOOL_FIELD(text_en);
    ZORV_TOOL_FIELD(category_id);
    ZORV_TOOL_FIELD(category);
    ZORV_TOOL_FIELD(image_path);
    ZORV_TOOL_FIELD(is_favorite);
}
template <class F> void tool_fields(const DeletePromptTool& t, F& f)
{
    ZORV_TOOL_FIELD(kind);
    ZORV_TOOL_FIELD(prompt_id);
    ZORV_TOOL_FIELD(match_title);
}
template <class F> void tool_fields(const TogglePromptFavoriteTool& t, F& f)
{
    ZORV_TOOL_FIELD(kind);
    ZORV_TOOL_FIELD(prompt_id);
    ZORV_TOOL_FIELD(match_title);
    ZORV_TOOL_FIELD(favorite);
}
#undef ZORV_TOOL_FIELD
}  // namespace detail

template <class F> void for_each_tool_field(const ToolCall& tool, F&& f)
{
    std::visit([&f](const auto& record) { detail::tool_fields(record, f); }, tool);
}

}  // namespace zorv
