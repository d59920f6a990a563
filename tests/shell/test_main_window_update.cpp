// The main window's update flow against a loopback feed: the title bar's
// update button and the tray action through every state, the message boxes
// of manual checks, the download, the restart question and the hand-off.

#include "fake_http_server.h"
#include "fake_update_handoff.h"
#include "shell/main_window.h"
#include "shell/settings/settings_dialog.h"
#include "shell/update/app_updater.h"
#include "shell_test_util.h"
#include "widgets/title_bar.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace zorv;
using zorv::test::FakeHttpServer;
using zorv::test::FakeRequest;
using zorv::test::FakeResponse;
using zorv::test::RecordingUpdateHandoff;
using zorv::test::ScopedEnv;

namespace {

// The feed announces the digest of exactly these bytes by default, so a normal download passes
// verification.
const QByteArray INSTALLER = "#!/bin/sh\nexit 0\n";
const QString FEED_PATH = QStringLiteral("/downloads/zorv/latest.json");
// The last part of the path matters: the downloaded file is expected to keep that name in the
// updates folder.
const QString INSTALLER_PATH = QStringLiteral("/dl/ZORV_Setup_9.0.exe");

// The digest is in lower-case hex, the form in which the hand-off plan is later compared.
QString sha256_hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A main window wired to the loopback server, with its dialogs and its quit replaced by recorders.
// Tests set the routes and answers, act on the window, and then read messages, questions and
// quits.
struct Harness
{
    explicit Harness(const QString& language = QStringLiteral("en"))
        : feed_env("ZORV_UPDATE_FEED_URL", server.url(FEED_PATH).toString().toUtf8())
    {
        MainWindowOptions options;
        options.tray_available = true;
        // Quitting is only counted, so the test process lives on and can check that it happened
        // once.
        options.quit = [this] { ++quits; };
        // The message is noted and the call returns at once; a real modal box would stop the test
        // until someone closed it.
        options.show_message = [this](QWidget*, const QString& title, const QString& message, const QString&) {
            messages << title + QStringLiteral(" | ") + message;
        };
        options.ask_confirm = [this](QWidget*, const QString& title, const QString& message, const QString& accept,
                                  const QString& cancel) {
            questions << QStringList {title, message, accept, cancel}.join(QStringLiteral(" | "));
            // The hook runs while the question is still unanswered, which is the moment to look at
            // the window in that state.
            if (while_asking)
                while_asking();
            return confirm_answer;
        };
        window = std::make_unique<MainWindow>(language, nullptr, options);
        // The recorder takes over before a test can start an update, so no real helper is
        // launched.
        window->updater->set_handoff(handoff);
    }

    MainWindow& w() { return *window; }
    QPushButton* button() { return window->title_bar->update_button; }

