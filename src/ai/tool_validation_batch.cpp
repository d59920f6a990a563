/*
 * Reduces the records of a batch to comparable text and drops those that repeat or contradict one
 * another. Repeated adds are found by a signature built from their fields, and the first of them
 * stays. Changes are grouped by a key naming their target, the records of a group are compared in
 * pairs, and one conflict refuses the whole group. Both filters keep the batch's order and append
 * their notes to the caller's list.
 */
#include "ai/tool_validation_batch.h"

#include "compat/text_util.h"

#include <QHash>
#include <QSet>

namespace zorv {

namespace {

// Amounts are compared as text, so the fixed format turns nearly equal values into equal strings:
// 15 and 15.0000001 both become "15.000000".
QString six_decimals(double value)
{
    // QString::number ignores the process locale.
    return QString::number(value, 'f', 6);
}

QString add_signature(const AddSubscriptionTool& t)
{
    // The control character keeps neighbouring fields from running together: without it "ab" and
    // "c" would read like "a" and "bc".
    return QStringList {t.kind, case_fold(trim_unicode(t.name)), t.category, t.billing_type,
        trim_unicode(t.currency).toUpper(), six_decimals(t.amount), trim_unicode(t.start_date),
        case_fold(trim_unicode(t.tag))}
        .join(QChar(0x1f));
}

QString server_signature(const AddServerTool& t)
{
    return QStringList {t.kind, case_fold(trim_unicode(t.target)), case_fold(t.name), case_fold(t.provider),
        t.billing_cycle, trim_unicode(t.currency).toUpper(), six_decimals(t.billing_amount)}
        .join(QChar(0x1f));
}

QString or_else(const QString& first, const QString& second)
{
    const QString a = trim_unicode(first);
    return a.isEmpty() ? trim_unicode(second) : a;
}

// What a record changes, as one key per target; empty for a record that
// changes no existing target (an add) or whose target cannot be told.
QString target_key(const ToolCall& tool)
{
    // The id decides when it is given, and the name is folded so that case and outer blanks make
    // no difference. With neither, the key is empty and the record is compared with nothing.
    const auto plan = [](const QString& id, const QString& name) {
        if (!trim_unicode(id).isEmpty())
            return QStringLiteral("plan id ") + trim_unicode(id);
        const QString folded = case_fold(trim_unicode(name));
        return folded.isEmpty() ? QString() : QStringLiteral("plan ") + folded;
    };
    const auto prompt = [](const QString& id, const QString& title) {
        if (!trim_unicode(id).isEmpty())
            return QStringLiteral("prompt id ") + trim_unicode(id);
        const QString folded = case_fold(trim_unicode(title));
        return folded.isEmpty() ? QString() : QStringLiteral("prompt ") + folded;
    };
    if (const auto* update = std::get_if<UpdateSubscriptionTool>(&tool))
        return plan(update->match_id, or_else(update->match_name, update->name));
    // These records share the plan keys of the updates, so that changes of different kinds to one
    // plan meet in one group.
    if (const auto* match = std::get_if<MatchOnlyTool>(&tool))
        return plan(match->match_id, match->match_name);
    if (const auto* event = std::get_if<UpdateScheduleEventTool>(&tool))
        return QStringLiteral("event ") + trim_unicode(event->event_id);
    if (const auto* update = std::get_if<UpdatePromptTool>(&tool))
        return prompt(update->prompt_id, or_else(update->match_title, update->title));
    // A separate prefix keeps the favourite switch out of the prompt's group, so edits that
    // contradict one another do not take it down with them.
    if (const auto* favorite = std::get_if<TogglePromptFavoriteTool>(&tool))
        return QStringLiteral("favorite ") + prompt(favorite->prompt_id, favorite->match_title);
    if (std::holds_alternative<UpdateAppSettingsTool>(tool))
        return QStringLiteral("settings");
    return {};
}

// The fields a record sets, by name: unset, empty and the fields that name
// the target are left out.
QHash<QString, Json> set_fields(const ToolCall& tool)
{
    static const QSet<QString> target_fields
        = {QStringLiteral("kind"), QStringLiteral("match_id"), QStringLiteral("match_name"), QStringLiteral("event_id"),
            QStringLiteral("prompt_id"), QStringLiteral("match_title")};
    QHash<QString, Json> fields;
    const Json record = tool_record_json(tool);
    for (auto it = record.begin(); it != record.end(); ++it) {
        const QString name = QString::fromStdString(it.key());
        const Json& value = it.value();
        // Zero and false pass this test and are compared like other values, so a record that sets
        // 0 conflicts with one that sets 5.
        if (target_fields.contains(name) || value.is_null() || (value.is_string() && value.get<std::string>().empty())
            || ((value.is_array() || value.is_object()) && value.empty()))
            continue;
        Json folded = value;
        // Folding keeps spelling from counting as a conflict: " Food" and "food" become the same
        // value.
        if (value.is_string())
            folded = case_fold(trim_unicode(QString::fromStdString(value.get<std::string>()))).toStdString();
        fields.insert(name, folded);
    }
    return fields;
}

// Plan changes that cannot both hold.
bool opposite_kinds(const QString& a, const QString& b)
{
    if (a == b)
        return false;
    const auto pair = [&](const char* x, const char* y) {
        return (a == QLatin1String(x) && b == QLatin1String(y)) || (a == QLatin1String(y) && b == QLatin1String(x));
    };
    // A deleted plan takes no other change in the same batch.
    return a == u"delete" || b == u"delete" || pair("cancel", "uncancel") || pair("settle_income", "mark_unsettled");
}

bool conflict(const ToolCall& a, const ToolCall& b)
{
    if (a == b)
        return false;
    const QString kind_a = tool_kind(a);
    const QString kind_b = tool_kind(b);
    if (opposite_kinds(kind_a, kind_b))
        return true;
    if (kind_a != kind_b)
        return false;
    const QHash<QString, Json> fields_a = set_fields(a);
    const QHash<QString, Json> fields_b = set_fields(b);
    // A conflict needs a field that both records set: amounts 10 and 12 conflict, while an amount
    // in one and a tag in the other can both be applied. Walking one map is enough to find it.
    for (auto it = fields_a.cbegin(); it != fields_a.cend(); ++it) {
        const auto other = fields_b.constFind(it.key());
        if (other != fields_b.cend() && *other != it.value())
            return true;
    }
    return false;
}

QString label_of(const ToolCall& tool)
{
    QString label;
    for_each_tool_field(tool, [&label](const QString& name, const auto& value) {
        // Fields that are not text are left out at compile time. The first filled field in the
        // record's own order gives the label, not the order of this list.
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, QString>) {
            static const QStringList names = {QStringLiteral("match_name"), QStringLiteral("match_title"),
                QStringLiteral("name"), QStringLiteral("title"), QStringLiteral("match_id"), QStringLiteral("event_id"),
                QStringLiteral("prompt_id")};
            if (label.isEmpty() && names.contains(name))
                label = trim_unicode(value);
        }
    });
    return cut_code_points(label, 80);
}

}  // namespace

