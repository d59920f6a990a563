#pragma once

// Reading a statement file's text: exports come as UTF-8 (with or without a
// byte-order mark) or in the Chinese code pages GBK and GB18030.

#include <QByteArray>
#include <QString>

namespace zorv::finance {

// The text of `bytes` in the first encoding that reads every byte: UTF-8 (a
// leading byte-order mark dropped), then GBK, then GB18030; when none does,
// UTF-8 with each undecodable sequence replaced by U+FFFD. Never fails.
QString decode_statement_bytes(const QByteArray& bytes);

// The whole file decoded as above. Throws std::runtime_error with a readable
// message when the file cannot be read.
QString _read_text(const QString& path);

}  // namespace zorv::finance