    // The feed names `version` with the loopback installer and its digest.
    void serve_feed(const QString& version, const QString& sha = sha256_hex(INSTALLER), int delay_ms = 0)
    {
        // The values are pasted in without escaping. That suits version numbers, loopback
        // addresses and hex digests, but a quotation mark in one would break the JSON.
        const QByteArray body = "{\"version\": \"" + version.toUtf8() + "\", \"installer_url\": \""
            + server.url(INSTALLER_PATH).toString().toUtf8() + "\", \"sha256\": \"" + sha.toUtf8() + "\"}";
        // Tests call this again to change the next answer. The delay keeps a check open long
        // enough to act while it is running.
        server.route("GET", FEED_PATH, FakeResponse::json(body).delayed(delay_ms));
    }
    void serve_installer(const FakeResponse& response = FakeResponse::text(INSTALLER))
    {
        server.route("GET", INSTALLER_PATH, response);
    }
    // Counting by path separates feed checks from installer downloads, which share one server.
    int requests_for(const QString& path) const
    {
        int count = 0;
        for (const FakeRequest& request : server.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }
    // Runs one check to its end.
    bool check(bool manual)
    {
        // Both spies are attached before the check begins, so a result reported immediately is not
        // missed.
        QSignalSpy finished(window->updater, &AppUpdater::check_finished);
        QSignalSpy failed(window->updater, &AppUpdater::check_failed);
        window->check_for_updates(manual);
        // True means that the check ended, even if it failed; a failure is looked up once the wait
        // for check_finished has returned false. Callers must judge the outcome by the messages
        // and controls.
        return finished.wait() || !failed.isEmpty();
    }
    // Brings the window to the point where 9.0 is on offer. The check is silent, so messages is
    // still empty afterwards. A test that wants another installer answer replaces the route after
    // this call.
    bool find_update()
    {
        serve_feed(QStringLiteral("9.0"));
        serve_installer();
        return check(false) && window->_latest_update_info.has_value();
    }
    // The update controls as one line: visible | label | enabled | tooltip | tray action enabled.
    QString controls()
    {
        // isVisibleTo() tells whether the button would show along with its window. isVisible()
        // would be false as long as the window itself is not shown.
        return QStringList {button()->isVisibleTo(window.get()) ? QStringLiteral("shown") : QStringLiteral("hidden"),
            window->title_bar->update_label(),
            button()->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"), button()->toolTip(),
            window->check_updates_action->isEnabled() ? QStringLiteral("tray on") : QStringLiteral("tray off")}
            .join(QStringLiteral(" | "));
    }

    test::ShellFixture fixture;
    // Members are built in the order of declaration, and feed_env asks the server for its address,
    // so the server has to come first. The window is declared after both and is therefore
    // destroyed before them.
    FakeHttpServer server;
    ScopedEnv feed_env;
    // Ownership is shared with the updater, so a test can still set exe_path and result after the
    // window has been built.
    std::shared_ptr<RecordingUpdateHandoff> handoff = std::make_shared<RecordingUpdateHandoff>();
    std::unique_ptr<MainWindow> window;
    QStringList messages;
    QStringList questions;
    // Accepting is the default; a test that reaches the question but wants no hand-off must set
    // this to false beforehand.
    bool confirm_answer = true;
    std::function<void()> while_asking;
    int quits = 0;
};

const QString NOTHING_KNOWN = QStringLiteral("hidden |  | enabled | Check for updates | tray on");
// The resting state of an offer. Tests compare with it after a failed, declined or finished
// download to show that no progress text or disabled control is left behind.
const QString UPDATE_KNOWN = QStringLiteral("shown | Update to new version | enabled | Install update | tray on");

}  // namespace

// The tests rely on 2.1.7 in the feed not being newer than the running program, and on 9.0 being
// newer.
class MainWindowUpdateTest final : public QObject
{
    Q_OBJECT
private slots:
    // The state text picks the branch in state_table. A name that matches no branch leaves a fresh
    // window, which is what the first row wants, so a misspelt name would be measured as that
    // state.
    void state_table_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing known") << "nothing known" << NOTHING_KNOWN;
        // A manual check shows only in the tray action; the hidden button keeps its enabled state
        // and its tooltip.
        QTest::newRow("manual check running") << "manual check"
                                              << "hidden |  | enabled | Check for updates | tray off";
        QTest::newRow("silent check running") << "silent check" << NOTHING_KNOWN;
        QTest::newRow("update known") << "update known" << UPDATE_KNOWN;
        QTest::newRow("downloading") << "downloading"
                                     << "shown | Downloading 0% | disabled | Downloading 0% | tray off";
        QTest::newRow("restart question open") << "question"
                                               << "shown | Downloading 100% | disabled | Downloading 100% | tray off";
    }
    void state_table()
    {
        QFETCH(QString, state);
        QFETCH(QString, expected);
        Harness h;
        QString seen;
        if (state == u"manual check" || state == u"silent check") {
            // Without an answer the check can't end, so the controls are read while it is still
            // running.
            h.server.route("GET", FEED_PATH, FakeResponse::never_answer());
            h.w().check_for_updates(state == u"manual check");
            QVERIFY(h.server.wait_for_requests(1));
        } else if (state == u"update known") {
            QVERIFY(h.find_update());
        } else if (state == u"downloading") {
            QVERIFY(h.find_update());
            // The route is replaced after the offer has been found, so the download starts but
            // receives nothing and stays at 0%.
            h.serve_installer(FakeResponse::never_answer());
            // The controls are read without waiting for events, so the downloading state has to be
            // set within this call.
            h.w().install_available_update();
        } else if (state == u"question") {
            QVERIFY(h.find_update());
            // An executable path leads to the restart question. With the recorder's default, as in
            // the development build test, a message is shown instead.
            h.handoff->exe_path = QStringLiteral("/opt/zorv/zorv");
            h.confirm_answer = false;
            // The state is captured from inside the question, because after the declined answer
            // the controls go back to the plain offer.
            h.while_asking = [&] { seen = h.controls(); };
            h.w().install_available_update();
            QTRY_COMPARE(h.questions.size(), 1);
        }
        // Only the question row fills seen; the other rows are read at this point.
        QCOMPARE(seen.isEmpty() ? h.controls() : seen, expected);
    }

