#pragma once

// The text rules that keep the assistant honest about changes: whether the
// user's message asks for a change to be made, whether a reply tells the user
// that one was made, and the fixed line that says nothing was changed. They
// read the seven interface languages; the word tables are in
// change_wording_tables.cpp.

#include "ai/chat_messages.h"

#include <QString>

namespace zorv {

// True when the message asks for something to be added, changed, removed or
// switched, also when it is phrased as a question ("Can you add …?", "Is it
// possible to add …?", "帮我记一笔…吗？"), and when it agrees ("yes, please
// do") to a change that the assistant's previous turn proposed ("Shall I add
// Netflix…?"). Questions about what was done ("When did I add Netflix?",
// "我什么时候添加的？") and requests for advice or for the way to do a thing
// ("Should I cancel…?", "How do I add…?") ask no change.
bool prompt_requests_change(const QString& prompt, const QString& previous_reply = {});

// The assistant's turn right before the user's message: the content of the
// last message of the history when the assistant wrote it, else empty.
QString previous_assistant_turn(const ChatHistory& history_before);

// True when the reply claims that something was done, saved or added ("已添加",
// "Done!", "Saved.", "ok", "追加しました。").
bool reply_claims_success(const QString& text);

// "Nothing was changed." in the seven interface languages (English for any
// other code), and the same line with the reason after it.
QString nothing_changed_line(const QString& lang);
QString nothing_changed_because(const QString& reason, const QString& lang);

}  // namespace zorv
