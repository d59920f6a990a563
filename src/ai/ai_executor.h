#pragma once

// Runs one final batch of write tools in three steps (validate, apply,
// verify) through callbacks of the caller, reports every step as a run event
// and condenses the outcome into one result. It knows nothing about the data.

#include "ai/ai_tools.h"
#include "ai/run_events.h"
#include "ai/tool_validation.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace zorv {

struct ToolExecutionResult
{
    bool attempted = false;  // false only for an empty batch
    bool verified = false;  // apply and verify ran and verify reported success
    QStringList notes {};  // validation notes, then apply notes
    QString error {};  // the first failure; empty when verified
    // The records handed to the apply step, as validation left them: what the
    // closing reply may talk about. Empty when nothing reached it (validation
    // left no record or failed). What was written is told by the write notes
    // among `notes` (written_notes).
    ToolCalls applied {};
};

// What a validate callback gives back: a validation result, a pair of records
// and notes, or a bare list of records.
struct ValidatedTools
{
    ToolCalls tools {};
    QStringList notes {};

    ValidatedTools(ToolValidationResult result)
        : tools(std::move(result.tools))
        , notes(std::move(result.notes))
    { }
    ValidatedTools(ToolCalls records)
        : tools(std::move(records))
    { }
    ValidatedTools(std::pair<ToolCalls, QStringList> pair)
        : tools(std::move(pair.first))
        , notes(std::move(pair.second))
    { }
};

using ValidateToolsCallback = std::function<ValidatedTools(const ToolCalls& tools)>;
// Carries the records into the data in order; returns English note lines (never an empty list).
using ApplyToolsCallback = std::function<QStringList(const ToolCalls& tools)>;
// (ok, error text) for the records and the notes of this execution.
using VerifyToolsCallback = std::function<std::pair<bool, QString>(const ToolCalls& tools, const QStringList& notes)>;

struct ToolExecutionCallbacks
{
    ApplyToolsCallback apply_tools {};
    VerifyToolsCallback verify_tools {};
    ValidateToolsCallback validate_tools {};  // optional
    EmitEvent emit_event {};  // optional
    QString lang = QStringLiteral("zh");
    bool emit_run_completed = true;  // close with RUN_COMPLETED or RUN_FAILED
};

// Never throws for a callback's failure: the exception's text becomes the error.
ToolExecutionResult execute_and_verify_tools_with_events(
    const ToolCalls& tools, const ToolExecutionCallbacks& callbacks);
ToolExecutionResult execute_and_verify_tools(const ToolCalls& tools, const ApplyToolsCallback& apply_tools,
    const VerifyToolsCallback& verify_tools, const ValidateToolsCallback& validate_tools = {});

// ---- note lines of the appliers -------------------------------------------
//
// Every apply note is one line with fixed English words. A note reports a
// failed record only when it begins with one of NOTE_FAILURE_PREFIXES or its
// fixed words before the first colon say "not found" ("Target not found:",
// "Prompt not found:", "Prompt category not found or cannot delete:"); the
// words "error" or "failed" inside a name or a value (a plan called "Terror
// club") do not count. Success notes begin with NOTE_SUCCESS_PREFIXES, which
// the assistant window turns into its summaries; validation notes begin with
// "AI validator" and never fail a batch.

extern const QStringList NOTE_SUCCESS_PREFIXES;
extern const QStringList NOTE_FAILURE_PREFIXES;
// The beginnings of every note that reports a change written to the data:
// the success prefixes and the other appliers' lines ("Cancelled item:",
// "Updated setting:", "Added monitor target:", "undo_commit new_commit_id=" …).
extern const QStringList NOTE_WRITE_PREFIXES;
// The note of the dashboard's applier when it had nothing at all to do
// ("No changes were applied."): a batch with only that note is not verified.
extern const QStringList NOTE_NOTHING_APPLIED;
inline constexpr char VALIDATION_NOTE_PREFIX[] = "AI validator";

bool is_failure_note(const QString& note);
bool is_success_note(const QString& note);
// A note that tells of a change written (NOTE_WRITE_PREFIXES), never one of
// validation or a failure: what a turn changed is read from these alone.
bool is_write_note(const QString& note);
// A validation note that refused or dropped a record ("AI validator skipped …",
// "… removed duplicate tool: …", "… dropped …").
bool is_refusal_note(const QString& note);
// The write notes of the list, trimmed, in order.
QStringList written_notes(const QStringList& notes);
// A success note in the words the user reads: "记录项目：Netflix" for
// "Added item: Netflix" in Chinese, "Recorded transaction" for a posted
// transaction; empty for a note without one of NOTE_SUCCESS_PREFIXES.
QString write_note_in_words(const QString& note, const QString& lang);
// The notes of what was asked and not written, and why: refusals of
// validation, failures, and the appliers' lines of records they left as
// they were ("Skipped duplicate item: Netflix"), trimmed, in order.
QStringList unapplied_notes(const QStringList& notes);
// The first note that reports a failure, if any: the note rule of a verify callback.
std::optional<QString> first_failure_note(const QStringList& notes);

}  // namespace zorv
