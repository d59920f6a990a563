/*
 * Answers read requests about the dashboard and the countries of the user's servers as JSON, and
 * amends a finished reply about them. query_dashboard and resolve_server_country each open a
 * DashboardDataManager and build on server_list, which merges server records, finance plans and
 * ping targets into items of a common shape. An empty country_code in such an item stands for an
 * unknown country and drives the unknown counts. server_country_check reads those counts back out
 * of the results by key name, so the keys written by the queries and read there must change
 * together.
 */
#include "ai/query_tools_dashboard.h"

#include "compat/text_util.h"
#include "core/dashboard_core/country_resolver.h"
#include "core/dashboard_core/dashboard_data_manager.h"
#include "core/world_clock.h"

#include <QHash>
#include <QSet>

namespace zorv {

namespace {

std::string s(const QString& text)
{
    return text.toStdString();
}

// Builds one hint text for the country lookup: {"tokyo", "", "web1"} gives "tokyo web1", without
// the double space a plain join would leave.
QString join_nonempty(const QStringList& parts)
{
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty())
            kept << part;
    }
    return kept.join(QLatin1Char(' '));
}

// A stored code wins over one inferred from the target and hint. value() gives empty text for a
// missing entry, so an absent and an empty cache entry both lead to inference. The cache is
// searched by the exact target, so callers pass it trimmed.
QString country_of(const QString& target, const QString& hint, const QMap<QString, QString>& cache)
{
    const QString cached = cache.value(target);
    if (!cached.isEmpty())
        return cached;
    return _infer_target_country_code(target, hint);
}

// Both keys are written even when the country is unknown, then with empty text. query_dashboard
// tests country_code for emptiness to count unknown servers.
void put_country(Json& item, const QString& code, const QString& lang)
{
    item["country_code"] = s(code);
    item["country_label"] = code.isEmpty() ? std::string() : s(_country_label(code, lang));
}

// The trimmed target is handed in instead of being read from the record, so the item shows the
// same text that server_list used to detect duplicates.
Json record_item(
    const ServerRecord& record, const QString& target, const QMap<QString, QString>& cache, const QString& lang)
{
    Json item = Json::object();
    item["id"] = s(record.id);
    item["name"] = s(record.name);
    item["provider"] = s(record.provider);
    item["target"] = s(target);
    item["billing_amount"] = record.billing_amount;
    item["billing_cycle"] = s(record.billing_cycle);
    item["currency"] = s(record.currency);
    item["note"] = s(record.note);
    item["monitor_enabled"] = record.monitor_enabled;
    item["created_at"] = s(record.created_at);
    put_country(item, country_of(target, join_nonempty({record.note, record.name, record.provider}), cache), lang);
    item["source"] = "server_record";
    item["is_auto_monitor_target"] = true;
    return item;
}

// The provider is the text before the first separator: "HostA · yearly" gives "HostA". The bar is
// tried only when there is no middle dot, so "a | b · c" gives "a | b". Without a separator the
// provider stays empty.
QString provider_from_notes(const QString& raw_notes)
{
    const QString notes = trim_unicode(raw_notes);
    qsizetype at = notes.indexOf(QChar(0x00B7));
    if (at < 0)
        at = notes.indexOf(QLatin1Char('|'));
    return at < 0 ? QString() : trim_unicode(notes.left(at));
}

// A plan counts as a server when it is a cost and has either a server tag or "server_target=" in
// its notes. The name is required because server_list uses it as the target.
bool is_server_plan(const Json& plan)
{
    if (trim_unicode(text_value(member_of(plan, "name"))).isEmpty())
        return false;
    if (text_value(member_of(plan, "category")).toLower() != u"cost")
        return false;
    // The plan's tag is case-folded before the comparison, so new entries must be in folded form.
    static const QStringList server_tags = {QStringLiteral("服务器"), QStringLiteral("vps"), QStringLiteral("node"),
        QStringLiteral("nodes"), QStringLiteral("server"), QStringLiteral("servers")};
    if (server_tags.contains(case_fold(text_value(member_of(plan, "tag")))))
        return true;
    return case_fold(text_value(member_of(plan, "notes"))).contains(QStringLiteral("server_target="));
}

