/*
 * Tests ParseCommandLine and UsageText. A table of refused command lines checks that each yields
 * no options and an error containing a hint. Direct cases check how attached and separate values,
 * the "--" separator and the defaults reach CliOptions. ParseCommandLine takes the argument words
 * without the program name, plus an integer that the defaults test shows becoming jobs when -j is
 * absent.
 */
#include "cli/CliOptions.h"
#include "tests/common/TableCase.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

// Builds the byte-array word list that ParseCommandLine takes, in the given order. It is also used
// as the expected inputs list in comparisons.
QList<QByteArray> Args(std::initializer_list<const char*> words) {
    QList<QByteArray> args;
    for (const char* word : words) {
        args << QByteArray(word);
    }
    return args;
}

struct RefusedCase {
    const char* name;
    QList<QByteArray> args;
    // A piece of the message that tells the user what to change.
    const char* message;
    // GoogleTest calls PrintTo to name a parameter in failure output, and printing only the name
    // keeps those messages short.
    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedCommandLine : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedCommandLine, SaysWhatIsWrong) {
    // The core count of 2 only matters when -j is absent, and every line in the table is refused
    // whatever its value.
    const ParsedCommandLine parsed = ParseCommandLine(GetParam().args, 2);
    ASSERT_FALSE(parsed.options) << "the command line was taken";
    // Only a fragment of the message is matched, so the wording around the hint can change without
    // breaking the table.
    EXPECT_TRUE(parsed.error.contains(QLatin1String(GetParam().message)))
        << parsed.error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cli, RefusedCommandLine,
    ::testing::Values(
        RefusedCase{"NoInput", Args({"-f", "mp3"}), "no input"},
        RefusedCase{"UnknownOption", Args({"--bogus", "a.wav"}), "unknown option \"--bogus\""},
        RefusedCase{"DashNameWithoutSeparator", Args({"-song.wav"}), "goes after \"--\""},
        RefusedCase{"MissingValue", Args({"a.wav", "-o"}), "-o/--output needs a value"},
        RefusedCase{"ValueOnAFlag", Args({"--dry-run=yes", "a.wav"}), "takes no value"},
        RefusedCase{"ZeroJobs", Args({"-j", "0", "a.wav"}), "from 1 to 64"},
        RefusedCase{"TooManyJobs", Args({"-j", "65", "a.wav"}), "from 1 to 64"},
        RefusedCase{"ShardIndexOutOfRange", Args({"--shard", "4/4", "a.wav"}), "0 <= I < N"},
        RefusedCase{"ShardWithoutSlash", Args({"--shard", "2", "a.wav"}), "0 <= I < N"},
        RefusedCase{"ShardOfNothing", Args({"--shard", "0/0", "a.wav"}), "0 <= I < N"},
        RefusedCase{"UnknownExistingMode", Args({"-e", "merge", "a.wav"}), "skip, overwrite"},
        RefusedCase{"NegativeStart", Args({"--start", "-1", "a.wav"}), "whole seconds"},
        RefusedCase{"StartPastADay", Args({"--start", "86400", "a.wav"}), "whole seconds"},
        RefusedCase{"ZeroDuration", Args({"--duration", "0", "a.wav"}), "from 1 to 86399"},
        RefusedCase{"PositiveLoudness", Args({"--loudness", "16", "a.wav"}), "from -70 to -5"},
        RefusedCase{"LoudnessTooLow", Args({"--loudness", "-71", "a.wav"}), "from -70 to -5"},
        RefusedCase{"LoudnessFraction", Args({"--loudness", "-16.5", "a.wav"}), "whole target"},
        RefusedCase{"ValueOnReplayGain", Args({"--replaygain=yes", "a.wav"}), "takes no value"},
        RefusedCase{"FractionalBitRate", Args({"-b", "128.5", "a.wav"}), "whole number"},
        RefusedCase{"DashAsInput", Args({"-"}), "--from-file -"},
        RefusedCase{"EmptyListName", Args({"--from-file="}), "needs a file name"},
        RefusedCase{"StructureAndPattern", Args({"--keep-structure", "-p", "{title}", "a.wav"}),
                    "give one of them"}),
    CaseName());

