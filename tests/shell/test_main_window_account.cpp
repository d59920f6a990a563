// Sign-in by device code, sign-out, the profile and cloud sync as the main
// window drives them, against the loopback fake account service, with a
// clock of the test's own, a recording browser and recorded message boxes.

#include "compat/json_text.h"
#include "core/prompt_library/prompt_library_store.h"
#include "fake_account_service.h"
#include "fake_protector.h"
#include "fake_url_opener.h"
#include "platform/url_opener.h"
#include "prompts/prompt_library_page.h"
#include "prompts/prompt_text_edit.h"
#include "prompts/prompt_title_line_edit.h"
#include "prompts/version_block.h"
#include "shell/account/account_store.h"
#include "shell/account/account_worker.h"
#include "shell/currency_row.h"
#include "shell/main_window.h"
#include "shell/settings/settings_dialog.h"
#include "shell_test_util.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace zorv;
using namespace zorv::test;
using namespace Qt::StringLiterals;

// Runs the real main window through account and cloud sync scenarios and checks labels, timers,
// saved files and the requests the service received. Each test builds a fresh Harness, which
// prepares the state file and the saved account before it constructs the window, because the
// window is meant to find them at start. A test then scripts the service's answers, calls the
// window's slots directly, and lets settle() run the event loop until the worker's outcomes are
// back. Several tests delay an answer on purpose, so that a sign-out, a second sign-in or a file
// write happens while a request is still out. FakeResponse is registered as a metatype here
// because it is used as a column type in data tables.
Q_DECLARE_METATYPE(zorv::test::FakeResponse)

