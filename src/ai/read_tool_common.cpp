/*
 * Resolves the data folder, opens the ledger in it, builds the common result shape and turns
 * loosely typed JSON and free text into limits, numbers, keywords and country codes. The folder
 * lookup feeds both file paths and ledger opening, so either one can create the folder or throw.
 * Malformed values fall back to a default instead of throwing, because the arguments come in loose
 * forms. Country words have two entries: one compares a whole filter value, the other searches a
 * sentence and hands a leftover two-letter word to the first. The static data is constant, so no
 * call changes what a later one sees.
 */
#include "ai/read_tool_common.h"

#include "ai/tool_parsing.h"
#include "compat/number_text.h"
#include "compat/text_util.h"
#include "core/data_folder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace zorv {

QString read_tool_data_dir(const ReadToolEnv& env)
{
    if (env.data_dir.isEmpty())
        return app_data_dir();
    // mkpath also succeeds when the folder already exists, so only a real failure throws. The
    // default folder above returns before this step.
    if (!QDir().mkpath(env.data_dir))
        throw DataFolderError("Cannot create the data folder " + env.data_dir.toStdString());
    return env.data_dir;
}

QString read_tool_file(const ReadToolEnv& env, const QString& name)
{
    // Asking for a path can already create the folder or throw, even if the file is never opened.
    return QDir(read_tool_data_dir(env)).filePath(name);
}

std::unique_ptr<LedgerReader> open_ledger(const ReadToolEnv& env)
{
    // The folder is resolved first, so a custom opener gets the final path and not an empty
    // data_dir.
    const QString folder = read_tool_data_dir(env);
    std::unique_ptr<LedgerReader> reader
        = env.open_ledger ? env.open_ledger(folder) : open_finance_ledger_reader(folder);
    // An opener may return null; turning that into an exception lets callers use the reader
    // without a check.
    if (!reader)
        throw std::runtime_error("The finance ledger could not be opened.");
    return reader;
}

LedgerScope::~LedgerScope()
{
    if (!reader_)
        return;
    // Destructors are noexcept by default, so an exception leaving close() would end the program,
    // also while another one is unwinding the stack.
    try {
        reader_->close();
    } catch (...) {
        // A failing close leaves nothing the caller could act on.
    }
}

Json read_result(const QString& source, const Json& filters)
{
    Json result = Json::object();
    result["source"] = source.toStdString();
    // Anything but an object is replaced by an empty one, so readers of the result can look up
    // filter members directly.
    result["filters"] = filters.is_object() ? filters : Json::object();
    result["count"] = 0;
    result["items"] = Json::array();
    result["computed"] = Json::object();
    result["unknowns"] = Json::array();
    return result;
}

Json read_error_result(const QString& source, const Json& filters, const QString& error)
{
    Json result = read_result(source, filters);
    result["error"] = error.toStdString();
    return result;
}

int limit_rule(const Json& value, int fallback, int maximum)
{
    // Stays empty for null, booleans, lists, objects and text that is no whole number; the
    // fallback then applies.
    std::optional<long long> number;
    if (value.is_number_integer()) {
        // An unsigned value above the signed maximum is capped before the cast. It would otherwise
        // turn negative and end up as limit 1 instead of the maximum.
        number = value.is_number_unsigned() ? static_cast<long long>(std::min<unsigned long long>(
                     value.get<unsigned long long>(), std::numeric_limits<long long>::max()))
                                            : value.get<long long>();
    } else if (value.is_number_float()) {
        const double real = value.get<double>();
        // NaN and infinity keep the fallback. The bound of 1e18 fits in a long long, since casting
        // a larger double is undefined; 2.9 gives 2.
        if (std::isfinite(real))
            number = static_cast<long long>(std::clamp(std::trunc(real), -1e18, 1e18));
    } else if (value.is_string()) {
        number = parse_integer(QString::fromStdString(value.get<std::string>()));
    }
    const long long chosen = number.value_or(fallback);
    // The fallback is clamped too: 500 with a maximum of 100 gives 100, and -5 gives 1. The
    // maximum must be at least 1, as std::clamp needs ordered bounds.
    return static_cast<int>(std::clamp<long long>(chosen, 1, maximum));
}

