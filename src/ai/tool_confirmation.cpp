// The confirmation rule: why a batch of write tools must wait for the user's
// "confirm" before it runs (declared in tool_descriptions.h).

#include "ai/change_wording.h"
#include "ai/tool_descriptions.h"
#include "compat/money_amount.h"
#include "compat/text_util.h"

#include <QSet>
#include <cmath>

namespace zorv {

namespace {

QString t(const QString& value)
{
    return trim_unicode(value);
}

// An amount that is no number (NaN) or too large for a double asks too.
bool large(double amount, double threshold)
{
    return !std::isfinite(amount) || std::abs(amount) >= threshold;
}

// The saved targets that `requested` leaves out, compared trimmed and without
// regard to case, in saved order.
QStringList dropped_targets(const QStringList& saved, const QStringList& requested)
{
    QSet<QString> kept;
    for (const QString& target : requested)
        kept.insert(case_fold(t(target)));
    QStringList dropped;
    for (const QString& target : saved) {
        const QString trimmed = t(target);
        if (!trimmed.isEmpty() && !kept.contains(case_fold(trimmed)) && !dropped.contains(trimmed))
            dropped << trimmed;
    }
    return dropped;
}

// The manual ping targets after the batch's ping tools, carried out in order
// from the saved ones as the dashboard applies them.
QStringList targets_after(const QStringList& saved, const ToolCalls& tools)
{
    QStringList targets = saved;
    for (const ToolCall& tool : tools) {
        if (const auto* set = std::get_if<SetPingTargetsTool>(&tool)) {
            targets.clear();
            for (const QString& target : set->targets) {
                if (!t(target).isEmpty())
                    targets << t(target);
            }
        } else if (const auto* ping = std::get_if<PingTargetTool>(&tool)) {
            const QString target = t(ping->target);
            if (ping->kind == u"add_ping_target" && !target.isEmpty() && !targets.contains(target))
                targets << target;
            else if (ping->kind == u"remove_ping_target")
                targets.removeOne(target);
        }
    }
    return targets;
}

// What the batch writes in money, plans, ledger entries and server prices
// together, without regard to sign or currency (the threshold knows
// neither): several small steps may add up to what one large step would
// have to ask for.
double batch_total(const ToolCalls& tools)
{
    double total = 0.0;
    const auto count = [&total](double amount) { total += std::abs(amount); };
    for (const ToolCall& tool : tools) {
        if (const auto* add = std::get_if<AddSubscriptionTool>(&tool))
            count(add->amount);
        else if (const auto* update = std::get_if<UpdateSubscriptionTool>(&tool))
            count(update->amount.value_or(0.0));
        else if (const auto* transaction = std::get_if<CreateTransactionTool>(&tool))
            count(transaction_amount_value(transaction->amount));
        else if (const auto* server = std::get_if<AddServerTool>(&tool))
            count(server->billing_amount);
    }
    return total;
}

// The record with its texts trimmed and case-folded: two records that
// differ only there are the same record ("lunch" and "Lunch").
Json folded_record(const ToolCall& tool)
{
    Json record = tool_record_json(tool);
    for (auto it = record.begin(); it != record.end(); ++it) {
        if (it.value().is_string())
            it.value() = case_fold(t(QString::fromStdString(it.value().get<std::string>()))).toStdString();
    }
    return record;
}

// Whether two records of the batch are the same. Plan and server adds are
// left out: validation keeps only the first of those.
bool repeats_a_record(const ToolCalls& tools)
{
    QSet<QString> seen;
    for (const ToolCall& tool : tools) {
        if (std::holds_alternative<AddSubscriptionTool>(tool) || std::holds_alternative<AddServerTool>(tool))
            continue;
        const QString record = QString::fromStdString(dump_json(folded_record(tool), JsonStyle::Line));
        if (seen.contains(record))
            return true;
        seen.insert(record);
    }
    return false;
}

// The host of a monitor target ("https://a.example:8443/x" is "a.example"), case-folded.
QString host_of(const QString& target)
{
    QString host = t(target);
    if (const qsizetype scheme = host.indexOf(QStringLiteral("://")); scheme >= 0)
        host = host.mid(scheme + 3);
    if (const qsizetype at = host.indexOf(u'@'); at >= 0)
        host = host.mid(at + 1);
    if (const qsizetype slash = host.indexOf(u'/'); slash >= 0)
        host = host.left(slash);
    if (host.count(u':') == 1)
        host = host.left(host.indexOf(u':'));
    return case_fold(host);
}

bool host_char(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_';
}

// Whether the host stands in the text as a name of its own ("ping a.example."
// names a.example; "a.example.net" and "1.2.3.45" do not name it).
bool names_host(const QString& folded_text, const QString& host)
{
    if (host.isEmpty())
        return false;
    for (qsizetype at = folded_text.indexOf(host); at >= 0; at = folded_text.indexOf(host, at + 1)) {
        const qsizetype end = at + host.size();
        const bool left = at == 0 || !host_char(folded_text.at(at - 1));
        bool right = end >= folded_text.size() || !host_char(folded_text.at(end));
        if (right && end < folded_text.size() && folded_text.at(end) == u'.')
            right = end + 1 >= folded_text.size() || !host_char(folded_text.at(end + 1));
        if (left && right)
            return true;
    }
    return false;
}

// The targets the batch would start to ping that none of the messages
// names: a new manual target, a new entry of a replaced list, a new server.
QStringList unnamed_new_targets(const ToolCalls& tools, const QStringList& saved, const QStringList& messages)
{
    QStringList folded_messages;
    for (const QString& message : messages)
        folded_messages << case_fold(message);
    QSet<QString> known;
    for (const QString& target : saved)
        known.insert(host_of(target));
    QStringList unnamed;
    const auto check = [&](const QString& target) {
        const QString host = host_of(target);
        if (t(target).isEmpty() || known.contains(host) || unnamed.contains(t(target)))
            return;
        const bool named = std::any_of(folded_messages.cbegin(), folded_messages.cend(),
            [&host](const QString& message) { return names_host(message, host); });
        if (!named)
            unnamed << t(target);
    };
    for (const ToolCall& tool : tools) {
        if (const auto* ping = std::get_if<PingTargetTool>(&tool)) {
            if (ping->kind == u"add_ping_target")
                check(ping->target);
        } else if (const auto* set = std::get_if<SetPingTargetsTool>(&tool)) {
            for (const QString& target : set->targets)
                check(target);
        } else if (const auto* server = std::get_if<AddServerTool>(&tool)) {
            check(server->target);
        }
    }
    return unnamed;
}

// The action labels of the batch's records of kinds the request did not
// ask for, each once, in order.
QStringList unrequested_labels(const ToolCalls& tools, const QSet<QString>& requested, const QString& lang)
{
    QStringList labels;
    for (const ToolCall& tool : tools) {
        if (requested.contains(tool_kind(tool)))
            continue;
        const QString label = tool_action_label(tool, lang);
        if (!labels.contains(label))
            labels << label;
    }
    return labels;
}

}  // namespace

double transaction_amount_value(const QString& amount)
{
    return amount_text_value(amount).value_or(0.0);
}

QString tool_confirmation_reason(const ToolCalls& tools, const QString& lang, double large_amount_threshold)
{
    return tool_confirmation_reason(tools, ToolConfirmationContext {}, lang, large_amount_threshold);
}

QString tool_confirmation_reason(
    const ToolCalls& tools, const ToolConfirmationContext& context, const QString& lang, double large_amount_threshold)
{
    const bool zh = lang == u"zh";
    const auto pick
        = [zh](const char* zh_text, const char* en_text) { return QString::fromUtf8(zh ? zh_text : en_text); };
    const auto large_amount = [&pick] {
        return pick("金额较大，需要确认后再写入。", "This large amount needs confirmation before writing.");
    };
    const auto large_transaction = [&pick] {
        return pick("流水金额较大，需要确认后再写入。", "This large transaction needs confirmation before writing.");
    };
    if (tools.isEmpty())
        return QString();
    if (context.prompt && !prompt_requests_change(*context.prompt, context.previous_reply))
        return pick(
            "这次请求没有要求修改，写入前需要确认。", "Writing needs confirmation: the request asked no change.");
    for (const ToolCall& tool : tools) {
        if (std::holds_alternative<UndoCommitTool>(tool))
            return pick("撤销会改动历史记录，需要确认。", "Undo changes history and needs confirmation.");
        if (std::holds_alternative<RemoveScheduleEventTool>(tool))
            return pick("删除日程需要确认。", "Deleting a schedule event needs confirmation.");
        if (const auto* match = std::get_if<MatchOnlyTool>(&tool)) {
            if (match->kind == u"cancel" || match->kind == u"delete")
                return pick("删除或取消项目需要确认。", "Deleting or cancelling an item needs confirmation.");
        }
        if (std::holds_alternative<DeletePromptTool>(tool) || std::holds_alternative<DeletePromptCategoryTool>(tool))
            return pick("删除提示词或分类需要确认。", "Deleting a prompt or category needs confirmation.");
        if (const auto* add = std::get_if<AddSubscriptionTool>(&tool)) {
            if (large(add->amount, large_amount_threshold))
                return large_amount();
        }
        // An update writes its amount as surely as an add does, and a
        // server's price becomes a plan of that amount.
        if (const auto* update = std::get_if<UpdateSubscriptionTool>(&tool)) {
            if (update->amount && large(*update->amount, large_amount_threshold))
                return large_amount();
        }
        if (const auto* server = std::get_if<AddServerTool>(&tool)) {
            if (large(server->billing_amount, large_amount_threshold))
                return large_amount();
        }
        if (const auto* transaction = std::get_if<CreateTransactionTool>(&tool)) {
            if (large(transaction_amount_value(transaction->amount), large_amount_threshold))
                return large_transaction();
        }
        if (const auto* settings = std::get_if<UpdateAppSettingsTool>(&tool)) {
            if (settings->clear_wise_token.value_or(false))
                return pick("清除 Wise token 需要确认。", "Clearing the Wise token needs confirmation.");
        }
        if (const auto* targets = std::get_if<SetPingTargetsTool>(&tool)) {
            if (targets->targets.isEmpty())
                return pick("清空监控目标需要确认。", "Clearing all monitor targets needs confirmation.");
        }
        QString image;
        if (const auto* prompt = std::get_if<AddPromptTool>(&tool))
            image = prompt->image_path;
        else if (const auto* update = std::get_if<UpdatePromptTool>(&tool))
            image = update->image_path;
        if (classify_image_source(image) == ImageSourceKind::LocalFile) {
            return (zh ? QStringLiteral("附加本地图片需要确认：%1")
                       : QStringLiteral("Attaching a local image file needs confirmation: %1"))
                .arg(trim_unicode(image));
        }
    }

    if (context.prompt) {
        // A host to ping that the user never wrote came from somewhere else:
        // a read result or a page the model saw.
        QStringList messages = context.recent_user_messages;
        messages << *context.prompt;
        const QStringList unnamed = unnamed_new_targets(tools, context.ping_targets, messages);
        if (!unnamed.isEmpty())
            return (zh ? QStringLiteral("添加请求中没有提到的监控目标需要确认：%1")
                       : QStringLiteral("A monitor target the request did not name needs confirmation: %1"))
                .arg(unnamed.join(QStringLiteral(", ")));
        // Writes of a kind the request did not ask for ride along with the ones it did.
        const QStringList unrequested
            = unrequested_labels(tools, requested_write_kinds(*context.prompt, context.previous_reply), lang);
        if (!unrequested.isEmpty())
            return (zh ? QStringLiteral("这批操作包含请求没有要求的写入（%1），需要确认。")
                       : QStringLiteral("This batch also writes what the request did not ask for (%1); it needs "
                                        "confirmation."))
                .arg(unrequested.join(zh ? QStringLiteral("、") : QStringLiteral(", ")));
    }

    // The same rules on what the batch does together.
    const QStringList dropped = dropped_targets(context.ping_targets, targets_after(context.ping_targets, tools));
    if (!dropped.isEmpty())
        return (zh ? QStringLiteral("移除现有监控目标需要确认：%1")
                   : QStringLiteral("Removing existing monitor targets needs confirmation: %1"))
            .arg(dropped.join(QStringLiteral(", ")));
    if (tools.size() > UNCONFIRMED_BATCH_LIMIT)
        return (zh ? QStringLiteral("这批操作有 %1 个写入，超过 %2 个需要确认。")
                   : QStringLiteral("This batch holds %1 writes; more than %2 need confirmation."))
            .arg(tools.size())
            .arg(UNCONFIRMED_BATCH_LIMIT);
    if (large(batch_total(tools), large_amount_threshold)) {
        const bool only_transactions = std::all_of(tools.cbegin(), tools.cend(),
            [](const ToolCall& tool) { return std::holds_alternative<CreateTransactionTool>(tool); });
        return only_transactions ? large_transaction() : large_amount();
    }
    if (repeats_a_record(tools))
        return pick("这批操作中有完全相同的记录，需要确认后再写入。",
            "The same record appears more than once in this batch and needs confirmation before writing.");
    return QString();
}

}  // namespace zorv
