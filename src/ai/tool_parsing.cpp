/*
 * Turns reply text into typed write tools and writes such tools back as JSON. parse_tool_envelope
 * lets _extract_payload find the one JSON object in the text, then passes each entry of its list
 * to _parse_tool_call, which settles the kind, by inference if the entry names none, and fills the
 * matching tool through the coercion helpers. An entry that lacks what its kind needs is dropped
 * without stopping the others. strip_tool_envelope_text uses the same search to get the text meant
 * for the user, and serialize_tool_envelope goes the opposite way. The functions keep no state
 * between calls; what they share is the rule that null, missing and unreadable values turn into
 * fallbacks or empty optionals instead of errors.
 */
#include "ai/tool_parsing.h"

#include "compat/money_amount.h"
#include "compat/number_text.h"
#include "compat/text_util.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zorv {

namespace {

// A missing key, an explicit null and a parent that is no object all come back as null, so the
// coercion helpers need one test for "not given". Code that must tell a missing key from a null
// one has to ask has_key.
Json member(const Json& object, const char* key)
{
    if (!object.is_object())
        return Json(nullptr);
    const auto it = object.find(key);
    return it == object.end() ? Json(nullptr) : *it;
}

bool has_key(const Json& object, const char* key)
{
    return object.is_object() && object.contains(key);
}

// "A or B": the first value that is present and not empty; else the last one read.
Json first_of(const Json& object, std::initializer_list<const char*> keys)
{
    // Holding on to the last value read means that a 0, false or empty text under the final key
    // still reaches the coercion helper instead of turning into null.
    Json last(nullptr);
    for (const char* key : keys) {
        last = member(object, key);
        if (loose_truth(last))
            return last;
    }
    return last;
}

// "A or B" across two objects: the entry's keys, then the source's.
Json first_of_both(const Json& entry, const Json& source, std::initializer_list<const char*> keys)
{
    const Json value = first_of(entry, keys);
    if (loose_truth(value))
        return value;
    return first_of(source, keys);
}

// "A, else B": A when the key is present at all.
Json else_of(const Json& object, const char* a, const char* b)
{
    // Switches need this form: with first_of, an explicit false under the main key would count as
    // empty and the alias would be read in its place.
    return has_key(object, a) ? member(object, a) : member(object, b);
}

QString lower(const Json& value, const QString& fallback = {})
{
    // The fallback stands in for null alone, so a blank string stays empty here; callers that want
    // a default for blank text too use lower_or.
    return _str(value, fallback).toLower();
}

QString upper(const Json& value)
{
    return _str(value).toUpper();
}

// Lower-cased text with `fallback` for null and for the empty text.
QString lower_or(const Json& value, const QString& fallback)
{
    const QString text = lower(value, fallback);
    return text.isEmpty() ? fallback : text;
}

}  // namespace

// ---- coercion -------------------------------------------------------------

QString _str(const Json& value, const QString& fallback)
{
    // Trimming happens here, so callers can test for blank text with isEmpty(). The fallback
    // covers null alone: a string of spaces gives an empty text, not the fallback.
    switch (value.type()) {
    case Json::value_t::null:
        return fallback;
    case Json::value_t::string:
        return trim_unicode(QString::fromStdString(value.get<std::string>()));
    case Json::value_t::boolean:
        // The capitalised words still work for switches, because _bool lower-cases the text before
        // it compares.
        return value.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    case Json::value_t::number_integer:
        return QString::number(value.get<long long>());
    case Json::value_t::number_unsigned:
        return QString::number(value.get<unsigned long long>());
    case Json::value_t::number_float:
        return QString::fromStdString(real_to_text(value.get<double>()));
    default:
        // Arrays and objects become their one-line JSON text, so a nested value in a text field is
        // kept in readable form and doesn't raise an error.
        return trim_unicode(QString::fromStdString(dump_json(value, JsonStyle::Line)));
    }
}

// Booleans count as 1 and 0, strings go through parse_number, and null, arrays and objects give
// the fallback. The fallback itself is returned unchecked, which lets _optional_float pass NaN as
// a marker for "unreadable".
double _float(const Json& value, double fallback)
{
    double result = fallback;
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>() ? 1.0 : 0.0;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        result = value.get<double>();
        break;
    case Json::value_t::string: {
        const auto parsed = parse_number(QString::fromStdString(value.get<std::string>()));
        if (!parsed)
            return fallback;
        result = *parsed;
        break;
    }
    default:
        return fallback;
    }
    // A number or a parsed text that is infinite or NaN must not get into a tool, so it is swapped
    // for the fallback here.
    return std::isfinite(result) ? result : fallback;
}

