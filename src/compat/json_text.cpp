/*
 * Turns JSON values into text and text back into values. Writing is one recursive walk in
 * write_value, which appends to a single string and leaves strings to append_string and reals to
 * real_to_text. Reading runs in a fixed order: the byte-order mark and NUL checks, then
 * prepare_text, and last the library's SAX parser, whose callbacks make OrderedJsonBuilder fill
 * the root value. A failed read comes back as an empty optional with a reason, while
 * append_distinct_member lets the library's exceptions through.
 */
#include "json_text.h"

#include "unicode_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <vector>

namespace zorv {

namespace {

// Appends `text` as a JSON string. Control characters are escaped, everything
// else (non-ASCII included) is written as is. Invalid UTF-8 becomes U+FFFD so
// the output is always valid JSON.
void append_string(std::string& out, std::string_view text)
{
    out.push_back('"');
    // Viewed as unsigned because plain char may be signed, and bytes from 0x80 up would then be
    // negative and pass for control characters.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out.push_back(static_cast<char>(c));
                }
            }
            ++i;
            continue;
        }
        // One multi-byte UTF-8 sequence, copied when it is well-formed.
        const std::size_t length = utf8_char_at(text, i).length;
        // Length 0 marks a byte that starts no well-formed sequence. Only that byte is replaced
        // and the scan resumes at the next one, so readable text after a broken lead byte
        // survives.
        if (length != 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    out.push_back('"');
}

// Two spaces per level: items are written at depth + 1 and the closing bracket at the container's
// own depth.
void append_newline(std::string& out, int depth)
{
    out.push_back('\n');
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void write_value(std::string& out, const Json& value, JsonStyle style, int depth)
{
    const bool pretty = style == JsonStyle::Pretty;
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        out += "null";
        return;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        return;
    // Unsigned values need their own getter: 18446744073709551615 does not fit int64_t and would
    // come out negative through the signed one.
    case Json::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        return;
    case Json::value_t::number_float:
        out += real_to_text(value.get<double>());
        return;
    case Json::value_t::string:
        append_string(out, value.get_ref<const std::string&>());
        return;
    case Json::value_t::binary: {
        // Not produced by this program; written as an array of byte values.
        const auto& bin = value.get_binary();
        // The temporary array sends the bytes through the array branch, so they get the same
        // separators and indent as any other list.
        Json as_array = Json::array();
        for (auto byte : bin) {
            as_array.push_back(static_cast<int>(byte));
        }
        write_value(out, as_array, style, depth);
        return;
    }
    case Json::value_t::array: {
        // Empty containers leave early, or pretty style would put a line break between the
        // brackets.
        if (value.empty()) {
            out += "[]";
            return;
        }
        out.push_back('[');
        bool first = true;
        for (const auto& item : value) {
            if (!first) {
                // In pretty style a line break follows the comma, so a blank here would be left
                // trailing on the line.
                out += pretty ? "," : ", ";
            }
            first = false;
            if (pretty) {
                append_newline(out, depth + 1);
            }
            write_value(out, item, style, depth + 1);
        }
        if (pretty) {
            append_newline(out, depth);
        }
        out.push_back(']');
        return;
    }
    case Json::value_t::object: {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out.push_back('{');
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) {
                out += pretty ? "," : ", ";
            }
            first = false;
            if (pretty) {
                append_newline(out, depth + 1);
            }
            // Names go through the same escaping as string values, so a quote inside a name cannot
            // end it early.
            append_string(out, it.key());
            out += ": ";
            write_value(out, it.value(), style, depth + 1);
        }
        if (pretty) {
            append_newline(out, depth);
        }
        out.push_back('}');
        return;
    }
    }
    // Each case above returns, so this is met only for a kind the switch does not name, and the
    // output stays valid.
    out += "null";
}

// Characters that can belong to a bare word or number. prepare_text replaces a token only when
// none of them touches it, so NaNs and +Infinity stay as they are and the parser refuses them.
bool is_word_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.'
        || c == '+' || c == '-';
}

