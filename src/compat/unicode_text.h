#pragma once

// Exact decoding and visibility of text that comes from outside: secrets
// that must read back byte for byte, and names that must show something.

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <optional>
#include <string_view>

namespace zorv {

// UTF-8 bytes as text exactly: a leading U+FEFF is kept (QString::fromUtf8
// drops it); nothing when the bytes are not UTF-8.
std::optional<QString> decode_utf8_exact(QByteArrayView bytes);

// The UTF-8 sequence that starts at byte `at` of `text`: its code point and
// its length in bytes. Length 0 when the bytes there are not one well-formed
// sequence: a continuation or stray lead byte, a sequence cut off or broken,
// an overlong form, a surrogate or a value past U+10FFFF.
struct Utf8Char
{
    char32_t code = 0;
    std::size_t length = 0;
};
// Inline: the JSON writer calls it for every character beyond ASCII.
inline Utf8Char utf8_char_at(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t code = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
        smallest = 0x10000;
    }
    if (length == 0 || at + length > text.size())
        return {};
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return {};
        code = (code << 6) | (next & 0x3F);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {};
    return {code, length};
}

// Every character is white space, a control or a format character (such as
// U+FEFF or U+200B): text that shows nothing. True for the empty text.
bool is_invisible_text(QStringView text);

}  // namespace zorv
