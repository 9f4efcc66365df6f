/*
 * Tests SingleInstance, which lets one copy run per user and folder. The first copy to pass
 * CheckSingleInstance holds a lock file and listens on a local socket in the folder. Later copies
 * connect to it, hand over their files as InstanceMessage frames and learn whether the files were
 * taken. Most tests run several SingleInstance objects inside one process. Others start the
 * instance probe as separate processes, so that a later start can wait while the first copy
 * answers. Further cases cover stale locks and sockets, socket permissions, the fallback folder
 * under TMPDIR, and paths planted there by others.
 */
#include "mainwnd/SingleInstance.h"
#include "mainwnd/CConverterApp.h"
#include "mainwnd/InstanceMessage.h"
#include "tests/common/TableCase.h"
#include "tests/common/Unprivileged.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Each test gets a fresh temporary folder, so no test sees another's lock or socket.
class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    QString Dir() const { return m_dir.path(); }
};

// Sets an environment variable (a null value unsets it) and puts it back afterwards.
class ScopedEnv {
public:
    // Remembers both whether the variable was set and its old value, so that an unset variable is
    // unset again rather than left empty. A null QByteArray unsets the variable, while an empty
    // but non-null one sets it to empty.
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_saved(qgetenv(name)), m_wasSet(qEnvironmentVariableIsSet(name)) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    ScopedEnv(const char* name, const QString& value) : ScopedEnv(name, value.toLocal8Bit()) {}
    ~ScopedEnv() {
        if (m_wasSet) {
            qputenv(m_name, m_saved);
        } else {
            qunsetenv(m_name);
        }
    }
    // The class is not copyable, so each saved value is put back exactly once.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    QByteArray m_saved;
    bool m_wasSet;
};

// Leaves a socket file that nobody listens on, as a copy that crashed would.
void LeaveDeadSocket(const QString& path) {
    // Binding creates the socket file and closing the descriptor leaves it in place, so a later
    // connect finds the file but no listener. The ASSERTs here end only this helper, not the test.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The path must be strictly shorter than sun_path, so that the zeroed address keeps a
    // terminating zero.
    ASSERT_LT(static_cast<size_t>(name.size()), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, name.constData(), name.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::listen(fd, 1);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));
}

// The pid belonged to /bin/true, which has ended by the time the pid is returned. No process holds
// it unless the system has reused it.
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
    // Asking the same object a second time must keep the answer it already won.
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
    // wait runs the event loop, which is when the first copy gets to read what the second sent.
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
    // Both 300 ms waits are expected to time out: without a marked window, a request raises
    // nothing.
    EXPECT_FALSE(raised.wait(300));

    first.MarkInstanceWindow(&window);
    first.UnmarkInstanceWindow();
    SingleInstance late(Dir());
    EXPECT_FALSE(late.CheckSingleInstance());
    EXPECT_FALSE(raised.wait(300));
    EXPECT_TRUE(window.isMinimized());
}

TEST_F(SingleInstanceTest, SocketLeftByACrashDoesNotBlockStartUp) {
    // This object is used only to learn the socket path before any copy claims the folder.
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
    // The lock names a pid that has ended, on this host, so the next start may treat the lock as
    // stale and take it.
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
    // The socket path ends in "-" and the real uid, so for uid 1000 it ends in "-1000".
    EXPECT_TRUE(first.ServerPath().endsWith(QLatin1Char('-') + uid));
    EXPECT_TRUE(first.ServerPath().contains(QLatin1String(SingleInstance::kInstanceName)));
    const QFile::Permissions perms = QFileInfo(first.ServerPath()).permissions();
    // No group or other read or write bit may be set on the socket.
    EXPECT_FALSE(perms &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther))
        << "another user could reach the socket";
}

TEST_F(SingleInstanceTest, DefaultFolderIsTheUsersRuntimeFolder) {
    // SingleInstance takes XDG_RUNTIME_DIR as its default folder when it is set.
    ScopedEnv runtime("XDG_RUNTIME_DIR", Dir());
    SingleInstance instance;
    EXPECT_EQ(instance.Folder(), Dir());
    EXPECT_EQ(QFileInfo(instance.ServerPath()).absolutePath(), QDir(Dir()).absolutePath());
}

