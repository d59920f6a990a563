// The two safety nets against a model that invents or repeats work (declared
// in tool_parsing.h): the count of adds a prompt asks for, sanitising the
// proposed tools against the prompt, and the completion guard.

#include "ai/change_wording.h"
#include "ai/tool_parsing.h"
#include "ai/tool_text_rules.h"
#include "compat/text_util.h"

#include <QRegularExpression>
#include <QSet>

namespace zorv {

namespace {

// With Unicode properties on, \b and \s follow Unicode classes, so accented letters count as word
// characters and an ideographic space counts as white space.
constexpr QRegularExpression::PatternOptions UNICODE_CI
    = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

// The fixed form makes amounts comparable as text: 10 and 10.0000001 both become "10.000000" and
// so count as the same amount in a signature.
QString six_decimals(double value)
{
    // QString::number ignores the process locale.
    return QString::number(value, 'f', 6);
}

}  // namespace

// ---- requested count and billing cycle ------------------------------------

namespace {

// What may follow a count word without making it a count: a span of time
// ("一个月", "一个小时", "one month"). "月度", "月付", "年费" describe a plan, not a span.
bool starts_with_duration_zh(QStringView following)
{
    // One match is enough, so the order of the units does not matter. 月 and 年 are left out because
    // they need the look-ahead below.
    static const QStringList units = {
        QStringLiteral("小时"),
        QStringLiteral("钟头"),
        QStringLiteral("钟"),
        QStringLiteral("星期"),
        QStringLiteral("礼拜"),
        QStringLiteral("周"),
        QStringLiteral("季度"),
        QStringLiteral("分钟"),
        QStringLiteral("秒"),
        QStringLiteral("天"),
        QStringLiteral("日"),
        QStringLiteral("晚"),
    };
    const QString rest = trim_unicode(following);
    for (const QString& unit : units) {
        if (rest.startsWith(unit))
            return true;
    }
    // After "加一个", the rest "月" is a span and gives true, while "月付会员" goes on with 付 and gives
    // false, so the count stands.
    if (rest.startsWith(u'月') || rest.startsWith(u'年')) {
        const QStringView after = QStringView(rest).mid(1);
        return !(after.startsWith(u'度') || after.startsWith(u'付') || after.startsWith(u'费')
            || after.startsWith(u'租') || after.startsWith(u'卡'));
    }
    return false;
}

const QRegularExpression& zh_count_pattern()
{
    // The look-ahead after the number keeps "加12" and "加1.5" from being read as a count of 1. The
    // classifier is optional here; the caller decides when it is required.
    thread_local const QRegularExpression re(
        QStringLiteral("(?:加|添加|新增|创建)\\s*(一|两|1|2)(?![0-9.])\\s*(个|台|条|笔)?"), UNICODE_CI);
    return re;
}

const QRegularExpression& en_count_pattern()
{
    // \b rejects "add 12" and the look-ahead rejects "add 1.5", yet "add 2." at the end of a
    // sentence still counts.
    thread_local const QRegularExpression re(
        QStringLiteral("\\b(?:add|create)\\s+(one|two|1|2)\\b(?!\\.[0-9])"), UNICODE_CI);
    return re;
}

const QRegularExpression& en_duration_pattern()
{
    // anchoredPattern demands a match of the whole remaining text, hence the [\s\S]* tail, which
    // also crosses line breaks. "add two more months" is thereby seen as a span.
    thread_local const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral(
            "\\s*(?:more\\s+)?(?:months?|years?|hours?|days?|weeks?|minutes?|seconds?|nights?)\\b[\\s\\S]*")),
        UNICODE_CI);
    return re;
}

// The counts (1 or 2) that are attached to an add verb in `text`.
QSet<int> attached_add_counts(const QString& text)
{
    QSet<int> counts;
    auto zh = zh_count_pattern().globalMatch(text);
    while (zh.hasNext()) {
        const auto m = zh.next();
        const QString number = m.captured(1);
        const QString classifier = m.captured(2);
        const bool is_digit = number == u"1" || number == u"2";
        // A digit passes without a classifier, so "加2" counts.
        if (!is_digit && classifier.isEmpty())
            continue;  // "添加一下", "加一些": not a count
        // 台, 条 and 笔 count things, so a time word after them changes nothing. Only a bare number
        // or 个 can open a span, as in "加1个月".
        if ((classifier.isEmpty() || classifier == u"个")
            && starts_with_duration_zh(QStringView(text).mid(m.capturedEnd(0))))
            continue;
        counts.insert(number == u"一" || number == u"1" ? 1 : 2);
    }
    auto en = en_count_pattern().globalMatch(text);
    while (en.hasNext()) {
        const auto m = en.next();
        if (en_duration_pattern().match(text.mid(m.capturedEnd(0))).hasMatch())
            continue;
        const QString number = m.captured(1).toLower();
        counts.insert(number == u"one" || number == u"1" ? 1 : 2);
    }
    return counts;
}

}  // namespace

std::optional<int> _infer_requested_add_limit(const QString& prompt)
{
    const QString text = trim_unicode(prompt).toLower();
    if (text.isEmpty())
        return std::nullopt;
    const QSet<int> counts = attached_add_counts(text);
    // When both counts occur in one prompt, the smaller one wins.
    if (counts.contains(1))
        return 1;
    if (counts.contains(2))
        return 2;
    return std::nullopt;
}