Json plan_item(const Json& plan, const QString& target, const QMap<QString, QString>& cache, const QString& lang)
{
    const QString notes = text_value(member_of(plan, "notes"));
    const QString provider = provider_from_notes(notes);
    QString created_at = text_value(member_of(plan, "created_at"));
    if (created_at.isEmpty())
        created_at = text_value(member_of(plan, "start_date"));
    const Json& is_active = member_of(plan, "is_active");

    Json item = Json::object();
    item["id"] = s(text_value(member_of(plan, "id")));
    item["name"] = s(target);
    item["provider"] = s(provider);
    item["target"] = s(target);
    item["billing_amount"] = number_from_text(member_of(plan, "amount"));
    item["billing_cycle"] = s(text_value(member_of(plan, "billing_type")).toLower());
    item["currency"] = s(text_value(member_of(plan, "currency")).toUpper());
    item["note"] = s(notes);
    item["monitor_enabled"] = true;
    item["created_at"] = s(created_at);
    put_country(item, country_of(target, join_nonempty({notes, provider, target}), cache), lang);
    item["source"] = "finance_plan";
    item["is_auto_monitor_target"] = true;
    // A plan without this value counts as active. server_list keeps inactive plans too, and this
    // flag, which only plan items carry, tells them apart.
    item["active"] = is_active.is_null() ? true : loose_truth(is_active);
    item["end_date"] = s(text_value(member_of(plan, "end_date")));
    return item;
}

// A ping target has nothing but its address. The other common fields are still filled with empty
// or zero values so that filters and counts can treat the three kinds alike;
// is_auto_monitor_target is false for this kind alone.
Json ping_target_item(const QString& target, const QMap<QString, QString>& cache, const QString& lang)
{
    Json item = Json::object();
    item["id"] = "";
    item["name"] = s(target);
    item["provider"] = "";
    item["target"] = s(target);
    item["billing_amount"] = 0.0;
    item["billing_cycle"] = "";
    item["currency"] = "";
    item["note"] = "";
    item["monitor_enabled"] = true;
    item["created_at"] = "";
    put_country(item, country_of(target, {}, cache), lang);
    item["source"] = "manual_ping_target";
    item["is_auto_monitor_target"] = false;
    return item;
}

Json schedule_item(const ScheduleEvent& event)
{
    Json item = Json::object();
    item["id"] = s(event.id);
    item["date"] = s(event.date);
    item["note"] = s(event.note);
    item["detail"] = s(event.detail);
    item["color"] = s(event.color);
    item["created_at"] = s(event.created_at);
    return item;
}

bool section_in(const QString& section, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (section == QLatin1String(name))
            return true;
    }
    return false;
}

// Matches a name that contains "key" or "token" in any letter case, so "apiKey" is dropped and so
// is "max_tokens". Keep this in mind when naming a setting that should be shown.
bool is_secret_field(const std::string& name)
{
    const QString lowered = QString::fromStdString(name).toLower();
    return lowered.contains(QLatin1String("key")) || lowered.contains(QLatin1String("token"));
}

// A base address as it may be shown: no query, no fragment, no user:password@.
QString public_base_address(const QString& address)
{
    QString text = address;
    // The earlier of "?" and "#" wins, and -1 means that neither is present. Cutting first keeps a
    // "/" or "@" in the query from being taken for part of the address below.
    const qsizetype cut = [&text] {
        const qsizetype query = text.indexOf(QLatin1Char('?'));
        const qsizetype fragment = text.indexOf(QLatin1Char('#'));
        if (query < 0)
            return fragment;
        return fragment < 0 ? query : std::min(query, fragment);
    }();
    if (cut >= 0)
        text.truncate(cut);
    const qsizetype scheme_end = text.indexOf(QLatin1String("://"));
    const qsizetype authority_start = scheme_end < 0 ? 0 : scheme_end + 3;
    qsizetype authority_end = text.indexOf(QLatin1Char('/'), authority_start);
    if (authority_end < 0)
        authority_end = text.size();
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'), authority_end - 1);
    if (at >= authority_start)
        text.remove(authority_start, at + 1 - authority_start);
    return text;
}

