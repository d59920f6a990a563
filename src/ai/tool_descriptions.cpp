/*
 * Builds a line of text for a tool call by joining an action label, looked up by kind, with a
 * detail picked by the call's type. describe_tool_call does the joining, and describe_tool_calls
 * runs it over the first calls of a batch and closes with the batch size. Labels follow the
 * language code, while the words inside the settings detail are Chinese for either language. No
 * state is kept between calls, so the text depends on the arguments alone.
 */
#include "ai/tool_descriptions.h"

#include "ai/tool_text_rules.h"
#include "compat/text_util.h"

#include <QHash>
#include <QSet>
#include <cmath>
#include <cstdio>

namespace zorv {

namespace {

struct Label
{
    const char* kind;
    const char* zh;
    const char* en;
};

// The kinds must match the text tool_kind returns exactly, since the lookup compares whole
// strings. A kind without a row is shown as its own key. The texts are UTF-8 bytes, so they have
// to be read with fromUtf8.
constexpr Label LABELS[] = {
    {"add", "记录财务项目", "Record finance item"},
    {"update", "更新财务项目", "Update finance item"},
    {"cancel", "取消项目", "Cancel item"},
    {"uncancel", "恢复项目", "Restore item"},
    {"delete", "删除项目", "Delete item"},
    {"settle_income", "结清收入", "Settle income"},
    {"mark_unsettled", "标记未结清", "Mark unsettled"},
    {"add_server", "添加服务器监控", "Add server monitor"},
    {"set_ping_targets", "更新监控目标", "Update monitor targets"},
    {"add_ping_target", "添加监控目标", "Add monitor target"},
    {"remove_ping_target", "移除监控目标", "Remove monitor target"},
    {"set_mini_rate_currencies", "更新迷你汇率币种", "Update mini-rate currencies"},
    {"set_mini_rate_amounts", "更新迷你汇率金额", "Update mini-rate amounts"},
    {"add_schedule_event", "添加日程", "Add schedule event"},
    {"update_schedule_event", "更新日程", "Update schedule event"},
    {"remove_schedule_event", "删除日程", "Remove schedule event"},
    {"create_transaction", "记录流水", "Record transaction"},
    {"undo_commit", "撤销提交", "Undo commit"},
    {"update_app_settings", "调整应用设置", "Update app settings"},
    {"add_prompt", "添加提示词", "Add prompt"},
    {"update_prompt", "更新提示词", "Update prompt"},
    {"delete_prompt", "删除提示词", "Delete prompt"},
    {"toggle_prompt_favorite", "调整提示词收藏", "Update prompt favorite"},
    {"add_prompt_category", "添加提示词分类", "Add prompt category"},
    {"delete_prompt_category", "删除提示词分类", "Delete prompt category"},
};

QString t(const QString& value)
{
    return trim_unicode(value);
}

// Returns the first value that is not blank, trimmed. The "-" fallback keeps the result non-empty,
// so callers can append an amount or category to it without checking.
QString first_non_empty(std::initializer_list<QString> values)
{
    for (const QString& value : values) {
        const QString trimmed = t(value);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return QStringLiteral("-");
}

// The %g form: six significant digits, no trailing zeros.
QString general_number(double value)
{
    // QString::number ignores the process locale (printf would write a
    // decimal comma under a German locale).
    return QString::number(value, 'g', 6);
}

// Starts with its separator because it is appended to a name: "usd", 12.5 and "monthly" give " ·
// USD 12.5/monthly". Six significant digits mean that 1234567 appears as 1.23457e+06, which
// affects the text alone and not the stored amount.
QString amount_part(const QString& currency, double amount, const QString& billing)
{
    return QStringLiteral(" · %1 %2/%3").arg(t(currency).toUpper(), general_number(amount), t(billing));
}

// Lists just the settings the call carries, in a fixed order. An unset optional, a blank string or
// an empty container adds nothing, and a call that changes nothing listed here gives "-".
QString settings_detail(const UpdateAppSettingsTool& s)
{
    QStringList parts;
    // An unset optional differs from false here: unset is left out, while false adds the "off"
    // wording.
    const auto flag = [&parts](const std::optional<bool>& value, const char* on, const char* off) {
        if (value)
            parts << QString::fromUtf8(*value ? on : off);
    };
    flag(s.launch_on_startup, "开机自启", "关闭开机自启");
    flag(s.minimize_to_tray_on_close, "关闭到托盘", "关闭时退出");
    if (!t(s.language).isEmpty())
        parts << QStringLiteral("语言 %1").arg(t(s.language));
    if (s.refresh_interval_minutes)
        parts << QStringLiteral("刷新 %1 分钟").arg(*s.refresh_interval_minutes);
    if (!t(s.rate_source).isEmpty())
        parts << QStringLiteral("数据源 %1").arg(t(s.rate_source));
    if (s.decimal_places)
        parts << QStringLiteral("小数 %1").arg(*s.decimal_places);
    if (!t(s.settlement_currency).isEmpty())
        parts << QStringLiteral("结算 %1").arg(t(s.settlement_currency));
    flag(s.stay_on_top, "置顶", "取消置顶");
    // The key text and the on/off switch share one entry. Key text is shown when there is any;
    // otherwise the switch must be set, and its state is shown instead.
    if (s.toggle_hotkey_enabled || !t(s.toggle_hotkey).isEmpty()) {
        QString hotkey = t(s.toggle_hotkey);
        if (hotkey.isEmpty())
            hotkey = s.toggle_hotkey_enabled.value_or(false) ? QStringLiteral("启用") : QStringLiteral("禁用");
        parts << QStringLiteral("快捷键 %1").arg(hotkey);
    }
    if (!t(s.add_currency).isEmpty())
        parts << QStringLiteral("添加货币 %1").arg(t(s.add_currency));
    flag(s.world_clock_use_12h, "12 小时制", "24 小时制");
    if (!t(s.add_clock_city).isEmpty())
        parts << QStringLiteral("添加城市 %1").arg(t(s.add_clock_city));
    if (!t(s.remove_clock_city).isEmpty())
        parts << QStringLiteral("移除城市 %1").arg(t(s.remove_clock_city));
    if (!t(s.active_tab).isEmpty())
        parts << QStringLiteral("页面 %1").arg(t(s.active_tab));
    // The containers are named without their entries, which keeps the line short however many tabs
    // or cards change.
    if (!s.dashboard_visibility.empty())
        parts << QStringLiteral("仪表盘显示项");
    if (!s.title_tab_visibility.empty() || !s.title_tab_order.isEmpty())
        parts << QStringLiteral("顶部页面");
    // Only true counts as a change here; false and unset both add nothing.
    if (s.clear_wise_token.value_or(false))
        parts << QStringLiteral("清除 Wise token");
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(" · "));
}

// Picks the detail at compile time for the type held in the variant. The result may be empty, for
// example for a blank event id, and describe_tool_call then leaves the colon out.
QString detail_of(const ToolCall& tool)
{
    return std::visit(
        [](const auto& r) -> QString {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, AddServerTool>) {
                const QString target = t(r.target);
                QString name = t(r.name);
                if (name.isEmpty())
                    name = t(r.provider);
                // A server named after its own target is shown once, not twice. The outer trim
                // removes the joining space when there is no name, so "" and "a.example" give
                // "a.example".
                QString detail = name == target ? target : t(name + u' ' + target);
                if (r.billing_amount > 0) {
                    const QString currency = t(r.currency).toUpper();
                    const QString cycle = t(r.billing_cycle);
                    // A blank currency or cycle becomes "-", so a price of 22 without a cycle
                    // reads "USD 22/-" instead of ending in a bare slash.
                    detail = t(detail
                        + QStringLiteral(" · %1 %2/%3")
                              .arg(currency.isEmpty() ? QStringLiteral("-") : currency,
                                  general_number(r.billing_amount), cycle.isEmpty() ? QStringLiteral("-") : cycle));
                }
                return detail;
            } else if constexpr (std::is_same_v<T, AddSubscriptionTool>) {
                QString detail = first_non_empty({r.name});
                if (r.amount > 0)
                    detail += amount_part(r.currency, r.amount, r.billing_type);
                return detail;
            } else if constexpr (std::is_same_v<T, UpdateSubscriptionTool>) {
                // The match fields come before r.name, so the line prefers what selects the record
                // over a name the update carries.
                QString detail = first_non_empty({r.match_name, r.match_id, r.name});
                if (r.amount && *r.amount > 0)
                    detail += amount_part(r.currency, *r.amount, r.billing_type);
                return detail;
            } else if constexpr (std::is_same_v<T, MatchOnlyTool>) {
                return first_non_empty({r.match_name, r.match_id});
            } else if constexpr (std::is_same_v<T, AddScheduleEventTool>) {
                // The outer trim drops the joining space when the date or the note is blank. With
                // both blank the detail is empty.
                return t(t(r.date) + u' ' + t(r.note));
            } else if constexpr (std::is_same_v<T, UpdateScheduleEventTool>) {
                return first_non_empty({r.note, r.event_id});
            } else if constexpr (std::is_same_v<T, RemoveScheduleEventTool>) {
                return t(r.event_id);
            } else if constexpr (std::is_same_v<T, UndoCommitTool>) {
                return t(r.commit_id);
            } else if constexpr (std::is_same_v<T, PingTargetTool>) {
                return t(r.target);
            } else if constexpr (std::is_same_v<T, CreateTransactionTool>) {
                // The amount is text in this tool, so it is shown as written and does not pass
                // through general_number.
                const QString text = t(QStringList {t(r.amount), t(r.currency), t(r.description)}.join(u' '));
                return text.isEmpty() ? QStringLiteral("-") : text;
            } else if constexpr (std::is_same_v<T, SetPingTargetsTool>) {
                return QString::number(r.targets.size());
            } else if constexpr (std::is_same_v<T, SetMiniRateAmountsTool>) {
                return QString::number(r.amounts.size());
            } else if constexpr (std::is_same_v<T, SetMiniRateCurrenciesTool>) {
                return r.currencies.join(QStringLiteral(", "));
            } else if constexpr (std::is_same_v<T, UpdateAppSettingsTool>) {
                return settings_detail(r);
            } else if constexpr (std::is_same_v<T, AddPromptCategoryTool>) {
                return first_non_empty({r.name});
            } else if constexpr (std::is_same_v<T, DeletePromptCategoryTool>) {
                return first_non_empty({r.name, r.category_id});
            } else if constexpr (std::is_same_v<T, AddPromptTool>) {
                // Without a title, the first 24 code points of the prompt text stand in for it.
                // Counting code points keeps a character outside the basic plane from being cut in
                // half.
                QString detail = first_non_empty({r.title, cut_code_points(t(r.text), 24)});
                const QString category = t(r.category).isEmpty() ? t(r.category_id) : t(r.category);
                if (!category.isEmpty())
                    detail += QStringLiteral(" · ") + category;
                return detail;
            } else if constexpr (std::is_same_v<T, UpdatePromptTool>) {
                return first_non_empty({r.match_title, r.prompt_id, r.title});
            } else {
                // The last branch names its types, so a new variant alternative stops the build
                // here until it gets a branch of its own.
                static_assert(std::is_same_v<T, DeletePromptTool> || std::is_same_v<T, TogglePromptFavoriteTool>);
                return first_non_empty({r.match_title, r.prompt_id});
            }
        },
        tool);
}

}  // namespace

