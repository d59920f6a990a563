/*
 * Checks how the program starts, shares one running instance and shuts down, partly by calling the
 * start-up functions in this process and partly by running the real program as a child. Children
 * get their folders through the environment: those given the same runtime folder meet at one local
 * socket, while the data folder shows what each of them wrote. Tests that call run_app here set
 * the same variables for this process first, because the call returns only when the application
 * has ended. Most waiting is done by polling with a time limit, since a child's progress shows
 * only in its socket, files, error output and exit status.
 */
#include "core/prompt_library/prompt_library_store.h"
#include "finance/service/finance_service.h"
#include "prompts/prompt_library_page.h"
#include "prompts/prompt_text_edit.h"
#include "prompts/version_block.h"
#include "shell/app_startup.h"
#include "shell/currency_row.h"
#include "shell/main_window.h"
#include "shell_test_util.h"
#include "test_env.h"
#include "widgets/app_dialog.h"
#include "widgets/focus_line_edit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// Runs the program with its own data and runtime folders and no reachable network.
class Launch final
{
public:
    // Begins with the environment of the test run and overrides what would tie the child to the
    // user's data, session or display. Nothing is started yet.
    Launch(const QString& data_root, const QString& runtime_dir, const QString& logging_rules = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!logging_rules.isEmpty()) {
            // Rules already set are kept and the new ones go after them, separated by a semicolon.
            // Qt lets later rules win, so "*.debug=false" followed by
            // "zorv.single_instance.debug=true" still shows the wanted messages.
            const QString before = env.value(u"QT_LOGGING_RULES"_s);
            env.insert(u"QT_LOGGING_RULES"_s, before.isEmpty() ? logging_rules : before + u';' + logging_rules);
        }
        env.insert(u"LOCALAPPDATA"_s, data_root);
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime_dir);
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // Loopback addresses keep the child's requests on this machine, so no result depends on a
        // real service.
        for (const char* name :
            {"ZORV_OPEN_ER_BASE_URL", "ZORV_FRANKFURTER_BASE_URL", "ZORV_WISE_BASE_URL", "ZORV_UPDATE_FEED_URL"})
            env.insert(QString::fromLatin1(name), u"http://127.0.0.1:9"_s);
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(ZORV_PROGRAM));
    }
    ~Launch()
    {
        // A failed check returns from the test at once, so the child may still be running here.
        // Waiting after the kill lets it end before its folders go: the tests declare those
        // earlier, and so they are destroyed later.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    void start(const QStringList& args)
    {
        process.setArguments(args);
        process.start();
    }
    // Starts a shell that waits for one line on the named pipe `gate` and
    // then becomes the program (same process), so launches can be let go
    // at one moment.
    void start_behind(const QString& gate, const QStringList& args)
    {
        process.setProgram(u"/bin/sh"_s);
        // With sh -c, the first word after the script becomes $0, here the gate, and the rest
        // become $@, here the program and its arguments. Because of exec the process id stays the
        // same, so the state and exit status seen through `process` are the program's own.
        process.setArguments(
            QStringList {u"-c"_s, u"read line < \"$0\" && exec \"$@\""_s, gate, QStringLiteral(ZORV_PROGRAM)} + args);
        process.start();
    }
    // Runs to the end; the exit status, or -1 when it did not end in time.
    int run(const QStringList& args, int timeout_ms = 60000)
    {
        start(args);
        // A timeout and a crash both give -1, which differs from every status the tests expect.
        // After a timeout the child is left running for the destructor to end.
        if (!process.waitForFinished(timeout_ms))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    QProcess process;
};

// Waits until an instance accepts connections on the channel (a connection
// that sends nothing is ignored by it).
bool wait_for_socket(const QString& path, int timeout_ms = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeout_ms) {
        // Each round uses a new socket object. Connecting is the test, not the presence of the
        // file: a killed instance leaves its socket file behind, but nobody accepts on it.
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(200)) {
            socket.disconnectFromServer();
            return true;
        }
        QTest::qWait(100);
    }
    return false;
}

// The signals with which the system ends a program, as the tests send them.
QList<QPair<const char*, int>> quit_signal_rows()
{
    // One list for both the reset of the handlers and the data rows, so a signal added here is
    // tested with its default handling in place.
    return {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
}

}  // namespace

