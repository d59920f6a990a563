#include "ai/ai_tools.h"
#include "ai/stream_normalizers.h"
#include "ai/tool_parsing.h"

#include <QtTest>

using namespace zorv;

namespace {

Json parse(const QString& text)
{
    auto value = parse_json(text.toUtf8());
    return value ? *value : Json();
}

QString events_text(const QList<AgentRunEvent>& events)
{
    Json list = Json::array();
    for (const AgentRunEvent& e : events)
        list.push_back(event_to_json(e));
    return to_qstring(dump_json(list, JsonStyle::Line));
}

}  // namespace

class TestStreamNormalizers : public QObject
{
    Q_OBJECT

private slots:
    void stream_events_data();
    void stream_events();
    void non_object_event_is_empty();
    void finished_reply_events();
    void native_calls_data();
    void native_calls();
};

void TestStreamNormalizers::stream_events_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<bool>("is_responses");
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("usage");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("error");

    // Responses style.
    QTest::newRow("responses text delta untrimmed")
        << R"({"type": "response.output_text.delta", "delta": " Hi "})"
        << "openai" << false << R"([{"kind": "text_delta", "message": " Hi ", "payload": {}}])"
        << "{}" << false << "";
    QTest::newRow("responses empty delta") << R"({"type": "response.output_text.delta", "delta": ""})"
                                           << "openai" << true << "[]"
                                           << "{}" << false << "";
    QTest::newRow("responses completed") << R"({"type": "response.completed", "usage": {"a": 1}})"
                                         << "openai" << true << "[]"
                                         << "{}" << true << "";
    QTest::newRow("responses error without error object") << R"({"type": "error"})"
                                                          << "openai" << true << "[]"
                                                          << "{}" << false << "Responses stream error";
    QTest::newRow("responses error message trimmed") << R"({"type": "error", "error": {"message": "  rate limited "}})"
                                                     << "" << true << "[]"
                                                     << "{}" << false << "rate limited";
    QTest::newRow("responses failed with message")
        << R"({"type": "response.failed", "response": {"error": {"message": "quota"}}})"
        << "openai" << false << "[]"
        << "{}" << false << "quota";
    QTest::newRow("responses incomplete without message") << R"({"type": "response.incomplete", "response": {}})"
                                                          << "openai" << false << "[]"
                                                          << "{}" << false << "response.incomplete";
    QTest::newRow("responses prefix wins over anthropic")
        << R"({"type": " response.output_text.delta ", "delta": "x"})"
        << "anthropic" << false << R"([{"kind": "text_delta", "message": "x", "payload": {}}])"
        << "{}" << false << "";
    QTest::newRow("responses unlisted type") << R"({"type": "response.created"})"
                                             << "openai" << false << "[]"
                                             << "{}" << false << "";
    QTest::newRow("responses function call added")
        << R"({"type": "response.output_item.added", "item": {"type": "function_call", "name": " add "}})"
        << "openai" << false
        << R"([{"kind": "tool_detected", "message": "正在准备工具参数：add", "payload": {"tool_name": "add"}}])"
        << "{}" << false << "";
    QTest::newRow("responses custom tool call without name")
        << R"({"type": "response.output_item.added", "item": {"type": "custom_tool_call"}})"
        << "openai" << false
        << R"([{"kind": "tool_detected", "message": "正在准备工具参数：tool", "payload": {"tool_name": "tool"}}])"
        << "{}" << false << "";
    QTest::newRow("responses message item added")
        << R"({"type": "response.output_item.added", "item": {"type": "message"}})"
        << "openai" << false << "[]"
        << "{}" << false << "";
    QTest::newRow("responses arguments delta empty")
        << R"({"type": "response.function_call_arguments.delta"})"
        << "openai" << false
        << R"([{"kind": "tool_progress", "message": "正在生成工具参数", "payload": {"arguments_delta": ""}}])"
        << "{}" << false << "";
    QTest::newRow("responses arguments done from item")
        << R"({"type": "response.function_call_arguments.done", "item": {"name": "add", "arguments": {"a": 1}}, "arguments": "x"})"
        << "openai" << false
        << R"([{"kind": "tool_detected", "message": "已生成工具参数：add", "payload": {"tool_name": "add", "arguments": {"a": 1}}}])"
        << "{}" << false << "";
    QTest::newRow("responses arguments done from event")
        << R"({"type": "response.function_call_arguments.done", "arguments": "{\"a\":1}"})"
        << "openai" << false
        << R"([{"kind": "tool_detected", "message": "已生成工具参数：tool", "payload": {"tool_name": "", "arguments": "{\"a\":1}"}}])"
        << "{}" << false << "";
    QTest::newRow("responses arguments done without arguments")
        << R"({"type": "response.function_call_arguments.done", "item": {"name": "x"}})"
        << "openai" << false
        << R"([{"kind": "tool_detected", "message": "已生成工具参数：x", "payload": {"tool_name": "x", "arguments": null}}])"
        << "{}" << false << "";

    // Anthropic style.
    QTest::newRow("anthropic error") << R"({"type": "error"})"
                                     << " anthropic " << false << "[]"
                                     << "{}" << false << "Anthropic stream error";
    QTest::newRow("anthropic usage from delta")
        << R"({"type": "message_delta", "delta": {"usage": {"output_tokens": 12}}, "usage": {"x": 1}})"
        << "anthropic" << false << "[]"
        << R"({"output_tokens": 12})" << false << "";
    QTest::newRow("anthropic tool use start")
        << R"({"type": "content_block_start", "content_block": {"type": "tool_use", "name": ""}})"
        << "anthropic" << false
        << R"([{"kind": "tool_detected", "message": "正在准备工具参数：tool", "payload": {"tool_name": "tool"}}])"
        << "{}" << false << "";
    QTest::newRow("anthropic text block start")
        << R"({"type": "content_block_start", "content_block": {"type": "text"}})"
        << "anthropic" << false << "[]"
        << "{}" << false << "";
    QTest::newRow("anthropic text then partial json")
        << R"({"type": "content_block_delta", "delta": {"text": "Hi", "partial_json": ""}})"
        << "anthropic" << false
        << R"([{"kind": "text_delta", "message": "Hi", "payload": {}}, {"kind": "tool_progress", "message": "正在生成工具参数", "payload": {"arguments_delta": ""}}])"
        << "{}" << false << "";
    QTest::newRow("anthropic stop") << R"({"type": "message_stop"})"
                                    << "anthropic" << false << "[]"
                                    << "{}" << true << "";

    // Chat-completions style.
    QTest::newRow("chunk usage only") << R"({"usage": {"total_tokens": 9}})"
                                      << "openai" << false << "[]"
                                      << R"({"total_tokens": 9})" << false << "";
    QTest::newRow("chunk content") << R"({"choices": [{"delta": {"content": "Hel"}}]})"
                                   << "" << false << R"([{"kind": "text_delta", "message": "Hel", "payload": {}}])"
                                   << "{}" << false << "";
    QTest::newRow("chunk error and stop never reported")
        << R"({"type": "error", "choices": [{"delta": {"content": ""}}]})"
        << "openai" << false << "[]"
        << "{}" << false << "";
    QTest::newRow("chunk tool name with empty arguments")
        << R"({"choices": [{"delta": {"tool_calls": [{"function": {"name": "add", "arguments": ""}}]}}]})"
        << "openai" << false
        << R"([{"kind": "tool_detected", "message": "正在准备工具参数：add", "payload": {"tool_name": "add"}}])"
        << "{}" << false << "";
    QTest::newRow("chunk arguments without name")
        << R"({"choices": [{"delta": {"tool_calls": [5, {"function": "x"}, {"function": {"arguments": "{\"n"}}]}}]})"
        << "openai" << false
        << R"([{"kind": "tool_progress", "message": "正在生成工具参数", "payload": {"tool_name": "", "arguments_delta": "{\"n"}}])"
        << "{}" << false << "";
    QTest::newRow("chunk first choice without delta") << R"({"choices": [{"message": {}}], "usage": []})"
                                                      << "openai" << false << "[]"
                                                      << "{}" << false << "";
}