// The ok flag separates a missing or unusable value from a real 0. JSON numbers are clamped before
// the cast, since converting a double outside the range of int is undefined. Fractions are cut, so
// 2.9 gives 2, and text such as " 12 " is accepted too.
int whole_number(const Json& value, bool* ok)
{
    *ok = true;
    if (value.is_number_integer())
        return static_cast<int>(std::clamp<long long>(value.get<long long>(), 0, 1 << 30));
    if (value.is_number_float() && std::isfinite(value.get<double>()))
        return static_cast<int>(std::clamp(value.get<double>(), 0.0, 1e9));
    if (value.is_string()) {
        bool parsed = false;
        const int number = trim_unicode(QString::fromStdString(value.get<std::string>())).toInt(&parsed);
        if (parsed)
            return number;
    }
    *ok = false;
    return 0;
}

}  // namespace

// Records come first, then plans, then ping targets, and the first item with a target keeps it, so
// a record's billing data wins over a plan's. Targets are compared trimmed but case-sensitively.
Json server_list(const DashboardDataManager& store, const QString& lang, const ReadToolEnv& env)
{
    const QMap<QString, QString> cache = store.get_server_country_cache();
    QSet<QString> listed;
    Json items = Json::array();

    for (const ServerRecord& record : store.get_servers()) {
        const QString target = trim_unicode(record.target);
        // A record with monitoring off is skipped without entering its target in listed, so a plan
        // or ping target of the same name can still bring it in.
        if (target.isEmpty() || !record.monitor_enabled || listed.contains(target))
            continue;
        listed.insert(target);
        items.push_back(record_item(record, target, cache, lang));
    }

    {
        LedgerScope ledger(open_ledger(env));
        Json plans;
        try {
            // The member is copied into plans while the ledger's temporary answer still exists; a
            // reference kept past this statement would dangle. If listing throws, the records and
            // ping targets still make up the result.
            plans = member_of(ledger->list_all_plans(), "plans");
        } catch (const std::exception&) {
            plans = Json::array();
        }
        if (plans.is_array()) {
            for (const Json& plan : plans) {
                if (!is_server_plan(plan))
                    continue;
                const QString target = trim_unicode(text_value(member_of(plan, "name")));
                if (listed.contains(target))
                    continue;
                listed.insert(target);
                items.push_back(plan_item(plan, target, cache, lang));
            }
        }
    }

    for (const QString& raw : store.get_ping_targets()) {
        const QString target = trim_unicode(raw);
        if (target.isEmpty() || listed.contains(target))
            continue;
        listed.insert(target);
        items.push_back(ping_target_item(target, cache, lang));
    }
    return items;
}

Json rates_snapshot(const ReadToolEnv& env)
{
    const std::optional<Json> file = read_json_object_file(read_tool_file(env, QStringLiteral("rates_cache.json")));
    Json snapshot = Json::object();
    // Without a readable file only "available" is set. A file that holds no rates object also
    // gives available=false, but together with base, date and an empty rates object.
    if (!file) {
        snapshot["available"] = false;
        return snapshot;
    }
    // Both candidates live inside file, so the pointer stays valid after the if.
    const Json* rates = nullptr;
    if (const Json& eur = member_of(*file, "eur_rates"); eur.is_object())
        rates = &eur;
    else if (const Json& plain = member_of(*file, "rates"); plain.is_object())
        rates = &plain;
    QString base = text_value(member_of(*file, "base"));
    QString date = text_value(member_of(*file, "date"));
    if (date.isEmpty())
        date = text_value(member_of(*file, "updated_at"));
    snapshot["available"] = rates != nullptr;
    snapshot["base"] = base.isEmpty() ? std::string("EUR") : s(base);
    snapshot["date"] = s(date);
    snapshot["rates"] = rates ? *rates : Json::object();
    return snapshot;
}