QString _infer_billing_cycle_from_text(const QString& text)
{
    thread_local const QRegularExpression yearly(
        QStringLiteral("(每年|一年|年付|year|yearly|annual|annually|al\\s+año|anual|jährlich|pro\\s+jahr|par\\s+an|年|"
                       "年間|연|매년)"),
        UNICODE_CI);
    thread_local const QRegularExpression monthly(
        QStringLiteral(
            "(每月|一个月|月付|month|monthly|al\\s+mes|mensual|monatlich|pro\\s+monat|par\\s+mois|月|月額|월|"
            "매월)"),
        UNICODE_CI);
    thread_local const QRegularExpression quarterly(
        QStringLiteral("(季度|quarter|quarterly|trimestre|vierteljährlich|trimestriel|四半期|분기)"), UNICODE_CI);
    // The patterns are unanchored and tried in a fixed order, so a text that names both a year and
    // a month gives "yearly". Empty text matches none and gives "once", which sanitize_tool_calls
    // treats as no cycle found.
    const QString lowered = trim_unicode(text).toLower();
    if (yearly.match(lowered).hasMatch())
        return QStringLiteral("yearly");
    if (monthly.match(lowered).hasMatch())
        return QStringLiteral("monthly");
    if (quarterly.match(lowered).hasMatch())
        return QStringLiteral("quarterly");
    return QStringLiteral("once");
}

// ---- sanitising -----------------------------------------------------------

ToolCalls sanitize_tool_calls(const ToolCalls& tools, const QString& prompt)
{
    const QString trimmed_prompt = trim_unicode(prompt);
    const std::optional<int> limit = _infer_requested_add_limit(prompt);
    // When all three conditions hold, the whole batch is dropped, including tools that add
    // nothing.
    if (has_server_context(trimmed_prompt) && has_add_context(trimmed_prompt)
        && !mentions_server_target(trimmed_prompt))
        return {};

    // The separator keeps field borders visible, so "ab" + "c" and "a" + "bc" give different
    // signatures.
    const QChar sep(0x1f);
    QSet<QString> seen;
    int adds = 0;
    ToolCalls kept;
    for (const ToolCall& original : tools) {
        // Names and notes as the user will read them, in the confirmation too.
        ToolCall tool = with_clean_texts(original);
        // Stays empty for tools that are not adds; these skip both the duplicate check and the
        // limit below.
        QString signature;
        // Name and tag are case-folded, so entries that differ only in the case of those texts are
        // duplicates.
        if (const auto* add = std::get_if<AddSubscriptionTool>(&tool)) {
            signature = QStringList {add->kind, case_fold(add->name), add->category, add->billing_type, add->currency,
                six_decimals(add->amount), add->start_date, case_fold(add->tag)}
                            .join(sep);
        } else if (auto* server = std::get_if<AddServerTool>(&tool)) {
            // This comes before the counting, so an entry with an unusable target does not use up
            // the requested number.
            if (!is_valid_server_target(server->target))
                continue;
            const QString cycle = trim_unicode(server->billing_cycle).toLower();
            // A missing, unknown or "once" cycle is replaced by one found in the prompt; if none
            // is found, the value stays. This must precede the signature, so that a "once" entry
            // turned "monthly" matches a twin that already said "monthly".
            if (!TOOL_BILLING_KEYS.contains(cycle) || cycle == u"once") {
                const QString inferred = _infer_billing_cycle_from_text(prompt);
                if (inferred != u"once")
                    server->billing_cycle = inferred;
            }
            signature = QStringList {server->kind, case_fold(server->target), case_fold(server->name),
                case_fold(server->provider), server->billing_cycle, server->currency,
                six_decimals(server->billing_amount)}
                            .join(sep);
        }
        if (!signature.isEmpty()) {
            // Both add kinds share one counter, and earlier entries win. With a limit of 1, the
            // adds A, A, B leave just the first A: the second is a duplicate and B is over the
            // limit.
            if (seen.contains(signature) || (limit && adds >= *limit))
                continue;
            seen.insert(signature);
            ++adds;
        }
        kept.append(std::move(tool));
    }
    return kept;
}

QString guard_clarification_text(const QString& lang)
{
    // Any language code other than "zh" gets the English text.
    return lang == u"zh" ? QStringLiteral("我还需要具体信息才能执行。请补充要记录或修改的内容。")
                         : QStringLiteral("I need the concrete details before I can do that. Please add what should "
                                          "be recorded or changed.");
}

std::pair<QString, ToolCalls> guard_tool_completion(
    const QString& prompt, const QString& message, const ToolCalls& tools, const QString& lang)
{
    const bool zh = lang == u"zh";
    const QString trimmed = trim_unicode(message);
    const std::optional<int> requested = _infer_requested_add_limit(prompt);
    // Adds are counted as they come in, without removing duplicates. For a batch already cut by
    // sanitize_tool_calls against the same prompt, a mismatch can only mean too few adds.
    int actual = 0;
    for (const ToolCall& tool : tools) {
        if (std::holds_alternative<AddSubscriptionTool>(tool) || std::holds_alternative<AddServerTool>(tool))
            ++actual;
    }
    if (tools.isEmpty() && reply_claims_success(trimmed))
        return {guard_clarification_text(lang), {}};
    // The count check only concerns batches that add something.
    if (actual > 0 && requested && *requested != actual) {
        // If two adds were requested and one is present, nothing runs, not even the edits in the
        // same batch, so the request is never half done.
        return {zh ? QStringLiteral("我还缺少可执行的具体信息。请补充名称、金额、日期、服务器地址/IP 或要修改的目标。")
                   : QStringLiteral("I still need actionable details. Please add the name, amount, date, server "
                                    "address/IP, or target to update."),
            {}};
    }
    // A reply without adds also gets here when the prompt named a count, for instance one that
    // asks the user a question back.
    return {trimmed, tools};
}

}  // namespace zorv