// Rewrites bare NaN / Infinity / -Infinity outside strings as null and checks
// the nesting depth. Returns false (with a reason) when the depth is too deep.
// `prepared` stays empty while nothing needs rewriting: the text is then read
// as it is, and a large answer is not held twice.
bool prepare_text(std::string_view text, int max_depth, std::string& prepared, std::string& reason)
{
    prepared.clear();
    bool rewritten = false;
    bool in_string = false;
    int depth = 0;
    std::size_t i = 0;
    // From the first rewrite on, each byte must either pass through here or be replaced, or it
    // would be missing from `prepared`.
    const auto keep = [&](std::size_t from, std::size_t count) {
        if (rewritten)
            prepared.append(text.substr(from, count));
    };
    while (i < text.size()) {
        const char c = text[i];
        if (in_string) {
            // A backslash and the byte after it move together, so an escaped quote does not end
            // the string and a NaN behind it still counts as string content.
            if (c == '\\' && i + 1 < text.size()) {
                keep(i, 2);
                i += 2;
                continue;
            }
            keep(i, 1);
            if (c == '"') {
                in_string = false;
            }
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Checked before the parser builds anything. With max_depth 2, [[1]] passes and
            // [[[1]]] fails at its third bracket. Brackets are only counted here; whether they
            // pair up is left to the parser.
            if (++depth > max_depth) {
                reason = "nesting deeper than " + std::to_string(max_depth) + " levels";
                return false;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        } else {
            // Looking only at word starts lets -Infinity match whole at its minus sign and not a
            // second time at its I.
            const bool word_start = i == 0 || !is_word_char(text[i - 1]);
            if (word_start) {
                for (std::string_view token :
                    {std::string_view("-Infinity"), std::string_view("Infinity"), std::string_view("NaN")}) {
                    if (text.substr(i, token.size()) == token
                        && (i + token.size() == text.size() || !is_word_char(text[i + token.size()]))) {
                        if (!rewritten) {
                            rewritten = true;
                            prepared.reserve(text.size());
                            // The text before the first token was only scanned so far, so it is
                            // copied in one piece. For [1, NaN] this takes "[1, ", then null is
                            // added and keep brings the closing bracket.
                            prepared.assign(text.substr(0, i));
                        }
                        prepared += "null";
                        i += token.size();
                        // The token is already consumed, so the jump must skip the keep and ++i
                        // below, which would copy and pass over one byte too many.
                        goto next;
                    }
                }
            }
        }
        keep(i, 1);
        ++i;
    next:;
    }
    return true;
}

// Builds the value of a SAX parse as the library's own parser would (a
// repeated member name keeps its first place and takes the later value), but
// finds a member by name through an index instead of the object's linear
// search, so an object of n members costs n steps to build, not n².
class OrderedJsonBuilder
{
public:
    // `root` stays the caller's and must outlive the builder, which writes straight into it.
    explicit OrderedJsonBuilder(Json& root)
        : root_(root)
    { }

    const std::string& error() const { return error_; }

    // Scalars are stored at once and open no frame. Returning true tells the parser to go on.
    bool null() { return place(Json(nullptr)); }
    bool boolean(bool value) { return place(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return place(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return place(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return place(Json(value)); }
    bool string(Json::string_t& value) { return place(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return place(Json::binary(std::move(value))); }

    bool start_object(std::size_t)
    {
        // The empty container is stored in its parent first and then filled in place through the
        // pointer, so a finished subtree need not be moved. JSON text does not announce a member
        // count, hence the unused argument.
        Json* slot = slot_for_value(Json::object());
        open_.push_back(Frame {slot, {}, {}});
        return true;
    }
    bool key(Json::string_t& name)
    {
        // The name waits here until the value callback that follows, where slot_for_value uses it.
        open_.back().pending_key = std::move(name);
        return true;
    }
    bool end_object()
    {
        // Only the bookkeeping goes; the object itself already lives in its parent.
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t)
    {
        Json* slot = slot_for_value(Json::array());
        open_.push_back(Frame {slot, {}, {}});
        return true;
    }
    bool end_array()
    {
        open_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e)
    {
        // The message is copied out for parse_json, and returning false makes sax_parse report
        // failure.
        error_ = e.what();
        return false;
    }

private:
    // Objects with fewer members are searched directly.
    static constexpr std::size_t INDEX_FROM = 16;
    using Members = Json::object_t::Container;

    // One open array or object. `container` points into the tree below root_ and owns nothing.
    // `pending_key` and `index` serve objects only; `index` maps names to positions in the member
    // list, and while it is empty find_member searches the list itself.
    struct Frame
    {
        Json* container;
        std::string pending_key;
        std::unordered_map<std::string, std::size_t> index;
    };

    bool place(Json value)
    {
        slot_for_value(std::move(value));
        return true;
    }

    // Stores `value` where the parse stands and returns where it now lives.
    // Only the innermost open container grows, so the outer ones stay put.
    Json* slot_for_value(Json value)
    {
        // With nothing open this is the top-level value, which has no parent to be stored in.
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Frame& frame = open_.back();
        if (frame.container->is_array()) {
            auto& elements = frame.container->get_ref<Json::array_t&>();
            // This may move the earlier elements and so end pointers into them. No open frame
            // holds one, since a container nested in this array is closed before the next element
            // arrives.
            elements.push_back(std::move(value));
            return &elements.back();
        }
        // The members as the plain list they are, to append without a search.
        Members& members = frame.container->get_ref<Json::object_t&>();
        if (const std::optional<std::size_t> at = find_member(frame, members)) {
            // Only the value changes, so positions in the index stay right: {"a":1,"b":2,"a":3}
            // gives a = 3, then b = 2.
            members[*at].second = std::move(value);
            return &members[*at].second;
        }
        // The name is copied, not moved, because the index may still need it just below.
        members.emplace_back(frame.pending_key, std::move(value));
        // The 16th member builds the index with positions 0 to 15, and the 17th is added to it as
        // 16. The index must cover the whole list, since find_member trusts a miss in it and a gap
        // would let a name in twice.
        if (!frame.index.empty())
            frame.index.emplace(std::move(frame.pending_key), members.size() - 1);
        else if (members.size() == INDEX_FROM)
            for (std::size_t i = 0; i < members.size(); ++i)
                frame.index.emplace(members[i].first, i);
        return &members.back().second;
    }

    static std::optional<std::size_t> find_member(const Frame& frame, const Members& members)
    {
        if (!frame.index.empty()) {
            const auto it = frame.index.find(frame.pending_key);
            return it == frame.index.end() ? std::nullopt : std::optional<std::size_t>(it->second);
        }
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i].first == frame.pending_key)
                return i;
        }
        return std::nullopt;
    }

    Json& root_;
    // Outermost container first, innermost last; empty before the top-level value and again once
    // it is complete.
    std::vector<Frame> open_;
    std::string error_;
};

}  // namespace

std::string real_to_text(double value)
{
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-Infinity" : "Infinity";
    }
    char buffer[64];
    // Without a precision, to_chars gives the shortest digits that read back the same. The longest
    // result, such as -1.2345678901234567e-308, has 24 characters, so the buffer cannot run out.
    // No terminator is written, so result.ptr marks the end.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // sci looks like "-1.2345e+02" or "5e-324".
    std::string out;
    // The sign is set aside for minus zero too, whose remaining digit 0 and exponent 0 then give
    // -0.0.
    if (!sci.empty() && sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const std::size_t e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    // atoi needs a terminated string, which the view is not. It accepts the plus sign and leading
    // zero, so "+02" gives 2.
    const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            // 1200 has digits 12 and exponent 3, so int_digits is 4 and two zeros are padded:
            // 1200.0. 12.5 has digits 125 and int_digits 2, so it is split after 12.
            const auto int_digits = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= int_digits) {
                out += digits;
                out.append(int_digits - digits.size(), '0');
                out += ".0";
            } else {
                out += digits.substr(0, int_digits);
                out.push_back('.');
                out += digits.substr(int_digits);
            }
        } else {
            out += "0.";
            // 0.0012 has digits 12 and exponent -3, so two zeros go between the point and the
            // digits.
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
    } else {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        char exp_text[16];
        // The sign is written on its own, hence abs. Two digits are the minimum, not the limit:
        // 5e-324 keeps all three.
        std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp_text;
    }
    return out;
}