Json world_clock_snapshot(const ReadToolEnv& env)
{
    const Json state
        = read_json_object_file(read_tool_file(env, QStringLiteral("ui_state.json"))).value_or(Json::object());
    const Json& clock = member_of(state, "world_clock");
    Json snapshot = Json::object();
    const Json& tab = member_of(clock, "active_tab");
    snapshot["active_tab"] = tab.is_null() ? Json("") : tab;
    Json ids = Json::array();
    const Json& stored = member_of(clock, "city_ids");
    // Ids that are not strings or that no preset knows are left out. Unlike the prompt's clock
    // summary, no default cities are added, so an empty array means that no usable id is stored.
    if (stored.is_array()) {
        for (const Json& id : stored) {
            if (id.is_string() && CITY_BY_ID.contains(QString::fromStdString(id.get<std::string>())))
                ids.push_back(id);
        }
    }
    snapshot["city_ids"] = std::move(ids);
    return snapshot;
}

Json safe_ai_chat_settings(const Json& ai_chat)
{
    // The work is done on a copy, so the caller's settings stay as they are. The first loop
    // filters the fields of each provider entry, the second the top-level fields; is_secret_field
    // judges one name at a time and does not look into nested values, so both loops are needed.
    Json copy = ai_chat.is_object() ? ai_chat : Json::object();
    for (const char* list_key : {"providers", "custom_providers"}) {
        auto it = copy.find(list_key);
        if (it == copy.end() || !it->is_array())
            continue;
        Json cleaned = Json::array();
        for (const Json& entry : *it) {
            if (!entry.is_object())
                continue;
            Json safe = Json::object();
            for (auto field = entry.begin(); field != entry.end(); ++field) {
                if (is_secret_field(field.key()))
                    continue;
                if (field.key() == "base_url" && field->is_string())
                    safe[field.key()] = s(public_base_address(QString::fromStdString(field->get<std::string>())));
                else
                    safe[field.key()] = *field;
            }
            // Read from entry because the key was not copied into the new object. The flag tells
            // that a key exists without showing it. Its own name contains "key", so it is set
            // after the field loop, which would skip a stored field of that name.
            if (loose_truth(member_of(entry, "api_key")))
                safe["api_key_saved"] = true;
            cleaned.push_back(std::move(safe));
        }
        *it = std::move(cleaned);
    }
    Json result = Json::object();
    for (auto field = copy.begin(); field != copy.end(); ++field) {
        // The stored chats stay on this computer.
        if (is_secret_field(field.key()) || field.key() == "sessions")
            continue;
        result[field.key()] = *field;
    }
    return result;
}