namespace {

const QString START = QString::fromLatin1(FakeAccountService::START_PATH);
const QString POLL = QString::fromLatin1(FakeAccountService::POLL_PATH);
const QString ME = QString::fromLatin1(FakeAccountService::ME_PATH);
const QString SYNC = QString::fromLatin1(FakeAccountService::SYNC_PATH);

// A file that can be neither deleted nor written: read-only for an ordinary
// user (in a read-only folder), immutable for root. False when neither can
// be had here.
bool set_immutable(const QString& path, bool on)
{
    // Deleting a file is governed by the folder's permissions, not the file's, so both lose their
    // write bit. The folder keeps its execute bit, without which the path could no longer be
    // looked up or the permissions restored.
    if (::geteuid() != 0) {
        const QString dir = QFileInfo(path).absolutePath();
        const auto rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QFile::setPermissions(path, on ? QFileDevice::ReadOwner : rw);
        return QFile::setPermissions(
            dir, on ? QFileDevice::ReadOwner | QFileDevice::ExeOwner : rw | QFileDevice::ExeOwner);
    }
    // Read-only access is enough for the flag calls, and it is the only way to open the file again
    // once it is immutable.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    // The present flags are read first so that only the immutable bit changes and the file's other
    // attributes survive. A file system or container that refuses either call makes the function
    // return false, and the test is then skipped.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Owns everything one test needs, and the member order matters: the service comes before the
// environment variable that holds its address, and the window comes last, after all it depends on.
// sync_label() and status_label() read the settings dialog, so open() must have been called before
// them.
struct Harness
{
    // `browser`: the desktop's handler in place of the recording one.
    explicit Harness(
        bool signed_in = false, const QString& language = {}, std::shared_ptr<platform::UrlOpener> browser = nullptr)
        : website("ZORV_WEBSITE_BASE_URL", service.base_url().toUtf8())
    {
        // An empty language writes no state file here, so the window starts with whatever the
        // fixture provides.
        if (!language.isEmpty())
            fixture.write_state(R"({"settings": {"language": ")" + language.toUtf8() + R"("}})");
        // The last value is the time of the last sync, which tests later compare with last_sync_at
        // and with the sync label. The account goes through AccountStore so that the file has the
        // form the window reads.
        if (signed_in)
            AccountStore(fixture.data().file(u"account.json"_s))
                .save({service.token, service.email, service.name, {}, u"2024-01-01 00:00:00"_s});
        options.tray_available = false;
        options.quit = [] {};
        // The clock reads the member at each call, so a test moves the window's time simply by
        // changing now_ms.
        options.clock_ms = [this] { return now_ms; };
        // With a handler passed in, the recording opener still exists but is never asked, so its
        // list stays empty.
        options.url_opener = browser ? browser : opener;
        // Recording and returning at once stands in for a modal box, which would otherwise hold up
        // the test until somebody closed it.
        options.show_message = [this](QWidget*, const QString& title, const QString& message, const QString& ok) {
            messages << message;
            message_titles << title;
            Q_UNUSED(ok);
        };
        window = std::make_unique<MainWindow>(std::nullopt, nullptr, options);
    }
    ~Harness()
    {
        // The window goes first, while the members its callbacks capture still exist and before
        // the protected file becomes writable again. The flag is then cleared while the fixture is
        // still alive, so that the file does not stay undeletable.
        window.reset();
        if (immutable_file.size())
            set_immutable(immutable_file, false);
    }
    MainWindow& w() { return *window; }
    SettingsDialog* open()
    {
        window->show_settings(u"account"_s);
        return window->settings_dialog;
    }
    QString sync_label() const { return window->settings_dialog->account_sync_label->text(); }
    QString status_label() const { return window->settings_dialog->account_status_label->text(); }
    // Every outcome asked for so far has come back.
    bool settle(int timeout_ms = 10000)
    {
        // Both conditions are needed: a finished sign-in goes on to a sync, so an idle worker
        // alone does not mean the whole chain is done. A sync that is only scheduled on
        // _cloud_sync_timer is not waited for. Returns false on timeout, which callers turn into a
        // test failure.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeout_ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (window->account_worker()->pending() == 0 && !window->cloud_sync_running())
                return true;
            QTest::qWait(5);
        }
        return false;
    }
    // Starts a sign-in and waits until it polls.
    void start_login()
    {
        // A stored device code shows that the service's answer was accepted. Tests then call
        // _poll_account_login() themselves instead of waiting for the two-second timer.
        window->_start_account_login();
        QVERIFY(settle());
        QVERIFY(!window->_account_login_device_code.isEmpty());
    }
    Json read_json(const QString& name) const
    {
        const std::optional<Json> json = parse_json(read_file(fixture.data().file(name)));
        return json ? *json : Json();
    }

    ShellFixture fixture;
    ScopedProtector<FakeProtector> protector;
    FakeAccountService service;
    ScopedEnv website;
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    // An arbitrary fixed start in milliseconds; time stands still unless a test advances it, which
    // makes the sign-in limit exact to the millisecond.
    qint64 now_ms = 1'700'000'000'000;
    QStringList messages;
    QStringList message_titles;
    // Set only after set_immutable() has succeeded; while it is empty the destructor has nothing
    // to undo.
    QString immutable_file;
    MainWindowOptions options;
    std::unique_ptr<MainWindow> window;
};

}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data, if there is one. No state is kept in the class itself.
class MainWindowAccountTest final : public QObject
{
    Q_OBJECT

private slots:
    void sign_in_opens_the_browser_data()
    {
        QTest::addColumn<QString>("answer");  // %1: the service's address
        QTest::addColumn<QString>("opened");  // empty: refused
        // When both addresses are present, verification_url wins over url.
        QTest::newRow("verification_url")
            << u"{\"device_code\": \"d1\", \"verification_url\": \"%1/v\", \"url\": \"%1/u\"}"_s << u"%1/v"_s;
        // Blanks around both values must be trimmed: the test expects the code d1 and the address
        // without its spaces.
        QTest::newRow("url only") << u"{\"device_code\": \" d1 \", \"url\": \" %1/u \"}"_s << u"%1/u"_s;
        QTest::newRow("no device code") << u"{\"verification_url\": \"%1/v\"}"_s << QString();
        QTest::newRow("no address") << u"{\"device_code\": \"d1\"}"_s << QString();
        // This row and the next have a device code and an address, yet must be refused like an
        // incomplete answer: the page has to be on the service's own host and be a web address.
        // Otherwise an answer could make the desktop open anything.
        QTest::newRow("another host") << u"{\"device_code\": \"d1\", \"url\": \"https://evil.example/login\"}"_s
                                      << QString();
        QTest::newRow("not a web address")
            << u"{\"device_code\": \"d1\", \"url\": \"file:///etc/passwd\"}"_s << QString();
    }
    void sign_in_opens_the_browser()
    {
        QFETCH(QString, answer);
        QFETCH(QString, opened);
        Harness h;
        h.open();
        // The answer is set after the Harness exists because the service's address, filled in for
        // %1, is known only then.
        h.service.set_start_answer(FakeResponse::json(answer.arg(h.service.base_url()).toUtf8()));
        h.w()._start_account_login();
        QVERIFY(h.settle());
        // Every kind of refusal ends the same way: one message, no browser and no polling timer
        // left running.
        if (opened.isEmpty()) {
            QCOMPARE(h.messages, QStringList({u"登录服务没有返回有效设备码。"_s}));
            QCOMPARE(h.message_titles, QStringList({u"设置"_s}));
            QVERIFY(h.opener->opened.isEmpty());
            QVERIFY(!h.w()._account_login_timer->isActive());
            return;
        }
        QVERIFY(h.messages.isEmpty());
        QCOMPARE(h.opener->opened, QList<QUrl>({QUrl(opened.arg(h.service.base_url()))}));
        QCOMPARE(h.w()._account_login_device_code, u"d1"_s);
        // The start time comes from the test's clock and is what the sign-in limit is measured
        // from.
        QCOMPARE(h.w()._account_login_started_ms, h.now_ms);
        QVERIFY(h.w()._account_login_timer->isActive());
        QCOMPARE(h.w()._account_login_timer->interval(), 2000);
        QCOMPARE(h.sync_label(),
            u"同步：等待浏览器完成 Google 登录...\n如果浏览器没有显示登录页面，请手动打开以下地址：%1（设备码 d1）"_s
                .arg(opened.arg(h.service.base_url())));
    }

