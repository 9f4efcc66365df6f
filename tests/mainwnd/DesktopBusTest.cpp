#include "controls/ListCtrlEx.h"
#include "mainwnd/CConverterDlg.h"
#include "res/ControlIds.h"
#include "settings/LanguageManager.h"
#include "tests/common/IsolatedUserEnv.h"
#include "tests/common/TestMediaFolder.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

// A session bus of the test's own: a dbus-daemon that activates no services, so that nothing
// installed on the machine answers in the test's place.
class PrivateBus {
public:
    ~PrivateBus() {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }

    bool Start(QString& error) {
        const QString config = m_dir.filePath("bus.conf");
        QFile file(config);
        if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly)) {
            error = "cannot write the bus configuration";
            return false;
        }
        // Plain literals: moc does not read raw strings.
        file.write("<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>unix:tmpdir=" +
                   m_dir.path().toUtf8() +
                   "</listen>\n"
                   "  <auth>EXTERNAL</auth>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n");
        file.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {"--config-file=" + config, "--nofork", "--print-address=1"});
        if (!m_daemon.waitForStarted(10000)) {
            error = "dbus-daemon did not start: " + m_daemon.errorString();
            return false;
        }
        while (!m_daemon.canReadLine()) {
            if (!m_daemon.waitForReadyRead(10000)) {
                error = "dbus-daemon gave no address";
                return false;
            }
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !m_address.isEmpty();
    }
    const QString& Address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

} // namespace

// What a dock and a notification server see of the program on the bus. Outside the unnamed
// namespace, where the meta-object code can define its members.
class DesktopListener : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Update {
        QString entry;
        double progress;
        bool visible;
    };
    struct Notification {
        QString appName;
        QString summary;
        QString body;
        QVariantMap hints;
    };

    QList<Update> updates;
    QList<Notification> notifications;

public slots:
    void OnUpdate(const QString& entry, const QVariantMap& properties) {
        updates.push_back({entry, properties.value("progress", -1.0).toDouble(),
                           properties.value("progress-visible").toBool()});
    }
    uint Notify(const QString& appName, uint, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int) {
        notifications.push_back({appName, summary, body, hints});
        return static_cast<uint>(notifications.size());
    }
};

namespace {

// A batch of two files converted from the window while it is not the active one: the dock
// sees its progress rise and then hidden, and the notification server gets one notification.
TEST(DesktopBus, BatchProgressAndItsEndReachTheSessionBus) {
    PrivateBus bus;
    QString error;
    ASSERT_TRUE(bus.Start(error)) << error.toStdString();
    // Read when the program first asks for the session bus, which this process has not yet.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().toUtf8());

    QDBusConnection peer = QDBusConnection::connectToBus(bus.Address(), "desktop");
    ASSERT_TRUE(peer.isConnected()) << peer.lastError().message().toStdString();
    DesktopListener listener;
    ASSERT_TRUE(peer.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update",
                             &listener, SLOT(OnUpdate(QString, QVariantMap))));
    ASSERT_TRUE(peer.registerObject("/org/freedesktop/Notifications", &listener,
                                    QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(peer.registerService("org.freedesktop.Notifications"));

    IsolatedUserEnv env;
    ASSERT_TRUE(env.Enter());
    QDir root(env.Root());
    ASSERT_TRUE(root.mkpath("program/data"));
    ASSERT_TRUE(root.mkpath("out"));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(KESTRUNE_SOURCE_DIR "/res/Language/en.ini"), "Language/en.ini"));
    ASSERT_TRUE(
        QFile::link(QStringLiteral(KESTRUNE_PROGRAM_DIR "/data/Converter"), "data/Converter"));
    ResetLanguageState();
    QGuiApplication::setDesktopFileName("com.kestrune.Mp3Converter");
    TestMediaFolder media;
    TestMediaFolder::WriteTone(media.File("short.wav"), 1.0);
    TestMediaFolder::WriteTone(media.File("long.wav"), 120.0);
    {
        // Never shown, so never the active window.
        CConverterDlg dialog;
        dialog.OnInitDialog();
        dialog.ControlAs<QLineEdit>(Ids::kOutputFolder)->setText(root.filePath("out"));
        dialog.AddFilesToList({QString::fromStdString(media.File("short.wav")),
                               QString::fromStdString(media.File("long.wav"))},
                              false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.IsAddingFiles(); }, 60000));
        QCoreApplication::processEvents();
        dialog.OnConvertAll();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const TaskListModel& rows = dialog.Rows();
                return rows.index(0, TaskListModel::ColumnStatus).data() == "Completed" &&
                       rows.index(1, TaskListModel::ColumnStatus).data() == "Completed";
            },
            60000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !listener.notifications.isEmpty(); }, 10000))
            << "no notification at the end of the batch";
        // One connection's messages keep their order on the bus: once a ping sent on the
        // program's connection is answered, everything the program sent before it has reached
        // the listener's connection, and its slots run from the events posted meanwhile.
        QCoreApplication::sendPostedEvents();
        const QDBusMessage ping = QDBusMessage::createMethodCall(
            peer.baseService(), "/", "org.freedesktop.DBus.Peer", "Ping");
        const QDBusMessage pong =
            QDBusConnection::sessionBus().call(ping, QDBus::BlockWithGui, 10000);
        EXPECT_EQ(pong.type(), QDBusMessage::ReplyMessage) << pong.errorMessage().toStdString();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    env.Leave();
    ResetLanguageState();
    LoadDefaultStrings();

    ASSERT_GE(listener.updates.size(), 2);
    double last = 0;
    for (qsizetype i = 0; i < listener.updates.size(); ++i) {
        const DesktopListener::Update& update = listener.updates[i];
        EXPECT_EQ(update.entry, "application://com.kestrune.Mp3Converter.desktop");
        EXPECT_GE(update.progress, last) << "update " << i;
        EXPECT_LE(update.progress, 1.0) << "update " << i;
        last = update.progress;
        const bool final = i + 1 == listener.updates.size();
        EXPECT_EQ(update.visible, !final) << "update " << i;
    }
    EXPECT_LT(listener.updates.front().progress, 1.0);
    EXPECT_DOUBLE_EQ(listener.updates.back().progress, 1.0);

    ASSERT_EQ(listener.notifications.size(), 1);
    const DesktopListener::Notification& notification = listener.notifications.front();
    EXPECT_FALSE(notification.summary.isEmpty());
    EXPECT_TRUE(notification.body.contains('2')) << notification.body.toStdString();
    EXPECT_EQ(notification.hints.value("desktop-entry").toString(), "com.kestrune.Mp3Converter");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace

#include "DesktopBusTest.moc"