// Without a runtime folder of the user's own, the lock goes to a folder that start-up makes
// private in the temporary folder; one that someone else made, or that is a link, is refused,
// and the program still starts rather than let that someone keep the user from it.
class RuntimeFallbackTest : public SingleInstanceTest {
protected:
    // XDG_RUNTIME_DIR is unset and TMPDIR points at the test folder, so the fallback is created
    // inside Dir(). The optional members hold the ScopedEnvs until the fixture is destroyed, which
    // puts both variables back.
    void SetUp() override {
        m_runtime.emplace("XDG_RUNTIME_DIR", QByteArray());
        m_tmp.emplace("TMPDIR", Dir().toLocal8Bit());
    }
    QString Fallback() const {
        // For example, with euid 1000 this is Dir()/kestrune-mp3-converter-1000.
        return Dir() + QStringLiteral("/kestrune-mp3-converter-%1").arg(::geteuid());
    }
    static struct stat Stat(const QString& path) {
        // lstat does not follow links, so a planted link is seen as a link and not as the folder
        // it points to.
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return info;
    }
    std::optional<ScopedEnv> m_runtime;
    std::optional<ScopedEnv> m_tmp;
};

TEST_F(RuntimeFallbackTest, APrivateFolderOfTheUsersOwnIsMade) {
    SingleInstance first;
    ASSERT_EQ(first.Folder(), Fallback());
    const struct stat info = Stat(Fallback());
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Masking with 07777 keeps the setuid, setgid and sticky bits, so the mode must be exactly
    // 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_TRUE(first.CheckSingleInstance());
    EXPECT_TRUE(QFileInfo::exists(first.LockPath()));
    SingleInstance second;
    EXPECT_FALSE(second.CheckSingleInstance()) << "two copies share the fallback";
}

TEST_F(RuntimeFallbackTest, TheUsersOwnFolderLeftOpenIsClosedFirst) {
    ASSERT_TRUE(QDir().mkdir(Fallback()));
    // A folder that already belongs to this user but is open to everyone must be narrowed to 0700,
    // not refused.
    ASSERT_EQ(::chmod(QFile::encodeName(Fallback()).constData(), 0777), 0);
    SingleInstance first;
    EXPECT_EQ(first.Folder(), Fallback());
    EXPECT_EQ(Stat(Fallback()).st_mode & 07777, 0700u);
}

TEST_F(RuntimeFallbackTest, ARuntimeFolderOthersCanEnterIsPassedOver) {
    QTemporaryDir open;
    // Mode 0755 lets other users enter the folder, so it is passed over in favour of the fallback.
    // The exact problem text is checked too.
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0755), 0);
    ScopedEnv runtime("XDG_RUNTIME_DIR", open.path().toLocal8Bit());
    SingleInstance first;
    EXPECT_EQ(first.Folder(), Fallback());
    EXPECT_EQ(SingleInstance::PrivateFolderProblem(open.path()),
              QStringLiteral("other users can enter %1").arg(open.path()));
}

struct PlantedFolderCase {
    const char* name;
    bool needsRoot;
    // Makes the fallback path into something that is not the user's private folder.
    std::function<void(const QString& fallback, const QString& elsewhere)> plant;
    const char* problem;
    friend void PrintTo(const PlantedFolderCase& c, std::ostream* os) { *os << c.name; }
};

class PlantedFallbackTest : public RuntimeFallbackTest,
                            public ::testing::WithParamInterface<PlantedFolderCase> {};

