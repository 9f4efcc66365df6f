/*
 * Tests how a conversion task becomes an engine command. In each table case a base MP3 task is
 * adjusted and its output path is reserved with overwrite on. BuildCommandLine must then produce
 * the exact display text, the separate argument list handed to the engine and the effective length
 * used to weigh progress, which RunLength must repeat. Further tests cover how ReserveOutputPath
 * numbers and reserves a free name when overwrite is off, and how the probe command quotes its
 * path.
 */
#include "tasks/EngineCommandLine.h"
#include "tasks/ConversionTask.h"
#include "tests/common/TableCase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every option string starts as "Auto", which the cases show keeps an option out of the command.
// Duration and Length are both 200, so by default the whole file is converted.
ConversionTask Mp3Task() {
    ConversionTask task;
    for (int i = 0; i < kOptionStringCount; ++i) {
        task.OptionString(i) = "Auto";
    }
    task.AudioBitRate = "128";
    task.AudioSampleRate = "48000";
    task.AudioChannel = "2";
    task.ConvParam = "-vn";
    task.Type = ".mp3";
    task.ProfileName = "MP3 - MPEG Layer-3 (*.mp3)";
    task.SourcePath = "/in/a.wav";
    task.OutputFolder = "/out/";
    task.Name = "a";
    task.Duration = 200;
    task.Length = 200;
    return task;
}

// One table row: adjust changes the base task, commandLine is the expected display text, arguments
// is the expected argument list without the program path, and effectiveLength is in seconds.
struct CommandLineCase {
    const char* name;
    void (*adjust)(ConversionTask&);
    const char* commandLine;
    QStringList arguments;
    double effectiveLength;

    // gtest prints the row name, so a failure names its case.
    friend void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }
};

class BuildCommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(BuildCommandLineTest, GivesTextArgumentsAndLength) {
    ConversionTask task = Mp3Task();
    GetParam().adjust(task);
    // With overwrite on, the output path is the plain folder, name and type, and nothing on disk
    // is created.
    ReserveOutputPath(task, true);
    BuildCommandLine(task);
    EXPECT_EQ(task.CommandLine, QString::fromUtf8(GetParam().commandLine));
    EXPECT_EQ(task.EngineArguments, GetParam().arguments);
    EXPECT_DOUBLE_EQ(task.EffectiveLength, GetParam().effectiveLength);
    EXPECT_DOUBLE_EQ(RunLength(task), GetParam().effectiveLength);
    EXPECT_EQ(task.OutputPath, task.OutputFolder + task.Name + task.Type);
}