    void settings_dialog_buttons_follow_the_flow()
    {
        Harness h;
        SettingsDialogArgs args;
        args.language_code = QStringLiteral("en");
        SettingsDialog dialog(args, &h.w());
        // The dialog is built here and not opened through the window, so its buttons have to be
        // connected by hand before they do anything.
        h.w()._connect_settings_update_buttons(&dialog);
        QVERIFY(dialog.check_update_button->isEnabled());
        QVERIFY(!dialog.install_update_button->isEnabled());

        // Its check button asks as the user: the check shows its state there.
        h.serve_feed(QStringLiteral("9.0"), sha256_hex(INSTALLER), 300);
        // Set up ahead of the install click further down, so that download stays at 0% while the
        // buttons are examined.
        h.serve_installer(FakeResponse::never_answer());
        QSignalSpy finished(h.w().updater, &AppUpdater::check_finished);
        dialog.check_update_button->click();
        // No events have been handled since the click, so the button must go off within the click
        // itself. The 300 ms delay keeps the answer from arriving first.
        QVERIFY(!dialog.check_update_button->isEnabled());
        QCOMPARE(dialog.check_update_button->toolTip(), QStringLiteral("Checking for updates…"));
        QVERIFY(finished.wait());
        QVERIFY(dialog.check_update_button->isEnabled());
        QVERIFY(dialog.install_update_button->isEnabled());
        QCOMPARE(dialog.install_update_button->toolTip(), QStringLiteral("Install update"));
        // Even though the user asked, a newer version is told by the enabled install button and
        // not by a box.
        QVERIFY(h.messages.isEmpty());

        // Its install button downloads; both stay off meanwhile.
        dialog.install_update_button->click();
        QVERIFY(!dialog.check_update_button->isEnabled());
        QVERIFY(!dialog.install_update_button->isEnabled());
        QCOMPARE(dialog.install_update_button->toolTip(), QStringLiteral("Downloading 0%"));
        // One feed request and one installer request make two. The wait lets the event loop send
        // the second before it is counted.
        QVERIFY(h.server.wait_for_requests(2));
        QCOMPARE(h.requests_for(INSTALLER_PATH), 1);
    }

    void silent_check_speaks_only_through_the_button()
    {
        Harness h;
        h.serve_feed(QStringLiteral("2.1.7"));
        QVERIFY(h.check(false));
        // The second silent check fails on the server side, so both an answer without news and an
        // error are shown to stay quiet.
        h.server.route("GET", FEED_PATH, FakeResponse::with_status(500));
        QVERIFY(h.check(false));
        QCOMPARE(h.messages, QStringList());
        QCOMPARE(h.controls(), NOTHING_KNOWN);
    }

