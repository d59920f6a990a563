#include "statement_decoding.h"

#include <QFile>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

namespace zorv::finance {

namespace {

struct ConverterCloser
{
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// The text of `bytes` in the named ICU encoding, or nothing when any byte
// sequence is not valid in it: the stop callback turns the first bad byte
// into an error instead of a substitution character.
std::optional<QString> decode_strict(const char* encoding, const char* data, int size)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(encoding, &status));
    if (U_FAILURE(status) || !converter) {
        return std::nullopt;
    }
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // Every encoding here yields at most one UTF-16 unit per input byte.
    QString text(size + 1, Qt::Uninitialized);
    const int32_t length
        = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(text.data()), size + 1, data, size, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) {
        return std::nullopt;
    }
    text.truncate(length);
    return text;
}

// Whether the bytes follow the byte structure of GBK (`four_byte` false) or
// GB18030: ASCII single bytes, lead 0x81..0xFE with a trail 0x40..0xFE other
// than 0x7F, and for GB18030 the four-byte form digit, lead, digit. ICU's
// tables map the stray bytes 0x80 and 0xFF to characters; a statement that
// holds them is not in these encodings.
bool has_gb_structure(const unsigned char* data, int size, bool four_byte)
{
    int i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead == 0x80 || lead == 0xFF || i + 1 >= size) {
            return false;
        }
        const unsigned char second = data[i + 1];
        if (four_byte && second >= 0x30 && second <= 0x39) {
            if (i + 3 >= size) {
                return false;
            }
            const unsigned char third = data[i + 2];
            const unsigned char fourth = data[i + 3];
            if (third < 0x81 || third > 0xFE || fourth < 0x30 || fourth > 0x39) {
                return false;
            }
            i += 4;
            continue;
        }
        if (second < 0x40 || second == 0x7F || second == 0xFF) {
            return false;
        }
        i += 2;
    }
    return true;
}

}  // namespace

QString decode_statement_bytes(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    int size = static_cast<int>(bytes.size());
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        if (auto text = decode_strict("UTF-8", data + 3, size - 3)) {
            return *text;
        }
    } else if (auto text = decode_strict("UTF-8", data, size)) {
        return *text;
    }
    const auto* raw = reinterpret_cast<const unsigned char*>(data);
    if (has_gb_structure(raw, size, false)) {
        if (auto text = decode_strict("GBK", data, size)) {
            return *text;
        }
    }
    if (has_gb_structure(raw, size, true)) {
        if (auto text = decode_strict("GB18030", data, size)) {
            return *text;
        }
    }
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    return text;
}

QString _read_text(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("Cannot read file " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw std::runtime_error("Cannot read file " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    return decode_statement_bytes(bytes);
}

}  // namespace zorv::finance