void TestStreamNormalizers::stream_events()
{
    QFETCH(QString, raw);
    QFETCH(QString, protocol);
    QFETCH(bool, is_responses);
    QFETCH(QString, events);
    QFETCH(QString, usage);
    QFETCH(bool, stop);
    QFETCH(QString, error);

    const Json value = parse(raw);
    QVERIFY(value.is_object());
    const ProviderStreamUpdate update = normalize_provider_stream_event(value, protocol, is_responses);
    QCOMPARE(events_text(update.events), events);
    QCOMPARE(to_qstring(dump_json(update.usage, JsonStyle::Line)), usage);
    QCOMPARE(update.should_stop, stop);
    QCOMPARE(update.error, error);
}

void TestStreamNormalizers::non_object_event_is_empty()
{
    for (const Json& value : {Json(), Json::array(), Json("response.completed"), Json(3)}) {
        const ProviderStreamUpdate update = normalize_provider_stream_event(value, "openai", true);
        QCOMPARE(update, ProviderStreamUpdate {});
    }
}

void TestStreamNormalizers::finished_reply_events()
{
    AddSubscriptionTool add;
    add.name = "Netflix";
    add.category = "cost";
    add.billing_type = "monthly";
    add.amount = 15.5;
    add.currency = "USD";
    const QString raw = serialize_tool_envelope("  Ready  ", {add, add});
    QCOMPARE(events_text(events_from_tool_envelope(raw, "en")),
        QStringLiteral(R"([{"kind": "text_delta", "message": "Ready", "payload": {}}, )"
                       R"x({"kind": "tool_detected", "message": "Detected 2 executable action(s)", "payload": )x"
                       R"({"tool_count": 2, "tools": ["Record finance item: Netflix · USD 15.5/monthly", )"
                       R"("Record finance item: Netflix · USD 15.5/monthly"]}}])"));
    const QList<AgentRunEvent> zh = events_from_tool_envelope(serialize_tool_envelope("", {add}));
    QCOMPARE(zh.size(), 1);
    QCOMPARE(zh.front().message, QStringLiteral("已识别 1 个可执行操作"));
    QCOMPARE(events_text(events_from_tool_envelope("  just text ", "en")),
        QStringLiteral(R"([{"kind": "text_delta", "message": "just text", "payload": {}}])"));
    QVERIFY(events_from_tool_envelope("   ", "en").isEmpty());
}