ToolCalls without_repeated_adds(const ToolCalls& tools, QStringList& notes)
{
    ToolCalls out;
    QSet<QString> seen;
    for (const ToolCall& tool : tools) {
        QString signature;
        QString label;
        if (const auto* add = std::get_if<AddSubscriptionTool>(&tool)) {
            signature = add_signature(*add);
            label = add->name;
        } else if (const auto* server = std::get_if<AddServerTool>(&tool)) {
            signature = server_signature(*server);
            label = server->name.isEmpty() ? server->target : server->name;
        }
        // Tools other than the two adds have no signature and pass through even when they repeat.
        if (!signature.isEmpty()) {
            if (seen.contains(signature)) {
                notes << QStringLiteral("AI validator removed duplicate tool: %1")
                             .arg(label.isEmpty() ? tool_kind(tool) : label);
                continue;
            }
            seen.insert(signature);
        }
        out.append(tool);
    }
    return out;
}

ToolCalls without_conflicting_changes(const ToolCalls& tools, QStringList& notes)
{
    // The records of each target, in order.
    QHash<QString, QList<qsizetype>> by_target;
    // Indices rather than records are grouped because a QHash is walked in no fixed order; the
    // last loop uses them to restore the order of the batch.
    for (qsizetype i = 0; i < tools.size(); ++i) {
        const QString key = target_key(tools[i]);
        if (!key.isEmpty())
            by_target[key].append(i);
    }
    QSet<qsizetype> refused;
    for (const QList<qsizetype>& group : std::as_const(by_target)) {
        bool conflicting = false;
        // Pairs are tried until one conflicts. With amounts 10, 10 and 12 the first two agree, the
        // first and third do not, and all three records are refused.
        for (qsizetype a = 0; a < group.size() && !conflicting; ++a) {
            for (qsizetype b = a + 1; b < group.size() && !conflicting; ++b)
                conflicting = conflict(tools[group[a]], tools[group[b]]);
        }
        if (conflicting) {
            for (const qsizetype index : group)
                refused.insert(index);
        }
    }
    ToolCalls out;
    for (qsizetype i = 0; i < tools.size(); ++i) {
        if (!refused.contains(i)) {
            out.append(tools[i]);
            continue;
        }
        const QString label = label_of(tools[i]);
        // The activity transcript looks for the word "skipped" between blanks to mark a note as a
        // refusal, so the wording matters beyond this text.
        notes << QStringLiteral("AI validator skipped %1 '%2': conflicting changes of one record in this batch")
                     .arg(tool_kind(tools[i]), label.isEmpty() ? QStringLiteral("-") : label);
    }
    return out;
}

}  // namespace zorv
