#pragma once

// Stand-ins for the data protector. FakeProtector seals reversibly without a
// key file and records every call, so a test can assert what would have been
// protected; FailingProtector refuses everything, as a machine where no key
// file can be made would. ScopedProtector installs one for a test's lifetime.

#include "platform/data_protection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

namespace zorv::test {

class FakeProtector final : public platform::DataProtector
{
public:
    // Output: protected_prefix() + "fake:" + base64 of the bytes.
    std::optional<QString> protect(const QByteArray& plain) override;
    // Reads back only what protect() made (and not while fail_unprotect is set).
    std::optional<QByteArray> unprotect(const QString& protected_text) override;

    QList<QByteArray> protected_values() const;  // inputs of protect(), in order
    QList<QString> unprotected_texts() const;  // inputs of unprotect(), in order
    int protect_calls() const;
    int unprotect_calls() const;

    // Switch failures on at any time (thread safe).
    std::atomic<bool> fail_protect {false};
    std::atomic<bool> fail_unprotect {false};

private:
    mutable std::mutex mutex_;
    QList<QByteArray> protected_;
    QList<QString> unprotected_;
};

class FailingProtector final : public platform::DataProtector
{
public:
    std::optional<QString> protect(const QByteArray&) override { return std::nullopt; }
    std::optional<QByteArray> unprotect(const QString&) override { return std::nullopt; }
};

// Installs `protector` as data_protector() and goes back to the real one when
// destroyed. The object stays owned here; get() gives access for assertions.
template <typename P> class ScopedProtector final
{
public:
    ScopedProtector()
    {
        auto owned = std::make_unique<P>();
        raw_ = owned.get();
        platform::set_data_protector_for_tests(std::move(owned));
    }
    ~ScopedProtector() { platform::set_data_protector_for_tests(nullptr); }
    ScopedProtector(const ScopedProtector&) = delete;
    ScopedProtector& operator=(const ScopedProtector&) = delete;
    P& get() const { return *raw_; }
    P* operator->() const { return raw_; }

private:
    P* raw_ = nullptr;
};

}  // namespace zorv::test
