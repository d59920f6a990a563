// The account side of the main window: sign-in by device code in the
// browser and its poll, sign-out, the profile refresh, the account panel of
// the settings dialog, and opening the folder of the AI run logs. Every call
// to the account service runs on the account thread (AccountWorker); the
// window keeps its own copy of the last state it was given. The status
// texts are Chinese in every language.

#include "ai/ai_run_log.h"
#include "dashboard/dashboard_page.h"
#include "platform/url_opener.h"
#include "shell/account/account_worker.h"
#include "shell/main_window.h"
#include "shell/settings/settings_dialog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace zorv {

using namespace Qt::StringLiterals;

namespace {

const QString STATUS_WAITING = u"等待浏览器完成 Google 登录..."_s;
const QString STATUS_TIMED_OUT = u"登录超时，请重新发起。"_s;
const QString STATUS_SIGNED_IN = u"登录成功"_s;
const QString STATUS_SIGNED_OUT = u"已退出登录"_s;
const QString STATUS_NOT_SIGNED_IN = u"未登录"_s;
const QString STATUS_REFRESHED = u"已刷新"_s;
const QString STATUS_SYNCING = u"正在同步..."_s;
const QString LOGOUT_FAILED_PREFIX = u"退出登录失败："_s;
const QString NO_DEVICE_CODE = u"登录服务没有返回有效设备码。"_s;

bool is_waiting_error(const QString& error)
{
    const QString lower = error.toLower();
    return lower.contains(u"pending"_s) || lower.contains(u"not_authorized"_s)
        || lower.contains(u"authorization_pending"_s);
}

}  // namespace

void MainWindow::_create_account()
{
    url_opener_
        = options_.url_opener ? options_.url_opener : std::shared_ptr<platform::UrlOpener>(platform::make_url_opener());
    auto client = std::make_unique<AccountClient>();
    // Read once here, before the account thread exists; from then on only
    // that thread touches the file.
    _account_state = client->state();
    if (client->store.corrupt_guard().pending())
        _note_damaged_file(QString::fromLatin1(ACCOUNT_STATE_FILENAME), client->store.corrupt_guard());
    _account_worker = new AccountWorker(std::move(client), this);

    _account_login_timer = new QTimer(this);
    _account_login_timer->setInterval(ACCOUNT_LOGIN_POLL_MS);
    connect(_account_login_timer, &QTimer::timeout, this, &MainWindow::_poll_account_login);
    _cloud_sync_timer = new QTimer(this);
    _cloud_sync_timer->setSingleShot(true);
    _cloud_sync_timer->setInterval(CLOUD_SYNC_DELAY_MS);
    connect(_cloud_sync_timer, &QTimer::timeout, this, [this] { _sync_cloud_now(false); });
}

void MainWindow::_connect_settings_account(SettingsDialog* dialog)
{
    connect(dialog, &SettingsDialog::account_login_requested, this, &MainWindow::_start_account_login);
    connect(dialog, &SettingsDialog::account_logout_requested, this, &MainWindow::_logout_account);
    connect(dialog, &SettingsDialog::account_refresh_requested, this, &MainWindow::_refresh_account_state);
    connect(dialog, &SettingsDialog::account_sync_requested, this, [this] { _sync_cloud_now(true); });
    connect(dialog, &SettingsDialog::ai_logs_open_requested, this, &MainWindow::_open_ai_log_dir);
}

qint64 MainWindow::_account_now_ms() const
{
    return options_.clock_ms ? options_.clock_ms() : QDateTime::currentMSecsSinceEpoch();
}

QString MainWindow::_account_progress_status() const
{
    if (sync_running_)
        return STATUS_SYNCING;
    if (!_account_login_device_code.isEmpty())
        return _account_waiting_status();
    return {};
}

QString MainWindow::_account_waiting_status() const
{
    const QString by_hand = _account_login_browser_opened ? u"account_open_by_hand"_s : u"account_browser_failed"_s;
    return STATUS_WAITING + u'\n' + t(by_hand).arg(_account_login_address, _account_login_device_code);
}

void MainWindow::_refresh_account_widgets(const QString& status)
{
    if (settings_dialog)
        settings_dialog->set_account_state(_account_state, status);
    _refresh_open_ai_provider();
}

void MainWindow::_refresh_open_ai_provider()
{
    if (_dashboard_page && _dashboard_page->_ai_dialog)
        _dashboard_page->_ai_dialog->_refresh_provider();
}

// ---- Sign-in ------------------------------------------------------------------------