// The expected texts quote the input and output paths and end with a space. The argument lists
// hold the same items unquoted, starting at -i. Only the exact word Auto leaves an option out, so
// lower-case auto is passed on as a value. A path containing quotes or a leading dash is still a
// single argument.
INSTANTIATE_TEST_SUITE_P(
    Table, BuildCommandLineTest,
    ::testing::Values(
        CommandLineCase{
            "Mp3Defaults",
            [](ConversionTask&) {},
            R"(./data/Converter -i "/in/a.wav" -vn -ar 48000 -ab 128k -ac 2 -y "/out/a.mp3" )",
            {"-i", "/in/a.wav", "-vn", "-ar", "48000", "-ab", "128k", "-ac", "2", "-y",
             "/out/a.mp3"},
            200},
        CommandLineCase{
            "NormalisedFlac",
            [](ConversionTask& task) {
                task.Type = ".flac";
                // A chained assignment sets all three audio options to Auto at once.
                task.AudioBitRate = task.AudioSampleRate = task.AudioChannel = "Auto";
                // A loudness target adds -loudness with its value and a fixed -truepeak -1, both
                // after ConvParam.
                task.LoudnessTarget = "-16";
            },
            R"(./data/Converter -i "/in/a.wav" -vn -loudness -16 -truepeak -1 -y "/out/a.flac" )",
            {"-i", "/in/a.wav", "-vn", "-loudness", "-16", "-truepeak", "-1", "-y", "/out/a.flac"},
            200},
        CommandLineCase{
            "ReplayGainWithLoudness",
            [](ConversionTask& task) {
                task.Type = ".ogg";
                task.AudioBitRate = task.AudioSampleRate = task.AudioChannel = "Auto";
                task.LoudnessTarget = "-18";
                // -replaygain comes after the loudness options.
                task.ReplayGain = true;
            },
            R"(./data/Converter -i "/in/a.wav" -vn -loudness -18 -truepeak -1 -replaygain -y "/out/a.ogg" )",
            {"-i", "/in/a.wav", "-vn", "-loudness", "-18", "-truepeak", "-1", "-replaygain", "-y",
             "/out/a.ogg"},
            200},
        CommandLineCase{"AllAuto",
                        [](ConversionTask& task) {
                            // With the three audio options on Auto, only ConvParam stands between
                            // the input and -y.
                            task.AudioBitRate = task.AudioSampleRate = task.AudioChannel = "Auto";
                        },
                        R"(./data/Converter -i "/in/a.wav" -vn -y "/out/a.mp3" )",
                        {"-i", "/in/a.wav", "-vn", "-y", "/out/a.mp3"},
                        200},
        CommandLineCase{
            "WmaWindow",
            [](ConversionTask& task) {
                // -acodec comes before -ar, -ab and -ac, and the bit rate gains a k suffix.
                task.AudioCodec = "wmav1";
                task.Type = ".wma";
                // A start and a length add -ss and -t after the audio options, and the 60-second
                // window becomes the effective length.
                task.StartTime = 30;
                task.Length = 60;
            },
            R"(./data/Converter -i "/in/a.wav" -vn -acodec wmav1 -ar 48000 -ab 128k -ac 2 -ss 30 -t 60 -y "/out/a.wma" )",
            {"-i", "/in/a.wav", "-vn", "-acodec", "wmav1", "-ar", "48000", "-ab", "128k", "-ac",
             "2", "-ss", "30", "-t", "60", "-y", "/out/a.wma"},
            60},
        CommandLineCase{
            "WindowPastTheEnd",
            [](ConversionTask& task) {
                // The window runs from 150 to 250 s, but the file lasts 200 s, so the effective
                // length is 200 - 150 = 50.
                task.StartTime = 150;
                task.Length = 100;
            },
            R"(./data/Converter -i "/in/a.wav" -vn -ar 48000 -ab 128k -ac 2 -ss 150 -t 100 -y "/out/a.mp3" )",
            {"-i", "/in/a.wav", "-vn", "-ar", "48000", "-ab", "128k", "-ac", "2", "-ss", "150",
             "-t", "100", "-y", "/out/a.mp3"},
            50},
        CommandLineCase{
            "StartPastTheEndWeighsNothing",
            [](ConversionTask& task) {
                // The start lies past the 200-second end, so the effective length is 0, while -ss
                // and -t are still passed on.
                task.StartTime = 250;
                task.Length = 100;
            },
            R"(./data/Converter -i "/in/a.wav" -vn -ar 48000 -ab 128k -ac 2 -ss 250 -t 100 -y "/out/a.mp3" )",
            {"-i", "/in/a.wav", "-vn", "-ar", "48000", "-ab", "128k", "-ac", "2", "-ss", "250",
             "-t", "100", "-y", "/out/a.mp3"},
            0},
        CommandLineCase{
            "LowerCaseAutoIsAValue",
            [](ConversionTask& task) { task.AudioSampleRate = "auto"; },
            R"(./data/Converter -i "/in/a.wav" -vn -ar auto -ab 128k -ac 2 -y "/out/a.mp3" )",
            {"-i", "/in/a.wav", "-vn", "-ar", "auto", "-ab", "128k", "-ac", "2", "-y",
             "/out/a.mp3"},
            200},
        CommandLineCase{"EmptyConvParamKeepsItsSpace",
                        [](ConversionTask& task) {
                            // An empty ConvParam still leaves both of its surrounding spaces in
                            // the text but adds no argument; empty audio options are left out just
                            // as Auto is.
                            task.ConvParam = "";
                            task.AudioBitRate = task.AudioSampleRate = task.AudioChannel = "";
                        },
                        R"(./data/Converter -i "/in/a.wav"  -y "/out/a.mp3" )",
                        {"-i", "/in/a.wav", "-y", "/out/a.mp3"},
                        200},
        CommandLineCase{
            "VideoOptionsInTheirOrderWithUnits",
            [](ConversionTask& task) {
                // Video options come in the order codec, size, bit rate with a k suffix, and frame
                // rate with fps. ConvParam splits on whitespace into three arguments, while the
                // text keeps its double space.
                task.VideoCodec = "mpeg4";
                task.VideoSize = "640x480";
                task.VideoBitRate = "800";
                task.VideoFrameRate = "25";
                task.AudioBitRate = task.AudioSampleRate = task.AudioChannel = "Auto";
                task.ConvParam = "-vn  -threads 2";
            },
            R"(./data/Converter -i "/in/a.wav" -vn  -threads 2 -vcodec mpeg4 -s 640x480 -b 800k -r 25fps -y "/out/a.mp3" )",
            {"-i", "/in/a.wav", "-vn", "-threads", "2", "-vcodec", "mpeg4", "-s", "640x480", "-b",
             "800k", "-r", "25fps", "-y", "/out/a.mp3"},
            200},
        CommandLineCase{
            "NoDurationLeavesTheLengthAlone",
            [](ConversionTask& task) {
                // With no duration, the effective length is 0 and no window options are added.
                task.Duration = 0;
                task.Length = 0;
            },
            R"(./data/Converter -i "/in/a.wav" -vn -ar 48000 -ab 128k -ac 2 -y "/out/a.mp3" )",
            {"-i", "/in/a.wav", "-vn", "-ar", "48000", "-ab", "128k", "-ac", "2", "-y",
             "/out/a.mp3"},
            0},
        CommandLineCase{
            "HostilePathStaysOneArgument",
            [](ConversionTask& task) { task.SourcePath = R"(/in/-y "x" -i.wav)"; },
            R"(./data/Converter -i "/in/-y "x" -i.wav" -vn -ar 48000 -ab 128k -ac 2 -y "/out/a.mp3" )",
            {"-i", R"(/in/-y "x" -i.wav)", "-vn", "-ar", "48000", "-ab", "128k", "-ac", "2", "-y",
             "/out/a.mp3"},
            200},
        CommandLineCase{
            "LeadingDashSource",
            [](ConversionTask& task) { task.SourcePath = "-y"; },
            R"(./data/Converter -i "-y" -vn -ar 48000 -ab 128k -ac 2 -y "/out/a.mp3" )",
            {"-i", "-y", "-vn", "-ar", "48000", "-ab", "128k", "-ac", "2", "-y", "/out/a.mp3"},
            200}),
    CaseName());