TEST(CliOptions, NamesBeginningWithADashAreInputsAfterTheSeparator) {
    // "-j2" shows a value attached to a short option. After "--", even "--x" counts as an input,
    // and "-rf.wav" does not turn on recursion.
    const ParsedCommandLine parsed = ParseCommandLine(Args({"-j2", "--", "-rf.wav", "--x"}), 4);
    ASSERT_TRUE(parsed.options) << parsed.error.toStdString();
    EXPECT_EQ(parsed.options->inputs, Args({"-rf.wav", "--x"}));
    EXPECT_FALSE(parsed.options->recursive);
    EXPECT_EQ(parsed.options->jobs, 2);
}

TEST(CliOptions, ValuesAttachedOrSeparateAndDefaults) {
    // "--format=.OGG" is lowered and loses its dot, becoming "ogg". "-oOut" attaches its value
    // directly. "-r" given after the inputs still sets recursion, so options and inputs may be
    // mixed.
    const ParsedCommandLine parsed =
        ParseCommandLine(Args({"a.wav", "--format=.OGG", "-oOut", "--shard", "1/3", "-e", "skip",
                               "--rate", "44100", "--start", "5", "-r", "b"}),
                         3);
    ASSERT_TRUE(parsed.options) << parsed.error.toStdString();
    const CliOptions& o = *parsed.options;
    EXPECT_EQ(o.inputs, Args({"a.wav", "b"}));
    EXPECT_EQ(o.format, "ogg");
    EXPECT_EQ(o.outputFolder, "Out");
    ASSERT_TRUE(o.shard);
    EXPECT_EQ(o.shard->index, 1);
    EXPECT_EQ(o.shard->count, 3);
    EXPECT_EQ(o.existing, ExistingOutput::Skip);
    // The sample rate is kept as the string that was given, not as a number.
    EXPECT_EQ(o.sampleRate, "44100");
    EXPECT_EQ(o.startSeconds, 5);
    EXPECT_TRUE(o.recursive);
    // The second argument, 3, becomes the jobs count when -j is not given.
    EXPECT_EQ(o.jobs, 3) << "the default is the number of cores";
    EXPECT_FALSE(o.durationSeconds);
    EXPECT_EQ(o.loudnessTarget, "") << "the level is left alone unless asked";
    EXPECT_FALSE(o.replayGain);
}

TEST(CliOptions, LoudnessTargetAndReplayGainReachTheOptions) {
    // "-05" reaches the options normalized to "-5".
    const ParsedCommandLine parsed =
        ParseCommandLine(Args({"--loudness", "-05", "--replaygain", "a.wav"}), 1);
    ASSERT_TRUE(parsed.options) << parsed.error.toStdString();
    EXPECT_EQ(parsed.options->loudnessTarget, "-5") << "the engine is given a plain number";
    EXPECT_TRUE(parsed.options->replayGain);
    EXPECT_TRUE(UsageText().contains("--replaygain"));
    EXPECT_TRUE(UsageText().contains("--loudness LUFS"));
}

TEST(CliOptions, HelpNeedsNoInputAndAListAlone) {
    const ParsedCommandLine help = ParseCommandLine(Args({"--help"}), 1);
    ASSERT_TRUE(help.options);
    EXPECT_TRUE(help.options->help);
    EXPECT_TRUE(UsageText().contains("--shard I/N"));
    // "--from-file -" is accepted with no inputs, and the "-" is kept so the caller can read the
    // list from standard input.
    const ParsedCommandLine list = ParseCommandLine(Args({"--from-file", "-"}), 1);
    ASSERT_TRUE(list.options) << list.error.toStdString();
    EXPECT_EQ(list.options->fromFile, QByteArray("-"));
}

} // namespace