// Each section is tested on its own, so "all" passes every test. A section name that no test knows
// leaves only what read_result set up, the count and today's date.
Json query_dashboard(const Json& params, const QDate& today, const QString& lang, const ReadToolEnv& env)
{
    QString section = text_value(member_of(params, "section")).toLower();
    if (section.isEmpty())
        section = QStringLiteral("all");
    const QString keyword = text_value(member_of(params, "keyword"));
    const QString country = country_filter(text_value(member_of(params, "country")));
    const int limit = limit_rule(member_of(params, "limit"), 100, 500);

    Json filters = Json::object();
    filters["section"] = s(section);
    filters["keyword"] = s(keyword);
    filters["country"] = s(country);
    filters["limit"] = limit;
    Json result = read_result(QStringLiteral("dashboard"), filters);

    const DashboardDataManager store(read_tool_file(env, QStringLiteral("dashboard.json")));

    if (section_in(section, {"all", "server", "servers"})) {
        // Narrowing takes two steps: scoped holds the keyword matches, listed those that are also
        // in the country. With 10 servers, 6 keyword matches of which 2 have no country, and 3 in
        // the wanted country, the total is 10, scope 6, known 4, unknown 2 and count 3.
        const Json all = server_list(store, lang, env);
        Json scoped = Json::array();
        for (const Json& item : all) {
            if (keyword_matches(item, keyword))
                scoped.push_back(item);
        }
        Json listed = Json::array();
        Json unknowns = Json::array();
        int known = 0;
        for (const Json& item : scoped) {
            // Unknowns are collected before the country filter, because a server without a country
            // cannot match it and would otherwise vanish from the answer without a trace.
            const QString code = text_value(member_of(item, "country_code"));
            if (code.isEmpty())
                unknowns.push_back(member_of(item, "target"));
            else
                ++known;
            if (country.isEmpty() || code == country)
                listed.push_back(item);
        }
        Json servers = Json::array();
        for (const Json& item : listed) {
            // The limit shortens the shown list only. The counts below use listed, so 150 matches
            // with a limit of 100 give 100 servers and a server_count of 150.
            if (static_cast<int>(servers.size()) >= limit)
                break;
            servers.push_back(item);
        }
        result["servers"] = std::move(servers);
        // The reference is taken after "servers" is added to result and last used before
        // "unknowns" is, so no new key enters result while it is in use.
        Json& computed = result["computed"];
        computed["server_count"] = listed.size();
        computed["server_match_count"] = listed.size();
        computed["server_scope_count"] = scoped.size();
        computed["server_total_count"] = all.size();
        computed["server_known_country_count"] = known;
        computed["server_unknown_count"] = static_cast<int>(scoped.size()) - known;
        computed["server_country_filter"] = s(country);
        computed["servers_by_country"] = count_by_key(listed, "country_code");
        computed["servers_by_country_all"] = count_by_key(scoped, "country_code");
        result["unknowns"] = std::move(unknowns);
    }

    if (section_in(section, {"all", "events", "calendar", "schedule"})) {
        Json events = Json::array();
        int matched = 0;
        for (const ScheduleEvent& event : store.get_schedule_events()) {
            const Json item = schedule_item(event);
            if (!keyword_matches(item, keyword))
                continue;
            // Counted before the limit is checked, so schedule_count covers the matches that are
            // not shown as well.
            ++matched;
            if (static_cast<int>(events.size()) < limit)
                events.push_back(item);
        }
        result["schedule_events"] = std::move(events);
        result["computed"]["schedule_count"] = matched;
    }

    if (section_in(section, {"all", "rate", "rates", "exchange"}))
        result["rates"] = rates_snapshot(env);

    if (section_in(section, {"all", "clock", "world_clock"}))
        result["world_clock"] = world_clock_snapshot(env);

    if (section_in(section, {"all", "settings"})) {
        Json settings = Json::object();
        Json currencies = Json::array();
        for (const QString& code : store.get_mini_rate_currencies())
            currencies.push_back(s(code));
        settings["mini_rate_currencies"] = std::move(currencies);
        Json amounts = Json::object();
        const QMap<QString, QString> stored_amounts = store.get_mini_rate_amounts();
        for (auto it = stored_amounts.begin(); it != stored_amounts.end(); ++it)
            amounts[s(it.key())] = s(it.value());
        settings["mini_rate_amounts"] = std::move(amounts);
        settings["settlement_currency"] = s(store.get_settlement_currency());
        Json targets = Json::array();
        for (const QString& target : store.get_ping_targets()) {
            if (static_cast<int>(targets.size()) >= limit)
                break;
            targets.push_back(s(target));
        }
        settings["ping_targets"] = std::move(targets);
        settings["ai_chat"] = safe_ai_chat_settings(store.get_ai_chat_settings());
        result["settings"] = std::move(settings);
    }

    // Computed from the result itself, so a new section has to be filled in above this line to be
    // seen by count_rule.
    result["count"] = count_rule(result);
    result["computed"]["today"] = s(today.toString(Qt::ISODate));
    return result;
}

