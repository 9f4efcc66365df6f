/*
 * Runs the conversion engine as a separate process against bad requests, hostile inputs, awkward
 * file names, stop signals and reserved output names, and checks its exit status, its printed
 * reason and what it leaves on disk. Each parameterised test builds arguments in a fresh folder
 * from EngineSources::NewOutputFolder and starts the engine through EngineRun. It either runs it
 * to the end with Run, or drives it with WaitForOutput, SendSignal and Finish so a signal lands
 * mid-conversion. Folder listings taken before and after a run show any file left behind, and
 * kOldContent placed in a pre-existing file shows any change to it. The reservation variable is
 * set in this process's environment only while an engine starts, and is cleared right after.
 */
#include "tasks/ConversionTask.h"
#include "tempoutputs/TempOutputFiles.h"
#include "tests/common/TableCase.h"
#include "tests/common/TestMediaFolder.h"
#include "tests/converter/EngineTestSupport.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Put in a file that exists before the run; comparing it afterwards shows whether the engine
// truncated or replaced a file it had no right to touch.
const std::string kOldContent = "an older file that must survive";

// One row of the failure table: the arguments to run, the exact exit status expected, and a part
// of the printed reason.
struct FailureCase {
    const char* name;
    // Given an output folder, gives the engine's arguments (and may place files there).
    std::function<std::vector<std::string>(const std::string&)> arguments;
    // Compared for equality, so a usage error (2) and a refusal (1) are told apart.
    int exitCode;
    // Only this substring is searched for in the output, not the whole message.
    const char* reasonPart;
};

std::vector<std::string> Mp3With(const std::string& folder,
                                 const std::function<void(ConversionTask&)>& adjust) {
    // Uses the .mp3 profile on the WAV source, with adjust changing the task, for rows that differ
    // from a valid request in one setting only.
    return ProfileArguments(EngineSources::Get(SourceKind::Wav), ".mp3", folder, adjust);
}

// A folder below base whose path is length bytes long, made of levels a file system allows.
std::string FolderOfLength(const std::string& base, size_t length) {
    std::string folder = base;
    // Each pass adds "/" plus one level. For example, a 10-byte base and length 215 give one
    // 200-byte level (size 211), then left is 4, so a 3-byte level brings the size to 215.
    while (folder.size() < length) {
        const size_t left = length - folder.size(); // the slash included
        // Levels are capped at 200 bytes so that no single name reaches a 255-byte name limit.
        size_t level = std::min<size_t>(left - 1, 200);
        // If left were 202, a 200-byte level would leave 1 byte, and the next pass would add "/"
        // with an empty name. Taking 199 instead leaves 2, which the next pass fills with "/d".
        if (left - 1 - level == 1) {
            --level; // a single byte left over could not make a level of its own
        }
        folder += "/" + std::string(level, 'd');
    }
    // Creates every level in one call; the throwing overload stops the test if the system refuses
    // any of them.
    fs::create_directories(folder);
    return folder;
}