int count_rule(const Json& result)
{
    // The order matters: items comes last because read_result puts an empty items list in each
    // result, which would hide a named list. An empty list still counts as found, so empty plans
    // beside three items gives 0.
    static const char* const keys[]
        = {"servers", "schedule_events", "plans", "transactions", "accounts", "commits", "batches", "items"};
    if (!result.is_object())
        return 0;
    for (const char* key : keys) {
        const auto it = result.find(key);
        if (it != result.end() && it->is_array())
            return static_cast<int>(it->size());
    }
    return 0;
}

Json count_by_key(const Json& items, const char* field, const char* fallback_key)
{
    Json counts = Json::object();
    if (!items.is_array())
        return counts;
    for (const Json& item : items) {
        QString key = text_value(member_of(item, field));
        if (key.isEmpty())
            key = QString::fromUtf8(fallback_key);
        const std::string name = key.toStdString();
        // Each item adds one to exactly one key, so the counts add up to the length of the array.
        counts[name] = counts.value(name, 0) + 1;
    }
    return counts;
}

QString matching_text(const Json& item)
{
    return case_fold(QString::fromStdString(dump_json(item, JsonStyle::Line)));
}

bool keyword_matches(const Json& item, const QString& keyword)
{
    const QString needle = trim_unicode(keyword);
    if (needle.isEmpty())
        return true;
    return matching_text(item).contains(case_fold(needle));
}

bool keywords_match(const Json& item, const QStringList& keywords)
{
    if (keywords.isEmpty())
        return true;
    // Built once for the whole list, since it serializes and folds the complete item.
    const QString text = matching_text(item);
    for (const QString& keyword : keywords) {
        const QString needle = trim_unicode(keyword);
        // One blank keyword matches by itself, so a list of a blank and "abc" lets each item
        // through.
        if (needle.isEmpty() || text.contains(case_fold(needle)))
            return true;
    }
    return false;
}

QString text_value(const Json& value)
{
    return _str(value);
}