Json resolve_server_country(const Json& params, const QString& lang, const ReadToolEnv& env)
{
    QStringList targets;
    const Json& raw_targets = member_of(params, "targets");
    // A single target may come as plain text instead of an array. Empty entries of an array are
    // dropped, and when no target is left, the servers found by server_list are used.
    if (raw_targets.is_string()) {
        targets << QString::fromStdString(raw_targets.get<std::string>());
    } else if (raw_targets.is_array()) {
        for (const Json& entry : raw_targets) {
            const QString target = text_value(entry);
            if (!target.isEmpty())
                targets << target;
        }
    }
    const bool allow_network = loose_truth(member_of(params, "allow_network"));

    const DashboardDataManager store(read_tool_file(env, QStringLiteral("dashboard.json")));
    const QMap<QString, QString> cache = store.get_server_country_cache();
    const Json servers = server_list(store, lang, env);
    QHash<QString, Json> by_target;
    // QHash has no dependable order, so this list keeps the order of server_list for the default
    // case.
    QStringList known_targets;
    for (const Json& item : servers) {
        const QString target = trim_unicode(text_value(member_of(item, "target")));
        if (target.isEmpty() || by_target.contains(target))
            continue;
        by_target.insert(target, item);
        known_targets << target;
    }
    if (targets.isEmpty())
        targets = known_targets;

    Json items = Json::array();
    Json unknowns = Json::array();
    // The loop stops at the maximum, which also bounds the number of network lookups. The filters
    // below still repeat the full list of targets.
    for (qsizetype i = 0; i < targets.size() && i < RESOLVE_SERVER_COUNTRY_MAX_TARGETS; ++i) {
        const QString& target = targets.at(i);
        const auto known = by_target.constFind(trim_unicode(target));
        QString code;
        QString source;
        if (known == by_target.constEnd()) {
            // Only the user's own servers are looked up; a host named by the
            // model alone is never resolved.
            source = QStringLiteral("not_monitored");
        } else {
            const Json& item = *known;
            const QString hint = join_nonempty({text_value(member_of(item, "note")),
                text_value(member_of(item, "name")), text_value(member_of(item, "provider"))});
            // The cache and the hint are tried first. The network is used only when they give
            // nothing and the caller allowed it; if that finds nothing either, source changes from
            // "network" to "unknown".
            code = country_of(trim_unicode(target), hint, cache);
            source = QStringLiteral("cache_or_hint");
            if (code.isEmpty() && allow_network) {
                code = _resolve_target_country_code(trim_unicode(target), hint);
                source = QStringLiteral("network");
            }
            if (code.isEmpty())
                source = QStringLiteral("unknown");
        }
        if (code.isEmpty())
            unknowns.push_back(s(target));
        Json entry = Json::object();
        entry["target"] = s(target);
        put_country(entry, code, lang);
        entry["source"] = s(source);
        items.push_back(std::move(entry));
    }

    Json filters = Json::object();
    Json all_targets = Json::array();
    for (const QString& target : targets)
        all_targets.push_back(s(target));
    filters["targets"] = std::move(all_targets);
    filters["allow_network"] = allow_network;
    Json result = read_result(QStringLiteral("server_country"), filters);
    // The size and the grouping are taken before items is moved into the result, since its content
    // cannot be relied on after the move.
    result["count"] = items.size();
    result["computed"]["by_country"] = count_by_key(items, "country_code");
    result["items"] = std::move(items);
    result["unknowns"] = std::move(unknowns);
    return result;
}

