/*
 * Turns launch at login on and off through one desktop entry file and reads the setting back from
 * that file. Writing and checking both take the Exec value from startup_command(), so the check is
 * a plain string comparison. The file is opened anew for each query.
 */
#include "platform/launch_at_login.h"

#include "compat/atomic_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zorv::platform {

namespace {

// The running program's executable with links and relative parts resolved.
QString running_executable()
{
    // applicationFilePath() needs an application object; without one the path comes from the /proc
    // link instead.
    QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    if (path.isEmpty())
        path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    // The canonical path is empty when the file no longer exists, and the unresolved path is then
    // used.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

struct EntryKeys
{
    bool has_exec = false;
    QString exec;
    bool hidden = false;
};

// The keys of the [Desktop Entry] group that decide whether the entry runs.
// Blanks around "=" are ignored, as the format allows; the value is kept
// as written otherwise.
EntryKeys read_entry(const QByteArray& bytes)
{
    EntryKeys keys;
    bool in_main_group = false;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(u'#') || line.trimmed().isEmpty())
            continue;
        if (line.startsWith(u'[')) {
            // Other groups, such as desktop actions, can have an Exec of their own, which must not
            // count here.
            in_main_group = line.trimmed() == u"[Desktop Entry]";
            continue;
        }
        if (!in_main_group)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        QString value = line.mid(equals + 1);
        // Only leading spaces go. A trailing blank or carriage return stays in the Exec value and
        // makes the later comparison fail.
        while (value.startsWith(u' '))
            value.remove(0, 1);
        // A repeated key overwrites the earlier value, so the last one in the group counts.
        if (key == u"Exec") {
            keys.has_exec = true;
            keys.exec = value;
        } else if (key == u"Hidden") {
            keys.hidden = value.trimmed() == u"true";
        }
    }
    return keys;
}

}  // namespace

QString desktop_entry_string(const QString& value)
{
    QString escaped;
    escaped.reserve(value.size() + 4);
    // Each input character is handled once, so the backslashes added here are not escaped again.
    for (const QChar ch : value) {
        if (ch == u'\\')
            escaped += u"\\\\";
        else if (ch == u'\n')
            escaped += u"\\n";
        else if (ch == u'\t')
            escaped += u"\\t";
        else if (ch == u'\r')
            escaped += u"\\r";
        else
            escaped += ch;
    }
    return escaped;
}

// Example: /opt/a$b is first quoted as "/opt/a\$b", and the string escaping then doubles the
// backslash, giving "/opt/a\\$b" in the file. A percent sign is doubled because Exec uses it to
// start field codes.
QString desktop_exec_argument(const QString& path)
{
    // The Exec key's own quoting first ...
    QString quoted;
    quoted.reserve(path.size() + 8);
    quoted += u'"';
    for (const QChar ch : path) {
        if (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\')
            quoted += u'\\';
        else if (ch == u'%')
            quoted += u'%';
        quoted += ch;
    }
    quoted += u'"';
    // ... then written as a string value, whose escapes a reader undoes first.
    return desktop_entry_string(quoted);
}

QByteArray autostart_entry_text(const QString& command)
{
    QByteArray text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=ZORV\n";
    text += "Exec=" + command.toUtf8() + '\n';
    text += "Terminal=false\n";
    return text;
}

QString autostart_dir()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::home().filePath(QStringLiteral(".config"));
    return QDir(config).filePath(QStringLiteral("autostart"));
}

XdgAutostart::XdgAutostart(QString exe_path, QString entry_dir)
    : exe_path_(std::move(exe_path))
    , entry_dir_(std::move(entry_dir))
{ }

QString XdgAutostart::entry_path() const
{
    return QDir(entry_dir_.isEmpty() ? autostart_dir() : entry_dir_)
        .filePath(QString::fromLatin1(AUTOSTART_ENTRY_NAME));
}

QString XdgAutostart::startup_command() const
{
    // A path given to the constructor is used as it stands; only the running executable has its
    // links resolved.
    return desktop_exec_argument(exe_path_.isEmpty() ? running_executable() : exe_path_);
}

bool XdgAutostart::is_launch_on_startup_enabled() const
{
    QFile file(entry_path());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const EntryKeys keys = read_entry(file.readAll());
    return keys.has_exec && !keys.hidden && keys.exec == startup_command();
}

bool XdgAutostart::set_launch_on_startup(bool enabled)
{
    const QString path = entry_path();
    if (!enabled) {
        const QFileInfo info(path);
        // exists() follows links and is false for a dangling one, so the link test keeps such an
        // entry from being taken as already gone.
        if (!info.exists() && !info.isSymLink())
            return true;
        return QFile::remove(path);
    }
    // The parent folder and the replacement of an old entry are left to save_file_atomic, whose
    // result is passed on.
    return save_file_atomic(path, autostart_entry_text(startup_command()));
}

std::unique_ptr<LaunchAtLogin> make_launch_at_login()
{
    return std::make_unique<XdgAutostart>();
}

}  // namespace zorv::platform