// Runs once per FailureCase row, each time in a new folder.
class FailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, FailsWithReasonAndWritesNothing) {
    const FailureCase& c = GetParam();
    const std::string folder = EngineSources::NewOutputFolder();
    // Written before the row's arguments are built, so rows such as OutputIsTheInput and
    // ExistingOutputWithoutOverwrite find a real file at that name.
    WriteFile(folder + "/converted.mp3", kOldContent);
    const auto arguments = c.arguments(folder);
    // Listed after c.arguments, because some rows create files of their own (noise.wav,
    // folder.mp3, deep folders), and those are part of the baseline rather than leftovers.
    const auto before = TestMediaFolder::List(folder);
    const auto run = EngineRun::Run(arguments);
    // A zero signal means the process exited rather than died, so a crash fails here instead of
    // showing up as a wrong exit code.
    EXPECT_EQ(run.Signal, 0) << run.Output;
    EXPECT_EQ(run.ExitCode, c.exitCode) << run.Output;
    EXPECT_NE(run.Output.find(c.reasonPart), std::string::npos) << run.Output;
    // Exactly one newline in all the output: the reason is a single line, and nothing else may be
    // printed with it.
    EXPECT_EQ(std::count(run.Output.begin(), run.Output.end(), '\n'), 1)
        << "the reason is not one line: " << run.Output;
    EXPECT_EQ(TestMediaFolder::List(folder), before) << "a file was left behind";
    EXPECT_EQ(ReadFile(folder + "/converted.mp3"), kOldContent) << "an existing file changed";
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailureTest,
    ::testing::Values(
        FailureCase{"Mp3At54000",
                    [](const std::string& f) {
                        return Mp3With(
                            f, [](ConversionTask& task) { task.AudioSampleRate = "54000"; });
                    },
                    1, "accepts 8000"},
        // Nothing of the source is left to write: the reason says so.
        FailureCase{"StartPastTheEnd",
                    [](const std::string& f) {
                        return Mp3With(f, [](ConversionTask& task) {
                            // kSeconds plus five puts the start five seconds beyond the source's
                            // last sample.
                            task.StartTime = int(EngineSources::kSeconds) + 5;
                            task.Duration = 0; // unknown, so the window could not refuse it
                        });
                    },
                    1, "the start time lies past the end of the source"},
        FailureCase{"Ac3At22050",
                    [](const std::string& f) {
                        return ProfileArguments(
                            EngineSources::Get(SourceKind::Wav), ".ac3", f,
                            [](ConversionTask& task) { task.AudioSampleRate = "22050"; });
                    },
                    1, "32000, 44100 or 48000"},
        FailureCase{"AacAt54000",
                    [](const std::string& f) {
                        return ProfileArguments(
                            EngineSources::Get(SourceKind::Wav), ".aac", f,
                            [](ConversionTask& task) { task.AudioSampleRate = "54000"; });
                    },
                    1, "cannot use 54000 Hz"},
        FailureCase{"WmaAt96000",
                    [](const std::string& f) {
                        return ProfileArguments(
                            EngineSources::Get(SourceKind::Wav), ".wma", f,
                            [](ConversionTask& task) { task.AudioSampleRate = "96000"; });
                    },
                    1, "up to 48000"},
        FailureCase{"OggAt96000",
                    [](const std::string& f) {
                        return ProfileArguments(
                            EngineSources::Get(SourceKind::Wav), ".ogg", f,
                            [](ConversionTask& task) { task.AudioSampleRate = "96000"; });
                    },
                    1, "it accepts"},
        FailureCase{"LowerCaseAuto",
                    [](const std::string& f) {
                        // Lower-case "auto" is not accepted as a value of -ar, and that is a usage
                        // error, so this is the one row expecting status 2.
                        return Mp3With(f,
                                       [](ConversionTask& task) { task.AudioSampleRate = "auto"; });
                    },
                    2, "-ar needs"},
        FailureCase{"UnknownEncoder",
                    [](const std::string& f) {
                        return Mp3With(f,
                                       [](ConversionTask& task) { task.AudioCodec = "nothing"; });
                    },
                    1, "no audio encoder"},
        FailureCase{"UnsupportedType",
                    [](const std::string& f) {
                        // Built by hand because no profile gives .mka; the engine must refuse the
                        // extension before reading the source.
                        return std::vector<std::string>{"-i", EngineSources::Get(SourceKind::Wav),
                                                        "-y", f + "/a.mka"};
                    },
                    1, "must end in"},
        FailureCase{
            "MissingInput",
            [](const std::string& f) {
                // The input is named inside the fresh folder but never created.
                return std::vector<std::string>{"-i", f + "/none.wav", "-y", f + "/converted.mp3"};
            },
            1, "does not exist"},
        FailureCase{"OutputIsTheInput",
                    [](const std::string& f) {
                        // The input and output are the same path, and that file holds kOldContent,
                        // which must still be there afterwards.
                        return std::vector<std::string>{"-i", f + "/converted.mp3", "-y",
                                                        f + "/converted.mp3"};
                    },
                    1, "the input file"},
        FailureCase{"OutputFolderMissing",
                    [](const std::string& f) {
                        // The subfolder does not exist. The unchanged listing also shows that the
                        // engine did not create it.
                        return std::vector<std::string>{"-i", EngineSources::Get(SourceKind::Wav),
                                                        "-y", f + "/missing/a.mp3"};
                    },
                    1, "output folder"},
        FailureCase{"OutputIsAFolder",
                    [](const std::string& f) {
                        // A directory carrying the output's name, made before the baseline listing
                        // is taken.
                        fs::create_directory(f + "/folder.mp3");
                        return std::vector<std::string>{"-i", EngineSources::Get(SourceKind::Wav),
                                                        "-y", f + "/folder.mp3"};
                    },
                    1, "is a folder"},
        // Refused before any work, though the source would take a while.
        FailureCase{"NameLongerThanTheFolderAllows",
                    [](const std::string& f) {
                        // 252 bytes plus ".mp3" make a 256-byte name, one byte over the limit
                        // named in the expected reason.
                        return std::vector<std::string>{"-i", EngineSources::Get(SourceKind::Long),
                                                        "-y",
                                                        f + "/" + std::string(252, 'n') + ".mp3"};
                    },
                    1, "file name is too long for its folder (256 bytes; at most 255)"},
        FailureCase{"PathLongerThanPathMax",
                    [](const std::string& f) {
                        // A folder of PATH_MAX - 5 bytes plus "/a.mp3" (6 bytes) makes a path of
                        // PATH_MAX + 1 bytes.
                        return std::vector<std::string>{"-i", EngineSources::Get(SourceKind::Long),
                                                        "-y",
                                                        FolderOfLength(f, PATH_MAX - 5) + "/a.mp3"};
                    },
                    1, "output path is too long"},
        FailureCase{"ExistingOutputWithoutOverwrite",
                    [](const std::string& f) {
                        // No -y, and converted.mp3 already exists from the test body, so the
                        // engine must refuse rather than overwrite.
                        return std::vector<std::string>{"-i", EngineSources::Get(SourceKind::Wav),
                                                        f + "/converted.mp3"};
                    },
                    1, "exists"},
        FailureCase{
            "CorruptInputOverExistingOutput",
            [](const std::string& f) {
                // 20000 bytes of a fixed pattern, the same on every run, saved with a .wav name.
                // With -y given, the existing converted.mp3 must still keep kOldContent when this
                // input fails to open.
                std::string noise;
                for (int i = 0; i < 20000; ++i) {
                    noise += char((i * 7919) % 251);
                }
                WriteFile(f + "/noise.wav", noise);
                return std::vector<std::string>{"-i", f + "/noise.wav", "-y", f + "/converted.mp3"};
            },
            1, "not a media file"}),
    CaseName());