class AppStartupTest final : public QObject
{
    Q_OBJECT
private slots:
    // An ignored signal stays ignored across fork and exec. Resetting once, before the first test,
    // therefore covers this process and the children it starts later.
    void initTestCase()
    {
        // Started in the background by a shell, this test and its programs
        // would ignore SIGINT: the signal tests need the usual handling.
        for (const auto& [name, number] : quit_signal_rows())
            std::signal(number, SIG_DFL);
    }

    void first_start_creates_the_ledger()
    {
        test::TempDataDir data;
        const LedgerHandles ledger = open_ledger(data.data_dir());
        QVERIFY2(ledger.open_error.isEmpty(), qPrintable(ledger.open_error));
        QVERIFY(ledger.migration_error.isEmpty());
        QVERIFY(ledger.service);
        // With no old file there is nothing to move, and that must count as zero plans, not as an
        // error. The checks below also make sure that the old file is not created.
        QCOMPARE(ledger.migrated, 0);
        QVERIFY(QFile::exists(data.file(u"finance.db"_s)));
        QVERIFY(QDir(data.file(u"finance_backups"_s)).exists());
        QVERIFY(!QFile::exists(data.file(u"dashboard.json"_s)));
        QVERIFY(ledger.service->list_plans().empty());
        QVERIFY(startup_problem_message(ledger, u"en"_s).isEmpty());
    }

