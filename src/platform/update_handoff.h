#pragma once

// Handing the program over to a downloaded installer. The program cannot
// replace its own files while it runs, so a small detached helper waits for
// it to exit, checks the installer's SHA-256 digest once more, runs the
// installer silently into the program's folder and starts the new version.
//
// The Linux form: an installed build is one whose executable's folder holds
// the marker file "zorv.installed" (the installer writes it); a build run
// from its build folder is a development build and never hands over. The
// helper is the shell script updates/run_update.sh, started with
// `setsid /bin/sh` so it outlives the program.

#include <QString>
#include <memory>
#include <optional>

namespace zorv::platform {

// Beside the executable of an installed build.
inline constexpr char INSTALLED_BUILD_MARKER[] = "zorv.installed";
// Written into the updates folder for every hand-off.
inline constexpr char UPDATE_SCRIPT_NAME[] = "run_update.sh";
// How long the helper sleeps between two looks at the program's process.
inline constexpr int UPDATE_WAIT_STEP_MS = 1000;
// The helper's exit codes besides the installer's own.
inline constexpr int UPDATE_EXIT_INSTALLER_GONE = 2;
inline constexpr int UPDATE_EXIT_DIGEST_MISMATCH = 3;

// Everything the helper needs to know.
struct UpdateHandoffPlan
{
    qint64 pid = 0;  // the running program, waited for
    QString installer_path;
    QString expected_sha256;  // lower-case hexadecimal
    QString install_dir;  // given to the installer as --dir
    QString exe_path;  // started with launch_arg once the installer succeeded
    QString launch_arg;
    QString work_dir;  // the updates folder: holds the script and is its working folder
};

struct UpdateHandoffResult
{
    bool ok = false;
    QString message;
};

class UpdateHandoff
{
public:
    virtual ~UpdateHandoff() = default;
    // The running program's executable when it runs as an installed build;
    // nothing in a development build.
    virtual std::optional<QString> current_exe_path() const = 0;
    // Writes the helper and starts it detached; (true, "Update helper
    // started.") once it runs, else (false, the reason).
    virtual UpdateHandoffResult start(const UpdateHandoffPlan& plan) = 0;
};

// The form of an installer file, told by its first bytes.
enum class InstallerKind {
    Unreadable,
    Elf,  // a Linux executable
    Script,  // a "#!" script
    Foreign,  // anything else, such as a Windows installer ("MZ")
};
InstallerKind installer_kind(const QString& path);
// Whether this system can run an installer of that kind.
inline bool can_run_installer(InstallerKind kind)
{
    return kind == InstallerKind::Elf || kind == InstallerKind::Script;
}

// `text` as one single-quoted shell word, every "'" written as '\''.
QString _shell_word(const QString& text);
// The helper script (LF line ends): waits in UPDATE_WAIT_STEP_MS steps while
// `kill -0 <pid>` succeeds; exits UPDATE_EXIT_INSTALLER_GONE when the
// installer is gone and UPDATE_EXIT_DIGEST_MISMATCH, running nothing, when
// its digest differs; runs `<installer> --silent --dir <install_dir>`; on
// success starts `<exe> <launch_arg>` in the background; ends with the
// installer's exit code.
QString _helper_script(const UpdateHandoffPlan& plan);

// The Linux hand-off. `exe_path` stands for the running program's
// executable (empty: the real one), so tests can play an installed build.
class ShellUpdateHandoff final : public UpdateHandoff
{
public:
    explicit ShellUpdateHandoff(QString exe_path = {});
    std::optional<QString> current_exe_path() const override;
    // Makes the installer executable for its owner, writes
    // <work_dir>/run_update.sh (mode 0700, replacing an earlier one) and
    // starts `setsid /bin/sh run_update.sh` in work_dir with its standard
    // streams on /dev/null.
    UpdateHandoffResult start(const UpdateHandoffPlan& plan) override;

private:
    QString exe_path_;
};

// The hand-off of this system: the shell form where /bin/sh exists, else one
// that treats every build as a development build.
std::unique_ptr<UpdateHandoff> make_update_handoff();

}  // namespace zorv::platform