// A 16-bit PCM WAV header for dataBytes of audio.
std::string WavHeader(uint32_t rate, uint16_t channels, uint32_t dataBytes) {
    std::string header;
    // Appends value low byte first, as RIFF requires; for example, 16 in 4 bytes becomes 0x10, 0,
    // 0, 0.
    const auto put = [&header](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            header += char((value >> (8 * i)) & 0xff);
        }
    };
    header += "RIFF";
    // The RIFF size counts everything after its own 8-byte chunk header: 4 bytes for "WAVE", 24
    // for the fmt chunk and 8 for the data chunk header, which is 36, plus the audio.
    put(36 + dataBytes, 4);
    header += "WAVEfmt ";
    // The fmt chunk body is 16 bytes, and format 1 means integer PCM.
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    // Byte rate at 2 bytes a sample: 44100 Hz stereo gives 176400.
    put(rate * channels * 2, 4);
    // Block align is the size of one frame across all channels, 4 bytes for stereo.
    put(channels * 2u, 2);
    put(16, 2);
    header += "data";
    put(dataBytes, 4);
    return header;
}

// A short FLAC whose header gives the largest sample count the field holds (about 18 days
// at 44.1 kHz).
std::string FlacClaimingEveryLength(const std::string& folder) {
    const std::string path = folder + "/short.flac";
    // One second of the WAV source, encoded to FLAC by the ffmpeg tool into the folder.
    TestMediaFolder::Ffmpeg({"-i", EngineSources::Get(SourceKind::Wav), "-t", "1", path});
    std::string flac = ReadFile(path);
    // The sample count: the low 4 bits of byte 21 and bytes 22 to 25 (after "fLaC", the block
    // header and 13 bytes of STREAMINFO).
    if (flac.size() > 26) {
        // Sets only the low 4 bits. Under the FLAC STREAMINFO layout, the high 4 bits of this byte
        // belong to the bits-per-sample field and stay as they were.
        flac[21] = char(flac[21] | 0x0f);
        // With all 36 bits set, the count is 68,719,476,735 samples, about 1.56 million seconds at
        // 44.1 kHz, while the file holds one second of audio.
        for (int i = 22; i < 26; ++i) {
            flac[size_t(i)] = char(0xff);
        }
    }
    return flac;
}

