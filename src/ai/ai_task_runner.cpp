/*
 * Answers a prompt by alternating model calls with local read queries until a reply carries an
 * answer or write tools. Each reply is examined twice: task_reply_object and task_read_calls find
 * the read queries, while parse_tool_envelope and sanitize_tool_calls find the write tools, and
 * read queries win when a reply has both. Before the first turn contextualize_prompt widens a
 * short follow-up, and needs_local_data judges that resolved text to decide whether an answer
 * given without a query is sent back once. The growing message list carries each reply and its
 * results to the next turn, and last_results keeps the newest batch for the fallback text.
 */
#include "ai/ai_task_runner.h"

#include "ai/ai_prompts.h"
#include "ai/ai_run_log.h"
#include "ai/query_tools_dashboard.h"
#include "ai/query_tools_finance.h"
#include "ai/reply_finalizing.h"
#include "ai/tool_descriptions.h"
#include "ai/tool_parsing.h"
#include "compat/text_util.h"

#include <QRegularExpression>

namespace zorv {

// Acts as the filter in read_call_of, so a name missing here is not recognised as a read call. A
// new entry also needs a branch in dispatch_read_call, otherwise it ends in the "unknown read
// tool" result, and its own cases in activity_text and call_label, whose last returns serve as
// defaults.
const QStringList READ_TOOL_NAMES = {QStringLiteral("query_dashboard"), QStringLiteral("query_finance"),
    QStringLiteral("search_app_data"), QStringLiteral("resolve_server_country")};

namespace {

std::string s(const QString& text)
{
    return text.toStdString();
}

QString pick(bool zh, const char* chinese, const char* english)
{
    return QString::fromUtf8(zh ? chinese : english);
}

QString pretty(const Json& value)
{
    return QString::fromStdString(dump_json(value, JsonStyle::Pretty));
}

// Folds the words but not the text, so the caller must pass text that is already folded. It
// matches substrings without word boundaries: "server" is also found in "servers".
bool contains_any(const QString& folded, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (folded.contains(case_fold(QString::fromUtf8(word))))
            return true;
    }
    return false;
}

std::optional<Json> parse_object(const QString& text)
{
    JsonReadOptions options;
    // Bounds the nesting accepted from model-written text; task_reply_object uses the same limit
    // for the whole reply.
    options.max_depth = 64;
    std::optional<Json> value = parse_json(text.toUtf8(), options);
    if (value && value->is_object())
        return value;
    return std::nullopt;
}

// The first non-blank of the object's values under `keys`, as trimmed text.
QString first_text(const std::optional<Json>& object, std::initializer_list<const char*> keys)
{
    if (!object)
        return {};
    for (const char* key : keys) {
        const QString text = trim_unicode(text_value(member_of(*object, key)));
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// Looks at the raw list before any parsing, so entries the envelope parser cannot read still count
// as proposed tools.
bool has_nonempty_tools_list(const std::optional<Json>& object)
{
    if (!object)
        return false;
    const Json& tools = member_of(*object, "tools");
    return tools.is_array() && !tools.empty();
}

// Compares the whole text, so "Done" is a placeholder while "Done, 3 servers found" is a real
// answer.
bool is_placeholder_answer(const QString& text)
{
    static const QStringList placeholders = {QStringLiteral("完成"), QStringLiteral("已完成"), QStringLiteral("ok"),
        QStringLiteral("done"), QStringLiteral("okay"), QStringLiteral("success"), QStringLiteral("completed")};
    return placeholders.contains(case_fold(trim_unicode(text)));
}

// Accepts the spellings models use for a call and yields nothing for names outside
// READ_TOOL_NAMES. That lets task_read_calls scan a "tools" list mixed with write tools and pick
// out just the reads.
std::optional<TaskToolCall> read_call_of(const Json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    QString name;
    // The first non-blank key decides the name. If "tool" holds an unknown name, "name" and
    // "function" are not tried.
    for (const char* key : {"tool", "name", "function"}) {
        name = trim_unicode(text_value(member_of(entry, key)));
        if (!name.isEmpty())
            break;
    }
    if (!READ_TOOL_NAMES.contains(name))
        return std::nullopt;
    TaskToolCall call;
    call.name = name;
    for (const char* key : {"args", "arguments", "input"}) {
        const Json& args = member_of(entry, key);
        if (args.is_object()) {
            call.args = args;
            return call;
        }
    }
    // Without an argument object, the entry's other members become the arguments:
    // {"tool":"query_finance","month":"2026-03"} gives {"month":"2026-03"}. The three name keys
    // are left out, so an argument called "name" cannot be passed in this flat form.
    call.args = Json::object();
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (it.key() != "name" && it.key() != "tool" && it.key() != "function")
            call.args[it.key()] = *it;
    }
    return call;
}

// Several calls share one headline, chosen by fixed priority and not by call order: a dashboard
// query followed by a finance query shows the finance text.
QString activity_text(const QList<TaskToolCall>& calls, bool zh)
{
    auto any = [&calls](const char* name) {
        for (const TaskToolCall& call : calls) {
            if (call.name == QLatin1String(name))
                return true;
        }
        return false;
    };
    if (any("search_app_data"))
        return pick(zh, "正在搜索日程和流水", "Searching app data");
    if (any("query_finance"))
        return pick(zh, "正在查询财务数据", "Querying finance data");
    if (any("resolve_server_country"))
        return pick(zh, "正在解析服务器地区", "Resolving server countries");
    return pick(zh, "正在查询仪表盘数据", "Querying dashboard data");
}

QString call_label(const QString& name, bool zh)
{
    if (name == u"query_dashboard")
        return pick(zh, "查询仪表盘", "Query dashboard");
    if (name == u"query_finance")
        return pick(zh, "查询财务", "Query finance");
    if (name == u"search_app_data")
        return pick(zh, "搜索本地数据", "Search app data");
    return pick(zh, "解析服务器地区", "Resolve server country");
}

// Returns an empty string when there are no results, and the code after the loop relies on that to
// move on to its next fallback. The cut applies to the JSON text, not to the heading, so a long
// dump can end in the middle of a value.
QString results_dump(const Json& results, bool zh)
{
    if (!results.is_array() || results.empty())
        return {};
    return pick(zh, "我查到了这些结果，但模型还没生成最终总结：",
               "I found these results, but the model did not produce a final summary:")
        + QLatin1Char('\n') + cut_code_points(pretty(results), AGENT_RESULTS_DUMP_CHARS);
}

Json messages_json(const ChatHistory& messages)
{
    Json list = Json::array();
    for (const ChatMessage& message : messages)
        list.push_back(Json {{"role", s(message.role)}, {"content", s(message.content)}});
    return list;
}

// Logs the calls as they will run, after the name filter, the argument clean-up and the cap.
Json read_calls_json(const QList<TaskToolCall>& calls)
{
    Json list = Json::array();
    for (const TaskToolCall& call : calls)
        list.push_back(Json {{"name", s(call.name)}, {"args", call.args}});
    return list;
}

// Matches a month number from 1 to 12 before 月. The lookbehind stops a match from starting inside
// a longer number: in "13月" the 1 is not followed by 月 and the 3 follows a digit, so nothing
// matches. One compiled instance is kept per thread.
const QRegularExpression& month_number_re()
{
    thread_local const QRegularExpression re(
        QStringLiteral(R"((?<!\d)(1[0-2]|0?[1-9])\s*月)"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

QString month_text(int year, int month)
{
    return QStringLiteral("%1-%2").arg(year, 4, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0'));
}

}  // namespace

// ---- reply reading --------------------------------------------------------

std::optional<Json> task_reply_object(const QString& reply)
{
    const QString text = trim_unicode(reply);
    if (text.isEmpty())
        return std::nullopt;
    {
        JsonReadOptions options;
        options.max_depth = 64;
        // Text that parses as a whole is final, even when it is not an object. For [{"tool":"x"}]
        // the result is empty; without this return the brace search below would lift the inner
        // object out of the array.
        if (const std::optional<Json> whole = parse_json(text.toUtf8(), options))
            return whole->is_object() ? whole : std::nullopt;
    }
    // The lazy group ends each block at the nearest closing fence, and the dot also matches
    // newlines so that multi-line JSON is captured. Blocks are tried in order until one holds an
    // object.
    thread_local const QRegularExpression fence(QStringLiteral(R"(```(?:json)?(.*?)```)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    auto blocks = fence.globalMatch(text);
    while (blocks.hasNext()) {
        if (std::optional<Json> object = parse_object(trim_unicode(blocks.next().captured(1))))
            return object;
    }
    // Last resort for an object surrounded by prose, such as: Sure, {"final":"3"} as asked. The
    // span must hold at least an opening brace with a closing one after it.
    const qsizetype first = text.indexOf(QLatin1Char('{'));
    const qsizetype last = text.lastIndexOf(QLatin1Char('}'));
    if (first >= 0 && last > first)
        return parse_object(text.mid(first, last - first + 1));
    return std::nullopt;
}

// Collects calls from one of the three dedicated lists and then from "tools", since models may put
// reads among the write tools. Duplicates are kept and run again, and unrecognised entries are
// skipped without an error.
QList<TaskToolCall> task_read_calls(const std::optional<Json>& object)
{
    QList<TaskToolCall> calls;
    if (!object)
        return calls;
    const Json* list = nullptr;
    // The first key holding an array wins, even an empty one: with "tool_calls":[] present,
    // "queries" is not looked at.
    for (const char* key : {"tool_calls", "read_tools", "queries"}) {
        const Json& candidate = member_of(*object, key);
        if (candidate.is_array()) {
            list = &candidate;
            break;
        }
    }
    auto take = [&calls](const Json& entries) {
        for (const Json& entry : entries) {
            if (std::optional<TaskToolCall> call = read_call_of(entry))
                calls.append(std::move(*call));
        }
    };
    if (list)
        take(*list);
    if (const Json& tools = member_of(*object, "tools"); tools.is_array())
        take(tools);
    // The cap counts recognised calls across both lists, and the earliest stay. With 6 in
    // "tool_calls" and 4 in "tools", the last 2 from "tools" are dropped.
    if (calls.size() > AGENT_MAX_READ_CALLS)
        calls.resize(AGENT_MAX_READ_CALLS);
    return calls;
}

// ---- follow-ups -----------------------------------------------------------

QString month_hint(const QString& prompt, const QDate& today)
{
    const QString text = trim_unicode(prompt);
    const QRegularExpressionMatch match = month_number_re().match(text);
    // The length limit keeps this to bare follow-ups such as "3月呢"; a longer sentence that
    // mentions a month is left as it is. The year is taken from today, so "12月" asked in March
    // 2026 gives 2026-12, not the past December.
    if (match.hasMatch() && code_point_length(text) <= 8)
        return month_text(today.year(), match.captured(1).toInt());
    const QString folded = case_fold(text);
    if (folded == u"current month" || folded == u"this month" || text == u"这月" || text == u"本月"
        || text == u"这个月")
        return month_text(today.year(), today.month());
    if (folded == u"last month" || text == u"上月" || text == u"上个月") {
        // Date arithmetic carries the year along: from 2026-01-31 this yields 2025-12. A day the
        // previous month lacks is clamped by addMonths, so it cannot spill into another month.
        const QDate previous = today.addMonths(-1);
        return month_text(previous.year(), previous.month());
    }
    return {};
}

bool is_detail_follow_up(const QString& prompt)
{
    QString text = case_fold(trim_unicode(prompt));
    // Spaces and punctuation are removed before the lookup, which is why the English phrases below
    // are written without spaces: "Which ones?" becomes "whichones".
    thread_local const QRegularExpression noise(
        QStringLiteral(R"([\s?？。.!！,，]+)"), QRegularExpression::UseUnicodePropertiesOption);
    text.remove(noise);
    if (text.isEmpty())
        return false;
    static const QStringList phrases = {
        QStringLiteral("明细"),
        QStringLiteral("详情"),
        QStringLiteral("具体呢"),
        QStringLiteral("分别是"),
        QStringLiteral("列出来"),
        QStringLiteral("哪几个"),
        QStringLiteral("哪几台"),
        QStringLiteral("有哪些"),
        QStringLiteral("都是啥"),
        QStringLiteral("都是谁"),
        QStringLiteral("都是什么"),
        QStringLiteral("都是哪些"),
        QStringLiteral("都有哪些"),
        QStringLiteral("what"),
        QStringLiteral("listthem"),
        QStringLiteral("whichones"),
        QStringLiteral("whoarethey"),
        QStringLiteral("whatarethey"),
    };
    if (phrases.contains(text))
        return true;
    // Adds short forms missing from the list, such as "都啥" or "都谁". The rest must match
    // completely, so a longer question starting with 都 is not taken for a follow-up.
    for (const char* head : {"都是", "都"}) {
        const QString prefix = QString::fromUtf8(head);
        if (!text.startsWith(prefix))
            continue;
        const QString rest = text.mid(prefix.size());
        if (rest == u"啥" || rest == u"谁" || rest == u"哪些" || rest == u"什么")
            return true;
    }
    return false;
}

// Appends an English instruction to a short follow-up and returns other prompts unchanged. The
// order of the checks matters: month with finance context first, then servers, then general
// finance. The user's own words stay at the front in each case.
QString contextualize_prompt(const QString& prompt, const ChatHistory& history, const QDate& today)
{
    if (prompt.isEmpty())
        return prompt;
    QStringList recent;
    // Looks at the last 6 entries of any role; a history of 9 starts at index 3. Blank entries are
    // skipped without reaching further back.
    for (qsizetype i = std::max<qsizetype>(0, history.size() - 6); i < history.size(); ++i) {
        const QString content = trim_unicode(history.at(i).content);
        if (!content.isEmpty())
            recent << content;
    }
    const QString context = recent.join(QLatin1Char('\n'));
    const QString folded = case_fold(context);

    // A bare month says nothing about its subject, so the recent text must mention money. After
    // "花了多少", the prompt "3月" in 2026 gains the instruction with month=2026-03.
    const QString hint = month_hint(prompt, today);
    if (!hint.isEmpty()
        && contains_any(folded, {"花了多少", "支出", "收入", "账单", "财务", "expense", "spend", "spent", "income"})) {
        return prompt
            + QStringLiteral("\nContext from recent conversation: continue the previous finance amount query; "
                             "query local ZORV finance summary for spending/expense 支出 month=")
            + hint + QLatin1Char('.');
    }
    if (!is_detail_follow_up(prompt) || context.isEmpty())
        return prompt;
    // Servers are checked before finance, so a conversation that mentions both a server and its
    // bill continues as a server query.
    if (contains_any(folded, {"服务器", "server", "vps", "节点"})) {
        // Receives the original context, not the folded copy, so letter case is still available to
        // the country lookup.
        const QString code = country_from_text(context);
        if (!code.isEmpty()) {
            return prompt
                + QStringLiteral("\nContext from recent conversation: continue the previous server query; list "
                                 "the ZORV server monitor targets for country=")
                + code + QLatin1Char('.');
        }
        return prompt
            + QStringLiteral("\nContext from recent conversation: continue the previous server query; list the "
                             "ZORV server monitor targets.");
    }
    if (contains_any(
            folded, {"订阅", "subscription", "账单", "支出", "收入", "transaction", "expense", "income", "AI"})) {
        return prompt
            + QStringLiteral("\nContext from recent conversation: continue the previous finance/app-data query; "
                             "query local ZORV data before answering.");
    }
    return prompt;
}

// Works on the resolved request because a follow-up like "哪几台" may contain no keyword itself,
// while the server context appended to it contains "server". The words match as substrings, so a
// hit can be accidental; it forces at most one extra model turn, and it also makes the loop
// discard placeholder answers.
bool needs_local_data(const QString& resolved_request)
{
    const QString text = case_fold(trim_unicode(resolved_request));
    if (text.isEmpty())
        return false;
    return contains_any(text,
        {"多少", "几个", "几台", "统计", "查询", "查一下", "上次", "最近", "去年", "今年", "上个月", "本月", "每月",
            "订阅", "取消", "什么时候", "干了什么", "服务器", "日程", "流水", "账单", "支出", "收入", "欠债", "汇率",
            "几点", "what did", "how many", "when", "last", "subscription", "server", "transaction", "expense",
            "income"});
}

// ---- the system prompt ----------------------------------------------------

QString build_task_system_prompt(const QString& lang, const QDate& today, const ReadToolEnv& env)
{
    const QString today_text = today.toString(Qt::ISODate);
    const AIPromptContractContext context = build_prompt_contract_context(lang, today_text, {}, env.data_dir);
    QStringList lines;
    // The formats shown here must agree with the parsing code: "tool_calls" with "tool" and "args"
    // is read by task_read_calls, "final" by the answer selection in the loop, and "tools" by the
    // envelope parser. Renaming a key on one side alone would make replies unreadable. The opening
    // line here follows lang; the remaining lines of this list stay the same in both languages.
    lines
        << (lang == u"zh" ? QStringLiteral("请用简体中文工作。") : QStringLiteral("Work in concise English."))
        << QStringLiteral("You are the ZORV desktop assistant running in a client-side task loop.")
        << QStringLiteral("Use tools whenever the user asks about existing app data, history, counts, dates, "
                          "subscriptions, servers, transactions, settings, rates or schedules.")
        << QStringLiteral("Never answer existing-data questions from memory or from the prompt alone.")
        << QStringLiteral("For a short follow-up such as 都是啥, 都是谁, 有哪些, \"which ones\" or \"list them\", use "
                          "resolved_user_request and the recent history to continue the same data query with tools.")
        << QStringLiteral("For questions such as 花了多少, 本月支出, 上个月花费 or monthly cost or income totals, use "
                          "query_finance with query=summary and month=YYYY-MM; the finance totals come from plans "
                          "expanded by month, not only from transaction rows.")
        << QStringLiteral("A progress message such as 正在查询 is not a final answer; a reply that says it is "
                          "querying must carry tool_calls in the same JSON object.")
        << QStringLiteral("Return exactly one JSON object, no markdown.") << QStringLiteral("Formats:")
        << QStringLiteral(
               R"({"message":"正在查询...","tool_calls":[{"tool":"query_dashboard","args":{"section":"servers"}}]})")
        << QStringLiteral(
               R"({"message":"正在查询...","tool_calls":[{"tool":"query_finance","args":{"query":"plans","active_only":false}}]})")
        << QStringLiteral(R"({"final":"...final answer based only on tool results..."})")
        << QStringLiteral(
               R"({"message":"准备执行","tools":[{"tool":"add_server","target":"192.0.2.4","billing_amount":10,"billing_cycle":"monthly","currency":"USD"}]})")
        << QStringLiteral("Read-only tools:")
        << QStringLiteral("- query_dashboard args: section(all|servers|schedule|rates|world_clock|settings), keyword, "
                          "country, limit.")
        << QStringLiteral("- query_finance args: query(summary|accounts|transactions|plans|import_batches|"
                          "import_batch|commits|commit_detail), plus month, keyword, direction, status, active_only, "
                          "limit, offset, commit_id, batch_id. summary returns both transaction_summary and "
                          "plan_month_summary.")
        << QStringLiteral("- search_app_data args: keyword, keywords, start_date, end_date, natural_time, "
                          "domains(schedule|servers|plans|transactions|commits), limit, sort(desc|asc).")
        << QStringLiteral("- resolve_server_country args: targets, allow_network(false by default). Use only when "
                          "server country is needed and query_dashboard is insufficient.")
        << QStringLiteral("For server country counts, call query_dashboard with section=servers and no country "
                          "filter first when possible; count servers of known countries apart from the rest and "
                          "invent no country; when server_unknown_count is above 0, say that those servers cannot "
                          "be classified into the requested country.")
        << QStringLiteral("For monthly subscription totals, use recurring active plans and monthly_equivalent from "
                          "the results of query_finance or search_app_data.")
        << QStringLiteral("For cancellation questions, prefer the plan's end_date, then the commit history when "
                          "end_date is absent.")
        << QStringLiteral("For \"last time\" questions, search app data sorted descending and report the latest "
                          "matching dated item.")
        << QStringLiteral("Today is ") + today_text + QLatin1Char('.') << QString()
        << QStringLiteral("Write tools use this existing ZORV contract:");
    // The contract text must come last, since the final line of the list introduces it.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + build_chat_tool_contract_prompt(context);
}

// ---- read calls -----------------------------------------------------------

Json dispatch_read_call(
    const TaskToolCall& call, const QString& prompt, const QDate& today, const QString& lang, const ReadToolEnv& env)
{
    // Query functions receive an object whatever the caller put into args; anything else is
    // replaced by an empty one.
    const Json args = call.args.is_object() ? call.args : Json::object();
    // A failing query becomes a result like the others, so the remaining calls of the batch still
    // run and the model can read the error and react to it.
    try {
        if (call.name == u"query_dashboard")
            return query_dashboard(args, today, lang, env);
        if (call.name == u"resolve_server_country")
            return resolve_server_country(args, lang, env);
        if (call.name == u"query_finance")
            return query_finance(args, today, env);
        if (call.name == u"search_app_data")
            return search_app_data(args, prompt, today, lang, env);
        // Calls coming from the loop have passed the name filter; this is reached by direct
        // callers with another name.
        return read_error_result(call.name, args, QStringLiteral("unknown read tool '%1'").arg(call.name));
    } catch (const std::exception& error) {
        return read_error_result(call.name, args, QString::fromUtf8(error.what()));
    } catch (...) {
        return read_error_result(call.name, args, QStringLiteral("unknown error"));
    }
}

// Skips the name filter of read_call_of, so an unknown name produces an error result here instead
// of being dropped.
Json execute_read_tool_for_test(const QString& name, const Json& args, const QString& prompt,
    const std::optional<QDate>& today, const QString& lang, const ReadToolEnv& env)
{
    TaskToolCall call;
    call.name = name;
    call.args = args.is_object() ? args : Json::object();
    return dispatch_read_call(call, prompt, today.value_or(QDate::currentDate()), lang, env);
}

// ---- the loop -------------------------------------------------------------

TaskRunResult run_agent_task_loop(const QString& raw_prompt, const AgentTaskOptions& options)
{
    const QDate today = options.today.value_or(QDate::currentDate());
    const QString prompt = trim_unicode(raw_prompt);
    const QString& lang = options.lang;
    const bool zh = lang == u"zh";
    // At least one turn runs even for zero or negative settings. The log lines record the
    // configured value, not this clamped one.
    const int max_turns = std::max(1, options.max_turns);

    const TaskLogLine log
        = options.log ? options.log : TaskLogLine([](const QString& run_id, const QString& event, const Json& payload) {
              append_ai_log(run_id, event, payload);
          });
    auto emit_event = [&options](const QString& kind, const QString& message, const Json& payload = Json::object()) {
        if (options.emit_event)
            options.emit_event(agent_event(kind, message, payload));
    };

    const QString resolved = contextualize_prompt(prompt, options.history, today);

    ChatHistory messages;
    messages.append(system_message(build_task_system_prompt(lang, today, options.env)));
    // Sends the newest 12 entries: a history of 20 starts at index 8, and a shorter one starts at
    // 0 thanks to the max. Blank entries inside the window are skipped and not replaced by older
    // ones.
    for (qsizetype i = std::max<qsizetype>(0, options.history.size() - AGENT_HISTORY_WINDOW);
         i < options.history.size(); ++i) {
        const ChatMessage& entry = options.history.at(i);
        if (trim_unicode(entry.content).isEmpty())
            continue;
        messages.append({entry.role.isEmpty() ? QStringLiteral("assistant") : entry.role, entry.content});
    }
    // The last message carries both the user's own words and the resolved text, under the key
    // names the system prompt refers to. The date hints come from the user's own words, not from
    // the appended context.
    Json user_context = Json::object();
    user_context["latest_user_request"] = s(prompt);
    user_context["resolved_user_request"] = s(resolved);
    user_context["today"] = s(today.toString(Qt::ISODate));
    user_context["date_hints"] = infer_date_range(prompt, today);
    messages.append(user_message(pretty(user_context)));

    const bool local_data = needs_local_data(resolved);
    bool forced_retry_used = false;
    QString last_raw;
    bool last_tools_dropped = false;  // the last reply proposed tools that sanitising dropped
    // Holds the newest batch alone; earlier batches survive in the messages. A read turn has at
    // least one call and each call yields a result, so once a query has run this is never empty
    // again, which the retry check below depends on.
    Json last_results = Json::array();
    // An answer that goes out without any tool run never stands alone as if a
    // change was made: neither when the proposed tools were all dropped nor
    // when the user asked for a change (or agreed to one the assistant
    // proposed).
    const bool change_requested = prompt_requests_change(prompt, previous_assistant_turn(options.history));
    // Answers based on read results also pass through here, because a read query does not carry
    // out a requested change.
    auto guarded = [&](const QString& answer, bool tools_dropped) {
        if (tools_dropped || change_requested)
            return guard_answer_without_tools(answer, lang);
        return answer;
    };

    emit_event(QString::fromLatin1(ROUTE_STARTED), pick(zh, "正在规划查询步骤", "Planning task steps"));

    // Leaves the tool list empty, the intent at "general" and requires_tools false, which is how a
    // caller tells a plain answer from a proposed write.
    auto finish = [&](const QString& text) {
        TaskRunResult result;
        result.text = text;
        result.raw_text = text;
        return result;
    };

    for (int turn = 1; turn <= max_turns; ++turn) {
        log(options.run_id, QStringLiteral("task_loop_request"),
            Json {{"turn", turn}, {"messages", messages_json(messages)}, {"max_turns", options.max_turns}});
        QString reply;
        try {
            // Thrown inside the try so that a missing model is logged as a loop error and then
            // reaches the caller like a failed call.
            if (!options.call_model)
                throw std::runtime_error("No model is configured.");
            reply = trim_unicode(options.call_model(messages, AGENT_TURN_MAX_TOKENS, AGENT_TURN_TIMEOUT_SECONDS));
        } catch (const std::exception& error) {
            log(options.run_id, QStringLiteral("task_loop_error"),
                Json {{"turn", turn}, {"error", std::string(error.what())}});
            throw;
        }
        last_raw = reply;

        const std::optional<Json> object = task_reply_object(reply);
        const QList<TaskToolCall> read_calls = task_read_calls(object);
        const ParsedToolEnvelope envelope = parse_tool_envelope(reply);
        // Sanitising is given the user's own prompt, not the resolved text, so words appended from
        // the history do not count as the user's request.
        const ToolCalls write_tools = sanitize_tool_calls(envelope.tools, prompt);
        // Tools the reply proposed and none of which is left: those the parser
        // could not read count as well as those sanitising dropped.
        last_tools_dropped = write_tools.isEmpty() && (!envelope.tools.isEmpty() || has_nonempty_tools_list(object));

        // This text is logged on every turn but shown to the user just for turns with read calls.
        // A reply in plain prose serves as its own progress text.
        QString progress = first_text(object, {"message", "progress", "status"});
        if (progress.isEmpty())
            progress = trim_unicode(envelope.message);
        if (progress.isEmpty())
            progress = reply;
        progress = trim_unicode(progress);

        log(options.run_id, QStringLiteral("task_loop_response"),
            Json {{"turn", turn}, {"raw_text", s(reply)}, {"read_tools", read_calls_json(read_calls)},
                {"write_tools", tool_records_json(write_tools)}, {"progress", s(progress)}});

        // Reads go first: write tools in the same reply are logged but not returned, and the model
        // has to propose them again after seeing the results.
        if (!read_calls.isEmpty()) {
            if (!progress.isEmpty())
                emit_event(QString::fromLatin1(TOOL_PROGRESS), progress);
            Json labels = Json::array();
            for (const TaskToolCall& call : read_calls)
                labels.push_back(s(call_label(call.name, zh)));
            emit_event(QString::fromLatin1(TOOL_STARTED), activity_text(read_calls, zh),
                Json {{"tool_count", read_calls.size()}, {"tools", labels}});
            // Calls run one after another in reply order, so results line up with the calls the
            // model made.
            Json results = Json::array();
            for (const TaskToolCall& call : read_calls)
                results.push_back(dispatch_read_call(call, prompt, today, lang, options.env));
            last_results = results;
            log(options.run_id, QStringLiteral("tool_results"), Json {{"turn", turn}, {"results", results}});
            // Builds one short line per result from its own fields: source "servers" with count
            // "3" gives "servers: 3 rows".
            Json notes = Json::array();
            for (const Json& result : results) {
                const QString source = trim_unicode(text_value(member_of(result, "source")));
                const QString count = text_value(member_of(result, "count"));
                notes.push_back(
                    s(source + QStringLiteral(": ") + count + (zh ? QStringLiteral(" 条") : QStringLiteral(" rows"))));
            }
            emit_event(
                QString::fromLatin1(TOOL_COMPLETED), pick(zh, "查询完成", "Query completed"), Json {{"notes", notes}});
            // The reply goes in before its results so that the next turn sees which calls the
            // results answer. On the last turn nobody reads these messages any more, and the
            // results reach the user through the dump after the loop.
            messages.append(assistant_message(reply));
            messages.append(user_message(QStringLiteral("Tool results:\n") + pretty(results)));
            continue;
        }

        // Ends the loop without executing anything: the caller gets the proposal with
        // requires_tools set. This comes before the forced retry, so a write proposal is returned
        // even when the request also looks like a data question.
        if (!write_tools.isEmpty()) {
            QString message = trim_unicode(envelope.message);
            if (message.isEmpty())
                message = first_text(object, {"message", "progress"});
            if (message.isEmpty())
                message = pick(zh, "准备执行。", "Ready to execute.");
            // The envelope is rebuilt from the sanitised tools, so raw_text never brings back a
            // tool that sanitising dropped.
            const QString serialized = serialize_tool_envelope(message, write_tools);
            log(options.run_id, QStringLiteral("task_loop_write_tools"),
                Json {{"turn", turn}, {"message", s(message)}, {"tools", tool_records_json(write_tools)}});
            emit_event(QString::fromLatin1(TOOL_PROGRESS), pick(zh, "已准备执行写入操作", "Prepared write action"),
                Json {{"tools", Json::array({s(describe_tool_calls(write_tools, lang))})}});
            TaskRunResult result;
            result.text = message;
            result.raw_text = serialized;
            result.tools = write_tools;
            result.intent = QStringLiteral("finance_action");
            result.requires_tools = true;
            return result;
        }

        // Explicit answer keys come first, then weaker sources. "message" is taken from the object
        // just when no tools were listed; with a list, the words come from the envelope in the
        // next step. Plain prose gets through by the last fallback, which strips envelope text
        // from the reply.
        QString answer = first_text(object, {"final", "answer", "response"});
        if (answer.isEmpty() && object && !has_nonempty_tools_list(object))
            answer = first_text(object, {"message"});
        // The words of a reply whose tools were all dropped; never the envelope itself.
        if (answer.isEmpty() && last_tools_dropped)
            answer = trim_unicode(envelope.message);
        if (answer.isEmpty())
            answer = trim_unicode(strip_tool_envelope_text(reply));
        // A bare "done" tells the user nothing about their data. Cleared here, it gives way to the
        // result dump if a query has run.
        if (local_data && is_placeholder_answer(answer))
            answer.clear();

        // Rejects the first answer to a data question when no query has run, whatever it says.
        // "You have 3 servers" without a tool call is sent back once; if the model again answers
        // without a call, that answer is accepted, which keeps the loop from repeating the demand.
        // The retry uses up one turn.
        if (local_data && last_results.empty() && !forced_retry_used) {
            forced_retry_used = true;
            log(options.run_id, QStringLiteral("task_loop_forced_tool_retry"),
                Json {{"turn", turn}, {"raw_text", s(reply)}, {"reason", "local_data_required_without_tool"}});
            messages.append(assistant_message(reply));
            messages.append(user_message(
                QStringLiteral("The latest user request asks about existing ZORV data. Resolved request context: ")
                + resolved
                + QStringLiteral("\nDo not answer from memory. Call one or more read-only tools first, then answer "
                                 "from the returned tool results.")));
            continue;
        }

        // An empty answer must stay empty here, since that is what selects the result dump on the
        // next line.
        if (!answer.isEmpty())
            answer = guarded(answer, last_tools_dropped);
        QString text = answer.isEmpty() ? results_dump(last_results, zh) : answer;
        text = server_country_check(text, resolved, last_results, lang);
        log(options.run_id, QStringLiteral("final_answer"), Json {{"turn", turn}, {"text", s(text)}});
        return finish(text);
    }

    // Reached when each turn ended in read calls or in the forced retry. Usually the model kept
    // querying until the turns ran out, and the newest results are shown in place of a summary.
    QString text = results_dump(last_results, zh);
    // As the retry happens once, having no results here means a single-turn run whose only turn
    // went to that retry. The rejected reply is then used after all, with the guard applied, and
    // the fixed sentence covers a reply that leaves no text.
    if (text.isEmpty()) {
        text = trim_unicode(strip_tool_envelope_text(last_raw));
        if (!text.isEmpty())
            text = guarded(text, last_tools_dropped);
        if (text.isEmpty())
            text = pick(zh, "这次查询没有得到可用结果。", "This query did not produce a usable result.");
    }
    // Runs on this exit as on the normal one, so the text gets the same country check whichever
    // way the loop ends.
    text = server_country_check(text, resolved, last_results, lang);
    log(options.run_id, QStringLiteral("final_answer"),
        Json {{"turn", options.max_turns}, {"text", s(text)}, {"max_turns", true}});
    return finish(text);
}

}  // namespace zorv