std::string dump_json(const Json& value, JsonStyle style)
{
    std::string out;
    write_value(out, value, style, 0);
    return out;
}

QByteArray dump_json_bytes(const Json& value, JsonStyle style)
{
    const std::string text = dump_json(value, style);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<Json> parse_json(std::string_view text, const JsonReadOptions& options, std::string* error)
{
    auto fail = [error](std::string reason) -> std::optional<Json> {
        if (error) {
            *error = std::move(reason);
        }
        return std::nullopt;
    };
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    // substr stops at the end of the text, so one shorter than the mark just compares unequal. The
    // library would skip a mark silently, so allow_bom has to be enforced here.
    if (text.substr(0, bom.size()) == bom) {
        if (!options.allow_bom) {
            return fail("the text starts with a byte-order mark");
        }
        text.remove_prefix(bom.size());
    }
    // The library's lexer takes a NUL as the end of input, so whatever followed it would be
    // dropped without an error.
    if (text.find('\0') != std::string_view::npos) {
        return fail("the text holds a NUL byte");
    }
    std::string prepared;
    std::string reason;
    if (!prepare_text(text, options.max_depth, prepared, reason)) {
        return fail(reason);
    }
    try {
        Json value;
        OrderedJsonBuilder builder(value);
        // An empty `prepared` means nothing was rewritten, since after a rewrite it holds at least
        // one null. The parse is strict by default, so "1 2" fails on its second value.
        if (!Json::sax_parse(prepared.empty() ? text : std::string_view(prepared), &builder)) {
            return fail(builder.error().empty() ? std::string("unreadable JSON") : builder.error());
        }
        // Cleared on success, so a reason left by an earlier call is not taken for this one.
        if (error) {
            error->clear();
        }
        return value;
    } catch (const std::exception& e) {
        // Syntax errors arrive through parse_error; this catches what is thrown while the tree is
        // built, such as std::bad_alloc.
        return fail(e.what());
    } catch (...) {
        return fail("unreadable JSON");
    }
}

std::optional<Json> parse_json(const QByteArray& text, const JsonReadOptions& options, std::string* error)
{
    return parse_json(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), options, error);
}

void append_distinct_member(Json& object, std::string name, Json value)
{
    if (object.is_null()) {
        object = Json::object();  // as operator[] does; other kinds throw
    }
    // Appending to the underlying list bypasses the name search, so a repeated name would be
    // stored, and later written, twice. get_ref is what throws for other kinds.
    Json::object_t::Container& members = object.get_ref<Json::object_t&>();
    members.emplace_back(std::move(name), std::move(value));
}

QString json_string(const Json& value, const QString& fallback)
{
    if (!value.is_string()) {
        return fallback;
    }
    // An empty JSON string is still a string and comes back empty, not as `fallback`.
    return QString::fromStdString(value.get_ref<const std::string&>());
}

}  // namespace zorv