// One hostile input: a maker that creates it in the given folder and returns its path, and the
// part of the reason that names it.
struct HostileInputCase {
    const char* name;
    // Makes the input in the folder and gives its path.
    std::function<std::string(const std::string&)> make;
    const char* reasonPart;
};

class HostileInputTest : public ::testing::TestWithParam<HostileInputCase> {};

// First probes the input alone, then asks for a conversion, and expects status 1 from both without
// any crash.
TEST_P(HostileInputTest, ProbeAndConversionRefuseAtOnce) {
    const std::string folder = EngineSources::NewOutputFolder();
    const std::string input = GetParam().make(folder);
    const auto probe = EngineRun::Run({"-i", input});
    EXPECT_EQ(probe.Signal, 0) << probe.Output;
    EXPECT_EQ(probe.ExitCode, 1) << probe.Output;
    EXPECT_NE(probe.Output.find(GetParam().reasonPart), std::string::npos) << probe.Output;
    // A refused probe must not get as far as describing the file.
    EXPECT_EQ(probe.Output.find("Duration:"), std::string::npos);

    // Listed after make, so a pipe or file the case creates belongs to the baseline.
    const auto before = TestMediaFolder::List(folder);
    // -vn drops any video, so the only grounds for refusal are those of the input.
    const auto run = EngineRun::Run({"-i", input, "-vn", "-y", folder + "/out.mp3"});
    EXPECT_EQ(run.Signal, 0) << run.Output;
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_EQ(TestMediaFolder::List(folder), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileInputTest,
    ::testing::Values(
        HostileInputCase{"Folder", [](const std::string& f) { return f; }, "folder"},
        HostileInputCase{"Fifo",
                         [](const std::string& f) {
                             const std::string path = f + "/pipe.wav";
                             ::mkfifo(path.c_str(), 0600);
                             return path;
                         },
                         "pipe"},
        HostileInputCase{"Device", [](const std::string&) { return std::string("/dev/zero"); },
                         "device"},
        HostileInputCase{"ZeroLength",
                         [](const std::string& f) {
                             WriteFile(f + "/empty.mp3", "");
                             return f + "/empty.mp3";
                         },
                         "empty"},
        HostileInputCase{"TextFile",
                         [](const std::string& f) {
                             // The text itself contains "Duration:", so the probe check for that
                             // word also catches output that echoes the file's content.
                             WriteFile(f + "/notes.mp3", "Duration: 00:00:05.00, bitrate\n");
                             return f + "/notes.mp3";
                         },
                         "not a media file"},
        HostileInputCase{"VideoWithoutSound",
                         [](const std::string& f) {
                             const std::string path = f + "/silent.mp4";
                             // A one-second mpeg4 test pattern at 64x48 and 5 frames a second,
                             // with no audio track.
                             TestMediaFolder::Ffmpeg({"-f", "lavfi", "-i",
                                                      "testsrc=s=64x48:r=5:d=1", "-c:v", "mpeg4",
                                                      path});
                             return path;
                         },
                         "no audio stream"},
        // A header that would have the engine make audio for days.
        HostileInputCase{"OneHertzWav",
                         [](const std::string& f) {
                             const std::string path = f + "/slow.wav";
                             // 400000 bytes at 1 Hz, 2 channels and 2 bytes a sample is 100000
                             // sample frames, which makes 100000 seconds of audio.
                             WriteFile(path, WavHeader(1, 2, 400000) + std::string(400000, '\x10'));
                             return path;
                         },
                         "sample rate of 1 Hz"},
        HostileInputCase{"LongerThanItsSizeCanHold",
                         [](const std::string& f) {
                             const std::string path = f + "/endless.flac";
                             WriteFile(path, FlacClaimingEveryLength(f));
                             return path;
                         },
                         "more than its"}),
    CaseName());

// Damaged media never crashes the engine; what it can read it converts, or it fails cleanly.
TEST(DamagedInputTest, TruncatedAndScrambledFilesNeverCrash) {
    const std::string folder = EngineSources::NewOutputFolder();
    // Both sources are read whole into memory so that damaged copies can be cut from them.
    const std::string mp3 = ReadFile(EngineSources::Get(SourceKind::Mp3));
    const std::string ogg = ReadFile(EngineSources::Get(SourceKind::Ogg));
    std::vector<std::pair<std::string, std::string>> damaged = {
        {"half.mp3", mp3.substr(0, mp3.size() / 2)},
        {"head.ogg", ogg.substr(0, 600)},
    };
    // Flips bits with 0x5a in every 97th byte, then in every 1009th, from offset 200 on. The first
    // 200 bytes stay as they were, and the two steps give dense and sparse damage.
    for (size_t step : {97u, 1009u}) {
        std::string scrambled = ogg;
        for (size_t i = 200; i < scrambled.size(); i += step) {
            scrambled[i] = char(scrambled[i] ^ 0x5a);
        }
        damaged.emplace_back("scrambled" + std::to_string(step) + ".ogg", scrambled);
    }
    for (const auto& [name, bytes] : damaged) {
        WriteFile(folder + "/" + name, bytes);
        const std::string output = folder + "/" + name + ".wav";
        // Each damaged file is converted to .wav next to itself.
        const auto run = EngineRun::Run({"-i", folder + "/" + name, "-y", output});
        EXPECT_EQ(run.Signal, 0) << name << ": " << run.Output;
        // Either a conversion (0) or a refusal (1); any other status, or a signal, fails the case.
        EXPECT_TRUE(run.ExitCode == 0 || run.ExitCode == 1) << name << ": " << run.Output;
        // The output must exist exactly when the run succeeded, so a failed run leaves no partial
        // file.
        EXPECT_EQ(fs::exists(output), run.ExitCode == 0) << name;
    }
    // Checked after the loop: by default the half MP3 must have failed, and left no output.
    EXPECT_FALSE(fs::exists(folder + "/half.mp3.wav")) << "a truncated file fails as cut short";
    // The same input is converted again with -accept-short, which must now succeed and write the
    // file.
    const auto accepted = EngineRun::Run(
        {"-i", folder + "/half.mp3", "-accept-short", "-y", folder + "/half.mp3.wav"});
    EXPECT_EQ(accepted.ExitCode, 0) << accepted.Output;
    EXPECT_TRUE(fs::exists(folder + "/half.mp3.wav")) << "accepted, it converts what it has";
}

struct NameCase {
    const char* name;
    const char* fileName;
};

class HostileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(HostileNameTest, ProbesAndConvertsWithTheNameAsGiven) {
    const std::string folder = EngineSources::NewOutputFolder();
    // The hostile part is the last component of a path inside the fresh folder.
    const std::string input = folder + "/" + GetParam().fileName + ".wav";
    // Copies the WAV source under the new name; the folder is new, so the target does not exist
    // yet.
    fs::copy_file(EngineSources::Get(SourceKind::Wav), input);
    const auto probe = EngineRun::Run({"-i", input});
    // ASSERT, not EXPECT, so that a failed probe stops the test before the conversion runs.
    ASSERT_EQ(probe.ExitCode, 0) << probe.Output;
    // The copied WAV source must probe as three seconds whatever its name.
    EXPECT_EQ(ProbedDurationText(probe.Output), "00:00:03");
    const std::string output = folder + "/" + GetParam().fileName + ".mp3";
    // Built by hand: a name that is not UTF-8 cannot pass through a QString unchanged.
    const auto run = EngineRun::Run(
        {"-i", input, "-vn", "-ar", "48000", "-ab", "128k", "-ac", "2", "-y", output});
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_TRUE(fs::exists(output));
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileNameTest,
    ::testing::Values(NameCase{"Spaces", "a name with  spaces"}, NameCase{"Quote", "say \"hi\" -y"},
                      NameCase{"Newline", "two\nlines"}, NameCase{"LeadingDash", "-vn"},
                      NameCase{"Protocol", "http:"}, NameCase{"NotUtf8", "bad\xff\xfe"}),
    CaseName());

struct SignalCase {
    const char* name;
    int signal;
};

class StopSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(StopSignalTest, LeavesNoFileAndTheOldOneIntact) {
    const std::string folder = EngineSources::NewOutputFolder();
    // An older converted.aac is in place before the engine starts writing over that name.
    WriteFile(folder + "/converted.aac", kOldContent);
    EngineRun engine(ProfileArguments(EngineSources::Get(SourceKind::Long), ".aac", folder,
                                      [](ConversionTask& task) {
                                          // Setting Duration and Length to the long source's full
                                          // length makes the run last long enough to be stopped.
                                          task.Duration = int(EngineSources::kLongSeconds);
                                          task.Length = task.Duration;
                                      }));
    // Waits for a progress line, so the signal arrives while output is being written.
    ASSERT_TRUE(engine.WaitForOutput("time=")) << "the engine ended before it made progress";
    // Two entries: the old converted.aac and the file the engine is writing.
    EXPECT_EQ(TestMediaFolder::List(folder).size(), 2u) << "no file being written was seen";
    engine.SendSignal(GetParam().signal);
    const auto result = engine.Finish();
    // The process must end through the signal it was sent, not by exiting with a status.
    EXPECT_EQ(result.Signal, GetParam().signal) << result.Output;
    // After the stop, only the old file remains, with its content unchanged.
    EXPECT_EQ(TestMediaFolder::List(folder), std::vector<std::string>{"converted.aac"});
    EXPECT_EQ(ReadFile(folder + "/converted.aac"), kOldContent);
}

INSTANTIATE_TEST_SUITE_P(Table, StopSignalTest,
                         ::testing::Values(SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"Interrupt", SIGINT},
                                           SignalCase{"HangUp", SIGHUP}),
                         CaseName());