namespace {
// Nothing is clamped: a value outside the int range counts as unreadable, so 3000000000 gives no
// value and _int then returns its fallback.
std::optional<int> int_value(const Json& value)
{
    // A double holds both int limits exactly, so one pair serves the checks below. A huge long
    // long may be rounded when compared, but not by enough to bring it back into range.
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer: {
        const long long number = value.get<long long>();
        if (number >= lo && number <= hi)
            return static_cast<int>(number);
        return std::nullopt;
    }
    case Json::value_t::number_unsigned: {
        // An unsigned number has no lower limit to check; the upper limit is cast so that the
        // comparison stays between unsigned integers.
        const unsigned long long number = value.get<unsigned long long>();
        if (number <= static_cast<unsigned long long>(hi))
            return static_cast<int>(number);
        return std::nullopt;
    }
    case Json::value_t::number_float: {
        // Cuts toward zero, so 3.9 gives 3 and -3.9 gives -3. The range test has to come before
        // the cast, since casting a double that doesn't fit into an int is undefined behaviour.
        const double number = std::trunc(value.get<double>());
        if (std::isfinite(number) && number >= lo && number <= hi)
            return static_cast<int>(number);
        return std::nullopt;
    }
    case Json::value_t::string: {
        const auto parsed = parse_integer(QString::fromStdString(value.get<std::string>()));
        if (parsed && *parsed >= lo && *parsed <= hi)
            return static_cast<int>(*parsed);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}
}  // namespace

int _int(const Json& value, int fallback)
{
    return int_value(value).value_or(fallback);
}

bool _bool(const Json& value, bool fallback)
{
    if (value.is_boolean())
        return value.get<bool>();
    // Going through text lets the numbers 1 and 0 work like the strings "1" and "0". Other values,
    // such as 2, null or "maybe", end at the fallback.
    const QString text = _str(value).toLower();
    if (text == u"1" || text == u"on" || text == u"yes" || text == u"true")
        return true;
    if (text == u"0" || text == u"no" || text == u"off" || text == u"false")
        return false;
    return fallback;
}

namespace {
bool is_unset(const Json& value)
{
    // Only null and the truly empty string count as not given; a string of spaces is passed on to
    // the reader of the wanted type.
    return value.is_null() || (value.is_string() && value.get<std::string>().empty());
}
}  // namespace

std::optional<bool> _optional_bool(const Json& value)
{
    if (is_unset(value))
        return std::nullopt;
    // A value that is given but not recognised becomes false, not "not given", so "maybe" yields a
    // set optional holding false.
    return _bool(value, false);
}

std::optional<int> _optional_int(const Json& value)
{
    if (is_unset(value))
        return std::nullopt;
    // Text that is no integer and numbers out of range also give an empty optional, so a caller
    // can't tell them from a missing value.
    return int_value(value);
}

std::optional<double> _optional_float(const Json& value)
{
    if (is_unset(value))
        return std::nullopt;
    // NaN works as the marker because _float replaces non-finite input by the fallback: a NaN
    // result can therefore only be the fallback itself. An ordinary marker such as 0 or -1 would
    // clash with real values.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double result = _float(value, nan);
    if (std::isnan(result))
        return std::nullopt;
    return result;
}

// Differs from _float in how it reads strings: they go to amount_text_value, the reader for money,
// instead of parse_number. Booleans, null, arrays and objects still take the _float path.
double _amount(const Json& value, double fallback)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return std::isnan(value.get<double>()) ? fallback : value.get<double>();
    case Json::value_t::string:
        return amount_text_value(QString::fromStdString(value.get<std::string>())).value_or(fallback);
    default:
        return _float(value, fallback);
    }
}

namespace {

// The amount text of an entry that is written like a number but is none
// the ledger could take without a guess ("15,5", "1.000,50"), else empty.
QString unplain_amount_text(const Json& value)
{
    if (!value.is_string())
        return {};
    const QString text = QString::fromStdString(value.get<std::string>());
    return is_unplain_amount_text(text) ? trim_unicode(text) : QString();
}

}  // namespace

std::optional<double> _optional_amount(const Json& value)
{
    if (is_unset(value))
        return std::nullopt;
    // Same marker as in _optional_float: an amount text that can't be read gives no amount, while
    // a written 0 stays a real 0. Updates depend on this difference.
    const double result = _amount(value, std::numeric_limits<double>::quiet_NaN());
    if (std::isnan(result))
        return std::nullopt;
    return result;
}

