/*
 * Changes process-wide state for a test and puts it back when the guarding object dies:
 * environment variables, the data folder and the file size limit. The guards save the old state on
 * construction and restore it on destruction, so nested ones must end in reverse order. Two small
 * helpers read and write files.
 */
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <sys/resource.h>

namespace zorv::test {

ScopedEnv::ScopedEnv(const char* name, std::optional<QByteArray> value)
    : name_(name)
{
    // Only a variable that was set is saved, so one set to an empty value comes back empty, not
    // unset.
    if (qEnvironmentVariableIsSet(name))
        previous_ = qgetenv(name);
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (previous_)
        qputenv(name_.constData(), *previous_);
    else
        qunsetenv(name_.constData());
}

TempDataDir::TempDataDir()
    : env_("LOCALAPPDATA", QTemporaryDir().path().toUtf8())
{
    // The first member ScopedEnv is built before dir_ holds its path, so point
    // LOCALAPPDATA at the real folder now.
    qputenv("LOCALAPPDATA", dir_.path().toUtf8());
    QDir().mkpath(data_dir());
}

QString TempDataDir::data_dir() const
{
    return QDir(dir_.path()).filePath(QStringLiteral("ZORV"));
}

QString TempDataDir::file(const QString& name) const
{
    return QDir(data_dir()).filePath(name);
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    previous_soft_ = limit.rlim_cur;
    // Ignored before the limit drops, because the default action of SIGXFSZ ends the process.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = rlim_t(bytes);
    active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    if (!active_)
        std::signal(SIGXFSZ, previous_handler_);
}

FileSizeLimit::~FileSizeLimit()
{
    if (!active_)
        return;
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0) {
        // Only the soft limit moves, and it is raised again before the old signal handling comes
        // back.
        limit.rlim_cur = rlim_t(previous_soft_);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::signal(SIGXFSZ, previous_handler_);
}

QByteArray read_file(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

}  // namespace zorv::test
