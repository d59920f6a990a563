/*
 * Fetches the update feed, downloads the installer it offers, checks the digest and starts the
 * hand-off, driven by network signals on the GUI thread. A check and a download keep separate
 * state, so both can run at once; a set feed_reply_ or download_ marks each as busy. The download
 * streams into a temporary file, and a worker thread then checks its digest and renames it to the
 * final name. When the updater aborts a reply itself, it stores the reason first, because the
 * finished handler turns that reason into the failure signal.
 */
#include "shell/update/app_updater.h"

#include "core/data_folder.h"
#include "platform/network_error_text.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>
#include <filesystem>
#include <system_error>
#include <utility>

namespace zorv {

namespace {

// What the network may buffer ahead of the file: the download streams to
// disk at the pace the GUI thread writes it.
constexpr qint64 DOWNLOAD_READ_BUFFER_BYTES = 512 * 1024;
// The same for the feed, which is taken in as it arrives up to its limit.
constexpr qint64 FEED_READ_BUFFER_BYTES = 64 * 1024;

// How checking a complete download ended: empty when the installer is in place.
struct VerifyResult
{
    // Text for download_failed; when it is not empty, verify_and_place has already removed the
    // temporary file.
    QString error;
};

// Removes a file, passing over a missing one or one that cannot be removed.
void _unlink_quietly(const QString& path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

// Checks the downloaded file's digest against `expected` (any letter case)
// and moves it to `final_path`, replacing an earlier installer there; on any
// failure the file is removed. Runs off the GUI thread: reading, moving and
// removing a large file there would stall the window.
VerifyResult verify_and_place(const QString& temp_path, const QString& final_path, const QString& expected)
{
    QString error;
    // The digest is taken from the closed file on disk rather than from the bytes as they arrived,
    // so a damaged write is caught as well.
    const std::optional<QString> digest = _sha256_file(temp_path, &error);
    if (!digest) {
        _unlink_quietly(temp_path);
        return {error};
    }
    // An empty expected digest counts as a mismatch, so an installer whose feed entry carries no
    // sha256 is downloaded but never put in place.
    if (expected.isEmpty() || digest->compare(expected, Qt::CaseInsensitive) != 0) {
        _unlink_quietly(temp_path);
        return {QString::fromLatin1(UPDATE_SHA256_FAILED)};
    }
    std::error_code moved;
    // QFile::rename refuses to overwrite an existing file, while std::filesystem::rename replaces
    // it. Both paths lie in the same folder, so the file is moved by name and not copied.
    std::filesystem::rename(
        QFile::encodeName(temp_path).toStdString(), QFile::encodeName(final_path).toStdString(), moved);
    if (moved) {
        _unlink_quietly(temp_path);
        return {QString::fromStdString(moved.message())};
    }
    return {};
}

// The reason a finished reply failed, or empty when it did not. An HTTP
// error status is named as such, whatever Qt made of it.
QString _reply_error_text(QNetworkReply* reply, const QString& refusal)
{
    // A reason of the updater's own must come first: its abort leaves OperationCanceledError on
    // the reply, which would otherwise be reported below as a time-out.
    if (!refusal.isEmpty())
        return refusal;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    bool numeric = false;
    // Without a status, as when the connection never came about, `numeric` stays false and the
    // decision falls to Qt's error code. A 404 gives "HTTP 404" even though Qt has an error text
    // for it too.
    const int code = status.isValid() ? status.toInt(&numeric) : 200;
    if (numeric && code >= 400)
        return QStringLiteral("HTTP %1").arg(code);
    if (reply->error() == QNetworkReply::NoError)
        return {};
    // The transfer time-out is the only abort the updater does not ask for itself.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("Update request timed out.");
    if (reply->error() == QNetworkReply::SslHandshakeFailedError)
        return platform::secure_connection_failed_text(reply->url().host(), reply->errorString());
    return reply->errorString();
}

}  // namespace

std::optional<QString> _sha256_file(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    // The file passes through one reused buffer, so memory use stays at one piece however large
    // the installer is. A file of 2.5 MiB takes reads of 1048576, 1048576 and 524288 bytes, and a
    // last one of 0 that ends the loop.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray piece(UPDATE_DIGEST_CHUNK_BYTES, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(piece.data(), piece.size());
        // A negative count is a read error and zero is the end of the file; taking the first for
        // the second would yield the digest of a partly read file.
        if (read < 0) {
            if (error)
                *error = file.errorString();
            return std::nullopt;
        }
        if (read == 0)
            break;
        // Only the bytes just read are hashed, as a short read leaves older data in the rest of
        // the buffer.
        hash.addData(QByteArrayView(piece.constData(), read));
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString update_download_too_large_text(qint64 stated_size, qint64 limit)
{
    // The number is grouped the English way whatever the user's locale, to match the sentence
    // around it. The other text divides the limit into whole MiB, so 536870912 bytes read as 512.
    if (stated_size > 0)
        return QStringLiteral("The installer download was stopped: it is larger than the %1 bytes the update feed "
                              "states.")
            .arg(QLocale(QLocale::English).toString(stated_size));
    return QStringLiteral("The installer download was stopped: it is larger than %1 MiB, the most an installer may "
                          "take when the update feed states no size.")
        .arg(limit / (1024 * 1024));
}

// One installer download, from the request until its digest is checked.
struct AppUpdater::Download
{
    // Lives in download_ from the moment the request is sent until the outcome is known. While
    // bytes arrive, `reply` is set and `file` is open; once the reply has finished, `reply` is
    // cleared, `file` is closed and `verify` takes over.
    UpdateInfo info;
    qint64 limit = 0;  // the most the file may hold
    // Bytes accepted for the file so far; never above `limit`, because a piece that would pass it
    // is refused whole.
    qint64 received = 0;
    QString temp_path;
    QString final_path;
    std::unique_ptr<QFile> file;
    QPointer<QNetworkReply> reply;
    // The first reason stands: the handlers stop once it is set, and a later flush error does not
    // replace it.
    QString failure;  // why the updater aborted the reply itself
    QFutureWatcher<VerifyResult>* verify = nullptr;
};

AppUpdater::AppUpdater(QObject* parent, std::shared_ptr<platform::UpdateHandoff> handoff)
    : QObject(parent)
    , handoff_(handoff ? std::move(handoff) : std::shared_ptr<platform::UpdateHandoff>(platform::make_update_handoff()))
{ }

AppUpdater::~AppUpdater()
{
    // A download cut short leaves nothing behind.
    if (download_) {
        // The file is closed before it is removed, since Windows does not delete a file that is
        // still open.
        if (download_->file)
            download_->file->close();
        _unlink_quietly(download_->temp_path);
    }
}

bool AppUpdater::is_busy() const
{
    return is_checking() || is_downloading();
}

QString AppUpdater::update_feed_url()
{
    return effective_update_feed_url();
}

QString AppUpdater::updates_dir()
{
    // mkpath also succeeds when the folder already exists. Callers in this class catch the
    // exception and turn it into their own error text.
    const QString dir = QDir(app_data_dir()).filePath(QString::fromLatin1(UPDATES_DIRNAME));
    if (!QDir().mkpath(dir))
        throw DataFolderError("Cannot create folder: " + dir.toStdString());
    return dir;
}

QNetworkAccessManager* AppUpdater::network()
{
    // Feed and download share this one manager; as a child of the updater it is deleted along with
    // it.
    if (!network_)
        network_ = new QNetworkAccessManager(this);
    return network_;
}

QNetworkRequest AppUpdater::make_request(const QUrl& url) const
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, update_user_agent());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Under this policy Qt holds a redirect until redirectAllowed is emitted, so each reply made
    // from this request needs guard_redirects, or a redirected transfer would not go on.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(transfer_timeout_ms_);
    return request;
}

void AppUpdater::guard_redirects(QNetworkReply* reply, std::function<void(const QString&)> refuse)
{
    connect(reply, &QNetworkReply::redirected, this, [reply, refuse = std::move(refuse)](const QUrl& target) {
        const QString error = _insecure_address_error(target);
        if (error.isEmpty()) {
            emit reply->redirectAllowed();
            return;
        }
        // The reason is handed over before the abort, because abort() leads to the finished signal
        // and its handler must already find the reason.
        refuse(error);
        reply->abort();
    });
}

// ---- Feed -----------------------------------------------------------------------------

void AppUpdater::check_for_updates(const QString& current_version)
{
    if (feed_reply_)
        return;
    const QString feed_url = update_feed_url();
    if (const QString error = _insecure_address_error(QUrl(feed_url)); !error.isEmpty()) {
        emit check_failed(error);
        return;
    }
    // Only the request carries the cache buster. feed_url_ keeps the plain address, against which
    // a relative installer address is resolved later.
    const QUrl url(_with_cache_buster(feed_url, QDateTime::currentSecsSinceEpoch()));
    feed_url_ = feed_url;
    feed_current_version_ = current_version;
    feed_refusal_.clear();
    feed_body_.clear();
    QNetworkReply* reply = network()->get(make_request(url));
    reply->setReadBufferSize(FEED_READ_BUFFER_BYTES);
    feed_reply_ = reply;
    guard_redirects(reply, [this](const QString& error) { feed_refusal_ = error; });
    // A stated length past the limit ends the check before the body comes.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A reply that states no length passes here, and its bytes are counted in
        // _on_feed_ready_read instead.
        if (feed_reply_ == reply && length.isValid() && length.toLongLong() > MAX_UPDATE_FEED_BYTES) {
            feed_refusal_ = QString::fromLatin1(UPDATE_FEED_TOO_LARGE);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { _on_feed_ready_read(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { _on_feed_finished(reply); });
}

void AppUpdater::_on_feed_ready_read(QNetworkReply* reply)
{
    if (feed_reply_ != reply || !feed_refusal_.isEmpty())
        return;
    // Asks for at most one byte more than the limit, enough to tell a full feed from one that is
    // too large. With 1000000 bytes held it reads up to 48577 more; a feed of exactly 1048576
    // bytes still passes.
    feed_body_ += reply->read(MAX_UPDATE_FEED_BYTES + 1 - feed_body_.size());
    if (feed_body_.size() > MAX_UPDATE_FEED_BYTES) {
        feed_refusal_ = QString::fromLatin1(UPDATE_FEED_TOO_LARGE);
        feed_body_.clear();
        reply->abort();
    }
}

void AppUpdater::_on_feed_finished(QNetworkReply* reply)
{
    // Scheduled before the first return so that every path frees the reply. Deletion waits for the
    // event loop, so the reply can still be read below.
    reply->deleteLater();
    if (feed_reply_ != reply)
        return;
    // What is still buffered belongs to the feed too.
    if (feed_refusal_.isEmpty() && reply->error() == QNetworkReply::NoError)
        _on_feed_ready_read(reply);
    // The request's state is emptied before any signal goes out, so a handler of check_failed or
    // check_finished can start the next check at once.
    feed_reply_.clear();
    const QString refusal = std::exchange(feed_refusal_, QString());
    const QByteArray body = std::exchange(feed_body_, QByteArray());

    if (const QString error = _reply_error_text(reply, refusal); !error.isEmpty()) {
        emit check_failed(error);
        return;
    }
    UpdateInfo info;
    try {
        info = _parse_update_info(body, feed_url_);
    } catch (const std::exception& error) {
        emit check_failed(QString::fromUtf8(error.what()));
        return;
    }
    // An offer the updater would refuse to download is no offer.
    if (const QString error = _insecure_address_error(QUrl(info.installer_url)); !error.isEmpty()) {
        emit check_failed(error);
        return;
    }
    // An equal or older version is a normal outcome and not a failure: with 1.2.0 running and
    // 1.2.0 in the feed the comparison gives 0 and the signal carries nothing.
    if (compare_versions(feed_current_version_, info.version) < 0)
        emit check_finished(info);
    else
        emit check_finished(std::nullopt);
}

// ---- Download -------------------------------------------------------------------------

void AppUpdater::download_update(const UpdateInfo& info)
{
    // download_ stays set through the digest check as well, so a second call cannot touch the
    // temporary file while the worker reads it.
    if (download_)
        return;
    const QUrl url(info.installer_url);
    if (const QString error = _insecure_address_error(url); !error.isEmpty()) {
        emit download_failed(error);
        return;
    }
    auto download = std::make_unique<Download>();
    download->info = info;
    // A size of 0 means the feed gave none that could be used, and the general limit takes its
    // place.
    download->limit = info.size > 0 ? info.size : unstated_size_limit_;
    try {
        download->final_path = QDir(updates_dir()).filePath(_installer_filename(info));
    } catch (const std::exception& error) {
        emit download_failed(QString::fromUtf8(error.what()));
        return;
    }
    // The unchecked bytes get a name of their own beside the target, so the final name is given
    // only to a file whose digest matched.
    download->temp_path = download->final_path + QStringLiteral(".download");
    // A leftover from an earlier run has to go first, because NewOnly makes the open below fail
    // when the file exists.
    _unlink_quietly(download->temp_path);
    download->file = std::make_unique<QFile>(download->temp_path);
    if (!download->file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        emit download_failed(download->file->errorString());
        return;
    }

    QNetworkReply* reply = network()->get(make_request(url));
    reply->setReadBufferSize(DOWNLOAD_READ_BUFFER_BYTES);
    download->reply = reply;
    // Becomes the current download only after all the early failures above, so their signals find
    // the updater idle. It must be set before the reply's signals arrive, as the handlers ignore a
    // reply that is not the current one.
    download_ = std::move(download);
    guard_redirects(reply, [this, reply](const QString& error) {
        if (download_ && download_->reply == reply)
            download_->failure = error;
    });
    // A stated length past the limit ends the download before the body comes.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (!download_ || download_->reply != reply || !download_->failure.isEmpty())
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Only a length above the limit is refused here; a shorter body is left to the digest
        // check.
        if (length.isValid() && length.toLongLong() > download_->limit) {
            download_->failure = update_download_too_large_text(download_->info.size, download_->limit);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, &AppUpdater::_on_download_ready_read);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        if (download_ && download_->reply == reply)
            emit download_progress(received, total > 0 ? total : -1);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { _on_download_finished(reply); });
}

void AppUpdater::_on_download_ready_read()
{
    if (!download_ || !download_->reply || !download_->failure.isEmpty())
        return;
    QNetworkReply* reply = download_->reply;
    const QByteArray data = reply->readAll();
    if (data.isEmpty())
        return;
    // Past its size the body is not the installer the feed named: nothing
    // more is written, and the download ends.
    if (data.size() > download_->limit - download_->received) {
        download_->failure = update_download_too_large_text(download_->info.size, download_->limit);
        reply->abort();
        return;
    }
    download_->received += data.size();
    // A short write, as on a full disk, leaves a gap in the file, so the transfer is ended instead
    // of going on to a digest that cannot match.
    if (download_->file->write(data) != data.size()) {
        download_->failure = download_->file->errorString();
        reply->abort();
    }
}

void AppUpdater::_on_download_finished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (!download_ || download_->reply != reply)
        return;
    // What is still buffered belongs to the file too.
    _on_download_ready_read();
    // Cleared only after the last read above, since _on_download_ready_read does nothing without a
    // reply.
    download_->reply.clear();
    QFile& file = *download_->file;
    // QFile buffers its writes, so an error may show up only at this flush. It must be checked
    // before the file is closed and handed to the digest check.
    if (!file.flush() && download_->failure.isEmpty())
        download_->failure = file.errorString();
    file.close();

    if (const QString error = _reply_error_text(reply, download_->failure); !error.isEmpty()) {
        fail_download(error);
        return;
    }
    // The file may have been removed by something else during the transfer; this gives that case
    // its own message instead of a plain read error.
    if (!QFileInfo::exists(download_->temp_path)) {
        fail_download(QString::fromLatin1(UPDATE_STATE_LOST));
        return;
    }

    download_->verify = new QFutureWatcher<VerifyResult>(this);
    // Connected before setFuture, so the finished signal cannot be missed even when the worker
    // ends very quickly.
    connect(download_->verify, &QFutureWatcherBase::finished, this, &AppUpdater::_on_verify_finished);
    // The worker gets its own copies of the two paths and the digest and never touches download_,
    // which belongs to the GUI thread.
    download_->verify->setFuture(
        QtConcurrent::run(verify_and_place, download_->temp_path, download_->final_path, download_->info.sha256));
}

void AppUpdater::_on_verify_finished()
{
    if (!download_ || !download_->verify)
        return;
    const VerifyResult verified = download_->verify->result();
    download_->verify->deleteLater();
    // Taken before any signal, so a handler already finds the updater idle.
    const std::unique_ptr<Download> done = std::move(download_);
    // verify_and_place has already removed the file on failure, so fail_download is not needed
    // here.
    if (!verified.error.isEmpty()) {
        emit download_failed(verified.error);
        return;
    }
    emit download_finished(done->final_path, done->info);
}

void AppUpdater::fail_download(const QString& error_text)
{
    // Needs a current download. Taking it out of download_ first makes the updater idle before the
    // signal, so a handler may start another download right away.
    const std::unique_ptr<Download> failed = std::move(download_);
    if (failed->file)
        failed->file->close();
    _unlink_quietly(failed->temp_path);
    emit download_failed(error_text);
}

// ---- Hand-off -------------------------------------------------------------------------

std::optional<QString> AppUpdater::current_exe_path() const
{
    return handoff_->current_exe_path();
}

platform::UpdateHandoffResult AppUpdater::prepare_silent_update(
    const QString& installer_path, const QString& expected_sha256, const QString& launch_arg)
{
    // The checks run from here down and each failure returns false with a text for the user;
    // nothing is started before the last line. Without an installed executable there is nothing to
    // replace, so the caller only learns where the installer lies.
    const std::optional<QString> exe = current_exe_path();
    if (!exe)
        return {false, QStringLiteral("Development mode: installer downloaded to %1").arg(installer_path)};
    const QFileInfo installer(installer_path);
    if (!installer.isFile())
        return {false, QStringLiteral("Installer not found: %1").arg(installer_path)};
    const platform::InstallerKind kind = platform::installer_kind(installer_path);
    if (kind == platform::InstallerKind::Unreadable)
        return {false, QStringLiteral("Cannot read installer: %1").arg(installer_path)};
    if (!platform::can_run_installer(kind))
        return {false, QStringLiteral("Automatic installer handoff is only supported on Windows.")};
    // The helper checks the digest once more just before it runs the
    // installer; without one it would run whatever lies there.
    if (!is_sha256_hex(expected_sha256))
        return {false, QString::fromLatin1(UPDATE_SHA256_FAILED)};

    platform::UpdateHandoffPlan plan;
    plan.pid = QCoreApplication::applicationPid();
    plan.installer_path = installer.absoluteFilePath();
    // The feed may give the digest in either letter case; the plan carries it in lower case, the
    // form _sha256_file produces.
    plan.expected_sha256 = expected_sha256.toLower();
    plan.exe_path = *exe;
    plan.install_dir = QFileInfo(*exe).absolutePath();
    plan.launch_arg = launch_arg;
    try {
        // updates_dir() throws when the folder cannot be made; the exception is turned into a
        // failed result, so the caller has one way to learn of an error.
        plan.work_dir = updates_dir();
    } catch (const std::exception& error) {
        return {false, QString::fromUtf8(error.what())};
    }
    return handoff_->start(plan);
}

}  // namespace zorv