// The question must contain a server word, a counting or listing word and a country. Words are
// matched as substrings, so "country" also satisfies "count". "What is a server" has the first two
// but names no country, so it does not qualify.
bool asks_server_count_by_country(const QString& prompt)
{
    const QString folded = case_fold(prompt);
    static const QStringList server_words
        = {QStringLiteral("服务器"), QStringLiteral("server"), QStringLiteral("vps"), QStringLiteral("节点")};
    static const QStringList count_words = {
        QStringLiteral("多少"),
        QStringLiteral("几个"),
        QStringLiteral("几台"),
        QStringLiteral("统计"),
        QStringLiteral("都是"),
        QStringLiteral("都有"),
        QStringLiteral("哪些"),
        QStringLiteral("哪几个"),
        QStringLiteral("哪几台"),
        QStringLiteral("列表"),
        QStringLiteral("明细"),
        QStringLiteral("分别"),
        QStringLiteral("具体"),
        QStringLiteral("how many"),
        QStringLiteral("count"),
        QStringLiteral("which"),
        QStringLiteral("what"),
        QStringLiteral("who"),
        QStringLiteral("list"),
    };
    auto any_of = [&folded](const QStringList& words) {
        for (const QString& word : words) {
            if (folded.contains(word))
                return true;
        }
        return false;
    };
    return any_of(server_words) && any_of(count_words) && !country_from_text(prompt).isEmpty();
}

// Adds a sentence about servers of unknown country to a reply that counts servers by country
// without mentioning them. In the other cases the reply comes back trimmed and otherwise
// unchanged.
QString server_country_check(const QString& text, const QString& prompt, const Json& results, const QString& lang)
{
    const QString trimmed = trim_unicode(text);
    if (trimmed.isEmpty() || !asks_server_count_by_country(prompt))
        return trimmed;
    const QString folded = case_fold(trimmed);
    // A reply that already uses one of these words is taken to have dealt with the unknown
    // servers, and a further remark would repeat it.
    for (const char* word : {"未知", "无法判断", "unknown", "unclassified", "uncertain"}) {
        if (folded.contains(QString::fromUtf8(word)))
            return trimmed;
    }
    // The same servers can be reported under several keys and by several results, so the largest
    // value is kept instead of a sum: a server_unknown_count of 2 and two entries in unknowns give
    // 2, not 4.
    int unknown = 0;
    if (results.is_array()) {
        for (const Json& result : results) {
            if (!result.is_object())
                continue;
            const Json& computed = member_of(result, "computed");
            for (const char* key : {"server_unknown_count", "unknown_server_count"}) {
                bool ok = false;
                const int value = whole_number(member_of(computed, key), &ok);
                if (ok)
                    unknown = std::max(unknown, value);
            }
            // query_dashboard writes the first key, resolve_server_country the second. The "_all"
            // grouping is read because "servers_by_country" has already been narrowed to the
            // requested country and would hide the unknown ones.
            const Json* by_country = &member_of(computed, "servers_by_country_all");
            if (!by_country->is_object() || by_country->empty())
                by_country = &member_of(computed, "by_country");
            bool ok = false;
            const int value = whole_number(member_of(*by_country, "unknown"), &ok);
            if (ok)
                unknown = std::max(unknown, value);
            const Json& unknowns = member_of(result, "unknowns");
            if (unknowns.is_array())
                unknown = std::max(unknown, static_cast<int>(unknowns.size()));
        }
    }
    if (unknown <= 0)
        return trimmed;
    const QString label = _country_label(country_from_text(prompt), lang);
    // Languages other than zh get the English sentence, with the country label still requested for
    // lang.
    if (lang == u"zh")
        return trimmed + QStringLiteral("\n另有 %1 台服务器国家未知，无法判断是否属于%2。").arg(unknown).arg(label);
    return trimmed
        + QStringLiteral("\n%1 server(s) have unknown country, so I cannot tell whether they belong to %2.")
              .arg(unknown)
              .arg(label);
}

}  // namespace zorv
