/*
 * Checks the output-naming helpers and the output planner through table cases and single tests.
 * SafeNamePart cleans one path part, ExpandPattern and PatternError handle tag patterns,
 * ParseProbeTags reads tags from a probe description, and MirroredFolder keeps an input's
 * subfolders. PlanOutputs fills each PlanItem's output path and task name, asking a callback what
 * holds each candidate name on disk, and JudgeNameHolder gives that answer from the real file.
 * OutputLooksComplete and OutputPathProblem judge a finished output and a path before anything is
 * written.
 */
#include "batch/OutputNaming.h"
#include "batch/OutputPlan.h"
#include "tempoutputs/OutputRecord.h"
#include "tests/common/TableCase.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <ostream>
#include <set>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

struct SafePartCase {
    const char* name;
    QString text;
    QString expected;
    friend void PrintTo(const SafePartCase& c, std::ostream* os) { *os << c.name; }
};

class SafePart : public ::testing::TestWithParam<SafePartCase> {};

TEST_P(SafePart, CanOnlyNameAnEntryInsideItsFolder) {
    // Each case maps one raw text to the name part it must become.
    EXPECT_EQ(SafeNamePart(GetParam().text), GetParam().expected);
}

// Leading dots, dashes and spaces are dropped, along with slashes and control characters, while
// dots inside are kept. "../../etc" becomes "etc", and ".." alone becomes empty.
INSTANTIATE_TEST_SUITE_P(Cli, SafePart,
                         ::testing::Values(SafePartCase{"Plain", "Abbey Road", "Abbey Road"},
                                           SafePartCase{"ParentFolders", "../../etc", "etc"},
                                           SafePartCase{"OnlyDots", "..", ""},
                                           SafePartCase{"Slashes", "AC/DC", "ACDC"},
                                           SafePartCase{"ControlCharacters",
                                                        QString("a\nb\tc\x7f"
                                                                "d"),
                                                        "abcd"},
                                           SafePartCase{"LeadingDash", "-rf name", "rf name"},
                                           SafePartCase{"LeadingDotHidden", ".hidden", "hidden"},
                                           SafePartCase{"SpacesTrimmed", "  x  ", "x"},
                                           SafePartCase{"InnerDotsKept", "a..b.c", "a..b.c"}),
                         CaseName());

// 200 copies of é make 400 UTF-8 bytes. 127 characters make 254 bytes; 128 would make 256, over
// the 255 limit.
TEST(OutputNaming, PartsAreCutToWholeCharactersWithin255Bytes) {
    const QString text = QString(200, QChar(0x00E9)); // two bytes each in UTF-8
    const QString part = SafeNamePart(text);
    EXPECT_LE(part.toUtf8().size(), 255);
    EXPECT_EQ(part.size(), 127) << "a character is never split";
    EXPECT_EQ(QString::fromUtf8(part.toUtf8()), part);
    // 70 four-byte characters make 280 bytes. The cut keeps 63 of them, 252 bytes, since 64 would
    // make 256.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB5").repeated(70); // four bytes each
    EXPECT_EQ(SafeNamePart(emoji).toUtf8().size(), 252);
}

// track "3/12" shows as "03" in the Full case, and date "1965-01-02" supplies {year} as 1965.
const QMap<QString, QString> kTags{{"artist", "Nina"}, {"album", "Live"},      {"title", "Intro"},
                                   {"track", "3/12"},  {"date", "1965-01-02"}, {"genre", "Jazz"}};

struct PatternCase {
    const char* name;
    QString pattern;
    QMap<QString, QString> tags;
    QString expected;
    friend void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }
};

class Pattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(Pattern, ExpandsIntoSafeParts) {
    // "song" is the file's own name, which stands in for {name} and for parts that come out empty.
    EXPECT_EQ(ExpandPattern(GetParam().pattern, GetParam().tags, "song", 4), GetParam().expected);
}

// A copy of kTags with one value replaced, so each case changes just the tag under test.
QMap<QString, QString> With(const QString& key, const QString& value) {
    QMap<QString, QString> tags = kTags;
    tags[key] = value;
    return tags;
}

