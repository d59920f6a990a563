#pragma once

// Exact decoding and visibility of text that comes from outside: secrets
// that must read back byte for byte, and names that must show something.

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace zorv {

// UTF-8 bytes as text exactly: a leading U+FEFF is kept (QString::fromUtf8
// drops it); nothing when the bytes are not UTF-8.
std::optional<QString> decode_utf8_exact(QByteArrayView bytes);

// Every character is white space, a control or a format character (such as
// U+FEFF or U+200B): text that shows nothing. True for the empty text.
bool is_invisible_text(QStringView text);

}  // namespace zorv
