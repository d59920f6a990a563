/*
 * Checks the tool-call parser from the smallest step up: coercion of single JSON values, the
 * search for the envelope in a reply, conversion of one entry to a record, writing records out and
 * reading them back, and the filters that hold records against the user's prompt. Most tests are
 * pairs in which a slot ending in _data fills a table and Qt Test runs the slot of the same name
 * once per row. Expected records are mostly written as JSON and compared through tool_to_dict or
 * serialize_tool_envelope. The envelope search is also compared, on random replies, with a slow
 * reference search defined here.
 */
#include "ai/tool_parsing.h"
#include "compat/text_util.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using namespace zorv;

// Table columns hold their values in QVariant, so the type must be known as a metatype before
// addColumn and QFETCH can use it. The macro has to stand outside any namespace, hence the
// qualified name.
Q_DECLARE_METATYPE(zorv::ToolCalls)

namespace {

// Precondition: the text is valid JSON, because the parse result is dereferenced without a test.
Json js(const char* text)
{
    return *parse_json(std::string_view(text));
}

QString line(const Json& json)
{
    return QString::fromStdString(dump_json(json, JsonStyle::Line));
}

// Every member of `expected` equals the same member of `actual`.
bool has_members(const Json& actual, const Json& expected, QString* why)
{
    // The comparison goes one way: members that only the actual record has are ignored, so a row
    // can list just the members it is about.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        // Testing for presence first means the subscript is reached only for a member that exists.
        // It also means that an expected null does not match a missing member.
        if (!actual.contains(it.key()) || actual[it.key()] != it.value()) {
            *why = QString("member %1: got %2")
                       .arg(QString::fromStdString(it.key()),
                           actual.contains(it.key()) ? line(actual[it.key()]) : "missing");
            return false;
        }
    }
    return true;
}

// Two records made with the default amount differ in name alone, which the rows about counts and
// duplicates rely on.
AddSubscriptionTool add(const QString& name, double amount = 10.0)
{
    return AddSubscriptionTool {
        .name = name, .category = "cost", .billing_type = "monthly", .amount = amount, .currency = "USD"};
}

// Replies whose braces inside strings do not balance (kept out of the test
// class, whose body moc reads).
const char ESCAPED_QUOTES[]
    = R"(note {"message": "say \"{\" and \\", "tools": [{"tool": "add_prompt_category", "name": "\\\"}"}]})";
// The text between the objects keeps the whole reply from parsing, and the first object does not
// reach the end of the reply. The second one does, so it is chosen and everything before it
// becomes the prose.
const char EARLIER_OBJECT[] = R"({"a": "}"} then {"tools": [{"tool": "undo_commit", "commit_id": "c"}]})";
const char EARLIER_OBJECT_PROSE[] = R"({"a": "}"} then)";
// Read from the start, the quote before hi would open a string that swallows the object's first
// brace. Quotes in the prose therefore must not decide whether a later brace counts.
const char ODD_QUOTE[] = R"(He said "hi {"tools": [{"tool": "undo_commit", "commit_id": "c"}]})";
const char ODD_QUOTE_PROSE[] = R"(He said "hi)";
// The reply ends with a quote and not with a brace, so no object reaches its end. The earlier,
// well-formed object is not read and the whole text comes back as the message.
const char LAST_BRACE_IN_STRING[] = R"(x {"tools": []} and "y}")";
// Pieces of the random replies whose strings hold escapes and lone braces.
const char* const TRICKY_PIECES[] = {
    R"({"t": "\"{"})",
    R"({"t": "\\"})",
    R"({"k": "}\\\"{", "tools": [{"tool": "undo_commit", "commit_id": "\"}"}]})",
    R"("\"}")",
    R"("{\\")",
};

