/*
 * Publishes the batch's progress to the desktop over the session bus. SetProgress emits a
 * LauncherEntry Update signal naming the application's desktop entry, and Notify sends a
 * Notifications call without waiting for a reply. The last permille and visibility are kept so
 * that repeats are dropped before the bus is touched.
 */
#include "mainwnd/DesktopProgress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace {

const QLatin1String kLauncherPath("/com/kestrune/Mp3Converter/LauncherEntry");
constexpr int kNotificationTimeoutMs = -1;

} // namespace

DesktopProgress::DesktopProgress()
    : m_entry(QStringLiteral("application://%1.desktop").arg(QGuiApplication::desktopFileName())) {}

void DesktopProgress::SetProgress(double fraction, bool visible) {
    // Fractions are clamped and rounded to thousandths, so 0.4567 becomes 457 and 1.3 becomes
    // 1000; changes finer than a thousandth count as repeats.
    const int permille = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000));
    if (permille == m_lastPermille && visible == m_lastVisible) {
        return;
    }
    // The state is recorded before the bus check, so without a bus the same state is still skipped
    // next time.
    m_lastPermille = permille;
    m_lastVisible = visible;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        kLauncherPath, QStringLiteral("com.canonical.Unity.LauncherEntry"),
        QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), permille / 1000.0);
    properties.insert(QStringLiteral("progress-visible"), visible);
    signal << m_entry << properties;
    bus.send(signal);
}

void DesktopProgress::Notify(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The arguments follow the Notify signature: the application name, replaces-id 0 for a new
    // notification, an icon named after the desktop file, summary, body, no actions, the hints,
    // and an expire timeout of -1, which leaves the duration to the server.
    call << QGuiApplication::applicationDisplayName() << 0u << QGuiApplication::desktopFileName()
         << summary << body << QStringList()
         << QVariantMap{{QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName()}}
         << kNotificationTimeoutMs;
    // No answer is awaited: the window never waits on the desktop.
    bus.send(call);
}