// A value that isn't an object gives the same empty map as a missing one, which parse_app_settings
// reads as "no change". Keys are trimmed and blank ones skipped; a value that is no clear yes or
// no is stored as false.
ToolBoolMap _bool_dict(const Json& value)
{
    ToolBoolMap map;
    if (!value.is_object())
        return map;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const QString key = trim_unicode(QString::fromStdString(it.key()));
        if (!key.isEmpty())
            tool_map_set(map, key, _bool(it.value(), false));
    }
    return map;
}

// Keeps order and duplicates but drops null and blank elements: [" a ", null, 5] gives "a" and
// "5".
QStringList _str_list(const Json& value)
{
    QStringList list;
    if (!value.is_array())
        return list;
    for (const Json& element : value) {
        const QString text = _str(element);
        if (!text.isEmpty())
            list.append(text);
    }
    return list;
}

// ---- finding the object ---------------------------------------------------

namespace {

std::optional<Json> read_object(std::string_view text)
{
    // The depth limit bounds nesting in text that comes from outside. Valid JSON that is an array
    // or a plain value is refused as well, since an envelope has to be an object.
    JsonReadOptions options;
    options.max_depth = MAX_ENVELOPE_JSON_DEPTH;
    auto parsed = parse_json(text, options);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

// One fenced block: three backticks, an optional "json" label, the shortest
// content up to the next three backticks.
struct FencedBlock
{
    qsizetype start = 0;  // the opening backticks
    qsizetype end = 0;  // just behind the closing backticks
    qsizetype content_start = 0;
    qsizetype content_end = 0;
};

// Every fenced block in order, found in one pass: a block ends at the first
// three backticks after its opening ones (and label), and the next block is
// looked for behind it. An opening without a closing ends the search, since
// no later opening could find one either.
QList<FencedBlock> fenced_blocks(QStringView text)
{
    static constexpr QStringView fence = u"```";
    QList<FencedBlock> blocks;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf(fence, from);
        if (open < 0)
            break;
        // In "a ```json{}``` b" the opening is at 2, the content starts at 5 and moves to 9 past
        // the label, the closing is at 11 and the block ends at 14. The label must be skipped
        // before the closing is searched, or it would be parsed as part of the JSON.
        qsizetype content = open + fence.size();
        if (text.mid(content, 4).compare(u"json", Qt::CaseInsensitive) == 0)
            content += 4;
        const qsizetype close = text.indexOf(fence, content);
        if (close < 0)
            break;
        blocks.append({open, close + fence.size(), content, close});
        from = close + fence.size();
    }
    return blocks;
}

// The only opening brace whose object can run to the last character of
// `bytes` (which is a closing brace), or npos.
//
// Inside a JSON object a quote delimits a string exactly when an even run of
// backslashes stands before it, and no backslash stands outside strings, so
// which quotes delimit is the same for every opening brace; only whether a
// position lies inside a string depends on the brace (the parity of the
// delimiting quotes since it). One pass keeps a stack of open braces for each
// parity; the closing brace at the end pops one opening brace of its parity,
// and that one is the only candidate worth parsing: every other opening brace
// fails to parse as an object reaching the end, so the choice is the one that
// trying them all from the last one would make.
std::size_t brace_closed_by_last(std::string_view bytes)
{
    // In `x {"a":{}}` the braces at 2 and 7 are both pushed with parity 0. The closing brace at 8
    // pops 7, the one at 9 pops 2, and 2 is the answer. Scanning bytes is sound for UTF-8, as no
    // byte of a multi-byte character equals an ASCII one.
    std::vector<std::size_t> open[2];
    int parity = 0;
    std::size_t backslashes = 0;
    std::size_t found = std::string_view::npos;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\\') {
            ++backslashes;
            // Skips the reset at the end of the loop, so a run of backslashes keeps counting until
            // the next other character has been judged by it.
            continue;
        }
        // After one backslash the quote is escaped and the parity stays; after two, the
        // backslashes escape each other and the quote delimits a string.
        if (c == '"' && backslashes % 2 == 0) {
            parity ^= 1;
        } else if (c == '{') {
            open[parity].push_back(i);
        } else if (c == '}' && !open[parity].empty()) {
            found = open[parity].back();
            open[parity].pop_back();
        } else if (c == '}') {
            // A closing brace without a partner clears the earlier match; otherwise a stale
            // position would be returned when this brace is the last character. In `{"a}"}` the
            // brace inside the string clears `found`, and the final one then sets it to 0.
            found = std::string_view::npos;
        }
        backslashes = 0;
    }
    // `found` is the brace closed by the last closing brace seen; it counts
    // only when that brace is the last character.
    return found;
}

}  // namespace

