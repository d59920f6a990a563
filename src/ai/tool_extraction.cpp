/*
 * Turns one chat message into tool calls. Local pattern extractors run first in a fixed order, and
 * the first one to return a result ends the work without a model call, even if that result is a
 * question with no tools. Otherwise the model is asked, and while no usable tool comes back, a
 * retry, a judge and a last retry follow. Model replies are parsed and then sanitized against the
 * user's text before their tools count. Each result carries a message, the tools and the envelope
 * or reply text behind them.
 */
#include "ai/tool_extraction.h"

#include "ai/app_settings_extraction.h"
#include "ai/intent_router.h"
#include "ai/pattern_util.h"
#include "ai/tool_parsing.h"
#include "compat/json_text.h"
#include "compat/text_util.h"
#include "core/constants.h"

#include <cmath>
#include <stdexcept>

namespace zorv {

using patterns::covers;
using patterns::found;
using patterns::unicode_re;

namespace {

bool is_zh(const QString& lang)
{
    return lang == QLatin1String("zh");
}

QRegularExpression ci(const QString& pattern)
{
    return unicode_re(pattern, true);
}

// A half-open range of UTF-16 positions, end excluded. Ranges that merely touch do not overlap:
// {3, 7} and 7 to 9 share nothing.
struct Span
{
    qsizetype start = 0;
    qsizetype end = 0;
    bool overlaps(qsizetype a, qsizetype b) const { return a < end && start < b; }
};

// Calendar dates and years in a text ("2025年", "2025年3月", "3月5日",
// "2025-03-05"): their numbers are neither amounts nor billing cycles.
QList<Span> date_spans(const QString& text)
{
    // The lookbehinds keep the tail of a longer number from passing as a year, so "12025年" is no
    // date. Month and day are taken only with their own marks: in "2025年22元" the span ends after
    // 年, and 22 is still free to be an amount.
    static const QRegularExpression date_re
        = unicode_re(QStringLiteral(R"((?<!\d)(?:19|20)\d{2}\s*年(?:\s*\d{1,2}\s*月)?(?:\s*\d{1,2}\s*[日号])?|)"
                                    R"((?<!\d)(?:0?[1-9]|1[0-2])\s*月\s*\d{1,2}\s*[日号]|)"
                                    R"((?<![\d.])(?:19|20)\d{2}-(?:0?[1-9]|1[0-2])(?:-\d{1,2})?(?![\d.])|)"
                                    R"((?<![\d.])(?:19|20)\d{2}[/.](?:0?[1-9]|1[0-2])[/.]\d{1,2}(?![\d.]))"));
    // Matches are found left to right without overlapping, so the spans are in ascending order.
    // _server_cycle_from_text relies on this when it cuts them out from the back.
    QList<Span> spans;
    auto it = date_re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        spans.append({m.capturedStart(), m.capturedEnd()});
    }
    return spans;
}

bool in_any(const QList<Span>& spans, qsizetype start, qsizetype end)
{
    for (const Span& span : spans) {
        if (span.overlaps(start, end))
            return true;
    }
    return false;
}

// A number text with commas removed as a finite double.
std::optional<double> plain_number(const QString& digits)
{
    QString text = digits;
    text.remove(QLatin1Char(','));
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString today_text(const QDate& today)
{
    return today.toString(Qt::ISODate);
}

// Strips the listed characters from both ends and leaves them alone inside the text. Text made
// only of such characters gives an empty string.
QString trim_chars(const QString& text, const QString& chars)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && chars.contains(text.at(start)))
        ++start;
    while (end > start && chars.contains(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// The window is cut before the filter, so the result can hold fewer than count messages. Roles
// other than user and assistant are dropped, which leaves the system message that the caller puts
// first as the only one.
QList<ChatMessage> history_window(const ChatHistory& history, qsizetype count)
{
    QList<ChatMessage> out;
    const qsizetype first = std::max<qsizetype>(0, history.size() - count);
    for (qsizetype i = first; i < history.size(); ++i) {
        const QString role = trim_unicode(history.at(i).role);
        const QString content = trim_unicode(history.at(i).content);
        if ((role == QLatin1String("user") || role == QLatin1String("assistant")) && !content.isEmpty())
            out.append({role, content});
    }
    return out;
}

// ---- server patterns ------------------------------------------------------

const QRegularExpression& server_amount_re()
{
    // The currency word is optional, so any run of digits matches, including parts of an IP
    // address or a date. Callers that need a price must rule those out, as server_amount does.
    static const QRegularExpression re = ci(QStringLiteral(
        R"((?P<amount>[0-9][0-9,]*(?:\.[0-9]+)?)\s*(?P<currency>人民币|元|块|rmb|cny|美元|美金|美刀|刀|usd|港币|hkd|欧元|eur|日元|jpy)?)"));
    return re;
}

bool is_billing_followup(const QString& text)
{
    return found(_SERVER_BILLING_FOLLOWUP_RE(), text) && found(server_amount_re(), text);
}

bool is_bare_target(const QString& text)
{
    return covers(_SERVER_TARGET_RE(), trim_unicode(text));
}

struct ServerBilling
{
    double amount = 0.0;
    QString currency;
    QString cycle;
};

// The first amount of the text outside the target's span and outside calendar dates.
std::optional<std::pair<double, QString>> server_amount(
    const QString& text, std::optional<Span> target, const QString& default_currency)
{
    const QList<Span> dates = date_spans(text);
    auto it = server_amount_re().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype start = m.capturedStart(QStringLiteral("amount"));
        const qsizetype end = m.capturedEnd(QStringLiteral("amount"));
        if (target && target->overlaps(start, end))
            continue;
        if (in_any(dates, start, end))
            continue;
        const std::optional<double> amount = plain_number(m.captured(QStringLiteral("amount")));
        if (!amount)
            continue;
        // A number without a currency word still counts and takes the default currency.
        return std::pair {*amount, _currency_from_text(m.captured(QStringLiteral("currency")), default_currency)};
    }
    return std::nullopt;
}

std::optional<Span> first_target_span(const QString& text)
{
    const QRegularExpressionMatch m = _SERVER_TARGET_RE().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return Span {m.capturedStart(), m.capturedEnd()};
}

bool history_has_pending_server_add(const ChatHistory& history)
{
    // Looks through the last six messages, newest first, for an add request that still lacks its
    // address. Either an assistant message asking for server details or a user request without a
    // target is enough.
    const qsizetype first = std::max<qsizetype>(0, history.size() - 6);
    for (qsizetype i = history.size() - 1; i >= first; --i) {
        const QString role = trim_unicode(history.at(i).role);
        const QString content = trim_unicode(history.at(i).content);
        if (content.isEmpty())
            continue;
        if (role == QLatin1String("assistant")) {
            // A message with the "server added" prefix is passed over before the question pattern
            // is tried, so its wording cannot count as a pending question.
            if (starts_with_server_added_prefix(content))
                continue;
            if (found(_SERVER_INFO_PROMPT_RE(), content))
                return true;
        }
        if (role == QLatin1String("user") && found(_SERVER_KEYWORD_RE(), content) && found(_SERVER_ADD_RE(), content)
            && !found(_SERVER_TARGET_RE(), content))
            return true;
    }
    return false;
}

// Returns the newest server address in the last eight messages, from either side of the chat. A
// message must mention servers or carry the "server added" prefix, so an address from unrelated
// talk is not picked up. An empty string means none was found.
QString last_server_target_from_history(const ChatHistory& history)
{
    const qsizetype first = std::max<qsizetype>(0, history.size() - 8);
    for (qsizetype i = history.size() - 1; i >= first; --i) {
        const QString content = trim_unicode(history.at(i).content);
        if (content.isEmpty())
            continue;
        if (!found(_SERVER_KEYWORD_RE(), content) && !starts_with_server_added_prefix(content))
            continue;
        const QRegularExpressionMatch m = _SERVER_TARGET_RE().match(content);
        if (m.hasMatch())
            return trim_unicode(m.captured(0));
    }
    return {};
}

// Finds the price the user gave earlier, newest message first. Only user messages count, and a
// message must be a server add request or a billing follow-up, so numbers from other talk do not
// become a server's price.
std::optional<ServerBilling> server_billing_from_history(const ChatHistory& history, const QString& default_currency)
{
    const qsizetype first = std::max<qsizetype>(0, history.size() - 8);
    for (qsizetype i = history.size() - 1; i >= first; --i) {
        if (trim_unicode(history.at(i).role) != QLatin1String("user"))
            continue;
        const QString content = trim_unicode(history.at(i).content);
        if (content.isEmpty())
            continue;
        const bool counts = (found(_SERVER_KEYWORD_RE(), content) && found(_SERVER_ADD_RE(), content))
            || is_billing_followup(content);
        if (!counts)
            continue;
        // The span is taken from this same message, so the address in it is not read as the price.
        // A message without a usable amount lets the search go on to older ones.
        const auto amount = server_amount(content, first_target_span(content), default_currency);
        if (!amount)
            continue;
        return ServerBilling {amount->first, amount->second, _server_cycle_from_text(content)};
    }
    return std::nullopt;
}

// Serializes the tools into the third field, where the model path puts the raw reply, so both
// paths return the same shape.
ToolExtractionResult local_result(const QString& message, const ToolCalls& tools)
{
    return {message, tools, serialize_tool_envelope(message, tools)};
}

// One line of JSON for a locally recorded plan item.
QString add_line(const QString& message, const AddSubscriptionTool& tool, bool with_settlement)
{
    Json entry = Json::object();
    entry["tool"] = "add";
    entry["name"] = to_std(tool.name);
    entry["category"] = to_std(tool.category);
    entry["billing_type"] = to_std(tool.billing_type);
    entry["amount"] = tool.amount;
    entry["currency"] = to_std(tool.currency);
    entry["start_date"] = to_std(tool.start_date);
    entry["day_of_month"] = tool.day_of_month;
    entry["tag"] = to_std(tool.tag);
    entry["notes"] = to_std(tool.notes);
    // The receivable extractor asks for the settlement fields and the finance extractor does not,
    // so an ordinary expense carries no settlement keys.
    if (with_settlement) {
        entry["settled_at"] = to_std(tool.settled_at);
        entry["expected_settlement_date"] = to_std(tool.expected_settlement_date);
    }
    Json envelope = Json::object();
    envelope["message"] = to_std(message);
    envelope["tools"] = Json::array({entry});
    return to_qstring(dump_json(envelope, JsonStyle::Line));
}

// One model answer in three stages: the trimmed text, the parsed envelope and the tools left after
// sanitizing. Decide on tools, not on envelope.tools, which still holds the calls as parsed.
struct ModelReply
{
    QString raw;
    ParsedToolEnvelope envelope;
    ToolCalls tools;
};

// Makes one model call and reads its reply. It throws without a model, and whatever call_model
// throws passes through as well. The prompt argument is the user's own text even when the last
// message wraps it in retry instructions, so the sanitizer compares against what the user wrote.
ModelReply ask_model(
    const CallModel& call_model, const ChatHistory& messages, int max_tokens, int timeout, const QString& prompt)
{
    if (!call_model)
        throw std::runtime_error("No model is configured for the assistant.");
    ModelReply reply;
    reply.raw = trim_unicode(call_model(messages, max_tokens, timeout));
    reply.envelope = parse_tool_envelope(reply.raw);
    reply.tools = sanitize_tool_calls(reply.envelope.tools, prompt);
    return reply;
}

}  // namespace

// ---- helpers ---------------------------------------------------------------

QString general_amount_text(double value)
{
    // Six significant digits, for messages only: 1234567 is shown as 1.23457e+06 while the tool
    // keeps the full value.
    return QString::asprintf("%g", value);
}

// Maps one currency word to its code. The whole word must match, so callers pass the captured word
// and not a sentence. An empty or unknown word gives the default currency, and a blank default
// gives USD: "美金" is USD, and "" with "cny" is CNY.
QString _currency_from_text(const QString& word, const QString& default_currency)
{
    // The words must be in lower case, because the key is lowered before the lookup. No word
    // stands in two rows, so the row order does not affect the result.
    static const QList<std::pair<QString, QStringList>> table = {
        {"USD", {"刀", "美元", "美刀", "美金", "usd", "us$", "dollar", "dollars"}},
        {"HKD", {"港元", "港币", "hkd"}},
        {"EUR", {"欧元", "eur", "euro", "euros"}},
        {"JPY", {"日元", "jpy"}},
        {"GBP", {"英镑", "gbp"}},
        {"CNY", {"人民币", "元", "块", "rmb", "cny", "yuan"}},
    };
    const QString key = trim_unicode(word).toLower();
    if (!key.isEmpty()) {
        for (const auto& [code, words] : table) {
            if (words.contains(key))
                return code;
        }
    }
    const QString fallback = trim_unicode(default_currency).toUpper();
    return fallback.isEmpty() ? QStringLiteral("USD") : fallback;
}

// Reads an amount with an optional k or w suffix and refuses zero. "1,200" gives 1200 and "3k"
// gives 3000. The currency decides whether w is allowed, so callers must resolve the currency
// first.
std::optional<double> _parse_amount_text(const QString& text, const QString& currency)
{
    static const QRegularExpression amount_re
        = unicode_re(QStringLiteral(R"((?P<number>[0-9]+(?:\.[0-9]+)?)(?P<unit>[kKwW]?))"));
    QString cleaned = text;
    cleaned.remove(QLatin1Char(','));
    cleaned = trim_unicode(cleaned);
    // Anchoring makes the whole text count: "12abc" is refused instead of being read as 12.
    const QRegularExpression anchored(QRegularExpression::anchoredPattern(amount_re.pattern()));
    const QRegularExpressionMatch m = anchored.match(cleaned);
    if (!m.hasMatch())
        return std::nullopt;
    const std::optional<double> number = plain_number(m.captured(QStringLiteral("number")));
    if (!number || *number <= 0)
        return std::nullopt;
    const QString unit = m.captured(QStringLiteral("unit")).toLower();
    double value = *number;
    if (unit == QLatin1String("k")) {
        value *= 1000.0;
    } else if (unit == QLatin1String("w")) {
        // The w suffix multiplies by ten thousand and is accepted for CNY only: "2w" is 20000 with
        // CNY and no amount at all with USD.
        if (trim_unicode(currency).toUpper() != QLatin1String("CNY"))
            return std::nullopt;
        value *= 10000.0;
    }
    // The multiplication can push a very large but finite number to infinity, so the value is
    // checked again.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

QString _server_cycle_from_text(const QString& raw_text)
{
    // The bare 年 and 月 alternatives would also match inside a date, which is why dates are removed
    // before any of these patterns runs.
    static const QRegularExpression yearly_re = ci(QStringLiteral(
        R"((每年|一年|年付|year|yearly|annual|annually|al\s+año|anual|jährlich|pro\s+jahr|par\s+an|年|年間|연|매년))"));
    static const QRegularExpression monthly_re = ci(QStringLiteral(
        R"((每月|一个月|月付|month|monthly|al\s+mes|mensual|monatlich|pro\s+monat|par\s+mois|月|月額|월|매월))"));
    static const QRegularExpression quarterly_re
        = ci(QStringLiteral("(季度|quarter|quarterly|trimestre|vierteljährlich|trimestriel|四半期|분기)"));
    // A date such as 2025年3月 names no billing cycle.
    QString text = raw_text;
    // Goes from the last date to the first, because each replacement changes the length and would
    // shift the positions of later spans. In "2025年3月 月付" the date goes and 月付 gives monthly; with
    // the date left in, its 年 would have given yearly.
    const QList<Span> dates = date_spans(raw_text);
    for (qsizetype i = dates.size() - 1; i >= 0; --i)
        text.replace(dates.at(i).start, dates.at(i).end - dates.at(i).start, QStringLiteral(" "));
    // The first cycle found wins, so a text naming both a year and a month is yearly. A text
    // naming no cycle is a single payment.
    if (found(yearly_re, text))
        return QStringLiteral("yearly");
    if (found(monthly_re, text))
        return QStringLiteral("monthly");
    if (found(quarterly_re, text))
        return QStringLiteral("quarterly");
    return QStringLiteral("once");
}

// Strips request words from the front of a captured name: "帮我记录一笔李四" loses 帮我记录, then 一笔, and
// leaves 李四. The order matters because both patterns are anchored at the start, so 一笔 is reachable
// only once the verb is gone. If nothing is left, a placeholder name is returned.
QString _clean_receivable_name(const QString& name)
{
    static const QString edges = QStringLiteral(" ，,。；;：:");
    static const QRegularExpression lead_re
        = unicode_re(QStringLiteral(R"(^(帮我|麻烦)?(记录|记一下|添加|新增|加一条|加个|把)\s*)"));
    static const QRegularExpression kind_re = unicode_re(QStringLiteral(R"(^(一笔|这笔|应收|欠款)\s*)"));
    QString out = trim_chars(name, edges);
    out.remove(lead_re);
    out.remove(kind_re);
    out = trim_chars(out, edges);
    return out.isEmpty() ? QStringLiteral("未命名欠款") : out;
}

QString _clean_finance_entry_name(const QString& name)
{
    static const QString edges = QStringLiteral(" ，。；;,.");
    static const QRegularExpression date_words_re = ci(QStringLiteral(
        R"(\b(today|yesterday|tomorrow|tonight|this\s+morning|this\s+afternoon|this\s+evening)\b|今天|昨天|明天|今晚|上午|下午|晚上)"));
    static const QRegularExpression filler_re = ci(QStringLiteral(
        R"(\b(actually|please|pls|can|you|help|me|record|log|track|add|an?|the|expense|cost|spent|paid|for|today|)"
        R"(yesterday|tomorrow|monthly|yearly|annual|income|revenue)\b|帮我|请|麻烦|记账|记一笔|记录|新增|添加|支出|消费|花了|)"
        R"(收入|今天|昨天|明天|今晚|上午|下午|晚上|到生活)"));
    static const QRegularExpression blanks_re = unicode_re(QStringLiteral(R"(\s+)"));
    QString out = trim_chars(name, edges);
    // Words are replaced by a space, not deleted, so their neighbours do not run together. "lunch
    // today cost" loses today and cost, and the blanks then collapse and trim to "lunch".
    out.replace(date_words_re, QStringLiteral(" "));
    out.replace(filler_re, QStringLiteral(" "));
    out.replace(blanks_re, QStringLiteral(" "));
    out = trim_chars(out, edges);
    // The cut at 40 code points can leave a blank at the end, hence the second trim. The result
    // may be empty, and the caller then supplies a default name.
    return trim_unicode(cut_code_points(out, 40));
}

// Reads the judge's answer tolerantly. A reply that is no JSON object gives a default judgement,
// and an object without requires_tool counts as needing no tool.
ToolJudgement _read_judge_reply(const QString& reply)
{
    ToolJudgement judgement;
    JsonReadOptions options;
    options.max_depth = MAX_ENVELOPE_JSON_DEPTH;
    const std::optional<Json> value = parse_json(trim_unicode(reply).toUtf8(), options);
    if (!value || !value->is_object())
        return judgement;
    auto required = value->find("requires_tool");
    judgement.requires_tool = required != value->end() && loose_truth(*required);
    auto reason = value->find("reason");
    if (reason != value->end())
        judgement.reason = trim_unicode(_str(*reason));
    return judgement;
}

// ---- prompts ---------------------------------------------------------------

QString _structured_tool_system_prompt(
    const QString& lang, const QList<SubscriptionItem>& items, const ChatEnvironment& env)
{
    QStringList lines = {
        is_zh(lang) ? QStringLiteral("请用简体中文工作。") : QStringLiteral("Work in concise English."),
        QStringLiteral("You are the structured tool extractor of the ZORV desktop assistant."),
    };
    // The contract text comes from the environment and may be absent, in which case the prompt
    // goes on without it.
    if (env.contracts.structured)
        lines.append(env.contracts.structured(lang));
    // The day comes from the same source that extract_structured_tools uses for the local
    // extractors, so both paths agree on what today is.
    const QDate today = summary_now(env.data).toLocalTime().date();
    lines.append(QStringLiteral("Current plan items:\n") + _items_summary(items, lang, false, today));
    lines.append(QStringLiteral("Current schedule events:\n") + _schedule_summary(env.data));
    lines.append(QStringLiteral("Current servers:\n") + _servers_summary(env.data));
    return lines.join(QLatin1Char('\n'));
}

namespace {

QString strict_json_line(const QString& lang)
{
    return is_zh(lang) ? QStringLiteral("请严格输出 JSON，不要解释。")
                       : QStringLiteral("Return strict JSON only, with no explanation.");
}

}  // namespace

QString _retry_extraction_system_prompt(const QString& lang, const ChatEnvironment& env)
{
    QStringList lines = {strict_json_line(lang)};
    // The flag passed to the contract separates the two retries: false here, true in the final
    // one.
    if (env.contracts.retry)
        lines.append(env.contracts.retry(lang, false));
    return lines.join(QLatin1Char('\n'));
}

QString _final_retry_system_prompt(const QString& lang, const ChatEnvironment& env)
{
    QStringList lines = {strict_json_line(lang)};
    // Without a contract, a plain sentence tells the model what the judge decided, so the final
    // retry still differs from the first one.
    if (env.contracts.retry)
        lines.append(env.contracts.retry(lang, true));
    else
        lines.append(QStringLiteral("A judge has decided that the latest user input needs a ZORV tool; return it in "
                                    "the tools list."));
    return lines.join(QLatin1Char('\n'));
}

QString _tool_requirement_judge_prompt(const QString& lang)
{
    // The key names and the object shape requested here are what _read_judge_reply looks for, so
    // change the two together.
    const QStringList lines = {
        strict_json_line(lang),
        QStringLiteral("Decide whether the latest user input needs a ZORV write tool."),
        QStringLiteral("Return exactly one JSON object: {\"requires_tool\": true or false, \"reason\": \"short "
                       "reason\"}."),
        QStringLiteral("requires_tool is true when the latest user input asks to add, update, delete or schedule "
                       "something, or asks for a server, finance or app-settings action that should become a ZORV "
                       "tool."),
        QStringLiteral("Examples that require tools: 明天上班, 加入服务器198.51.100.11一年22, 欠债信用卡2000000, "
                       "张三欠我100元, 我借给李四300元, 加入日程, 打开开机自启, hide mini-rate card."),
        QStringLiteral("Examples that do not: hi, 你好, 美元汇率多少, 现在东京几点."),
    };
    return lines.join(QLatin1Char('\n'));
}

// ---- local extractors ------------------------------------------------------

std::optional<ToolExtractionResult> _extract_local_mini_rate_tool(const QString& prompt, const QString& lang)
{
    static const QRegularExpression keyword_re = ci(QStringLiteral(
        R"((迷你汇率|迷你.*货币|mini[\s-]*(rate|rates|currency|currencies|divisas|devises|wechselkurse)|divisas\s+mini|)"
        R"(devises\s+mini|wechselkurse\s+mini|ミニ為替|미니\s*환율))"));
    // The letter checks on both sides accept only free-standing three-letter words, so "rate" does
    // not yield "rat".
    static const QRegularExpression code_re = ci(QStringLiteral("(?<![A-Za-z])[A-Za-z]{3}(?![A-Za-z])"));
    const QString text = trim_unicode(prompt);
    if (!found(keyword_re, text))
        return std::nullopt;
    QStringList codes;
    auto it = code_re.globalMatch(text);
    while (it.hasNext()) {
        const QString code = it.next().captured(0).toUpper();
        // Ordinary three-letter words have no currency names and are dropped, as are repeats.
        // "usd, eur, USD" gives USD and EUR, in the order of mention.
        if (find_currency_names(code) && !codes.contains(code))
            codes.append(code);
    }
    // A message that mentions the mini rates but names no known code is left to the later
    // extractors and the model.
    if (codes.isEmpty())
        return std::nullopt;
    SetMiniRateCurrenciesTool tool;
    // At most four codes are kept, and those mentioned later are dropped.
    tool.currencies = codes.mid(0, 4);
    const QString joined = tool.currencies.join(QStringLiteral(", "));
    const QString message = is_zh(lang) ? QStringLiteral("已准备更新迷你汇率币种：") + joined
                                        : QStringLiteral("Ready to update mini-rate currencies: ") + joined;
    return local_result(message, {tool});
}

std::optional<ToolExtractionResult> _extract_local_server_tool(
    const QString& prompt, const QString& lang, const QString& default_currency, const ChatHistory& history)
{
    static const QStringList providers
        = {"阿里云", "腾讯云", "华为云", "AWS", "Google Cloud", "GCP", "Azure", "Cloudflare"};
    const QString text = trim_unicode(prompt);
    if (text.isEmpty())
        return std::nullopt;
    // A message that is nothing but an address says too little by itself. It counts as a server
    // request only when the recent history holds an add request still waiting for one.
    const bool bare_target = is_bare_target(text);
    bool context = found(_SERVER_KEYWORD_RE(), text);
    if (!context && bare_target)
        context = history_has_pending_server_add(history);
    QString inferred_target;
    // A price sent on its own, such as a correction after a server was added, is tied to the
    // newest server in the history. Without such a server it does not make the message a server
    // request.
    if (is_billing_followup(text)) {
        inferred_target = last_server_target_from_history(history);
        if (!inferred_target.isEmpty())
            context = true;
    }
    if (!context)
        return std::nullopt;

    // An address in the message itself wins over the one taken from the history.
    const std::optional<Span> target_span = first_target_span(text);
    QString target = target_span ? trim_unicode(text.mid(target_span->start, target_span->end - target_span->start))
                                 : inferred_target;
    if (target.isEmpty()) {
        // An add request or a number without an address is answered with a question and no tools.
        // This is still a result, so the caller stops here and the model is not asked. Other
        // server talk returns nothing and moves on.
        if (found(_SERVER_ADD_RE(), text) || found(server_amount_re(), text)) {
            const QString question = is_zh(lang)
                ? QStringLiteral("请提供服务器 IP 或域名后我再添加。")
                : QStringLiteral("Please provide the server IP or domain before I add it.");
            return local_result(question, {});
        }
        return std::nullopt;
    }

    QString provider;
    // Both sides are case-folded, so "aws" finds "AWS". The first provider in list order wins, not
    // the first one in the text.
    const QString folded = case_fold(text);
    for (const QString& name : providers) {
        if (folded.contains(case_fold(name))) {
            provider = name;
            break;
        }
    }
    AddServerTool tool;
    tool.billing_cycle = _server_cycle_from_text(text);
    // The address span keeps the octets of an IP address from being read as the price.
    if (const auto amount = server_amount(text, target_span, default_currency)) {
        tool.billing_amount = amount->first;
        tool.currency = amount->second;
    } else {
        tool.billing_amount = 0.0;
        tool.currency = _currency_from_text({}, default_currency);
        // Only a bare address inherits a price, since it completes an earlier request. If the user
        // first asked for a server at 22 a year and then sent the address, amount, currency and
        // cycle are all taken from that earlier message, so the price keeps its own period.
        if (bare_target) {
            if (const auto inherited = server_billing_from_history(history, default_currency)) {
                tool.billing_amount = inherited->amount;
                tool.currency = inherited->currency;
                tool.billing_cycle = inherited->cycle;
            }
        }
    }
    // Without a known provider the address doubles as the name, and detail_of then prints it once.
    tool.name = provider.isEmpty() ? target : provider;
    tool.provider = provider;
    tool.target = target;
    tool.note = QString();
    tool.monitor_enabled = true;
    const QString message = is_zh(lang) ? QStringLiteral("已准备添加服务器：") + target
                                        : QStringLiteral("Ready to add server: ") + target;
    return local_result(message, {tool});
}

std::optional<ToolExtractionResult> _extract_local_receivable_tool(
    const QString& prompt, const QString& lang, const QString& default_currency, const QDate& today)
{
    // The lazy quantifier keeps the name as short as the rest of the pattern allows. In
    // "张三还欠我100元" it stops at 张三 and leaves 还 to the verb part.
    static const QString name = QStringLiteral(R"((?P<name>[\x{4e00}-\x{9fff}A-Za-z0-9_.·\-\s]{1,40}?))");
    static const QString amount = QStringLiteral(R"((?P<amount>[0-9][0-9,]*(?:\.[0-9]+)?[kKwW]?))");
    static const QString currency = QStringLiteral(
        R"((?P<currency>人民币|元|块|rmb|cny|美元|美金|美刀|刀|usd|港币|港元|hkd|欧元|eur|日元|jpy|英镑|gbp)?)");
    static const QList<QRegularExpression> patterns = {
        ci(name + QStringLiteral(R"(\s*(?:还)?欠我\s*)") + amount + QStringLiteral(R"(\s*)") + currency),
        ci(name + QStringLiteral(R"(\s*(?:向我借|找我借|借了我)\s*)") + amount + QStringLiteral(R"(\s*)") + currency),
        ci(QStringLiteral(R"(我\s*(?:借给|垫付给|先垫给)\s*)") + name + QStringLiteral(R"(\s*)") + amount
            + QStringLiteral(R"(\s*)") + currency),
    };
    const QString text = trim_unicode(prompt);
    for (const QRegularExpression& re : patterns) {
        const QRegularExpressionMatch m = re.match(text);
        if (!m.hasMatch())
            continue;
        // The currency is resolved before the amount, because a w suffix is valid for CNY only.
        const QString code = _currency_from_text(m.captured(QStringLiteral("currency")), default_currency);
        const std::optional<double> value = _parse_amount_text(m.captured(QStringLiteral("amount")), code);
        // A refused amount, such as 0 or "2w" with USD, does not end the search; the remaining
        // patterns are still tried.
        if (!value)
            continue;
        AddSubscriptionTool tool;
        tool.name = _clean_receivable_name(m.captured(QStringLiteral("name")));
        // Money owed to the user is stored as one-time income dated today. The tag and the notes
        // are Chinese literals in every language, unlike the message.
        tool.category = QStringLiteral("income");
        tool.billing_type = QStringLiteral("once");
        tool.amount = *value;
        tool.currency = code;
        tool.start_date = today_text(today);
        tool.day_of_month = today.day();
        tool.tag = QStringLiteral("其他");
        tool.notes = QStringLiteral("未结算欠款");
        const QString shown = tool.name + QLatin1Char(' ') + code + QLatin1Char(' ') + general_amount_text(*value);
        const QString message = is_zh(lang) ? QStringLiteral("已记录未结算欠款：%1。").arg(shown)
                                            : QStringLiteral("Recorded unsettled receivable: %1.").arg(shown);
        return ToolExtractionResult {message, {tool}, add_line(message, tool, true)};
    }
    return std::nullopt;
}

std::optional<ToolExtractionResult> _extract_local_finance_entry_tool(
    const QString& prompt, const QString& lang, const QString& default_currency, const QDate& today)
{
    // A gate before any amount is read: without one of these words the message is not taken as a
    // finance entry, even if it holds a price.
    static const QRegularExpression keyword_re = ci(QStringLiteral(
        R"((\brecord\b|\blog\b|\btrack\b|\badd\b|\bexpense\b|\bcost\b|\bspent\b|\bpaid\b|\bincome\b|\bsalary\b|)"
        R"(\brevenue\b|\blunch\b|\bdinner\b|\bbreakfast\b|\bcoffee\b|\bmeal\b|\btaxi\b|\buber\b|记账|记一笔|记录|支出|)"
        R"(花了|消费|收入|工资|午饭|午餐|晚饭|晚餐|早餐|咖啡|打车))"));
    static const QRegularExpression amount_re = ci(QStringLiteral(
        R"((?P<amount>[0-9][0-9,]*(?:\.[0-9]+)?)\s*(?P<currency>usd|us\$|dollars?|eur|euros?|cny|rmb|yuan|元|块|人民币|)"
        R"(美元|美金|美刀|欧元|港币|港元|hkd|jpy|日元|gbp|英镑)?)"));
    static const QRegularExpression spending_re = ci(QStringLiteral("(支出|花了|消费|expense|spent|paid|cost)"));
    static const QRegularExpression income_re = ci(QStringLiteral(R"(\b(income|salary|revenue)\b|收入|工资)"));
    static const QRegularExpression yearly_re
        = ci(QStringLiteral(R"(\b(yearly|annual|annually|per\s+year|every\s+year)\b|每年|一年|年付)"));
    static const QRegularExpression monthly_re
        = ci(QStringLiteral(R"(\b(monthly|per\s+month|every\s+month)\b|每月|一个月|月付)"));
    static const QRegularExpression life_re
        = ci(QStringLiteral("(lunch|dinner|breakfast|coffee|meal|午饭|午餐|晚饭|晚餐|早餐|咖啡|生活)"));
    // Covers lower-case names of up to 40 characters. A name that already contains a capital does
    // not match, so the user's spelling is kept.
    static const QRegularExpression title_re = unicode_re(QStringLiteral(R"([a-z][a-z\s\-]{0,39})"));

    const QString text = trim_unicode(prompt);
    if (!found(keyword_re, text))
        return std::nullopt;
    // A spending word lets a bare number count as the amount. Without one, the number needs a
    // currency word: in "lunch 2 people 15 usd" the 2 is passed over and 15 is chosen.
    const bool spending = found(spending_re, text);
    const QList<Span> dates = date_spans(text);
    QRegularExpressionMatch chosen;
    auto it = amount_re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (in_any(dates, m.capturedStart(QStringLiteral("amount")), m.capturedEnd(QStringLiteral("amount"))))
            continue;  // a year or a date is no amount
        if (spending || !m.captured(QStringLiteral("currency")).isEmpty()) {
            chosen = m;
            break;
        }
    }
    if (!chosen.hasMatch())
        return std::nullopt;
    const QString code = _currency_from_text(chosen.captured(QStringLiteral("currency")), default_currency);
    const std::optional<double> value = _parse_amount_text(chosen.captured(QStringLiteral("amount")), code);
    // An amount of zero is refused here, and the message goes on to the model.
    if (!value)
        return std::nullopt;

    const QString before = text.left(chosen.capturedStart());
    const QString after = text.mid(chosen.capturedEnd());
    // The name comes from the text before the amount. The text after it is used only when the
    // amount comes first, so "5 usd coffee" gives "coffee".
    QString name = _clean_finance_entry_name(trim_unicode(before).isEmpty() ? after : before);
    if (name.isEmpty())
        name = is_zh(lang) ? QStringLiteral("支出") : QStringLiteral("Expense");
    // Capitalizes each word in place, with a blank or a hyphen starting a new one: "iced coffee"
    // becomes "Iced Coffee".
    if (!is_zh(lang) && covers(title_re, name)) {
        bool start = true;
        for (QChar& c : name) {
            if (start && c.isLetter())
                c = c.toUpper();
            start = c.isSpace() || c == QLatin1Char('-');
        }
    }

    AddSubscriptionTool tool;
    tool.name = name;
    // An entry is a cost unless an income word appears. "salary 3000 usd monthly" becomes monthly
    // income of 3000 USD. When both periods are named, yearly is checked first and wins.
    tool.category = found(income_re, text) ? QStringLiteral("income") : QStringLiteral("cost");
    tool.billing_type = found(yearly_re, text) ? QStringLiteral("yearly")
        : found(monthly_re, text)              ? QStringLiteral("monthly")
                                               : QStringLiteral("once");
    tool.amount = *value;
    tool.currency = code;
    tool.start_date = today_text(today);
    tool.day_of_month = today.day();
    tool.tag = found(life_re, text) ? QStringLiteral("生活") : QStringLiteral("其他");
    tool.notes = QString();
    const QString shown = name + QLatin1Char(' ') + code + QLatin1Char(' ') + general_amount_text(*value);
    const bool income = tool.category == QLatin1String("income");
    QString message;
    if (is_zh(lang))
        message = (income ? QStringLiteral("已记录收入：%1。") : QStringLiteral("已记录支出：%1。")).arg(shown);
    else
        message
            = (income ? QStringLiteral("Recorded income: %1.") : QStringLiteral("Recorded expense: %1.")).arg(shown);
    return ToolExtractionResult {message, {tool}, add_line(message, tool, false)};
}

// ---- the extractor -----------------------------------------------------------

ToolExtractionResult extract_structured_tools(const QString& prompt, const QString& lang,
    const QList<SubscriptionItem>& items, const ChatHistory& history, const CallModel& call_model,
    const ChatEnvironment& env)
{
    // Read once and passed on, so the local extractors share one default currency and one day.
    const QString default_currency = read_settlement_currency(env.data);
    const QDate today = summary_now(env.data).toLocalTime().date();

    // The order is part of the behaviour. The finance extractor comes last because its keywords
    // are broad: "记录张三欠我100元" holds both 记录 and a price, and would be stored as a cost if the
    // receivable extractor had not taken it first.
    if (auto result = _extract_local_mini_rate_tool(prompt, lang))
        return *result;
    if (auto result = _extract_local_app_settings_tool(prompt, lang))
        return *result;
    if (auto result = _extract_local_server_tool(prompt, lang, default_currency, history))
        return *result;
    if (auto result = _extract_local_receivable_tool(prompt, lang, default_currency, today))
        return *result;
    if (auto result = _extract_local_finance_entry_tool(prompt, lang, default_currency, today))
        return *result;

    // From here on the model decides, with at most four calls: the first request, a retry, the
    // judge and a final retry. The first request sees a longer history than the later ones.
    const QString text = trim_unicode(prompt);
    ChatHistory first_messages;
    first_messages.append(system_message(_structured_tool_system_prompt(lang, items, env)));
    first_messages.append(history_window(history, 10));
    first_messages.append(user_message(text));
    ModelReply kept = ask_model(call_model, first_messages, EXTRACTION_MAX_TOKENS, EXTRACTION_TIMEOUT_S, text);

    const QList<ChatMessage> short_window = history_window(history, 6);
    // Shows the model its earlier output next to the user's text. The lambda holds text by
    // reference, so it must not outlive this function.
    const auto review_input = [&text](const QString& kept_reply) {
        return QStringLiteral("Latest user input:\n") + text + QStringLiteral("\n\nPrevious extractor output:\n")
            + trim_unicode(kept_reply);
    };

    // Empty tools can mean that the model returned none or that the sanitizer removed them all;
    // both lead to the retry.
    if (kept.tools.isEmpty()) {
        ChatHistory retry_messages;
        retry_messages.append(system_message(_retry_extraction_system_prompt(lang, env)));
        retry_messages.append(short_window);
        retry_messages.append(user_message(review_input(kept.raw)));
        ModelReply retry = ask_model(call_model, retry_messages, RETRY_MAX_TOKENS, RETRY_TIMEOUT_S, text);
        // The retry replaces the first reply only if it brought tools. Otherwise the first reply
        // stays, and its message can still serve as the answer.
        if (!retry.tools.isEmpty())
            kept = std::move(retry);
    }

    if (kept.tools.isEmpty()) {
        ChatHistory judge_messages;
        judge_messages.append(system_message(_tool_requirement_judge_prompt(lang)));
        judge_messages.append(short_window);
        judge_messages.append(user_message(review_input(kept.raw)));
        ToolJudgement judgement;
        // The judge is optional help, so a failure here counts as "no tool needed" and the reply
        // already in hand is returned. Exceptions from the other model calls are not caught and
        // reach the caller.
        try {
            if (call_model)
                judgement = _read_judge_reply(call_model(judge_messages, JUDGE_MAX_TOKENS, JUDGE_TIMEOUT_S));
        } catch (...) {
            judgement = {};
        }
        // Only a positive judgement pays for the final call, which also passes on the judge's
        // reason.
        if (judgement.requires_tool) {
            ChatHistory final_messages;
            final_messages.append(system_message(_final_retry_system_prompt(lang, env)));
            final_messages.append(short_window);
            final_messages.append(
                user_message(QStringLiteral("Latest user input:\n") + text + QStringLiteral("\n\nJudge reason:\n")
                    + judgement.reason + QStringLiteral("\n\nPrevious extractor output:\n") + trim_unicode(kept.raw)));
            ModelReply last = ask_model(call_model, final_messages, RETRY_MAX_TOKENS, RETRY_TIMEOUT_S, text);
            if (!last.tools.isEmpty())
                kept = std::move(last);
        }
    }

    // The envelope's message comes first. If it is blank, the reply text left after removing the
    // envelope is used, so a plain-text answer still reaches the user.
    QString message = trim_unicode(kept.envelope.message);
    if (message.isEmpty())
        message = trim_unicode(strip_tool_envelope_text(kept.raw));
    // Message, tools and raw text all come from the one reply kept above, so they stay consistent.
    // The tools may still be empty, which makes this a plain answer.
    return ToolExtractionResult {message, kept.tools, kept.raw};
}

}  // namespace zorv
