#pragma once

// Starting the program when the user logs in. The Linux form is an XDG
// autostart entry, $XDG_CONFIG_HOME/autostart/ZORV.desktop (~/.config when
// the variable is unset or empty), that runs the program's executable by
// its full path. The entry alone is the truth: the setting reads as on only
// while the entry runs exactly this executable and is not hidden, so an
// entry written by a build in another folder, or edited by hand, reads as
// off (and is rewritten when the user turns the setting on). No state of
// its own; GUI thread only. Tests install a recording stand-in.

#include <QByteArray>
#include <QString>
#include <memory>

namespace zorv::platform {

inline constexpr char AUTOSTART_ENTRY_NAME[] = "ZORV.desktop";

// A desktop entry's string value as written in the file: `\` doubled, and
// line feed, tab and carriage return as `\n`, `\t` and `\r`.
QString desktop_entry_string(const QString& value);
// `path` as the one quoted argument of a desktop entry's Exec key, in the
// format's two levels: in double quotes, with `"`, `` ` ``, `$` and `\` each
// after a backslash and `%` doubled; that text then written as a string
// value (desktop_entry_string). So a backslash of the path is four in the file.
QString desktop_exec_argument(const QString& path);
// The whole entry that runs `command` (UTF-8, each line ending in LF).
QByteArray autostart_entry_text(const QString& command);
// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when the variable is unset or empty.
QString autostart_dir();

class LaunchAtLogin
{
public:
    virtual ~LaunchAtLogin() = default;
    // What the system runs at login: the program's executable, resolved, quoted, no arguments.
    virtual QString startup_command() const = 0;
    // Whether the system starts this program at login now. Never fails: any error reads as off.
    virtual bool is_launch_on_startup_enabled() const = 0;
    // Makes the system start (or no longer start) the program at login;
    // true when the system now does what was asked.
    virtual bool set_launch_on_startup(bool enabled) = 0;
};

class XdgAutostart final : public LaunchAtLogin
{
public:
    // `exe_path`: the program to start (empty: the running executable);
    // `entry_dir`: the folder of the entry (empty: autostart_dir(), read at each call).
    explicit XdgAutostart(QString exe_path = {}, QString entry_dir = {});

    QString entry_path() const;
    QString startup_command() const override;
    // On exactly when the entry exists, is not Hidden=true and its Exec= is
    // the start command character for character.
    bool is_launch_on_startup_enabled() const override;
    // On: makes the folder and writes the entry atomically; off: deletes the
    // entry (a missing one is fine). False on any failure, the old entry
    // then left as it was.
    bool set_launch_on_startup(bool enabled) override;

private:
    QString exe_path_;
    QString entry_dir_;
};

// Launch at login of this system.
std::unique_ptr<LaunchAtLogin> make_launch_at_login();

}  // namespace zorv::platform
