/*
 * Pins down how output locations are checked and named. ValidateOutputFolder accepts only absolute
 * paths and makes every missing level. MakeUniqueOutputPath picks a free name by inserting (0),
 * (1) and so on before the last dot of the file name, and with reserve it creates the file at
 * once. A reservation attribute ties a held name to a running process, so a name left by a run
 * that is gone can be taken again. The name tests show which nine characters are removed from file
 * names and how a task name stays visible.
 */
#include "tasks/OutputPaths.h"
#include "tempoutputs/TempOutputFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The file is opened write-only, so an existing file is emptied before the content is written. The
// ASSERT only returns from this helper and does not end the calling test.
void Touch(const QString& path, const QByteArray& content = {}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

class OutputPathsTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    QString Path(const QString& relative) const { return m_dir.path() + "/" + relative; }
};

TEST_F(OutputPathsTest, CreatesEveryMissingLevel) {
    const QString folder = Path("New/Sub/Deeper");
    EXPECT_TRUE(ValidateOutputFolder(folder));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // Validation runs again on a folder that now exists, and a trailing slash must still be
    // accepted.
    EXPECT_TRUE(ValidateOutputFolder(folder + "/")) << "a trailing slash changes nothing";
    EXPECT_TRUE(ValidateOutputFolder(Path("Other/Level/")));
    EXPECT_TRUE(QFileInfo(Path("Other/Level")).isDir());
}

