#pragma once

// A minimal blocking chat-completions call over libcurl for end-to-end engine
// tests against the loopback provider: one POST of {model, messages,
// max_tokens}, the reply's choices[0].message.content back, an error with
// "HTTP <code>" or the transfer failure otherwise. Needs a test linked with
// zorv_core (which brings libcurl).

#include "ai/chat_messages.h"

#include <QString>

namespace zorv::test {

CallModel curl_chat_completions_call(const QString& base_url, const QString& model, const QString& api_key = {});

}  // namespace zorv::test
