/*
 * Builds server records and schedule events with cleaned fields, a fresh id and a creation time,
 * and derives display values from them. The clean-up happens in the two create functions only; an
 * object filled field by field skips it.
 */
#include "core/dashboard_core/server_records.h"

#include "compat/text_util.h"
#include "core/dashboard_core/json_values.h"
#include "core/dashboard_core/subscription_item.h"

#include <QDateTime>
#include <cmath>

namespace zorv {

// Carries no zone or offset, so texts written under different zone settings can't be ordered
// reliably.
QString local_timestamp_text()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

ServerRecord ServerRecord::create(const QString& name, const QString& provider, const QString& target,
    double billing_amount, const QString& billing_cycle, const QString& currency, const QString& note,
    bool monitor_enabled)
{
    ServerRecord record;
    record.id = new_uuid_text();
    record.name = trim_unicode(name);
    record.provider = trim_unicode(provider);
    record.target = trim_unicode(target);
    // NaN needs its own test because NaN < 0 is false.
    record.billing_amount = (std::isnan(billing_amount) || billing_amount < 0) ? 0.0 : billing_amount;
    // Only the form is unified: " Monthly " becomes "monthly", but an unknown word such as
    // "weekly" is kept.
    record.billing_cycle = trim_unicode(billing_cycle).toLower();
    if (record.billing_cycle.isEmpty())
        record.billing_cycle = QStringLiteral("yearly");
    record.currency = trim_unicode(currency).toUpper();
    if (record.currency.isEmpty())
        record.currency = QStringLiteral("CNY");
    record.note = trim_unicode(note);
    record.monitor_enabled = monitor_enabled;
    record.created_at = local_timestamp_text();
    return record;
}

QString ServerRecord::display_name() const
{
    // Tests for empty, not blank: create has already trimmed a name of spaces to nothing.
    if (!name.isEmpty())
        return name;
    if (!provider.isEmpty())
        return provider;
    return target;
}

ScheduleEvent ScheduleEvent::create(
    const QString& date_text, const QString& note, const QString& detail, const QString& color)
{
    ScheduleEvent event;
    event.id = new_uuid_text();
    event.date = trim_unicode(date_text);
    if (event.date.isEmpty())
        event.date = iso_date_text(QDate::currentDate());
    event.note = trim_unicode(note);
    if (event.note.isEmpty())
        event.note = QStringLiteral("Untitled event");
    event.detail = trim_unicode(detail);
    event.color = trim_unicode(color);
    event.created_at = local_timestamp_text();
    return event;
}

std::optional<qint64> ScheduleEvent::days_left(const QDate& today) const
{
    const auto day = parse_iso_date(date);
    if (!day)
        return std::nullopt;
    // Tomorrow gives 1, today 0 and yesterday -1.
    return today.daysTo(*day);
}

}  // namespace zorv