    void failed_silent_check_keeps_the_offer()
    {
        Harness h;
        QVERIFY(h.find_update());
        // An error says nothing about which version is current, so the known offer stays. An
        // answer naming 2.1.7 withdraws it, as feed_without_a_newer_version_hides_the_button
        // shows.
        h.server.route("GET", FEED_PATH, FakeResponse::with_status(503));
        QVERIFY(h.check(false));
        QCOMPARE(h.messages, QStringList());
        QCOMPARE(h.controls(), UPDATE_KNOWN);
    }

    void manual_check_answers_in_a_message_box_data()
    {
        QTest::addColumn<QString>("version");  // empty: the feed answers 404
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("controls");
        QTest::newRow("up to date") << "2.1.7"
                                    << QStringList {"You're up to date | ZORV 2.1.7 is already the latest version."}
                                    << NOTHING_KNOWN;
        QTest::newRow("failure") << "" << QStringList {"Update check failed | HTTP 404"} << NOTHING_KNOWN;
        // A newer version is told by the button alone.
        QTest::newRow("newer version") << "9.0" << QStringList() << UPDATE_KNOWN;
    }
    void manual_check_answers_in_a_message_box()
    {
        QFETCH(QString, version);
        QFETCH(QStringList, messages);
        QFETCH(QString, controls);
        Harness h;
        if (version.isEmpty())
            h.server.route("GET", FEED_PATH, FakeResponse::with_status(404));
        else
            h.serve_feed(version);
        // This also holds for the 404 row, since check() counts a failure as an end; the
        // comparisons below tell the outcomes apart.
        QVERIFY(h.check(true));
        QCOMPARE(h.messages, messages);
        QCOMPARE(h.controls(), controls);
    }

    void tray_check_during_a_silent_check_shows_its_result()
    {
        Harness h;
        h.serve_feed(QStringLiteral("2.1.7"), sha256_hex(INSTALLER), 300);
        QSignalSpy finished(h.w().updater, &AppUpdater::check_finished);
        h.w().check_for_updates(false);
        // The running check is taken over instead of a second one being started: the server sees
        // one request, yet the result appears in a box as for a manual check.
        h.w().check_updates_action->trigger();
        QVERIFY(!h.w().check_updates_action->isEnabled());
        QVERIFY(finished.wait());
        QCOMPARE(h.messages, QStringList {"You're up to date | ZORV 2.1.7 is already the latest version."});
        QCOMPARE(h.server.request_count(), 1);
        QVERIFY(h.w().check_updates_action->isEnabled());
    }

    void install_during_a_silent_check_does_nothing()
    {
        Harness h;
        QVERIFY(h.find_update());
        // The slower feed keeps the second check open while the button is clicked.
        h.serve_feed(QStringLiteral("9.0"), sha256_hex(INSTALLER), 300);
        QSignalSpy finished(h.w().updater, &AppUpdater::check_finished);
        h.w().check_for_updates(false);
        h.button()->click();
        QCOMPARE(h.controls(), UPDATE_KNOWN);
        QVERIFY(finished.wait());
        // Counted after the check has ended, so the click was dropped and not merely put off until
        // then.
        QCOMPARE(h.requests_for(INSTALLER_PATH), 0);

        h.confirm_answer = false;
        h.handoff->exe_path = QStringLiteral("/opt/zorv/zorv");
        // The same click works once no check is running, which shows that the block is lifted
        // again.
        h.button()->click();
        QTRY_COMPARE(h.questions.size(), 1);
        QCOMPARE(h.requests_for(INSTALLER_PATH), 1);
    }

    void manual_check_during_a_download_changes_nothing()
    {
        Harness h;
        QVERIFY(h.find_update());
        h.serve_installer(FakeResponse::never_answer());
        h.w().install_available_update();
        const QString downloading = h.controls();
        // Finding the update has already asked the feed once, so the count is compared with this
        // value and not with zero.
        const int feed_requests = h.requests_for(FEED_PATH);
        h.w().check_for_updates(true);
        h.w().check_for_updates(false);
        // Gives a request that should not have been sent time to reach the server; without it the
        // count would stay the same either way.
        QTest::qWait(100);
        QCOMPARE(h.requests_for(FEED_PATH), feed_requests);
        QCOMPARE(h.controls(), downloading);
    }

