/*
 * Tests how a batch finds its inputs and splits them into shards. ReadInputList turns the bytes of
 * a list into paths or a refusal. CollectInputs resolves named files and folders against a base
 * folder into SourceFiles and gives a reason for each skipped path. RejectedInputsMessage reports
 * the skipped paths, and StablePathHash with InShard splits files over shards. The InputFolder
 * fixture gives each test a fresh temporary folder to build files in and reads results back
 * relative to it.
 */
#include "batch/BatchInputs.h"
#include "tempoutputs/OutputRecord.h"
#include "tests/common/TableCase.h"
#include "tests/common/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <map>
#include <ostream>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Each test gets its own temporary folder. SetUp stops the test at once if that folder could not
// be made.
class InputFolder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString Path(const QString& relative) const { return m_dir.filePath(relative); }
    // Makes an empty file, creating its missing parent folders first so that a nested path such as
    // "music/sub/b.flac" can be made in one call.
    void Touch(const QString& relative) {
        QDir().mkpath(QFileInfo(Path(relative)).path());
        QFile file(Path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Turns the collected paths back into paths relative to the test folder, in the order
    // CollectInputs gave them, so the expectations do not depend on where the temporary folder is.
    QStringList Files(const CollectedInputs& collected) const {
        QStringList files;
        for (const SourceFile& file : collected.files) {
            files << QDir(m_dir.path()).relativeFilePath(file.path);
        }
        return files;
    }
    QTemporaryDir m_dir;
};

// In a line list, "\r\n" ends a line like "\n", and a line of only blanks is passed over. Spaces
// inside a name and at its ends are kept, and a last line without an ending still counts.
TEST(BatchInputs, AListPassesOverBlankLinesAndKeepsSpaces) {
    EXPECT_EQ(ReadInputList("a.wav\n\n  \r\n b c.flac \r\nlast").paths,
              (QList<QByteArray>{"a.wav", " b c.flac ", "last"}));
    EXPECT_TRUE(ReadInputList("\n\n").paths.isEmpty());
    // The length 13 is given because the literal holds NULs, which would end a QByteArray built
    // from a plain char pointer. With the second argument true, names end at NUL, and the empty
    // name between the final two NULs is dropped.
    EXPECT_EQ(ReadInputList(QByteArray("a b.wav\0 c\nd\0\0", 13), true).paths,
              (QList<QByteArray>{"a b.wav", " c\nd"}))
        << "NUL-ended names are taken as they are, new lines and all";
}

TEST(BatchInputs, AListThatCannotBeReadAsNamesIsRefused) {
    // A line list holding a NUL gives no paths at all, not the names around it.
    const InputList nul = ReadInputList(QByteArray("a.wav\0b.wav\0\n", 13));
    EXPECT_TRUE(nul.paths.isEmpty());
    EXPECT_TRUE(nul.error.contains("NUL")) << nul.error.toStdString();
    // The second line is PATH_MAX bytes long, too long for any path, so the whole list is refused
    // and the error names that line.
    const InputList huge = ReadInputList("ok.wav\n" + QByteArray(PATH_MAX, 'x') + "\n");
    EXPECT_TRUE(huge.paths.isEmpty());
    EXPECT_TRUE(huge.error.contains("line 2")) << huge.error.toStdString();
    EXPECT_LT(huge.error.size(), 200) << "the line is not echoed";
}

TEST_F(InputFolder, NonexistentPathsAreSkippedWithAReason) {
    // The base folder is the third argument, and relative names resolve against it.
    const CollectedInputs collected = CollectInputs({"missing.wav"}, false, m_dir.path());
    EXPECT_TRUE(collected.files.empty());
    ASSERT_EQ(collected.skipped.size(), 1u);
    EXPECT_EQ(collected.skipped[0].reason, "no such file or folder");
}

TEST_F(InputFolder, FoldersGiveSupportedFilesAndRecurseOnlyWhenAsked) {
    Touch("music/a.wav");
    Touch("music/notes.txt");
    Touch("music/sub/b.flac");
    // Without recursion only the folder's own supported files are taken: notes.txt is not a
    // supported kind, and sub is not entered.
    EXPECT_EQ(Files(CollectInputs({"music"}, false, m_dir.path())), QStringList{"music/a.wav"});
    // a.wav is reached both through the folder and by its own name, and it appears once.
    const CollectedInputs deep = CollectInputs({"music", "music/a.wav"}, true, m_dir.path());
    EXPECT_EQ(Files(deep), (QStringList{"music/a.wav", "music/sub/b.flac"}))
        << "a file reached twice is taken once";
    // root is the folder that was named, and spelled is the path as it was reached through that
    // name.
    EXPECT_EQ(deep.files[1].root, Path("music"));
    EXPECT_EQ(deep.files[1].spelled, "music/sub/b.flac");
}

TEST_F(InputFolder, EarlierOutputsInTheOutputFolderAreLeftOut) {
    Touch("music/a.wav");
    Touch("music/mp3/a.mp3");
    Touch("music/mp3/theirs.mp3");
    Touch("music/elsewhere.mp3");
    // Setting kOutputRecordAttribute marks a file as an earlier output. If setting it fails, the
    // test is skipped.
    for (const char* output : {"music/mp3/a.mp3", "music/elsewhere.mp3"}) {
        if (::setxattr(QFile::encodeName(Path(output)), kOutputRecordAttribute, "0a", 2, 0) != 0) {
            GTEST_SKIP() << "the temporary folder's file system keeps no extended attributes";
        }
    }
    // Fourth argument: the output folder. Only marked files inside it are left out.
    const QString out = Path("music/mp3") + "/";
    EXPECT_EQ(Files(CollectInputs({"music"}, true, m_dir.path(), out)),
              (QStringList{"music/a.wav", "music/elsewhere.mp3", "music/mp3/theirs.mp3"}))
        << "only this program's outputs, and only in the output folder, are left out";
    // A marked output that is also named on its own is taken, and it comes after the folder's
    // files.
    EXPECT_EQ(Files(CollectInputs({"music", "music/mp3/a.mp3"}, true, m_dir.path(), out)),
              (QStringList{"music/a.wav", "music/elsewhere.mp3", "music/mp3/theirs.mp3",
                           "music/mp3/a.mp3"}))
        << "a file named itself is taken";
}

TEST_F(InputFolder, SymlinkLoopsUnderRecursionEnd) {
    Touch("music/a.wav");
    // "loop" points at the parent of music and "self" at music itself. Following either would walk
    // the same folders forever.
    ASSERT_EQ(::symlink("..", Path("music/loop").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink(".", Path("music/self").toLocal8Bit().constData()), 0);
    const CollectedInputs collected = CollectInputs({"music"}, true, m_dir.path());
    EXPECT_EQ(Files(collected), QStringList{"music/a.wav"});
}

TEST_F(InputFolder, NamesThatAreNotTextAreSkippedWithAReason) {
    Touch("music/good.wav");
    // The byte 0xff cannot occur in UTF-8, so this name cannot be read as text.
    const QByteArray bad = QFile::encodeName(Path("music/")) + "bad\xff.wav";
    const int fd = ::creat(bad.constData(), 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const CollectedInputs collected = CollectInputs(
        {"music", QFile::encodeName(Path("music")) + "/bad\xff.wav"}, false, m_dir.path());
    EXPECT_EQ(Files(collected), QStringList{"music/good.wav"});
    // The bad name is met twice, once while listing the folder and once named directly, and each
    // gives its own skip entry.
    ASSERT_EQ(collected.skipped.size(), 2u) << "once from the folder, once named";
    for (const InputScan::Skipped& skipped : collected.skipped) {
        EXPECT_TRUE(skipped.reason.contains("not valid text")) << skipped.reason.toStdString();
    }
}

TEST_F(InputFolder, UnreadableFoldersAreSkippedWithAReason) {
    Touch("open/a.wav");
    Touch("closed/b.wav");
    // The test folder lets others read and enter it, so a process that is not its owner can reach
    // "open" and "closed".
    ASSERT_TRUE(QFile::setPermissions(
        m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ExeOther | QFileDevice::ReadOther));
    QFile::setPermissions(Path("open"), QFileDevice::ReadOther | QFileDevice::ExeOther |
                                            QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                            QFileDevice::WriteOwner);
    // "closed" gives rights to its owner only, so any process that is not its owner cannot list
    // it.
    QFile::setPermissions(Path("closed"),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
    const QString root = m_dir.path();
    // The lambda answers 0 only when exactly one file was taken and exactly one folder was skipped
    // for a permission reason. "ermission" matches the word with either a capital or a small first
    // letter.
    const int result = RunUnprivileged([&root] {
        const CollectedInputs collected = CollectInputs({"open", "closed"}, true, root);
        return (collected.files.size() == 1 && collected.skipped.size() == 1 &&
                collected.skipped[0].reason.contains("ermission"))
                   ? 0
                   : 1;
    });
    EXPECT_EQ(result, 0) << "the readable folder's file is taken, the other named with a reason";
}

TEST(BatchInputs, TheRejectedInputsStandBetweenTheMessagesOpeningAndClosing) {
    const std::vector<InputScan::Skipped> rejected = {{"/m/a.txt", "not an audio file"},
                                                      {"/m/b.wav", "no such file"}};
    EXPECT_EQ(RejectedInputsMessage("Add file(s) \r\n", rejected, "failed."),
              QString::fromUtf8("Add file(s) \r\n/m/a.txt \u2013 not an audio file,\r\n"
                                "/m/b.wav \u2013 no such file,\r\nfailed."));
}

TEST(BatchInputs, TheHashIsFixedByItsDefinition) {
    // Fixed values for "a" and the empty string make any change to StablePathHash's definition
    // fail here.
    EXPECT_EQ(StablePathHash("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(StablePathHash(""), 14695981039346656037ull);
}

// Over 400 names and 4 shards, InShard must claim each file for exactly one shard.
TEST(BatchInputs, EveryFileFallsInExactlyOneShard) {
    std::map<int, int> perShard;
    for (int i = 0; i < 400; ++i) {
        SourceFile file;
        file.spelled = QStringLiteral("music/track %1.flac").arg(i);
        int owners = 0;
        for (int shard = 0; shard < 4; ++shard) {
            if (InShard(file, Shard{shard, 4})) {
                ++owners;
                ++perShard[shard];
            }
        }
        EXPECT_EQ(owners, 1) << file.spelled.toStdString();
    }
    for (const auto& [shard, count] : perShard) {
        // A fair split would give about 100 files to each shard. More than 60 each rules out a
        // badly skewed split.
        EXPECT_GT(count, 60) << "shard " << shard << " gets a fair part";
    }
}

} // namespace
