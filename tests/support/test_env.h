#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <optional>

namespace zorv::test {

// Sets (or unsets) one environment variable for the lifetime of the object and
// restores the previous value afterwards.
class ScopedEnv final
{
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
class TempDataDir final
{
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

// Makes every write of this process past `bytes` into any file fail, as a
// full disk would (the file size limit, with its signal ignored), while the
// object lives: a write that crosses the limit is cut there, the next one
// fails with EFBIG. Files already longer than the limit can still be read.
class FileSizeLimit final
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return active_; }

private:
    bool active_ = false;
    quint64 previous_soft_ = 0;
    void (*previous_handler_)(int) = nullptr;
};

QByteArray read_file(const QString& path);
bool write_file(const QString& path, const QByteArray& bytes);

}  // namespace zorv::test