// The caller reserved the output's name with an empty file and named it to the engine; what
// happens to the file when the engine is stopped.
struct ReservedCase {
    const char* name;
    // Done to the reserved file while the engine runs.
    std::function<void(const std::string& reserved)> meanwhile;
    // Names another file's identity instead of the reserved one's.
    bool otherIdentity;
    // Whether the reserved file is expected to be gone after the engine is stopped.
    bool removed;
    // Lets gtest print a case by its name rather than by its bytes.
    friend void PrintTo(const ReservedCase& c, std::ostream* os) { *os << c.name; }
};

class ReservedOutputTest : public ::testing::TestWithParam<ReservedCase> {};

TEST_P(ReservedOutputTest, GoesWithTheEngineOnlyWhileStillTheEmptyFileReserved) {
    const ReservedCase& c = GetParam();
    const std::string folder = EngineSources::NewOutputFolder();
    const std::string reserved = folder + "/converted.aac";
    // The reservation is an empty file at the output's name.
    WriteFile(reserved, "");
    // A second empty file in another folder, whose device and inode a case can name instead.
    const std::string other = EngineSources::NewOutputFolder() + "/other";
    WriteFile(other, "");
    struct stat info {};
    // stat gives the device and inode that identify whichever file the case names.
    ASSERT_EQ(::stat((c.otherIdentity ? other : reserved).c_str(), &info), 0);
    // The third argument 1 replaces any value left over in the environment.
    setenv(kReservedOutputVariable, FormatReservedOutput({info.st_dev, info.st_ino}).c_str(), 1);
    EngineRun engine(ProfileArguments(EngineSources::Get(SourceKind::Long), ".aac", folder,
                                      [](ConversionTask& task) {
                                          task.Duration = int(EngineSources::kLongSeconds);
                                          task.Length = task.Duration;
                                      }));
    // Cleared once the engine has been started, so no later engine started by this test process
    // inherits the reservation.
    unsetenv(kReservedOutputVariable);
    ASSERT_TRUE(engine.WaitForOutput("time=")) << "the engine ended before it made progress";
    // Runs while the engine is converting, after progress has been seen.
    c.meanwhile(reserved);
    engine.SendSignal(SIGTERM);
    const auto result = engine.Finish();
    EXPECT_EQ(result.Signal, SIGTERM) << result.Output;
    EXPECT_EQ(fs::exists(reserved), !c.removed);
    // Whatever happens to the reserved file, no temporary output may remain in the folder.
    EXPECT_FALSE(std::any_of(fs::directory_iterator(folder), fs::directory_iterator(),
                             [](const fs::directory_entry& entry) {
                                 return IsTempOutputName(entry.path().filename().string());
                             }));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReservedOutputTest,
    ::testing::Values(ReservedCase{"StillEmpty", [](const std::string&) {}, false, true},
                      ReservedCase{"WrittenMeanwhile",
                                   [](const std::string& path) { WriteFile(path, kOldContent); },
                                   false, false},
                      ReservedCase{"AnotherFilesIdentity", [](const std::string&) {}, true, false}),
    CaseName());

