#pragma once

// Error texts made from outside input, as an exception can carry them.

#include <QString>

namespace zorv {

// what() is a C string read back as UTF-8, so a NUL would end the text there
// and a leading U+FEFF would vanish: NULs become U+FFFD and leading U+FEFFs
// go; `fallback` when no more than white space is left.
QString exception_safe_text(QString text, const QString& fallback);

}  // namespace zorv