// Returns the text that goes with the envelope and the envelope itself. Without an object, the
// first part is the whole trimmed reply. With one, it is the object's message if the reply is
// nothing but JSON, else the text before the object, which may be empty.
std::pair<QString, std::optional<Json>> _extract_payload(const QString& raw)
{
    const QString text = trim_unicode(raw);
    if (text.isEmpty())
        return {QString(), std::nullopt};

    const std::string bytes = text.toStdString();
    if (auto whole = read_object(bytes))
        return {_str(member(*whole, "message")), std::move(whole)};

    // The limit covers the search for an embedded object; a reply that is JSON as a whole has been
    // accepted above whatever its length.
    if (text.size() > MAX_ENVELOPE_SEARCH_CHARS)
        return {text, std::nullopt};

    // The first block that holds an object wins, and blocks with other content, such as code
    // samples, are passed over. The text before the winning block is kept, including those earlier
    // blocks, while what follows it is left out.
    for (const FencedBlock& block : fenced_blocks(text)) {
        const QString content
            = trim_unicode(QStringView(text).mid(block.content_start, block.content_end - block.content_start));
        if (content.isEmpty())
            continue;
        if (auto object = read_object(content.toStdString()))
            return {trim_unicode(QStringView(text).left(block.start)), std::move(object)};
    }

    // An object that runs to the end of the reply: it has to close on the last
    // character, and only the brace that character closes can open it.
    if (!bytes.empty() && bytes.back() == '}') {
        // The view points into `bytes`, and `pos` counts bytes, not QString characters. That is
        // why the leading text is rebuilt from the UTF-8 bytes below: cutting `text` at `pos`
        // would go wrong as soon as a non-ASCII character came first.
        const std::string_view view(bytes);
        const std::size_t pos = brace_closed_by_last(view);
        if (pos != std::string_view::npos) {
            // The brace is merely a candidate: text such as "use {x}" gets this far too and is
            // turned down by the parser, so the reply then counts as plain text.
            if (auto object = read_object(view.substr(pos))) {
                const QString before = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(pos));
                return {trim_unicode(before), std::move(object)};
            }
        }
    }
    return {text, std::nullopt};
}

// Gives the text to show for a reply. Text found by _extract_payload comes before the message
// inside the object; a reply without an envelope loses its fenced blocks and keeps the prose
// around them.
QString strip_tool_envelope_text(const QString& raw)
{
    const QString text = trim_unicode(raw);
    if (text.isEmpty())
        return QString();
    const auto [found, object] = _extract_payload(text);
    if (object) {
        if (!found.isEmpty())
            return found;
        const QString message = _str(member(*object, "message"));
        const QString folded = case_fold(message);
        if (folded == u"ok" || folded == u"done" || folded == u"success")
            return QString();
        return message;
    }
    // Follows the limit in _extract_payload: a very long reply is returned as it is, without a
    // search for fences.
    if (text.size() > MAX_ENVELOPE_SEARCH_CHARS)
        return text;
    QString rest;
    qsizetype kept_from = 0;
    for (const FencedBlock& block : fenced_blocks(text)) {
        // Copies the stretch between the last block and this one, then jumps behind this one; the
        // line after the loop adds the tail. "Hi ```x``` there" is joined from "Hi " and " there".
        rest += QStringView(text).mid(kept_from, block.start - kept_from);
        kept_from = block.end;
    }
    rest += QStringView(text).mid(kept_from);
    rest = trim_unicode(rest);
    // A reply made up of nothing but fenced blocks would come out empty, so it is shown whole
    // instead.
    return rest.isEmpty() ? text : rest;
}

// ---- entries --------------------------------------------------------------

