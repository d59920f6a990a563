#include "shell/single_instance.h"

#include "platform/single_instance_socket.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace zorv {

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

bool SingleInstanceManager::try_hand_over()
{
    QLocalSocket socket;
    socket.connectToServer(socket_path_);
    if (!socket.waitForConnected(SINGLE_INSTANCE_WAIT_MS))
        return false;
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
        activate_callback_();
    else
        pending_activation_ = true;
}

void SingleInstanceManager::set_activate_callback(std::function<void()> callback)
{
    activate_callback_ = std::move(callback);
    if (pending_activation_ && activate_callback_) {
        pending_activation_ = false;
        QTimer::singleShot(0, this, [this] {
            if (activate_callback_)
                activate_callback_();
        });
    }
}

void SingleInstanceManager::close()
{
    if (!server_)
        return;
    QLocalServer* server = server_;
    server_ = nullptr;
    server->close();
    server->deleteLater();
    platform::remove_stale_socket(socket_path_);
}

}  // namespace zorv
