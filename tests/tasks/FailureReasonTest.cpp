/*
 * Checks the two pieces that turn the end of an engine run into a failure reason.
 * ClassifyEngineEnd maps the last error line, the exit code and the signal to a FailureReason.
 * EngineErrorLine is fed raw engine output in arbitrary pieces and keeps the last line that starts
 * with "Error: ". The table rows carry a name that PrintTo and CaseName use, so a failing row is
 * reported by its name. Further tests check that each reason has keys of its own and how much of
 * an endless error line is kept.
 */
#include "tasks/FailureReason.h"
#include "tests/common/TableCase.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <set>
#include <string>

namespace {

// Turns a reason into its short key, so a failed expectation prints readable names instead of raw
// enum values.
const char* Name(FailureReason reason) {
    return FailureShortKey(reason);
}

// One row of the classification table: what the engine printed last, how it ended, and the reason
// a person should see.
struct EndCase {
    const char* name;
    // Only the message part, with no "Error: " prefix; an empty string stands for a run that
    // printed no error line.
    const char* errorLine;
    // Passed through as the exit code; the rows pair 137, 139 and 153 with their signals in the
    // shell's 128 + signal form, and the last row shows that 137 with no signal counts as an
    // ordinary exit.
    int exitCode;
    // Zero means the engine was not ended by a signal; any nonzero value makes the row a signal
    // death.
    int signal;
    FailureReason expected;

    // Lets gtest show the row's name in failure output instead of a byte dump of the struct.
    friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

class ClassifyEngineEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(ClassifyEngineEndTest, GivesTheReasonAPersonCanActOn) {
    const EndCase& c = GetParam();
    // The three values are passed as one brace-initialised argument in the order line, exit code,
    // signal.
    const FailureReason got =
        ClassifyEngineEnd({QString::fromUtf8(c.errorLine), c.exitCode, c.signal});
    // The rows below show the precedence the classifier must keep: a signal wins over any text,
    // and known phrases win over the exit code. Unknown text, or a failure with no text at all,
    // falls to Other.
    EXPECT_EQ(got, c.expected) << "got " << Name(got) << ", expected " << Name(c.expected);
}

// The lines are the engine's own, word for word.
INSTANTIATE_TEST_SUITE_P(
    EngineLines, ClassifyEngineEndTest,
    ::testing::Values(
        EndCase{"Success", "", 0, 0, FailureReason::None},
        EndCase{"DiskFullOnWrite", "cannot write the output file: No space left on device", 1, 0,
                FailureReason::DiskFull},
        EndCase{"FileSizeLimit", "cannot write the output file: File too large", 1, 0,
                FailureReason::DiskFull},
        EndCase{"FileSizeSignal", "", 153, SIGXFSZ, FailureReason::DiskFull},
        EndCase{"DiskFullOnSync", "cannot finish the output file: No space left on device", 1, 0,
                FailureReason::DiskFull},
        EndCase{"QuotaOnCreate", "cannot create a file in the output folder: Disk quota exceeded",
                1, 0, FailureReason::DiskFull},
        EndCase{"ReadOnlyFolder", "cannot create a file in the output folder: Permission denied", 1,
                0, FailureReason::PermissionDenied},
        EndCase{"ReadOnlyFileSystem",
                "cannot create a file in the output folder: Read-only file system", 1, 0,
                FailureReason::PermissionDenied},
        EndCase{"FolderMissingAtStart",
                "cannot create a file in the output folder: No such file or directory", 1, 0,
                FailureReason::OutputFolderMissing},
        EndCase{"FolderGoneAtRename",
                "cannot put the output file in place: No such file or directory", 1, 0,
                FailureReason::OutputFolderMissing},
        EndCase{"SourceMissing", "the input file does not exist", 1, 0,
                FailureReason::SourceUnreadable},
        EndCase{"SourceNoAccess", "the input file cannot be read: Permission denied", 1, 0,
                FailureReason::SourceUnreadable},
        EndCase{"SourceCut", "the source changed or was cut short while converting", 1, 0,
                FailureReason::SourceCutShort},
        EndCase{"SourceShorterThanItSays",
                "the source is cut short: it holds 0.1 s of the 12.0 s it says it holds", 1, 0,
                FailureReason::SourceCutShort},
        EndCase{"SourceReadError", "reading the input failed: Input/output error", 1, 0,
                FailureReason::SourceUnreadable},
        EndCase{"SourceIsFolder", "the input is a folder, not a file", 1, 0,
                FailureReason::SourceUnreadable},
        EndCase{"TextFile", "the input is not a media file that can be read", 1, 0,
                FailureReason::NotAudio},
        EndCase{"EmptyFile", "the file is empty", 1, 0, FailureReason::NotAudio},
        EndCase{"NoAudioStream", "the input has no audio stream", 1, 0, FailureReason::NotAudio},
        EndCase{"UndecodableAudio", "the input's audio format cannot be decoded", 1, 0,
                FailureReason::NotAudio},
        EndCase{"SampleRateRefused",
                "the libmp3lame encoder cannot use 96000 Hz; it accepts 8000, 11025, 12000, "
                "16000, 22050, 24000, 32000, 44100, 48000 Hz",
                2, 0, FailureReason::SettingsRefused},
        EndCase{"ChannelsRefused",
                "the ac3 encoder cannot write 7 channels; it accepts 1, 2, 3, 4, 5, 6 channels", 2,
                0, FailureReason::SettingsRefused},
        EndCase{"UnknownEncoder", "there is no audio encoder named foo", 2, 0,
                FailureReason::SettingsRefused},
        EndCase{"LevelTagsRefused",
                "a .wav file cannot hold ReplayGain tags; .mp3, .wma, .ogg, .flac and .opus "
                "files can",
                2, 0, FailureReason::SettingsRefused},
        EndCase{"Verification",
                "the output failed verification: it decodes to 100 samples, but 44100 were "
                "encoded",
                1, 0, FailureReason::VerificationFailed},
        EndCase{"StartPastTheEnd", "the start time lies past the end of the source", 1, 0,
                FailureReason::StartPastEnd},
        EndCase{"Killed", "", 137, SIGKILL, FailureReason::EngineCrashed},
        EndCase{"Segfault", "", 139, SIGSEGV, FailureReason::EngineCrashed},
        // A signal outranks whatever the engine said before it died.
        EndCase{"KilledAfterAnError", "the file is empty", 137, SIGKILL,
                FailureReason::EngineCrashed},
        EndCase{"UnknownText", "out of memory", 1, 0, FailureReason::Other},
        EndCase{"FailedWithoutWords", "", 1, 0, FailureReason::Other},
        // Exit code 137 without a signal is an exit, not a kill.
        EndCase{"HighExitCode", "the file is empty", 137, 0, FailureReason::NotAudio}),
    CaseName());

// The loop runs over every integer from DiskFull to Other inclusive, so it relies on the reasons
// between them being numbered without gaps. None lies outside that range and is checked on its
// own.
TEST(FailureReasonTexts, EveryReasonHasItsOwnKeys) {
    std::set<std::string> shortKeys;
    std::set<std::string> adviceKeys;
    for (int i = static_cast<int>(FailureReason::DiskFull);
         i <= static_cast<int>(FailureReason::Other); ++i) {
        const auto reason = static_cast<FailureReason>(i);
        // insert().second is false when the key was already in the set, so two reasons sharing a
        // short key fail here, and the message carries the second one's number.
        EXPECT_TRUE(shortKeys.insert(FailureShortKey(reason)).second) << i;
        EXPECT_TRUE(adviceKeys.insert(FailureAdviceKey(reason)).second) << i;
    }
    // None is not a failure, so it has no text to show.
    EXPECT_STREQ(FailureShortKey(FailureReason::None), "");
}

// One row of the line-keeper table: the output split into the reads it arrives in, and the line
// expected to be kept.
struct LineCase {
    const char* name;
    // Each piece is fed as a separate read, so a line can be split at any point, including inside
    // the "Error: " marker.
    std::vector<const char*> chunks;
    // The expected message without its "Error: " prefix, or empty when no error line should be
    // found.
    const char* last;

    friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
};

class EngineErrorLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(EngineErrorLineTest, KeepsTheLastErrorLine) {
    EngineErrorLine line;
    for (const char* chunk : GetParam().chunks) {
        // Feeding the pieces in order mimics reads from the engine's pipe. From the rows below, a
        // line may end with \n or \r. A line that never ends still counts when output stops. Later
        // non-error lines do not clear what was kept.
        line.Feed(QString::fromUtf8(chunk));
    }
    EXPECT_EQ(line.Last(), QString::fromUtf8(GetParam().last));
}

// A line counts only when "Error: " opens it. "note Error: ..." is ignored, and of two error lines
// the second replaces the first.
INSTANTIATE_TEST_SUITE_P(
    Pieces, EngineErrorLineTest,
    ::testing::Values(
        LineCase{"None", {"Duration: 00:00:03.00\ntime=1.00\n"}, ""},
        LineCase{"Whole", {"time=1.00\nError: the file is empty\n"}, "the file is empty"},
        LineCase{"SplitAcrossReads",
                 {"time=1.00\nErr", "or: cannot write the output", " file: No space left",
                  " on device\n"},
                 "cannot write the output file: No space left on device"},
        LineCase{"LastOfTwo", {"Error: first\nError: second\n"}, "second"},
        LineCase{"AfterCarriageReturnProgress", {"time=1.00\rtime=2.00\rError: late\r\n"}, "late"},
        LineCase{"UnendedAtExit", {"time=1.00\nError: cut off"}, "cut off"},
        LineCase{"NotAtLineStart", {"note Error: not ours\n"}, ""},
        LineCase{"LaterOutputKeepsIt", {"Error: kept\ntime=3.00\n"}, "kept"}),
    CaseName());

// 1000 blocks of 4096 characters make about four million characters after the marker, with no line
// end.
TEST(EngineErrorLineLimits, AnEndlessLineKeepsItsStartOnly) {
    EngineErrorLine line;
    line.Feed(QStringLiteral("Error: "));
    const QString block(4096, QLatin1Char('x'));
    for (int i = 0; i < 1000; ++i) {
        line.Feed(block);
    }
    // The bound holds while the line is still open, so the buffer cannot grow with the input.
    EXPECT_LE(line.Last().size(), 1024);
    line.Feed(QStringLiteral("\n"));
    // Once the newline arrives, the kept text is the beginning of the line, cut to at most 1024
    // characters; the rest is dropped.
    EXPECT_TRUE(line.Last().startsWith(QLatin1String("xxxx")));
    EXPECT_LE(line.Last().size(), 1024);
}

} // namespace