TEST_F(OutputPathsTest, HasNoPathLengthLimit) {
    QString folder = m_dir.path();
    // Each pass adds 26 characters, so the loop ends once the path holds 600 or more characters,
    // with more than twenty levels.
    while (folder.size() < 600) {
        folder += "/a-rather-long-folder-name";
    }
    EXPECT_TRUE(ValidateOutputFolder(folder));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(OutputPathsTest, RefusesWhatIsNoAbsoluteFolder) {
    // None of these is absolute: "./out" and "~/out" are not expanded, and the empty string is
    // refused.
    for (const QString& bad : {QString(), QString("music"), QString("INVALID FOLDER"),
                               QString("./out"), QString("~/out")}) {
        EXPECT_FALSE(ValidateOutputFolder(bad)) << bad.toStdString();
    }
    EXPECT_TRUE(ValidateOutputFolder("/")) << "the root alone is a folder";
}

TEST_F(OutputPathsTest, RefusesAPlainFileOrAFolderBelowOne) {
    Touch(Path("file.txt"));
    EXPECT_FALSE(ValidateOutputFolder(Path("file.txt")));
    EXPECT_FALSE(ValidateOutputFolder(Path("file.txt/sub")));
    // A path through an existing file is refused at any depth, and nothing is created below it.
    EXPECT_FALSE(ValidateOutputFolder(Path("file.txt/"))) << "a trailing slash makes no folder";
    EXPECT_FALSE(QFileInfo(Path("file.txt/sub")).exists());
}

TEST_F(OutputPathsTest, StopsWhereAFolderCannotBeMade) {
    // Nobody, root included, can make folders in /proc.
    EXPECT_FALSE(ValidateOutputFolder("/proc/kestrune-no-such/a/b"));
}

// Shows that numbering starts at (0), that a free name is returned unchanged, and that reserve is
// the only difference between picking a name and creating it.
TEST_F(OutputPathsTest, UniqueNameCountsFromZero) {
    QString path = Path("song.mp3");
    MakeUniqueOutputPath(path, false);
    EXPECT_EQ(path, Path("song.mp3")) << "a free name is kept";

    Touch(Path("song.mp3"));
    path = Path("song.mp3");
    MakeUniqueOutputPath(path, false);
    EXPECT_EQ(path, Path("song(0).mp3"));
    EXPECT_FALSE(QFile::exists(Path("song(0).mp3"))) << "without reserve nothing is created";

    Touch(Path("song(0).mp3"));
    path = Path("song.mp3");
    MakeUniqueOutputPath(path, true);
    EXPECT_EQ(path, Path("song(1).mp3"));
    // The reserved file is created empty; its size is checked on the next line.
    EXPECT_TRUE(QFile::exists(Path("song(1).mp3"))) << "with reserve the name is taken at once";
    EXPECT_EQ(QFileInfo(Path("song(1).mp3")).size(), 0);
}

TEST_F(OutputPathsTest, UniqueNameSplitsAtTheLastDotOfTheFileName) {
    ASSERT_TRUE(QDir().mkpath(Path("v1.2")));
    Touch(Path("v1.2/track"));
    Touch(Path("v1.2/a.tar.mp3"));
    QString noExtension = Path("v1.2/track");
    // A name with no dot after its last slash gets the number at its end; the dot in the folder
    // name "v1.2" is ignored.
    MakeUniqueOutputPath(noExtension, false);
    EXPECT_EQ(noExtension, Path("v1.2/track(0)"));
    QString twoDots = Path("v1.2/a.tar.mp3");
    MakeUniqueOutputPath(twoDots, false);
    // Only the last dot splits the name, so "a.tar" is kept whole as the stem.
    EXPECT_EQ(twoDots, Path("v1.2/a.tar(0).mp3"));
}

// A numbered form needs the same folder, stem and extension, with one or more ASCII digits in
// parentheses. Empty parentheses, mixed characters, non-ASCII digits, a different extension and
// the bare name are all refused.
TEST(OutputPaths, NumberedFormsOfAName) {
    EXPECT_TRUE(IsNumberedFormOf("/o/song(0).mp3", "/o/song.mp3"));
    EXPECT_TRUE(IsNumberedFormOf("/o/song(12).mp3", "/o/song.mp3"));
    EXPECT_TRUE(IsNumberedFormOf("/o/v1.2/track(3)", "/o/v1.2/track"));
    EXPECT_FALSE(IsNumberedFormOf("/o/song.mp3", "/o/song.mp3")) << "the name itself";
    EXPECT_FALSE(IsNumberedFormOf("/o/song().mp3", "/o/song.mp3"));
    EXPECT_FALSE(IsNumberedFormOf("/o/song(1a).mp3", "/o/song.mp3"));
    EXPECT_FALSE(IsNumberedFormOf("/o/song(\u0663).mp3", "/o/song.mp3")) << "ASCII digits only";
    EXPECT_FALSE(IsNumberedFormOf("/o/song(1).ogg", "/o/song.mp3"));
    EXPECT_FALSE(IsNumberedFormOf("", "/o/song.mp3"));
}

// What a run killed outright leaves holding a name does not push the next run's output to
// "name(0)"; a name a running program holds does.
TEST_F(OutputPathsTest, ANameHeldForARunThatIsGoneIsTakenAgain) {
    QString first = Path("song.mp3");
    // Reserving song.mp3 marks it as held by this still-running process.
    ASSERT_TRUE(MakeUniqueOutputPath(first, true));
    QString second = Path("song.mp3");
    ASSERT_TRUE(MakeUniqueOutputPath(second, true));
    EXPECT_EQ(second, Path("song(0).mp3")) << "this process, still running, holds song.mp3";

    // The same name held for a process of this machine that is gone.
    QFile boot("/proc/sys/kernel/random/boot_id");
    ASSERT_TRUE(boot.open(QIODevice::ReadOnly));
    // The mark is made of this machine's boot id, this process id and a trailing 1. The code under
    // test must read that as a run that is gone, even though this process is alive.
    const QByteArray mark = boot.readAll().trimmed() + " " + QByteArray::number(::getpid()) + " 1";
    if (::setxattr(QFile::encodeName(first), kReservationAttribute, mark.constData(),
                   size_t(mark.size()), 0) != 0) {
        // Without extended attributes there is no reservation mark to replace, so the case cannot
        // be tested here.
        GTEST_SKIP() << "the temporary folder's file system keeps no extended attributes";
    }
    QString third = Path("song.mp3");
    // The name is taken back rather than moved to the next numbered form.
    ASSERT_TRUE(MakeUniqueOutputPath(third, true));
    EXPECT_EQ(third, Path("song.mp3"));
}

TEST_F(OutputPathsTest, PathInAMissingFolderIsFreeAsItIs) {
    QString path = Path("missing/song.mp3");
    // A path in a missing folder is left unchanged, and even with reserve nothing is created
    // there.
    MakeUniqueOutputPath(path, true);
    EXPECT_EQ(path, Path("missing/song.mp3"));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(OutputPathsTest, GivesUpAfterTenThousandTakenNames) {
    Touch(Path("x.mp3"));
    // The bare name and x(0) to x(9999) all exist, so every candidate is taken.
    for (int n = 0; n < 10000; ++n) {
        Touch(Path(QStringLiteral("x(%1).mp3").arg(n)));
    }
    QString path = Path("x.mp3");
    MakeUniqueOutputPath(path, true);
    // After 10000 numbered tries the path is left at the last one tried, and nothing beyond it is
    // made.
    EXPECT_EQ(path, Path("x(9999).mp3"));
    EXPECT_FALSE(QFile::exists(Path("x(10000).mp3")));
}

TEST(OutputNameTest, AFileNamedOnlyWithForbiddenCharactersKeepsAVisibleTaskName) {
    EXPECT_EQ(TaskNameFromFileName(QStringLiteral("a:b")), "ab");
    // When every character is forbidden, each one becomes an underscore instead of leaving an
    // empty name; "a:b" keeps a letter, so it only loses the colon.
    EXPECT_EQ(TaskNameFromFileName(QStringLiteral("?:?")), "___");
    EXPECT_EQ(TaskNameFromFileName(QString()), "");
}

TEST(OutputNameTest, TheNineForbiddenCharactersAreRemovedAndNothingElse) {
    EXPECT_EQ(InvalidNameCharacters().size(), 9);
    EXPECT_EQ(RemoveInvalidNameCharacters(QStringLiteral("a\\b/c:d*e?f\"g<h>i|j")), "abcdefghij");
    // Spaces, brackets, quotes, dots and non-ASCII letters all pass through unchanged.
    EXPECT_EQ(RemoveInvalidNameCharacters(QStringLiteral("Track 01 - Ünïcode (live) [b], 'x'.y")),
              QStringLiteral("Track 01 - Ünïcode (live) [b], 'x'.y"));
    // Plain removal, unlike the task-name rule, may leave an empty string.
    EXPECT_EQ(RemoveInvalidNameCharacters(QStringLiteral("??")), "");
}

} // namespace
