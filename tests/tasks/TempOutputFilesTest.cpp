/*
 * Tests how temporary output files are named, created, held and swept, and how empty reserved
 * files are cleared. A process holds its temporary file by an exclusive flock taken when the file
 * is created. A sweep removes only regular files of the exact name form that belong to this user
 * and that nobody holds. The kernel drops the lock when the holding process dies, so the file then
 * counts as an orphan. A reserved file carries an extended-attribute mark naming its maker. It is
 * removed only while it is empty and its maker is a finished run on this boot.
 */
#include "tempoutputs/TempOutputFiles.h"
#include "tempoutputs/UniqueFd.h"
#include "tests/common/TableCase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// name labels the case in test output through PrintTo, fileName is the input, and ours is the
// expected answer.
struct NameCase {
    const char* name;
    const char* fileName;
    bool ours;
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

class TempOutputNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(TempOutputNameTest, OnlyTheExactFormIsOurs) {
    EXPECT_EQ(IsTempOutputName(GetParam().fileName), GetParam().ours) << GetParam().fileName;
}

// Per these rows, a name passes only with a leading dot, "Converter-" in this case, exactly six
// ASCII letters or digits, and ".part" in lower case.
INSTANTIATE_TEST_SUITE_P(
    Table, TempOutputNameTest,
    ::testing::Values(NameCase{"Ours", ".Converter-Ab3xYz.part", true},
                      NameCase{"Digits", ".Converter-000000.part", true},
                      NameCase{"FiveLetters", ".Converter-Ab3xY.part", false},
                      NameCase{"SevenLetters", ".Converter-Ab3xYzz.part", false},
                      NameCase{"NotHidden", "Converter-Ab3xYz.part", false},
                      NameCase{"Punctuation", ".Converter-Ab3x-z.part", false},
                      NameCase{"MoreAfter", ".Converter-Ab3xYz.part.mp3", false},
                      NameCase{"OtherCase", ".converter-Ab3xYz.part", false},
                      NameCase{"OtherSuffix", ".Converter-Ab3xYz.PART", false},
                      NameCase{"NotAscii", ".Converter-Ab3x\xc3\xa9.part", false}),
    CaseName());

// A folder of its own for each test.
class TempOutputFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the Xs in place, so pattern holds the new folder's path afterwards.
        char pattern[] = "/tmp/temp-outputs-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string Path(const std::string& name) const { return m_folder + "/" + name; }
    void Plant(const std::string& name, const std::string& bytes = "half an output") const {
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before the next line runs.
        std::ofstream(Path(name)) << bytes;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder)) {
            names.push_back(entry.path().filename().string());
        }
        // Sorting keeps the comparisons with literal lists independent of directory order.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Locks the file the way an engine does, through a description of its own.
    UniqueFd HoldAsAnEngine(const std::string& name) const {
        // flock locks belong to an open file description, so this lock conflicts with the sweep's
        // own open of the same file. It lasts until the returned fd is destroyed.
        UniqueFd fd(::open(Path(name).c_str(), O_RDWR | O_CLOEXEC));
        EXPECT_TRUE(fd.Valid());
        EXPECT_EQ(::flock(fd.Get(), LOCK_EX | LOCK_NB), 0);
        return fd;
    }

    std::string m_folder;
};

