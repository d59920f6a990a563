#pragma once

// Protecting secrets at rest for the current user. The Linux form keeps a
// random 32-byte key in $XDG_CONFIG_HOME/ZORV/protect.key (folder 0700,
// file 0600, made on first use) and seals values with a libsodium secret
// box; the protected text carries a version prefix so a plain value is never
// taken for a protected one. Nothing is ever written in clear when
// protection fails: callers store nothing then.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace zorv::platform {

class DataProtector {
public:
    virtual ~DataProtector() = default;
    // Protected text (ASCII, starts with protected_prefix()), or nothing on failure.
    virtual std::optional<QString> protect(const QByteArray& plain) = 0;
    // The original bytes, or nothing for damaged, foreign or plain text.
    virtual std::optional<QByteArray> unprotect(const QString& protected_text) = 0;
};

// The prefix every protected text starts with ("zorv-protect:v1:").
QString protected_prefix();
bool looks_protected(const QString& text);

// The protector in use: the libsodium one unless a test installed another.
DataProtector& data_protector();
// Tests install a fake (or a failing one); pass nullptr to go back to the
// real protector. Not thread safe: call before any use.
void set_data_protector_for_tests(std::unique_ptr<DataProtector> protector);

// The libsodium protector with its key file at `key_path` (empty: the
// default path under the XDG config home).
std::unique_ptr<DataProtector> make_sodium_protector(const QString& key_path = {});

}  // namespace zorv::platform