void TestStreamNormalizers::native_calls_data()
{
    QTest::addColumn<QString>("calls");
    QTest::addColumn<QString>("envelope");

    QTest::newRow("two calls in order")
        << R"([{"name": "add", "arguments": "{\"name\": \"午饭\", \"amount\": 25}"}, {"name": " add_server ", "arguments": {"target": "1.2.3.4"}}])"
        << R"({"message": "done", "tools": [{"tool": "add", "name": "午饭", "amount": 25}, {"tool": "add_server", "target": "1.2.3.4"}]})";
    QTest::newRow("arguments not JSON") << R"([{"name": "add", "arguments": "name=x"}])"
                                        << R"({"message": "done", "tools": [{"tool": "add"}]})";
    QTest::newRow("arguments a list, blank, or absent")
        << R"([{"name": "a", "arguments": "[1]"}, {"name": "b", "arguments": "  "}, {"name": "c"}])"
        << R"({"message": "done", "tools": [{"tool": "a"}, {"tool": "b"}, {"tool": "c"}]})";
    QTest::newRow("tool member replaces the name")
        << R"([{"name": "x", "arguments": {"tool": "update", "match_name": "A"}}])"
        << R"({"message": "done", "tools": [{"tool": "update", "match_name": "A"}]})";
    QTest::newRow("calls without a name skipped") << R"([{"arguments": {}}, {"name": ""}, 7, {"name": 12}])"
                                                  << R"({"message": "done", "tools": [{"tool": "12"}]})";
    QTest::newRow("not a list") << R"({"name": "add"})"
                                << R"({"message": "done", "tools": []})";
}

void TestStreamNormalizers::native_calls()
{
    QFETCH(QString, calls);
    QFETCH(QString, envelope);
    QCOMPARE(native_tool_calls_to_envelope(parse(calls)), envelope);
}

QTEST_GUILESS_MAIN(TestStreamNormalizers)
#include "test_stream_normalizers.moc"
