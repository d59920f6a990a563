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

class DataProtector
{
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
// Safe to call from any thread.
DataProtector& data_protector();
// Tests install a fake (or a failing one); pass nullptr to go back to the
// real protector. Not thread safe against users of the previous protector:
// call while no other thread protects anything.
void set_data_protector_for_tests(std::unique_ptr<DataProtector> protector);

// Where the default protector keeps its key: <user_config_root()>/ZORV/protect.key.
// Worked out anew on each call.
QString default_protect_key_path();

// The libsodium protector with its key file at `key_path` (empty: the
// default path, worked out anew on each use). Thread safe. Protecting makes
// the key file on first use (parents 0700, file 0600, never readable by
// others even for a moment); unprotecting never makes one. A key file of the
// wrong size is renamed to "protect.key.corrupt-<YYYYMMDD-HHMMSS>" when a
// new value is protected, and a new key is made.
std::unique_ptr<DataProtector> make_sodium_protector(const QString& key_path = {});

}  // namespace zorv::platform
