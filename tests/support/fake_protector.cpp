/*
 * Turns bytes into prefixed base64 text and back, so a test can follow a sealed value through the
 * program. Both directions log their input under one mutex before deciding whether to succeed, and
 * the call counts are simply the lengths of those logs.
 */
#include "fake_protector.h"

namespace zorv::test {

namespace {

QString fake_prefix()
{
    return platform::protected_prefix() + QStringLiteral("fake:");
}

}  // namespace

std::optional<QString> FakeProtector::protect(const QByteArray& plain)
{
    std::lock_guard lock(mutex_);
    // Logged before the failure check, so a refused call still counts.
    protected_.append(plain);
    if (fail_protect)
        return std::nullopt;
    return fake_prefix() + QString::fromLatin1(plain.toBase64());
}

std::optional<QByteArray> FakeProtector::unprotect(const QString& protected_text)
{
    std::lock_guard lock(mutex_);
    unprotected_.append(protected_text);
    const QString text = protected_text.trimmed();
    if (fail_unprotect || !text.startsWith(fake_prefix()))
        return std::nullopt;
    // Strict decoding gives no value for a damaged body, while an empty body decodes to empty
    // bytes.
    const auto decoded = QByteArray::fromBase64Encoding(
        text.mid(fake_prefix().size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

QList<QByteArray> FakeProtector::protected_values() const
{
    std::lock_guard lock(mutex_);
    return protected_;
}

QList<QString> FakeProtector::unprotected_texts() const
{
    std::lock_guard lock(mutex_);
    return unprotected_;
}

int FakeProtector::protect_calls() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(protected_.size());
}

int FakeProtector::unprotect_calls() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(unprotected_.size());
}

}  // namespace zorv::test