// A finished output replaces the name's reserved empty file, and no other file: a writer that
// took the name meanwhile keeps its file, and the output goes to the first free "name(n)",
// which the engine names.
struct CommitCase {
    const char* name;
    // Done to the name after it was reserved and before the engine starts.
    std::function<void(const std::string& output)> meanwhile;
    // Where the output ends up, in the folder.
    std::string written;
    // What the asked name holds afterwards, when the output moved.
    std::string leftAtName;
    friend void PrintTo(const CommitCase& c, std::ostream* os) { *os << c.name; }
};

class ReservedCommitTest : public ::testing::TestWithParam<CommitCase> {};

TEST_P(ReservedCommitTest, ReplacesTheReservationAndNothingElse) {
    const CommitCase& c = GetParam();
    const std::string folder = EngineSources::NewOutputFolder();
    const std::string output = folder + "/song.mp3";
    // Reserves song.mp3 with an empty file.
    WriteFile(output, "");
    struct stat info {};
    // The identity is taken before meanwhile runs, so any later replacement of song.mp3 is a
    // different file.
    ASSERT_EQ(::stat(output.c_str(), &info), 0);
    const std::string identity = FormatReservedOutput({info.st_dev, info.st_ino});
    c.meanwhile(output);
    // Taken as well: the output goes on to the next free number.
    WriteFile(folder + "/song(0).mp3", "taken");
    setenv(kReservedOutputVariable, identity.c_str(), 1);
    const auto run =
        EngineRun::Run({"-i", EngineSources::Get(SourceKind::Wav), "-vn", "-y", output});
    unsetenv(kReservedOutputVariable);
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    // More than 1000 bytes shows real audio there, not the empty reservation or the text "taken".
    EXPECT_GT(fs::file_size(folder + "/" + c.written), 1000u);
    const bool moved = c.written != "song.mp3";
    // The marker is followed by the number used and a newline, here "1" because song(0) is taken.
    // It must appear exactly when the output moved.
    EXPECT_EQ(run.Output.find(std::string(kMovedOutputMarker) + "1\n") != std::string::npos, moved)
        << run.Output;
    if (moved) {
        EXPECT_EQ(ReadFile(output), c.leftAtName);
    }
    // The numbered file that was taken keeps its content in every case.
    EXPECT_EQ(ReadFile(folder + "/song(0).mp3"), "taken");
    // No temporary output may remain in the folder after the commit.
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_FALSE(IsTempOutputName(entry.path().filename().string())) << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReservedCommitTest,
    ::testing::Values(CommitCase{"StillReserved", [](const std::string&) {}, "song.mp3", {}},
                      CommitCase{"ReservationRemoved",
                                 [](const std::string& output) { fs::remove(output); },
                                 "song.mp3",
                                 {}},
                      CommitCase{"AnotherWriterTookTheName",
                                 [](const std::string& output) {
                                     // The file now at the name holds kOldContent, so it is not
                                     // the empty reservation.
                                     fs::remove(output);
                                     WriteFile(output, kOldContent);
                                 },
                                 "song(1).mp3", kOldContent},
                      // Made before the reservation goes, so it cannot get its inode.
                      CommitCase{"AnotherEmptyFile",
                                 [](const std::string& output) {
                                     // Made under a side name while the reservation still exists,
                                     // then renamed over it: song.mp3 is then an empty file with a
                                     // different identity, and it stays empty.
                                     WriteFile(output + ".new", "");
                                     fs::rename(output + ".new", output);
                                 },
                                 "song(1).mp3", ""}),
    CaseName());

