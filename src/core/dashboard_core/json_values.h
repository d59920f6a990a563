#pragma once

// Reading loosely typed JSON members of the dashboard's files.

#include "compat/json_text.h"

#include <QString>
#include <optional>

namespace zorv {

// The text of a value: a string is its own text, a number its decimal text
// (12, 12.5), true/false their words, null empty, containers their one-line JSON.
QString json_value_text(const Json& value);

// The text of a value trimmed (Unicode white space).
QString json_trimmed_text(const Json& value);

// A number from a JSON number or from a text holding a decimal number.
std::optional<double> json_number(const Json& value);

// A random version-4 UUID as lower-case text with hyphens.
QString new_uuid_text();

}  // namespace zorv