QString tool_action_label(const QString& kind, const QString& lang)
{
    // The key is trimmed before the lookup, and a blank kind gets a generic label. Any language
    // other than exactly "zh" selects English.
    const QString key = t(kind);
    const bool zh = lang == u"zh";
    if (key.isEmpty())
        return zh ? QStringLiteral("执行工具") : QStringLiteral("Run tool");
    for (const Label& label : LABELS) {
        if (key == QLatin1String(label.kind))
            return QString::fromUtf8(zh ? label.zh : label.en);
    }
    // Returning the unknown kind keeps the label non-empty, so the line still says which tool it
    // is about.
    return key;
}

QString tool_action_label(const ToolCall& tool, const QString& lang)
{
    return tool_action_label(tool_kind(tool), lang);
}

QString describe_tool_call(const ToolCall& tool, const QString& lang)
{
    const QString label = tool_action_label(tool, lang);
    // One line, and no control turns the text round ("USD 10000").
    const QString detail = single_line_text(detail_of(tool));
    // Both values go into one arg call, so a "%1" or "%2" inside the detail stays plain text. Two
    // chained calls would substitute into it.
    return detail.isEmpty() ? label : QStringLiteral("%1: %2").arg(label, detail);
}

QString describe_tool_calls(const ToolCalls& tools, const QString& lang, int limit)
{
    QStringList parts;
    for (int i = 0; i < tools.size() && i < limit; ++i)
        parts << describe_tool_call(tools[i], lang);
    // The number is the size of the whole batch, not of the remainder: five calls with a limit of
    // 3 give three descriptions and then a part that says 5.
    if (tools.size() > limit)
        parts << (lang == u"zh" ? QStringLiteral("等 %1 个操作") : QStringLiteral("and %1 actions")).arg(tools.size());
    // Empty parts would leave separators with nothing between them. An empty batch joins to an
    // empty string.
    parts.removeAll(QString());
    return parts.join(QStringLiteral("；"));
}

}  // namespace zorv