// Tag values are cleaned like name parts. A title of only dots falls back to "song" for that part,
// and empty pieces between slashes are dropped.
INSTANTIATE_TEST_SUITE_P(
    Cli, Pattern,
    ::testing::Values(
        PatternCase{"Full", "{artist}/{album}/{track} {title}", kTags, "Nina/Live/03 Intro"},
        PatternCase{"YearAndGenre", "{genre}/{year} {name}", kTags, "Jazz/1965 song"},
        PatternCase{"MissingTagFallsBackToName", "{artist}/{album}/{title}", With("album", ""),
                    "song"},
        PatternCase{"ArtistEscapingTheFolder", "{artist}/{title}", With("artist", "../../etc"),
                    "etc/Intro"},
        PatternCase{"ArtistOnlySlashesLeavesNoFolder", "{artist}/{title}", With("artist", "//"),
                    "Intro"},
        PatternCase{"TitleOfDotsFallsBackToName", "{artist}/{title}", With("title", ".."),
                    "Nina/song"},
        PatternCase{"TitleWithNewline", "{title}", With("title", "a\nb"), "ab"},
        PatternCase{"LeadingDashTitle", "{title}", With("title", "--help"), "help"},
        PatternCase{"EmptyPiecesDropped", "/{artist}//{title}/", kTags, "Nina/Intro"}),
    CaseName());

TEST(OutputNaming, PatternErrorsNameTheProblem) {
    // A pattern using only known tags gives no error.
    EXPECT_FALSE(PatternError("{artist}/{album}/{track} {title} {name} {year} {disc}"));
    // An unknown tag is named in the message, and an unmatched brace on either side is reported as
    // a brace problem.
    EXPECT_TRUE(PatternError("{artst}")->contains("{artst}"));
    EXPECT_TRUE(PatternError("{artist")->contains("brace"));
    EXPECT_TRUE(PatternError("artist}")->contains("brace"));
}

TEST(OutputNaming, TagsAreReadFromTheDescriptionOnly) {
    // Only "key: value" lines under Metadata count. The key is matched without case ("ARTIST"),
    // the value keeps any later colons, and the first value of a key wins.
    const QString description = "Input #0, mp3:\n"
                                "  Duration: 00:00:03.00, start: 0.000000, bitrate: 128 kb/s\n"
                                "  Stream #0:0: Audio: mp3, 44100 Hz, stereo\n"
                                "  Metadata:\n"
                                "    ARTIST: Nina: Live\n"
                                "    title: Intro\n"
                                "    artist: second value ignored\n";
    const QMap<QString, QString> tags = ParseProbeTags(description);
    EXPECT_EQ(tags.value("artist"), "Nina: Live");
    EXPECT_EQ(tags.value("title"), "Intro");
    // Two tags: the Duration and Stream lines give none, and the repeated artist adds nothing.
    EXPECT_EQ(tags.size(), 2);
}

TEST(OutputNaming, MirroredFolderStaysBelowItsRoot) {
    // Gives the input's folder relative to its root, with a trailing slash. A root with or without
    // a trailing slash works the same.
    EXPECT_EQ(MirroredFolder("/m/rock/live/a.wav", "/m"), "rock/live/");
    EXPECT_EQ(MirroredFolder("/m/a.wav", "/m/"), "");
    // A path outside its root gives no folder. Folder parts are cleaned like name parts, so
    // "-x/.y" becomes "x/y/".
    EXPECT_EQ(MirroredFolder("/other/a.wav", "/m"), "") << "outside its root: no folder";
    EXPECT_EQ(MirroredFolder("/m/-x/.y/a.wav", "/m"), "x/y/");
}

// The root defaults to "/in", the folder that most of the planner tests' inputs lie below.
PlanItem Item(const QString& path, const QString& root = "/in") {
    PlanItem item;
    item.source.path = path;
    item.source.root = root;
    return item;
}

struct CollisionCase {
    const char* name;
    ExistingOutput existing;
    std::map<QString, NameHolder> onDisk;
    QStringList expectedOutputs;
    QStringList expectedTaskNames;
    // The name the first input's output would have had, when a file moved it.
    QString passedOver;
    friend void PrintTo(const CollisionCase& c, std::ostream* os) { *os << c.name; }
};

class Collision : public ::testing::TestWithParam<CollisionCase> {};

