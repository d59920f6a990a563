/*
 * Carries one batch of tool calls through validation, application and verification, then sorts the
 * English note lines that come back. Both public entry points build a short-lived Run; its execute
 * passes the records from callback to callback, stops at the first step that throws or leaves no
 * record, and sends events along the way. A verifier's yes is not final: the note classifiers
 * further down can still turn it into a failure. They work on the text alone, through the prefix
 * lists at the top, so a changed wording in an applier must be matched there.
 */
#include "ai/ai_executor.h"

#include "ai/tool_descriptions.h"
#include "compat/text_util.h"

#include <exception>

namespace zorv {

// An entry without a colon, such as create_transaction, matches whatever follows it. Each entry
// has its pair of phrases in NOTE_WORDS; one added only here would give empty text in
// write_note_in_words. These lists are built at program start, so static initialisers in other
// source files must not read them.
const QStringList NOTE_SUCCESS_PREFIXES = {
    QStringLiteral("Added server:"),
    QStringLiteral("Updated server:"),
    QStringLiteral("Added schedule:"),
    QStringLiteral("Updated schedule:"),
    QStringLiteral("Added item:"),
    QStringLiteral("Updated item:"),
    QStringLiteral("Added prompt:"),
    QStringLiteral("Updated prompt:"),
    QStringLiteral("Deleted prompt:"),
    QStringLiteral("Added prompt category:"),
    QStringLiteral("create_transaction"),
};

const QStringList NOTE_FAILURE_PREFIXES = {
    QStringLiteral("transaction error:"),
    QStringLiteral("undo failed:"),
    QStringLiteral("Prompt delete failed:"),
    QStringLiteral("Cancel failed:"),
    QStringLiteral("Restore failed:"),
    QStringLiteral("error:"),
    QStringLiteral("failed:"),
};

// Must stay below NOTE_SUCCESS_PREFIXES: globals of one source file are initialised from top to
// bottom, and this sum copies that list's entries.
const QStringList NOTE_WRITE_PREFIXES = NOTE_SUCCESS_PREFIXES
    + QStringList {
        QStringLiteral("Cancelled item:"),
        QStringLiteral("Restored item:"),
        QStringLiteral("Deleted item:"),
        QStringLiteral("Settled income:"),
        QStringLiteral("Marked income unsettled:"),
        QStringLiteral("Updated monitor targets:"),
        QStringLiteral("Added monitor target:"),
        QStringLiteral("Removed monitor target:"),
        QStringLiteral("Updated mini rate currencies:"),
        QStringLiteral("Updated mini rate amounts."),
        QStringLiteral("Removed schedule:"),
        QStringLiteral("undo_commit new_commit_id="),
        QStringLiteral("Updated setting:"),
        QStringLiteral("Added currency row:"),
        QStringLiteral("Added clock city:"),
        QStringLiteral("Removed clock city:"),
        QStringLiteral("Deleted prompt category:"),
        QStringLiteral("Updated prompt favorite:"),
    };

// Whole lines, not beginnings: they are compared with contains(), so the final full stop and the
// case count.
const QStringList NOTE_NOTHING_APPLIED = {
    QStringLiteral("No changes were applied."),
};

namespace {

// Ignores surrounding white space and letter case: " ERROR: disk full" matches "error:". The
// prefix has to open the note, so the same word later in a name does not match.
bool starts_with_any(const QString& note, const QStringList& prefixes)
{
    const QString text = trim_unicode(note);
    for (const QString& prefix : prefixes) {
        if (text.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Trims each note and drops the blank ones, keeping the order. The exact comparison with
// NOTE_NOTHING_APPLIED in execute relies on this trimming.
QStringList clean_notes(const QStringList& notes)
{
    QStringList out;
    for (const QString& note : notes) {
        const QString text = trim_unicode(note);
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

// Call it only inside a catch block: the bare throw raises the current exception again to learn
// its type, and with none active it would end the program. Exceptions not derived from
// std::exception, and blank messages, give the fixed text, so the error is never empty.
QString exception_text()
{
    try {
        throw;
    } catch (const std::exception& error) {
        const QString text = trim_unicode(QString::fromUtf8(error.what()));
        return text.isEmpty() ? QStringLiteral("Tool callback failed.") : text;
    } catch (...) {
        return QStringLiteral("Tool callback failed.");
    }
}

// Holds the callbacks by reference, so they must outlive it; both callers use it as a temporary
// within one statement.
class Run
{
public:
    Run(const ToolExecutionCallbacks& callbacks, bool with_events)
        : cb_(callbacks)
        , events_(with_events)
    { }

    // Does nothing when events are off or no receiver is set, so execute can report each step
    // without checking.
    void send(const char* kind, const QString& message, const Json& payload = Json::object()) const
    {
        if (events_ && cb_.emit_event)
            cb_.emit_event(zorv::event(QString::fromLatin1(kind), message, payload));
    }

    QString text(const char* zh, const QString& en) const { return cb_.lang == u"zh" ? QString::fromUtf8(zh) : en; }

    // Takes the result by value, so whatever was filled in before the failure (attempted, notes,
    // applied) reaches the caller with the error.
    ToolExecutionResult fail(ToolExecutionResult result, const QString& error) const
    {
        result.verified = false;
        result.error = error;
        send(RUN_FAILED, error);
        return result;
    }

    ToolExecutionResult execute(const ToolCalls& input) const
    {
        ToolExecutionResult result;
        // An empty batch returns with attempted and verified both false and no error, which sets
        // it apart from a failed one.
        if (input.isEmpty()) {
            if (cb_.emit_run_completed)
                send(RUN_COMPLETED, text("没有需要执行的工具。", QStringLiteral("No tools to execute.")));
            return result;
        }
        result.attempted = true;
        ToolCalls tools = input;
        // The "tools" array holds a single string describing the whole batch: three records give
        // tool_count 3 and an array of length 1.
        const auto batch_payload = [this](const ToolCalls& records) {
            return Json {{"tool_count", records.size()},
                {"tools", Json::array({describe_tool_calls(records, cb_.lang).toStdString()})}};
        };
        send(TOOL_DETECTED,
            text("已识别 %1 个可执行操作", QStringLiteral("Detected %1 executable action(s)")).arg(tools.size()),
            batch_payload(tools));

        QStringList validation_notes;
        if (cb_.validate_tools) {
            send(TOOL_PROGRESS, text("正在校验工具参数", QStringLiteral("Validating tool arguments")));
            try {
                ValidatedTools validated = cb_.validate_tools(tools);
                // From here on the validated records replace the input. If validation drops one of
                // three, TOOL_DETECTED has reported 3 and TOOL_STARTED reports 2, and the apply
                // and verify steps see those 2.
                tools = std::move(validated.tools);
                validation_notes = clean_notes(validated.notes);
            } catch (...) {
                return fail(result, exception_text());
            }
            // Nothing left to apply counts as a failure, with the validator's notes as the reason;
            // applied stays empty because the apply step is not reached.
            if (tools.isEmpty()) {
                result.notes = validation_notes;
                return fail(result,
                    validation_notes.isEmpty() ? QStringLiteral("No valid tools after validation.")
                                               : validation_notes.join(QStringLiteral("; ")));
            }
        }

        send(TOOL_STARTED,
            text("正在执行：%1", QStringLiteral("Running: %1")).arg(describe_tool_calls(tools, cb_.lang)),
            batch_payload(tools));
        QStringList apply_notes;
        // Set before the call, so that a batch whose applier throws midway still tells which
        // records were handed over.
        result.applied = tools;
        try {
            // Thrown inside the try so that a missing callback ends like a failing one, with this
            // text as the error.
            if (!cb_.apply_tools)
                throw std::runtime_error("No apply callback was given.");
            apply_notes = clean_notes(cb_.apply_tools(tools));
        } catch (...) {
            // The applier's own notes are lost with the exception; only those of validation can be
            // kept.
            result.notes = validation_notes;
            return fail(result, exception_text());
        }
        // The verifier and the failure check below get both groups, validation first; the check
        // for "nothing applied" looks at the apply notes alone.
        result.notes = validation_notes + apply_notes;
        Json notes_json = Json::array();
        for (const QString& note : result.notes)
            notes_json.push_back(note.toStdString());
        send(TOOL_COMPLETED, text("工具执行完成", QStringLiteral("Tool execution completed")),
            Json {{"notes", notes_json}});

        send(VERIFY_STARTED, text("正在校验写入结果", QStringLiteral("Verifying results")));
        std::pair<bool, QString> outcome;
        try {
            if (!cb_.verify_tools)
                throw std::runtime_error("No verify callback was given.");
            outcome = cb_.verify_tools(tools, result.notes);
        } catch (...) {
            const QString message = exception_text();
            send(VERIFY_COMPLETED, text("校验失败：%1", QStringLiteral("Verification failed: %1")).arg(message),
                Json {{"verified", false}});
            return fail(result, message);
        }
        // The verdict can only get worse from here: both checks below run while it is still true,
        // so an error given by the verifier is not overwritten by a note.
        result.verified = outcome.first;
        // A verified batch has no error, whatever text came with the flag.
        result.error = result.verified ? QString() : trim_unicode(outcome.second);
        // An applier that says it had nothing to do wrote nothing: the batch
        // is not verified, whatever the verifier found in the data.
        if (result.verified && written_notes(apply_notes).isEmpty()) {
            // Reached only without a write note. "Updated setting: x" next to "No changes were
            // applied." stays verified; the second line alone makes the batch fail with that line
            // as its error.
            for (const QString& note : apply_notes) {
                if (NOTE_NOTHING_APPLIED.contains(note)) {
                    result.verified = false;
                    result.error = note;
                    break;
                }
            }
        }
        // A record the appliers reported as failed or not found was not
        // applied, whatever the verifier said: the batch is not verified.
        if (result.verified) {
            if (const std::optional<QString> failure = first_failure_note(result.notes)) {
                result.verified = false;
                result.error = *failure;
            }
        }
        QString message = QStringLiteral("校验通过");
        if (!result.verified)
            message = result.error.isEmpty() ? QStringLiteral("校验失败")
                                             : QStringLiteral("校验失败：%1").arg(result.error);
        send(VERIFY_COMPLETED, message, Json {{"verified", result.verified}, {"error", result.error.toStdString()}});

        // When this is false, a batch that got as far as verification ends on VERIFY_COMPLETED.
        if (cb_.emit_run_completed) {
            if (result.verified)
                send(RUN_COMPLETED, text("已完成操作", QStringLiteral("Action completed")));
            else
                send(RUN_FAILED,
                    result.error.isEmpty() ? text("工具执行未通过校验", QStringLiteral("Tool execution did not verify"))
                                           : result.error);
        }
        return result;
    }

private:
    const ToolExecutionCallbacks& cb_;
    bool events_;
};

}  // namespace

ToolExecutionResult execute_and_verify_tools_with_events(
    const ToolCalls& tools, const ToolExecutionCallbacks& callbacks)
{
    return Run(callbacks, true).execute(tools);
}

ToolExecutionResult execute_and_verify_tools(const ToolCalls& tools, const ApplyToolsCallback& apply_tools,
    const VerifyToolsCallback& verify_tools, const ValidateToolsCallback& validate_tools)
{
    // The language and the closing flag keep their defaults, which has no effect on events since
    // Run is told to send none.
    ToolExecutionCallbacks callbacks;
    callbacks.apply_tools = apply_tools;
    callbacks.verify_tools = verify_tools;
    callbacks.validate_tools = validate_tools;
    return Run(callbacks, false).execute(tools);
}

// Tries the fixed beginnings first, then looks for "not found" before the first colon. In "Prompt
// not found: Work" the colon is at 16 and the text before it matches; "Skipped duplicate item: Not
// found" has the words only after its colon and does not.
bool is_failure_note(const QString& note)
{
    if (starts_with_any(note, NOTE_FAILURE_PREFIXES))
        return true;
    // "Prompt not found: <title>", "Prompt category not found or cannot
    // delete: <name>", "Clock city not found: <id>": a target the applier could
    // not find is a record that was not applied. Only the fixed words in front
    // of the first colon count, so a name holding "not found" fails nothing.
    // Validation notes name the record before their colon and never fail.
    const QString text = trim_unicode(note);
    // Without this exit, a validation note with "not found" before its colon would fail the batch.
    if (text.startsWith(QLatin1String(VALIDATION_NOTE_PREFIX)))
        return false;
    const qsizetype colon = text.indexOf(u':');
    return colon > 0 && QStringView(text).left(colon).contains(u"not found", Qt::CaseInsensitive);
}

bool is_success_note(const QString& note)
{
    return starts_with_any(note, NOTE_SUCCESS_PREFIXES);
}

// The failure test comes first because create_transaction has no colon: "create_transaction target
// not found: 7" begins like a write but reports a failure. Letter case counts here, unlike in
// is_success_note.
bool is_write_note(const QString& note)
{
    const QString text = trim_unicode(note);
    if (text.startsWith(QLatin1String(VALIDATION_NOTE_PREFIX)) || is_failure_note(text))
        return false;
    for (const QString& prefix : NOTE_WRITE_PREFIXES) {
        if (text.startsWith(prefix))
            return true;
    }
    return false;
}

bool is_refusal_note(const QString& note)
{
    const QString text = trim_unicode(note);
    // The spaces around each verb make it match as whole words right after the validator's prefix.
    for (const char* verb : {" skipped ", " removed duplicate ", " dropped "}) {
        if (text.startsWith(QLatin1String(VALIDATION_NOTE_PREFIX) + QLatin1String(verb)))
            return true;
    }
    return false;
}

// Works by exclusion: what is neither blank, a write, the "nothing applied" line nor a validation
// note without a refusal is kept. An applier's line of unknown wording is therefore listed here.
// Of "Added item: A", "AI validator skipped B" and "Skipped duplicate item: C", the last two
// remain.
QStringList unapplied_notes(const QStringList& notes)
{
    QStringList out;
    for (const QString& note : notes) {
        const QString text = trim_unicode(note);
        if (text.isEmpty() || is_write_note(text) || NOTE_NOTHING_APPLIED.contains(text))
            continue;
        if (text.startsWith(QLatin1String(VALIDATION_NOTE_PREFIX)) && !is_refusal_note(text))
            continue;
        out << text;
    }
    return out;
}

QStringList written_notes(const QStringList& notes)
{
    QStringList out;
    for (const QString& note : notes) {
        if (is_write_note(note))
            out << trim_unicode(note);
    }
    return out;
}

std::optional<QString> first_failure_note(const QStringList& notes)
{
    for (const QString& note : notes) {
        if (is_failure_note(note))
            return trim_unicode(note);
    }
    return std::nullopt;
}

namespace {

struct NoteWords
{
    const char* prefix;
    const char* zh;  // "%1" for the detail
    const char* en;
};

// The first matching prefix wins. "Added prompt:" cannot catch "Added prompt category: x", because
// the colon is part of the prefix.
constexpr NoteWords NOTE_WORDS[] = {
    {"Added server:", "加入服务器：%1", "Added server: %1"},
    {"Updated server:", "更新服务器：%1", "Updated server: %1"},
    {"Added schedule:", "加入日程：%1", "Added schedule: %1"},
    {"Updated schedule:", "更新日程：%1", "Updated schedule: %1"},
    {"Added item:", "记录项目：%1", "Added item: %1"},
    {"Updated item:", "更新项目：%1", "Updated item: %1"},
    {"Added prompt:", "加入提示词：%1", "Added prompt: %1"},
    {"Updated prompt:", "更新提示词：%1", "Updated prompt: %1"},
    {"Deleted prompt:", "删除提示词：%1", "Deleted prompt: %1"},
    {"Added prompt category:", "加入提示词分类：%1", "Added prompt category: %1"},
    {"create_transaction", "记录流水", "Recorded transaction"},
};

}  // namespace

QString write_note_in_words(const QString& raw, const QString& lang)
{
    const QString note = trim_unicode(raw);
    for (const NoteWords& entry : NOTE_WORDS) {
        if (!note.startsWith(QLatin1String(entry.prefix)))
            continue;
        const qsizetype colon = note.indexOf(u':');
        // Cuts at the first colon only, so "Added item: Disk: 2 TB" keeps "Disk: 2 TB" as its
        // detail.
        const QString detail = colon < 0 ? QString() : trim_unicode(QStringView(note).mid(colon + 1));
        const QString form = QString::fromUtf8(lang == u"zh" ? entry.zh : entry.en);
        // The transaction phrases have no place for a detail, and QString::arg would print a
        // warning when called on them.
        return form.contains(QLatin1String("%1")) ? form.arg(detail) : form;
    }
    return {};
}

}  // namespace zorv
