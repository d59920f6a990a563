#pragma once

// What the assistant window shows of a conversation: the activity list that
// collects the run events of the current request, the texts, marks and
// colours derived from those events, and the transcript as one HTML
// document (messages, the summary link with its steps, the pending reply and
// the thinking row). Pure functions; none of them throws.
//
// The document is built from blocks; TranscriptView renders the same blocks
// piece by piece so that a long chat is laid out once, not on every event.

#include "ai/chat_messages.h"
#include "ai/run_events.h"
#include "compat/json_text.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zorv {

// The activity list holds the newest 12 entries; the step list shows the newest 10.
inline constexpr qsizetype ACTIVITY_LIMIT = 12;
inline constexpr qsizetype ACTIVITY_STEPS_SHOWN = 10;
inline constexpr char ACTIVITY_TOGGLE_LINK[] = "activity:toggle";

// The ten spinner characters and the four dot colours of the thinking row.
const QStringList& THINKING_FRAMES();
const QStringList& SHIMMER_LEVELS();
// The kinds listed as steps: tool_detected, tool_started, tool_completed,
// verify_completed and run_failed.
const QStringList& DETAIL_ACTIVITY_KINDS();

// Adds one event to the list: an entry with the same kind and trimmed
// message is replaced by it, and so is a tool_progress entry followed by
// another tool_progress; then only the newest ACTIVITY_LIMIT stay. text_delta
// and model_completed are not activity and are ignored. Returns whether the
// event was taken.
bool merge_activity_event(QList<AgentRunEvent>& events, const AgentRunEvent& event);

// The entries of the visible kinds whose trimmed message is not empty.
QList<AgentRunEvent> _visible_activity_events(const QList<AgentRunEvent>& events);
// The newest entry with a message that keeps the thinking row alive.
std::optional<AgentRunEvent> _current_activity_event(const QList<AgentRunEvent>& events);

// One line out of apply notes ("记录项目：Netflix", "Added server: a.example"),
// empty when no note carries a known prefix. `notes` is a list of values.
QString _note_summary_text(const Json& notes, const QString& lang);
QString _note_summary_text(const QStringList& notes, const QString& lang);

QString _activity_detail_text(const AgentRunEvent& event, const QString& lang);
// "!", "✓" or "·", and the colour it is drawn in.
QString _activity_status_symbol(const AgentRunEvent& event);
QString activity_status_colour(const AgentRunEvent& event);
// The summary link's text. While the request waits for the user's word the
// link says so ("等待确认：…" / "Awaiting confirmation: …") instead of
// claiming the actions ran.
QString _activity_summary_text(
    const QList<AgentRunEvent>& visible, const QString& lang, bool awaiting_confirmation = false);

// ---- HTML blocks ------------------------------------------------------------

// The rules of the document's style block, and the document around blocks.
QString transcript_style_rules();
QString transcript_document(const QString& blocks);

// Message text as HTML: escaped, every line break a <br>.
QString transcript_text_html(const QString& text);
// One message block: "你" / "You" (translated) for role "user", "AI" for any other.
QString transcript_message_html(const QString& role, const QString& text, const QString& lang);
// The block of a stored message: an assistant's reply that ends with the
// receipt of its turn ("Nothing was changed.", "Changed: …") shows it muted
// under the words.
QString transcript_stored_message_html(const QString& role, const QString& text, const QString& lang);
// The summary link block.
QString _activity_summary_html(const QString& summary);
// The notes of validation ("AI validator …") that a finished write step
// carries, each shown as a line of its own under that step.
QStringList _activity_validation_notes(const AgentRunEvent& event);
// The step list of the newest ACTIVITY_STEPS_SHOWN visible entries, with its
// title; a write step is followed by its validation notes.
QString _activity_steps_html(const QList<AgentRunEvent>& visible, const QString& lang);
QString _thinking_animation_html(int frame);
// The AI label with the thinking row.
QString transcript_thinking_html(int frame);

// What the transcript shows of a message: trimmed, without its tool
// envelope; empty when nothing is left (the message is then not shown).
QString transcript_visible_text(const QString& content);

// What the transcript shows below the stored messages.
struct TranscriptTail
{
    QString activity_html {};  // summary link and, expanded, the steps; or empty
    QString pending_text {};  // the pending reply as shown (not escaped); or empty
    QString thinking_html {};  // the thinking block, or empty
};

struct TranscriptInput
{
    const ChatHistory* messages = nullptr;
    QString lang = QStringLiteral("zh");
    QString pending_text {};
    const QList<AgentRunEvent>* activity = nullptr;
    bool expanded = false;
    int frame = 0;
    bool awaiting_confirmation = false;
};

TranscriptTail transcript_tail(const TranscriptInput& input);
// The blocks of all messages, in order.
QString transcript_messages_html(const ChatHistory& messages, const QString& lang);

// The whole document.
QString _chat_transcript_html(const TranscriptInput& input);
QString _chat_transcript_html(const ChatHistory& messages, const QString& lang, const QString& pending_text = {},
    const QList<AgentRunEvent>& activity = {}, bool expanded = false, int frame = 0,
    bool awaiting_confirmation = false);

// The question asked when the model wanted an action but left no usable
// tool: the model's own text unless it reports a failure, else a question
// picked by what the prompt talks about.
QString _tool_clarification_text(const QString& prompt, const QString& model_text, const QString& lang);

}  // namespace zorv
