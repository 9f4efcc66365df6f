/*
 * Reveals a file in the desktop's file manager with an asynchronous FileManager1 ShowItems call on
 * the session bus. It falls back to opening the file's folder through the stored opener when the
 * bus is not connected or the call ends in an error. The watcher is parented to this object, and
 * its finished handler deletes it once the reply or the timeout arrives.
 */
#include "mainwnd/DBusFileBrowser.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

namespace {
constexpr int kCallTimeoutMs = 5000;
}

DBusFileBrowser::DBusFileBrowser(QObject* parent, Opener opener)
    : QObject(parent), m_fnOpen(std::move(opener)) {
    if (!m_fnOpen) {
        m_fnOpen = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    }
}

void DBusFileBrowser::ShowFile(const QString& path) {
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_fnOpen(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id; the empty string passes no startup id.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // With no answer after kCallTimeoutMs the call ends in an error, so the folder is still
    // opened.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, folder](QDBusPendingCallWatcher* self) {
                if (self->isError()) {
                    m_fnOpen(folder);
                }
                self->deleteLater();
            });
}