TEST_F(TempOutputFolderTest, RemovesOnlyUnheldRegularFilesOfOurName) {
    Plant(".Converter-Orphan.part");
    Plant(".Converter-Live01.part");
    // live must stay in scope past the sweep, or its lock goes and the file becomes an orphan.
    const UniqueFd live = HoldAsAnEngine(".Converter-Live01.part");
    Plant(".Converter-Orphan.part.bak");
    Plant("Converter-Orphan.part");
    Plant("song.mp3");
    Plant(".Converter-Empty0.part", "");
    // A link named like ours must neither be followed nor removed, and its target is not ours.
    Plant("target.mp3", "someone's file");
    fs::create_symlink(Path("target.mp3"), Path(".Converter-Link01.part"));
    fs::create_directory(Path(".Converter-Folder.part"));
    // The link, the folder and the fifo have our name form but are not regular files, so they must
    // survive.
    ASSERT_EQ(::mkfifo(Path(".Converter-Fifo01.part").c_str(), 0600), 0);

    // The count of 2 is Orphan and Empty0; an empty file is still an orphan.
    EXPECT_EQ(SweepOrphanedTempOutputs(m_folder), 2);
    EXPECT_EQ(Names(),
              (std::vector<std::string>{".Converter-Fifo01.part", ".Converter-Folder.part",
                                        ".Converter-Link01.part", ".Converter-Live01.part",
                                        ".Converter-Orphan.part.bak", "Converter-Orphan.part",
                                        "song.mp3", "target.mp3"}));
    // The target's bytes being unchanged shows the link was not followed.
    std::ifstream target(Path("target.mp3"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "someone's file");
}

TEST_F(TempOutputFolderTest, AnotherUsersFileIsNotOurs) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs the superuser";
    }
    Plant(".Converter-Theirs.part");
    // Any owner other than the current user would do; handing a file to another user needs root,
    // hence the skip above.
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chown(Path(".Converter-Theirs.part").c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(SweepOrphanedTempOutputs(m_folder), 0);
    EXPECT_TRUE(fs::exists(Path(".Converter-Theirs.part")));
}

TEST_F(TempOutputFolderTest, AnUnreadableFolderIsLeftAlone) {
    // A missing path and a plain file are both swept as zero removals, without an error.
    EXPECT_EQ(SweepOrphanedTempOutputs(Path("missing")), 0);
    Plant("plain-file");
    EXPECT_EQ(SweepOrphanedTempOutputs(Path("plain-file")), 0);
}

