#pragma once

// The text rules that keep the assistant honest about changes: whether the
// user's message asks for a change to be made, whether a reply tells the user
// that one was made, and the fixed line that says nothing was changed. They
// read the seven interface languages; the word tables are in
// change_wording_tables.cpp.

#include "ai/chat_messages.h"

#include <QSet>
#include <QString>

namespace zorv {

// True when the message asks for something to be added, changed, removed or
// switched, also when it is phrased as a question ("Can you add …?", "Is it
// possible to add …?", "帮我记一笔…吗？"), and when it agrees ("yes, please
// do") to a change that the assistant's previous turn proposed ("Shall I add
// Netflix…?"). Questions about what was done ("When did I add Netflix?",
// "我什么时候添加的？"), requests for advice or for the way to do a thing
// ("Should I cancel…?", "How do I add…?") and negated changes ("Don't add
// Netflix yet", "先不要添加", "追加しないで", "Füge Netflix noch nicht hinzu")
// ask no change. Reads each message once: its cost grows with its length.
bool prompt_requests_change(const QString& prompt, const QString& previous_reply = {});

// The kinds of write tool (TOOL_KINDS) the message asks for, by what its
// change verbs do (add, change, remove) and what it names (plans, ledger
// entries, servers, monitor targets, the schedule, settings, prompts …; a
// message that names none is about plans and ledger entries). For an
// agreement ("yes") they are the kinds the previous turn proposed. Empty when
// the message asks no change.
QSet<QString> requested_write_kinds(const QString& prompt, const QString& previous_reply = {});

// The kinds of write tool the assistant's turn offers to make ("Shall I add
// Netflix at 15.5 USD a month?" offers a plan add). An offer to explain or to
// show the way ("Would you like to know how to add a server?") and a question
// that names no change of ours ("Anything else?") offer none.
QSet<QString> proposed_write_kinds(const QString& reply);

// The assistant's turn right before the user's message: the content of the
// last message of the history when the assistant wrote it, else empty.
QString previous_assistant_turn(const ChatHistory& history_before);

// True when the reply claims that something was done, saved or added ("已添加",
// "Done!", "Saved.", "ok", "追加しました。").
bool reply_claims_success(const QString& text);

// "Nothing was changed." in the seven interface languages (English for any
// other code).
QString nothing_changed_line(const QString& lang);

}  // namespace zorv
