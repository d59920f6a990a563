/*
 * Holds the fixed word lists for write-tool records, tests texts for server targets and for server
 * or add words, sorts image sources by kind, and turns records into JSON. The JSON path starts at
 * a list of tools, visits each record's fields through for_each_tool_field, and picks a conversion
 * by the C++ type of each value. An amount that was text but no plain number is put in last, over
 * the numeric field. Apart from compiled patterns kept per thread, nothing is remembered between
 * calls.
 */
#include "ai/ai_tools.h"

#include "compat/text_util.h"

#include <QRegularExpression>
#include <QUrl>
#include <cmath>

namespace zorv {

// There are more kinds than record types: MatchOnlyTool serves five of these and PingTargetTool
// two, while the other eighteen record types have one kind each.
const QStringList TOOL_KINDS = {
    QStringLiteral("add"),
    QStringLiteral("update"),
    QStringLiteral("cancel"),
    QStringLiteral("uncancel"),
    QStringLiteral("delete"),
    QStringLiteral("settle_income"),
    QStringLiteral("mark_unsettled"),
    QStringLiteral("add_server"),
    QStringLiteral("set_ping_targets"),
    QStringLiteral("add_ping_target"),
    QStringLiteral("remove_ping_target"),
    QStringLiteral("set_mini_rate_currencies"),
    QStringLiteral("set_mini_rate_amounts"),
    QStringLiteral("add_schedule_event"),
    QStringLiteral("update_schedule_event"),
    QStringLiteral("remove_schedule_event"),
    QStringLiteral("create_transaction"),
    QStringLiteral("undo_commit"),
    QStringLiteral("update_app_settings"),
    QStringLiteral("add_prompt"),
    QStringLiteral("update_prompt"),
    QStringLiteral("delete_prompt"),
    QStringLiteral("toggle_prompt_favorite"),
    QStringLiteral("add_prompt_category"),
    QStringLiteral("delete_prompt_category"),
};

const QStringList TOOL_BILLING_KEYS
    = {QStringLiteral("once"), QStringLiteral("monthly"), QStringLiteral("quarterly"), QStringLiteral("yearly")};

// The first 19 names are the fields of UpdateAppSettingsTool without `kind`; the last ten, from
// "close_to_tray" on, are further spellings that are no field names there.
const QStringList APP_SETTING_FIELD_NAMES = {
    QStringLiteral("launch_on_startup"),
    QStringLiteral("minimize_to_tray_on_close"),
    QStringLiteral("language"),
    QStringLiteral("refresh_interval_minutes"),
    QStringLiteral("rate_source"),
    QStringLiteral("decimal_places"),
    QStringLiteral("settlement_currency"),
    QStringLiteral("stay_on_top"),
    QStringLiteral("toggle_hotkey_enabled"),
    QStringLiteral("toggle_hotkey"),
    QStringLiteral("add_currency"),
    QStringLiteral("world_clock_use_12h"),
    QStringLiteral("add_clock_city"),
    QStringLiteral("remove_clock_city"),
    QStringLiteral("title_tab_visibility"),
    QStringLiteral("title_tab_order"),
    QStringLiteral("active_tab"),
    QStringLiteral("dashboard_visibility"),
    QStringLiteral("clear_wise_token"),
    QStringLiteral("close_to_tray"),
    QStringLiteral("language_code"),
    QStringLiteral("rate_source_id"),
    QStringLiteral("hotkey"),
    QStringLiteral("currency"),
    QStringLiteral("use_12h"),
    QStringLiteral("clock_city"),
    QStringLiteral("title_tabs_visibility"),
    QStringLiteral("tab_visibility"),
    QStringLiteral("tab_order"),
};

namespace {

// Left unanchored on purpose of sharing: the "anywhere" and "whole" patterns below are both built
// from it, so they agree on what a target looks like. "example.com" fits the second alternative,
// "localhost" fits neither because it has no dot.
const char SERVER_TARGET_PATTERN[] = R"((?:\d{1,3}\.){3}\d{1,3}|[A-Za-z0-9][A-Za-z0-9.-]*\.[A-Za-z]{2,})";

const QRegularExpression& server_target_anywhere()
{
    // Compiled on a thread's first call and reused after that, so no pattern object is shared
    // between threads.
    thread_local const QRegularExpression re(
        QString::fromUtf8(SERVER_TARGET_PATTERN), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& server_target_whole()
{
    thread_local const QRegularExpression re(
        QRegularExpression::anchoredPattern(QString::fromUtf8(SERVER_TARGET_PATTERN)),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& server_context()
{
    // The words carry no boundaries, so "servers" counts too, and Chinese words are found inside
    // unspaced text.
    thread_local const QRegularExpression re(
        QStringLiteral("(服务器|服务端|vps|主机|节点|server|host|node|servidor|serveur|サーバー|서버)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& add_context()
{
    thread_local const QRegularExpression re(
        QStringLiteral("(加入|添加|新增|加一个|加个|add|create|añade|agrega|füge|ajoute|追加|추가)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

}  // namespace

QString tool_kind(const ToolCall& tool)
{
    // Works because every alternative has a `kind` member; a new record type without one would not
    // compile.
    return std::visit([](const auto& record) { return record.kind; }, tool);
}

bool is_valid_server_target(const QString& text)
{
    const QString trimmed = trim_unicode(text);
    return !trimmed.isEmpty() && server_target_whole().match(trimmed).hasMatch();
}

bool mentions_server_target(const QString& text)
{
    return server_target_anywhere().match(text).hasMatch();
}

bool has_server_context(const QString& text)
{
    return server_context().match(text).hasMatch();
}

bool has_add_context(const QString& text)
{
    return add_context().match(text).hasMatch();
}

ImageSourceKind classify_image_source(const QString& source)
{
    const QString text = trim_unicode(source);
    if (text.isEmpty())
        return ImageSourceKind::None;
    thread_local const QRegularExpression scheme_re(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]+):"));
    const QRegularExpressionMatch scheme = scheme_re.match(text);
    if (!scheme.hasMatch())
        return ImageSourceKind::LocalFile;  // a path; a one-letter "scheme" is a drive
    const QString name = scheme.captured(1).toLower();
    if (name == u"http" || name == u"https") {
        // A web address names a host: "http:///etc/passwd" is a file path in disguise.
        const QUrl url(text);
        return text.mid(name.size() + 1, 2) == u"//" && url.isValid() && !url.host().isEmpty()
            ? ImageSourceKind::Web
            : ImageSourceKind::Unsupported;
    }
    if (name == u"data")
        return text.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive) ? ImageSourceKind::DataImage
                                                                                  : ImageSourceKind::Unsupported;
    if (name == u"file")
        return ImageSourceKind::LocalFile;
    return ImageSourceKind::Unsupported;
}

Json tool_field_json(const QString& value)
{
    return Json(value.toStdString());
}

Json tool_field_json(double value)
{
    // An amount too large for a double (read from "1E+400") stays such an
    // amount when written and read again; JSON itself has no infinity.
    if (std::isinf(value))
        return Json(value > 0 ? "1e999" : "-1e999");
    return Json(value);
}

Json tool_field_json(int value)
{
    return Json(value);
}

// A bare string literal would land in this overload, since pointer to bool beats a conversion to
// QString; pass text as QString.
Json tool_field_json(bool value)
{
    return Json(value);
}

Json tool_field_json(const QStringList& value)
{
    // Starting from an explicit array makes an empty list an empty array.
    Json list = Json::array();
    for (const QString& text : value)
        list.push_back(text.toStdString());
    return list;
}

Json tool_field_json(const ToolBoolMap& value)
{
    Json map = Json::object();
    // Assignment by key means that of two entries with the same key the later one wins.
    for (const auto& [key, flag] : value)
        map[key.toStdString()] = flag;
    return map;
}

Json tool_field_json(const ToolTextMap& value)
{
    Json map = Json::object();
    for (const auto& [key, text] : value)
        map[key.toStdString()] = text.toStdString();
    return map;
}

// Only these three records pair a numeric amount with a text. CreateTransactionTool needs no entry
// because its amount is text already. An empty field name tells the caller there is nothing to
// replace.
std::pair<QString, QString> unplain_amount_of(const ToolCall& tool)
{
    if (const auto* add = std::get_if<AddSubscriptionTool>(&tool); add && !add->amount_text.isEmpty())
        return {QStringLiteral("amount"), add->amount_text};
    if (const auto* update = std::get_if<UpdateSubscriptionTool>(&tool); update && !update->amount_text.isEmpty())
        return {QStringLiteral("amount"), update->amount_text};
    if (const auto* server = std::get_if<AddServerTool>(&tool); server && !server->billing_amount_text.isEmpty())
        return {QStringLiteral("billing_amount"), server->billing_amount_text};
    return {};
}

// The amount text must go in after the field visit. For "15,5" the visit first writes the NaN held
// in `amount`, then the text replaces it under the same key; the other way round the text would be
// lost.
Json tool_record_json(const ToolCall& tool)
{
    Json map = Json::object();
    for_each_tool_field(
        tool, [&map](const QString& name, const auto& value) { map[name.toStdString()] = tool_field_json(value); });
    // An amount that was no plain number stands as the text it was.
    if (const auto [field, text] = unplain_amount_of(tool); !field.isEmpty())
        map[field.toStdString()] = text.toStdString();
    return map;
}

Json tool_records_json(const ToolCalls& tools)
{
    Json list = Json::array();
    for (const ToolCall& tool : tools)
        list.push_back(tool_record_json(tool));
    return list;
}

}  // namespace zorv