TEST_F(TempOutputFolderTest, CreatesALockedFileOfOurName) {
    const UniqueFd folder(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string name;
    const UniqueFd fd(CreateLockedTempOutput(folder.Get(), name));
    ASSERT_TRUE(fd.Valid()) << std::strerror(errno);
    EXPECT_TRUE(IsTempOutputName(name)) << name;
    struct stat info {};
    ASSERT_EQ(::fstat(fd.Get(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Without close-on-exec, a child of an engine would inherit the descriptor and keep the lock
    // after the engine dies.
    EXPECT_NE(::fcntl(fd.Get(), F_GETFD) & FD_CLOEXEC, 0)
        << "an engine's children must not hold it";
    const UniqueFd other(::open(Path(name).c_str(), O_RDONLY));
    // A fresh description fails to lock because the returned fd already holds the lock.
    EXPECT_NE(::flock(other.Get(), LOCK_EX | LOCK_NB), 0) << "the new file is not locked";
    EXPECT_EQ(SweepOrphanedTempOutputs(m_folder), 0);
    EXPECT_TRUE(fs::exists(Path(name)));
}

// The lock dies with the process, however it dies: that is what makes an orphan.
TEST_F(TempOutputFolderTest, AFileOfAKilledProcessBecomesAnOrphan) {
    int ready[2];
    // The pipe makes the parent wait until the child has created and locked its file before
    // sweeping.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const int folder = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY);
        std::string name;
        const char ok = CreateLockedTempOutput(folder, name) >= 0 ? 'y' : 'n';
        // The byte reports success or failure; the child then keeps its lock in pause until it is
        // killed.
        [[maybe_unused]] auto n = ::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char ok = 0;
    // read blocks until the child has written its single byte.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(ok, 'y');
    EXPECT_EQ(SweepOrphanedTempOutputs(m_folder), 0) << "the file of a live process was removed";
    EXPECT_EQ(Names().size(), 1u);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Only after waitpid has the dead child's lock surely gone, so the same file now counts and is
    // removed.
    EXPECT_EQ(SweepOrphanedTempOutputs(m_folder), 1);
    EXPECT_TRUE(Names().empty());
}

// Creating and sweeping at the same moment: a file handed over by CreateLockedTempOutput is
// never removed by a sweep, and everything is swept once nobody holds it.
TEST_F(TempOutputFolderTest, ASweepNeverRemovesAFileJustCreated) {
    const UniqueFd folder(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // done stops the sweeper, and sweeps counts the passes it has finished.
    std::atomic<bool> done{false};
    std::atomic<int> sweeps{0};
    std::thread sweeper([&] {
        while (!done.load()) {
            SweepOrphanedTempOutputs(folder.Get());
            ++sweeps;
        }
    });
    std::vector<UniqueFd> held;
    int lost = 0;
    for (int i = 0; i < 300; ++i) {
        std::string name;
        UniqueFd fd(CreateLockedTempOutput(folder.Get(), name));
        ASSERT_TRUE(fd.Valid()) << std::strerror(errno);
        // Orphans for the sweeper to race against.
        if (i % 3 == 0) {
            // Letters repeat every 26 rounds, so some names are planted again; "Plant" plus one
            // letter is six characters, a valid orphan name.
            Plant(".Converter-Plant" + std::string(1, char('a' + i % 26)) + ".part");
        }
        struct stat byName {};
        struct stat byFd {};
        // If a sweep had removed the file, the name would be missing, or a later file could reuse
        // it under another inode.
        if (::stat(Path(name).c_str(), &byName) != 0 || ::fstat(fd.Get(), &byFd) != 0 ||
            byName.st_ino != byFd.st_ino) {
            ++lost;
        }
        held.push_back(std::move(fd));
    }
    // Two more sweeps end, so one has looked at every file while all of them were held.
    const int created = sweeps.load();
    // The deadline makes a stalled sweeper fail the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sweeps.load() < created + 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_GE(sweeps.load(), created + 2) << "the sweeper did not run";
    size_t present = 0;
    for (const std::string& name : Names()) {
        // Planted orphans are left out because whether they were swept yet depends on timing.
        present += IsTempOutputName(name) && name.find("Plant") == std::string::npos ? 1 : 0;
    }
    done = true;
    sweeper.join();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(present, held.size()) << "a held file was swept";
    // Closing every fd releases the locks, so the single sweep below must empty the folder.
    held.clear();
    SweepOrphanedTempOutputs(folder.Get());
    EXPECT_TRUE(Names().empty());
}

std::string ThisBoot() {
    // The kernel's boot id identifies the current boot and is part of a reservation mark.
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(file, id);
    return id;
}

// A name held by an empty file is free again only when what made the file is gone: a run of
// this machine that no longer runs. Anything else at the name stays.
TEST_F(TempOutputFolderTest, OnlyAReservationWhoseMakerIsGoneIsRemoved) {
    // The mark is set only when given, so an empty mark gives a file with no attribute at all.
    const auto reserve = [this](const std::string& name, const std::string& mark,
                                const std::string& bytes = "") {
        Plant(name, bytes);
        if (!mark.empty()) {
            EXPECT_EQ(
                ::setxattr(Path(name).c_str(), kReservationAttribute, mark.data(), mark.size(), 0),
                0);
        }
    };
    Plant("probe");
    // This probe skips the test where the folder's file system cannot store the attribute.
    if (::setxattr(Path("probe").c_str(), kReservationAttribute, "x", 1, 0) != 0) {
        GTEST_SKIP() << "the temporary folder's file system keeps no extended attributes";
    }
    fs::remove(Path("probe"));
    const std::string pid = std::to_string(::getpid());
    // The same process id with another start time: an earlier process that had this id.
    reserve("gone.mp3", ThisBoot() + " " + pid + " 1");
    reserve("gone-but-written.mp3", ThisBoot() + " " + pid + " 1", "audio");
    // A boot id other than this one means the maker cannot be judged, so the file stays.
    reserve("other-machine.mp3", "0d0e0a0d-0000-0000-0000-000000000000 " + pid + " 1");
    reserve("unmarked.mp3", "");
    reserve("garbled.mp3", "not a mark");
    // MarkReservation marks the live file with this process, which is still running.
    UniqueFd live(::open(Path("live.mp3").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    ASSERT_TRUE(MarkReservation(live.Get()));
    for (const char* name : {"gone.mp3", "gone-but-written.mp3", "other-machine.mp3",
                             "unmarked.mp3", "garbled.mp3", "live.mp3"}) {
        RemoveStaleReservation(Path(name));
    }
    // Only gone.mp3 is removed: it is empty and its maker is a finished run on this boot.
    EXPECT_EQ(Names(), (std::vector<std::string>{"garbled.mp3", "gone-but-written.mp3", "live.mp3",
                                                 "other-machine.mp3", "unmarked.mp3"}));
}

} // namespace
