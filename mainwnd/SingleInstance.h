#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

#include <QWidget>

// Keeps one copy of the program per user. The first copy holds a lock file and listens on a
// local socket in the user's private runtime folder, both named from the instance name and the
// user's id, so other users neither see nor block it. A later copy finds the lock taken, hands
// the first its files (or only asks it to bring its window forward) and leaves. The lock file,
// not the socket, decides who is first: two copies starting together cannot both win, and a
// lock or socket left behind by a crash is recognised as stale and taken over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The text that names the lock and the socket; the user's id is appended.
    static constexpr const char* kInstanceName =
        "VO3Dodavizad-ECCEF186-147M-456e-B512-1022A6897852";

    // What became of this copy at start-up.
    enum class Role {
        First,         // this copy shows the window
        HandedOver,    // the first copy took the files, or was asked to come forward
        NotHandedOver, // the first copy could not be reached, or refused the files
    };

    // runtimeDir empty: the user's private runtime folder (DefaultRuntimeFolder). A folder that
    // is not private to this user is not used: the copy then runs without the one-copy rule
    // rather than share a lock that another user could hold.
    explicit SingleInstance(const QString& runtimeDir = QString(),
                            const QString& instanceName = QLatin1String(kInstanceName),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // True for the first copy, which then listens for requests. Otherwise asks the first copy
    // to raise its window (if it is listening yet) and returns false.
    bool CheckSingleInstance();
    // The same, and a later copy hands these files (absolute local paths) to the first; it
    // waits until the first copy has accepted them.
    Role StartOrHandOver(const QStringList& files);

    // Requests raise this window from now on; before this, and after the unmark, they are
    // ignored and files are refused.
    void MarkInstanceWindow(QWidget* window);
    void UnmarkInstanceWindow();
    QWidget* MarkedWindow() const { return m_pWindow.data(); }

    // The folder of the lock and the socket; empty when no private folder could be had.
    const QString& Folder() const { return m_strDir; }
    QString ServerPath() const;
    QString LockPath() const;

    // Restores a minimised window, shows it normally and brings it to the front.
    static void RaiseWindow(QWidget* window);

    // $XDG_RUNTIME_DIR when it is private to this user; otherwise a folder of the user's own in
    // the temporary folder, created private. Empty, with the reason in `problem`, when neither
    // can be had.
    static QString DefaultRuntimeFolder(QString* problem = nullptr);
    // Why a folder cannot hold the lock and the socket, or empty when it can: it must be a
    // real folder (not a link) owned by this user that no one else can enter. A missing folder
    // is created; one of the user's own that others could enter is closed to them first.
    static QString PrivateFolderProblem(const QString& folder);

signals:
    // A request arrived while a window was marked, after the window was raised.
    void RaiseRequested();
    // Files a later start handed over while a window was marked, after the window was raised.
    void FilesReceived(const QStringList& files);

private:
    class Connection;
    void OnNewConnection();
    // Whether the window took the request; false when no window is marked.
    bool OnRequest(const QStringList& files);
    Role HandOver(const QStringList& files) const;
    bool RemoveForeignEntry(const QString& path) const;
    int OpenConnections() const;

    QString m_strDir;
    // Why no folder could be had, when m_strDir is empty.
    QString m_strProblem;
    QString m_strName;
    std::unique_ptr<QLockFile> m_pLock;
    std::unique_ptr<QLocalServer> m_pServer;
    QPointer<QWidget> m_pWindow;
    // Set once this copy runs without the one-copy rule.
    bool m_bAlone = false;
};