TEST_P(Collision, TwoInputsNeverShareAnOutput) {
    // a/x.wav and b/x.flac both want x.mp3, and x(0).ogg wants x(0).mp3, the name the second would
    // get. Among themselves they end up as x, x(0) and x(0)(0).
    std::vector<PlanItem> items{Item("/in/a/x.wav"), Item("/in/b/x.flac"), Item("/in/x(0).ogg")};
    PlanSettings settings;
    settings.outputFolder = "/out/";
    settings.extension = ".mp3";
    settings.existing = GetParam().existing;
    const auto& onDisk = GetParam().onDisk;
    // The callback answers from the case's onDisk map, and any name not in it holds nothing.
    PlanOutputs(items, settings, [&onDisk](const QString& path, const PlanItem&) {
        const auto found = onDisk.find(path);
        return found == onDisk.end() ? NameHolder::Nothing : found->second;
    });
    // passedOver records the name the first input gave up because of a file on disk; it stays
    // empty when nothing moved it.
    EXPECT_EQ(items[0].passedOver, GetParam().passedOver);
    QStringList outputs;
    QStringList names;
    for (const PlanItem& item : items) {
        outputs << item.outputPath;
        names << item.taskName;
    }
    EXPECT_EQ(outputs, GetParam().expectedOutputs);
    EXPECT_EQ(names, GetParam().expectedTaskNames);
}

// Only the first input's name ever meets a file on disk. In Skip, a Foreign file at x and another
// at x(1) push it to x(2), because x(0) is already held by an input of the run.
INSTANTIATE_TEST_SUITE_P(
    Cli, Collision,
    ::testing::Values(
        CollisionCase{"Overwrite",
                      ExistingOutput::Overwrite,
                      {{"/out/x.mp3", NameHolder::Foreign}},
                      {"/out/x.mp3", "/out/x(0).mp3", "/out/x(0)(0).mp3"},
                      {"x", "x(0)", "x(0)(0)"},
                      {}},
        // The names the run's inputs share are settled first, so a file on disk moves only
        // the output it is in the way of, onto a name no other input of the run has.
        CollisionCase{"IncrementNumbersPastWhatIsOnDisk",
                      ExistingOutput::Increment,
                      {{"/out/x.mp3", NameHolder::OursCurrent}},
                      {"/out/x(1).mp3", "/out/x(0).mp3", "/out/x(0)(0).mp3"},
                      {"x(1)", "x(0)", "x(0)(0)"},
                      "/out/x.mp3"},
        CollisionCase{"Skip",
                      ExistingOutput::Skip,
                      {},
                      {"/out/x.mp3", "/out/x(0).mp3", "/out/x(0)(0).mp3"},
                      {"x", "x(0)", "x(0)(0)"},
                      {}},
        CollisionCase{
            "SkipKeepsOrReplacesItsOwnOutput",
            ExistingOutput::Skip,
            {{"/out/x.mp3", NameHolder::OursCurrent}, {"/out/x(0).mp3", NameHolder::OursStale}},
            {"/out/x.mp3", "/out/x(0).mp3", "/out/x(0)(0).mp3"},
            {"x", "x(0)", "x(0)(0)"},
            {}},
        CollisionCase{"SkipLeavesAFileItDidNotWrite",
                      ExistingOutput::Skip,
                      {{"/out/x.mp3", NameHolder::Foreign}, {"/out/x(1).mp3", NameHolder::Foreign}},
                      {"/out/x(2).mp3", "/out/x(0).mp3", "/out/x(0)(0).mp3"},
                      {"x(2)", "x(0)", "x(0)(0)"},
                      "/out/x.mp3"},
        CollisionCase{"OverwriteNeverReplacesAnInput",
                      ExistingOutput::Overwrite,
                      {{"/out/x.mp3", NameHolder::Input}, {"/out/x(0).mp3", NameHolder::Foreign}},
                      {"/out/x(1).mp3", "/out/x(0).mp3", "/out/x(0)(0).mp3"},
                      {"x(1)", "x(0)", "x(0)(0)"},
                      "/out/x.mp3"}),
    CaseName());

TEST(BatchPlan, KeepStructureMirrorsBelowTheOutputFolder) {
    // Mirroring keeps rock/live below the output folder. /elsewhere/b.wav lies outside its default
    // root "/in" and so goes straight into /out.
    std::vector<PlanItem> items{Item("/in/rock/live/a.wav"), Item("/elsewhere/b.wav")};
    PlanSettings settings;
    settings.outputFolder = "/out/";
    settings.extension = ".ogg";
    settings.keepStructure = true;
    const auto nothing = [](const QString&, const PlanItem&) { return NameHolder::Nothing; };
    PlanOutputs(items, settings, nothing);
    EXPECT_EQ(items[0].outputPath, "/out/rock/live/a.ogg");
    EXPECT_EQ(items[1].outputPath, "/out/b.ogg");
}

