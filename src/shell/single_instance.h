#pragma once

// One running instance per user. A second launch finds the running one
// through a local socket in the user's own runtime folder, asks it to show
// its window and ends; the first instance listens for the life of the
// process. A socket left behind by an instance that died is removed only
// after a fresh connection attempt found nobody behind it, and only when the
// socket belongs to this user. Launches started at the same moment take
// turns through a lock file beside the socket, so exactly one of them listens
// and every other hands over.

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QLocalServer;
class QLocalSocket;

namespace zorv {

inline constexpr char SINGLE_INSTANCE_SERVER_NAME[] = "ZORV.SingleInstance";
// The only message on the channel: these 4 ASCII bytes, no terminator.
inline constexpr char SINGLE_INSTANCE_ACTIVATE_MESSAGE[] = "show";
inline constexpr int SINGLE_INSTANCE_WAIT_MS = 200;
// How long a launch waits for the launches started just before it to finish
// their turn (each takes a few milliseconds).
inline constexpr int SINGLE_INSTANCE_LOCK_WAIT_MS = 10000;
// How long a quitting instance waits for its turn before removing its socket.
inline constexpr int SINGLE_INSTANCE_CLOSE_LOCK_WAIT_MS = 1000;

// "zorv.single_instance": debug messages on listening, hand-overs and activations.
Q_DECLARE_LOGGING_CATEGORY(lc_single_instance)

class SingleInstanceManager final : public QObject
{
    Q_OBJECT

public:
    enum class AcquireResult {
        Primary,  // this process is the instance and listens
        HandedOver,  // a running instance was asked to show itself
        Failed,  // nobody answered and the channel could not be opened (see error_text)
    };

    // `server_name` is the channel's base name; tests pass their own.
    explicit SingleInstanceManager(
        QObject* parent = nullptr, const QString& server_name = QString::fromLatin1(SINGLE_INSTANCE_SERVER_NAME));
    ~SingleInstanceManager() override;

    AcquireResult acquire();
    // Runs `callback` on every activation; one that arrived before a
    // callback was set is delivered once, from the event loop, after this call.
    void set_activate_callback(std::function<void()> callback);
    // Stops listening and removes the socket (in its turn, so a launch that is
    // just starting never loses its new socket); nothing when not listening.
    void close();

    bool is_listening() const;
    // The socket's full path (worked out by acquire()).
    QString socket_path() const { return socket_path_; }
    // The lock file beside it.
    QString lock_path() const;
    // Why acquire() failed, in readable English.
    QString error_text() const { return error_text_; }
    bool has_pending_activation() const { return pending_activation_; }

private:
    bool try_hand_over();
    bool try_listen();
    void on_new_connection();
    void read_message(QLocalSocket* socket);
    void activate();
    void run_callback();

    QString server_name_;
    QString socket_path_;
    QString error_text_;
    QPointer<QLocalServer> server_;
    std::function<void()> activate_callback_;
    bool pending_activation_ = false;
};

}  // namespace zorv