void MainWindow::_start_account_login()
{
    // A sign-in that waits is replaced: its code is no longer polled.
    const quint64 generation = ++login_generation_;
    _account_login_timer->stop();
    _account_login_device_code.clear();
    _account_login_address.clear();
    auto answer = std::make_shared<Json>();
    auto base = std::make_shared<QString>();
    _account_worker->post(
        [answer, base](AccountClient& client) {
            *base = client.base_url();
            *answer = client.start_device_login();
        },
        this,
        [this, answer, base, generation](const QString& error) {
            if (generation != login_generation_)
                return;
            if (!error.isEmpty()) {
                _show_message(t(u"settings"_s), error);
                return;
            }
            const std::optional<DeviceLoginStart> start = device_login_start(*answer, *base);
            if (!start) {
                _show_message(t(u"settings"_s), NO_DEVICE_CODE);
                return;
            }
            _account_login_device_code = start->device_code;
            _account_login_started_ms = _account_now_ms();
            // The page and the code show whatever the desktop answers: a
            // browser command that starts counts as opened even when it then
            // fails, and the user opens the page by hand. The poll waits all the same.
            _account_login_address = start->address;
            _account_login_browser_opened = url_opener_->open_url(QUrl(start->address, QUrl::StrictMode));
            if (settings_dialog)
                settings_dialog->set_account_sync_status(_account_waiting_status());
            _account_login_timer->start();
        });
}

void MainWindow::_poll_account_login()
{
    if (_account_login_device_code.isEmpty()) {
        _account_login_timer->stop();
        return;
    }
    if (_account_now_ms() - _account_login_started_ms > ACCOUNT_LOGIN_TIMEOUT_MS) {
        _account_login_timer->stop();
        _account_login_device_code.clear();
        _refresh_account_widgets(STATUS_TIMED_OUT);
        return;
    }
    // The previous poll has not answered yet: this tick is skipped.
    if (poll_in_flight_)
        return;
    poll_in_flight_ = true;
    const quint64 generation = login_generation_;
    const QString code = _account_login_device_code;
    auto result = std::make_shared<std::optional<AccountState>>();
    _account_worker->post([code, result](AccountClient& client) { *result = client.poll_device_login(code); }, this,
        [this, result, generation, code](const QString& error) {
            poll_in_flight_ = false;
            if (generation != login_generation_ || code != _account_login_device_code)
                return;
            if (!error.isEmpty()) {
                if (is_waiting_error(error))
                    return;
                _account_login_timer->stop();
                _account_login_device_code.clear();
                _refresh_account_widgets(error);
                return;
            }
            if (!*result)
                return;  // not authorised yet
            _account_login_timer->stop();
            _account_login_device_code.clear();
            ++account_epoch_;  // what was under way for an earlier account is dropped
            _account_state = **result;
            _refresh_account_widgets(STATUS_SIGNED_IN);
            _sync_cloud_now(false);
        });
}

// ---- Sign-out and profile -------------------------------------------------------------

void MainWindow::_logout_account()
{
    _account_login_timer->stop();
    _account_login_device_code.clear();
    _cloud_sync_timer->stop();
    sync_again_ = false;
    sync_again_interactive_ = false;
    ++login_generation_;
    const quint64 epoch = ++account_epoch_;
    // Shown signed out at once; the file is cleared after every call asked
    // before, so none of them can sign the account in again.
    const AccountState previous = _account_state;
    _account_state = AccountState {};
    _refresh_account_widgets();
    _account_worker->post([](AccountClient& client) { client.store.clear(); }, this,
        [this, previous, epoch](const QString& error) {
            if (epoch != account_epoch_)
                return;
            if (!error.isEmpty()) {
                _account_state = previous;  // the file still signs it in
                _refresh_account_widgets(LOGOUT_FAILED_PREFIX + error);
                return;
            }
            _refresh_account_widgets(STATUS_SIGNED_OUT);
        });
}

void MainWindow::_refresh_account_state()
{
    if (!_account_state.logged_in()) {
        _refresh_account_widgets(STATUS_NOT_SIGNED_IN);
        return;
    }
    const quint64 epoch = account_epoch_;
    auto result = std::make_shared<AccountState>();
    _account_worker->post([result](AccountClient& client) { *result = client.refresh_me(); }, this,
        [this, result, epoch](const QString& error) {
            if (epoch != account_epoch_)
                return;
            if (!error.isEmpty()) {
                _refresh_account_widgets(error);
                return;
            }
            _account_state = *result;
            _refresh_account_widgets(STATUS_REFRESHED);
        });
}

// ---- AI run logs ----------------------------------------------------------------------

void MainWindow::_open_ai_log_dir()
{
    QString folder;
    try {
        folder = QFileInfo(ai_debug_log_path()).absolutePath();
    } catch (const std::exception&) {
        return;  // no data folder: nothing to open
    }
    if (!QDir().mkpath(folder))
        return;
    url_opener_->open_url(QUrl::fromLocalFile(folder));
}

}  // namespace zorv
