#include "SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>
#include <unistd.h>

namespace {

// A request is one short line; anything longer is not ours and is dropped.
constexpr qint64 kMaxRequestBytes = 64;
// How long a later copy keeps trying to reach a first copy that holds the lock but is not
// listening yet (it is between taking the lock and opening its socket).
constexpr int kConnectPatienceMs = 1500;

QString UserRuntimeDir() {
    // Normally $XDG_RUNTIME_DIR, which only the user can enter; Qt creates a private
    // replacement when it is unset.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) {
        dir = QDir::tempPath();
    }
    return dir;
}

} // namespace

SingleInstance::SingleInstance(const QString& runtimeDir, const QString& instanceName,
                               QObject* parent)
    : QObject(parent), m_strDir(runtimeDir.isEmpty() ? UserRuntimeDir() : runtimeDir),
      m_strName(instanceName + QLatin1Char('-') + QString::number(::getuid())) {}

SingleInstance::~SingleInstance() {
    if (m_pServer) {
        m_pServer->close();
    }
}

QString SingleInstance::ServerPath() const {
    return QDir(m_strDir).filePath(m_strName);
}

QString SingleInstance::LockPath() const {
    return QDir(m_strDir).filePath(m_strName + QLatin1String(".lock"));
}

bool SingleInstance::CheckSingleInstance() {
    if (m_pServer) {
        return true;
    }
    QDir().mkpath(m_strDir);
    auto lock = std::make_unique<QLockFile>(LockPath());
    // Age alone never makes the lock stale: a long-running first copy keeps it. It is stale
    // only when the process that wrote it is gone, which QLockFile checks by process id, name
    // and an advisory lock held on the file.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError) {
            SendRaiseRequest();
            return false;
        }
        // The runtime folder cannot hold a lock: rather than refuse to start, run without the
        // guarantee (a user who cannot start the program at all is worse off).
        lock.reset();
    }
    m_pLock = std::move(lock);

    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, no live first copy can own the socket: whatever is there was left by
    // a crash.
    QLocalServer::removeServer(ServerPath());
    if (server->listen(ServerPath())) {
        connect(server.get(), &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
        m_pServer = std::move(server);
    }
    return true;
}

bool SingleInstance::SendRaiseRequest() const {
    QElapsedTimer waited;
    waited.start();
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(ServerPath(), QIODevice::WriteOnly);
        if (socket.waitForConnected(500)) {
            break;
        }
        if (waited.elapsed() >= kConnectPatienceMs) {
            return false;
        }
        QThread::msleep(50);
    }
    socket.write(kRaiseRequest);
    const bool sent = socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(1000);
    }
    return sent;
}

void SingleInstance::OnNewConnection() {
    while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequestBytes) {
                    socket->abort();
                }
                return;
            }
            const QByteArray line = socket->readLine(kMaxRequestBytes);
            socket->disconnectFromServer();
            if (line == kRaiseRequest && m_pWindow) {
                RaiseWindow(m_pWindow);
                emit RaiseRequested();
            }
        });
    }
}

void SingleInstance::MarkInstanceWindow(QWidget* window) {
    m_pWindow = window;
}

void SingleInstance::UnmarkInstanceWindow() {
    m_pWindow.clear();
}

void SingleInstance::RaiseWindow(QWidget* window) {
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->showNormal();
    window->raise();
    window->activateWindow();
}
