#include "ai/run_events.h"

#include <QTest>

using namespace zorv;

class TestRunEvents : public QObject
{
    Q_OBJECT

private slots:
    void event_values()
    {
        const AgentRunEvent plain = zorv::event(TOOL_PROGRESS);
        QCOMPARE(plain.kind, QString("tool_progress"));
        QVERIFY(plain.message.isEmpty());
        QVERIFY(plain.payload.is_object() && plain.payload.empty());

        Json payload = {{"tool_count", 2}, {"tools", {"a"}}};
        AgentRunEvent a = zorv::event(TOOL_DETECTED, "found", payload);
        const AgentRunEvent b = agent_event(TOOL_DETECTED, "found", payload);
        QCOMPARE(a, b);
        a.payload["tool_count"] = 3;  // each event owns its payload
        QCOMPARE(b.payload["tool_count"].get<int>(), 2);
        payload["tool_count"] = 9;
        QCOMPARE(b.payload["tool_count"].get<int>(), 2);

        QVERIFY(zorv::event(RUN_FAILED, "x", Json::array({1})).payload.is_object());
    }

    void log_form()
    {
        const Json json = event_to_json(zorv::event(VERIFY_COMPLETED, "校验通过", {{"verified", true}, {"error", ""}}));
        QCOMPARE(QString::fromStdString(dump_json(json, JsonStyle::Line)),
            QString(
                R"({"kind": "verify_completed", "message": "校验通过", "payload": {"verified": true, "error": ""}})"));
    }
};

QTEST_GUILESS_MAIN(TestRunEvents)
#include "test_run_events.moc"
