/*
 * Decodes UTF-8 strictly and tells whether a text shows anything, keeping no state between calls.
 */
#include "unicode_text.h"

#include "text_util.h"

#include <QList>
#include <QStringDecoder>

namespace zorv {

std::optional<QString> decode_utf8_exact(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of holding it for a later
    // call.
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool is_invisible_text(QStringView text)
{
    // Working on whole code points classes format characters beyond the basic plane correctly.
    for (const char32_t c : text.toUcs4()) {
        if (is_unicode_space(c))
            continue;
        const QChar::Category category = QChar::category(c);
        if (category != QChar::Other_Control && category != QChar::Other_Format)
            return false;
    }
    return true;
}

}  // namespace zorv