const Json& member_of(const Json& object, const char* key)
{
    // Gives the reference something lasting to point at when there is no member. A found member
    // lives inside the given object, so don't keep the result beyond that object's life.
    static const Json null_value;
    if (!object.is_object())
        return null_value;
    const auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

double number_from_text(const Json& value)
{
    QString text = value.is_null() ? QStringLiteral("0") : text_value(value);
    // Commas are dropped wherever they stand and so act only as grouping: "12,5" is read as 125.
    text.remove(QLatin1Char(','));
    text = trim_unicode(text);
    if (text.isEmpty())
        return 0.0;
    const std::optional<double> number = parse_number(text);
    // A NaN or infinity would spread through any sum it enters, so it becomes 0.
    return number && std::isfinite(*number) ? *number : 0.0;
}

std::optional<Json> read_json_object_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    JsonReadOptions options;
    options.allow_bom = true;
    std::optional<Json> value = parse_json(file.readAll(), options);
    // Broken JSON and a list at the top level look the same to the caller as a missing file.
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

// ---- country words ------------------------------------------------------

namespace {

// Names must be stored in lower case, because they are compared as they stand with text that is
// already folded or lowered.
struct CountryName
{
    const char* name;
    const char* code;
};

// In matching order: the first name found wins.
constexpr CountryName TEXT_COUNTRY_NAMES[] = {
    {"美国", "us"},
    {"美國", "us"},
    {"united states", "us"},
    {"usa", "us"},
    {"u.s.", "us"},
    {"america", "us"},
    {"日本", "jp"},
    {"japan", "jp"},
    {"新加坡", "sg"},
    {"singapore", "sg"},
    {"香港", "hk"},
    {"hong kong", "hk"},
    {"英国", "gb"},
    {"英國", "gb"},
    {"united kingdom", "gb"},
    {"uk", "gb"},
};

// Two-letter English words that are no country code when they stand in a sentence.
const QStringList& common_two_letter_words()
{
    // Some of these are also country codes, such as "in", "is" and "it". They are skipped only in
    // sentences; country_filter still accepts them as a value.
    static const QStringList words = {
        QStringLiteral("am"),
        QStringLiteral("an"),
        QStringLiteral("as"),
        QStringLiteral("at"),
        QStringLiteral("be"),
        QStringLiteral("by"),
        QStringLiteral("do"),
        QStringLiteral("go"),
        QStringLiteral("he"),
        QStringLiteral("hi"),
        QStringLiteral("if"),
        QStringLiteral("in"),
        QStringLiteral("is"),
        QStringLiteral("it"),
        QStringLiteral("me"),
        QStringLiteral("my"),
        QStringLiteral("no"),
        QStringLiteral("of"),
        QStringLiteral("oh"),
        QStringLiteral("ok"),
        QStringLiteral("on"),
        QStringLiteral("or"),
        QStringLiteral("so"),
        QStringLiteral("to"),
        QStringLiteral("up"),
        QStringLiteral("we"),
        QStringLiteral("vs"),
        QStringLiteral("eg"),
        QStringLiteral("ie"),
    };
    return words;
}

bool is_word_char(QChar c)
{
    // Combining marks count as part of a word, so a letter followed by a separate accent does not
    // look like a word end.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isMark();
}

bool is_ascii_name(const QString& name)
{
    for (QChar c : name) {
        if (c.unicode() > 0x7f)
            return false;
    }
    return true;
}

// A Latin name counts only as a word of its own; other names anywhere.
bool name_in(const QString& name, const QString& folded)
{
    // Chinese and Japanese put no spaces between words, so a boundary test would miss 日本 inside a
    // longer run of characters.
    if (!is_ascii_name(name))
        return folded.contains(name);
    qsizetype from = 0;
    while (true) {
        const qsizetype at = folded.indexOf(name, from);
        if (at < 0)
            return false;
        const qsizetype end = at + name.size();
        const bool starts = at == 0 || !is_word_char(folded.at(at - 1));
        // A name that ends in punctuation, such as "u.s.", closes itself and needs no boundary
        // after it. "usa" in "usage" fails here because "g" follows.
        const bool ends = end >= folded.size() || !is_word_char(folded.at(end)) || !name.back().isLetterOrNumber();
        if (starts && ends)
            return true;
        // A rejected hit does not end the search: in "ukulele uk" the hit at 0 fails and the one
        // at 8 counts.
        from = at + 1;
    }
}

}  // namespace

QString country_filter(const QString& value)
{
    const QString text = trim_unicode(value).toLower();
    if (text.isEmpty())
        return {};
    static const CountryName filters[] = {
        {"us", "us"},
        {"usa", "us"},
        {"u.s.", "us"},
        {"united states", "us"},
        {"america", "us"},
        {"美国", "us"},
        {"美國", "us"},
        {"日本", "jp"},
        {"japan", "jp"},
        {"新加坡", "sg"},
        {"singapore", "sg"},
        {"香港", "hk"},
        {"hong kong", "hk"},
        {"英国", "gb"},
        {"uk", "gb"},
    };
    // The table goes before the two-letter rule, so "uk" becomes "gb" instead of being returned
    // unchanged.
    for (const CountryName& entry : filters) {
        if (text == QString::fromUtf8(entry.name))
            return QString::fromUtf8(entry.code);
    }
    if (text.size() == 2 && text.at(0).isLetter() && text.at(1).isLetter())
        return text;
    return {};
}

QString country_from_text(const QString& text)
{
    const QString folded = case_fold(text);
    // Table order decides, not the position in the text: "japan or usa" gives "us".
    for (const CountryName& entry : TEXT_COUNTRY_NAMES) {
        if (name_in(QString::fromUtf8(entry.name), folded))
            return QString::fromUtf8(entry.code);
    }
    // Matches lower-case letters only, which is enough because the text is folded. The
    // look-arounds reject pairs inside longer words or next to digits.
    thread_local const QRegularExpression two_letters(
        QStringLiteral(R"((?<![\p{L}\p{N}\p{M}_])[a-z]{2}(?![\p{L}\p{N}\p{M}_]))"),
        QRegularExpression::UseUnicodePropertiesOption);
    auto it = two_letters.globalMatch(folded);
    while (it.hasNext()) {
        const QString word = it.next().captured(0);
        if (common_two_letter_words().contains(word))
            continue;
        // The first word left decides: "server in de" skips "in" and returns "de".
        return country_filter(word);
    }
    return {};
}

}  // namespace zorv
