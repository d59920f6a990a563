#include "core/rate_parsing.h"

#include "compat/number_text.h"
#include "compat/text_util.h"
#include "compat/unicode_text.h"

#include <QDateTime>
#include <QTimeZone>
#include <cmath>

namespace zorv {

namespace {

QString iso_date(const QDate& date)
{
    return date.toString(Qt::ISODate);
}

// The first 10 characters of a text member of at least 10 characters
// (counted in code points: a character beyond the first plane is one).
std::optional<QString> date_prefix(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const QString text = json_string(value);
    if (code_point_length(text) < 10)
        return std::nullopt;
    return cut_code_points(text, 10);
}

// An open-access time such as "Tue, 06 Aug 2024 00:02:31 +0000", read as a
// UTC date; an ISO date at the start is taken as it stands.
std::optional<QDate> rfc2822_utc_date(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const QString text = json_string(value).trimmed();
    const QDateTime moment = QDateTime::fromString(text, Qt::RFC2822Date);
    if (moment.isValid())
        return moment.toTimeZone(QTimeZone::utc()).date();
    const QDate iso = QDate::fromString(text.left(10), Qt::ISODate);
    if (iso.isValid())
        return iso;
    return std::nullopt;
}

// Seconds since the epoch, read as a UTC date.
std::optional<QDate> unix_utc_date(const Json& value)
{
    if (!value.is_number() || value.is_boolean())
        return std::nullopt;
    const double seconds = value.get<double>();
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 253402300799.0)  // up to 9999-12-31
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), QTimeZone::utc()).date();
}

bool is_blank_member(const Json& object, const char* name)
{
    const auto it = object.find(name);
    return it == object.end() || it->is_null() || (it->is_string() && it->get_ref<const std::string&>().empty());
}

Json member(const Json& object, const char* name)
{
    const auto it = object.find(name);
    return it == object.end() ? Json() : *it;
}

// A date the YYYY-MM-DD form can hold (years 1 to 9999).
std::optional<QDate> writable_date(const std::optional<QDate>& date)
{
    if (!date || !date->isValid() || date->year() < 1 || date->year() > 9999)
        return std::nullopt;
    return date;
}

std::optional<QDate> open_er_date(const Json& body)
{
    // The "last update" time; the "next update" time only when the former is absent.
    const bool use_next
        = is_blank_member(body, "time_last_update_utc") && is_blank_member(body, "time_last_update_unix");
    const char* text_name = use_next ? "time_next_update_utc" : "time_last_update_utc";
    const char* unix_name = use_next ? "time_next_update_unix" : "time_last_update_unix";
    // A time near the ends of the calendar can fall outside it in UTC.
    if (auto date = writable_date(rfc2822_utc_date(member(body, text_name))))
        return date;
    return writable_date(unix_utc_date(member(body, unix_name)));
}

// Adds every member of a "rates" object; a value that does not convert fails
// the parse. A member whose name shows nothing (empty, or only invisible
// characters such as U+FEFF) names no currency and is left out.
void add_rate_members(const QString& source_id, const Json& rates, RateMap* out)
{
    if (!rates.is_object())
        throw RateParseError(source_id.toStdString() + ": rates is not an object");
    for (const auto& [name, value] : rates.items()) {
        const std::optional<double> rate = rate_value(value);
        if (!rate)
            throw RateParseError(source_id.toStdString() + ": rate of " + name + " is not a number");
        const std::optional<QString> code = rate_member_code(name);
        if (is_usable_rate(*rate) && code)
            out->set(*code, *rate);
    }
}

}  // namespace

std::optional<QString> rate_member_code(const std::string& name)
{
    QString code = to_qstring(name).toUpper();
    if (is_invisible_text(code))
        return std::nullopt;
    return code;
}

void RateMap::set(const QString& code, double rate)
{
    const qsizetype index = index_of(code);
    if (index >= 0) {
        entries_[index].second = rate;
        return;
    }
    index_.insert(code, entries_.size());
    entries_.append({code, rate});
}

std::optional<double> RateMap::rate(const QString& code) const
{
    const qsizetype index = index_of(code);
    if (index < 0)
        return std::nullopt;
    return entries_[index].second;
}

QList<QString> RateMap::codes() const
{
    QList<QString> out;
    out.reserve(entries_.size());
    for (const auto& entry : entries_)
        out.append(entry.first);
    return out;
}

qsizetype RateMap::index_of(const QString& code) const
{
    return index_.value(code, -1);
}

std::optional<double> rate_value(const Json& value)
{
    if (value.is_number() && !value.is_boolean())
        return value.get<double>();
    if (value.is_string())
        return parse_number(value.get_ref<const std::string&>());
    return std::nullopt;
}

bool is_usable_rate(double rate)
{
    return std::isfinite(rate) && rate > 0;
}

ParsedRates _parse_rates_json(const QString& source_id, const Json& payload, const QDate& today)
{
    ParsedRates out;
    out.rates.set(QStringLiteral("EUR"), 1.0);
    out.date = iso_date(today);

    if (source_id == QLatin1String("open_er")) {
        if (!payload.is_object())
            throw RateParseError("open_er: expected JSON object");
        if (member(payload, "result") != Json("success"))
            throw RateParseError("open_er: not success");
        if (!payload.contains("rates"))
            throw RateParseError("open_er: rates missing");
        add_rate_members(source_id, payload["rates"], &out.rates);
        if (const auto date = open_er_date(payload))
            out.date = iso_date(*date);
        return out;
    }

    if (source_id == QLatin1String("frankfurter")) {
        if (!payload.is_object())
            throw RateParseError("frankfurter: expected JSON object");
        if (payload.contains("rates"))
            add_rate_members(source_id, payload["rates"], &out.rates);
        if (const auto date = date_prefix(member(payload, "date")))
            out.date = *date;
        return out;
    }

    if (source_id == QLatin1String("wise")) {
        if (!payload.is_array())
            throw RateParseError("wise: expected JSON array");
        bool date_taken = false;
        for (const Json& element : payload) {
            if (!element.is_object())
                continue;
            if (!date_taken) {
                if (const auto date = date_prefix(member(element, "time"))) {
                    out.date = *date;
                    date_taken = true;
                }
            }
            const Json target = member(element, "target");
            const QString code = json_string(target).toUpper();
            if (is_invisible_text(code))
                continue;
            const Json rate = member(element, "rate");
            if (!rate.is_number() || rate.is_boolean())
                continue;
            const double value = rate.get<double>();
            if (is_usable_rate(value))
                out.rates.set(code, value);
        }
        return out;
    }

    throw RateParseError("unknown source_id: " + source_id.toStdString());
}

}  // namespace zorv
