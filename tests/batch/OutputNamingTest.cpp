#include "batch/OutputNaming.h"
#include "batch/OutputPlan.h"
#include "tests/common/TableCase.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>

namespace {

struct SafePartCase {
    const char* name;
    QString text;
    QString expected;
    friend void PrintTo(const SafePartCase& c, std::ostream* os) { *os << c.name; }
};

class SafePart : public ::testing::TestWithParam<SafePartCase> {};

TEST_P(SafePart, CanOnlyNameAnEntryInsideItsFolder) {
    EXPECT_EQ(SafeNamePart(GetParam().text), GetParam().expected);
}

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

TEST(OutputNaming, PartsAreCutToWholeCharactersWithin255Bytes) {
    const QString text = QString(200, QChar(0x00E9)); // two bytes each in UTF-8
    const QString part = SafeNamePart(text);
    EXPECT_LE(part.toUtf8().size(), 255);
    EXPECT_EQ(part.size(), 127) << "a character is never split";
    EXPECT_EQ(QString::fromUtf8(part.toUtf8()), part);
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB5").repeated(70); // four bytes each
    EXPECT_EQ(SafeNamePart(emoji).toUtf8().size(), 252);
}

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
    EXPECT_EQ(ExpandPattern(GetParam().pattern, GetParam().tags, "song", 4), GetParam().expected);
}

QMap<QString, QString> With(const QString& key, const QString& value) {
    QMap<QString, QString> tags = kTags;
    tags[key] = value;
    return tags;
}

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
    EXPECT_FALSE(PatternError("{artist}/{album}/{track} {title} {name} {year} {disc}"));
    EXPECT_TRUE(PatternError("{artst}")->contains("{artst}"));
    EXPECT_TRUE(PatternError("{artist")->contains("brace"));
    EXPECT_TRUE(PatternError("artist}")->contains("brace"));
}

TEST(OutputNaming, TagsAreReadFromTheDescriptionOnly) {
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
    EXPECT_EQ(tags.size(), 2);
}

TEST(OutputNaming, MirroredFolderStaysBelowItsRoot) {
    EXPECT_EQ(MirroredFolder("/m/rock/live/a.wav", "/m"), "rock/live/");
    EXPECT_EQ(MirroredFolder("/m/a.wav", "/m/"), "");
    EXPECT_EQ(MirroredFolder("/other/a.wav", "/m"), "") << "outside its root: no folder";
    EXPECT_EQ(MirroredFolder("/m/-x/.y/a.wav", "/m"), "x/y/");
}

PlanItem Item(const QString& path, const QString& root = "/in") {
    PlanItem item;
    item.source.path = path;
    item.source.root = root;
    return item;
}

struct CollisionCase {
    const char* name;
    ExistingOutput existing;
    std::set<QString> onDisk;
    QStringList expectedOutputs;
    QStringList expectedTaskNames;
    friend void PrintTo(const CollisionCase& c, std::ostream* os) { *os << c.name; }
};

class Collision : public ::testing::TestWithParam<CollisionCase> {};

TEST_P(Collision, TwoInputsNeverShareAnOutput) {
    std::vector<PlanItem> items{Item("/in/a/x.wav"), Item("/in/b/x.flac"), Item("/in/x(0).ogg")};
    PlanSettings settings;
    settings.outputFolder = "/out/";
    settings.extension = ".mp3";
    settings.existing = GetParam().existing;
    PlanOutputs(items, settings,
                [this](const QString& path) { return GetParam().onDisk.count(path) != 0; });
    QStringList outputs;
    QStringList names;
    for (const PlanItem& item : items) {
        outputs << item.outputPath;
        names << item.taskName;
    }
    EXPECT_EQ(outputs, GetParam().expectedOutputs);
    EXPECT_EQ(names, GetParam().expectedTaskNames);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Collision,
    ::testing::Values(CollisionCase{"Overwrite",
                                    ExistingOutput::Overwrite,
                                    {"/out/x.mp3"},
                                    {"/out/x.mp3", "/out/x(0).mp3", "/out/x(0)(0).mp3"},
                                    {"x", "x(0)", "x(0)(0)"}},
                      CollisionCase{"IncrementNumbersPastWhatIsOnDisk",
                                    ExistingOutput::Increment,
                                    {"/out/x.mp3"},
                                    {"/out/x(0).mp3", "/out/x(1).mp3", "/out/x(0)(0).mp3"},
                                    {"x(0)", "x(1)", "x(0)(0)"}},
                      CollisionCase{"Skip",
                                    ExistingOutput::Skip,
                                    {},
                                    {"/out/x.mp3", "/out/x(0).mp3", "/out/x(0)(0).mp3"},
                                    {"x", "x(0)", "x(0)(0)"}}),
    CaseName());

TEST(BatchPlan, KeepStructureMirrorsBelowTheOutputFolder) {
    std::vector<PlanItem> items{Item("/in/rock/live/a.wav"), Item("/elsewhere/b.wav")};
    PlanSettings settings;
    settings.outputFolder = "/out/";
    settings.extension = ".ogg";
    settings.keepStructure = true;
    PlanOutputs(items, settings, [](const QString&) { return false; });
    EXPECT_EQ(items[0].outputPath, "/out/rock/live/a.ogg");
    EXPECT_EQ(items[1].outputPath, "/out/b.ogg");
}

TEST(BatchPlan, ACompleteOutputIsWithinASecondOfTheConversion) {
    EXPECT_TRUE(OutputLooksComplete(true, 59, 60));
    EXPECT_FALSE(OutputLooksComplete(true, 30, 60)) << "cut short";
    EXPECT_FALSE(OutputLooksComplete(false, 0, 60)) << "unreadable";
    EXPECT_TRUE(OutputLooksComplete(true, 12, 0)) << "length unknown";
}

} // namespace
