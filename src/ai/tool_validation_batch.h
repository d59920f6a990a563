#pragma once

// The rules of validation that look at a batch as a whole rather than at
// one record: adds that repeat one another, and records that change one
// plan, event, prompt or the settings in ways that cannot all hold.

#include "ai/ai_tools.h"

#include <QStringList>

namespace zorv {

// The batch without the plan and server adds that repeat an earlier one
// (names, targets and tags compared without regard to case), each dropped
// record noted.
ToolCalls without_repeated_adds(const ToolCalls& tools, QStringList& notes);

// The batch without the records that give one target different values (two
// updates of one schedule event to different dates, a cancel and a restore
// of one plan): none of them is taken on a guess, each is noted as refused.
ToolCalls without_conflicting_changes(const ToolCalls& tools, QStringList& notes);

}  // namespace zorv