TEST(BatchPlan, FromSeveralRootsEachOutputLiesBelowItsRootsName) {
    // Two sources with distinct roots make rootInStructure true, so each output sits below its
    // root's last folder name. /x/d1/sub/a.wav lands in /out/d1/sub beside the first d1's output.
    std::vector<PlanItem> items{Item("/d1/a.wav", "/d1"), Item("/d2/a.wav", "/d2"),
                                Item("/x/d1/sub/a.wav", "/x/d1")};
    PlanSettings settings;
    settings.outputFolder = "/out/";
    settings.extension = ".mp3";
    settings.keepStructure = true;
    settings.rootInStructure = RootsOf({items[0].source, items[1].source}).size() > 1;
    PlanOutputs(items, settings,
                [](const QString&, const PlanItem&) { return NameHolder::Nothing; });
    EXPECT_EQ(items[0].outputPath, "/out/d1/a.mp3");
    EXPECT_EQ(items[1].outputPath, "/out/d2/a.mp3");
    EXPECT_EQ(items[2].outputPath, "/out/d1/sub/a.mp3");
}

// Shards plan every input of the run but look at the disk only for their own: each gives
// every input the name the others give it, whatever lies on disk.
TEST(BatchPlan, EveryShardGivesEachInputTheSameName) {
    // Six inputs all named song.wav. Shard 0 runs the even ones and shard 1 the odd ones, and both
    // plan all six in Skip mode.
    const auto plan = [](int shard, const std::set<QString>& onDisk) {
        std::vector<PlanItem> items;
        for (int i = 0; i < 6; ++i) {
            PlanItem item = Item(QStringLiteral("/in/%1/song.wav").arg(i));
            item.runs = i % 2 == shard;
            items.push_back(item);
        }
        PlanSettings settings;
        settings.outputFolder = "/out/";
        settings.extension = ".mp3";
        settings.existing = ExistingOutput::Skip;
        PlanOutputs(items, settings, [&onDisk](const QString& path, const PlanItem& item) {
            EXPECT_TRUE(item.runs) << "the disk is looked at for this shard's inputs only";
            return onDisk.count(path) ? NameHolder::Foreign : NameHolder::Nothing;
        });
        std::map<QString, QString> names;
        for (const PlanItem& item : items) {
            if (item.runs) {
                names[item.source.path] = item.outputPath;
            }
        }
        return names;
    };
    // The first shard sees an empty disk. The second then sees the first's outputs as Foreign
    // files and must still give its inputs the same names.
    const std::map<QString, QString> first = plan(0, {});
    // The second shard starts once the first has written its outputs.
    std::set<QString> written;
    for (const auto& [source, output] : first) {
        written.insert(output);
    }
    std::map<QString, QString> all = first;
    all.merge(plan(1, written));
    std::set<QString> outputs;
    for (const auto& [source, output] : all) {
        outputs.insert(output);
    }
    EXPECT_EQ(all.size(), 6u);
    EXPECT_EQ(outputs.size(), 6u) << "no two inputs share an output";
    // /in/1 keeps song(0).mp3, the name it gets in the order of all six inputs, rather than being
    // pushed along by shard 0's files.
    EXPECT_EQ(all["/in/1/song.wav"], "/out/song(0).mp3");
}

TEST(BatchPlan, ACompleteOutputIsWithinASecondOfTheConversion) {
    // An output 59 seconds long for a 60-second conversion counts as complete, and one of 30 does
    // not. An unreadable output never counts, and an expected length of 0 means unknown, which
    // passes.
    EXPECT_TRUE(OutputLooksComplete(true, 59, 60));
    EXPECT_FALSE(OutputLooksComplete(true, 30, 60)) << "cut short";
    EXPECT_FALSE(OutputLooksComplete(false, 0, 60)) << "unreadable";
    EXPECT_TRUE(OutputLooksComplete(true, 12, 0)) << "length unknown";
}

