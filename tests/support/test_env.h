#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace zorv::test {

// Sets (or unsets) one environment variable for the lifetime of the object and
// restores the previous value afterwards.
class ScopedEnv final {
public:
    ScopedEnv(const char* name, std::optional<QByteArray> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray name_;
    std::optional<QByteArray> previous_;
};

// A fresh temporary folder that also serves as the program's data folder:
// LOCALAPPDATA points at it while the object lives, so app_data_dir() resolves
// to <temp>/ZORV.
class TempDataDir final {
public:
    TempDataDir();
    QString path() const { return dir_.path(); }
    QString data_dir() const;  // <temp>/ZORV
    QString file(const QString& name) const;  // <temp>/ZORV/<name>
    bool is_valid() const { return dir_.isValid(); }

private:
    QTemporaryDir dir_;
    ScopedEnv env_;
};

QByteArray read_file(const QString& path);
bool write_file(const QString& path, const QByteArray& bytes);

}  // namespace zorv::test