TEST(ReserveOutputPath, OverwriteOffTakesAndReservesTheNextFreeName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ConversionTask task = Mp3Task();
    task.OutputFolder = dir.path() + "/";
    QFile existing(dir.filePath("a.mp3"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep");
    existing.close();

    // a.mp3 already exists, so the first free numbered name, a(0).mp3, is taken and created empty
    // to hold it.
    ReserveOutputPath(task, false);
    EXPECT_EQ(task.OutputPath, dir.filePath("a(0).mp3"));
    EXPECT_TRUE(task.OutputReserved);
    EXPECT_TRUE(QFile::exists(dir.filePath("a(0).mp3"))) << "the name is reserved";
    BuildCommandLine(task);
    EXPECT_TRUE(
        task.CommandLine.endsWith(QStringLiteral("-y \"%1\" ").arg(dir.filePath("a(0).mp3"))));
    EXPECT_EQ(task.EngineArguments.last(), dir.filePath("a(0).mp3"));

    // Preparing again, as a restart does, picks a fresh name from the current options.
    task.AudioBitRate = "192";
    ReserveOutputPath(task, false);
    BuildCommandLine(task);
    // a(0).mp3 is now taken by the earlier reservation, so the next free name is a(1).mp3.
    EXPECT_EQ(task.OutputPath, dir.filePath("a(1).mp3"));
    EXPECT_TRUE(task.CommandLine.contains("-ab 192k"));

    ReserveOutputPath(task, true);
    EXPECT_EQ(task.OutputPath, dir.filePath("a.mp3")) << "overwrite keeps the plain name";
    EXPECT_FALSE(task.OutputReserved);
    QFile check(dir.filePath("a.mp3"));
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "keep") << "with overwrite on, nothing is reserved or touched";
}

// Unlike the conversion text, the probe text has no trailing space, and the argument list keeps
// the embedded quotes of the path.
TEST(ProbeCommandLine, QuotesThePathAndPassesItWhole) {
    EXPECT_EQ(ProbeCommandLine("/m/a b.mp3"), R"(./data/Converter -i "/m/a b.mp3")");
    EXPECT_EQ(ProbeArguments("/m/a \"b\".mp3"), (QStringList{"-i", "/m/a \"b\".mp3"}));
}

} // namespace
