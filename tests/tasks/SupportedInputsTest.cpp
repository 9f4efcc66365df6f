/*
 * Tests the input-file helpers. HasSupportedInputExtension judges a path by the text after its
 * last dot. SupportedInputExtensions and SupportedInputMimeTypes supply the lists, and the MIME
 * types are checked against Qt's MIME database. ScanInputs turns the paths it is given into a list
 * of files plus a list of skipped paths, each with a reason. The ScanInputsTest fixture builds
 * trees in a fresh temporary directory, and its Relative helper strips that directory so the
 * expected results read as short paths.
 */
#include "tasks/SupportedInputs.h"
#include "tests/common/TableCase.h"
#include "tests/common/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// One row of the table; name labels the generated test through PrintTo and CaseName, and supported
// is the expected answer for path.
struct ExtensionCase {
    const char* name;
    const char* path;
    bool supported;
    friend void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.name; }
};

class ExtensionTest : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionTest, Decides) {
    EXPECT_EQ(HasSupportedInputExtension(QString::fromUtf8(GetParam().path)), GetParam().supported);
}

// Only a dot in the file name after its last slash counts, and a leading dot does not. So
// "/music/a.mp3.txt" gives "txt" and fails, "/music.mp3/readme" has no extension, and
// "/music/.mp3" is a hidden name with no extension.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtensionTest,
    ::testing::Values(ExtensionCase{"Wav", "/music/a.wav", true},
                      ExtensionCase{"UpperCase", "/music/A.FLAC", true},
                      ExtensionCase{"Opus", "song.opus", true},
                      ExtensionCase{"LastDotCounts", "/music/a.mp3.txt", false},
                      ExtensionCase{"DotInFolderOnly", "/music.mp3/readme", false},
                      ExtensionCase{"HiddenFileWithoutExtension", "/music/.mp3", false},
                      ExtensionCase{"NoExtension", "/music/mp3", false},
                      ExtensionCase{"TrailingDot", "/music/a.", false}),
    CaseName());

// contains is used rather than equality, so the list may hold more extensions than these thirty.
TEST(SupportedInputExtensions, HoldTheOriginalListAndTheCommonContainers) {
    const QStringList& list = SupportedInputExtensions();
    for (const char* extension :
         {"wav", "mp3",  "mp2",  "ogg", "aac", "m4a", "mp4",  "wma",  "ac3",  "amr",
          "avi", "mpg",  "mpeg", "dat", "flv", "wmv", "flac", "opus", "aiff", "aif",
          "caf", "webm", "mka",  "mkv", "ape", "wv",  "au",   "3gp",  "mov",  "m4b"}) {
        EXPECT_TRUE(list.contains(QString::fromLatin1(extension))) << extension;
    }
    EXPECT_EQ(list.front(), "wav") << "the original types come first";
    QStringList unique = list;
    // removeDuplicates works on a copy, because list is a const reference, and returns how many
    // entries it dropped.
    EXPECT_EQ(unique.removeDuplicates(), 0);
}

// The desktop entry offers the program for these types, so each must be one the system knows
// for its extension: a typo would silently leave files out of "Open With".
TEST(SupportedInputMimeTypes, AreTheSystemsTypesForEachExtension) {
    const QMimeDatabase database;
    for (const QString& extension : SupportedInputExtensions()) {
        const QStringList types = SupportedInputMimeTypes(extension);
        QStringList known;
        // The base name "x." makes the database match on the extension alone; aliases are
        // collected too, so a type listed under an alias still counts as known.
        for (const QMimeType& type : database.mimeTypesForFileName("x." + extension)) {
            known << type.name() << type.aliases();
        }
        for (const QString& type : types) {
            EXPECT_TRUE(known.contains(type))
                << extension.toStdString() << " is not " << type.toStdString() << " but one of "
                << known.join(' ').toStdString();
        }
        // Checks both ways: the list is empty for an extension exactly when the system has no
        // audio or video type for it.
        EXPECT_TRUE(types.isEmpty() ==
                    known.filter(QRegularExpression("^(audio|video)/")).isEmpty())
            << extension.toStdString() << ": the system has audio or video types for it, the "
            << "list has " << types.join(' ').toStdString();
    }
    const QStringList all = SupportedInputMimeTypes();
    EXPECT_EQ(all.front(), "audio/x-wav");
    EXPECT_TRUE(all.contains("video/mp4") && all.contains("audio/flac"));
    EXPECT_EQ(QStringList(all).removeDuplicates(), 0);
}

class ScanInputsTest : public ::testing::Test {
protected:
    // Each test gets its own directory, which is deleted when the fixture is destroyed.
    QTemporaryDir m_dir;