    void legacy_plans_move_into_the_ledger()
    {
        test::TempDataDir data;
        QVERIFY(test::write_file(data.file(u"dashboard.json"_s),
            R"({"subscriptions": [{"id": "a", "name": "Domain", "category": "cost", "amount": 12.5,
                "currency": "USD"}], "zoom": 1.5})"));
        const LedgerHandles ledger = open_ledger(data.data_dir());
        QCOMPARE(ledger.migrated, 1);
        QVERIFY(ledger.service);
        QCOMPARE(ledger.service->list_plans().size(), std::size_t(1));
        // The plans leave the old file once they are in the ledger, so a later start has none to
        // bring in a second time.
        QVERIFY(!test::read_file(data.file(u"dashboard.json"_s)).contains("subscriptions"));
    }

    void unopenable_ledger_is_reported_and_left_alone()
    {
        test::TempDataDir data;
        const QByteArray garbage("this is not a database, but it is the user's file\n");
        QVERIFY(test::write_file(data.file(u"finance.db"_s), garbage));
        const LedgerHandles ledger = open_ledger(data.data_dir());
        // A failed open leaves both handles empty and the reason in open_error. Callers must test
        // the service before using it, as the first two tests do.
        QVERIFY(!ledger.service);
        QVERIFY(!ledger.db);
        QVERIFY(!ledger.open_error.isEmpty());
        // The file is the user's even when it is unreadable, so it must keep its exact bytes: not
        // recreated, not emptied.
        QCOMPARE(test::read_file(data.file(u"finance.db"_s)), garbage);
        const QString en = startup_problem_message(ledger, u"en"_s);
        QVERIFY(en.contains(u"finance.db"_s));
        QVERIFY(en.contains(ledger.open_error));
        QCOMPARE(en.count(u"could not"_s), 1);  // one report, not one per step
        QVERIFY(startup_problem_message(ledger, u"zh"_s).contains(u"无法打开"_s));
        QVERIFY(!startup_problem_title(u"de"_s).isEmpty());

        // The window still opens, without the ledger.
        test::ScopedEnv no_network("ZORV_OPEN_ER_BASE_URL", QByteArray("http://127.0.0.1:9"));
        MainWindowOptions options;
        options.tray_available = false;
        // The service pointer is null here, and the window must still build its converter rows.
        // The address is set before this line so that the window finds it when it is made.
        MainWindow window(std::nullopt, ledger.service.get(), options);
        QVERIFY(!window.rows.isEmpty());
        QCOMPARE(test::read_file(data.file(u"finance.db"_s)), garbage);
    }

    void program_with_an_unopenable_ledger_reports_it_and_keeps_running()
    {
        QTemporaryDir root;
        QTemporaryDir runtime;
        const QString db_path = QDir(root.path()).filePath(u"ZORV/finance.db"_s);
        const QByteArray garbage("not a database\n");
        // The program keeps its files in a ZORV folder below the data root. It has to be made by
        // hand, because the damaged database must be there before the first start.
        QVERIFY(QDir().mkpath(QFileInfo(db_path).path()));
        QVERIFY(test::write_file(db_path, garbage));

        Launch launch(root.path(), runtime.path());
        launch.start({u"--lang"_s, u"en"_s});
        QByteArray err;
        // Each read empties the pipe, so the pieces are added up in err. Otherwise a message split
        // over two reads would never match.
        QTRY_VERIFY_WITH_TIMEOUT((err += launch.process.readAllStandardError()).contains("could not be opened"), 30000);
        // The report alone could be followed by an exit. An accepted connection and a process
        // still running show that the program carried on.
        QVERIFY(wait_for_socket(QDir(runtime.path()).filePath(u"ZORV.SingleInstance"_s)));
        QCOMPARE(launch.process.state(), QProcess::Running);
        QCOMPARE(test::read_file(db_path), garbage);
    }

    void bad_legacy_entry_keeps_the_file_and_opens_the_ledger()
    {
        test::TempDataDir data;
        // The first entry is good and the second has a null name. The move is all or nothing: the
        // good entry is not taken over either, and the old file keeps both, while the ledger
        // itself opens and stays usable.
        const QByteArray legacy = R"({"subscriptions": [{"id": "a", "name": "ok"}, {"id": "b", "name": null}]})";
        QVERIFY(test::write_file(data.file(u"dashboard.json"_s), legacy));
        const LedgerHandles ledger = open_ledger(data.data_dir());
        QVERIFY(!ledger.migration_error.isEmpty());
        QVERIFY(ledger.service);
        QCOMPARE(test::read_file(data.file(u"dashboard.json"_s)), legacy);
        QVERIFY(ledger.service->list_plans().empty());
        QVERIFY(startup_problem_message(ledger, u"en"_s).contains(u"dashboard.json"_s));
    }

    void bad_lang_ends_with_status_2_and_creates_nothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown code") << QStringList {u"--lang"_s, u"xx"_s};
        QTest::newRow("missing value") << QStringList {u"--lang"_s};
        QTest::newRow("empty joined value") << QStringList {u"--lang="_s};
    }
    void bad_lang_ends_with_status_2_and_creates_nothing()
    {
        QFETCH(QStringList, args);
        QTemporaryDir root;
        QTemporaryDir runtime;
        // Names a folder that does not exist yet, so its mere existence afterwards would show that
        // the program had written something before it rejected the arguments.
        const QString data_root = root.filePath(u"data"_s);
        Launch launch(data_root, runtime.path());
        QCOMPARE(launch.run(args), 2);
        const QString err = QString::fromLocal8Bit(launch.process.readAllStandardError());
        QVERIFY2(err.contains(u"usage: zorv [--lang {en,zh,es,de,fr,ja,ko}]"_s), qPrintable(err));
        QVERIFY(err.contains(u"error: argument --lang"_s));
        QVERIFY(!QFileInfo::exists(data_root));
        // The channel was closed again; only its lock file stays.
        QCOMPARE(QDir(runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            QStringList {u"ZORV.SingleInstance.lock"_s});
    }

    void second_launch_hands_over_and_ends_with_status_0()
    {
        // The later launches get a data root of their own, so a ZORV folder appearing there could
        // only come from one of them.
        QTemporaryDir first_root;
        QTemporaryDir second_root;
        QTemporaryDir runtime;
        const QString socket = QDir(runtime.path()).filePath(u"ZORV.SingleInstance"_s);

        Launch first(first_root.path(), runtime.path());
        first.start({u"--lang"_s, u"en"_s});
        QVERIFY(wait_for_socket(socket));

        // Any arguments, even a bad language: the running instance is asked to show itself.
        for (const QStringList& args : {QStringList {}, QStringList {u"--lang"_s, u"xx"_s}}) {
            Launch second(second_root.path(), runtime.path());
            // The bad language ends with 0 here but with 2 when no instance is running: handing
            // over is decided before the language is judged.
            QCOMPARE(second.run(args), 0);
            QVERIFY(second.process.readAllStandardError().isEmpty());
        }
        QVERIFY(!QFileInfo::exists(QDir(second_root.path()).filePath(u"ZORV"_s)));
        QCOMPARE(first.process.state(), QProcess::Running);
        // Waits until the first instance has written its state, so the kill below hits a program
        // that is well past opening its channel.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(first_root.path()).filePath(u"ZORV/ui_state.json"_s)), 30000);

        // An instance that died leaves its socket behind; the next launch takes over.
        first.process.kill();
        QVERIFY(first.process.waitForFinished(10000));
        // Confirms the starting point for the takeover. The kill gave the process no chance to
        // clean up, so the next launch meets a socket file without a listener.
        QVERIFY(QFile::exists(socket));
        Launch next(first_root.path(), runtime.path());
        next.start({});
        QVERIFY(next.process.waitForStarted());
        QVERIFY(wait_for_socket(socket));
        // A connection shows only that something listens. The probe ending with 0 shows that the
        // new instance also answers a handover, and it must survive that.
        Launch probe(second_root.path(), runtime.path());
        QCOMPARE(probe.run({}), 0);
        QCOMPARE(next.process.state(), QProcess::Running);
    }

    void simultaneous_launches_leave_exactly_one_running()
    {
        // A double-click twice on the launcher, or the login start and a hand
        // start together: of launches started at the same moment against one
        // runtime folder, one keeps running and shows its window for the
        // others, which hand over and end with status 0.
        constexpr int LAUNCHES = 8;
        QTemporaryDir root;
        QTemporaryDir runtime;
        // Held by pointer because a Launch contains a QProcess, which can be neither copied nor
        // moved.
        std::vector<std::unique_ptr<Launch>> launches;
        for (int i = 0; i < LAUNCHES; ++i)
            launches.push_back(
                std::make_unique<Launch>(root.path(), runtime.path(), u"zorv.single_instance.debug=true"_s));
        // All of them wait at a gate and are let go with one write.
        const QByteArray gate = QFile::encodeName(QDir(runtime.path()).filePath(u"gate"_s));
        QCOMPARE(::mkfifo(gate.constData(), 0600), 0);
        // Opened for reading and writing, the pipe does not block here while no shell has it open
        // yet. It also gives the shells a writer, so their own open does not hang and they see no
        // end of file before the lines arrive.
        const int gate_fd = ::open(gate.constData(), O_RDWR);  // keeps the pipe open for the shells
        QVERIFY(gate_fd >= 0);
        const auto close_gate = qScopeGuard([gate_fd] { ::close(gate_fd); });
        for (auto& launch : launches)
            launch->start_behind(QFile::decodeName(gate), {u"--lang"_s, u"en"_s});
        for (auto& launch : launches)
            QVERIFY(launch->process.waitForStarted());
        // A started shell has not necessarily reached its read yet. This pause gives all of them
        // time to get there, so that they leave the gate close together.
        QTest::qWait(500);
        // One line for each shell: 8 times 3 bytes is 24, small enough for the pipe to take in a
        // single write. A shell reads a pipe byte by byte up to the line end, so it does not
        // swallow the lines of the others.
        const QByteArray lines = QByteArray("go\n").repeated(LAUNCHES);
        QCOMPARE(::write(gate_fd, lines.constData(), size_t(lines.size())), ssize_t(lines.size()));

        QElapsedTimer timer;
        timer.start();
        Launch* survivor = nullptr;
        int handed_over = 0;
        while (timer.elapsed() < 120000) {
            int running = 0;
            // Counted afresh in each round, since a launch seen running before may have ended by
            // now.
            handed_over = 0;
            for (auto& launch : launches) {
                if (launch->process.state() != QProcess::NotRunning) {
                    ++running;
                    survivor = launch.get();
                } else {
                    // A launch that has ended must have ended cleanly, so a crash or an error
                    // status fails at once instead of after the two minutes.
                    QCOMPARE(launch->process.exitStatus(), QProcess::NormalExit);
                    QCOMPARE(launch->process.exitCode(), 0);
                    ++handed_over;
                }
            }
            // The wanted end is 7 handed over and 1 running. Should all 8 end, or two keep
            // running, the loop runs out of time and the count after it is 8 or at most 6, which
            // fails. With exactly one running, survivor points to that one.
            if (handed_over == LAUNCHES - 1 && running == 1)
                break;
            QTest::qWait(50);
        }
        QCOMPARE(handed_over, LAUNCHES - 1);
        QVERIFY(survivor);
        for (auto& launch : launches) {
            if (launch.get() != survivor)
                QVERIFY(launch->process.readAllStandardError().contains("handing over"));
        }

        QByteArray log;
        // The output is collected over the whole wait, because the line about listening, checked
        // next, may have come in an earlier read than the one waited for.
        QTRY_VERIFY_WITH_TIMEOUT(
            (log += survivor->process.readAllStandardError()).contains("showing the window for another launch"), 60000);
        QVERIFY(log.contains("listening at"));
        QVERIFY(wait_for_socket(QDir(runtime.path()).filePath(u"ZORV.SingleInstance"_s)));
        // The connection made just above sent nothing. The short wait gives the instance time to
        // deal with it before its state is checked.
        QTest::qWait(200);
        QCOMPARE(survivor->process.state(), QProcess::Running);
    }

    // A logout, `kill` or Ctrl+C right after a change: the program quits
    // through its normal path, so the converter amount and the prompt text
    // just typed are on disk when it ends.
    void signal_right_after_a_change_leaves_it_on_disk_data()
    {
        QTest::addColumn<int>("signal_number");
        for (const auto& [name, number] : quit_signal_rows())
            QTest::newRow(name) << number;
    }
    void signal_right_after_a_change_leaves_it_on_disk()
    {
        QFETCH(int, signal_number);
        test::ShellFixture fixture;
        QTemporaryDir runtime;
        // The application runs inside this process, so its channel must be moved to a private
        // folder too. Otherwise it could hand over to an instance the user has open.
        test::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        {
            // The block destroys the seeding store before the application opens the same library,
            // so the two never work on it side by side.
            PromptLibraryStore seed;
            seed.upsert_prompt({.title = u"Draft"_s, .text = u"Start"_s});
        }
        bool sent = false;
        StartupHooks hooks;
        // run_app blocks until the application quits, so the changes and the signal have to come
        // from inside it. The captured locals outlive the call.
        hooks.window_started = [&](MainWindow& window) {
            window._on_rates_updated(test::make_snapshot({{"USD", 1.08}, {"CNY", 7.6}}));
            FocusLineEdit* amount = window.rows.at(0)->amount_edit;
            // With the old amount selected, the typed digits replace it instead of being added to
            // it.
            amount->selectAll();
            QTest::keyClicks(amount, u"4321"_s);
            window._switch_tab(u"prompts"_s);
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            VersionBlock* block = window._prompt_page->version_block(u"v1"_s);
            QVERIFY(block);
            // The click gives the editor the focus and Ctrl+End moves the cursor behind the last
            // character, so that "Start" becomes "Start and more" wherever the click landed.
            QTest::mouseClick(block->text_edit->viewport(), Qt::LeftButton, {}, QPoint(8, 8));
            QTest::keyClick(block->text_edit, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(block->text_edit, u" and more"_s);
            QCOMPARE(block->text_edit->toPlainText(), u"Start and more"_s);
            // Sent straight after the last key, with no wait between, so a save that is merely
            // scheduled for later has had no time to run. The text is on disk only if quitting
            // writes it.
            sent = ::kill(::getpid(), signal_number) == 0;
        };
        QCOMPARE(run_app({u"--lang"_s, u"en"_s}, hooks), 0);
        QVERIFY(sent);
        const std::optional<Json> state = parse_json(test::read_file(fixture.state_path()));
        QVERIFY(state);
        QCOMPARE(json_string((*state)["rows"][0]["amount"]), u"4321"_s);
        // A new store reads the library from disk, so this does not compare with something still
        // in memory. value(0) gives an empty item for an empty list, which makes a lost prompt a
        // failed comparison and not a crash.
        PromptLibraryStore reread;
        QCOMPARE(reread.prompts.value(0).versions.value(0).text, u"Start and more"_s);
        // The channel was closed on the way out.
        QVERIFY(!QFileInfo::exists(QDir(runtime.path()).filePath(u"ZORV.SingleInstance"_s)));
    }

    // The program itself, ended by each signal: a normal exit with status 0
    // through the quit path (its channel is closed), not a death by signal.
    void signal_ends_the_program_through_its_quit_path_data() { signal_right_after_a_change_leaves_it_on_disk_data(); }
    void signal_ends_the_program_through_its_quit_path()
    {
        QFETCH(int, signal_number);
        QTemporaryDir root;
        QTemporaryDir runtime;
        const QString socket = QDir(runtime.path()).filePath(u"ZORV.SingleInstance"_s);
        Launch launch(root.path(), runtime.path());
        launch.start({u"--lang"_s, u"en"_s});
        QVERIFY(wait_for_socket(socket));
        // The channel opens early in the start. The state file shows that the program has got
        // further, so the signal reaches one that is up and not one still starting.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(root.path()).filePath(u"ZORV/ui_state.json"_s)), 30000);
        QCOMPARE(::kill(pid_t(launch.process.processId()), signal_number), 0);
        QVERIFY(launch.process.waitForFinished(30000));
        // QProcess reports a death by signal as a crash exit, so this tells a quit started by the
        // signal from being ended by it.
        QCOMPARE(launch.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(launch.process.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(socket));
    }

    void refuses_when_the_channel_cannot_be_opened()
    {
        QTemporaryDir root;
        QTemporaryDir runtime;
        // Something that is not this program's socket sits where the channel goes.
        const QString channel = QDir(runtime.path()).filePath(u"ZORV.SingleInstance"_s);
        // A plain file, unlike the socket of a dead instance, is not the program's to remove. The
        // start must be refused and the file left as it was.
        QVERIFY(test::write_file(channel, "occupied"));
        Launch launch(root.path(), runtime.path());
        launch.start({});
        // Told on standard error; the dialog that says it too waits for the user.
        QByteArray err;
        // The process is not expected to end here: its dialog stays open with nobody to close it,
        // and the destructor of launch ends it.
        QTRY_VERIFY_WITH_TIMEOUT(
            (err += launch.process.readAllStandardError()).contains("cannot reach a running instance"), 60000);
        QCOMPARE(test::read_file(channel), QByteArray("occupied"));
    }

    // The same refusal as a user started from a menu sees it: in the themed dialog, then status 1.
    void channel_refusal_is_shown_in_the_start_up_dialog()
    {
        QTemporaryDir root;
        QTemporaryDir runtime;
        const QString channel = QDir(runtime.path()).filePath(u"ZORV.SingleInstance"_s);
        QVERIFY(test::write_file(channel, "occupied"));
        test::ScopedEnv data_env("LOCALAPPDATA", root.path().toUtf8());
        test::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QString title;
        QString message;
        QString button;
        // Queued before run_app, which does not return while the dialog is open. It runs from an
        // event loop inside that call and waits there until the dialog is the active modal window.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(qobject_cast<AppDialog*>(QApplication::activeModalWidget()));
            auto* dialog = qobject_cast<AppDialog*>(QApplication::activeModalWidget());
            // The texts are copied while the dialog is open, as it may no longer exist once
            // accept() has closed it. Accepting is also what lets run_app go on and return 1.
            title = dialog->findChild<QLabel*>(u"AppDialogTitle"_s)->text();
            message = dialog->findChild<QLabel*>(u"AppDialogMessage"_s)->text();
            button = dialog->findChild<QPushButton*>(u"AppDialogPrimaryButton"_s)->text();
            dialog->accept();
        });
        QCOMPARE(run_app({}), 1);
        QCOMPARE(title, u"ZORV"_s);
        QVERIFY2(message.startsWith(u"ZORV cannot start: cannot reach a running instance"_s), qPrintable(message));
        QVERIFY2(message.contains(channel), qPrintable(message));
        QCOMPARE(button, u"OK"_s);
        QCOMPARE(test::read_file(channel), QByteArray("occupied"));
        // Nothing was made in the data folder.
        QVERIFY(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }
};

// Widgets are created in this process, so the full QApplication is needed here and not just a core
// application.
QTEST_MAIN(AppStartupTest)
#include "test_app_startup.moc"
