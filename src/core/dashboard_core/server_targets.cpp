/*
 * Collects the hosts to monitor from two sources, cost items tagged as servers and server records,
 * and composes the texts shown beside them. Each source yields a list of trimmed, unique targets,
 * and the merge joins both, marking where a target came from. Metadata for records is keyed by the
 * same trimmed target, so it can be looked up with a merged entry. The text functions keep no
 * state and leave out empty parts before joining the rest.
 */
#include "core/dashboard_core/server_targets.h"

#include "compat/text_util.h"
#include "core/dashboard_core/country_resolver.h"
#include "core/dashboard_core/plan_vocabulary.h"

#include <charconv>
#include <cmath>

namespace zorv {

namespace {

bool zh(const QString& lang)
{
    return lang == QLatin1String("zh");
}

// Keeps first-seen order and compares exactly, so names differing in case count as two.
void append_unique(QStringList& list, const QString& value)
{
    if (!value.isEmpty() && !list.contains(value))
        list.append(value);
}

}  // namespace

QString general_number_text(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char buffer[64];
    // Six significant digits with trailing zeros dropped, independent of the locale: 12.50 gives
    // "12.5", 1234567 gives "1.23457e+06". The special values were handled above, and 64
    // characters are ample for this precision.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

// Loads the saved tag lists on each call; the loop below repeats the test with lists it already
// holds.
bool _is_server_subscription(const SubscriptionItem& item)
{
    return item.category == QLatin1String("cost")
        && _normalize_subscription_tag(item) == QString::fromUtf8(SERVER_TAG.data(), SERVER_TAG.size());
}

QStringList _subscription_server_targets(const QList<SubscriptionItem>& items)
{
    QStringList targets;
    // One read of the tag lists serves every item.
    const TagCategories lists = _saved_tag_categories();
    const QString server_tag = QString::fromUtf8(SERVER_TAG.data(), SERVER_TAG.size());
    for (const auto& item : items) {
        if (item.category != QLatin1String("cost") || normalize_subscription_tag_with(item, lists) != server_tag)
            continue;
        // For a cost item the name doubles as the address to monitor.
        append_unique(targets, trim_unicode(item.name));
    }
    return targets;
}

QStringList _server_record_targets(const QList<ServerRecord>& records)
{
    QStringList targets;
    for (const auto& record : records) {
        // Records with monitoring off give no target here, though the metadata below still covers
        // them.
        if (record.monitor_enabled)
            append_unique(targets, trim_unicode(record.target));
    }
    return targets;
}

// When two records share a target, the later one replaces the metadata of the earlier.
QMap<QString, ServerTargetMetadata> _server_record_target_metadata(
    const QList<ServerRecord>& records, const QString& lang)
{
    QMap<QString, ServerTargetMetadata> out;
    for (const auto& record : records) {
        const QString target = trim_unicode(record.target);
        if (target.isEmpty())
            continue;
        ServerTargetMetadata meta;
        meta.label = record.display_name();
        // For an unknown language billing_label would answer in English, so the stored cycle is
        // shown instead; the same goes for a cycle outside the known keys.
        const QString billing = lang_index(lang) < 0 || !is_billing_key(record.billing_cycle)
            ? record.billing_cycle
            : billing_label(record.billing_cycle, lang);
        // Trimming removes the leading space left by an empty currency: "CNY" and 12.5 give "CNY
        // 12.5", no currency gives "12.5".
        const QString amount_text
            = trim_unicode(record.currency + QLatin1Char(' ') + general_number_text(record.billing_amount));
        const QString provider = trim_unicode(record.provider);

        QStringList parts;
        bool first_is_target = false;
        if (target != meta.label) {
            parts << target;
            first_is_target = true;
        } else if (!provider.isEmpty() && provider != meta.label) {
            parts << provider;
        }
        if (!billing.isEmpty())
            parts << billing;
        if (!amount_text.isEmpty())
            parts << amount_text;
        meta.detail_hint = parts.join(QStringLiteral(" · "));

        // The tooltip has a line of its own for the target, so it is taken out of the summary: the
        // example above leaves "Monthly · CNY 5".
        QStringList summary = parts;
        if (first_is_target)
            summary.removeFirst();
        QStringList lines;
        for (const QString& line :
            {meta.label, target, provider, summary.join(QStringLiteral(" · ")), trim_unicode(record.note)}) {
            if (!line.isEmpty())
                lines << line;
        }
        meta.tooltip = lines.join(QLatin1Char('\n'));
        meta.note_hint = trim_unicode(record.note);
        meta.source = QStringLiteral("server_record");
        out.insert(target, meta);
    }
    return out;
}

// Subscription targets go first, so a target in both lists appears once and keeps the automatic
// flag. Manual ones must also pass is_safe_monitor_target; the order within each list is kept.
QList<MonitorTarget> _merge_monitor_targets(const QStringList& subscription_targets, const QStringList& manual_targets)
{
    QList<MonitorTarget> merged;
    QStringList seen;
    for (const QString& target : subscription_targets) {
        if (target.isEmpty() || seen.contains(target))
            continue;
        seen << target;
        merged.append({target, true});
    }
    for (const QString& target : manual_targets) {
        if (seen.contains(target) || !is_safe_monitor_target(target))
            continue;
        seen << target;
        merged.append({target, false});
    }
    return merged;
}

QString _server_item_status_text(const QString& lang, bool is_alive, double latency_ms, const QString&)
{
    // A negative or NaN latency counts as no answer even if the host is reported alive, which also
    // keeps NaN away from the integer cast below. Fractions are cut, not rounded: 12.9 shows as
    // "12 ms".
    if (!is_alive || latency_ms < 0 || std::isnan(latency_ms))
        return zh(lang) ? QStringLiteral("离线") : QStringLiteral("Offline");
    return QString::number(static_cast<long long>(latency_ms)) + QStringLiteral(" ms");
}

QString _server_item_meta_text(
    const SubscriptionItem& item, const QString& country_code, const QString& lang, const QString& status_text)
{
    QStringList parts;
    const QString country = _country_label(country_code, lang);
    if (!country.isEmpty())
        parts << country;
    if (!status_text.isEmpty())
        parts << status_text;
    const QString notes = trim_unicode(item.notes);
    // Notes that merely repeat the country or the status are not shown twice.
    if (!notes.isEmpty() && !parts.contains(notes))
        parts << notes;
    if (parts.isEmpty())
        return zh(lang) ? QStringLiteral("服务器节点") : QStringLiteral("Server node");
    return parts.join(QStringLiteral(" · "));
}

QString _server_item_tooltip(const SubscriptionItem& item, const QString& country_code, const QString& lang,
    const QString& status_text, const QDate& today)
{
    QStringList parts;
    const QString status = trim_unicode(status_text);
    if (!status.isEmpty())
        parts << status;
    const QString country = _country_label(country_code, lang);
    if (!country.isEmpty())
        parts << country;
    const QString notes = trim_unicode(item.notes);
    if (!notes.isEmpty())
        parts << notes;
    const QString first_line = parts.isEmpty() ? (zh(lang) ? QStringLiteral("服务器") : QStringLiteral("Server"))
                                               : parts.join(QStringLiteral(" · "));
    QString renewal = item.next_renewal_tooltip_html(lang, today);
    // The fallback is a div like the markup it replaces, so the layout below holds in both cases.
    if (renewal.isEmpty())
        renewal = QStringLiteral("<div style=\"color:#a8a29e; margin-top:4px;\">")
            + (zh(lang) ? QStringLiteral("无到期信息") : QStringLiteral("No renewal info")) + QStringLiteral("</div>");
    return QStringLiteral("<div style=\"white-space:nowrap;\"><div style=\"color:#f5f5f4; font-weight:600;\">")
        + html_escape(first_line) + QStringLiteral("</div><div style=\"margin-top:4px;\">") + renewal
        + QStringLiteral("</div></div>");
}

QString _monitor_detail_text(
    const QString& target, const QString& country_code, bool is_auto, const QString& lang, const QString& status_text)
{
    QStringList parts;
    if (!status_text.isEmpty())
        parts << status_text;
    const QString country = _country_label(country_code, lang);
    if (!country.isEmpty())
        parts << country;
    // The origin is added in either case, so this text says where the target came from even with
    // no status or country known.
    if (is_auto)
        parts << (zh(lang) ? QStringLiteral("支出服务器") : QStringLiteral("From cost items"));
    else
        parts << (zh(lang) ? QStringLiteral("手动添加") : QStringLiteral("Manual target"));
    return parts.isEmpty() ? target : parts.join(QStringLiteral(" · "));
}

}  // namespace zorv
