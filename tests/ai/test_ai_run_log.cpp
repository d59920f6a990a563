/*
 * Checks the run log by appending events with append_ai_log inside a temporary data folder, then
 * reading the day file back and comparing raw lines or parsed payloads. The log's clock and its
 * list of secret values are settings outside the tests, so a test that changes them holds a
 * ClockGuard, which resets both when it leaves scope. TempDataDir is created before the first
 * append or path query, so that the log path resolves inside it. Together the tests pin the record
 * layout, the redaction, the split at local midnight, and the behaviour with a blocked folder or
 * parallel writers.
 */
#include "ai/ai_run_log.h"
#include "ai/ai_tools.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <vector>

using namespace zorv;

namespace {

// Splitting "a\nb\n" gives "a", "b" and an empty piece after the last newline; dropping that piece
// makes the list size equal the record count. Only one piece is dropped, so a stray blank line
// still breaks the size checks.
QStringList read_lines(const QString& path)
{
    QString text = QString::fromUtf8(test::read_file(path));
    QStringList lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Dereferences the parse result without a check, so the text must be valid JSON. The concurrency
// test, where validity is the question, calls parse_json itself.
Json js(const QString& text)
{
    return *parse_json(text.toStdString());
}

// Comparing this one-line text instead of Json values makes key order and spacing part of the
// check.
QString line(const Json& json)
{
    return QString::fromStdString(dump_json(json, JsonStyle::Line));
}

// Besides the clock it set, the destructor also clears the secrets, which the constructor never
// touches. The redaction test relies on that: a failed QCOMPARE returns early, and its secrets
// would otherwise stay configured for the tests after it.
struct ClockGuard
{
    explicit ClockGuard(AiLogClock clock) { set_ai_log_clock(std::move(clock)); }
    ~ClockGuard()
    {
        set_ai_log_clock({});
        set_ai_log_secrets({});
    }
};

}  // namespace

class TestAiRunLog : public QObject
{
    Q_OBJECT

private slots:
    // The clock stands still here, so two ids share the prefix 20260301T091502 and can differ only
    // in their ten hex digits.
    void run_id_and_timestamp()
    {
        test::TempDataDir data;
        const QDateTime moment(QDate(2026, 3, 1), QTime(9, 15, 2, 123), Qt::UTC);
        ClockGuard clock([moment] { return moment; });
        const QString id = new_ai_run_id();
        QVERIFY2(QRegularExpression("^20260301T091502-[0-9a-f]{10}$").match(id).hasMatch(), qPrintable(id));
        QVERIFY(new_ai_run_id() != id);

        append_ai_log(id, "chat_user_message", {{"text", "你好"}});
        // The file is named by the local day while "ts" is in UTC. At UTC-10 this moment is 23:15
        // on 28 February, so the expected name must go through toLocalTime to hold in every zone.
        const QString file = ai_debug_log_folder() + "/" + moment.toLocalTime().date().toString(Qt::ISODate) + ".jsonl";
        QCOMPARE(ai_debug_log_path(), file);
        const QStringList lines = read_lines(file);
        QCOMPARE(lines.size(), 1);
        const QString expected = "{\"ts\": \"2026-03-01T09:15:02.123+00:00\", \"run_id\": \"" + id
            + "\", \"event\": \"chat_user_message\", \"payload\": {\"text\": \"你好\"}}";
        QCOMPARE(lines[0], expected);
        QVERIFY(test::read_file(file).endsWith("}\n"));
    }

    // An omitted payload is written as {} and an array is wrapped, so [1] becomes {"value": [1]};
    // both leave an object under "payload". Null strings are written as "".
    void empty_values()
    {
        test::TempDataDir data;
        append_ai_log(QString(), QString());
        append_ai_log("r", "e", Json::array({1}));
        const QStringList lines = read_lines(ai_debug_log_path());
        QCOMPARE(lines.size(), 2);
        const Json first = js(lines[0]);
        QCOMPARE(line(first["payload"]), QString("{}"));
        QVERIFY(first["run_id"] == Json(""));
        QVERIFY(first["event"] == Json(""));
        const QString wrapped = R"({"value": [1]})";
        QCOMPARE(line(js(lines[1])["payload"]), wrapped);
    }

    // Asking for the path must have no side effect: not even the logs folder may appear.
    void path_creates_nothing()
    {
        test::TempDataDir data;
        const QString path = ai_debug_log_path();
        QVERIFY(path.startsWith(data.data_dir() + "/logs/ai_runs/"));
        QVERIFY(!QFileInfo::exists(data.data_dir() + "/logs"));
    }

