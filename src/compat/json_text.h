#pragma once

// JSON text in the program's one written form. Every stored file and every
// model-facing payload goes through these helpers (never QJsonDocument: it
// sorts keys and loses the integer/real distinction).

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zorv {

using Json = nlohmann::ordered_json;

enum class JsonStyle {
    Pretty,  // 2-space indent, ": " after keys, [] / {} for empty containers, no final newline
    Line,  // one line, ", " between items and ": " after keys
};

// Writes `value`: members keep insertion order, integers and reals stay
// distinct (12 vs 12.0), reals use real_to_text, non-ASCII is written as is.
std::string dump_json(const Json& value, JsonStyle style = JsonStyle::Pretty);
QByteArray dump_json_bytes(const Json& value, JsonStyle style = JsonStyle::Pretty);

// The shortest digits that read back to the same double; fixed notation when
// 1e-4 <= |x| < 1e16 (always with a fraction: "1.0"), otherwise exponent form
// with a sign and at least two digits ("1e-05", "1e+16"); "-0.0" for minus zero.
// Not meant for NaN or infinities (they give "NaN", "Infinity", "-Infinity").
std::string real_to_text(double value);

struct JsonReadOptions
{
    bool allow_bom = false;  // a leading UTF-8 byte-order mark is skipped
    int max_depth = 256;  // deeper nesting is an error
};

// Parses JSON text. Bare NaN, Infinity and -Infinity (written by old
// versions) read as null, so one bad number does not lose the whole file.
// Returns nothing when the text is not one JSON value (or a BOM is present
// while not allowed). `error`, when given, receives a readable reason.
std::optional<Json> parse_json(
    std::string_view text, const JsonReadOptions& options = {}, std::string* error = nullptr);
std::optional<Json> parse_json(
    const QByteArray& text, const JsonReadOptions& options = {}, std::string* error = nullptr);

// Adds a member at the end of an object without looking for one of the same
// name: for callers whose names are distinct already (the keys of a map).
// Filling an object through operator[] searches all its members each time.
// A null becomes an object first; any other kind throws.
void append_distinct_member(Json& object, std::string name, Json value);

// Conversions at the edges.
inline std::string to_std(const QString& text)
{
    return text.toStdString();
}
inline QString to_qstring(const std::string& text)
{
    return QString::fromStdString(text);
}
// The text of a JSON string value, or `fallback` for any other kind.
QString json_string(const Json& value, const QString& fallback = {});

}  // namespace zorv
