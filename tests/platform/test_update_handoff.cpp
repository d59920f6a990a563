// The Linux update hand-off: the real helper script under /bin/sh, with a
// fake installer and a fake program in a folder whose name needs quoting.

#include "platform/update_handoff.h"
#include "test_env.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;
using namespace zorv::platform;

namespace {

// A process id that cannot exist (above the kernel's highest possible id).
constexpr qint64 GONE_PID = 999999999;

// Gives the digest as lower-case hex, the form the plan carries. A file that cannot be opened
// gives an empty string.
QString sha256_of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// Owner-only rights, set only if the write worked. The scripts need the executable bit because
// they are started by their own path.
bool write_executable(const QString& path, const QByteArray& text)
{
    return test::write_file(path, text)
        && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Waits until `path` exists (the restarted program runs in the background).
bool wait_for_file(const QString& path, int timeout_ms = 10000)
{
    QDeadlineTimer deadline(timeout_ms);
    // Existence is looked at before the deadline, so a file that appears during the last pause
    // still counts.
    while (!QFileInfo::exists(path)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    QTest::qWait(50);  // let the writer finish its line
    return true;
}

// A process that sleeps for `seconds` and is nobody's child here, as the
// program is not the helper's: its end is seen at once, no zombie lingers.
qint64 start_sleeper(const char* seconds)
{
    QProcess sh;
    // The shell puts the sleep in the background, prints its id and exits, which leaves the sleep
    // to be adopted by another process. Its output goes to /dev/null so that it does not hold on
    // to the pipe the id is read from.
    sh.start(QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("sleep %1 >/dev/null 2>&1 & echo $!").arg(QLatin1String(seconds))});
    if (!sh.waitForFinished(10000))
        return GONE_PID;
    return sh.readAllStandardOutput().trimmed().toLongLong();
}

// Empty lines are dropped, so the newline at the end of a log adds no extra entry.
QStringList lines_of(const QString& path)
{
    return QString::fromUtf8(test::read_file(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A folder whose path holds a blank, a quote and a "$", with a fake
// installer that logs its arguments (and whether the program still runs) and
// a fake program that logs its own.
struct Setup
{
    // The same id goes into the plan, where the helper waits for it, and into the fake installer,
    // which checks it. With the default there is nothing to wait for.
    explicit Setup(qint64 waited_pid = GONE_PID)
    {
        root = QDir(temp.path()).filePath(QStringLiteral("my up'dates $HOME"));
        QDir().mkpath(root);
        install_dir = QDir(root).filePath(QStringLiteral("install dir"));
        QDir().mkpath(install_dir);
        work_dir = QDir(root).filePath(QStringLiteral("updates"));
        QDir().mkpath(work_dir);
        installer = QDir(work_dir).filePath(QStringLiteral("ZORV_Setup_2.2.exe"));
        installer_log = QDir(root).filePath(QStringLiteral("installer.log"));
        program_log = QDir(root).filePath(QStringLiteral("program.log"));
        exe = QDir(install_dir).filePath(QStringLiteral("zorv"));
        // The log is found from the script's own path: updates/../installer.log is the file in
        // root. Signal 0 is not delivered and just tests whether the process exists; if it does,
        // an extra line "program-running" spoils the comparison with the expected arguments.
        write_executable(installer,
            "#!/bin/sh\n"
            "log=\"$(dirname -- \"$0\")/../installer.log\"\n"
            "printf '%s\\n' \"$@\" > \"$log\"\n"
            "if kill -0 "
                + QByteArray::number(waited_pid)
                + " 2>/dev/null; then echo program-running >> \"$log\"; fi\n"
                  "exit 0\n");
        write_executable(exe, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname -- \"$0\")/../program.log\"\n");

        plan.pid = waited_pid;
        plan.installer_path = installer;
        // Taken after the installer is written. A test that rewrites the installer has to take the
        // digest again, unless the mismatch is what it wants.
        plan.expected_sha256 = sha256_of(installer);
        plan.install_dir = install_dir;
        plan.exe_path = exe;
        plan.launch_arg = QStringLiteral("--updated");
        plan.work_dir = work_dir;
    }

    // Runs the helper in the foreground and gives its exit code.
    int run_script()
    {
        const QString script = QDir(work_dir).filePath(QStringLiteral("run_update.sh"));
        // The script is built from the plan at this moment, so tests may change the plan between
        // making the Setup and calling this.
        test::write_file(script, _helper_script(plan).toUtf8());
        QProcess sh;
        sh.setWorkingDirectory(work_dir);
        sh.start(QStringLiteral("/bin/sh"), {script});
        if (!sh.waitForFinished(30000))
            return -1;
        return sh.exitStatus() == QProcess::NormalExit ? sh.exitCode() : -1;
    }

    // Owns the folder that all the paths below lie in and deletes it with the Setup, so logs have
    // to be read while the Setup lives.
    QTemporaryDir temp;
    QString root, install_dir, work_dir, installer, installer_log, program_log, exe;
    UpdateHandoffPlan plan;
};

}  // namespace

// The slots go from the parts to the whole: quoting, telling installers apart and the install
// marker, then the script in the foreground, and at last the detached start.
class UpdateHandoffTest final : public QObject
{
    Q_OBJECT
private slots:
    void shell_words_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "/opt/zorv/zorv";
        QTest::newRow("blank, quote and dollar") << "/tmp/my up'dates $HOME/x";
        QTest::newRow("only quotes") << "''";
        // If the quoting let this through, the shell would run both commands and print their
        // output in place of the text.
        QTest::newRow("command substitution") << "$(touch /tmp/zorv-never) `id`";
        QTest::newRow("empty") << "";
    }
    void shell_words()
    {
        QFETCH(QString, text);
        QProcess sh;
        // The quoted word is pasted bare into the command line, so the quoting alone keeps the
        // shell from splitting or expanding it. The format adds no newline, so the output must
        // equal the text exactly.
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf %s ") + _shell_word(text)});
        QVERIFY(sh.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()), text);
    }

    void installer_kinds_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("kind");
        // The literal is split because E is a hex digit and would be taken into the escape before
        // it. The length of 7 covers that byte, the three letters and three more bytes.
        QTest::newRow("ELF") << QByteArray("\x7f"
                                           "ELF\2\1\1",
            7) << int(InstallerKind::Elf);
        QTest::newRow("script") << QByteArray("#!/bin/sh\n") << int(InstallerKind::Script);
        QTest::newRow("Windows installer") << QByteArray("MZ\x90\0", 4) << int(InstallerKind::Foreign);
        // An empty file can be read but has no known start, so it is Foreign; Unreadable is for a
        // file that is not there.
        QTest::newRow("empty") << QByteArray() << int(InstallerKind::Foreign);
    }
    void installer_kinds()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, kind);
        QTemporaryDir dir;
        // The name is the same for every row, so the content alone decides the kind.
        const QString path = dir.filePath(QStringLiteral("setup.exe"));
        QVERIFY(test::write_file(path, content));
        QCOMPARE(int(installer_kind(path)), kind);
        QCOMPARE(int(installer_kind(dir.filePath(QStringLiteral("missing")))), int(InstallerKind::Unreadable));
    }

    void installed_build_is_told_by_its_marker()
    {
        QTemporaryDir dir;
        const QString exe = dir.filePath(QStringLiteral("zorv"));
        QVERIFY(write_executable(exe, "#!/bin/sh\n"));
        const QString link = dir.filePath(QStringLiteral("zorv-link"));
        QVERIFY(QFile::link(exe, link));

        // Has to come before the marker is written: the same program without the marker does not
        // count as installed.
        QVERIFY(!ShellUpdateHandoff(exe).current_exe_path());
        QVERIFY(test::write_file(dir.filePath(QStringLiteral("zorv.installed")), {}));
        // The expected path is resolved as well, because the temporary folder may itself lie
        // behind a link.
        const QString resolved = QFileInfo(exe).canonicalFilePath();
        QCOMPARE(ShellUpdateHandoff(exe).current_exe_path(), std::optional<QString>(resolved));
        // Starting through the link gives the real program's path, not the link's.
        QCOMPARE(ShellUpdateHandoff(link).current_exe_path(), std::optional<QString>(resolved));
        // The test executable's own folder holds no marker.
        QVERIFY(!ShellUpdateHandoff().current_exe_path());
    }

    void script_waits_installs_and_restarts()
    {
        const qint64 sleeper = start_sleeper("1.5");
        QVERIFY(sleeper != GONE_PID);
        Setup s(sleeper);
        QCOMPARE(s.run_script(), 0);
        // Run only once the program was gone, with the silent switches.
        QCOMPARE(lines_of(s.installer_log),
            (QStringList {QStringLiteral("--silent"), QStringLiteral("--dir"), s.install_dir}));
        // The helper may exit before the restarted program has written its log, so the file is
        // waited for.
        QVERIFY(wait_for_file(s.program_log));
        QCOMPARE(lines_of(s.program_log), QStringList {QStringLiteral("--updated")});
    }

    void script_outcomes_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("exit_code");
        QTest::newRow("installer changed after the download") << "changed" << UPDATE_EXIT_DIGEST_MISMATCH;
        QTest::newRow("installer removed") << "removed" << UPDATE_EXIT_INSTALLER_GONE;
        // The installer's own exit code comes back as the helper's.
        QTest::newRow("installer fails") << "failing" << 5;
    }
    void script_outcomes()
    {
        QFETCH(QString, change);
        QFETCH(int, exit_code);
        Setup s;
        if (change == u"changed") {
            QFile file(s.installer);
            // Appending after the Setup took its digest makes the two disagree. The file object
            // ends with this block, which writes out and closes the file before the helper reads
            // it.
            QVERIFY(file.open(QIODevice::Append));
            file.write("echo tampered\n");
        } else if (change == u"removed") {
            QVERIFY(QFile::remove(s.installer));
        } else {
            QVERIFY(write_executable(s.installer, "#!/bin/sh\nexit 5\n"));
            // Without the new digest the helper would stop at the mismatch and never get as far as
            // the exit code 5.
            s.plan.expected_sha256 = sha256_of(s.installer);
        }
        QCOMPARE(s.run_script(), exit_code);
        // For the changed installer this shows that it was not run at all: its first step would
        // have written the log.
        QVERIFY(!QFileInfo::exists(s.installer_log));
        // Gives a program restarted by mistake the time to show itself, as it would run in the
        // background.
        QTest::qWait(200);
        QVERIFY(!QFileInfo::exists(s.program_log));  // a failed install does not restart
    }

    void handoff_writes_and_starts_the_helper_detached()
    {
        const qint64 sleeper = start_sleeper("0.5");
        QVERIFY(sleeper != GONE_PID);
        Setup s(sleeper);
        // Downloads arrive without the executable bit; an earlier script is replaced.
        QVERIFY(QFile::setPermissions(s.installer, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QString script = QDir(s.work_dir).filePath(QStringLiteral("run_update.sh"));
        QVERIFY(test::write_file(script, "echo old\r\n"));

        const UpdateHandoffResult result = ShellUpdateHandoff(s.exe).start(s.plan);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.message, QStringLiteral("Update helper started."));
        const QByteArray text = test::read_file(script);
        // The text must match as a whole, so the earlier script is replaced, not added to.
        QCOMPARE(text, _helper_script(s.plan).toUtf8());
        QVERIFY(!text.contains('\r'));
        // Tested flag by flag, since Qt may also report the current user's rights in the same
        // value.
        const QFileDevice::Permissions mode = QFileInfo(script).permissions();
        QVERIFY(mode.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(!(mode
            & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                | QFileDevice::WriteOther | QFileDevice::ExeOther)));
        QVERIFY(QFileInfo(s.installer).isExecutable());

        // The program starts after the installer is done, so waiting for its log covers both
        // files.
        QVERIFY(wait_for_file(s.program_log, 15000));
        // Exactly three lines: a fourth, "program-running", would mean that the installer did not
        // wait for the sleeper to end.
        QCOMPARE(lines_of(s.installer_log),
            (QStringList {QStringLiteral("--silent"), QStringLiteral("--dir"), s.install_dir}));
        QCOMPARE(lines_of(s.program_log), QStringList {QStringLiteral("--updated")});
    }

    void handoff_reports_a_missing_installer()
    {
        Setup s;
        QVERIFY(QFile::remove(s.installer));
        const UpdateHandoffResult result = ShellUpdateHandoff(s.exe).start(s.plan);
        QVERIFY(!result.ok);
        QVERIFY(!result.message.isEmpty());
        // A missing installer is noticed before anything is written, so no script stays behind.
        QVERIFY(!QFileInfo::exists(QDir(s.work_dir).filePath(QStringLiteral("run_update.sh"))));
    }
};

QTEST_GUILESS_MAIN(UpdateHandoffTest)
#include "test_update_handoff.moc"
