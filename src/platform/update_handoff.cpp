/*
 * Hands an update to a shell script that outlives the program. current_exe_path() tells whether
 * this is an installed build, and start() prepares the installer, writes the script and launches
 * it detached. The script then waits for the given process to end, so the program has to exit
 * after a successful start() or the installation never begins. Failures up to the launch come back
 * as a result with a message; later ones show only in the script's exit code.
 */
#include "update_handoff.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace zorv::platform {

namespace {

constexpr QFileDevice::Permissions OWNER_ONLY
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Every build is a development build: nothing is ever handed over.
class NullUpdateHandoff final : public UpdateHandoff
{
public:
    std::optional<QString> current_exe_path() const override { return std::nullopt; }
    UpdateHandoffResult start(const UpdateHandoffPlan&) override
    {
        return {false, QStringLiteral("Automatic installer handoff is not available on this system.")};
    }
};

}  // namespace

// Reads at most four bytes. A file that opens but is empty or shorter than the marks matches
// neither of them and counts as Foreign.
InstallerKind installer_kind(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return InstallerKind::Unreadable;
    const QByteArray head = file.read(4);
    // The literal is in two pieces because "E" is a hexadecimal digit and would otherwise be read
    // as part of the \x7f escape.
    if (head
        == QByteArrayLiteral("\x7f"
                             "ELF"))
        return InstallerKind::Elf;
    if (head.startsWith("#!"))
        return InstallerKind::Script;
    return InstallerKind::Foreign;
}

