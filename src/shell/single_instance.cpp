#include "shell/single_instance.h"

#include "platform/single_instance_socket.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace zorv {

Q_LOGGING_CATEGORY(lc_single_instance, "zorv.single_instance", QtInfoMsg)

SingleInstanceManager::SingleInstanceManager(QObject* parent, const QString& server_name)
    : QObject(parent)
    , server_name_(server_name)
{ }

SingleInstanceManager::~SingleInstanceManager()
{
    close();
}

bool SingleInstanceManager::is_listening() const
{
    return server_ && server_->isListening();
}

QString SingleInstanceManager::lock_path() const
{
    return platform::single_instance_lock_path(socket_path_);
}

bool SingleInstanceManager::try_hand_over()
{
    QLocalSocket socket;
    socket.connectToServer(socket_path_);
    if (!socket.waitForConnected(SINGLE_INSTANCE_WAIT_MS))
        return false;
    qCDebug(lc_single_instance) << "handing over to the instance at" << socket_path_;
    socket.write(SINGLE_INSTANCE_ACTIVATE_MESSAGE, 4);
    socket.flush();
    socket.waitForBytesWritten(SINGLE_INSTANCE_WAIT_MS);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(SINGLE_INSTANCE_WAIT_MS);
    return true;
}

bool SingleInstanceManager::try_listen()
{
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, &SingleInstanceManager::on_new_connection);
    if (server->listen(socket_path_)) {
        server_ = server;
        qCDebug(lc_single_instance) << "listening at" << socket_path_;
        return true;
    }
    error_text_ = server->errorString();
    delete server;
    return false;
}

SingleInstanceManager::AcquireResult SingleInstanceManager::acquire()
{
    error_text_.clear();
    if (is_listening())
        return AcquireResult::Primary;
    socket_path_ = platform::single_instance_socket_path(server_name_);

    // Without the turn, launches started together would each find nobody yet
    // and each listen, every one replacing the socket of the one before. It
    // is held until this launch listens or has handed over.
    platform::ExclusiveFileLock turn(lock_path(), SINGLE_INSTANCE_LOCK_WAIT_MS);
    switch (turn.state()) {
    case platform::ExclusiveFileLock::State::Locked:
        break;
    case platform::ExclusiveFileLock::State::TimedOut:
    case platform::ExclusiveFileLock::State::Refused:
        error_text_ = turn.error_text();
        return AcquireResult::Failed;
    case platform::ExclusiveFileLock::State::Unsupported:
        // No lock on this file system: go on without taking turns.
        qCDebug(lc_single_instance) << "going on without the lock:" << turn.error_text();
        break;
    }

    if (try_hand_over())
        return AcquireResult::HandedOver;

    // Listening replaces whatever sits at the path, so a leftover is looked
    // at first: one more connection attempt (an instance that was just
    // starting may be listening by now), then removal only of this user's
    // own dead socket.
    if (QFileInfo::exists(socket_path_) || QFileInfo(socket_path_).isSymLink()) {
        if (try_hand_over())
            return AcquireResult::HandedOver;
        if (!platform::remove_stale_socket(socket_path_)) {
            error_text_ = QStringLiteral("%1 is in use and is not a socket of this user; it was left in place")
                              .arg(socket_path_);
            return AcquireResult::Failed;
        }
    }
    if (try_listen())
        return AcquireResult::Primary;

    const QString listen_error = error_text_;
    if (try_hand_over())
        return AcquireResult::HandedOver;
    if (platform::remove_stale_socket(socket_path_) && try_listen())
        return AcquireResult::Primary;
    error_text_ = QStringLiteral("cannot listen on %1: %2").arg(socket_path_, listen_error);
    return AcquireResult::Failed;
}

void SingleInstanceManager::on_new_connection()
{
    if (!server_)
        return;
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read_message(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            read_message(socket);
    }
}

void SingleInstanceManager::read_message(QLocalSocket* socket)
{
    const QByteArray bytes = socket->readAll();
    if (bytes.isEmpty())
        return;
    socket->disconnectFromServer();
    if (bytes == QByteArrayView(SINGLE_INSTANCE_ACTIVATE_MESSAGE, 4))
        activate();
}

void SingleInstanceManager::activate()
{
    if (activate_callback_)
        run_callback();
    else
        pending_activation_ = true;
}

void SingleInstanceManager::run_callback()
{
    if (!activate_callback_)
        return;
    qCDebug(lc_single_instance) << "showing the window for another launch";
    activate_callback_();
}

void SingleInstanceManager::set_activate_callback(std::function<void()> callback)
{
    activate_callback_ = std::move(callback);
    if (pending_activation_ && activate_callback_) {
        pending_activation_ = false;
        QTimer::singleShot(0, this, &SingleInstanceManager::run_callback);
    }
}

void SingleInstanceManager::close()
{
    if (!server_)
        return;
    // A launch in its turn may be about to listen at the same path; closing
    // in a turn of our own keeps us from removing its socket. Past the wait
    // the socket is removed anyway.
    const platform::ExclusiveFileLock turn(lock_path(), SINGLE_INSTANCE_CLOSE_LOCK_WAIT_MS);
    QLocalServer* server = server_;
    server_ = nullptr;
    server->close();
    server->deleteLater();
    platform::remove_stale_socket(socket_path_);
}

}  // namespace zorv