// The envelope search as it first stood: every fenced block by pattern, then
// every opening brace from the last one, each tried against the rest of the
// reply.
const QRegularExpression& reference_fence()
{
    // The lazy group ends a block at the first closing fence, and [\s\S] lets it span lines, which
    // a plain dot would not. Being static, the pattern is built once for the thousands of random
    // rounds.
    static const QRegularExpression re(
        QStringLiteral("```(?:json)?\\s*([\\s\\S]*?)\\s*```"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Succeeds only when the whole of text is one JSON object; arrays, numbers and broken JSON all
// give nullopt.
std::optional<Json> reference_object(std::string_view text)
{
    JsonReadOptions options;
    // Takes the limit from the header's constant instead of a number of its own, so the reference
    // moves along when that limit changes.
    options.max_depth = MAX_ENVELOPE_JSON_DEPTH;
    auto parsed = parse_json(text, options);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

// Returns the prose and the object. The order of the attempts is part of the contract: the whole
// reply first, then fenced blocks from the first on, then braces from the last one back.
std::pair<QString, std::optional<Json>> reference_extract(const QString& raw)
{
    const QString text = trim_unicode(raw);
    if (text.isEmpty())
        return {QString(), std::nullopt};
    const std::string bytes = text.toStdString();
    // A reply that is nothing but the object has no prose, so the object's own message takes that
    // place. Without a message, _str receives null and falls back to its default.
    if (auto whole = reference_object(bytes))
        return {_str(whole->contains("message") ? (*whole)["message"] : Json(nullptr)), whole};
    auto blocks = reference_fence().globalMatch(text);
    while (blocks.hasNext()) {
        const QRegularExpressionMatch block = blocks.next();
        const QString content = trim_unicode(block.captured(1));
        if (content.isEmpty())
            continue;
        // Only the text before the opening fence is kept, so words after the block are lost. A
        // block that holds no object is passed over and the next one is tried.
        if (auto object = reference_object(content.toStdString()))
            return {trim_unicode(text.left(block.capturedStart(0))), object};
    }
    // Each candidate runs from its brace to the very end of the reply, so without a closing brace
    // as the last byte none of them could parse.
    if (!bytes.empty() && bytes.back() == '}') {
        // Nested objects fail on the closing characters left over behind them, and the walk goes
        // on leftwards until an object ends exactly where the reply ends. The test for position 0
        // ends the loop; pos - 1 would wrap round to npos there and rfind would start again from
        // the end.
        for (std::size_t pos = bytes.rfind('{'); pos != std::string::npos;
             pos = pos == 0 ? std::string::npos : bytes.rfind('{', pos - 1)) {
            // The opening brace is a single byte in UTF-8 and never part of a longer character, so
            // cutting at pos cannot split one.
            if (auto object = reference_object(std::string_view(bytes).substr(pos)))
                return {trim_unicode(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(pos))), object};
        }
    }
    return {text, std::nullopt};
}

// Gives the text to show the user: prose if there is any, else the object's message, else the
// reply without its fenced blocks.
QString reference_strip(const QString& raw)
{
    const QString text = trim_unicode(raw);
    if (text.isEmpty())
        return QString();
    const auto [found, object] = reference_extract(text);
    if (object) {
        if (!found.isEmpty())
            return found;
        // Reached only when the extracted text is empty, for example for a fenced object without
        // prose. A reply that is the bare object has already delivered its message as the found
        // text.
        const QString message = _str(object->contains("message") ? (*object)["message"] : Json(nullptr));
        const QString folded = case_fold(message);
        // A message that merely confirms is blanked here, whatever its case. So a fenced "done"
        // shows nothing, while a bare object with the message "done" still shows "done".
        return folded == u"ok" || folded == u"done" || folded == u"success" ? QString() : message;
    }
    QString rest = text;
    rest.remove(reference_fence());
    rest = trim_unicode(rest);
    // A reply made only of a fenced block without an object would vanish completely, so it is
    // shown unchanged, fences included.
    return rest.isEmpty() ? text : rest;
}

// One record of every type, as parsing would produce them.
ToolCalls all_twenty()
{
    // Only some of the members are set, so the round trip also covers members that keep their
    // defaults.
    UpdateAppSettingsTool settings;
    settings.launch_on_startup = false;
    settings.language = "en";
    settings.refresh_interval_minutes = 5;
    settings.toggle_hotkey = "Ctrl+Alt+Z";
    settings.title_tab_visibility = {{"clock", false}, {"rate", true}};
    // The names stand in the opposite order to the visibility pairs above, so an order taken from
    // the wrong member would show up.
    settings.title_tab_order = {"rate", "clock"};
    settings.dashboard_visibility = {{"timeline", false}};
    // The values must already be in the form that parsing leaves alone, because the round trip
    // compares the records with ==. A currency of "usd" would come back as "USD" and fail. The
    // UpdatePromptTool has a match_title for the same reason: a lone title would be copied into
    // it.
    return {
        AddSubscriptionTool {.name = "Netflix",
            .category = "cost",
            .billing_type = "monthly",
            .amount = 15.5,
            .currency = "USD",
            .start_date = "2026-01-03",
            .day_of_month = 3,
            .tag = "娱乐",
            .installment_months = 2,
            .settled_at = "",
            .expected_settlement_date = ""},
        UpdateSubscriptionTool {
            .match_name = "Gym", .amount = 0.0, .currency = "EUR", .day_of_month = 9, .installment_months = 3},
        MatchOnlyTool {.kind = "cancel", .match_id = "id-1", .end_date = "2026-02-01"},
        AddServerTool {.name = "Box",
            .provider = "Hetzner",
            .target = "10.0.0.1",
            .billing_amount = 4.5,
            .billing_cycle = "monthly",
            .currency = "EUR",
            .note = "n",
            .monitor_enabled = false},
        SetPingTargetsTool {.targets = {"1.1.1.1", "example.com"}},
        PingTargetTool {.kind = "remove_ping_target", .target = "8.8.8.8"},
        SetMiniRateCurrenciesTool {.currencies = {"USD", "JPY"}},
        SetMiniRateAmountsTool {.amounts = {{"USD", "100"}, {"JPY", "2.5"}}},
        AddScheduleEventTool {.date = "2026-03-01", .note = "牙医", .detail = "d", .color = "#ff8800"},
        UpdateScheduleEventTool {.event_id = "e1", .date = "2026-03-02", .note = "n"},
        RemoveScheduleEventTool {.event_id = "e2"},
        CreateTransactionTool {.direction = "income",
            .amount = "12.50",
            .currency = "CNY",
            .date = "2026-01-01",
            .description = "午饭",
            .counterparty = "Cafe"},
        UndoCommitTool {.commit_id = "c-9"},
        settings,
        AddPromptCategoryTool {.name = "Writing"},
        DeletePromptCategoryTool {.category_id = "cat_1", .name = "Old"},
        AddPromptTool {.title = "T",
            .text = "body",
            .text_en = "en",
            .category_id = "cat_2",
            .category = "C",
            .image_path = "https://example.com/a.png",
            .is_favorite = true},
        UpdatePromptTool {.prompt_id = "p1", .match_title = "Old", .title = "New", .text = "x", .is_favorite = false},
        DeletePromptTool {.match_title = "Gone"},
        TogglePromptFavoriteTool {.prompt_id = "p3"},
    };
}

}  // namespace

// There are no data members and no init or cleanup slots. Each slot builds its own input, so one
// test can be run alone or moved without affecting the others.
class TestToolParsing : public QObject
{
    Q_OBJECT

private slots:
    // The default is "<d>", which no other row expects, so a value that fell back to the default
    // cannot be mistaken for a converted one.
    void text_coercion_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("null gives default") << "null"
                                            << "<d>";
        QTest::newRow("text trimmed") << R"("  a b \u3000")"
                                      << "a b";
        // The default stands in for null only; text that is present but empty stays empty.
        QTest::newRow("empty text is not null") << R"("")"
                                                << "";
        QTest::newRow("integer") << "42"
                                 << "42";
        QTest::newRow("real keeps point") << "100.0"
                                          << "100.0";
        // Booleans turn into text with a capital letter, unlike their spelling in JSON.
        QTest::newRow("true") << "true"
                              << "True";
        QTest::newRow("false") << "false"
                               << "False";
    }
    void text_coercion()
    {
        QFETCH(QString, json);
        QFETCH(QString, text);
        // The temporary QByteArray lives until the end of the full expression, so the pointer from
        // constData stays valid while js reads it.
        QCOMPARE(_str(js(json.toUtf8().constData()), "<d>"), text);
    }

    // The test passes -1 as the default, so -1 in the real or whole column means that the value
    // did not convert. The last two columns put the same question to the optional forms, which
    // have no default.
    void number_coercion_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<double>("real");
        QTest::addColumn<int>("whole");
        QTest::addColumn<bool>("real_set");  // optional real converts
        QTest::addColumn<bool>("whole_set");
        QTest::newRow("integer") << "7" << 7.0 << 7 << true << true;
        // Truncation goes towards zero: -3.9 gives -3, not -4.
        QTest::newRow("real truncates") << "-3.9" << -3.9 << -3 << true << true;
        // Text is treated more strictly than numbers: the text 12.5 converts to a real but not to
        // a whole number, while the number -3.9 in the row above is cut to -3.
        QTest::newRow("text with blanks") << R"(" 12.5 ")" << 12.5 << -1 << true << false;
        QTest::newRow("whole text") << R"(" 12 ")" << 12.0 << 12 << true << true;
        QTest::newRow("boolean") << "true" << 1.0 << 1 << true << true;
        QTest::newRow("nan text does not convert") << R"("nan")" << -1.0 << -1 << false << false;
        QTest::newRow("inf text does not convert") << R"("inf")" << -1.0 << -1 << false << false;
        QTest::newRow("overflowing text does not convert") << R"("1e400")" << -1.0 << -1 << false << false;
        QTest::newRow("comma text does not convert") << R"("1,000")" << -1.0 << -1 << false << false;
        // 1e12 is beyond the largest 32-bit int, 2147483647. The real conversion keeps the value
        // and the whole one refuses it instead of wrapping.
        QTest::newRow("out of int range") << "1e12" << 1e12 << -1 << true << false;
        // This is larger than an unsigned 64-bit integer can hold, about 1.8e19, yet it must still
        // arrive as the real 1e20.
        QTest::newRow("huge integer") << "99999999999999999999" << 1e20 << -1 << true << false;
        QTest::newRow("list") << "[1]" << -1.0 << -1 << false << false;
        QTest::newRow("empty text is unset") << R"("")" << -1.0 << -1 << false << false;
    }
    void number_coercion()
    {
        QFETCH(QString, json);
        QFETCH(double, real);
        QFETCH(int, whole);
        QFETCH(bool, real_set);
        QFETCH(bool, whole_set);
        const Json value = js(json.toUtf8().constData());
        // QCOMPARE allows a tiny relative error between doubles, so the expected reals need not
        // match bit for bit.
        QCOMPARE(_float(value, -1.0), real);
        QCOMPARE(_int(value, -1), whole);
        QCOMPARE(_optional_float(value).has_value(), real_set);
        QCOMPARE(_optional_int(value).has_value(), whole_set);
    }

    void non_finite_json_numbers()
    {
        // JSON text has no spelling for infinity or NaN, so these values are built directly
        // instead of going through js.
        Json inf = std::numeric_limits<double>::infinity();
        QCOMPARE(_float(inf, 2.0), 2.0);
        QCOMPARE(_int(inf, 2), 2);
        QVERIFY(!_optional_float(inf));
        Json nan = std::numeric_limits<double>::quiet_NaN();
        QCOMPARE(_float(nan, 2.0), 2.0);
    }

    // With false as the default, the value column cannot tell a converted false from a failed
    // conversion. The optional column can: 0 is a definite false and -1 is unset.
    void bool_coercion_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("value");  // _bool with default false: 0/1
        QTest::addColumn<int>("optional");  // -1 unset
        QTest::newRow("true") << "true" << 1 << 1;
        QTest::newRow("yes text") << R"(" YES ")" << 1 << 1;
        QTest::newRow("off text") << R"("off")" << 0 << 0;
        QTest::newRow("integer one") << "1" << 1 << 1;
        // Only the integer 1 counts as true; the real 1.0 is not recognised.
        QTest::newRow("real one gives default") << "1.0" << 0 << 0;
        // Unrecognised text still yields a definite false in the optional form. Only null and
        // empty text, in the two rows below, leave it unset.
        QTest::newRow("unknown text") << R"("maybe")" << 0 << 0;
        QTest::newRow("null") << "null" << 0 << -1;
        QTest::newRow("empty text") << R"("")" << 0 << -1;
    }
    void bool_coercion()
    {
        QFETCH(QString, json);
        QFETCH(int, value);
        QFETCH(int, optional);
        const Json v = js(json.toUtf8().constData());
        QCOMPARE(int(_bool(v)), value);
        const auto o = _optional_bool(v);
        QCOMPARE(o ? int(*o) : -1, optional);
    }

    void maps_and_lists()
    {
        // Keys are trimmed and an entry with an empty key is dropped, so three members give two
        // pairs. Values go through the same kind of coercion as single booleans: "on" gives true
        // and 0 gives false.
        const ToolBoolMap map = _bool_dict(js(R"({" clock ": "on", "": true, "rate": 0})"));
        QCOMPARE(map.size(), std::size_t(2));
        QCOMPARE(map[0], std::make_pair(QString("clock"), true));
        QCOMPARE(map[1], std::make_pair(QString("rate"), false));
        QVERIFY(_bool_dict(js("[1]")).empty());
        // Items are trimmed and turned into text, and empty or null ones are dropped: " a "
        // becomes "a", 3 becomes "3", and the two between them disappear.
        QCOMPARE(_str_list(js(R"([" a ", "", null, 3])")), QStringList({"a", "3"}));
        // A lone string is not taken as a list of one item.
        QVERIFY(_str_list(js(R"("a")")).isEmpty());
    }

    void visible_text_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("visible");
        QTest::newRow("empty") << "  "
                               << "";
        QTest::newRow("plain text") << " Hello "
                                    << "Hello";
        QTest::newRow("whole object says done") << R"({"message": "done", "tools": []})"
                                                << "done";
        QTest::newRow("whole object without message") << R"({"tools": []})"
                                                      << "";
        QTest::newRow("fenced done") << "```json\n{\"message\": \"done\", \"tools\": []}\n```"
                                     << "";
        QTest::newRow("fenced OK folds") << "```\n{\"message\": \"OK\"}\n```"
                                         << "";
        QTest::newRow("fenced message") << "```json\n{\"message\": \"Added it\", \"tools\": []}\n```"
                                        << "Added it";
        // Prose after the block is dropped; only the part before the fence is shown.
        QTest::newRow("prose, block, prose") << "Here you go\n```json\n{\"tools\": []}\n```\nBye"
                                             << "Here you go";
        QTest::newRow("prose then object")
            << "I will add it. {\"message\": \"x\", \"tools\": [{\"tool\": \"undo_commit\"}]}"
            << "I will add it.";
        // The object does not reach the end of the reply, so it counts as ordinary text and the
        // user sees the reply unchanged.
        QTest::newRow("object followed by prose") << "Sure {\"message\": \"x\", \"tools\": []} thanks"
                                                  << "Sure {\"message\": \"x\", \"tools\": []} thanks";
        QTest::newRow("fence without json") << "```\nls -l\n```"
                                            << "```\nls -l\n```";
        // The block holds no object and is cut out because prose remains. In the row above nothing
        // would remain, so there the block stays.
        QTest::newRow("prose and code fence") << "Run this:\n```\nls -l\n```"
                                              << "Run this:";
    }
    void visible_text()
    {
        QFETCH(QString, raw);
        QFETCH(QString, visible);
        QCOMPARE(strip_tool_envelope_text(raw), visible);
    }

    // The message column is the text the envelope yields, which is the prose if there is any. The
    // kinds column lists the surviving tools in order.
    void envelope_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("kinds");
        QTest::newRow("no JSON") << " just text "
                                 << "just text" << QStringList();
        QTest::newRow("whole object") << R"({"message": "ok", "tools": [{"tool": "undo_commit", "commit_id": "c1"}]})"
                                      << "ok" << QStringList {"undo_commit"};
        // A tools member of the wrong type does not end the search: the list under actions is read
        // in its place.
        QTest::newRow("actions when tools is not a list")
            << R"({"message": "m", "tools": "x", "actions": [{"tool": "undo_commit", "commit_id": "c1"}]})"
            << "m" << QStringList {"undo_commit"};
        // A number, an unknown kind and an undo without its commit id are each skipped, and the
        // fourth entry still comes through. One bad entry must not cost the others.
        QTest::newRow("bad entries skipped")
            << R"({"tools": [1, {"tool": "nope"}, {"tool": "undo_commit"}, {"tool": "remove_schedule_event", "event_id": "e"}]})"
            << "" << QStringList {"remove_schedule_event"};
        QTest::newRow("prose before fenced block")
            << "Sure.\n```json\n{\"message\": \"inner\", \"tools\": [{\"tool\": \"undo_commit\", \"commit_id\": "
               "\"c\"}]}\n```\nMore text"
            << "Sure." << QStringList {"undo_commit"};
        QTest::newRow("fenced block without prose takes its message")
            << "```\n{\"message\": \"inner\", \"tools\": []}\n```"
            << "inner" << QStringList();
        // The innermost object and the tool entry also begin with braces behind the prose, but
        // only the outer object runs to the end of the reply.
        QTest::newRow("nested object behind prose")
            << R"(Plan: {"message": "m", "tools": [{"tool": "add", "item": {"name": "A", "amount": 1}}]})"
            << "Plan:" << QStringList {"add"};
        QTest::newRow("object with trailing prose is not read")
            << R"(Plan: {"tools": [{"tool": "undo_commit", "commit_id": "c"}]} done.)"
            << R"(Plan: {"tools": [{"tool": "undo_commit", "commit_id": "c"}]} done.)" << QStringList();
        QTest::newRow("escaped quotes and backslashes")
            << ESCAPED_QUOTES << "note" << QStringList {"add_prompt_category"};
        QTest::newRow("an earlier object with a brace in a string")
            << EARLIER_OBJECT << EARLIER_OBJECT_PROSE << QStringList {"undo_commit"};
        QTest::newRow("an odd quote in the prose") << ODD_QUOTE << ODD_QUOTE_PROSE << QStringList {"undo_commit"};
        QTest::newRow("last brace inside a string of the prose")
            << LAST_BRACE_IN_STRING << LAST_BRACE_IN_STRING << QStringList();
        // The braces inside the strings are written as hex escapes, \x7b for the opening and \x7d
        // for the closing one. A hex escape takes in each hex digit that follows, so the blank
        // between \x7b and the letter b is needed.
        QTest::newRow("braces in strings")
            << "x {\"message\": \"a \x7b b\", \"tools\": [{\"tool\": \"add_prompt_category\", \"name\": \"\x7d\x7b\"}]}"
            << "x" << QStringList {"add_prompt_category"};
    }
    void envelope()
    {
        QFETCH(QString, raw);
        QFETCH(QString, message);
        QFETCH(QStringList, kinds);
        const ParsedToolEnvelope parsed = parse_tool_envelope(raw);
        QCOMPARE(parsed.message, message);
        QStringList got;
        // Only the kinds are compared here; the members of the records are checked by the entry
        // and round trip tests.
        for (const ToolCall& tool : parsed.tools)
            got << tool_kind(tool);
        QCOMPARE(got, kinds);
    }

    void entry_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("expected");  // members the map form must hold; empty: no record
        // An empty tool member gives way to kind, which is matched without regard to case. The
        // members come from item, where the text " 45.5 " becomes the number 45.5, and the missing
        // ones take the defaults listed.
        QTest::newRow("kind in capitals with item")
            << R"({"tool": "", "kind": "ADD", "item": {"name": "Gym", "amount": " 45.5 "}})"
            << R"({"tool": "add", "name": "Gym", "amount": 45.5, "category": "cost", "billing_type": "once", "installment_months": 1})";
        QTest::newRow("same members on the entry")
            << R"({"kind": "add", "name": "Gym", "amount": "45.5"})"
            << R"({"tool": "add", "name": "Gym", "amount": 45.5, "category": "cost", "billing_type": "once"})";
        // An empty item would hide the members on the entry if it counted, so they are read from
        // the entry itself. The installment count is raised from 0 to 1.
        QTest::newRow("empty item counts as absent")
            << R"({"tool": "add", "item": {}, "name": "Gym", "amount": 3, "installment_months": 0})"
            << R"({"tool": "add", "amount": 3.0, "installment_months": 1})";
        QTest::newRow("add without name") << R"({"tool": "add", "amount": 3})"
                                          << "";
        QTest::newRow("nan amount does not convert") << R"({"tool": "add", "name": "x", "amount": "nan"})"
                                                     << R"({"tool": "add", "amount": 0.0})";
        // 1e12 does not fit an int, so the day falls back to 0 while the record itself is kept.
        QTest::newRow("huge day does not convert") << R"({"tool": "add", "name": "x", "day_of_month": 1e12})"
                                                   << R"({"tool": "add", "day_of_month": 0})";
        // With neither tool nor kind, the members present decide the kind. A name with a currency
        // means add, whereas a currency alone, in the next row, means an app setting.
        QTest::newRow("inferred add") << R"({"name": "Gym", "currency": "usd"})"
                                      << R"({"tool": "add", "currency": "USD"})";
        QTest::newRow("inferred app settings") << R"({"currency": "jpy"})"
                                               << R"({"tool": "update_app_settings", "add_currency": "JPY"})";
        QTest::newRow("inferred server") << R"({"target": "a.example.com", "provider": "Hetzner"})"
                                         << R"({"tool": "add_server", "name": "Hetzner", "billing_cycle": "yearly"})";
        // A date that sits only inside item does not make the entry a schedule event; the same
        // members directly on the entry do, as the next row shows.
        QTest::newRow("inferred schedule from item")
            << R"({"item": {"date": "2026-01-02", "note": "x"}, "note": "Dentist"})"
            << "";
        QTest::newRow("inferred schedule")
            << R"({"date": "2026-01-02", "note": "Dentist"})"
            << R"({"tool": "add_schedule_event", "date": "2026-01-02", "note": "Dentist"})";
        QTest::newRow("inferred mini currencies")
            << R"({"currencies": ["usd", " eur "]})"
            << R"({"tool": "set_mini_rate_currencies", "currencies": ["USD", "EUR"]})";
        // Amounts are kept as text, so the number 12 becomes "12". Currency keys are trimmed and
        // put in capitals, and the empty key is dropped.
        QTest::newRow("inferred mini amounts") << R"({"amounts": {" usd ": 12, "": 1}})"
                                               << R"({"tool": "set_mini_rate_amounts", "amounts": {"USD": "12"}})";
        QTest::newRow("inferred prompt") << R"({"title": "T", "image": "x.png"})"
                                         << R"({"tool": "add_prompt", "title": "T", "image_path": "x.png"})";
        QTest::newRow("nothing to infer") << R"({"foo": 1})"
                                          << "";
        QTest::newRow("not an object") << "[1, 2]"
                                       << "";
        QTest::newRow("unknown kind") << R"({"tool": "format_disk"})"
                                      << "";
        // A value of the wrong type rejects the whole entry, while a missing one, in the next row,
        // gives a valid record with an empty list.
        QTest::newRow("ping targets as text") << R"({"tool": "set_ping_targets", "targets": "1.1.1.1"})"
                                              << "";
        QTest::newRow("ping targets missing") << R"({"tool": "set_ping_targets"})"
                                              << R"({"tool": "set_ping_targets", "targets": []})";
        // The unrecognised text becomes a definite false, so one setting counts as given and the
        // record is kept. An empty language, in the next row, counts as nothing given.
        QTest::newRow("unrecognised launch text") << R"({"tool": "update_app_settings", "launch_on_startup": "maybe"})"
                                                  << R"({"tool": "update_app_settings", "launch_on_startup": false})";
        QTest::newRow("only an empty language") << R"({"tool": "update_app_settings", "language": ""})"
                                                << "";
        QTest::newRow("settings aliases")
            << R"({"tool": "update_app_settings", "language_code": " EN ", "close_to_tray": "no", "tab_order": ["rate"], "hotkey": "Ctrl+K"})"
            << R"({"tool": "update_app_settings", "language": "en", "minimize_to_tray_on_close": false, "title_tab_order": ["rate"], "toggle_hotkey": "Ctrl+K"})";
        // A server without a name takes its target as the name; with a provider present, as in the
        // inferred server row, it takes the provider.
        QTest::newRow("server with only target")
            << R"({"tool": "add_server", "target": "10.1.2.3"})"
            << R"({"tool": "add_server", "name": "10.1.2.3", "target": "10.1.2.3", "billing_cycle": "yearly", "billing_amount": 0.0, "monitor_enabled": true})";
        QTest::newRow("server with port") << R"({"tool": "add_server", "target": "10.1.2.3:22"})"
                                          << "";
        // The cycle is put in lower case but not checked against the known ones, so weekly
        // survives parsing.
        QTest::newRow("server cycle kept as given")
            << R"({"tool": "add_server", "target": "h.example.org", "billing_cycle": "Weekly", "monitor_enabled": 0})"
            << R"({"tool": "add_server", "billing_cycle": "weekly", "monitor_enabled": false})";
        // The text has 50 characters and the title made from it is the first 40, so the letters at
        // the end are cut off.
        QTest::newRow("prompt title from 50 characters")
            << R"({"tool": "add_prompt", "text": "0123456789012345678901234567890123456789ABCDEFGHIJ"})"
            << R"({"tool": "add_prompt", "title": "0123456789012345678901234567890123456789"})";
        QTest::newRow("prompt without texts") << R"({"tool": "add_prompt", "category": "c"})"
                                              << "";
        // A lone title serves both as the prompt to look for and as the new title. Members that
        // were not given stay null, which keeps "leave unchanged" apart from an explicit false.
        QTest::newRow("update prompt lone title")
            << R"({"tool": "update_prompt", "title": "Old"})"
            << R"({"tool": "update_prompt", "match_title": "Old", "title": "Old", "is_favorite": null})";
        QTest::newRow("favorite from is_favorite")
            << R"({"tool": "toggle_prompt_favorite", "id": "p", "is_favorite": "no"})"
            << R"({"tool": "toggle_prompt_favorite", "prompt_id": "p", "favorite": false})";
        QTest::newRow("favorite without target") << R"({"tool": "toggle_prompt_favorite"})"
                                                 << "";
        QTest::newRow("category by id alias")
            << R"({"tool": "delete_prompt_category", "id": "cat_1"})"
            << R"({"tool": "delete_prompt_category", "category_id": "cat_1", "name": ""})";
        QTest::newRow("transaction defaults")
            << R"({"tool": "create_transaction"})"
            << R"({"tool": "create_transaction", "direction": "expense", "amount": "0", "currency": ""})";
        // The default amount "0" stands in only for a missing member, as in the row above; an
        // empty text that was given is kept.
        QTest::newRow("transaction empty amount stays")
            << R"({"tool": "create_transaction", "amount": "", "direction": "INCOME"})"
            << R"({"tool": "create_transaction", "direction": "income", "amount": ""})";
        // The text "3.5" is not a whole number and leaves the day unset, while the number 2.9 is
        // truncated to 2. An update must not turn unreadable input into a zero, since a zero is a
        // real value, as the next row shows.
        QTest::newRow("update keeps bad numbers unset")
            << R"({"tool": "update", "match_name": "Gym", "amount": "abc", "day_of_month": "3.5", "installment_months": 2.9})"
            << R"({"tool": "update", "amount": null, "day_of_month": null, "installment_months": 2})";
        QTest::newRow("update zero amount is set") << R"({"tool": "update", "item": {"amount": 0}})"
                                                   << R"({"tool": "update", "amount": 0.0})";
        QTest::newRow("match only") << R"({"tool": "settle_income", "match_name": " Salary "})"
                                    << R"({"tool": "settle_income", "match_name": "Salary"})";
        QTest::newRow("undo without id") << R"({"tool": "undo_commit"})"
                                         << "";
        QTest::newRow("schedule without note") << R"({"tool": "add_schedule_event", "date": "2026-01-01"})"
                                               << "";
        QTest::newRow("ping target") << R"({"tool": "add_ping_target", "target": " x "})"
                                     << R"({"tool": "add_ping_target", "target": "x"})";
    }
    void entry()
    {
        QFETCH(QString, entry);
        QFETCH(QString, expected);
        const auto tool = _parse_tool_call(js(entry.toUtf8().constData()));
        // An empty expectation means that the entry must be refused. If a record comes back after
        // all, the failure message prints it.
        if (expected.isEmpty()) {
            QVERIFY2(!tool, tool ? qPrintable(line(tool_to_dict(*tool))) : "");
            return;
        }
        // QVERIFY leaves the slot on failure, so the dereference below is reached only with a
        // record.
        QVERIFY(tool);
        QString why;
        QVERIFY2(has_members(tool_to_dict(*tool), js(expected.toUtf8().constData()), &why), qPrintable(why));
    }

    void serialised_line()
    {
        // Comparing the exact text pins what a comparison of parsed values would miss: the member
        // order with tool last, the blanks after colons and commas, and Chinese text left
        // unescaped. It also shows null for unset numbers of an update, where an add writes its
        // defaults.
        const QString text = serialize_tool_envelope(
            "  已记录 ", {add("Netflix", 15.5), UpdateSubscriptionTool {.match_name = "Gym", .day_of_month = 4}});
        QCOMPARE(text,
            QString(R"({"message": "已记录", "tools": [{"name": "Netflix", "category": "cost", )"
                    R"("billing_type": "monthly", "amount": 15.5, "currency": "USD", "start_date": "", )"
                    R"("end_date": "", "day_of_month": 0, "tag": "", "notes": "", "tax_rate": 0.0, )"
                    R"("installment_months": 1, "interest_rate": 0.0, "settled_at": "", )"
                    R"("expected_settlement_date": "", "tool": "add"}, {"match_id": "", "match_name": "Gym", )"
                    R"("name": "", "category": "", "billing_type": "", "amount": null, "currency": "", )"
                    R"("start_date": "", "end_date": "", "day_of_month": 4, "tag": "", "notes": "", )"
                    R"("tax_rate": null, "installment_months": null, "interest_rate": null, "settled_at": "", )"
                    R"("expected_settlement_date": "", "tool": "update"}]})"));
        QCOMPARE(serialize_tool_envelope("", {}), QString(R"({"message": "", "tools": []})"));
    }

    void round_trip_of_all_types()
    {
        const ToolCalls tools = all_twenty();
        QCOMPARE(tools.size(), 20);
        const ParsedToolEnvelope back = parse_tool_envelope(serialize_tool_envelope("msg", tools));
        QCOMPARE(back.message, QString("msg"));
        // The sizes are compared before the loop because a failed QCOMPARE leaves the slot, which
        // keeps the index below within both lists.
        QCOMPARE(back.tools.size(), tools.size());
        for (int i = 0; i < tools.size(); ++i)
            QVERIFY2(back.tools[i] == tools[i], qPrintable(line(tool_to_dict(back.tools[i]))));
    }

    // One record that does not come back as written: with match_title empty, parsing takes the
    // title as the target too, even though a prompt_id is given.
    void round_trip_update_prompt_takes_title_as_target()
    {
        const UpdatePromptTool written {.prompt_id = "p1", .title = "New"};
        const ParsedToolEnvelope back = parse_tool_envelope(serialize_tool_envelope("", {written}));
        QCOMPARE(back.tools.size(), 1);
        UpdatePromptTool expected = written;
        expected.match_title = "New";
        QCOMPARE(std::get<UpdatePromptTool>(back.tools[0]), expected);
    }

    // The envelope search finds each brace's partner in one pass; it must
    // choose exactly what trying every brace from the last one chose.
    void envelope_search_matches_trying_every_brace()
    {
        // The tokens mix single structural characters with whole objects and fences, so random
        // joins give both broken nesting and replies that hold a readable envelope.
        static const QStringList tokens
            = {"{", "}", "\"", "\\", "\\\"", ":", ",", " ", "a", "1", "[", "]", "```", "```json", "\n", "é", "{x}",
                "null", "\"{\"", "\"}\"", R"({"tools": [{"tool": "undo_commit", "commit_id": "c"}]})",
                R"({"message": "m", "tools": []})", R"("message": "x")", "Sure: "};
        QStringList pieces = tokens;
        for (const char* piece : TRICKY_PIECES)
            pieces << QString::fromUtf8(piece);
        // The fixed seed gives the same replies on each run, so a failure can be repeated.
        QRandomGenerator random(20260314);
        for (int round = 0; round < 4000; ++round) {
            QString raw;
            // The upper bound is exclusive, so a reply is joined from 1 to 23 pieces.
            const int count = random.bounded(1, 24);
            for (int i = 0; i < count; ++i)
                raw += pieces.at(random.bounded(static_cast<int>(pieces.size())));
            const auto [text, object] = _extract_payload(raw);
            const auto [want_text, want_object] = reference_extract(raw);
            // Prose and object must both agree, since the same object can be found with the wrong
            // cut before it. The raw reply is printed because the round number alone would say
            // little.
            QVERIFY2(text == want_text && object == want_object, qPrintable(raw));
            QVERIFY2(strip_tool_envelope_text(raw) == reference_strip(raw), qPrintable(raw));
        }
    }

    // No time limit is asserted here. A search that became quadratic or recursed too deeply would
    // show as a run that drags on or crashes.
    void hostile_text_stays_cheap()
    {
        // Deep nesting and long runs of braces must neither recurse without
        // limit nor try every brace against the whole text.
        const QString deep = QString("x ") + QString("{\"a\":").repeated(100000) + "1" + QString("}").repeated(100000);
        QCOMPARE(parse_tool_envelope(deep).tools.size(), 0);
        // The final closing brace matters: without it the reference rule would rule out an object
        // at once, and the 100000 unclosed openings would not be put to the test.
        const QString braces = QString("{[").repeated(100000) + "}";
        QCOMPARE(parse_tool_envelope(braces).message, braces);
        // Each pair is a complete object, but only the last one ends where the reply ends. It has
        // no tools, so the count is 0.
        const QString many = QString("{}").repeated(100000);
        QCOMPARE(parse_tool_envelope(many).tools.size(), 0);
        // The filler alone is as long as the search limit, so the whole reply exceeds it. The
        // object at the end is well formed and would be found in a shorter reply, but here it must
        // go unread.
        const QString huge = QString("a").repeated(MAX_ENVELOPE_SEARCH_CHARS)
            + R"( {"tools": [{"tool": "undo_commit", "commit_id": "c"}]})";
        QCOMPARE(parse_tool_envelope(huge).tools.size(), 0);
    }

    // A limit applies when the prompt asks to add one or two things. The other rows hold numbers
    // that must not be taken for such a count: durations, larger numbers, decimals, and counts
    // without a word for adding.
    void requested_add_limit_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<int>("limit");  // 0: none
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("zh one subscription") << "帮我添加一个订阅" << 1;
        QTest::newRow("zh one with digit") << "新增1笔支出" << 1;
        QTest::newRow("zh two servers") << "加两台服务器" << 2;
        QTest::newRow("zh two with digit") << "创建 2 条记录" << 2;
        QTest::newRow("en add one") << "Add one server please" << 1;
        QTest::newRow("en add two") << "add two subscriptions" << 2;
        QTest::newRow("en add 2 items") << "ADD 2 items" << 2;
        // The characters for "one month" also occur here, but they belong to "one monthly-paid
        // subscription", so this is a count. In the next row they are a duration.
        QTest::newRow("zh monthly plan is a count") << "加一个月付订阅" << 1;
        QTest::newRow("zh month span") << "添加一个月的会员" << 0;
        QTest::newRow("zh hour span") << "把刷新间隔改成一个小时" << 0;
        QTest::newRow("zh bare one hour after add") << "添加一个小时的提醒" << 0;
        QTest::newRow("zh one year") << "添加一年会员" << 0;
        QTest::newRow("zh unattached count") << "一个月 15 美元" << 0;
        QTest::newRow("zh not a count") << "帮我添加一下 Netflix" << 0;
        // Reading only the first digit of 10 would give a limit of 1 and drop nine of the ten
        // records asked for.
        QTest::newRow("zh ten") << "添加10个" << 0;
        QTest::newRow("en span") << "add one month of premium" << 0;
        QTest::newRow("en unattached") << "1 item costs 5" << 0;
        QTest::newRow("en decimal") << "add 1.5 hours" << 0;
        // When the prompt holds both counts, one is chosen wherever it stands; the counts are not
        // added up.
        QTest::newRow("one wins over two") << "添加一个订阅，再加两台服务器" << 1;
    }
    void requested_add_limit()
    {
        QFETCH(QString, prompt);
        QFETCH(int, limit);
        // value_or folds "no limit" into 0, which is the mark for none in the table.
        QCOMPARE(_infer_requested_add_limit(prompt).value_or(0), limit);
    }

    void billing_cycle_from_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cycle");
        QTest::newRow("monthly") << "每月 5 美元"
                                 << "monthly";
        // The character for year decides even as part of a calendar year, and it wins over the
        // word for monthly.
        QTest::newRow("year wins") << "2025年 每月"
                                   << "yearly";
        QTest::newRow("quarterly") << "billed per Quarter"
                                   << "quarterly";
        QTest::newRow("german yearly") << "Jährlich"
                                       << "yearly";
        // Without any hint the answer is "once", so callers cannot tell a one-off payment from a
        // text that says nothing.
        QTest::newRow("none") << "just a box"
                              << "once";
    }
    void billing_cycle_from_text()
    {
        QFETCH(QString, text);
        QFETCH(QString, cycle);
        QCOMPARE(_infer_billing_cycle_from_text(text), cycle);
    }

    void sanitising_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<ToolCalls>("tools");
        QTest::addColumn<ToolCalls>("expected");
        const ToolCalls three = {add("A"), add("B"), add("C")};
        // Extra records are cut from the end, so the order in which the reply lists them decides
        // which survive.
        QTest::newRow("one requested keeps the first") << "添加一个订阅" << three << ToolCalls {add("A")};
        QTest::newRow("two requested keep two")
            << "please add two subscriptions" << three << ToolCalls {add("A"), add("B")};
        QTest::newRow("no count keeps all") << "record these" << three << three;
        // The two records agree in everything but the case of the name, and the first spelling is
        // the one kept.
        QTest::newRow("case-only duplicate dropped")
            << "record" << ToolCalls {add("Netflix"), add("NETFLIX")} << ToolCalls {add("Netflix")};
        const ToolCall schedule = AddScheduleEventTool {.date = "2026-01-01", .note = "x"};
        // The prompt asks for a server but gives no address, so the target in the record did not
        // come from the user. The whole batch is dropped, including the schedule event.
        QTest::newRow("server add without address")
            << "加个服务器" << ToolCalls {schedule, AddServerTool {.target = "1.2.3.4"}} << ToolCalls {};
        // Here just the record with the unusable target goes and the schedule event stays, in
        // contrast to the row above.
        QTest::newRow("invalid server target dropped")
            << "record" << ToolCalls {AddServerTool {.target = "bad host"}, schedule} << ToolCalls {schedule};
        // A cycle of "once" is replaced by what the prompt text suggests, in this case the word
        // for monthly.
        QTest::newRow("once becomes monthly")
            << "每月 5 美元的 1.2.3.4" << ToolCalls {AddServerTool {.target = "1.2.3.4", .billing_cycle = "once"}}
            << ToolCalls {AddServerTool {.target = "1.2.3.4", .billing_cycle = "monthly"}};
        QTest::newRow("a year in the prompt makes it yearly")
            << "2025年起 每月 5 美元 1.2.3.4"
            << ToolCalls {AddServerTool {.target = "1.2.3.4", .billing_cycle = "once"}}
            << ToolCalls {AddServerTool {.target = "1.2.3.4", .billing_cycle = "yearly"}};
        QTest::newRow("unknown cycle without a hint stays")
            << "add 1.2.3.4" << ToolCalls {AddServerTool {.target = "1.2.3.4", .billing_cycle = "weekly"}}
            << ToolCalls {AddServerTool {.target = "1.2.3.4", .billing_cycle = "weekly"}};
        // The limit of one is shared by subscriptions and servers: the server uses it up and the
        // subscription after it is dropped. The schedule event is not counted and stays.
        QTest::newRow("count covers adds and servers")
            << "add one thing at 1.2.3.4" << ToolCalls {AddServerTool {.target = "1.2.3.4"}, add("A"), schedule}
            << ToolCalls {AddServerTool {.target = "1.2.3.4"}, schedule};
    }
    void sanitising()
    {
        QFETCH(QString, prompt);
        QFETCH(ToolCalls, tools);
        QFETCH(ToolCalls, expected);
        const ToolCalls got = sanitize_tool_calls(tools, prompt);
        // Comparing the serialised form lets a failure print both lists as readable JSON.
        QCOMPARE(serialize_tool_envelope("", got), serialize_tool_envelope("", expected));
    }

    // The kept column is the number of tools left to run. Where a row expects a request for
    // details as the text, it also expects 0 tools.
    void guard_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("message");
        QTest::addColumn<ToolCalls>("tools");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kept");
        const QString first_zh = "我还需要具体信息才能执行。请补充要记录或修改的内容。";
        const QString second_en = "I still need actionable details. Please add the name, amount, date, server "
                                  "address/IP, or target to update.";
        // A setting whose value is a duration, used below to show that "one hour" in a prompt is
        // not a request for one record.
        UpdateAppSettingsTool interval;
        interval.refresh_interval_minutes = 60;
        // The message claims that something was added although no tool would run, so it is
        // replaced by a request for details in the given language.
        QTest::newRow("success claim without tools") << "记一下"
                                                     << " 已添加 " << ToolCalls {} << "zh" << first_zh << 0;
        QTest::newRow("success claim in English")
            << "x"
            << "I have Added it" << ToolCalls {} << "en"
            << "I need the concrete details before I can do that. Please add what should be recorded or changed." << 0;
        QTest::newRow("claim with tools passes") << "记一下"
                                                 << "已添加" << ToolCalls {add("A")} << "zh"
                                                 << "已添加" << 1;
        // Two were asked for and one arrived. The single record is not run either, and the text
        // asks for the missing details.
        QTest::newRow("count mismatch") << "添加两个订阅"
                                        << "ok" << ToolCalls {add("A")} << "en" << second_en << 0;
        QTest::newRow("count matches") << "添加两个订阅"
                                       << "ok" << ToolCalls {add("A"), add("B")} << "en"
                                       << "ok" << 2;
        QTest::newRow("duration is no count") << "把刷新间隔改成一个小时"
                                              << "好的" << ToolCalls {interval} << "zh"
                                              << "好的" << 1;
        // The count is held against the batch only when it contains adds; a lone update passes
        // although the prompt speaks of two.
        QTest::newRow("count without adds in batch")
            << "添加两个订阅"
            << "ok" << ToolCalls {UpdateSubscriptionTool {.match_name = "A"}} << "en"
            << "ok" << 1;
        QTest::newRow("plain answer") << "hi"
                                      << " Hello " << ToolCalls {} << "en"
                                      << "Hello" << 0;
    }
    void guard()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, message);
        QFETCH(ToolCalls, tools);
        QFETCH(QString, lang);
        QFETCH(QString, text);
        QFETCH(int, kept);
        // The two results belong together: the text to show and the tools that may still run.
        const auto [shown, run] = guard_tool_completion(prompt, message, tools, lang);
        QCOMPARE(shown, text);
        QCOMPARE(run.size(), kept);
    }
};

QTEST_GUILESS_MAIN(TestToolParsing)
#include "test_tool_parsing.moc"