// What lies at a name, judged from the disk: only this program's own output for the same input
// and settings counts as its own; inputs, whatever name reaches them, never do.
TEST(BatchPlan, TheHolderOfANameIsJudgedFromTheFileItself) {
    // Sets up one file of each kind: the input, a stranger's file, an output carrying both
    // attributes, a hard link to the input, a link to the output and a link to nothing.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto path = [&dir](const char* name) { return dir.filePath(QLatin1String(name)); };
    const auto write = [](const QString& file, const QByteArray& content) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
    };
    write(path("src.wav"), "source audio");
    write(path("foreign.mp3"), "a file a person put here");
    write(path("ours.mp3"), "an output");
    ASSERT_EQ(::link(QFile::encodeName(path("src.wav")), QFile::encodeName(path("hard.mp3"))), 0);
    ASSERT_EQ(::symlink("ours.mp3", QFile::encodeName(path("link.mp3"))), 0);
    ASSERT_EQ(::symlink("nowhere.mp3", QFile::encodeName(path("dangling.mp3"))), 0);
    struct stat source {};
    ASSERT_EQ(::stat(QFile::encodeName(path("src.wav")), &source), 0);
    const std::string state = SourceStateText(source);
    const std::string record = "0123abcd";
    // Writes the record attribute first. If the file system refuses it, the test is skipped rather
    // than failed.
    if (::setxattr(QFile::encodeName(path("ours.mp3")), kOutputRecordAttribute, record.data(),
                   record.size(), 0) != 0) {
        GTEST_SKIP() << "the temporary folder's file system keeps no extended attributes";
    }
    // The source-state text comes from stat of src.wav. This is what lets a later change to
    // src.wav mark the output as stale.
    ASSERT_EQ(::setxattr(QFile::encodeName(path("ours.mp3")), kSourceStateAttribute, state.data(),
                         state.size(), 0),
              0);
    // A hard link shares the input's identity, so hard.mp3 is judged as the Input under another
    // name.
    const std::set<FileIdentity> inputs{*IdentityOf(path("src.wav"))};
    // By default, expects the same record that was written to ours.mp3.
    const auto holder = [&](const char* name, const QByteArray& expected = "0123abcd") {
        return JudgeNameHolder(path(name), expected, path("src.wav"), inputs);
    };
    EXPECT_EQ(holder("missing.mp3"), NameHolder::Nothing);
    EXPECT_EQ(holder("src.wav"), NameHolder::Input);
    EXPECT_EQ(holder("hard.mp3"), NameHolder::Input) << "the input under another name";
    EXPECT_EQ(holder("foreign.mp3"), NameHolder::Foreign);
    EXPECT_EQ(holder("ours.mp3"), NameHolder::OursCurrent);
    EXPECT_EQ(holder("ours.mp3", "0123abce"), NameHolder::Foreign) << "other settings or input";
    EXPECT_EQ(holder("link.mp3"), NameHolder::Foreign) << "a link is never taken for an output";
    EXPECT_EQ(holder("dangling.mp3"), NameHolder::Foreign);
    // Rewriting src.wav changes its state, so ours.mp3 no longer matches it and becomes OursStale.
    write(path("src.wav"), "the source, changed since");
    EXPECT_EQ(holder("ours.mp3"), NameHolder::OursStale);
}

TEST(BatchPlan, APathNoFileCanHaveIsToldBeforeAnyFolderIsMade) {
    // A name part of 256 bytes is refused. 251 letters plus ".mp3" make 255 bytes, which is
    // allowed.
    EXPECT_FALSE(OutputPathProblem("/out/artist/album/title.mp3"));
    const QString longName = QString(256, QLatin1Char('n'));
    EXPECT_TRUE(OutputPathProblem("/out/" + longName + "/title.mp3")->contains("256 bytes"));
    EXPECT_FALSE(OutputPathProblem("/out/" + QString(251, QLatin1Char('n')) + ".mp3"));
    QString deep = "/out";
    // Appends 201-character parts until the path reaches PATH_MAX, so the path is too long while
    // every part stays short.
    while (deep.size() < PATH_MAX) {
        deep += "/" + QString(200, QLatin1Char('d'));
    }
    EXPECT_TRUE(OutputPathProblem(deep + "/a.mp3")->contains("the output path is too long"));
    // Bytes, not characters: 128 two-byte letters are 256 bytes.
    EXPECT_TRUE(OutputPathProblem("/out/" + QString(128, QChar(0x00e9)) + "/a.mp3"));
}

} // namespace
