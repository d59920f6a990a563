/*
 * Checks how a batch of tool calls is validated, applied and verified, which events the run emits
 * on the way, and how the notes of a run are judged. callbacks() supplies a full set of callbacks
 * that succeed, and a test replaces single ones to steer the run into another outcome. Recorder
 * turns each event into one line of text, so order, message and payload are compared together. The
 * table-driven tests take their rows from the function of the same name ending in _data.
 */
#include "ai/ai_executor.h"

#include <QTest>
#include <stdexcept>

using namespace zorv;

namespace {

// A monthly cost item in USD. Name and amount show up in the event summaries, for example "Gym ·
// USD 30/monthly" for add("Gym", 30).
AddSubscriptionTool add(const QString& name, double amount)
{
    return AddSubscriptionTool {
        .name = name, .category = "cost", .billing_type = "monthly", .amount = amount, .currency = "USD"};
}

// Records every event as "kind | message | payload".
struct Recorder
{
    QStringList lines;
    // The returned function keeps the address of this recorder, so the recorder must outlive each
    // run that uses it. Successive runs append to the same list unless the test clears it.
    EmitEvent sink()
    {
        return [this](const AgentRunEvent& e) {
            // The three values go into one arg() call, so a percent sign with a digit inside a
            // message or payload is not taken for a further placeholder.
            lines << QString("%1 | %2 | %3")
                         .arg(e.kind, e.message, QString::fromStdString(dump_json(e.payload, JsonStyle::Line)));
        };
    }
};

// The default run succeeds: validation passes the tools through with a note, applying reports an
// added item, and verification accepts. The recorder is held by reference through its sink.
ToolExecutionCallbacks callbacks(Recorder& recorder, const QString& lang)
{
    ToolExecutionCallbacks cb;
    cb.lang = lang;
    cb.emit_event = recorder.sink();
    cb.validate_tools = [](const ToolCalls& tools) {
        ToolValidationResult result;
        result.tools = tools;
        // The first note must come out trimmed and the empty one must be dropped; event_sequence()
        // expects exactly that in the payload and in the result.
        result.notes = {" AI validator normalized tag for Gym: - -> 其他 ", ""};
        return result;
    };
    // The note of two spaces counts as blank and must disappear from the result as well.
    cb.apply_tools = [](const ToolCalls&) { return QStringList {"Added item: Gym", "  "}; };
    cb.verify_tools = [](const ToolCalls&, const QStringList&) { return std::make_pair(true, QString()); };
    return cb;
}

}  // namespace