    // From the start of every sign-in the status names the page and the
    // code, in the interface language, below the waiting text: a browser
    // command that starts counts as opened even when it then fails
    // (BROWSER=/bin/false), so the user always has a way on. The sign-in
    // still completes.
    void the_page_and_code_are_shown_to_open_by_hand_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("browser");  // "refuses", "takes it", or the desktop's own handler
        QTest::addColumn<QString>("status");  // %1: the page, %2: the code
        // The waiting text is expected in Chinese in every row; only the prefix before it and the
        // sentence below it follow the interface language.
        const QString waiting = u"等待浏览器完成 Google 登录...\n"_s;
        QTest::newRow("zh, no browser") << u"zh"_s << u"refuses"_s
                                        << u"同步："_s + waiting
                + u"无法打开浏览器。请手动打开以下地址完成登录：%1（设备码 %2）"_s;
        QTest::newRow("en, no browser") << u"en"_s << u"refuses"_s
                                        << u"Sync: "_s + waiting
                + u"The browser could not be opened. Open this address by hand to sign in: %1 (code %2)"_s;
        QTest::newRow("de, no browser") << u"de"_s << u"refuses"_s
                                        << u"Synchronisierung: "_s + waiting
                + u"Der Browser konnte nicht geöffnet werden. Öffnen Sie diese Adresse selbst, um sich anzumelden: %1 "
                  u"(Code %2)"_s;
        QTest::newRow("en, a browser command that starts") << u"en"_s << u"takes it"_s
                                                           << u"Sync: "_s + waiting
                + u"If the browser does not show the sign-in page, open this address by hand: %1 (code %2)"_s;
        QTest::newRow("de, a browser command that starts") << u"de"_s << u"takes it"_s
                                                           << u"Synchronisierung: "_s + waiting
                + u"Falls der Browser die Anmeldeseite nicht zeigt, öffnen Sie diese Adresse selbst: %1 (Code %2)"_s;
        // The desktop's own handler, whatever it answers for this command.
        QTest::newRow("ja, BROWSER=/bin/false") << u"ja"_s << u"desktop"_s << QString();
    }
    void the_page_and_code_are_shown_to_open_by_hand()
    {
        QFETCH(QString, language);
        QFETCH(QString, browser);
        QFETCH(QString, status);
        // Set before the Harness so that it is in place when the desktop's handler is made and
        // used.
        ScopedEnv failing_browser("BROWSER", "/bin/false");
        Harness h(false, language,
            browser == u"desktop" ? std::shared_ptr<platform::UrlOpener>(platform::make_url_opener()) : nullptr);
        // Has no effect in the desktop row, where the window was given another opener.
        h.opener->refuse = browser == u"refuses";
        h.open();
        h.start_login();
        const QString page = h.service.base_url() + u"/device?code=dev-1"_s;
        if (status.isEmpty()) {
            // Whichever of the two sentences was chosen, the prefix, the page and the code must
            // appear. The text seen is then kept as the expected one for the reopened dialog.
            QVERIFY2(h.sync_label().startsWith(u"同期：等待浏览器完成 Google 登录...\n"_s), qPrintable(h.sync_label()));
            QVERIFY2(h.sync_label().contains(page) && h.sync_label().contains(u"dev-1"_s), qPrintable(h.sync_label()));
            status = h.sync_label();
        } else {
            status = status.arg(page, u"dev-1"_s);
            QCOMPARE(h.sync_label(), status);
        }
        // The address has to be selectable, or the user could not copy it into a browser by hand.
        QVERIFY(h.w().settings_dialog->account_sync_label->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(h.messages.isEmpty());
        QVERIFY(h.w()._account_login_timer->isActive());
        // Reopened meanwhile, the dialog still shows where to go.
        h.w().settings_dialog->close();
        h.open();
        QCOMPARE(h.sync_label(), status);

        h.service.script_poll({h.service.authorized()});
        h.w()._poll_account_login();
        QVERIFY(h.settle());
        QVERIFY(h.w()._account_state.logged_in());
    }

    void a_failed_start_says_why()
    {
        Harness h;
        // The message comes from the body's error field, not from the status code, and no device
        // code may remain that a timer could poll with.
        h.service.set_start_answer(FakeResponse::json(R"({"error": "busy"})", 503));
        h.w()._start_account_login();
        QVERIFY(h.settle());
        QCOMPARE(h.messages, QStringList({u"busy"_s}));
        QVERIFY(h.w()._account_login_device_code.isEmpty());
    }

    void poll_errors_data()
    {
        // The text of the answer decides, not its status: 400 occurs both in a row that keeps
        // waiting and in one that ends the sign-in. The match ignores case and also finds the
        // marker inside a longer message.
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<bool>("waits");
        QTest::newRow("pending in any case")
            << FakeResponse::json(R"({"error": "Authorization_Pending"})", 400) << true;
        QTest::newRow("not authorized") << FakeResponse::json(R"({"message": "device not_authorized yet"})", 428)
                                        << true;
        QTest::newRow("not yet") << FakeAccountService::pending() << true;
        QTest::newRow("expired") << FakeResponse::json(R"({"error": "expired_token"})", 400) << false;
        QTest::newRow("server down") << FakeResponse::with_status(502) << false;
    }
    void poll_errors()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(bool, waits);
        Harness h;
        h.open();
        h.start_login();
        h.service.script_poll({answer});
        h.w()._poll_account_login();
        QVERIFY(h.settle());
        QCOMPARE(h.service.count(POLL), 1);
        // The timer and the device code go together: both stay while the sign-in waits, and both
        // are dropped when it ends.
        QCOMPARE(h.w()._account_login_timer->isActive(), waits);
        QCOMPARE(h.w()._account_login_device_code.isEmpty(), !waits);
        if (!waits)
            QVERIFY2(!h.sync_label().contains(u"等待"_s), qPrintable(h.sync_label()));
        // Only the 400 row that ends the sign-in carries an error text to compare. The 502 row is
        // checked just for the waiting text being gone.
        if (!waits && answer.status == 400)
            QCOMPARE(h.sync_label(), u"同步：expired_token"_s);
        QVERIFY(!h.w()._account_state.logged_in());
    }

    void a_completed_sign_in_is_followed_by_one_silent_sync()
    {
        Harness h;
        SettingsDialog* dialog = h.open();
        h.start_login();
        h.service.script_poll({h.service.authorized()});
        h.w()._poll_account_login();
        QVERIFY(h.settle());
        QVERIFY(h.w()._account_state.logged_in());
        QCOMPARE(h.w()._account_state.name, u"Ada Lovelace"_s);
        QVERIFY(!h.w()._account_login_timer->isActive());
        QVERIFY(h.w()._account_login_device_code.isEmpty());
        // The sync starts without a call from the test, and settle() has already waited for it. It
        // counts as silent, so no message box may appear even though the label reports the result.
        QCOMPARE(h.service.count(SYNC), 1);
        QVERIFY(h.messages.isEmpty());
        QCOMPARE(h.status_label(), u"已登录：Ada Lovelace"_s);
        QCOMPARE(h.sync_label(), u"同步：同步完成"_s);
        QVERIFY(dialog->account_sync_button->isEnabled());
        // Loaded through a separate store, so this checks the file on disk and not the window's
        // memory.
        QCOMPARE(AccountStore(h.fixture.data().file(u"account.json"_s)).load().token, h.service.token);
    }

    void the_first_tick_after_the_limit_gives_up_unasked()
    {
        Harness h;
        h.open();
        h.start_login();
        // The limit is inclusive. Started at 1,700,000,000,000, a poll at 1,700,000,300,000 still
        // sends a request; one millisecond later the window gives up, and the request count stays
        // at 1.
        h.now_ms += 300'000;
        h.w()._poll_account_login();  // at the limit: still asks
        QVERIFY(h.settle());
        QCOMPARE(h.service.count(POLL), 1);
        h.now_ms += 1;
        h.w()._poll_account_login();
        QVERIFY(h.settle());
        QCOMPARE(h.service.count(POLL), 1);
        QCOMPARE(h.sync_label(), u"同步：登录超时，请重新发起。"_s);
        QVERIFY(!h.w()._account_login_timer->isActive());
        QVERIFY(h.w()._account_login_device_code.isEmpty());
    }

    void a_tick_during_a_poll_is_skipped()
    {
        Harness h;
        h.start_login();
        // The delay keeps the first poll out while the second call arrives. Without the skip, the
        // service would count two polls for the same code.
        h.service.script_poll({FakeAccountService::pending().delayed(400)});
        h.w()._poll_account_login();
        h.w()._poll_account_login();
        QVERIFY(h.settle());
        QCOMPARE(h.service.count(POLL), 1);
    }

    void a_replaced_sign_in_is_never_collected()
    {
        Harness h;
        h.start_login();
        // The approval belongs to dev-1 but arrives after dev-2 has replaced it. Accepting it
        // would sign the user in through an attempt already given up, so the window must stay
        // signed out, keep dev-2 and start no sync.
        h.service.script_poll({h.service.authorized().delayed(400)});
        h.w()._poll_account_login();
        Json second = h.service.default_start_answer();
        second["device_code"] = "dev-2";
        h.service.set_start_answer(FakeResponse::json(dump_json_bytes(second, JsonStyle::Line)));
        h.w()._start_account_login();
        QVERIFY(h.settle());
        QCOMPARE(h.w()._account_login_device_code, u"dev-2"_s);
        QVERIFY(!h.w()._account_state.logged_in());
        QCOMPARE(h.service.count(SYNC), 0);
    }

    void signing_out_during_a_sign_in_stops_it()
    {
        // Starts signed in and begins another sign-in on top, so the sign-out has to end both the
        // account and the attempt. The approval that arrives 300 ms later must not write
        // account.json again.
        Harness h(true);
        h.open();
        h.start_login();
        h.service.script_poll({h.service.authorized().delayed(300)});
        h.w()._poll_account_login();
        h.w()._logout_account();
        QVERIFY(h.settle());
        QVERIFY(!h.w()._account_login_timer->isActive());
        QVERIFY(!h.w()._account_state.logged_in());
        QVERIFY(!QFile::exists(h.fixture.data().file(u"account.json"_s)));
        QCOMPARE(h.sync_label(), u"同步：已退出登录"_s);
        QCOMPARE(h.status_label(), u"未登录"_s);
        QCOMPARE(h.service.count(SYNC), 0);
    }

    void a_sign_out_that_cannot_touch_the_file_keeps_the_account()
    {
        Harness h(true);
        h.open();
        const QString file = h.fixture.data().file(u"account.json"_s);
        // Done after the window has read the account, so that only the sign-out meets the
        // protected file.
        if (!set_immutable(file, true))
            QSKIP("no way to make a file undeletable here");
        h.immutable_file = file;
        h.w()._logout_account();
        QVERIFY(h.settle());
        QVERIFY(h.w()._account_state.logged_in());
        // Only the beginning is compared, since the reason that follows it can differ between
        // systems. The account stays signed in because its file is still there and would be loaded
        // at the next start.
        QVERIFY2(h.sync_label().startsWith(u"同步：退出登录失败："_s), qPrintable(h.sync_label()));
        QCOMPARE(h.status_label(), u"已登录：Ada Lovelace"_s);
    }

    void refresh_data()
    {
        QTest::addColumn<bool>("signed_in");
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("name");
        // Signed out, a refresh must send no request at all, so the answer in this row is never
        // used.
        QTest::newRow("signed out") << false << FakeResponse() << u"未登录"_s << QString();
        QTest::newRow("refreshed") << true << FakeResponse::json(R"({"user": {"name": "Ada L."}})") << u"已刷新"_s
                                   << u"Ada L."_s;
        // A 401 is shown as a request to sign in again, not as the service's own error word. The
        // name stays as it was, so a failed refresh does not wipe the profile.
        QTest::newRow("failed") << true << FakeResponse::json(R"({"error": "invalid_token"})", 401)
                                << u"登录状态已失效，请重新登录。"_s << u"Ada Lovelace"_s;
    }
    void refresh()
    {
        QFETCH(bool, signed_in);
        QFETCH(FakeResponse, answer);
        QFETCH(QString, status);
        QFETCH(QString, name);
        Harness h(signed_in);
        h.open();
        h.service.set_me_answer(answer);
        h.w()._refresh_account_state();
        QVERIFY(h.settle());
        QCOMPARE(h.sync_label(), u"同步："_s + status);
        QCOMPARE(h.w()._account_state.name, name);
        QCOMPARE(h.service.count(ME), signed_in ? 1 : 0);
    }

    void sync_asks_for_a_sign_in_first()
    {
        Harness h;
        // The argument says whether the user asked. Only the call with true shows a message; the
        // silent call, the scheduled sync and the library change all do nothing while signed out,
        // and the timer is not even started.
        h.w()._sync_cloud_now(true);
        QCOMPARE(h.messages, QStringList({u"请先登录账号。"_s}));
        h.w()._sync_cloud_now(false);
        h.w()._schedule_cloud_sync();
        h.w()._on_prompt_library_changed();
        QVERIFY(!h.w()._cloud_sync_timer->isActive());
        QCOMPARE(h.messages.size(), 1);
        QVERIFY(h.settle());
        QCOMPARE(h.service.count(SYNC), 0);
    }

    void library_changes_in_quick_succession_make_one_sync()
    {
        Harness h(true);
        // Three changes about 300 ms apart all fall within the 1200 ms interval, so they have to
        // share a single request.
        h.w()._on_prompt_library_changed();
        QTest::qWait(300);
        h.w()._on_prompt_library_changed();
        QTest::qWait(300);
        h.w()._on_prompt_library_changed();
        QCOMPARE(h.w()._cloud_sync_timer->interval(), 1200);
        QVERIFY(h.w()._cloud_sync_timer->isSingleShot());
        QCOMPARE(h.service.count(SYNC), 0);
        QTRY_COMPARE_WITH_TIMEOUT(h.service.count(SYNC), 1, 5000);
        QVERIFY(h.settle());
        // The extra wait gives a second, unwanted request time to show up before the count is
        // checked again.
        QTest::qWait(300);
        QCOMPARE(h.service.count(SYNC), 1);
    }

    void a_sync_asked_during_one_runs_once_after_it()
    {
        Harness h(true);
        // The delay keeps the first sync running while two more are asked for. Those two merge
        // into one follow-up, so three calls make two requests; dropping them instead would leave
        // later changes unsent.
        h.service.set_sync_delay_ms(300);
        h.w()._sync_cloud_now(false);
        h.w()._sync_cloud_now(false);
        h.w()._sync_cloud_now(true);
        QVERIFY(h.settle());
        QCOMPARE(h.service.count(SYNC), 2);
    }

    void a_sync_without_payload_changes_no_file()
    {
        Harness h(true);
        h.open();
        // The payload is a list and not an object, so there is nothing to take in, yet the sync
        // still counts as complete.
        h.service.set_sync_answer(FakeResponse::json(R"({"ok": true, "payload": [1]})"));
        // Saving and flushing first makes sure that no waiting write of the window's own changes
        // the file between the two reads.
        QVERIFY(h.w()._save_state());
        QVERIFY(h.w().flush_state_writes());
        const QByteArray state = read_file(h.fixture.state_path());
        h.w()._sync_cloud_now(true);
        // Checked before the event loop runs again, so the label must change within the call
        // itself.
        QCOMPARE(h.sync_label(), u"同步：正在同步..."_s);
        QVERIFY(h.settle());
        QCOMPARE(h.sync_label(), u"同步：同步完成"_s);
        QCOMPARE(read_file(h.fixture.state_path()), state);
        // The backup belongs to a replaced state file; none may appear when nothing was replaced.
        QVERIFY(!QFile::exists(h.fixture.state_path() + u".syncbak"_s));
        // The sync time moves on even without a payload, in memory and in the account file alike.
        QVERIFY(h.w()._account_state.last_sync_at != u"2024-01-01 00:00:00"_s);
        QCOMPARE(h.w()._account_state.last_sync_at,
            AccountStore(h.fixture.data().file(u"account.json"_s)).load().last_sync_at);
    }

    void a_failed_sync_says_so_data()
    {
        QTest::addColumn<bool>("interactive");
        QTest::newRow("asked by the user") << true;
        QTest::newRow("silent") << false;
    }
    void a_failed_sync_says_so()
    {
        QFETCH(bool, interactive);
        Harness h(true);
        h.open();
        h.service.set_sync_answer(FakeResponse::json(R"({"error": "quota"})", 507));
        h.w()._sync_cloud_now(interactive);
        QVERIFY(h.settle());
        // The label reports the failure in both rows; only a sync the user asked for also opens a
        // message box.
        QCOMPARE(h.sync_label(), u"同步：同步失败：quota"_s);
        QCOMPARE(h.messages, interactive ? QStringList({u"quota"_s}) : QStringList());
    }

    void an_echoed_state_is_taken_in_and_kept()
    {
        Harness h(true);
        h.open();
        // The editor changes the payload on its way back, as if another device had altered the
        // settings and rows.
        h.service.set_sync_editor([](Json& payload) {
            payload["ui_state"]["settings"]["decimal_places"] = 4;
            payload["ui_state"]["rows"] = Json::array(
                {Json::object({{"code", "JPY"}, {"amount", "100"}}), Json::object({{"code", "EUR"}, {"amount", "1"}})});
        });
        h.w()._sync_cloud_now(true);
        QVERIFY(h.settle());
        QCOMPARE(h.sync_label(), u"同步：同步完成"_s);
        QCOMPARE(h.w().settings.decimal_places, 4);
        QCOMPARE(h.w().rows.size(), 2);
        QCOMPARE(h.w().rows.first()->code(), u"JPY"_s);
        QVERIFY(QFile::exists(h.fixture.state_path() + u".syncbak"_s));
        // The window's next save keeps what arrived.
        h.w().add_row(u"GBP"_s);
        QVERIFY(h.w()._save_state());
        const Json state = h.fixture.read_state();
        QCOMPARE(state["settings"]["decimal_places"].get<int>(), 4);
        QCOMPARE(int(state["rows"].size()), 3);
    }

    void a_file_changed_during_a_sync_is_not_applied()
    {
        Harness h(true);
        h.service.set_sync_delay_ms(400);
        h.service.set_sync_editor([](Json& payload) { payload["ui_state"]["settings"]["decimal_places"] = 5; });
        h.w()._sync_cloud_now(false);
        // Waits until the request has reached the service, so the row is added after the upload
        // was built and before the delayed answer comes.
        QVERIFY(h.service.server().wait_for_requests(1));
        h.w().add_row(u"GBP"_s);  // the window writes its file meanwhile
        QTRY_VERIFY_WITH_TIMEOUT(!h.w().cloud_sync_running(), 5000);
        // The returned value 5 must be ignored, because applying it would overwrite the row added
        // in between. The setting stays at 1.
        QCOMPARE(h.w().settings.decimal_places, 1);
        QVERIFY(!QFile::exists(h.fixture.state_path() + u".syncbak"_s));
        QVERIFY(h.w()._cloud_sync_timer->isActive());  // another sync follows
    }

    void the_library_comes_back_from_the_service()
    {
        Harness h(true);
        h.w()._prompt_store()->upsert_prompt({.title = u"Mine"_s, .text = u"m"_s});
        h.service.set_sync_editor([](Json& payload) { payload["prompts"]["prompts"][0]["title"] = "From the cloud"; });
        h.w()._sync_cloud_now(false);
        QVERIFY(h.settle());
        QCOMPARE(h.w()._prompt_store()->prompts.first().title, u"From the cloud"_s);
        // A newly made store reads the library from disk, which shows that the title was saved and
        // not just changed in memory.
        QCOMPARE(PromptLibraryStore().prompts.first().title, u"From the cloud"_s);
        QVERIFY(QFile::exists(h.w()._prompt_store()->path() + u".syncbak"_s));
        // The uploaded body must not contain an api_key field.
        QVERIFY(!h.service.requests(SYNC).last().body.contains("api_key"));
    }

    void typing_goes_up_and_the_page_shows_what_came_back()
    {
        Harness h(true);
        PromptLibraryStore* store = h.w()._prompt_store();
        store->upsert_prompt({.title = u"Mine"_s, .text = u"m"_s});
        h.w().show();
        h.w()._switch_tab(u"prompts"_s);
        QVERIFY(h.w()._prompt_page);
        PromptLibraryPage* page = h.w()._prompt_page;
        // The version's id is expected to survive the sync, so it serves to find the same block
        // again afterwards.
        const QString vid = store->prompts.first().versions.first().id;
        QTRY_VERIFY(page->version_block(vid));
        // Typed, not yet written (the page writes typing in batches).
        PromptTextEdit* edit = page->version_block(vid)->text_edit;
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, QPoint(8, 8));
        QVERIFY(edit->is_editing());
        // Moves the cursor to the end, wherever the click put it, so that the text becomes exactly
        // "m typed".
        QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(edit, u" typed"_s);
        // Proves that the typing is still only in the editor. The sync therefore has to write it
        // to the store before building the request; otherwise the service would get the old "m"
        // and its answer would replace the typed words.
        QVERIFY(!page->store()->prompts.first().versions.first().text.contains(u"typed"_s));
        h.service.set_sync_editor([](Json& payload) { payload["prompts"]["prompts"][0]["title"] = "From the cloud"; });
        h.w()._sync_cloud_now(false);
        QVERIFY(h.settle());
        QVERIFY(h.service.requests(SYNC).last().body.contains("m typed"));
        QCOMPARE(store->prompts.first().title, u"From the cloud"_s);
        QCOMPARE(store->prompts.first().versions.first().text, u"m typed"_s);
        QCOMPARE(page->title_edit->text(), u"From the cloud"_s);
        // The block is looked up again rather than reached through edit, since the page may have
        // built new widgets for the library that came back.
        QCOMPARE(page->version_block(vid)->text_edit->toPlainText(), u"m typed"_s);
    }

    void results_after_a_sign_out_are_dropped()
    {
        Harness h(true);
        h.open();
        h.service.set_sync_delay_ms(300);
        h.service.set_sync_editor([](Json& payload) { payload["ui_state"]["settings"]["decimal_places"] = 6; });
        h.w()._sync_cloud_now(false);
        // The request must be out before the sign-out; otherwise there would be no late result to
        // drop. The returned 6 decimal places must not be applied, nor may the finished sync bring
        // the account file back.
        QVERIFY(h.service.server().wait_for_requests(1));
        h.w()._logout_account();
        QVERIFY(h.settle());
        QCOMPARE(h.w().settings.decimal_places, 1);
        QVERIFY(!h.w()._account_state.logged_in());
        QCOMPARE(h.sync_label(), u"同步：已退出登录"_s);
        QVERIFY(!QFile::exists(h.fixture.data().file(u"account.json"_s)));
    }

    void the_log_folder_opens_in_the_file_manager()
    {
        Harness h;
        h.w()._open_ai_log_dir();
        const QString folder = h.fixture.data().file(u"logs/ai_runs"_s);
        // The folder is passed on as a local file address, and the next check requires that it
        // exists even though no run has been logged yet.
        QCOMPARE(h.opener->opened, QList<QUrl>({QUrl::fromLocalFile(folder)}));
        QVERIFY(QFileInfo(folder).isDir());
    }

    void the_account_buttons_show_their_whole_texts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("signed_in");
        for (const QString& language : {u"zh"_s, u"en"_s}) {
            QTest::addRow("%s signed out", qPrintable(language)) << language << false;
            QTest::addRow("%s signed in", qPrintable(language)) << language << true;
        }
    }
    void the_account_buttons_show_their_whole_texts()
    {
        QFETCH(QString, language);
        QFETCH(bool, signed_in);
        Harness h(signed_in, language);
        SettingsDialog* dialog = h.open();
        // Widths are final only once the dialog has been shown and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        for (QPushButton* button : {dialog->account_login_button, dialog->account_logout_button,
                 dialog->account_refresh_button, dialog->account_sync_button, dialog->account_logs_button}) {
            // The size hint is the width the button needs for its text, so anything narrower would
            // cut the label off.
            QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
        }
    }

    void the_account_tab_shows_the_account()
    {
        Harness h(true);
        SettingsDialog* dialog = h.open();
        QVERIFY(dialog->is_tab_available(SettingsDialog::AccountTab));
        QCOMPARE(dialog->active_tab(), int(SettingsDialog::AccountTab));
        QCOMPARE(h.status_label(), u"已登录：Ada Lovelace"_s);
        // With no sync run yet in this session, the label shows the time stored with the account.
        QCOMPARE(h.sync_label(), u"同步：2024-01-01 00:00:00"_s);
        // These clicks go through the real buttons, so they also check that the buttons are
        // connected to the window's actions.
        dialog->account_logs_button->click();
        QCOMPARE(h.opener->opened.size(), 1);
        dialog->account_sync_button->click();
        QVERIFY(h.settle());
        QCOMPARE(h.service.count(SYNC), 1);
    }
};

// Supplies main() with the application object that widgets need. The moc file is included below
// because a class with Q_OBJECT is declared in this source file rather than in a header.
QTEST_MAIN(MainWindowAccountTest)
#include "test_main_window_account.moc"