    void progress_label_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("label");
        // 999 of 1000 is 99.9 percent and is cut to 99, so 100% does not appear before the last
        // byte.
        QTest::newRow("rounded down") << "en" << qint64(999) << qint64(1000) << "Downloading 99%";
        QTest::newRow("complete") << "en" << qint64(1000) << qint64(1000) << "Downloading 100%";
        // 1500 of 1000 would be 150 percent and is held at 100.
        QTest::newRow("more than announced") << "en" << qint64(1500) << qint64(1000) << "Downloading 100%";
        // Qt reports a total of -1 when the server gives no length. No percentage can be worked
        // out then, so the label carries plain text.
        QTest::newRow("size unknown") << "en" << qint64(5) << qint64(-1) << "Download update";
        QTest::newRow("Chinese") << "zh" << qint64(999) << qint64(1000) << QString::fromUtf8("下载中 99%");
        QTest::newRow("Chinese, size unknown") << "zh" << qint64(5) << qint64(-1) << QString::fromUtf8("下载更新");
    }
    void progress_label()
    {
        QFETCH(QString, language);
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(QString, label);
        Harness h(language);
        // The handler is called directly with no download running, so it must itself show the
        // button, disable it and set both texts.
        h.w()._on_update_download_progress(received, total);
        QCOMPARE(h.w().title_bar->update_label(), label);
        QCOMPARE(h.button()->toolTip(), label);
        QVERIFY(h.button()->isVisibleTo(h.window.get()));
        QVERIFY(!h.button()->isEnabled());
    }

    void development_build_shows_where_the_installer_is()
    {
        Harness h;
        QVERIFY(h.find_update());
        QSignalSpy finished(h.w().updater, &AppUpdater::download_finished);
        h.button()->click();
        QVERIFY(finished.wait());
        // The location is taken from the signal, as the folder is not fixed in advance, and must
        // reappear word for word in the message.
        const QString path = finished.at(0).at(0).toString();
        QCOMPARE(h.messages,
            QStringList {"Update ready | Development mode will not auto-install. Installer downloaded to:\n" + path});
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(h.questions, QStringList());
        // The offer survives a finished download, so the button can be used again.
        QCOMPARE(h.controls(), UPDATE_KNOWN);
    }

    // The three ways out of the question: declined, accepted but refused by the helper, and
    // accepted with success. Only the last one quits.
    void restart_question_outcomes_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("handoff_ok");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("quits");
        QTest::newRow("declined keeps the offer") << false << true << QStringList() << 0;
        QTest::newRow("failed hand-off keeps the offer")
            << true << false << QStringList {"Could not start update | helper refused"} << 0;
        QTest::newRow("accepted quits once") << true << true << QStringList() << 1;
    }
    void restart_question_outcomes()
    {
        QFETCH(bool, accept);
        QFETCH(bool, handoff_ok);
        QFETCH(QStringList, messages);
        QFETCH(int, quits);
        Harness h;
        QVERIFY(h.find_update());
        h.handoff->exe_path = QStringLiteral("/opt/zorv/zorv");
        // The recorder hands this result back; on failure its text is what the user reads in the
        // message box.
        h.handoff->result
            = {handoff_ok, handoff_ok ? QStringLiteral("Update helper started.") : QStringLiteral("helper refused")};
        h.confirm_answer = accept;
        h.button()->click();
        // The question is answered inside the callback and the handler runs on from there. Once
        // the entry is seen, the hand-off and quit results can be read without another wait.
        QTRY_COMPARE(h.questions.size(), 1);
        QCOMPARE(h.questions.first(),
            QStringLiteral("Restart and update | The update package has been downloaded. Restart ZORV now to install "
                           "it? | Restart now | Later"));
        QCOMPARE(h.messages, messages);
        QCOMPARE(h.quits, quits);
        QCOMPARE(h.w().is_quitting(), quits > 0);
        // The plan is recorded on every accepted question, including the one where the helper then
        // refuses.
        QCOMPARE(h.handoff->plans.size(), accept ? 1 : 0);
        if (accept) {
            const platform::UpdateHandoffPlan& plan = h.handoff->plans.first();
            // The digest announced by the feed travels on with the plan, next to the file it
            // belongs to.
            QCOMPARE(plan.expected_sha256, sha256_hex(INSTALLER));
            QCOMPARE(plan.launch_arg, QStringLiteral("--updated"));
            QCOMPARE(QFileInfo(plan.installer_path).fileName(), QStringLiteral("ZORV_Setup_9.0.exe"));
        }
        // The row that quits is left out, since its window is already closing and no longer has to
        // return to the offer.
        if (quits == 0)
            QCOMPARE(h.controls(), UPDATE_KNOWN);
        // The downloaded installer stays on disk whatever the answer was.
        QVERIFY(QFileInfo::exists(QDir(AppUpdater::updates_dir()).filePath(QStringLiteral("ZORV_Setup_9.0.exe"))));
    }

    void failed_download_shows_its_error_and_keeps_the_offer()
    {
        Harness h;
        // The digest belongs to other bytes, so the check succeeds and the offer appears; the
        // mismatch is found only after the download.
        h.serve_feed(QStringLiteral("9.0"), sha256_hex("something else"));
        h.serve_installer();
        QVERIFY(h.check(false));
        QSignalSpy failed(h.w().updater, &AppUpdater::download_failed);
        h.button()->click();
        QVERIFY(failed.wait());
        QCOMPARE(h.messages, QStringList {"Update download failed | Downloaded installer failed SHA256 verification."});
        QCOMPARE(h.controls(), UPDATE_KNOWN);
    }

    void feed_without_a_newer_version_hides_the_button()
    {
        Harness h;
        QVERIFY(h.find_update());
        h.serve_feed(QStringLiteral("2.1.7"));
        QVERIFY(h.check(false));
        QCOMPARE(h.controls(), NOTHING_KNOWN);
        QVERIFY(!h.w()._latest_update_info);
        // Without an offer, the button's request is a manual check.
        h.serve_feed(QStringLiteral("2.1.7"));
        QSignalSpy finished(h.w().updater, &AppUpdater::check_finished);
        h.w().install_available_update();
        QVERIFY(finished.wait());
        // A silent check that finds 2.1.7 adds no message, so the single box proves that this one
        // ran as manual.
        QCOMPARE(h.messages.size(), 1);
    }

    void language_change_retranslates_the_offer()
    {
        Harness h;
        QVERIFY(h.find_update());
        // The code is set directly and the texts are then rebuilt, which shows that an existing
        // offer is translated and not reset to the empty label.
        h.w().language_code = QStringLiteral("zh");
        h.w()._retranslate_ui();
        QCOMPARE(h.w().title_bar->update_label(), QString::fromUtf8("更新到新版本"));
        QCOMPARE(h.button()->toolTip(), QString::fromUtf8("安装更新"));
        QCOMPARE(h.w().check_updates_action->text(), QString::fromUtf8("检查更新"));
    }

    void start_checks_soon_and_then_on_a_timer()
    {
        Harness h;
        h.serve_feed(QStringLiteral("9.0"));
        h.w().start();
        QVERIFY(h.server.wait_for_requests(1, 5000));
        // The server sees the request before the window has handled the answer, so the offer needs
        // its own wait.
        QTRY_VERIFY(h.w()._latest_update_info.has_value());
        QVERIFY(h.w()._update_check_timer->isActive());
        // The interval is in milliseconds, so the repeated checks come every 10 seconds.
        QCOMPARE(h.w()._update_check_timer->interval(), 10000);
        QCOMPARE(h.messages, QStringList());
    }
};

// Windows, dialogs and buttons need a full widget application, so a core application would not do
// here.
QTEST_MAIN(MainWindowUpdateTest)
#include "test_main_window_update.moc"
