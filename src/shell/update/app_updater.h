#pragma once

// The self-updater: reads the maker's update feed, tells whether it names a
// newer version, downloads that version's installer into the data folder's
// `updates` folder (streamed to disk, with progress), checks its SHA-256
// digest and hands over to the installer once the program exits.
//
// Everything runs on the GUI thread except the digest, which is read off it
// so a large installer never stalls the window. Every check ends in exactly
// one of check_finished / check_failed, every download in one of
// download_finished / download_failed.

#include "core/constants.h"
#include "platform/update_handoff.h"
#include "shell/update/update_feed.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace zorv {

// A request that moves no data for this long fails, so a hung server never
// keeps the updater busy.
inline constexpr int UPDATE_TRANSFER_TIMEOUT_MS = 30000;
// The digest is read in pieces of this size.
inline constexpr qint64 UPDATE_DIGEST_CHUNK_BYTES = 1048576;
inline constexpr char UPDATES_DIRNAME[] = "updates";
// A feed is a few hundred bytes; one larger than this fails the check
// (UPDATE_FEED_TOO_LARGE) and is never held whole.
inline constexpr qint64 MAX_UPDATE_FEED_BYTES = 1024 * 1024;
inline constexpr char UPDATE_FEED_TOO_LARGE[] = "Update feed is larger than 1 MiB.";

// An installer whose size the feed does not state may take at most this
// much; one that states its size may take exactly that.
inline constexpr qint64 MAX_UNSTATED_INSTALLER_BYTES = qint64(512) * 1024 * 1024;

// Why a download that grew past its limit was stopped: "The installer
// download was stopped: it is larger than the 4,174 bytes the update feed
// states." or, without a stated size, "... larger than 512 MiB, the most an
// installer may take when the update feed states no size."
QString update_download_too_large_text(qint64 stated_size, qint64 limit);

// The SHA-256 digest of a file in lower-case hexadecimal, read in pieces of
// UPDATE_DIGEST_CHUNK_BYTES; nothing when it cannot be read (`error` gets why).
std::optional<QString> _sha256_file(const QString& path, QString* error = nullptr);

class AppUpdater final : public QObject
{
    Q_OBJECT

public:
    // `handoff` empty: the system's own (platform::make_update_handoff).
    explicit AppUpdater(QObject* parent = nullptr, std::shared_ptr<platform::UpdateHandoff> handoff = {});
    ~AppUpdater() override;

    // Starts one feed request; ignored while one is in flight.
    void check_for_updates(const QString& current_version = QString::fromLatin1(APP_VERSION));
    // Starts one installer download; ignored while one is in flight or being checked.
    void download_update(const UpdateInfo& info);
    // A feed request or a download (with its digest check) is in flight.
    bool is_busy() const;
    bool is_checking() const { return !feed_reply_.isNull(); }
    bool is_downloading() const { return download_ != nullptr; }

    static int compare_versions(QStringView left, QStringView right) { return zorv::compare_versions(left, right); }
    // The feed address in effect: ZORV_UPDATE_FEED_URL when set, else the default; read anew each time.
    static QString update_feed_url();
    // <data folder>/updates, created. Throws DataFolderError when it cannot be made.
    static QString updates_dir();

    // The running program's executable in an installed build; nothing in a development build.
    std::optional<QString> current_exe_path() const;
    // Hands over to the installer at `installer_path`, which must still have
    // the digest `expected_sha256` when the helper runs it; the caller quits
    // the program on success.
    platform::UpdateHandoffResult prepare_silent_update(const QString& installer_path, const QString& expected_sha256,
        const QString& launch_arg = QString::fromLatin1(UPDATE_RELAUNCH_ARG));

    void set_handoff(std::shared_ptr<platform::UpdateHandoff> handoff) { handoff_ = std::move(handoff); }
    void set_transfer_timeout_ms(int ms) { transfer_timeout_ms_ = ms; }
    int transfer_timeout_ms() const { return transfer_timeout_ms_; }
    // The most a download may take when the feed states no size.
    void set_unstated_size_limit(qint64 bytes) { unstated_size_limit_ = bytes; }

signals:
    // The feed's entry when it names a newer version than the running one, else nothing.
    void check_finished(const std::optional<zorv::UpdateInfo>& info);
    void check_failed(const QString& error_text);
    // total is -1 while the size is unknown. A download stops and fails
    // (its file removed) as soon as it passes the size the feed states, or
    // the limit for one whose size it does not state.
    void download_progress(qint64 received, qint64 total);
    void download_finished(const QString& installer_path, const zorv::UpdateInfo& info);
    void download_failed(const QString& error_text);

private:
    struct Download;

    QNetworkAccessManager* network();
    QNetworkRequest make_request(const QUrl& url) const;
    // Lets a redirect through only to an address the updater may fetch;
    // otherwise aborts the reply and hands `refuse` the reason.
    void guard_redirects(QNetworkReply* reply, std::function<void(const QString&)> refuse);
    void _on_feed_ready_read(QNetworkReply* reply);
    void _on_feed_finished(QNetworkReply* reply);
    void _on_download_ready_read();
    void _on_download_finished(QNetworkReply* reply);
    void _on_verify_finished();
    void fail_download(const QString& error_text);

    std::shared_ptr<platform::UpdateHandoff> handoff_;
    QNetworkAccessManager* network_ = nullptr;  // made on the first request
    int transfer_timeout_ms_ = UPDATE_TRANSFER_TIMEOUT_MS;
    qint64 unstated_size_limit_ = MAX_UNSTATED_INSTALLER_BYTES;

    QPointer<QNetworkReply> feed_reply_;
    QString feed_url_;
    QString feed_current_version_;
    QString feed_refusal_;
    QByteArray feed_body_;  // what has arrived of the feed, at most MAX_UPDATE_FEED_BYTES

    std::unique_ptr<Download> download_;
};

}  // namespace zorv