namespace {

// Settings are partial updates: an empty optional, text, list or map means "not mentioned".
// Optionals keep an explicit false or 0 apart from silence, so {"stay_on_top": false} is a real
// request.
std::optional<ToolCall> parse_app_settings(const Json& e)
{
    UpdateAppSettingsTool t;
    t.launch_on_startup = _optional_bool(member(e, "launch_on_startup"));
    t.minimize_to_tray_on_close = _optional_bool(else_of(e, "minimize_to_tray_on_close", "close_to_tray"));
    t.language = lower(first_of(e, {"language", "language_code"}));
    t.refresh_interval_minutes = _optional_int(member(e, "refresh_interval_minutes"));
    t.rate_source = lower(first_of(e, {"rate_source", "rate_source_id"}));
    t.decimal_places = _optional_int(member(e, "decimal_places"));
    t.settlement_currency = upper(member(e, "settlement_currency"));
    t.stay_on_top = _optional_bool(member(e, "stay_on_top"));
    t.toggle_hotkey_enabled = _optional_bool(member(e, "toggle_hotkey_enabled"));
    t.toggle_hotkey = _str(first_of(e, {"toggle_hotkey", "hotkey"}));
    t.add_currency = upper(first_of(e, {"add_currency", "currency"}));
    t.world_clock_use_12h = _optional_bool(else_of(e, "world_clock_use_12h", "use_12h"));
    t.add_clock_city = lower(first_of(e, {"add_clock_city", "clock_city"}));
    t.remove_clock_city = lower(member(e, "remove_clock_city"));
    t.title_tab_visibility
        = _bool_dict(first_of(e, {"title_tab_visibility", "title_tabs_visibility", "tab_visibility"}));
    t.title_tab_order = _str_list(first_of(e, {"title_tab_order", "tab_order"}));
    t.active_tab = lower(member(e, "active_tab"));
    t.dashboard_visibility = _bool_dict(member(e, "dashboard_visibility"));
    t.clear_wise_token = _optional_bool(member(e, "clear_wise_token"));

    // An entry that sets nothing gives no tool. Each field read above has to appear in this test;
    // a new one left out here would be lost whenever it is the sole setting in an entry.
    const bool any = t.launch_on_startup || t.minimize_to_tray_on_close || !t.language.isEmpty()
        || t.refresh_interval_minutes || !t.rate_source.isEmpty() || t.decimal_places
        || !t.settlement_currency.isEmpty() || t.stay_on_top || t.toggle_hotkey_enabled || !t.toggle_hotkey.isEmpty()
        || !t.add_currency.isEmpty() || t.world_clock_use_12h || !t.add_clock_city.isEmpty()
        || !t.remove_clock_city.isEmpty() || !t.title_tab_visibility.empty() || !t.title_tab_order.isEmpty()
        || !t.active_tab.isEmpty() || !t.dashboard_visibility.empty() || t.clear_wise_token;
    if (!any)
        return std::nullopt;
    return t;
}

// A list under `key`: missing gives an empty list, anything but a list nothing.
std::optional<QStringList> list_member(const Json& e, const char* key)
{
    if (!has_key(e, key))
        return QStringList();
    const Json value = member(e, key);
    // An explicit null is refused like a wrong type; only an absent key leads to the empty list.
    if (!value.is_array())
        return std::nullopt;
    return _str_list(value);
}

// Guesses the kind from the fields present, and the first match wins, so the order matters. A
// server entry may also carry a name and a currency and would pass for a subscription if that test
// ran first. {"name":"X","amount":5} gives "add"; an entry that fits nothing gives an empty text.
QString infer_kind(const Json& entry, const Json& source)
{
    if (!_str(member(entry, "target")).isEmpty()
        && (has_key(entry, "billing_amount") || has_key(entry, "billing_cycle") || has_key(entry, "monitor_enabled")
            || has_key(entry, "provider")))
        return QStringLiteral("add_server");
    if (!_str(member(source, "name")).isEmpty()
        && (has_key(source, "amount") || has_key(source, "category") || has_key(source, "billing_type")
            || has_key(source, "currency")))
        return QStringLiteral("add");
    const auto entry_or_source = [&](const char* key) {
        const QString own = _str(member(entry, key));
        return own.isEmpty() ? _str(member(source, key)) : own;
    };
    if (!entry_or_source("date").isEmpty() && !entry_or_source("note").isEmpty())
        return QStringLiteral("add_schedule_event");
    if (member(entry, "currencies").is_array())
        return QStringLiteral("set_mini_rate_currencies");
    if (member(entry, "amounts").is_object())
        return QStringLiteral("set_mini_rate_amounts");
    if (member(entry, "targets").is_array())
        return QStringLiteral("set_ping_targets");
    // A single known setting name is enough, even with a null value, because the test is for
    // presence. Whether the entry really changes something is left to parse_app_settings.
    for (const QString& name : APP_SETTING_FIELD_NAMES) {
        if (has_key(entry, name.toStdString().c_str()))
            return QStringLiteral("update_app_settings");
    }
    if (!_str(member(entry, "title")).isEmpty()
        && (has_key(entry, "text") || has_key(entry, "text_en") || has_key(entry, "textEn") || has_key(entry, "image")
            || has_key(entry, "image_path")))
        return QStringLiteral("add_prompt");
    return QString();
}

}  // namespace

