#pragma once

// The texts a write-tool record carries from a model reply: names,
// descriptions and notes without control characters or bidirectional
// controls (which could forge a line of a summary or turn "USD 10000" round
// in a confirmation), line breaks only in the fields that hold several lines,
// and currency codes without invisible characters.

#include "ai/ai_tools.h"

#include <QString>
#include <QStringView>

namespace zorv {

// The longest plan name the plan editor takes (its name field keeps Qt's
// default limit of a line edit); a longer one from the assistant is refused.
inline constexpr qsizetype PLAN_NAME_MAX_LENGTH = 32767;

// Control characters (C0, DEL, C1) and bidirectional controls (U+061C,
// U+200E, U+200F, U+202A..U+202E, U+2066..U+2069) removed; line breaks and
// tabs become one blank; trimmed.
QString single_line_text(QStringView text);
// The same, but line breaks (CR LF, CR, LF, U+0085, U+2028, U+2029) are kept, as "\n", and so are tabs.
QString multi_line_text(QStringView text);
// Every format character (zero-width spaces and joiners, the byte-order
// mark, soft hyphens, bidirectional marks) and every blank removed: what a
// code such as a currency reads as.
QString without_invisible(QStringView text);

// The record with each of its names, descriptions and notes cleaned by the
// rules above (the schedule detail and the prompt texts are the fields of
// several lines). Other fields are left as they are. `unclean`, when given,
// is set when a character other than a blank at either end went.
ToolCall with_clean_texts(const ToolCall& tool, bool* unclean = nullptr);

}  // namespace zorv