TEST_P(PlantedFallbackTest, IsRefusedAndTheProgramStillStarts) {
    if (GetParam().needsRoot && ::geteuid() != 0) {
        GTEST_SKIP() << "planting a folder as another user needs the superuser";
    }
    QTemporaryDir elsewhere;
    // plant runs after the fixture's SetUp, so Fallback() already points inside the test folder.
    GetParam().plant(Fallback(), elsewhere.path());
    QString problem;
    // A refused fallback gives an empty folder and a problem text containing the case's words.
    EXPECT_TRUE(SingleInstance::DefaultRuntimeFolder(&problem).isEmpty());
    EXPECT_TRUE(problem.contains(QLatin1String(GetParam().problem))) << problem.toStdString();

    SingleInstance first;
    EXPECT_TRUE(first.Folder().isEmpty());
    // Even with no usable folder, the check still reports a first copy.
    EXPECT_TRUE(first.CheckSingleInstance()) << "the planted folder kept the program from starting";
    // Nothing may be created at the planted path, nor inside the folder a link would lead to.
    EXPECT_TRUE(QDir(Fallback()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_TRUE(
        QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedFallbackTest,
    ::testing::Values(
        PlantedFolderCase{
            "MadeByAnotherUser", true,
            [](const QString& fallback, const QString&) {
                ASSERT_TRUE(QDir().mkdir(fallback));
                ASSERT_EQ(::chmod(QFile::encodeName(fallback).constData(), 0700), 0);
                // The folder is handed to uid and gid 65534, which differ from the superuser
                // running the test, so it belongs to another user.
                ASSERT_EQ(::chown(QFile::encodeName(fallback).constData(), 65534, 65534), 0);
            },
            "belongs to another user"},
        PlantedFolderCase{"ALinkToAnotherFolder", false,
                          [](const QString& fallback, const QString& elsewhere) {
                              // The fallback becomes a symbolic link to an empty folder elsewhere.
                              ASSERT_TRUE(QFile::link(elsewhere, fallback));
                          },
                          "is a link"},
        PlantedFolderCase{"AFile", false,
                          [](const QString& fallback, const QString&) {
                              QFile file(fallback);
                              ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                          },
                          "not a folder"}),
    CaseName());

// A lock that another user holds in the folder is no reason for this user's program not to
// start: it is not this user's lock.
TEST_F(SingleInstanceTest, ALockHeldByAnotherUserIsNotOurs) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "planting a lock as another user needs the superuser";
    }
    SingleInstance probe(Dir());
    QLockFile planted(probe.LockPath());
    ASSERT_TRUE(planted.tryLock(0));
    {
        SingleInstance ours(Dir());
        EXPECT_FALSE(ours.CheckSingleInstance()) << "a live lock of this user's must still hold";
    }
    // Once the lock file belongs to another uid, it is no longer this user's lock. The next start
    // must replace it with one owned by the effective uid, and that new lock must then hold
    // against a second copy.
    ASSERT_EQ(::chown(QFile::encodeName(probe.LockPath()).constData(), 65534, 65534), 0);
    SingleInstance first(Dir());
    EXPECT_TRUE(first.CheckSingleInstance());
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(first.LockPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid()) << "the lock is now this user's";
    SingleInstance second(Dir());
    EXPECT_FALSE(second.CheckSingleInstance());
}

// A first copy in this process (marked window, warnings caught) and later starts as separate
// processes, so that a later start can wait for the answer while this process answers.
class HandOverTest : public SingleInstanceTest {
protected:
    // The first copy claims the folder, shows its window and marks it before any test sends
    // anything. Warnings are collected from here until TearDown puts the previous handler back.
    void SetUp() override {
        ASSERT_TRUE(m_first.CheckSingleInstance());
        m_window.show();
        m_first.MarkInstanceWindow(&m_window);
        s_warnings.clear();
        m_previousHandler = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type == QtWarningMsg) {
                    s_warnings << text;
                }
            });
    }
    void TearDown() override { qInstallMessageHandler(m_previousHandler); }

    // Runs a later start with these files; its exit code, the event loop running meanwhile.
    int LaterStart(const QStringList& files) {
        // Returns the probe's exit code: 3 when the first copy took the files and 4 when it did
        // not. It returns -1 if the probe never started and -2 if it is still running after 1500
        // waits of 10 ms, about 15 s. qWait keeps this process's event loop running, so the first
        // copy can answer while the probe waits.
        QProcess later;
        later.setProgram(QStringLiteral(INSTANCE_PROBE_PATH));
        later.setArguments(QStringList{Dir()} + files);
        later.start();
        if (!later.waitForStarted(5000)) {
            return -1;
        }
        for (int i = 0; i < 1500 && later.state() != QProcess::NotRunning; ++i) {
            QTest::qWait(10);
        }
        return later.state() == QProcess::NotRunning ? later.exitCode() : -2;
    }

    // Sends raw bytes as a later start would, and runs the event loop, with the connection
    // open, until this copy has dealt with them as handled() tells.
    void SendRaw(const QByteArray& bytes, const std::function<bool()>& handled) {
        // The socket stays open until handled() is true or 10 s pass, so the first copy reads the
        // bytes from a live connection.
        QLocalSocket socket;
        socket.connectToServer(m_first.ServerPath());
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        ASSERT_TRUE(socket.waitForBytesWritten(2000));
        EXPECT_TRUE(QTest::qWaitFor(handled, 10000)) << "the request was not dealt with";
    }

    static bool Warned(const char* words) {
        return std::any_of(s_warnings.begin(), s_warnings.end(),
                           [words](const QString& w) { return w.contains(QLatin1String(words)); });
    }

    // m_dir, in the base class, is built first, so Dir() is already valid here.
    SingleInstance m_first{Dir()};
    QWidget m_window;
    QtMessageHandler m_previousHandler = nullptr;
    static inline QStringList s_warnings;
};

TEST_F(HandOverTest, ALaterStartsFilesReachTheWindow) {
    QSignalSpy received(&m_first, &SingleInstance::FilesReceived);
    const QStringList files{"/music/a b.mp3", QStringLiteral("/musik/H\u00f6rbuch.flac")};
    // Exit code 3 means the probe learned that its files were taken.
    EXPECT_EQ(LaterStart(files), 3) << "the later start did not see its files taken";
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.front().front().toStringList(), files);
}