class TestAiExecutor : public QObject
{
    Q_OBJECT

private slots:
    // Each row holds the complete event list of a successful run in one language. The payload's
    // tool summary follows the language, while the expected verify_completed line is the same in
    // both rows.
    void event_sequence_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("zh")
            << "zh"
            << QStringList {
                   R"(tool_detected | 已识别 1 个可执行操作 | {"tool_count": 1, "tools": ["记录财务项目: Gym · USD 30/monthly"]})",
                   R"(tool_progress | 正在校验工具参数 | {})",
                   R"(tool_started | 正在执行：记录财务项目: Gym · USD 30/monthly | {"tool_count": 1, "tools": ["记录财务项目: Gym · USD 30/monthly"]})",
                   R"(tool_completed | 工具执行完成 | {"notes": ["AI validator normalized tag for Gym: - -> 其他", "Added item: Gym"]})",
                   R"(verify_started | 正在校验写入结果 | {})",
                   R"(verify_completed | 校验通过 | {"verified": true, "error": ""})",
                   R"(run_completed | 已完成操作 | {})",
               };
        QTest::newRow("en")
            << "en"
            << QStringList {
                   R"(tool_detected | Detected 1 executable action(s) | {"tool_count": 1, "tools": ["Record finance item: Gym · USD 30/monthly"]})",
                   R"(tool_progress | Validating tool arguments | {})",
                   R"(tool_started | Running: Record finance item: Gym · USD 30/monthly | {"tool_count": 1, "tools": ["Record finance item: Gym · USD 30/monthly"]})",
                   R"(tool_completed | Tool execution completed | {"notes": ["AI validator normalized tag for Gym: - -> 其他", "Added item: Gym"]})",
                   R"(verify_started | Verifying results | {})",
                   R"(verify_completed | 校验通过 | {"verified": true, "error": ""})",
                   R"(run_completed | Action completed | {})",
               };
    }
    void event_sequence()
    {
        QFETCH(QString, lang);
        QFETCH(QStringList, events);
        Recorder recorder;
        // One tool goes in and two notes come out: validation's note first, then the applier's, in
        // the tool_completed payload as well as in the result.
        const ToolExecutionResult result
            = execute_and_verify_tools_with_events({add("Gym", 30)}, callbacks(recorder, lang));
        QCOMPARE(recorder.lines, events);
        QVERIFY(result.attempted);
        QVERIFY(result.verified);
        QCOMPARE(result.notes, QStringList({"AI validator normalized tag for Gym: - -> 其他", "Added item: Gym"}));
        QCOMPARE(result.error, QString());
    }

    // A batch without tools is not attempted and yields neither notes nor an error. Its only
    // possible event is run_completed, which depends on emit_run_completed.
    void empty_batch()
    {
        Recorder recorder;
        ToolExecutionCallbacks cb = callbacks(recorder, "en");
        // With the flag off nothing at all is emitted, so the list is still empty when the second
        // run adds its single line.
        cb.emit_run_completed = false;
        ToolExecutionResult result = execute_and_verify_tools_with_events({}, cb);
        QVERIFY(!result.attempted);
        QVERIFY(recorder.lines.isEmpty());
        cb.emit_run_completed = true;
        result = execute_and_verify_tools_with_events({}, cb);
        QVERIFY(!result.attempted && !result.verified && result.notes.isEmpty() && result.error.isEmpty());
        QCOMPARE(recorder.lines, QStringList {"run_completed | No tools to execute. | {}"});
    }

    // When validation leaves no tool, nothing is applied, yet the run still counts as attempted.
    // It ends with run_failed, and the validation note serves as its error.
    void validation_empties_the_batch()
    {
        Recorder recorder;
        ToolExecutionCallbacks cb = callbacks(recorder, "en");
        bool applied = false;
        // The real validator replaces the stub, so the refusal and its wording come from the
        // actual rule for amounts. The default currency is the only context it gets here.
        cb.validate_tools = [](const ToolCalls& tools) {
            return validate_tool_calls(tools, build_tool_validation_context({.default_currency = QString("USD")}));
        };
        // Raises the flag if the run ever gets this far. The flag is not reset later, so the
        // checks on it also cover the refused transaction.
        cb.apply_tools = [&applied](const ToolCalls&) {
            applied = true;
            return QStringList {"x"};
        };
        const ToolExecutionResult result = execute_and_verify_tools_with_events({add("Free", 0)}, cb);
        QVERIFY(!applied);
        QVERIFY(result.attempted && !result.verified);
        QVERIFY(result.applied.isEmpty());
        const QString note = "AI validator skipped add 'Free': amount must be greater than zero";
        QCOMPARE(result.notes, QStringList {note});
        QCOMPARE(result.error, note);
        QCOMPARE(recorder.lines.last(), "run_failed | " + note + " | {}");

        // A refused transaction amount empties the batch the same way.
        const ToolExecutionResult refused = execute_and_verify_tools_with_events(
            {CreateTransactionTool {.direction = "expense", .amount = "-0", .currency = "USD", .description = "Tea"}},
            cb);
        // This tool carries its amount as text: "-0" has the value zero and meets the same refusal
        // as the number 0 above.
        QVERIFY(!applied && refused.attempted && !refused.verified);
        QCOMPARE(
            refused.error, QString("AI validator skipped create_transaction 'Tea': amount must be greater than zero"));

        // An empty batch without any note leaves no text to report, so a fixed sentence becomes
        // the error.
        cb.validate_tools = [](const ToolCalls&) { return ToolCalls {}; };
        QCOMPARE(
            execute_and_verify_tools_with_events({add("A", 1)}, cb).error, QString("No valid tools after validation."));
    }

    // A validator may return the bare tool calls, a pair of tools and notes, or the full result
    // that callbacks() returns. The first two forms are tried here.
    void validate_return_forms()
    {
        Recorder recorder;
        ToolExecutionCallbacks cb = callbacks(recorder, "en");
        // Filled by the applier below, so the test can compare the batch that reached it with the
        // one passed in.
        ToolCalls seen;
        cb.apply_tools = [&seen](const ToolCalls& tools) {
            seen = tools;
            return QStringList {"Added item: B"};
        };
        // Swaps tool A for tool B, which lets the checks tell the incoming batch from the
        // validated one.
        cb.validate_tools = [](const ToolCalls&) { return ToolCalls {add("B", 2)}; };
        ToolExecutionResult result = execute_and_verify_tools_with_events({add("A", 1)}, cb);
        // Bare tool calls bring no notes along, so the applier's note stands alone.
        QCOMPARE(result.notes, QStringList {"Added item: B"});
        QCOMPARE(seen, ToolCalls {add("B", 2)});
        // What was applied is what validation left, for the closing reply.
        QCOMPARE(result.applied, ToolCalls {add("B", 2)});
        // TOOL_STARTED describes what validation left, TOOL_DETECTED what came in.
        QVERIFY(recorder.lines[0].contains("A · USD 1/monthly"));
        // Index 2 is tool_started, which follows tool_detected at 0 and tool_progress at 1.
        QVERIFY(recorder.lines[2].contains("B · USD 2/monthly"));

        // The pair form adds its note ahead of the applier's. The applier still answers with its
        // fixed text about B, although A is passed through this time.
        cb.validate_tools
            = [](const ToolCalls& tools) { return std::make_pair(tools, QStringList {"AI validator note"}); };
        result = execute_and_verify_tools_with_events({add("A", 1)}, cb);
        QCOMPARE(result.notes, QStringList({"AI validator note", "Added item: B"}));
    }

    // An exception thrown by a callback does not leave the run: its text becomes the error and
    // run_failed is the last event. Validation, applying and verification throw in turn, and the
    // notes gathered before the throw are kept: none, then one, then two.
    void raising_callbacks()
    {
        Recorder recorder;
        ToolExecutionCallbacks cb = callbacks(recorder, "en");
        // The return type has to be spelled out. The body only throws, so the compiler would
        // deduce void, which does not fit the callback's type.
        cb.validate_tools = [](const ToolCalls&) -> ValidatedTools { throw std::runtime_error("context broken"); };
        ToolExecutionResult result = execute_and_verify_tools_with_events({add("A", 1)}, cb);
        QVERIFY(result.attempted && !result.verified && result.notes.isEmpty());
        QCOMPARE(result.error, QString("context broken"));
        QCOMPARE(recorder.lines.last(), QString("run_failed | context broken | {}"));

        recorder.lines.clear();
        // A fresh set brings back the succeeding validator; without it the run would stop at the
        // throw above and never reach the applier.
        cb = callbacks(recorder, "en");
        int changed = 0;
        cb.apply_tools = [&changed](const ToolCalls&) -> QStringList {
            ++changed;  // the first record was written before the failure
            throw std::runtime_error("disk full");
        };
        result = execute_and_verify_tools_with_events({add("A", 1), add("B", 2)}, cb);
        // The applier gets the whole batch of two in a single call and is not called again after
        // it throws.
        QCOMPARE(changed, 1);
        QVERIFY(!result.verified);
        // The applier threw before it could return its notes, so only the validation note is left.
        QCOMPARE(result.notes, QStringList {"AI validator normalized tag for Gym: - -> 其他"});
        QCOMPARE(result.error, QString("disk full"));
        QCOMPARE(recorder.lines.last(), QString("run_failed | disk full | {}"));

        recorder.lines.clear();
        cb = callbacks(recorder, "zh");
        // The flag holds back run_completed alone: run_failed is still expected as the last event
        // below.
        cb.emit_run_completed = false;
        cb.verify_tools = [](const ToolCalls&, const QStringList&) -> std::pair<bool, QString> {
            throw std::runtime_error("store gone");
        };
        result = execute_and_verify_tools_with_events({add("A", 1)}, cb);
        QVERIFY(!result.verified);
        // Both validation and applying had finished, so one note from each survives the throw.
        QCOMPARE(result.notes.size(), 2);
        QCOMPARE(result.error, QString("store gone"));
        // A throwing verifier still gets its verify_completed event before run_failed. The payload
        // then holds only "verified", without the "error" entry that a verifier's ordinary refusal
        // carries.
        QCOMPARE(recorder.lines.mid(recorder.lines.size() - 2),
            QStringList(
                {R"(verify_completed | 校验失败：store gone | {"verified": false})", "run_failed | store gone | {}"}));
    }

    // Each row gives the language, the verifier's reason and the last two events. With a blank
    // reason verify_completed has no text after its message, and run_failed falls back to a fixed
    // sentence in the run's language.
    void failed_verify_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("tail");
        // Two spaces are trimmed to nothing, so the payload shows an empty error just as in the
        // English row.
        QTest::newRow("blank error zh") << "zh"
                                        << "  "
                                        << QStringList {
                                               R"(verify_completed | 校验失败 | {"verified": false, "error": ""})",
                                               "run_failed | 工具执行未通过校验 | {}"};
        QTest::newRow("blank error en") << "en"
                                        << ""
                                        << QStringList {
                                               R"(verify_completed | 校验失败 | {"verified": false, "error": ""})",
                                               "run_failed | Tool execution did not verify | {}"};
        // A real reason appears in three places: after the verify_completed message, in its
        // payload, and as the message of run_failed.
        QTest::newRow("with error en")
            << "en"
            << "item not found after apply: Gym"
            << QStringList {
                   R"(verify_completed | 校验失败：item not found after apply: Gym | {"verified": false, "error": "item not found after apply: Gym"})",
                   "run_failed | item not found after apply: Gym | {}"};
    }
    void failed_verify()
    {
        QFETCH(QString, lang);
        QFETCH(QString, error);
        QFETCH(QStringList, tail);
        Recorder recorder;
        ToolExecutionCallbacks cb = callbacks(recorder, lang);
        cb.verify_tools = [error](const ToolCalls&, const QStringList&) { return std::make_pair(false, error); };
        const ToolExecutionResult result = execute_and_verify_tools_with_events({add("Gym", 1)}, cb);
        QVERIFY(result.attempted && !result.verified);
        // The result holds the verifier's trimmed reason, not the fallback sentence. In the blank
        // rows it is therefore empty, although run_failed shows a text.
        QCOMPARE(result.error, error.trimmed());
        QCOMPARE(recorder.lines.mid(recorder.lines.size() - 2), tail);
    }

    // This entry point takes no validator, so the amount "abc" goes straight to the applier. The
    // failure is known only from the applier's note, which the verifier has to pick out.
    void refused_transaction_fails_through_its_note()
    {
        // first_failure_note() gives an empty optional when no note tells of a failure; the pair
        // is then true with an empty text. Otherwise the note itself becomes the reason.
        const auto verify = [](const ToolCalls&, const QStringList& notes) {
            const auto failed = first_failure_note(notes);
            return std::make_pair(!failed, failed.value_or(QString()));
        };
        const ToolExecutionResult result = execute_and_verify_tools(
            {CreateTransactionTool {.direction = "expense", .amount = "abc", .currency = "USD"}},
            [](const ToolCalls&) { return QStringList {"transaction error: invalid amount 'abc'"}; }, verify);
        QVERIFY(result.attempted && !result.verified);
        QCOMPARE(result.error, QString("transaction error: invalid amount 'abc'"));
    }

    // Each note is put to three separate rules. In these rows a failure is never a success or a
    // write, and each success is also a write. A write need not be a success: "Cancelled item:
    // Gym" is only a write.
    void note_rule_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("failure");
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("write");  // tells of a change written
        // "Terror" contains the letters of "error", so a search for that word anywhere in the note
        // would wrongly call this a failure.
        QTest::newRow("name with error in it") << "Added item: Terror club" << false << true << true;
        // Validator notes meet none of the three rules, whatever words the names inside them
        // contain.
        QTest::newRow("validator note naming error")
            << "AI validator normalized tag for Error Fund: - -> 其他" << false << false << false;
        // The title is the user's text. "Failed" inside it must not outweigh the opening "Updated
        // prompt:".
        QTest::newRow("failed in a prompt title")
            << "Updated prompt: Failed attempts | category=A | id=p" << false << true << true;
        QTest::newRow("transaction error") << "transaction error: amount must be positive" << true << false << false;
        QTest::newRow("undo failed") << "undo failed: commit not found" << true << false << false;
        QTest::newRow("prompt delete failed") << "Prompt delete failed: T | id=p" << true << false << false;
        // The leading space must not hide the failure: notes can reach the rule untrimmed.
        QTest::newRow("target not found") << " Target not found: Gym" << true << false << false;
        QTest::newRow("prompt not found") << "Prompt not found: Old draft" << true << false << false;
        QTest::newRow("prompt category not found")
            << "Prompt category not found or cannot delete: Work" << true << false << false;
        QTest::newRow("clock city not found") << "Clock city not found: atlantis" << true << false << false;
        QTest::newRow("not found in a name") << "Added item: Not found club" << false << true << true;
        QTest::newRow("not found in a validator note")
            << "AI validator dropped invalid end_date for Not found club: soon" << false << false << false;
        // Even a refusal by the validator is not a failure note. It reaches the error by another
        // way, when validation leaves no tools, as validation_empties_the_batch() shows.
        QTest::newRow("refusal in a validator note")
            << "AI validator skipped cancel 'Failed club': invalid end_date soon" << false << false << false;
        QTest::newRow("cancel failed") << "Cancel failed: Phone is paid in instalments and ends with its schedule"
                                       << true << false << false;
        QTest::newRow("restore failed") << "Restore failed: Phone is paid in instalments and ends with its schedule"
                                        << true << false << false;
        QTest::newRow("schedule event not found") << "Schedule event not found: e1" << true << false << false;
        // Skipping something that already exists is neither a failure nor a change, so all three
        // answers are false.
        QTest::newRow("skip is no failure") << "Server already exists: 1.2.3.4" << false << false << false;
        QTest::newRow("duplicate is no failure") << "Skipped duplicate item: Gym" << false << false << false;
        QTest::newRow("posted transaction") << "create_transaction commit_id=abc" << false << true << true;
        // Other appliers' lines of a change written.
        QTest::newRow("cancelled") << "Cancelled item: Gym" << false << false << true;
        QTest::newRow("setting") << "Updated setting: language = en" << false << false << true;
        QTest::newRow("monitor target") << "Added monitor target: 10.0.0.5" << false << false << true;
        QTest::newRow("undo") << "undo_commit new_commit_id=c2" << false << false << true;
        // Not a failure by this rule, yet verify_outcome_data() expects a run with only this note
        // to end unverified.
        QTest::newRow("nothing applied") << "No changes were applied." << false << false << false;
        // The opening "failed:" decides, although "Added item:" follows it and would otherwise
        // mark a success and a write.
        QTest::newRow("a failed plan write") << "failed: Added item: Gym (not written)" << true << false << false;
        QTest::newRow("a validator note naming a write")
            << "AI validator normalized tag for Added item: X: - -> 其他" << false << false << false;
    }

    void note_rule()
    {
        QFETCH(QString, note);
        QFETCH(bool, failure);
        QFETCH(bool, success);
        QFETCH(bool, write);
        QCOMPARE(is_failure_note(note), failure);
        QCOMPARE(is_success_note(note), success);
        QCOMPARE(is_write_note(note), write);
    }

    // Combines the applier's notes with the verifier's answer. Acceptance by the verifier is not
    // enough: a failure note, or a sole note that nothing was applied, still fails the run and
    // becomes its error.
    void verify_outcome_data()
    {
        QTest::addColumn<QStringList>("apply_notes");
        QTest::addColumn<bool>("verify_ok");
        QTest::addColumn<QString>("verify_text");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("verify_event");
        // The verifier's text counts only when it refuses. Here it accepts, so the text appears
        // neither in the error nor in the event.
        QTest::newRow("verified with a text keeps no error")
            << QStringList {"Deleted prompt: Old | id=p1"} << true << "all 1 records look fine" << true << QString()
            << R"(verify_completed | 校验通过 | {"verified": true, "error": ""})";
        QTest::newRow("prompt that never existed")
            << QStringList {"Prompt not found: Old draft"} << true << QString() << false
            << "Prompt not found: Old draft"
            << R"(verify_completed | 校验失败：Prompt not found: Old draft | {"verified": false, "error": "Prompt not found: Old draft"})";
        // One successful note does not rescue the batch: the failure in second place becomes the
        // error.
        QTest::newRow("category that cannot go")
            << QStringList {"Added prompt: A | category=B | id=p", "Prompt category not found or cannot delete: B"}
            << true << QString() << false << "Prompt category not found or cannot delete: B"
            << R"(verify_completed | 校验失败：Prompt category not found or cannot delete: B | {"verified": false, "error": "Prompt category not found or cannot delete: B"})";
        // An applier that had nothing to do wrote nothing.
        QTest::newRow("nothing applied is not verified")
            << QStringList {"No changes were applied."} << true << QString() << false << "No changes were applied."
            << R"(verify_completed | 校验失败：No changes were applied. | {"verified": false, "error": "No changes were applied."})";
        // A skipped duplicate changes nothing, yet the run passes, unlike the row above where
        // nothing was applied.
        QTest::newRow("a skip is verified")
            << QStringList {"Skipped duplicate item: Gym"} << true << QString() << true << QString()
            << R"(verify_completed | 校验通过 | {"verified": true, "error": ""})";
        // Both sides report a failure here, and the verifier's reason takes precedence over the
        // applier's note.
        QTest::newRow("refused keeps the verifier's reason")
            << QStringList {"Prompt not found: X"} << false << "prompt still exists: X" << false
            << "prompt still exists: X"
            << R"(verify_completed | 校验失败：prompt still exists: X | {"verified": false, "error": "prompt still exists: X"})";
    }
    void verify_outcome()
    {
        QFETCH(QStringList, apply_notes);
        QFETCH(bool, verify_ok);
        QFETCH(QString, verify_text);
        QFETCH(bool, verified);
        QFETCH(QString, error);
        QFETCH(QString, verify_event);
        Recorder recorder;
        ToolExecutionCallbacks cb = callbacks(recorder, "en");
        // An empty function means no validation step, which keeps the stub's note about Gym out of
        // this run.
        cb.validate_tools = {};
        cb.apply_tools = [&apply_notes](const ToolCalls&) { return apply_notes; };
        // Capturing by reference works because the callbacks run only inside this function, while
        // the fetched row values are alive.
        cb.verify_tools = [&](const ToolCalls&, const QStringList&) { return std::make_pair(verify_ok, verify_text); };
        const ToolExecutionResult result
            = execute_and_verify_tools_with_events({DeletePromptTool {.match_title = "Old draft"}}, cb);
        QCOMPARE(result.verified, verified);
        QCOMPARE(result.error, error);
        QVERIFY(recorder.lines.contains(verify_event));
        QCOMPARE(recorder.lines.last(),
            verified ? QString("run_completed | Action completed | {}") : QString("run_failed | %1 | {}").arg(error));
        // The entry point without events must come to the same error from the same two callbacks.
        QCOMPARE(
            execute_and_verify_tools({DeletePromptTool {.match_title = "Old draft"}}, cb.apply_tools, cb.verify_tools)
                .error,
            error);
    }

    void first_failure()
    {
        // Two notes are failures; the earlier one in list order is returned, without its trailing
        // space.
        QCOMPARE(first_failure_note({"Added item: Terror club", "Target not found: X ", "undo failed: y"}),
            std::optional<QString>("Target not found: X"));
        // An item named "error" and a validator note containing "failed" are both no failures, so
        // the optional stays empty.
        QVERIFY(!first_failure_note({"Added item: error", "AI validator failed to guess"}));
    }

    // Runs the batch with just an applier and a verifier, and checks that verification happens
    // exactly once.
    void without_events()
    {
        int verify_calls = 0;
        const ToolExecutionResult result = execute_and_verify_tools(
            {add("A", 1)}, [](const ToolCalls&) { return QStringList {"Added item: A"}; },
            [&verify_calls](const ToolCalls& tools, const QStringList& notes) {
                ++verify_calls;
                // The verifier must be handed the tools that were applied together with the notes
                // the applier returned.
                return std::make_pair(tools.size() == 1 && notes == QStringList {"Added item: A"}, QString());
            });
        QCOMPARE(verify_calls, 1);
        QVERIFY(result.verified);
        // An empty batch needs no callbacks: both are empty functions here, and calling one would
        // throw.
        QVERIFY(!execute_and_verify_tools({}, {}, {}).attempted);
    }
};

// The tests open no window, so an application object without a GUI is enough. The include after it
// is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestAiExecutor)
#include "test_ai_executor.moc"
