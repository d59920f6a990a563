#pragma once

// What the fuzz targets share: a data folder of their own for the whole run,
// whole-file reads and writes, and a check that names the broken promise
// before it stops the run (libFuzzer then keeps the input that broke it).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace zorv::fuzz {

[[noreturn]] inline void fail(const char* promise)
{
    std::fprintf(stderr, "\n*** broken promise: %s\n", promise);
    std::fflush(stderr);
    std::abort();
}

inline void expect(bool held, const char* promise)
{
    if (!held)
        fail(promise);
}

// A temporary folder that serves as the parent of the data folder and as the
// configuration home (the key file of the data protector) while the run lasts.
class RunFolder final
{
public:
    static RunFolder& instance()
    {
        static RunFolder folder;
        return folder;
    }

    QString data_dir() const { return root_.filePath(QStringLiteral("ZORV")); }
    QString file(const QString& name) const { return QDir(data_dir()).filePath(name); }

    // Empties the data folder (the configuration home is kept).
    void clear() const
    {
        QDir dir(data_dir());
        dir.removeRecursively();
        QDir().mkpath(data_dir());
    }

private:
    // In memory where the system has such a folder: the targets write
    // several files per input, and the disk would set the pace.
    static QString parent_folder()
    {
        const QFileInfo shm(QStringLiteral("/dev/shm"));
        return shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    }

    RunFolder()
        : root_(QDir(parent_folder()).filePath(QStringLiteral("zorv-fuzz-XXXXXX")))
    {
        if (!root_.isValid())
            fail("a temporary folder can be made");
        qputenv("LOCALAPPDATA", QFile::encodeName(root_.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root_.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root_.filePath(QStringLiteral("share"))));
        qputenv("HOME", QFile::encodeName(root_.path()));
        clear();
    }

    QTemporaryDir root_;
};

inline QByteArray read_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline void write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail("the input can be written as a file");
}

// The copies "<name>.corrupt-<time>" set aside beside `path`.
inline QStringList corrupt_copies(const QString& path)
{
    const QFileInfo info(path);
    QStringList out;
    for (const QString& name : QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".corrupt-*")}))
        out << QDir(info.absolutePath()).filePath(name);
    return out;
}

// A broken file was set aside once, whole, before the first save replaced it;
// a readable one was not.
inline void expect_set_aside(const QString& path, const QByteArray& original, bool broken)
{
    const QStringList copies = corrupt_copies(path);
    if (!broken) {
        expect(copies.isEmpty(), "a readable file is not set aside");
        return;
    }
    expect(copies.size() == 1, "a broken file is set aside exactly once");
    expect(read_file(copies.first()) == original, "the set-aside copy holds the broken file unchanged");
}

}  // namespace zorv::fuzz
