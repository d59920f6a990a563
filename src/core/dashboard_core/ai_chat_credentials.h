#pragma once

// The API keys inside the assistant's settings (`ai_chat` of dashboard.json):
// "openrouter_api_key" and the "api_key" of every item of "custom_providers".
// Stored only protected for the current user; handed to the program in plain.

#include "compat/json_text.h"

#include <QString>

namespace zorv {

// A copy of `settings` with every non-empty plain key protected. Keys that are
// protected already stay as they are. When a key cannot be protected, false
// is returned and `settings` must not be stored (`error` says why).
bool protect_ai_chat_credentials(const Json& settings, Json& out, QString* error = nullptr);

// A copy with every protected key turned back into the key; a key that cannot
// be unprotected (made for another user or machine) reads as empty, and a
// plain key is given as it is.
Json unprotect_ai_chat_credentials(const Json& settings);

// True when some credential of `settings` is stored in plain.
bool has_plain_ai_chat_credentials(const Json& settings);

}  // namespace zorv
