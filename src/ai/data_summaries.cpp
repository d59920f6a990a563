/*
 * Turns the app's stored data into short text blocks that a chat prompt can carry. Records come
 * through AppDataReaders, or from JSON files in the data folder when a reader is unset, and are
 * formatted as lines of "key=value" fields. The private read helpers let exceptions pass; the
 * summaries that call them catch these around the reading step and answer with a fixed marker or
 * default. Nothing is cached between calls, so two summaries in one prompt can reflect different
 * moments.
 */
#include "ai/data_summaries.h"

#include "compat/json_text.h"
#include "compat/text_util.h"
#include "core/dashboard_core/dashboard_data_manager.h"
#include "core/dashboard_core/plan_vocabulary.h"
#include "core/data_folder.h"
#include "core/prompt_library/prompt_library_store.h"
#include "core/solar_times.h"
#include "core/world_clock.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTimeZone>
#include <array>
#include <charconv>
#include <cmath>

namespace zorv {

namespace {

// "(unavailable)" means the source could not be read or used, "(none)" that it was read and held
// nothing. Keeping them apart lets the model tell a failed read from an empty list.
const QString UNAVAILABLE = QStringLiteral("(unavailable)");
const QString NONE = QStringLiteral("(none)");

// Blank text becomes "-" so that the field does not show as an empty value. The test uses the
// trimmed text but the original is returned, so " a " keeps its spaces.
QString or_dash(const QString& text)
{
    const QString trimmed = trim_unicode(text);
    return trimmed.isEmpty() ? QStringLiteral("-") : text;
}

QString bool_text(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString numbered(const QStringList& lines)
{
    QStringList out;
    for (qsizetype i = 0; i < lines.size(); ++i)
        out.append(QString::number(i + 1) + QStringLiteral(". ") + lines.at(i));
    return out.join(QLatin1Char('\n'));
}

std::optional<Json> read_json_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse_json(file.readAll());
}

QString local_minutes(const QDateTime& instant, const QTimeZone& zone)
{
    return instant.toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString store_file(const AppDataReaders& readers, const char* name)
{
    return QDir(summary_data_dir(readers)).filePath(QString::fromLatin1(name));
}

QList<ScheduleEvent> read_schedule_events(const AppDataReaders& readers)
{
    if (readers.schedule_events)
        return readers.schedule_events();
    return DashboardDataManager(store_file(readers, "dashboard.json")).get_schedule_events();
}

QList<ServerRecord> read_servers(const AppDataReaders& readers)
{
    if (readers.servers)
        return readers.servers();
    return DashboardDataManager(store_file(readers, "dashboard.json")).get_servers();
}

PromptLibraryDigest read_prompt_library(const AppDataReaders& readers)
{
    if (readers.prompt_library)
        return readers.prompt_library();
    const PromptLibraryStore store(store_file(readers, "prompts.json"));
    PromptLibraryDigest digest;
    for (const PromptCategory& category : store.categories)
        digest.categories.append({category.id, category.name});
    for (const PromptItem& prompt : store.prompts) {
        // The values are matched to PromptSummaryEntry by position. Its first six members are all
        // QString, so reordering the struct without changing this line would still compile and put
        // text under the wrong label.
        digest.prompts.append({prompt.id, prompt.title, prompt.category_id, prompt.text, prompt.text_en,
            prompt.image_path, prompt.is_favorite});
    }
    return digest;
}

}  // namespace

// std::to_chars writes a "." whatever the locale and rounds the exact binary value: 12.5 with 2
// places gives "12.50", and 2.675 gives "2.67" because the stored double lies slightly below
// 2.675. NaN and infinity give "-".
QString fixed_decimals(double value, int places)
{
    if (!std::isfinite(value))
        return QStringLiteral("-");
    // The largest double has 309 digits before the point, so 400 characters leave room for a sign,
    // the point and the few decimals used here. A result that does not fit sets ec and shows as
    // "-".
    std::array<char, 400> buffer {};
    const auto result
        = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, places);
    if (result.ec != std::errc())
        return QStringLiteral("-");
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

QDateTime summary_now(const AppDataReaders& readers)
{
    return readers.now ? readers.now() : QDateTime::currentDateTime();
}

QString summary_data_dir(const AppDataReaders& readers)
{
    return readers.data_dir ? readers.data_dir() : app_data_dir();
}

QString read_settlement_currency(const AppDataReaders& readers)
{
    try {
        const QString code = trim_unicode(readers.settlement_currency
                ? readers.settlement_currency()
                : DashboardDataManager(store_file(readers, "dashboard.json")).get_settlement_currency())
                                 .toUpper();
        if (!code.isEmpty())
            return code;
    } catch (...) { }
    return QStringLiteral("USD");
}

QString _today_context_line(const AppDataReaders& readers)
{
    // The conversion to local time comes before date() because a reader may hand in a UTC instant:
    // 23:30 UTC is already the next day at UTC+8.
    return QStringLiteral("Today: ") + summary_now(readers).toLocalTime().date().toString(Qt::ISODate);
}

QString _items_summary(
    const QList<SubscriptionItem>& items, const QString& lang, bool with_canceled, const QDate& today)
{
    if (items.isEmpty())
        return NONE;
    QStringList lines;
    for (const SubscriptionItem& item : items) {
        const QString tag = trim_unicode(item.tag).isEmpty() ? QStringLiteral("-") : _label_for_tag(item.tag, lang);
        QStringList fields = {
            QStringLiteral("id=") + or_dash(item.id),
            QStringLiteral("name=") + item.name,
            QStringLiteral("category=") + item.category,
            QStringLiteral("tag=") + tag,
            QStringLiteral("billing=") + item.billing_type,
            QStringLiteral("amount=") + fixed_decimals(item.amount, 2) + QLatin1Char(' ') + item.currency,
            QStringLiteral("start=") + or_dash(item.start_date),
            QStringLiteral("end=") + or_dash(item.end_date),
            QStringLiteral("expected_settlement=") + or_dash(item.expected_settlement_date),
            QStringLiteral("settled_at=") + or_dash(item.settled_at),
        };
        // The canceled field tells only whether the item has an end date; the date is not compared
        // with today.
        if (with_canceled)
            fields.append(QStringLiteral("canceled=") + bool_text(!trim_unicode(item.end_date).isEmpty()));
        // Only income items are asked whether they are settled, as of the given day. Others show
        // "-", since "False" would read as money still due.
        const QString settled
            = item.category == QLatin1String("income") ? bool_text(item.is_income_settled(today)) : QStringLiteral("-");
        fields.append(QStringLiteral("settled=") + settled);
        lines.append(fields.join(QStringLiteral(" | ")));
    }
    return numbered(lines);
}

QString _schedule_summary(const AppDataReaders& readers)
{
    QList<ScheduleEvent> events;
    try {
        events = read_schedule_events(readers);
    } catch (...) {
        return UNAVAILABLE;
    }
    if (events.isEmpty())
        return NONE;
    QStringList lines;
    for (const ScheduleEvent& event : events) {
        // All five values go into one arg() call, which fills the places in a single pass. With
        // chained calls, a note that contains "%4" would have that text replaced by a later value.
        // The longer lines below use the same form.
        lines.append(QStringLiteral("id=%1 | date=%2 | note=%3 | detail=%4 | color=%5")
                         .arg(event.id, event.date, event.note, or_dash(event.detail), or_dash(event.color)));
    }
    return numbered(lines);
}

QString _servers_summary(const AppDataReaders& readers)
{
    QList<ServerRecord> servers;
    try {
        servers = read_servers(readers);
    } catch (...) {
        return UNAVAILABLE;
    }
    if (servers.isEmpty())
        return NONE;
    QStringList lines;
    for (const ServerRecord& server : servers) {
        lines.append(
            QStringLiteral("id=%1 | name=%2 | provider=%3 | target=%4 | billing=%5 %6 %7 | monitor=%8")
                .arg(server.id, or_dash(server.name), or_dash(server.provider), server.target, server.billing_cycle,
                    fixed_decimals(server.billing_amount, 2), server.currency, bool_text(server.monitor_enabled)));
    }
    return numbered(lines);
}

QString _prompt_library_summary(const AppDataReaders& readers)
{
    PromptLibraryDigest library;
    try {
        library = read_prompt_library(readers);
    } catch (...) {
        return UNAVAILABLE;
    }
    // An empty library still names its categories: with "A" and "B" the text is "(none) |
    // categories=A, B".
    if (library.prompts.isEmpty()) {
        QStringList names;
        for (const PromptCategoryName& category : library.categories)
            names.append(category.name);
        return QStringLiteral("(none) | categories=") + (names.isEmpty() ? QStringLiteral("-") : names.join(", "));
    }
    // Line breaks would split one record over several lines. The pair "\r\n" is replaced first so
    // that it leaves one space; replacing its characters separately would leave two. The cut comes
    // last and so applies to the flattened text.
    const auto one_line = [](const QString& text) {
        QString flat = text;
        flat.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
        flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return cut_code_points(flat, 120);
    };
    QStringList lines;
    for (qsizetype i = 0; i < library.prompts.size() && i < 80; ++i) {
        const PromptSummaryEntry& prompt = library.prompts.at(i);
        // The id stands in when no category carries it, so the field still shows where the prompt
        // is filed.
        QString category = prompt.category_id;
        for (const PromptCategoryName& candidate : library.categories) {
            if (candidate.id == prompt.category_id) {
                category = candidate.name;
                break;
            }
        }
        lines.append(QStringLiteral("id=%1 | title=%2 | category=%3 | favorite=%4 | zh=%5 | en=%6 | image=%7")
                         .arg(prompt.id, prompt.title, category, bool_text(prompt.is_favorite), one_line(prompt.text),
                             one_line(prompt.text_en), or_dash(prompt.image_path)));
    }
    return numbered(lines);
}

QString _rates_summary(const AppDataReaders& readers)
{
    std::optional<Json> data;
    try {
        data = read_json_file(QDir(summary_data_dir(readers)).filePath(QStringLiteral("rates_cache.json")));
    } catch (...) {
        return UNAVAILABLE;
    }
    if (!data || !data->is_object())
        return UNAVAILABLE;
    // "rates" is used only when "eur_rates" is missing or not an object. The pointer refers into
    // data, which must outlive the loop below.
    const Json* rates = nullptr;
    if (auto it = data->find("eur_rates"); it != data->end() && it->is_object())
        rates = &*it;
    else if (auto it2 = data->find("rates"); it2 != data->end() && it2->is_object())
        rates = &*it2;
    if (!rates)
        return UNAVAILABLE;
    QStringList parts;
    // The list fixes both the choice and the order of the currencies. A code that is missing, not
    // a number or not finite is left out by itself; 1.0834 for USD gives "USD=1.083400". The whole
    // summary counts as unavailable only when no code is left.
    for (const char* code : {"USD", "CNY", "JPY", "GBP", "HKD", "TWD", "EUR"}) {
        auto it = rates->find(code);
        if (it == rates->end() || !it->is_number())
            continue;
        const double value = it->get<double>();
        if (!std::isfinite(value))
            continue;
        parts.append(QString::fromLatin1(code) + QLatin1Char('=') + fixed_decimals(value, 6));
    }
    return parts.isEmpty() ? UNAVAILABLE : parts.join(QStringLiteral(", "));
}

QString _world_clock_summary(const QString& lang, const AppDataReaders& readers)
{
    // Unreadable, malformed or empty state leads to the default cities, so this summary does not
    // answer "(unavailable)". Ids that CITY_BY_ID does not know are dropped while reading.
    QStringList ids;
    try {
        const std::optional<Json> state
            = read_json_file(QDir(summary_data_dir(readers)).filePath(QStringLiteral("ui_state.json")));
        if (state && state->is_object()) {
            auto clock = state->find("world_clock");
            if (clock != state->end() && clock->is_object()) {
                auto list = clock->find("city_ids");
                if (list != clock->end() && list->is_array()) {
                    for (const Json& value : *list) {
                        const QString id = trim_unicode(json_string(value));
                        if (CITY_BY_ID.contains(id))
                            ids.append(id);
                    }
                }
            }
        }
    } catch (...) {
        // An exception in mid-list may leave some ids behind; clearing them makes the defaults
        // apply as a whole.
        ids.clear();
    }
    if (ids.isEmpty()) {
        for (qsizetype i = 0; i < 8 && i < qsizetype(DEFAULT_CITY_IDS.size()); ++i)
            ids.append(QString(DEFAULT_CITY_IDS[i]));
    }
    // The clock is read once, so the lines for all cities describe the same instant.
    const QDateTime now_utc = summary_now(readers).toUTC();
    const QString name_lang = lang == QLatin1String("zh") ? QStringLiteral("zh") : QStringLiteral("en");
    QStringList lines;
    for (const QString& id : ids) {
        const CityPreset* city = CITY_BY_ID.find(id);
        if (!city)
            continue;
        const QTimeZone zone = city->time_zone();
        if (!zone.isValid())
            continue;
        // Both events are optional, since a place near a pole can go for weeks without a sunrise
        // or sunset; a missing one shows as "-". The results are shown in the city's own zone, not
        // the user's.
        const SolarEvents next = get_next_solar_events(*city, now_utc);
        QString name = CITY_NAMES_ML.name(id, name_lang);
        if (trim_unicode(name).isEmpty())
            name = id;
        lines.append(QStringLiteral("%1 | local_time=%2 | next_sunrise=%3 | next_sunset=%4")
                         .arg(name, local_minutes(now_utc, zone),
                             next.sunrise ? local_minutes(*next.sunrise, zone) : QStringLiteral("-"),
                             next.sunset ? local_minutes(*next.sunset, zone) : QStringLiteral("-")));
    }
    return lines.isEmpty() ? NONE : lines.join(QLatin1Char('\n'));
}

}  // namespace zorv
