#include "SingleInstance.h"
#include "CConverterApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    QString Dir() const { return m_dir.path(); }
};

// Leaves a socket file that nobody listens on, as a copy that crashed would.
void LeaveDeadSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    ASSERT_LT(static_cast<size_t>(name.size()), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, name.constData(), name.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::listen(fd, 1);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));
}

qint64 PidOfEndedProcess() {
    QProcess process;
    process.start(QStringLiteral("/bin/true"), {});
    process.waitForStarted();
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

} // namespace

TEST_F(SingleInstanceTest, FirstCopyWinsAndLaterCopiesLose) {
    SingleInstance first(Dir());
    SingleInstance second(Dir());
    SingleInstance third(Dir());
    EXPECT_TRUE(first.CheckSingleInstance());
    EXPECT_FALSE(second.CheckSingleInstance());
    EXPECT_FALSE(third.CheckSingleInstance());
    EXPECT_TRUE(first.CheckSingleInstance()) << "asking the first copy again must not demote it";
}

TEST_F(SingleInstanceTest, SecondCopyRestoresAndRaisesTheMarkedWindow) {
    SingleInstance first(Dir());
    ASSERT_TRUE(first.CheckSingleInstance());
    QWidget window;
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());
    first.MarkInstanceWindow(&window);
    QSignalSpy raised(&first, &SingleInstance::RaiseRequested);

    SingleInstance second(Dir());
    EXPECT_FALSE(second.CheckSingleInstance());
    ASSERT_TRUE(raised.wait(3000)) << "the first copy never heard the second";
    EXPECT_EQ(raised.count(), 1);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

TEST_F(SingleInstanceTest, RequestsBeforeMarkingOrAfterUnmarkingAreIgnored) {
    SingleInstance first(Dir());
    ASSERT_TRUE(first.CheckSingleInstance());
    QSignalSpy raised(&first, &SingleInstance::RaiseRequested);
    QWidget window;
    window.showMinimized();

    SingleInstance early(Dir());
    EXPECT_FALSE(early.CheckSingleInstance());
    EXPECT_FALSE(raised.wait(300));

    first.MarkInstanceWindow(&window);
    first.UnmarkInstanceWindow();
    SingleInstance late(Dir());
    EXPECT_FALSE(late.CheckSingleInstance());
    EXPECT_FALSE(raised.wait(300));
    EXPECT_TRUE(window.isMinimized());
}

TEST_F(SingleInstanceTest, SocketLeftByACrashDoesNotBlockStartUp) {
    SingleInstance probe(Dir());
    LeaveDeadSocket(probe.ServerPath());

    SingleInstance first(Dir());
    ASSERT_TRUE(first.CheckSingleInstance());
    QWidget window;
    window.showMinimized();
    first.MarkInstanceWindow(&window);
    QSignalSpy raised(&first, &SingleInstance::RaiseRequested);
    SingleInstance second(Dir());
    EXPECT_FALSE(second.CheckSingleInstance());
    EXPECT_TRUE(raised.wait(3000)) << "the first copy does not listen on the reclaimed socket";
}

TEST_F(SingleInstanceTest, LockLeftByAnEndedProcessDoesNotBlockStartUp) {
    SingleInstance probe(Dir());
    QFile lock(probe.LockPath());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(PidOfEndedProcess()) + "\nkestrune-mp3-converter\n" +
               QSysInfo::machineHostName().toLocal8Bit() + "\n");
    lock.close();

    SingleInstance first(Dir());
    EXPECT_TRUE(first.CheckSingleInstance());
    SingleInstance second(Dir());
    EXPECT_FALSE(second.CheckSingleInstance());
}

TEST_F(SingleInstanceTest, NamesCarryTheUserAndOnlyTheUserMayConnect) {
    SingleInstance first(Dir());
    ASSERT_TRUE(first.CheckSingleInstance());
    const QString uid = QString::number(::getuid());
    EXPECT_TRUE(first.ServerPath().endsWith(QLatin1Char('-') + uid));
    EXPECT_TRUE(first.ServerPath().contains(QLatin1String(SingleInstance::kInstanceName)));
    const QFile::Permissions perms = QFileInfo(first.ServerPath()).permissions();
    EXPECT_FALSE(perms &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther))
        << "another user could reach the socket";
}

TEST_F(SingleInstanceTest, DefaultFolderIsTheUsersRuntimeFolder) {
    SingleInstance instance;
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    ASSERT_FALSE(runtime.isEmpty());
    EXPECT_EQ(QFileInfo(instance.ServerPath()).absolutePath(), QDir(runtime).absolutePath());
}

// Two real processes: the second raises the first and exits; a first copy killed outright
// leaves its lock and socket behind, and the next start takes them over.
TEST_F(SingleInstanceTest, SeparateProcessesRaiseAndSurviveACrash) {
    auto startProbe = [this](QProcess& process) {
        process.setProgram(QStringLiteral(INSTANCE_PROBE_PATH));
        process.setArguments({Dir()});
        process.start();
        return process.waitForStarted(5000);
    };
    auto waitForLine = [](QProcess& process, const QByteArray& prefix) {
        QByteArray seen;
        for (int i = 0; i < 100; ++i) {
            while (process.canReadLine()) {
                seen = process.readLine().trimmed();
                if (seen.startsWith(prefix)) {
                    return seen;
                }
            }
            process.waitForReadyRead(100);
        }
        return QByteArray("timed out; last line: ") + seen;
    };

    QProcess first;
    ASSERT_TRUE(startProbe(first));
    ASSERT_EQ(waitForLine(first, "first"), "first");

    QProcess second;
    ASSERT_TRUE(startProbe(second));
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 3) << "the second copy did not give way";
    EXPECT_EQ(waitForLine(first, "raised"), "raised normal");

    first.kill();
    first.waitForFinished(5000);
    ASSERT_TRUE(QFileInfo::exists(SingleInstance(Dir()).LockPath()));

    QProcess third;
    ASSERT_TRUE(startProbe(third));
    EXPECT_EQ(waitForLine(third, "first"), "first") << "a crashed copy blocks start-up";
    third.kill();
    third.waitForFinished(5000);
}

TEST(ConverterAppTest, ProgramFolderBecomesCurrent) {
    const QString before = QDir::currentPath();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    CConverterApp app(elsewhere.path());
    EXPECT_TRUE(app.SetAppFolderAsCurrent());
    EXPECT_EQ(app.AppFolder(), QCoreApplication::applicationDirPath());
    EXPECT_EQ(QDir::currentPath(), QDir(QCoreApplication::applicationDirPath()).absolutePath());
    QDir::setCurrent(before);
}
