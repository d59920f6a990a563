/*
 * Builds the instruction texts for a model as lists of lines and joins them into one string.
 * build_prompt_contract_context first settles date, currency and tags, and the chat, structured
 * and retry builders then turn that context into text. Chat and structured open with their answer
 * format and add a shared rule block, while retry carries a shorter list of its own; all three
 * close with the runtime and tag lines from contract_tail. tool_contract_prompts wraps both stages
 * in callables, so the context is rebuilt at each call. Nothing is kept between calls except one
 * constant string.
 */
#include "ai/ai_prompts.h"

#include "compat/text_util.h"
#include "core/dashboard_core/dashboard_data_manager.h"
#include "core/dashboard_core/plan_vocabulary.h"
#include "core/data_folder.h"

#include <QDir>

namespace zorv {

namespace {

// Puts a break after every line rather than between lines, so two blocks can be joined with a
// plain + and the second still starts on its own line. The list {a, b} becomes a, break, b, break;
// an empty list becomes an empty string.
QString lines_text(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines) {
        text += line;
        text += QLatin1Char('\n');
    }
    return text;
}

// Kept in one function because both the shared rules and the retry contract state it, and the two
// must name the same currency. With EUR in the context the line ends "currency to EUR."; the
// leading dash makes it fit into a bullet list.
QString default_currency_rule(const AIPromptContractContext& context)
{
    return QStringLiteral("- Default missing finance/server/transaction currency to ") + context.settlement_currency
        + QLatin1Char('.');
}

// The part the chat and the structured contracts share.
QStringList common_contract_lines(const AIPromptContractContext& context)
{
    // The retry contract does not include these lines, so a rule that must also hold on a retry
    // has to be written in build_retry_tool_contract_prompt as well. The context is used here for
    // the default currency alone; the rest is fixed text.
    QStringList lines;
    lines << QStringLiteral("When the request is ambiguous or informational only, return tools as [].")
          << QStringLiteral("For financial add, update and create_transaction tools the fields may stand directly on "
                            "the tool object or under \"item\"; both are accepted.");

    // The choice between a calendar entry and a financial item turns on the money amount, not on
    // the date word: "tomorrow a meeting" is add_schedule_event, while "today spent 89" is add.
    // The exception line carries the second case, and SCHEDULE CREATION RULES below repeats the
    // same split, so change both together.
    lines << QStringLiteral("OPERATION SELECTION (read carefully before choosing):")
          << QStringLiteral(
                 "  - add_schedule_event: the user mentions an activity or event tied to a date (上班, 约会, "
                 "出差, 会议, 旅行, 提醒 ...); no amount is needed. This is the DEFAULT for date + activity "
                 "input.")
          << QStringLiteral("  - add: ONLY when the user explicitly adds a recurring or one-time financial item (订阅, "
                            "支出, 收入, 欠债) with a money amount. Never use add for plain activities.")
          << QStringLiteral("  - Exception: a message that records spending, income or debt with an amount uses add "
                            "even when it contains today, tomorrow or other date words.")
          << QStringLiteral("  - A date or time word (今天, 明天, 后天, 下周, X月Y日 ...) together with an activity "
                            "ALWAYS means add_schedule_event.");

    // The tool names are plain text and come back in the "tool" field of the model's answer. The
    // field lists, rules and examples below, and the retry contract, use the same spellings, so a
    // renamed tool has to be changed in each of them.
    lines << QStringLiteral("Supported tools:")
          << QStringLiteral("- add, update, cancel, uncancel, delete (financial items only, must have name and amount)")
          << QStringLiteral("- add_server (server records only, for a real server, VPS, IP or domain with billing "
                            "information)")
          << QStringLiteral("- settle_income, mark_unsettled")
          << QStringLiteral("- set_ping_targets, add_ping_target, remove_ping_target")
          << QStringLiteral("- set_mini_rate_currencies, set_mini_rate_amounts")
          << QStringLiteral("- add_schedule_event, update_schedule_event, remove_schedule_event (calendar events, date "
                            "and activity)")
          << QStringLiteral("- create_transaction, undo_commit")
          << QStringLiteral("- update_app_settings (ZORV app settings only; never edit AI provider, model or API-key "
                            "settings)")
          << QStringLiteral("- add_prompt_category, delete_prompt_category")
          << QStringLiteral("- add_prompt, update_prompt, delete_prompt, toggle_prompt_favorite (prompt library "
                            "records)");

    // The three indented strings form one field list broken over several lines, which is why the
    // first two end in a comma and the last in a full stop. A new field belongs before that full
    // stop.
    lines << QStringLiteral("update_app_settings fields:")
          << QStringLiteral("  launch_on_startup, minimize_to_tray_on_close, language (en|zh|es|de|fr|ja|ko), "
                            "refresh_interval_minutes, rate_source (wise|open_er|frankfurter), decimal_places (1-8),")
          << QStringLiteral("  settlement_currency, stay_on_top, toggle_hotkey_enabled, toggle_hotkey, add_currency, "
                            "world_clock_use_12h, add_clock_city, remove_clock_city, active_tab "
                            "(clock|rate|dashboard|prompts),")
          << QStringLiteral("  title_tab_visibility, title_tab_order, dashboard_visibility "
                            "(mini_rate|server_monitor|timeline|finance_group|cost|income|debt|ai_assistant), "
                            "clear_wise_token.")
          << QStringLiteral("Never put secrets into update_app_settings. When the user wants to edit AI settings, "
                            "return tools as [] and tell them to open the AI settings.");

    // Records can be addressed by id or by title, because a user usually names a prompt by its
    // title and the model may not know the id. Adding a prompt needs neither.
    lines << QStringLiteral("Prompt fields:") << QStringLiteral("- add_prompt_category: name")
          << QStringLiteral("- delete_prompt_category: category_id or name")
          << QStringLiteral("- add_prompt: title, text, text_en, category or category_id, image_path, is_favorite")
          << QStringLiteral("- update_prompt: prompt_id or match_title, plus the fields to change")
          << QStringLiteral("- delete_prompt: prompt_id or match_title")
          << QStringLiteral("- toggle_prompt_favorite: prompt_id or match_title, favorite (true|false, optional)");

    // The colors give the model a fixed palette by kind of event. The client meeting in the
    // examples below follows it: it is work, so it carries #fbbf24. Changing a color here means
    // changing that example too.
    lines << QStringLiteral("Schedule fields: date (YYYY-MM-DD, required), note (the event title, required), detail "
                            "(optional), color (optional hex).")
          << QStringLiteral("Schedule colors: \"#60a5fa\" general, \"#4ade80\" travel/outing, \"#fbbf24\" "
                            "work/business, \"#f472b6\" romance/date, \"#a78bfa\" other.")
          << QStringLiteral("update_schedule_event carries event_id; an omitted color or detail keeps the existing "
                            "value.");

    // The relative date words can be resolved only because build_runtime_context_prompt adds a
    // "Today:" line at the end of the same text. If today is the 10th, 后天 is the 12th and 大后天 the
    // 13th.
    lines << QStringLiteral("SCHEDULE CREATION RULES:")
          << QStringLiteral("- Date + activity is a schedule ONLY when there is no money amount or finance intent; "
                            "spending, income or debt records with an amount or currency are financial add tools.")
          << QStringLiteral("- Any activity with a date or time reference creates add_schedule_event immediately, "
                            "without asking for more details.")
          << QStringLiteral("- Infer dates from natural language: 今天 = today, 明天 = tomorrow, 后天 = the day after "
                            "tomorrow, 大后天 = today + 3, 下周X = the next such weekday, X月Y日 = that month and day "
                            "of the current or the next year.")
          << QStringLiteral(
                 "- After a confirmation question that named a concrete date and note, a short reply such as "
                 "加, 是, 确认, ok or yes means: execute exactly that pending add_schedule_event.");

    // The id comes first because a name may fit several items, while the name still lets a request
    // through when no id is known.
    lines << QStringLiteral("For update, cancel, delete, settle_income, mark_unsettled and uncancel, include match_id "
                            "when possible, otherwise match_name.");

    lines << QStringLiteral("Item fields: name, category (cost|income|debt), tag, billing_type "
                            "(monthly|quarterly|yearly|once), amount, currency, start_date, end_date, day_of_month, "
                            "notes, tax_rate, installment_months, interest_rate, settled_at, "
                            "expected_settlement_date.");

    // The currency rules go from general to specific: with a default of EUR, a bare 30 is EUR, but
    // 30刀 is USD. The debt rules depend on who owes whom, so 我欠X and X欠我 end in different
    // categories although they share the same words. An income carries one of the two settlement
    // dates, never both.
    lines << QStringLiteral("Rules:") << default_currency_rule(context)
          << QStringLiteral("- An amount followed by 刀 (such as 30刀) is USD.")
          << QStringLiteral("- A missing start_date defaults to today for storage; the income view shows no start "
                            "date, so an income's start date is not a user-facing concept.")
          << QStringLiteral("- A missing day_of_month defaults to the day of start_date.")
          << QStringLiteral(
                 "- Receivables such as 张三欠我100元, 客户还欠我2000 or 我借给李四300元 are unsettled income: "
                 "add with category=\"income\", tag=\"其他\", billing_type=\"once\", settled_at=\"\"; when "
                 "an expected settlement date is given, expected_settlement_date=YYYY-MM-DD.")
          << QStringLiteral("- Income settlement dates exclude each other: unsettled income has "
                            "expected_settlement_date and an empty settled_at; settled income has settled_at and no "
                            "expected_settlement_date.")
          << QStringLiteral("- Direction: 我欠X is a debt the user owes (category=\"debt\"); X欠我 is receivable "
                            "income not yet settled (category=\"income\").")
          << QStringLiteral("- A server, VPS, host, node, IP or domain added with provider and billing prefers "
                            "add_server over add.")
          << QStringLiteral("- add_server fields: name, provider, target, billing_amount, billing_cycle "
                            "(monthly|quarterly|yearly|once), currency, note, monitor_enabled (default true).")
          << QStringLiteral("- Exchange-rate and currency-conversion questions are answered from the app's current "
                            "rate cache when available, with tools as [].")
          << QStringLiteral("- World-clock questions are answered from the app's current world-clock data when "
                            "available, with tools as [].")
          << QStringLiteral("- Quantity discipline: create exactly the number of items the user clearly asked for; "
                            "never duplicate equivalent add actions.")
          << QStringLiteral("- When the quantity is ambiguous, ask a short follow-up question and return tools as [].");

    // Raw strings keep the JSON quotes readable without escapes; an example must not contain a
    // closing parenthesis directly followed by a quote, which would end the literal. The tags
    // shown are fixed and may be missing from the user's list, a case the first line of
    // build_tag_context_prompt covers. <tomorrow> is a placeholder, since this text does not know
    // the date. An input that names no currency mostly has no "currency" field in its answer,
    // which leaves the default rule to apply.
    lines
        << QStringLiteral("Examples:")
        << QStringLiteral(
               R"("ai支出 notion一个月266" -> {"tool":"add","name":"Notion","category":"cost","tag":"AI","billing_type":"monthly","amount":266})")
        << QStringLiteral(
               R"("软件支出 Cursor 每月 20 美元" -> {"tool":"add","name":"Cursor","category":"cost","tag":"软件","billing_type":"monthly","amount":20,"currency":"USD"})")
        << QStringLiteral(
               R"("收入 Google AdSense 每月 3000" -> {"tool":"add","name":"Google AdSense","category":"income","tag":"副业","billing_type":"monthly","amount":3000})")
        << QStringLiteral(
               R"("张三欠我100元" -> {"tool":"add","name":"张三","category":"income","tag":"其他","billing_type":"once","amount":100,"currency":"CNY","settled_at":"","notes":"未结算欠款"})")
        << QStringLiteral(
               R"("我借给李四300元" -> {"tool":"add","name":"李四","category":"income","tag":"其他","billing_type":"once","amount":300,"currency":"CNY","settled_at":"","notes":"未结算欠款"})")
        << QStringLiteral(
               R"("欠债 花呗 每月还 800" -> {"tool":"add","name":"花呗","category":"debt","tag":"花呗","billing_type":"monthly","amount":800})")
        << QStringLiteral(
               R"("花了 89 买域名" -> {"tool":"add","name":"域名","category":"cost","tag":"域名","billing_type":"once","amount":89})")
        << QStringLiteral(
               R"("明天下午和客户开会" -> {"tool":"add_schedule_event","date":"<tomorrow>","note":"客户开会","color":"#fbbf24"})")
        << QStringLiteral(
               R"("加入服务器203.0.113.41 阿里云的一年88" -> {"tool":"add_server","name":"阿里云","provider":"阿里云","target":"203.0.113.41","billing_amount":88,"billing_cycle":"yearly","monitor_enabled":true})")
        << QStringLiteral(R"("打开开机自启" -> {"tool":"update_app_settings","launch_on_startup":true})")
        << QStringLiteral(
               R"("把语言切到 English，汇率小数 4 位" -> {"tool":"update_app_settings","language":"en","decimal_places":4})")
        << QStringLiteral(
               R"("隐藏服务器监控卡片" -> {"tool":"update_app_settings","dashboard_visibility":{"server_monitor":false}})");
    return lines;
}

// Closes each contract with the values that differ from user to user, after the rules that refer
// to them. Both parts end in a line break, so they need no separator.
QString contract_tail(const AIPromptContractContext& context)
{
    return build_runtime_context_prompt(context) + build_tag_context_prompt(context);
}

// Shared by the structured and retry contracts so that both ask for the same shape word for word.
// The chat contract leaves it out because it wants a spoken reply before the JSON. The string is
// built on first use and lives until the program ends, so the returned reference stays valid.
const QString& one_object_line()
{
    static const QString line
        = QStringLiteral(R"(Return exactly one JSON object with shape {"message":"...","tools":[...]})");
    return line;
}

}  // namespace

// The order of steps matters: the folder has to be settled before the currency and the tags,
// because both may be read from the dashboard.json inside it. Each value has its own fallback, so
// a folder that cannot be found still yields a complete context.
AIPromptContractContext build_prompt_contract_context(const QString& lang, const std::optional<QString>& today,
    const QString& settlement_currency, const QString& data_dir)
{
    AIPromptContractContext context;
    context.lang = lang.isEmpty() ? QStringLiteral("zh") : lang;
    // A given date is taken over unchecked, even an empty one; only an absent one is replaced by
    // the current local date, in the YYYY-MM-DD form the schedule fields ask for.
    context.today = today ? *today : QDate::currentDate().toString(Qt::ISODate);

    QString folder = data_dir;
    if (folder.isEmpty()) {
        // If the program's folder cannot be determined, the name stays empty. That serves below as
        // the sign to leave the store alone and use the built-in currency and tags.
        try {
            folder = app_data_dir();
        } catch (const std::exception&) {
            folder.clear();
        }
    } else {
        // Creates missing parent folders too and changes nothing when the folder is already there.
        QDir().mkpath(folder);
    }
    context.app_data_dir_text = folder;
    // With an empty folder this would be a relative path into the working directory, so both uses
    // below test the folder first.
    const QString dashboard_path = QDir(folder).filePath(QStringLiteral("dashboard.json"));

    // A currency passed in wins over the stored one, and the dashboard is then not asked for it.
    // Blanks and case do not matter: " eur " becomes EUR, and a string of blanks counts as not
    // given.
    QString currency = trim_unicode(settlement_currency).toUpper();
    if (currency.isEmpty() && !folder.isEmpty()) {
        try {
            currency = DashboardDataManager(dashboard_path).get_settlement_currency();
        } catch (const std::exception&) {
            currency.clear();
        }
    }
    // Catches every way to end up without a currency: no folder, a failed read, or an empty stored
    // value.
    context.settlement_currency = currency.isEmpty() ? QStringLiteral("USD") : currency;

    // The tags have no parameter of their own; they come from the dashboard file, or from the
    // built-in lists when there is no folder.
    const TagCategories tags = folder.isEmpty() ? _default_tag_categories() : saved_tag_categories_from(dashboard_path);
    context.cost_tags = tags.cost;
    context.income_tags = tags.income;
    context.debt_tags = tags.debt;
    return context;
}

// Supplies the facts the rules lean on, above all the date from which words such as 明天 are
// counted. The folder is described in words, so the path held in the context must not be added
// here.
QString build_runtime_context_prompt(const AIPromptContractContext& context)
{
    return lines_text({
        QStringLiteral("Today: ") + context.today,
        QStringLiteral("Default settlement currency: ") + context.settlement_currency,
        QStringLiteral("App data dir: the local ZORV data folder on this computer (its path is not shared)."),
        QStringLiteral("Finance DB: finance.db is the source of truth for plan/expense/income/debt records."),
        QStringLiteral("dashboard.json stores UI settings, editable tags, AI settings, and dashboard layout."),
    });
}

// Each category gets one line with its tags joined by commas, such as "Cost tags: AI, 软件". An
// empty list still gives its label with nothing after it. The instruction comes first because it
// tells the model to prefer these lists over the tags in the examples.
QString build_tag_context_prompt(const AIPromptContractContext& context)
{
    const QString sep = QStringLiteral(", ");
    return lines_text({
        QStringLiteral("Tags are user-editable in dashboard.json; use one exact tag from the current list below. If "
                       "an example tag is absent, replace it with the closest current tag."),
        QStringLiteral("Cost tags: ") + context.cost_tags.join(sep),
        QStringLiteral("Income tags: ") + context.income_tags.join(sep),
        QStringLiteral("Debt tags: ") + context.debt_tags.join(sep),
    });
}

QString build_chat_tool_contract_prompt(const AIPromptContractContext& context)
{
    QStringList lines;
    // The answer format stands before the rules. The opening and closing fence are list elements
    // of their own because a markdown fence needs its own line, and the sample between them shows
    // the whole object with a filled tool.
    lines
        << QStringLiteral("Always respond with:") << QStringLiteral("1. A short conversational reply.")
        << QStringLiteral("2. Immediately after, a JSON code block with this shape:") << QStringLiteral("```json")
        << QStringLiteral(
               R"({"message":"done","tools":[{"tool":"add_server","name":"Aliyun","provider":"阿里云","target":"203.0.113.41","billing_amount":88,"billing_cycle":"yearly","currency":"CNY","monitor_enabled":true}]})")
        << QStringLiteral("```");
    lines << common_contract_lines(context);
    return lines_text(lines) + contract_tail(context);
}

QString build_structured_tool_contract_prompt(const AIPromptContractContext& context)
{
    QStringList lines;
    // Here the whole answer has to be JSON, so prose and fences are ruled out and the user-facing
    // text moves into "message". The confirmation rule is needed because a bare "ok" names no
    // tool; its meaning lies in the assistant's previous turn.
    lines << one_object_line() << QStringLiteral("Do not wrap the JSON in markdown fences.")
          << QStringLiteral("The message must be a short user-facing summary in the current language.")
          << QStringLiteral("When the latest user input is only a confirmation such as 加, 是, 确认, ok or yes, reuse "
                            "the immediately previous assistant context and turn it into the pending tool call.")
          << QStringLiteral("Never include chain-of-thought.");
    lines << common_contract_lines(context);
    return lines_text(lines) + contract_tail(context);
}

// Leaves out common_contract_lines and repeats just the defaults that let a request be turned into
// a tool without a question back. final_retry swaps the opening demand; the defaults and the tail
// are the same in both cases.
QString build_retry_tool_contract_prompt(const AIPromptContractContext& context, bool final_retry)
{
    QStringList lines;
    lines << one_object_line();
    // The final text states that a tool call is expected and asks for the most reasonable one,
    // while the earlier text still leaves it to the model whether the request fits a tool.
    if (final_retry) {
        lines << QStringLiteral("A judge has already determined this request should map to a tool.")
              << QStringLiteral("You must produce the most reasonable supported tool using defaults instead of asking "
                                "more questions.");
    } else {
        lines << QStringLiteral("If the latest user request can map to any supported ZORV tool, you MUST return that "
                                "tool.")
              << QStringLiteral("Do not ask follow-up questions when a reasonable default exists.");
    }
    // These lines fill the gaps that would otherwise lead to a question. A domain with "88 一年" and
    // no provider, for example, becomes add_server with billing_cycle yearly, an empty provider
    // and the domain as its name. The last line keeps an empty tools list as the way out.
    lines << QStringLiteral("Critical defaults:")
          << QStringLiteral("- A schedule input of date + activity such as 明天上班 returns add_schedule_event "
                            "immediately.")
          << QStringLiteral("- For add_server the provider is optional.")
          << QStringLiteral("- For X欠我Y or 我借给X Y return add with category=\"income\" tag=\"其他\" "
                            "billing_type=\"once\" settled_at=\"\".")
          << QStringLiteral("- For unsettled income use expected_settlement_date only when the user gives a planned "
                            "settlement date; for settled income use settled_at only.")
          << QStringLiteral("- For 我欠X Y return add with category=\"debt\".")
          << QStringLiteral("- A server input with an IP address or domain and a billing amount or cycle but no "
                            "provider still returns add_server with provider=\"\" and name = target.")
          << default_currency_rule(context)
          << QStringLiteral("- Billing words: 一年, 年费, yearly mean yearly; 一个月, 月费, monthly mean monthly.")
          << QStringLiteral("- App-setting requests (startup, tray, language, refresh interval, decimal places, rate "
                            "source, settlement currency, top tabs, dashboard visibility, world clock format or "
                            "cities, hotkeys) return update_app_settings.")
          << QStringLiteral("- When execution is truly impossible, return tools as [].");
    return lines_text(lines) + contract_tail(context);
}

// Each callable holds its own copy of data_dir, so it may outlive the argument. The context is
// built inside the call and not here, so a changed tag or currency, or a new day after midnight,
// shows in the next prompt; the price is a fresh read of the dashboard each time.
ToolContractPrompts tool_contract_prompts(const QString& data_dir)
{
    ToolContractPrompts prompts;
    prompts.chat = [data_dir](const QString& lang) {
        // No date and an empty currency are passed on purpose: they select the current local date
        // and the dashboard's currency. The other two callables do the same.
        return build_chat_tool_contract_prompt(build_prompt_contract_context(lang, std::nullopt, {}, data_dir));
    };
    prompts.structured = [data_dir](const QString& lang) {
        return build_structured_tool_contract_prompt(build_prompt_contract_context(lang, std::nullopt, {}, data_dir));
    };
    prompts.retry = [data_dir](const QString& lang, bool final_retry) {
        return build_retry_tool_contract_prompt(
            build_prompt_contract_context(lang, std::nullopt, {}, data_dir), final_retry);
    };
    return prompts;
}

}  // namespace zorv