    QString Path(const QString& relative) const { return m_dir.path() + "/" + relative; }
    void Touch(const QString& relative) {
        QDir().mkpath(QFileInfo(Path(relative)).path());
        QFile file(Path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
    }
    QStringList Relative(const QStringList& files) const {
        QStringList result;
        for (const QString& file : files) {
            // Example: with a directory path "/tmp/x" (6 characters), "/tmp/x/lib/a.mp3".mid(7)
            // gives "lib/a.FLAC"-style short paths, here "lib/a.mp3".
            result.push_back(file.mid(m_dir.path().size() + 1));
        }
        return result;
    }
};

TEST_F(ScanInputsTest, FilesStandAsGivenAndFoldersGiveTheirSupportedFilesInNameOrder) {
    Touch("lib/b.mp3");
    Touch("lib/a.FLAC");
    Touch("lib/notes.txt");
    Touch("lib/.hidden.mp3");
    Touch("lib/sub/c.ogg");
    Touch("given.txt");
    // A non-recursive scan: notes.txt, the hidden .hidden.mp3 and the subfolder's c.ogg are all
    // left out of lib. given.txt is kept, and a.FLAC sorts before b.mp3.
    const InputScan flat = ScanInputs({Path("given.txt"), Path("lib")}, false);
    EXPECT_EQ(Relative(flat.files), QStringList({"given.txt", "lib/a.FLAC", "lib/b.mp3"}))
        << "a file given by name is for the probe to judge; a folder's files are narrowed";
    EXPECT_TRUE(flat.skipped.empty());

    // The trailing slash in "lib/" must not produce doubled slashes, since Relative expects
    // "lib/a.FLAC".
    const InputScan deep = ScanInputs({Path("lib/")}, true);
    EXPECT_EQ(Relative(deep.files), QStringList({"lib/a.FLAC", "lib/b.mp3", "lib/sub/c.ogg"}));
}

TEST_F(ScanInputsTest, MissingPathsAreSkippedWithAReason) {
    const InputScan scan = ScanInputs({Path("nothing.mp3")}, false);
    EXPECT_TRUE(scan.files.isEmpty());
    ASSERT_EQ(scan.skipped.size(), 1u);
    EXPECT_EQ(scan.skipped[0].path, Path("nothing.mp3"));
    EXPECT_EQ(scan.skipped[0].reason, "no such file or folder");
}

TEST_F(ScanInputsTest, ALinkBackToAParentIsSearchedOnce) {
    Touch("lib/a.mp3");
    Touch("lib/sub/b.mp3");
    // lib/sub/loop points at lib. Both lib and lib/sub are also given directly, yet each file must
    // appear once.
    ASSERT_EQ(::symlink("..", QFile::encodeName(Path("lib/sub/loop")).constData()), 0);
    const InputScan scan = ScanInputs({Path("lib"), Path("lib/sub")}, true);
    EXPECT_EQ(Relative(scan.files), QStringList({"lib/a.mp3", "lib/sub/b.mp3"}));
}

TEST_F(ScanInputsTest, NamesThatAreNotTextAreSkippedNotMangled) {
    Touch("lib/good.mp3");
    const QByteArray bad = QFile::encodeName(Path("lib/")) + "bad\xff\xfe.mp3";
    // The raw POSIX open passes the name's bytes to the file system unchanged, with no conversion
    // through QString.
    const int fd = ::open(bad.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const InputScan scan = ScanInputs({Path("lib")}, false);
    EXPECT_EQ(Relative(scan.files), QStringList({"lib/good.mp3"}));
    ASSERT_EQ(scan.skipped.size(), 1u);
    EXPECT_TRUE(scan.skipped[0].reason.contains("encoding"));
}

TEST_F(ScanInputsTest, AnUnreadableFolderIsSkippedWithAReason) {
    Touch("locked/a.mp3");
    // Others get read and search rights on the parent so that a process of another user can reach
    // "locked". "locked" keeps only the owner's write bit, so its entries cannot be listed.
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadOther | QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(m_dir.path(), open));
    ASSERT_TRUE(QFile::setPermissions(Path("locked"), QFileDevice::WriteOwner));
    const QString locked = Path("locked");
    const int result = RunUnprivileged([&locked] {
        const InputScan scan = ScanInputs({locked}, true);
        // The lambda reports through its return value: 0 only when no files were found and
        // "locked" is the one skipped path.
        return scan.files.isEmpty() && scan.skipped.size() == 1 && scan.skipped[0].path == locked
                   ? 0
                   : 1;
    });
    EXPECT_EQ(result, 0) << "the folder's files were listed, or it was not named as skipped";
}

} // namespace
