#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include <QWidget>

// Keeps one copy of the program per user. The first copy holds a lock file and listens on a
// local socket in the user's private runtime folder, both named from the instance name and the
// user's id, so other users neither see nor block it. A later copy finds the lock taken, asks
// the first to bring its window forward and leaves. The lock file, not the socket, decides who
// is first: two copies starting together cannot both win, and a lock or socket left behind by
// a crash is recognised as stale and taken over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The text that names the lock and the socket; the user's id is appended.
    static constexpr const char* kInstanceName =
        "VO3Dodavizad-ECCEF186-147M-456e-B512-1022A6897852";
    // What a later copy sends.
    static constexpr const char* kRaiseRequest = "raise\n";

    // runtimeDir empty: the user's runtime folder.
    explicit SingleInstance(const QString& runtimeDir = QString(),
                            const QString& instanceName = QLatin1String(kInstanceName),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // True for the first copy, which then listens for requests. Otherwise asks the first copy
    // to raise its window (if it is listening yet) and returns false.
    bool CheckSingleInstance();

    // Requests raise this window from now on; before this, and after the unmark, they are
    // ignored.
    void MarkInstanceWindow(QWidget* window);
    void UnmarkInstanceWindow();
    QWidget* MarkedWindow() const { return m_pWindow.data(); }

    QString ServerPath() const;
    QString LockPath() const;

    // Restores a minimised window, shows it normally and brings it to the front.
    static void RaiseWindow(QWidget* window);

signals:
    // A request arrived while a window was marked, after the window was raised.
    void RaiseRequested();

private:
    void OnNewConnection();
    bool SendRaiseRequest() const;

    QString m_strDir;
    QString m_strName;
    std::unique_ptr<QLockFile> m_pLock;
    std::unique_ptr<QLocalServer> m_pServer;
    QPointer<QWidget> m_pWindow;
};
