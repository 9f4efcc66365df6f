/*
 * Tests ResolveProgramPaths, which decides from the application's folder where the engine,
 * language folder and layout file live. It also tests ResolveInputArguments, which turns
 * command-line arguments into absolute local paths or refusals. The fixture builds layouts inside
 * a temporary folder and places an empty engine at data/Converter, executable unless told
 * otherwise. The resolver's choice then depends only on which engines exist and can run. Argument
 * cases form a table run by one parameterized test; each expects either exactly one path or
 * exactly one refusal.
 */
#include "tasks/ProgramPaths.h"
#include "tasks/InputArguments.h"
#include "tests/common/TableCase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A prefix laid out as an install leaves it, and a program folder as the build tree is.
class ProgramPathsTest : public ::testing::Test {
protected:
    QTemporaryDir m_root;

    // cleanPath folds ".." and duplicate slashes, so expected paths compare equal to the
    // resolver's cleaned results.
    QString Path(const QString& relative) const {
        return QDir::cleanPath(m_root.path() + "/" + relative);
    }
    // ASSERT inside a void helper only leaves the helper on failure, and the calling test carries
    // on.
    void PlaceEngine(const QString& folder, bool executable = true) {
        ASSERT_TRUE(QDir().mkpath(Path(folder) + "/data"));
        QFile engine(Path(folder) + "/data/Converter");
        ASSERT_TRUE(engine.open(QIODevice::WriteOnly));
        engine.close();
        if (executable) {
            // Only the owner's execute bit is added. A file without it counts as no engine, as the
            // last ProgramPaths test relies on.
            engine.setPermissions(engine.permissions() | QFile::ExeOwner);
        }
    }
};

TEST_F(ProgramPathsTest, AProgramFolderHoldsEverythingBesideTheApplication) {
    PlaceEngine("portable");
    // With an engine inside the folder itself, the copy is portable and every path sits under that
    // folder.
    const ProgramPaths paths = ResolveProgramPaths(Path("portable"));
    EXPECT_FALSE(paths.installed);
    EXPECT_EQ(paths.programFolder, Path("portable"));
    EXPECT_EQ(paths.enginePath, Path("portable/data/Converter"));
    EXPECT_EQ(paths.languageFolder, Path("portable/Language"));
    EXPECT_EQ(paths.layoutFile, Path("portable/layout.ini"));
}

TEST_F(ProgramPathsTest, AnInstalledCopyFindsItsFilesUnderItsOwnPrefix) {
    // The prefix is wherever the files were put: nothing depends on /usr.
    const InstalledLayout& layout = ConfiguredInstalledLayout();
    // Uses the build's configured layout, whose folders are given relative to bin.
    const QString bin = Path("prefix/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString program = QDir::cleanPath(bin + "/" + layout.programFolder);
    // Guards that the configured program folder stays inside the prefix; otherwise PlaceEngine
    // would write outside the temporary root.
    ASSERT_TRUE(program.startsWith(Path("prefix") + "/")) << program.toStdString();
    // mid drops the root path and its slash, turning the absolute folder into the relative one
    // that PlaceEngine expects.
    PlaceEngine(program.mid(m_root.path().size() + 1));

    const ProgramPaths paths = ResolveProgramPaths(bin);
    EXPECT_TRUE(paths.installed);
    EXPECT_EQ(paths.programFolder, program);
    EXPECT_EQ(paths.enginePath, program + "/data/Converter");
    const QString data = QDir::cleanPath(bin + "/" + layout.dataFolder);
    EXPECT_TRUE(data.startsWith(Path("prefix/share/"))) << data.toStdString();
    EXPECT_EQ(paths.languageFolder, data + "/Language");
    EXPECT_EQ(paths.layoutFile, data + "/layout.ini");
}

TEST_F(ProgramPathsTest, AnEngineBesideTheApplicationWinsOverAnInstalledOne) {
    // An explicit layout, so these cases do not depend on the configured one.
    const InstalledLayout layout{"../lib/x", "../share/x"};
    PlaceEngine("prefix/bin");
    PlaceEngine("prefix/lib/x");
    // With engines both beside the application and in the installed folder, the one beside the
    // application is chosen.
    EXPECT_EQ(ResolveProgramPaths(Path("prefix/bin"), layout).programFolder, Path("prefix/bin"));
}

TEST_F(ProgramPathsTest, WithoutAnyEngineTheApplicationsFolderIsThePlaceToReportIt) {
    const InstalledLayout layout{"../lib/x", "../share/x"};
    ASSERT_TRUE(QDir().mkpath(Path("prefix/bin")));
    PlaceEngine("prefix/lib/x", false); // there, but not a program
    const ProgramPaths paths = ResolveProgramPaths(Path("prefix/bin"), layout);
    // The non-executable installed engine does not count. The engine path then points beside the
    // application, though no file exists there.
    EXPECT_FALSE(paths.installed);
    EXPECT_EQ(paths.enginePath, Path("prefix/bin/data/Converter"));
}

struct ArgumentCase {
    const char* name;
    QByteArray argument;
    const char* path;   // expected, relative ones against /work/here; null when refused
    const char* reason; // a word the refusal gives
    friend void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }
};

class InputArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(InputArgumentTest, BecomesAnAbsoluteLocalPathOrIsRefused) {
    const ArgumentCase& c = GetParam();
    // Relative arguments resolve against /work/here.
    const InputArguments result = ResolveInputArguments({c.argument}, "/work/here");
    if (c.path) {
        ASSERT_EQ(result.paths, QStringList{QString::fromUtf8(c.path)});
        EXPECT_TRUE(result.refused.empty());
    } else {
        EXPECT_TRUE(result.paths.isEmpty()) << result.paths.join(' ').toStdString();
        ASSERT_EQ(result.refused.size(), 1u);
        // Each refusal's reason must contain the case's word.
        EXPECT_TRUE(result.refused[0].reason.contains(QLatin1String(c.reason)))
            << result.refused[0].reason.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InputArgumentTest,
    ::testing::Values(
        ArgumentCase{"Absolute", "/music/a.mp3", "/music/a.mp3", nullptr},
        ArgumentCase{"RelativeToWhereTheCommandRan", "a b.flac", "/work/here/a b.flac", nullptr},
        ArgumentCase{"RelativeFolder", "sub/dir", "/work/here/sub/dir", nullptr},
        ArgumentCase{"ColonIsNoScheme", "a:b.mp3", "/work/here/a:b.mp3", nullptr},
        ArgumentCase{"FileUrl", "file:///music/a%20b.mp3", "/music/a b.mp3", nullptr},
        ArgumentCase{"FileUrlOfThisHost", "file://localhost/m/a.mp3", "/m/a.mp3", nullptr},
        ArgumentCase{"Utf8Name", "/musik/Hörbuch.mp3", "/musik/Hörbuch.mp3", nullptr},
        ArgumentCase{"WebUrl", "https://example.com/a.mp3", nullptr, "only files on this computer"},
        ArgumentCase{"FileUrlOfAnotherHost", "file://server/a.mp3", nullptr, "only files"},
        ArgumentCase{"SmbUrl", "smb://server/share/a.mp3", nullptr, "only files"},
        ArgumentCase{"NotText", QByteArray("/m/\xff\xfe.mp3"), nullptr, "not valid text"},
        ArgumentCase{"Empty", QByteArray(""), nullptr, "empty"}),
    CaseName());

TEST(InputArguments, KeepTheOrderGivenAndReportEachRefusal) {
    // Accepted paths keep their argument order, and each bad argument (here a web URL and an empty
    // one) adds one refusal.
    const InputArguments result =
        ResolveInputArguments({"b.mp3", "http://x/y", "/a.wav", "", "c.ogg"}, "/w");
    EXPECT_EQ(result.paths, (QStringList{"/w/b.mp3", "/a.wav", "/w/c.ogg"}));
    ASSERT_EQ(result.refused.size(), 2u);
    // A refusal records the argument as it was given, not a resolved path.
    EXPECT_EQ(result.refused[0].path, "http://x/y");
}

} // namespace