std::optional<ToolCall> _parse_tool_call(const Json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    const Json& e = entry;
    QString kind = lower(first_of(e, {"tool", "kind", "operation"}));
    const Json item = member(e, "item");
    // Fields may sit in a nested "item" or directly in the entry. An empty item counts as none, so
    // the flat fields are still found. Both branches are lvalues of the same type, so `s` refers
    // to one of them and makes no copy.
    const Json& s = item.is_object() && !item.empty() ? item : e;
    if (kind.isEmpty())
        kind = infer_kind(e, s);
    if (kind.isEmpty())
        return std::nullopt;

    // Settings are read from the entry itself; a nested item plays no part here.
    if (kind == u"update_app_settings")
        return parse_app_settings(e);

    if (kind == u"add_prompt_category") {
        AddPromptCategoryTool t;
        t.name = _str(first_of(e, {"name", "category"}));
        if (t.name.isEmpty())
            return std::nullopt;
        return t;
    }
    if (kind == u"delete_prompt_category") {
        DeletePromptCategoryTool t;
        t.category_id = _str(first_of(e, {"category_id", "categoryId", "id"}));
        t.name = _str(first_of(e, {"name", "category"}));
        if (t.category_id.isEmpty() && t.name.isEmpty())
            return std::nullopt;
        return t;
    }
    if (kind == u"add_prompt") {
        AddPromptTool t;
        t.title = _str(first_of_both(e, s, {"title"}));
        t.text = _str(first_of_both(e, s, {"text"}));
        t.text_en = _str(first_of_both(e, s, {"text_en", "textEn"}));
        if (t.title.isEmpty() && t.text.isEmpty() && t.text_en.isEmpty())
            return std::nullopt;
        // A prompt without a title is named after the first 40 code points of its text, or of the
        // English text if the main one is empty. Counting code points keeps a character outside
        // the basic plane from being split.
        if (t.title.isEmpty())
            t.title = cut_code_points(t.text.isEmpty() ? t.text_en : t.text, 40);
        t.category_id = _str(first_of_both(e, s, {"category_id", "categoryId"}));
        t.category = _str(first_of_both(e, s, {"category"}));
        t.image_path = _str(first_of_both(e, s, {"image_path", "image"}));
        t.is_favorite = _bool(else_of(e, "is_favorite", "isFavorite"), false);
        return t;
    }
    if (kind == u"update_prompt") {
        UpdatePromptTool t;
        t.prompt_id = _str(first_of(e, {"prompt_id", "id"}));
        // "title" does double duty: beside "match_title" it is the new title, beside "new_title"
        // it is the one to look for. {"title":"A","new_title":"B"} looks for A and sets B; a lone
        // "title" fills both fields with the same text.
        t.match_title = _str(first_of(e, {"match_title", "title"}));
        t.title = _str(first_of(e, {"new_title", "title"}));
        t.text = _str(first_of_both(e, s, {"text"}));
        t.text_en = _str(first_of_both(e, s, {"text_en", "textEn"}));
        t.category_id = _str(first_of(e, {"category_id", "categoryId"}));
        t.category = _str(member(e, "category"));
        t.image_path = _str(first_of(e, {"image_path", "image"}));
        t.is_favorite = _optional_bool(else_of(e, "is_favorite", "isFavorite"));
        return t;
    }
    if (kind == u"delete_prompt" || kind == u"toggle_prompt_favorite") {
        const QString prompt_id = _str(first_of(e, {"prompt_id", "id"}));
        const QString match_title = _str(first_of(e, {"match_title", "title"}));
        if (prompt_id.isEmpty() && match_title.isEmpty())
            return std::nullopt;
        if (kind == u"delete_prompt")
            return DeletePromptTool {.prompt_id = prompt_id, .match_title = match_title};
        // The first spelling present decides, even if it holds false. With none of them the
        // optional stays empty, so the tool carries no wanted state.
        const Json favorite = has_key(e, "favorite") ? member(e, "favorite") : else_of(e, "is_favorite", "isFavorite");
        return TogglePromptFavoriteTool {
            .prompt_id = prompt_id, .match_title = match_title, .favorite = _optional_bool(favorite)};
    }
    if (kind == u"add_server") {
        AddServerTool t;
        t.target = _str(member(e, "target"));
        if (!is_valid_server_target(t.target))
            return std::nullopt;
        t.provider = _str(member(e, "provider"));
        t.name = _str(member(e, "name"));
        // The name falls back to the provider and then to the target, so the server can be listed
        // even if the reply gave neither a name nor a provider.
        if (t.name.isEmpty())
            t.name = t.provider;
        if (t.name.isEmpty())
            t.name = t.target;
        // The amount is stored twice on purpose: as a number and, if it was written in a form like
        // "15,5", as the original text. The text stays empty for plain amounts, and tool_to_dict
        // relies on it to write the value back unchanged.
        t.billing_amount = _amount(member(e, "billing_amount"));
        t.billing_amount_text = unplain_amount_text(member(e, "billing_amount"));
        t.billing_cycle = lower_or(member(e, "billing_cycle"), QStringLiteral("yearly"));
        t.currency = upper(member(e, "currency"));
        t.note = _str(member(e, "note"));
        t.monitor_enabled = _bool(member(e, "monitor_enabled"), true);
        return t;
    }
    if (kind == u"add") {
        AddSubscriptionTool t;
        t.name = _str(member(s, "name"));
        if (t.name.isEmpty())
            return std::nullopt;
        // A new entry gets defaults for what is missing, here "cost" and "once". The "update"
        // branch must not do this, since there a default would overwrite a stored value.
        t.category = lower_or(member(s, "category"), QStringLiteral("cost"));
        t.billing_type = lower_or(member(s, "billing_type"), QStringLiteral("once"));
        t.amount = _amount(member(s, "amount"));
        t.amount_text = unplain_amount_text(member(s, "amount"));
        t.currency = upper(member(s, "currency"));
        t.start_date = _str(member(s, "start_date"));
        t.end_date = _str(member(s, "end_date"));
        t.day_of_month = _int(member(s, "day_of_month"));
        t.tag = _str(member(s, "tag"));
        t.notes = _str(member(s, "notes"));
        t.tax_rate = _float(member(s, "tax_rate"));
        // At least one month is kept: 0 or -3 gives 1, and so does a missing or unreadable value.
        t.installment_months = std::max(1, _int(member(s, "installment_months"), 1));
        t.interest_rate = _float(member(s, "interest_rate"));
        t.settled_at = _str(member(s, "settled_at"));
        t.expected_settlement_date = _str(member(s, "expected_settlement_date"));
        return t;
    }
    if (kind == u"update") {
        UpdateSubscriptionTool t;
        // The match fields come from the entry and the new values from the item, so "match_name"
        // picks the target while the item's "name" renames it. Empty texts and empty optionals
        // stand for fields that weren't given.
        t.match_id = _str(member(e, "match_id"));
        t.match_name = _str(member(e, "match_name"));
        t.name = _str(member(s, "name"));
        t.category = lower(member(s, "category"));
        t.billing_type = lower(member(s, "billing_type"));
        t.amount = _optional_amount(member(s, "amount"));
        t.amount_text = unplain_amount_text(member(s, "amount"));
        t.currency = upper(member(s, "currency"));
        t.start_date = _str(member(s, "start_date"));
        t.end_date = _str(member(s, "end_date"));
        t.day_of_month = _optional_int(member(s, "day_of_month"));
        t.tag = _str(member(s, "tag"));
        t.notes = _str(member(s, "notes"));
        t.tax_rate = _optional_float(member(s, "tax_rate"));
        t.installment_months = _optional_int(member(s, "installment_months"));
        t.interest_rate = _optional_float(member(s, "interest_rate"));
        t.settled_at = _str(member(s, "settled_at"));
        t.expected_settlement_date = _str(member(s, "expected_settlement_date"));
        return t;
    }
    if (kind == u"cancel" || kind == u"delete" || kind == u"uncancel" || kind == u"settle_income"
        || kind == u"mark_unsettled") {
        // These kinds share one struct, so the kind has to be stored in it; it is what tells them
        // apart later.
        return MatchOnlyTool {.kind = kind,
            .match_id = _str(member(e, "match_id")),
            .match_name = _str(member(e, "match_name")),
            .end_date = _str(member(e, "end_date"))};
    }
    if (kind == u"set_ping_targets") {
        // A missing "targets" key gives a tool with an empty list, while a value of another type
        // gives no tool, so a malformed list isn't mistaken for an empty one.
        auto targets = list_member(e, "targets");
        if (!targets)
            return std::nullopt;
        return SetPingTargetsTool {.targets = *targets};
    }
    if (kind == u"add_ping_target" || kind == u"remove_ping_target") {
        const QString target = _str(member(e, "target"));
        if (target.isEmpty())
            return std::nullopt;
        return PingTargetTool {.kind = kind, .target = target};
    }
    if (kind == u"set_mini_rate_currencies") {
        auto codes = list_member(e, "currencies");
        if (!codes)
            return std::nullopt;
        for (QString& code : *codes)
            code = code.toUpper();
        return SetMiniRateCurrenciesTool {.currencies = *codes};
    }
    if (kind == u"set_mini_rate_amounts") {
        const Json amounts = member(e, "amounts");
        if (!amounts.is_object())
            return std::nullopt;
        SetMiniRateAmountsTool t;
        for (auto it = amounts.begin(); it != amounts.end(); ++it) {
            // Codes are trimmed and upper-cased before they are stored, and the amounts stay text:
            // {" usd ": 100} becomes "USD" with "100".
            const QString code = trim_unicode(QString::fromStdString(it.key())).toUpper();
            if (!code.isEmpty())
                tool_map_set(t.amounts, code, _str(it.value()));
        }
        return t;
    }
    if (kind == u"add_schedule_event") {
        AddScheduleEventTool t;
        t.date = _str(member(e, "date"));
        t.note = _str(member(e, "note"));
        // A new event needs both a date and a note. An update below needs just the event id and
        // passes blank fields on as empty text.
        if (t.date.isEmpty() || t.note.isEmpty())
            return std::nullopt;
        t.detail = _str(member(e, "detail"));
        t.color = _str(member(e, "color"));
        return t;
    }
    if (kind == u"update_schedule_event") {
        UpdateScheduleEventTool t;
        t.event_id = _str(member(e, "event_id"));
        if (t.event_id.isEmpty())
            return std::nullopt;
        t.date = _str(member(e, "date"));
        t.note = _str(member(e, "note"));
        t.detail = _str(member(e, "detail"));
        t.color = _str(member(e, "color"));
        return t;
    }
    if (kind == u"remove_schedule_event") {
        RemoveScheduleEventTool t;
        t.event_id = _str(member(e, "event_id"));
        if (t.event_id.isEmpty())
            return std::nullopt;
        return t;
    }
    if (kind == u"create_transaction") {
        CreateTransactionTool t;
        t.direction = lower_or(member(s, "direction"), QStringLiteral("expense"));
        // The amount stays text, so no digits are lost to a double here. "0" replaces a missing or
        // null amount; a blank string stays empty.
        t.amount = _str(member(s, "amount"), QStringLiteral("0"));
        t.currency = upper(member(s, "currency"));
        t.date = _str(member(s, "date"));
        t.description = _str(member(s, "description"));
        t.counterparty = _str(member(s, "counterparty"));
        return t;
    }
    if (kind == u"undo_commit") {
        UndoCommitTool t;
        t.commit_id = _str(member(e, "commit_id"));
        if (t.commit_id.isEmpty())
            return std::nullopt;
        return t;
    }
    // An unknown kind gives no tool, which makes parse_tool_envelope skip the entry.
    return std::nullopt;
}