struct LegalPathCase {
    const char* name;
    // Given an output folder, gives an output path of the length the case is about.
    std::function<std::string(const std::string&)> output;
    friend void PrintTo(const LegalPathCase& c, std::ostream* os) { *os << c.name; }
};

class LegalPathTest : public ::testing::TestWithParam<LegalPathCase> {};

// The temporary file never makes the path longer than the output's own, so every path the
// system allows can be written.
TEST_P(LegalPathTest, IsWrittenWhateverItsLength) {
    // Every temporary name is checked in the output's own folder, since the output may sit deep
    // below the fresh folder.
    const std::string folder = EngineSources::NewOutputFolder();
    const std::string output = GetParam().output(folder);
    const auto run =
        EngineRun::Run({"-i", EngineSources::Get(SourceKind::Wav), "-vn", "-y", output});
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_TRUE(fs::exists(output));
    for (const auto& entry : fs::directory_iterator(fs::path(output).parent_path())) {
        EXPECT_FALSE(IsTempOutputName(entry.path().filename().string())) << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LegalPathTest,
    ::testing::Values(LegalPathCase{"NameOfTheFoldersLimit",
                                    [](const std::string& f) {
                                        // 251 bytes plus ".mp3" make a 255-byte name, the largest
                                        // the expected reason in the failure table allows.
                                        return f + "/" + std::string(251, 'n') + ".mp3";
                                    }},
                      LegalPathCase{"ShortNameAtTheEndOfTheLongestPath",
                                    [](const std::string& f) {
                                        // PATH_MAX - 7 bytes of folder plus "/a.mp3" make PATH_MAX
                                        // - 1 bytes, which with the terminating NUL fills PATH_MAX
                                        // exactly.
                                        return FolderOfLength(f, PATH_MAX - 1 - 6) + "/a.mp3";
                                    }}),
    CaseName());

// Counts the temporary outputs in a folder.
size_t TempOutputsIn(const std::string& folder) {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Counts only entries whose names IsTempOutputName accepts; finished outputs and other
        // files are not counted.
        count += IsTempOutputName(entry.path().filename().string()) ? 1 : 0;
    }
    return count;
}