    // Each row pairs a payload with its logged form. A matching key loses its whole value,
    // whatever its type; a matching string is replaced as a whole, not just the part that matched.
    void redaction_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("written");
        QTest::newRow("api_key map replaced whole") << R"({"api_key": {"a": 1}, "model": "m"})"
                                                    << R"({"api_key": "[REDACTED]", "model": "m"})";
        // Token counts are redacted too, because the key name decides and not the value. "usage"
        // does not match, so its map is kept and "total" survives.
        QTest::newRow("token words in keys")
            << R"({"max_tokens": 180, "usage": {"prompt_tokens": 5, "total": 7}})"
            << R"({"max_tokens": "[REDACTED]", "usage": {"prompt_tokens": "[REDACTED]", "total": 7}})";
        QTest::newRow("header names")
            << R"({"headers": {"Authorization": "x", "x-api-key": "abc", "X-Goog-Api-Key": "k", "Cookie": "c", "Accept": "json"}})"
            << R"({"headers": {"Authorization": "[REDACTED]", "x-api-key": "[REDACTED]", "X-Goog-Api-Key": "[REDACTED]", "Cookie": "[REDACTED]", "Accept": "json"}})";
        QTest::newRow("messages keep their maps")
            << R"({"messages": [{"role": "user", "content": "use Bearer abc"}, {"role": "assistant", "content": "ok"}]})"
            << R"({"messages": [{"role": "user", "content": "[REDACTED]"}, {"role": "assistant", "content": "ok"}]})";
        // Markers match anywhere in a string: "task-list" and "mask-off" both contain "sk-" in
        // mid-word and are redacted.
        QTest::newRow("marker inside a word")
            << R"({"text": "a task-list", "note": "ghp_x", "other": "mask-off"})"
            << R"({"text": "[REDACTED]", "note": "[REDACTED]", "other": "[REDACTED]"})";
        // Under a secret key the list goes as one value; under a neutral key its elements are
        // judged one by one, so "plain" stays.
        QTest::newRow("secret list under a secret key")
            << R"({"passwords": ["a", "b"], "list": ["sess_1", "plain"]})"
            << R"({"passwords": "[REDACTED]", "list": ["[REDACTED]", "plain"]})";
        // Neither the key name nor the text has a known marker here; the string matches only
        // because it contains a value given to set_ai_log_secrets.
        QTest::newRow("configured key by value")
            << R"({"error": "HTTP 401 for key Zk9w2LmQpX7", "n": 1, "b": true, "z": null})"
            << R"({"error": "[REDACTED]", "n": 1, "b": true, "z": null})";
        QTest::newRow("case matters for the bearer word") << R"({"text": "bearer of news"})"
                                                          << R"({"text": "bearer of news"})";
    }
    void redaction()
    {
        QFETCH(QString, payload);
        QFETCH(QString, written);
        test::TempDataDir data;
        // The clock is left empty; the guard is held so that its destructor clears the secrets set
        // on the next line.
        ClockGuard clock({});
        // The empty entry must be ignored. Every string contains the empty string, so matching on
        // it would redact values such as "model": "m".
        set_ai_log_secrets({"Zk9w2LmQpX7", "", "abc"});
        append_ai_log("r", "model_request", js(payload));
        const QStringList lines = read_lines(ai_debug_log_path());
        QCOMPARE(lines.size(), 1);
        QCOMPARE(line(js(lines[0])["payload"]), written);
    }

    void records_are_written_kind_first()
    {
        test::TempDataDir data;
        append_ai_log(
            "r", "tool_execution_result", {{"tools", tool_records_json({UndoCommitTool {.commit_id = "c1"}})}});
        const QStringList lines = read_lines(ai_debug_log_path());
        const QString tail = R"("payload": {"tools": [{"kind": "undo_commit", "commit_id": "c1"}]}})";
        QVERIFY(lines[0].endsWith(tail));
    }

    // Moving the clock from 23:59:59 by two seconds gives 00:00:01 the next day. The run then
    // continues in a second file, and the shared run_id is what ties the two together.
    void midnight_splits_the_run()
    {
        test::TempDataDir data;
        QDateTime moment(QDate(2026, 3, 1), QTime(23, 59, 59), Qt::LocalTime);
        // Captured by reference, so changing moment moves the log's clock. It is declared before
        // the guard and therefore outlives the installed clock.
        ClockGuard clock([&moment] { return moment; });
        const QString id = new_ai_run_id();
        append_ai_log(id, "chat_user_message", {{"step", 1}});
        const QString before = ai_debug_log_path();
        moment = moment.addSecs(2);
        append_ai_log(id, "final_answer", {{"step", 2}});
        const QString after = ai_debug_log_path();
        QVERIFY(before.endsWith("/2026-03-01.jsonl"));
        QVERIFY(after.endsWith("/2026-03-02.jsonl"));
        QCOMPARE(read_lines(before).size(), 1);
        QCOMPARE(read_lines(after).size(), 1);
        QVERIFY(js(read_lines(before)[0])["run_id"] == js(read_lines(after)[0])["run_id"]);
    }

    // Logging must never disturb its caller: with the folder blocked, append_ai_log drops the
    // record and returns, and the blocking file keeps its content.
    void unwritable_folder()
    {
        test::TempDataDir data;
        QVERIFY(QDir().mkpath(data.data_dir()));
        QVERIFY(test::write_file(data.file("logs"), "a file where the folder belongs"));
        append_ai_log("r", "e", {{"x", 1}});  // returns normally
        QCOMPARE(test::read_file(data.file("logs")), QByteArray("a file where the folder belongs"));

        test::TempDataDir other;
        const QString blocker = other.path() + "/blocker";
        QVERIFY(test::write_file(blocker, "x"));
        test::ScopedEnv env("LOCALAPPDATA", blocker.toUtf8());  // the data folder cannot be made
        append_ai_log("r", "e");
    }

    // Six threads with 40 appends each must give 240 lines. The 5000-character text makes records
    // long, so interleaved writes would show up as lines that do not parse.
    void concurrent_appends_keep_whole_lines()
    {
        test::TempDataDir data;
        const QString text = QString("x").repeated(5000);
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back(QThread::create([t, text] {
                for (int i = 0; i < 40; ++i)
                    append_ai_log(QString::number(t), "agent_event", {{"i", i}, {"text", text.toStdString()}});
            }));
            threads.back()->start();
        }
        // Reading starts only after the threads have finished, or the count could fall short. wait
        // returns false after 60 seconds, which turns a hang into a failure.
        for (auto& thread : threads)
            QVERIFY(thread->wait(60000));
        const QStringList lines = read_lines(ai_debug_log_path());
        QCOMPARE(lines.size(), 240);
        for (const QString& l : lines)
            QVERIFY(parse_json(l.toStdString()).has_value());
    }
};

QTEST_GUILESS_MAIN(TestAiRunLog)
#include "test_ai_run_log.moc"