ParsedToolEnvelope parse_tool_envelope(const QString& raw)
{
    const auto [found, object] = _extract_payload(raw);
    if (!object)
        return ParsedToolEnvelope {found, {}};
    ParsedToolEnvelope envelope;
    // "actions" is read when "tools" is missing or no array. An empty "tools" array is accepted as
    // it is and doesn't lead to "actions".
    Json entries = member(*object, "tools");
    if (!entries.is_array())
        entries = member(*object, "actions");
    if (entries.is_array()) {
        // Good entries keep their order, and one that can't be read leaves no trace in the result,
        // so the list may be shorter than the one in the reply.
        for (const Json& entry : entries) {
            if (auto tool = _parse_tool_call(entry))
                envelope.tools.append(std::move(*tool));
        }
    }
    envelope.message = found.isEmpty() ? _str(member(*object, "message")) : found;
    return envelope;
}

// ---- writing --------------------------------------------------------------

Json tool_to_dict(const ToolCall& tool)
{
    Json map = Json::object();
    for_each_tool_field(tool, [&map](const QString& name, const auto& value) {
        // The kind is left out of the fields because it is written under "tool" below, the first
        // key that _parse_tool_call looks for when the dictionary is read again.
        if (name != u"kind")
            map[name.toStdString()] = tool_field_json(value);
    });
    // Written back as the reply wrote it, so that reading it again refuses it again.
    if (const auto [field, text] = unplain_amount_of(tool); !field.isEmpty())
        map[field.toStdString()] = text.toStdString();
    map["tool"] = tool_kind(tool).toStdString();
    return map;
}

QString serialize_tool_envelope(const QString& message, const ToolCalls& tools)
{
    Json envelope = Json::object();
    envelope["message"] = trim_unicode(message).toStdString();
    // Starting from an explicit array makes an envelope without tools hold [] and not null, which
    // parse_tool_envelope reads back as an empty list.
    Json list = Json::array();
    for (const ToolCall& tool : tools)
        list.push_back(tool_to_dict(tool));
    envelope["tools"] = std::move(list);
    return QString::fromStdString(dump_json(envelope, JsonStyle::Line));
}

}  // namespace zorv