QString _shell_word(const QString& text)
{
    QString quoted = text;
    // A single-quoted word cannot contain a quote, so each one closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString _helper_script(const UpdateHandoffPlan& plan)
{
    // The script sleeps in whole seconds: 1000 ms gives 1, while a step below 1000 would give 0
    // and a loop without pauses.
    const int wait_seconds = UPDATE_WAIT_STEP_MS / 1000;
    QString script;
    script += QStringLiteral("#!/bin/sh\n");
    script += QStringLiteral("# Hands ZORV over to its installer: waits until the program has exited,\n");
    script += QStringLiteral("# checks the installer's digest, installs silently and starts the new version.\n");
    script += QStringLiteral("pid=%1\n").arg(plan.pid);
    // Paths and arguments pass through _shell_word(), so spaces, "$" and quotes in them stay plain
    // text to the shell. The process number above needs no quoting.
    script += QStringLiteral("installer=%1\n").arg(_shell_word(plan.installer_path));
    script += QStringLiteral("expected_sha256=%1\n").arg(_shell_word(plan.expected_sha256));
    script += QStringLiteral("install_dir=%1\n").arg(_shell_word(plan.install_dir));
    script += QStringLiteral("exe=%1\n").arg(_shell_word(plan.exe_path));
    script += QStringLiteral("launch_arg=%1\n").arg(_shell_word(plan.launch_arg));
    script += QStringLiteral("\n");
    // Signal 0 delivers nothing and only tests whether the process can be signalled; the loop ends
    // once that fails.
    script += QStringLiteral("while kill -0 \"$pid\" 2>/dev/null; do\n");
    script += QStringLiteral("    sleep %1\n").arg(wait_seconds);
    script += QStringLiteral("done\n");
    script += QStringLiteral("\n");
    script += QStringLiteral("[ -f \"$installer\" ] || exit %1\n").arg(UPDATE_EXIT_INSTALLER_GONE);
    // Read through standard input so the output is the bare digest whatever
    // the file is called.
    script
        += QStringLiteral("actual_sha256=$(sha256sum < \"$installer\") || exit %1\n").arg(UPDATE_EXIT_DIGEST_MISMATCH);
    // For standard input sha256sum prints the digest, spaces and "-"; this cuts everything from
    // the first space on.
    script += QStringLiteral("actual_sha256=${actual_sha256%% *}\n");
    // The comparison is case-sensitive, so an expected digest in upper case would count as a
    // mismatch.
    script += QStringLiteral("[ \"$actual_sha256\" = \"$expected_sha256\" ] || exit %1\n")
                  .arg(UPDATE_EXIT_DIGEST_MISMATCH);
    script += QStringLiteral("\n");
    script += QStringLiteral("\"$installer\" --silent --dir \"$install_dir\"\n");
    // Kept at once, because the test on the next line overwrites $?.
    script += QStringLiteral("status=$?\n");
    script += QStringLiteral("if [ \"$status\" -eq 0 ]; then\n");
    script += QStringLiteral("    \"$exe\" \"$launch_arg\" </dev/null >/dev/null 2>&1 &\n");
    script += QStringLiteral("fi\n");
    script += QStringLiteral("exit \"$status\"\n");
    return script;
}

ShellUpdateHandoff::ShellUpdateHandoff(QString exe_path)
    : exe_path_(std::move(exe_path))
{ }

std::optional<QString> ShellUpdateHandoff::current_exe_path() const
{
    const QString exe = exe_path_.isEmpty() ? QCoreApplication::applicationFilePath() : exe_path_;
    if (exe.isEmpty())
        return std::nullopt;
    const QFileInfo info(exe);
    // Links are resolved first, so the marker is looked for beside the real executable and not
    // beside a link to it. The result is empty when the file does not exist.
    const QString resolved = info.canonicalFilePath();
    if (resolved.isEmpty())
        return std::nullopt;
    const QFileInfo marker(QFileInfo(resolved).dir().filePath(QString::fromLatin1(INSTALLED_BUILD_MARKER)));
    if (!marker.isFile())
        return std::nullopt;
    return resolved;
}

UpdateHandoffResult ShellUpdateHandoff::start(const UpdateHandoffPlan& plan)
{
    // A download arrives as a plain file; the helper has to run it.
    QFile installer(plan.installer_path);
    // Adds the owner's rights to those already there, leaving the group's and others' rights as
    // they were.
    if (!installer.setPermissions(installer.permissions() | OWNER_ONLY))
        return {false, installer.errorString()};

    if (!QDir().mkpath(plan.work_dir))
        return {false, QStringLiteral("Cannot create folder: %1").arg(plan.work_dir)};
    const QString script_path = QDir(plan.work_dir).filePath(QString::fromLatin1(UPDATE_SCRIPT_NAME));
    // A fresh file each time: made with the owner's rights only, never
    // written through whatever stood there before.
    if (QFileInfo::exists(script_path) || QFileInfo(script_path).isSymLink()) {
        // exists() follows links and is false for a dangling one, hence the separate link test;
        // remove() takes away the link itself, not its target.
        QFile old(script_path);
        if (!old.remove())
            return {false, old.errorString()};
    }
    QFile script(script_path);
    // NewOnly makes the open fail if something has appeared at the path since the removal.
    if (!script.open(QIODevice::WriteOnly | QIODevice::NewOnly, OWNER_ONLY))
        return {false, script.errorString()};
    const QByteArray text = _helper_script(plan).toUtf8();
    // The flush brings out write errors that buffering would hide, such as a full disk. A partly
    // written script is removed and never started.
    if (script.write(text) != text.size() || !script.flush()) {
        const QString error = script.errorString();
        script.close();
        script.remove();
        return {false, error};
    }
    script.close();

    QProcess helper;
    // setsid puts the helper into a session of its own, apart from the program's terminal and
    // process group.
    helper.setProgram(QStringLiteral("setsid"));
    helper.setArguments({QStringLiteral("/bin/sh"), script_path});
    helper.setWorkingDirectory(plan.work_dir);
    helper.setStandardInputFile(QProcess::nullDevice());
    helper.setStandardOutputFile(QProcess::nullDevice());
    helper.setStandardErrorFile(QProcess::nullDevice());
    // Success means only that the helper was launched; its later exit code does not come back
    // here.
    if (!helper.startDetached())
        return {false, QStringLiteral("Could not start the update helper: %1").arg(helper.errorString())};
    return {true, QStringLiteral("Update helper started.")};
}

std::unique_ptr<UpdateHandoff> make_update_handoff()
{
    if (QFileInfo(QStringLiteral("/bin/sh")).isExecutable())
        return std::make_unique<ShellUpdateHandoff>();
    return std::make_unique<NullUpdateHandoff>();
}

}  // namespace zorv::platform
