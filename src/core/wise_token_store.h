#pragma once

// The Wise API token of the "wise" rate source, kept out of every settings
// file: WISE_API_TOKEN supplies one that takes precedence; otherwise the
// token lives protected for the current user in wise_api_token.bin in the
// data folder, and an older plain wise_api_token.txt is moved into it the
// first time the token is needed. Nothing is cached: every call reads the
// environment and the files anew. No operation throws.

#include <QString>
#include <optional>

namespace zorv {

inline constexpr char WISE_TOKEN_ENV[] = "WISE_API_TOKEN";
inline constexpr char WISE_TOKEN_FILENAME[] = "wise_api_token.bin";
inline constexpr char WISE_TOKEN_LEGACY_FILENAME[] = "wise_api_token.txt";

// A token as it goes into the "Authorization" header: `token` with white
// space trimmed at both ends, or nothing when that is empty or still holds a
// control character (a line break inside would split the header).
std::optional<QString> clean_wise_token(const QString& token);

// The token to use: the environment's, else the protected file's, else the
// legacy file's (moving it into the protected file on the way).
std::optional<QString> wise_bearer_token();

// True when WISE_API_TOKEN holds a token.
bool has_wise_token_env();

// True when the protected file or the legacy file holds a token. Moves nothing.
bool has_saved_wise_token();

// Protects the cleaned token and writes it as the whole protected file.
// False, with nothing written, for a blank token, a token with control
// characters, or when protection or the write fails; the old file then stays
// as it was. The legacy file and the environment are not touched.
bool save_wise_bearer_token(const QString& token);

// Deletes the protected and the legacy file where present; a failed deletion
// is ignored and the other file is still tried.
void clear_saved_wise_token();

}  // namespace zorv
