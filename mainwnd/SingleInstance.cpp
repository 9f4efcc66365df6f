#include "mainwnd/SingleInstance.h"

#include "mainwnd/InstanceMessage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long a later copy keeps trying to reach a first copy that holds the lock but is not
// listening yet (it is between taking the lock and opening its socket).
constexpr int kConnectPatienceMs = 1500;
// A first copy busy starting up answers once its window is shown; a later copy waits this long
// before it tells the user that the files were not added.
constexpr int kAnswerPatienceMs = 10000;
// A peer that stops in the middle of a frame is dropped after this long.
constexpr int kIdleConnectionMs = 10000;
// Later starts come one at a time; more connections at once than this are none of theirs.
constexpr int kMaxConnections = 8;

void Log(const QString& text) {
    qWarning("%s: %s", qUtf8Printable(QCoreApplication::applicationName()), qUtf8Printable(text));
}

QString ErrnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The peer's user, as the kernel saw it connect: a socket file's permissions can be changed by
// whoever owns it, this cannot.
bool PeerIsThisUser(const QLocalSocket& socket) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    const auto fd = static_cast<int>(socket.socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == ::geteuid();
}

} // namespace

// One later start talking to the first copy: its frames are read no faster than they are
// needed, each answered, and anything malformed ends the connection.
class SingleInstance::Connection : public QObject {
public:
    Connection(QLocalSocket* socket, SingleInstance* owner)
        : QObject(owner), m_socket(socket), m_owner(owner) {
        socket->setParent(this);
        m_idle.setSingleShot(true);
        m_idle.setInterval(kIdleConnectionMs);
        connect(&m_idle, &QTimer::timeout, this, &Connection::Close);
        connect(socket, &QLocalSocket::readyRead, this, &Connection::OnReadyRead);
        // What a later start wrote before it hung up is still read.
        connect(socket, &QLocalSocket::disconnected, this, [this] {
            OnReadyRead();
            Close();
        });
        m_idle.start();
    }

private:
    void OnReadyRead() {
        m_idle.start();
        while (!m_closed && m_socket->bytesAvailable() > 0) {
            const InstanceMessage::FrameReader::Result result =
                m_reader.Take(m_socket->read(m_reader.Wanted()));
            if (result.status == InstanceMessage::FrameReader::Status::Malformed) {
                Log(QStringLiteral("dropped a malformed request from a later start: %1")
                        .arg(result.error));
                m_reader = InstanceMessage::FrameReader();
                Close();
                return;
            }
            if (result.status == InstanceMessage::FrameReader::Status::Frame) {
                const bool taken = m_owner->OnRequest(result.paths);
                if (m_socket->state() == QLocalSocket::ConnectedState) {
                    const char answer =
                        taken ? InstanceMessage::kAccepted : InstanceMessage::kRefused;
                    m_socket->write(&answer, 1);
                }
            }
        }
    }

    void Close() {
        if (m_closed) {
            return;
        }
        m_closed = true;
        m_idle.stop();
        if (m_reader.InFrame()) {
            Log(QStringLiteral("dropped an unfinished request from a later start"));
        }
        m_socket->abort();
        deleteLater();
    }

    QLocalSocket* m_socket;
    SingleInstance* m_owner;
    InstanceMessage::FrameReader m_reader;
    QTimer m_idle;
    bool m_closed = false;
};

SingleInstance::SingleInstance(const QString& runtimeDir, const QString& instanceName,
                               QObject* parent)
    : QObject(parent), m_strName(instanceName + QLatin1Char('-') + QString::number(::getuid())) {
    if (runtimeDir.isEmpty()) {
        m_strDir = DefaultRuntimeFolder(&m_strProblem);
    } else {
        m_strProblem = PrivateFolderProblem(runtimeDir);
        if (m_strProblem.isEmpty()) {
            m_strDir = runtimeDir;
        }
    }
}

SingleInstance::~SingleInstance() {
    if (m_pServer) {
        m_pServer->close();
    }
}

QString SingleInstance::PrivateFolderProblem(const QString& folder) {
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0) {
        return QStringLiteral("%1: %2").arg(folder, ErrnoText());
    }
    if (S_ISLNK(info.st_mode)) {
        return QStringLiteral("%1 is a link, not a folder").arg(folder);
    }
    if (!S_ISDIR(info.st_mode)) {
        return QStringLiteral("%1 is not a folder").arg(folder);
    }
    if (info.st_uid != ::geteuid()) {
        return QStringLiteral("%1 belongs to another user").arg(folder);
    }
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        return QStringLiteral("other users can enter %1").arg(folder);
    }
    return {};
}

QString SingleInstance::DefaultRuntimeFolder(QString* problem) {
    QString reasons;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        reasons = PrivateFolderProblem(runtime);
        if (reasons.isEmpty()) {
            return runtime;
        }
        reasons += QLatin1String("; ");
    }
    // Others can create entries in the temporary folder too, and may have made this name
    // first; such a folder is refused rather than trusted.
    const QString fallback =
        QDir(QDir::tempPath())
            .filePath(QStringLiteral("kestrune-mp3-converter-%1").arg(::geteuid()));
    const QByteArray native = QFile::encodeName(fallback);
    if (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST) {
        reasons += QStringLiteral("%1: %2").arg(fallback, ErrnoText());
    } else {
        struct stat info {};
        // A folder of the user's own that others could enter is closed to them: what they
        // may have left in it is checked entry by entry.
        if (::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
            info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO))) {
            ::chmod(native.constData(), S_IRWXU);
        }
        const QString fallbackProblem = PrivateFolderProblem(fallback);
        if (fallbackProblem.isEmpty()) {
            return fallback;
        }
        reasons += fallbackProblem;
    }
    if (problem) {
        *problem = reasons;
    }
    return {};
}