TEST_F(HandOverTest, FilesAreRefusedWhenNoWindowCanTakeThem) {
    QSignalSpy received(&m_first, &SingleInstance::FilesReceived);
    m_first.UnmarkInstanceWindow();
    // Without a marked window, the files are refused: the probe exits with 4, no signal fires, and
    // a warning names the reason.
    EXPECT_EQ(LaterStart({"/music/a.mp3"}), 4) << "the later start must learn they were not added";
    EXPECT_EQ(received.count(), 0);
    EXPECT_TRUE(Warned("no window is open")) << s_warnings.join('\n').toStdString();
}

TEST_F(HandOverTest, MalformedRequestsAreDroppedAndLoggedAndTheFirstCopyGoesOn) {
    QSignalSpy received(&m_first, &SingleInstance::FilesReceived);
    // The three requests are an old "raise" line, a header declaring 0x7FFFFFFF payload bytes, and
    // a valid frame whose path is turned relative. "/ok.mp3" and "ok.mp3/" are both 7 bytes long,
    // so the framing stays intact and only the path check fails.
    const QList<QByteArray> malformed{
        QByteArray("raise\n"),
        QByteArray("KMC1\x7f\xff\xff\xff") + QByteArray(64, 'x'),
        InstanceMessage::EncodeFrames({"/ok.mp3"})[0].replace("/ok.mp3", "ok.mp3/"),
    };
    for (const QByteArray& bytes : malformed) {
        s_warnings.clear();
        SendRaw(bytes, [] { return Warned("dropped a malformed request"); });
        EXPECT_TRUE(Warned("dropped a malformed request")) << bytes.toStdString();
    }
    EXPECT_EQ(received.count(), 0);
    // A good frame sent after the malformed ones shows the first copy is still listening.
    SendRaw(InstanceMessage::EncodeFrames({"/still/listening.mp3"})[0],
            [&received] { return received.count() > 0; });
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.front().front().toStringList(), QStringList{"/still/listening.mp3"});
}

TEST_F(HandOverTest, AnotherUserCannotHandFilesOver) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "connecting as another user needs the superuser";
    }
    QSignalSpy received(&m_first, &SingleInstance::FilesReceived);
    // Opened only for this test: the socket is normally private to its user.
    ASSERT_EQ(::chmod(QFile::encodeName(Dir()).constData(), 0777), 0);
    // The folder and socket are opened up so that another uid can reach the socket at all. The
    // folder is closed again right after the attempt.
    ASSERT_EQ(::chmod(QFile::encodeName(m_first.ServerPath()).constData(), 0777), 0);
    const QByteArray path = QFile::encodeName(m_first.ServerPath());
    const QByteArray frame = InstanceMessage::EncodeFrames({"/etc/shadow"})[0];
    // The lambda's result tells what happened: 0 means the whole frame was sent, 1 that the
    // connect failed, 2 that the send fell short. MSG_NOSIGNAL turns a closed peer into a send
    // error rather than SIGPIPE.
    const int connected = RunUnprivileged([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), path.size());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            return 1;
        }
        return ::send(fd, frame.constData(), frame.size(), MSG_NOSIGNAL) == frame.size() ? 0 : 2;
    });
    ::chmod(QFile::encodeName(Dir()).constData(), 0700);
    ASSERT_EQ(connected, 0) << "the test could not reach the socket as another user";
    // The refusal is logged once the request has been looked at.
    EXPECT_TRUE(QTest::qWaitFor([] { return Warned("another user"); }, 10000));
    // Pending events are processed so that a FilesReceived signal still in the queue would be
    // counted before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(received.count(), 0);
    EXPECT_TRUE(Warned("another user")) << s_warnings.join('\n').toStdString();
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
    // Reads lines for up to 100 rounds of 100 ms and returns the first line that starts with
    // prefix. Otherwise it returns a "timed out" text with the last line seen, which fails the
    // comparison and shows that line.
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
    // The probe prints the window's state from inside the RaiseRequested handler, so "normal"
    // means the minimised window had already been restored when the signal came.
    EXPECT_EQ(waitForLine(first, "raised"), "raised normal");

    // kill stops the first probe without any clean-up, so its lock file must still exist for the
    // third start to take over.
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
    // The app is given the temporary folder, yet both AppFolder() and the new current folder must
    // be the executable's folder, applicationDirPath().
    CConverterApp app(elsewhere.path());
    EXPECT_TRUE(app.SetAppFolderAsCurrent());
    EXPECT_EQ(app.AppFolder(), QCoreApplication::applicationDirPath());
    EXPECT_EQ(QDir::currentPath(), QDir(QCoreApplication::applicationDirPath()).absolutePath());
    QDir::setCurrent(before);
}
