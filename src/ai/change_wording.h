#pragma once

// Two text rules that keep the assistant honest about changes: whether the
// user's message asks for a change to be made, and whether a reply tells the
// user that one was made. Both read the seven interface languages.

#include <QString>

namespace zorv {

// True when the message asks for something to be added, changed, removed or
// switched, also when it is phrased as a question ("Can you add …?",
// "帮我记一笔…吗？"): a change verb wins over a question mark. Questions about
// what was done ("When did I add Netflix?", "我什么时候添加的？") ask no change.
bool prompt_requests_change(const QString& prompt);

// True when the reply claims that something was done, saved or added ("已添加",
// "Done!", "Saved.", "ok", "追加しました。"). A reply to a change request that
// ran no tool may not say so.
bool reply_claims_success(const QString& text);

}  // namespace zorv