// The long source converted whole to converted.aac with the .aac profile, so the run lasts long
// enough to be interrupted.
std::vector<std::string> LongAacInto(const std::string& folder) {
    return ProfileArguments(EngineSources::Get(SourceKind::Long), ".aac", folder,
                            [](ConversionTask& task) {
                                task.Duration = int(EngineSources::kLongSeconds);
                                task.Length = task.Duration;
                            });
}

// An engine killed outright leaves its temporary output; the next engine writing into the
// folder removes it, but never the file of an engine still at work there.
TEST(LeftoverTest, AnOrphanIsSweptAndALiveFileIsNot) {
    const std::string folder = EngineSources::NewOutputFolder();
    {
        EngineRun killed(LongAacInto(folder));
        ASSERT_TRUE(killed.WaitForOutput("time=")) << "the engine ended before it made progress";
        // SIGKILL cannot be caught, so the engine gets no chance to remove its temporary output.
        killed.SendSignal(SIGKILL);
        EXPECT_EQ(killed.Finish().Signal, SIGKILL);
    }
    // The killed engine's temporary output is the only one in the folder.
    ASSERT_EQ(TempOutputsIn(folder), 1u) << "a killed engine left nothing to sweep";

    EngineRun live(LongAacInto(folder));
    ASSERT_TRUE(live.WaitForOutput("time="));
    // Checked while the live engine is converting, before any other engine has run in the folder.
    ASSERT_EQ(TempOutputsIn(folder), 1u) << "the live engine swept the orphan";
    // A short conversion in the same folder while the live engine is still converting.
    const auto next = EngineRun::Run(
        {"-i", EngineSources::Get(SourceKind::Wav), "-vn", "-y", folder + "/short.mp3"});
    ASSERT_EQ(next.ExitCode, 0) << next.Output;
    // The count stays at one after that run, and the message names the two ways it could fail.
    EXPECT_EQ(TempOutputsIn(folder), 1u) << "the orphan stayed, or the live file went";
    const auto result = live.Finish();
    EXPECT_EQ(result.ExitCode, 0) << result.Output;
    EXPECT_TRUE(fs::exists(folder + "/converted.aac"));
    // Once the live engine has finished and converted.aac exists, no temporary output remains.
    EXPECT_EQ(TempOutputsIn(folder), 0u);
}

} // namespace
