#pragma once

#include "ai/ai_tools.h"

#include <QString>

namespace zorv {

// What an extractor gives: a short summary or question for the user, the
// write tools (possibly none) and the JSON text that stands for the result.
struct ToolExtractionResult
{
    QString message {};
    ToolCalls tools {};
    QString raw_text {};
    bool operator==(const ToolExtractionResult&) const = default;
};

}  // namespace zorv