QString SingleInstance::ServerPath() const {
    return m_strDir.isEmpty() ? QString() : QDir(m_strDir).filePath(m_strName);
}

QString SingleInstance::LockPath() const {
    return m_strDir.isEmpty() ? QString()
                              : QDir(m_strDir).filePath(m_strName + QLatin1String(".lock"));
}

bool SingleInstance::RemoveForeignEntry(const QString& path) const {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        return errno == ENOENT;
    }
    if (info.st_uid == ::geteuid() && !S_ISLNK(info.st_mode)) {
        return true;
    }
    // Whoever made it, it is not this user's lock: another user's copy is no reason for this
    // user's program not to start.
    Log(QStringLiteral("removed %1, which was not this user's").arg(path));
    return ::unlink(native.constData()) == 0;
}

bool SingleInstance::CheckSingleInstance() {
    return StartOrHandOver({}) == Role::First;
}

SingleInstance::Role SingleInstance::StartOrHandOver(const QStringList& files) {
    if (m_pServer || m_pLock || m_bAlone) {
        return Role::First;
    }
    if (m_strDir.isEmpty() || !RemoveForeignEntry(LockPath())) {
        // Refusing to start would let whoever made the folder unusable keep the user from the
        // program; running a second copy is the lesser harm.
        Log(QStringLiteral("no private folder for the one-copy lock (%1); running without it")
                .arg(m_strDir.isEmpty() ? m_strProblem : LockPath()));
        m_bAlone = true;
        return Role::First;
    }
    auto lock = std::make_unique<QLockFile>(LockPath());
    // Age alone never makes the lock stale: a long-running first copy keeps it. It is stale
    // only when the process that wrote it is gone, which QLockFile checks by process id, name
    // and an advisory lock held on the file.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError) {
            return HandOver(files);
        }
        // The runtime folder cannot hold a lock: rather than refuse to start, run without the
        // guarantee (a user who cannot start the program at all is worse off).
        lock.reset();
        m_bAlone = true;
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
    return Role::First;
}

SingleInstance::Role SingleInstance::HandOver(const QStringList& files) const {
    QElapsedTimer waited;
    waited.start();
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(ServerPath());
        if (socket.waitForConnected(500)) {
            break;
        }
        if (waited.elapsed() >= kConnectPatienceMs) {
            return Role::NotHandedOver;
        }
        QThread::msleep(50);
    }
    if (!PeerIsThisUser(socket)) {
        Log(QStringLiteral("%1 is not this user's program; nothing was handed to it")
                .arg(ServerPath()));
        return Role::NotHandedOver;
    }
    const std::vector<QByteArray> frames = InstanceMessage::EncodeFrames(files);
    for (const QByteArray& frame : frames) {
        socket.write(frame);
    }
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(1000)) {
            return Role::NotHandedOver;
        }
    }
    QByteArray answers;
    if (!files.isEmpty()) {
        QElapsedTimer answering;
        answering.start();
        const auto wanted = static_cast<qsizetype>(frames.size());
        while (answers.size() < wanted) {
            if (socket.bytesAvailable() == 0) {
                const qint64 left = kAnswerPatienceMs - answering.elapsed();
                if (left <= 0 || !socket.waitForReadyRead(static_cast<int>(left))) {
                    break;
                }
            }
            answers += socket.read(wanted - answers.size());
        }
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(1000);
    }
    if (files.isEmpty()) {
        return Role::HandedOver;
    }
    const bool taken = answers.size() == static_cast<qsizetype>(frames.size()) &&
                       !answers.contains(InstanceMessage::kRefused);
    return taken ? Role::HandedOver : Role::NotHandedOver;
}

int SingleInstance::OpenConnections() const {
    const QObjectList& children = this->children();
    return static_cast<int>(std::count_if(children.begin(), children.end(), [](QObject* child) {
        return dynamic_cast<Connection*>(child) != nullptr;
    }));
}

void SingleInstance::OnNewConnection() {
    while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
        QString refusal;
        if (!PeerIsThisUser(*socket)) {
            refusal = QStringLiteral("refused a connection from another user");
        } else if (OpenConnections() >= kMaxConnections) {
            refusal = QStringLiteral("refused a connection beyond %1 at once").arg(kMaxConnections);
        }
        if (!refusal.isEmpty()) {
            Log(refusal);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new Connection(socket, this);
    }
}

bool SingleInstance::OnRequest(const QStringList& files) {
    if (!m_pWindow) {
        if (!files.isEmpty()) {
            Log(QStringLiteral("refused %1 file(s) from a later start: no window is open to take "
                               "them")
                    .arg(files.size()));
        }
        return false;
    }
    RaiseWindow(m_pWindow);
    emit RaiseRequested();
    if (!files.isEmpty()) {
        emit FilesReceived(files);
    }
    return true;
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
