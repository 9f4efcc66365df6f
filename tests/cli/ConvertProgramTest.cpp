// kestrune-convert run as a program on real files with the real engine.
#include "tests/common/TableCase.h"
#include "tests/common/TestMediaFolder.h"
#include "tests/converter/MediaInspection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <signal.h>
#include <sys/xattr.h>

// Failure messages show paths and events as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// KESTRUNE_PROGRAM_DIR is a string literal joined to the program name at compile time, so the path
// is fixed when the test is built.
const QString kProgram = QStringLiteral(KESTRUNE_PROGRAM_DIR "/kestrune-convert");

struct Result {
    // A value of -1 marks a run that crashed or was killed, so it never matches an expected exit
    // code.
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program in folder with a private home, so the user's settings are never touched.
Result RunProgram(const QString& folder, const QStringList& args, const QByteArray& input = {}) {
    QProcess process;
    process.setProgram(kProgram);
    process.setArguments(args);
    process.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME and XDG_CONFIG_HOME both point inside the test folder, so the program's settings and
    // its default output folder land there.
    environment.insert("HOME", folder + "/home");
    environment.insert("XDG_CONFIG_HOME", folder + "/home/.config");
    process.setProcessEnvironment(environment);
    process.start();
    // Writing the input and then closing the write channel gives the program end of file. Without
    // the close, a run reading "--from-file -" would wait forever.
    process.write(input);
    process.closeWriteChannel();
    // After two minutes the program is killed. The resulting crash exit status then turns into
    // exitCode -1 below.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Parses JSON-lines output into objects. A line that fails to parse fails the test but still adds
// an empty object, so the events stay in line with the output lines.
std::vector<QJsonObject> Events(const QString& out) {
    std::vector<QJsonObject> events;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        events.push_back(document.object());
    }
    return events;
}

// Every file below folder, relative to it, hidden ones included.
QStringList Tree(const QString& folder) {
    QStringList files;
    const QDir root(folder);
    // The lambda is held in a std::function so that it can call itself for each subfolder.
    std::function<void(const QString&)> walk = [&](const QString& path) {
        for (const QFileInfo& entry : QDir(path).entryInfoList(
                 QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                 QDir::Name)) {
            // Links to folders are listed as files and not followed, so the walk cannot loop or
            // reach files outside the folder.
            if (entry.isDir() && !entry.isSymLink()) {
                walk(entry.filePath());
            } else {
                // Paths are made relative to the starting folder. Entries come sorted by name
                // within each folder, which gives the expected lists a fixed order.
                files << root.relativeFilePath(entry.filePath());
            }
        }
    };
    walk(folder);
    return files;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // A missing or unreadable file reads as an empty array rather than failing the test.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ConvertProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test runs the built program, so a missing binary fails here once, with a hint,
        // instead of in each test body.
        ASSERT_TRUE(QFileInfo(kProgram).isExecutable()) << "build kestrune-convert first";
        // The private home folder must exist before RunProgram points HOME at it.
        QDir().mkpath(Dir() + "/home");
    }
    // m_media owns the temporary folder, and every path a test uses is built under it.
    QString Dir() const { return QString::fromStdString(m_media.Path()); }
    QString Path(const QString& relative) const { return Dir() + "/" + relative; }
    void Tone(const QString& relative, double seconds) {
        // Parent folders are created first, so nested names such as "in/sub/b.wav" can be written.
        QDir().mkpath(QFileInfo(Path(relative)).path());
        TestMediaFolder::WriteTone(Path(relative).toStdString(), seconds);
    }
    // A tone as MP3 with the given tags, made by the ffmpeg tool.
    void Tagged(const QString& relative, const std::map<std::string, std::string>& tags) {
        QDir().mkpath(QFileInfo(Path(relative)).path());
        // The tone goes to a sibling ".src.wav" file that ffmpeg reads as input. It is removed
        // afterwards so it never shows up as an extra input.
        const std::string wav = (Path(relative) + ".src.wav").toStdString();
        TestMediaFolder::WriteTone(wav, 1);
        std::vector<std::string> args{"-i", wav};
        for (const auto& [key, value] : tags) {
            // Each tag becomes one "-metadata key=value" pair. The output format follows from the
            // extension of the output name.
            args.insert(args.end(), {"-metadata", key + "=" + value});
        }
        args.push_back(Path(relative).toStdString());
        ASSERT_TRUE(TestMediaFolder::Ffmpeg(args));
        QFile::remove(QString::fromStdString(wav));
    }

    TestMediaFolder m_media;
};

TEST_F(ConvertProgram, ConvertsFilesAndFoldersAndPrintsEachResult) {
    Tone("in/a.wav", 2);
    Tone("in/sub/b.wav", 1);
    Tone("c.wav", 1);
    const Result result =
        RunProgram(Dir(), {"-f", "ogg", "-o", "out", "-j", "2", "-r", "in", "c.wav"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(Tree(Path("out")), (QStringList{"a.ogg", "b.ogg", "c.ogg"}));
    EXPECT_TRUE(result.out.contains(Path("in/a.wav") + " -> " + Path("out/a.ogg")))
        << result.out.toStdString();
    // The summary goes to standard error, while the per-file results go to standard output.
    EXPECT_TRUE(result.err.contains("3 converted, 0 skipped, 0 failed"))
        << result.err.toStdString();
}

struct ExitCase {
    const char* name;
    QStringList args;
    int exitCode;
    const char* message;
    friend void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }
};

// Combines the fixture's media folder with a table parameter, so every case starts with a real
// tone and a text file named ".mp3".
class ExitStatus : public ConvertProgram, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitStatus, TellsWhatHappened) {
    Tone("in/a.wav", 1);
    QFile text(Path("in/notes.mp3"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not audio at all\n");
    text.close();
    const Result result = RunProgram(Dir(), GetParam().args);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QLatin1String(GetParam().message))) << result.err.toStdString();
    // Exit codes of 2 and above mean the batch was refused or found nothing, and in those cases no
    // output folder may have been created.
    if (GetParam().exitCode >= 2) {
        EXPECT_FALSE(QFileInfo::exists(Path("out"))) << "no folder made for a batch refused";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, ExitStatus,
    ::testing::Values(
        ExitCase{"UsageError", {"-j", "0", "in"}, 2, "Try \"kestrune-convert --help\""},
        ExitCase{"UnknownFormat", {"-f", "xyz", "-o", "out", "in"}, 2, "no output format"},
        ExitCase{"BitRateNotOffered", {"-b", "100", "-o", "out", "in"}, 2, "choose one of"},
        ExitCase{
            "RateNoMp3EncoderTakes", {"--rate", "54000", "-o", "out", "in"}, 2, "choose one of"},
        // Offered, but not with the format's bit rate: the encoder says so before any work.
        ExitCase{"EncoderRefusesTheRate",
                 {"-f", "ogg", "--rate", "8000", "-o", "out", "in"},
                 2,
                 "encoder cannot use these settings"},
        // Refused before any work: the format has no place for the tags.
        ExitCase{"ReplayGainForWav",
                 {"--replaygain", "-f", "wav", "-o", "out", "in"},
                 2,
                 "--replaygain cannot be used with wav"},
        ExitCase{"ReplayGainForAc3",
                 {"--replaygain", "-f", "ac3", "-o", "out", "in"},
                 2,
                 "--replaygain cannot be used with ac3"},
        // Found out before any input is probed: a file stands where a folder must be made.
        ExitCase{"OutputBelowAFile",
                 {"-o", "in/notes.mp3/out", "in"},
                 2,
                 "in/notes.mp3 is a file, not a folder"},
        ExitCase{"ListMissing", {"--from-file", "nolist.txt", "-o", "out"}, 2, "cannot be read"},
        ExitCase{"NothingExists", {"-o", "out", "missing.wav", "gone/"}, 3, "no input"},
        ExitCase{"NothingIsAudio", {"-o", "out", "in/notes.mp3"}, 3, "none of the inputs"},
        // A script that removes its sources after a run must learn that one was not converted.
        ExitCase{"UnsupportedSkippedRestConverted",
                 {"-o", "out", "in/notes.mp3", "in/a.wav"},
                 1,
                 "kestrune-convert: skipped "}),
    CaseName());

TEST_F(ConvertProgram, ReplayGainTagsOnlyWhenAsked) {
    Tone("a.wav", 2);
    // Runs once with --replaygain into "tagged" and once without into "plain", so the two outputs
    // never mix.
    for (const bool asked : {true, false}) {
        const QString out = asked ? "tagged" : "plain";
        QStringList args{"-q", "-f", "mp3", "-o", out, "a.wav"};
        if (asked) {
            args << "--replaygain";
        }
        const Result result = RunProgram(Dir(), args);
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        const MediaInspection media = InspectMedia(Path(out + "/a.mp3").toStdString());
        ASSERT_TRUE(media.Opened) << out.toStdString();
        QString gain;
        // Tag names are compared without regard to case, so any spelling of the key counts. If
        // several match, the last one is kept.
        for (const auto& [name, value] : media.Tags) {
            if (QString::fromStdString(name).compare("REPLAYGAIN_TRACK_GAIN",
                                                     Qt::CaseInsensitive) == 0) {
                gain = QString::fromStdString(value);
            }
        }
        if (asked) {
            // The gain must be an optionally signed number with exactly two decimals, followed by
            // " dB".
            EXPECT_TRUE(QRegularExpression(R"(^[+-]?\d+\.\d\d dB$)").match(gain).hasMatch())
                << gain.toStdString();
        } else {
            EXPECT_EQ(gain, QString()) << "no tags unless asked";
        }
    }
}

TEST_F(ConvertProgram, SomeFailedGivesOneAndTheReason) {
    Tagged("in/a.mp3", {{"artist", "Blocked"}, {"title", "One"}});
    Tagged("in/b.mp3", {{"artist", "Free"}, {"title", "Two"}});
    // A plain file named Blocked sits where the pattern needs a folder for a.mp3's artist, so only
    // that input fails.
    QDir().mkpath(Path("out"));
    QFile blocker(Path("out/Blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Result result = RunProgram(Dir(), {"-o", "out", "-p", "{artist}/{title}", "in"});
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("failed " + Path("in/a.mp3") + ": its output folder"))
        << result.err.toStdString();
    // The other input still converts, so one failure does not stop the batch. Exit code 1 reports
    // that the result was partial.
    EXPECT_TRUE(QFileInfo(Path("out/Free/Two.mp3")).size() > 0);
}

TEST_F(ConvertProgram, DryRunPrintsThePlanAndWritesNothing) {
    Tone("in/a.wav", 1);
    Tone("in/x/a.wav", 1);
    const Result result = RunProgram(Dir(), {"--dry-run", "-o", "out", "-r", "in"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // Both inputs are named a, so the second planned output takes "a(0).mp3". The dry run settles
    // the names without writing any files.
    EXPECT_EQ(result.out, Path("in/a.wav") + " -> " + Path("out/a.mp3") + "\n" +
                              Path("in/x/a.wav") + " -> " + Path("out/a(0).mp3") + "\n");
    EXPECT_FALSE(QFileInfo::exists(Path("out")));
}

TEST_F(ConvertProgram, JsonLinesTellOtherProgramsEverything) {
    Tone("a.wav", 2);
    Tone("b.wav", 1);
    // missing.wav does not exist, so it is reported as skipped. Because not every input converted,
    // the exit code is 1.
    const Result result =
        RunProgram(Dir(), {"--json", "-o", "out", "a.wav", "b.wav", "missing.wav"});
    ASSERT_EQ(result.exitCode, 1) << "an input was not converted" << result.err.toStdString();
    const std::vector<QJsonObject> events = Events(result.out);
    ASSERT_GE(events.size(), 5u);
    std::map<QString, int> kinds;
    for (const QJsonObject& event : events) {
        ++kinds[event["event"].toString()];
    }
    EXPECT_EQ(kinds["skipped"], 1);
    EXPECT_EQ(kinds["start"], 1);
    EXPECT_EQ(kinds["done"], 2);
    // The skip comes out before the start event, so missing inputs are settled before any
    // conversion begins.
    EXPECT_EQ(events.front()["event"], "skipped");
    EXPECT_EQ(events.back()["event"], "summary");
    EXPECT_EQ(events.back()["converted"], 2);
    EXPECT_EQ(events.back()["skipped"], 1);
    for (const QJsonObject& event : events) {
        if (event["event"] == "done") {
            EXPECT_TRUE(QFileInfo(event["output"].toString()).size() > 0);
            // a.wav was made 2 seconds long and b.wav 1 second, so the reported duration shows
            // which input each event belongs to.
            const double expected = event["input"].toString().endsWith("a.wav") ? 2 : 1;
            EXPECT_EQ(event["duration"].toDouble(), expected);
        }
    }
}

TEST_F(ConvertProgram, TheLongestFilesRunFirstAndKeepTheirInputOrderNames) {
    Tone("a/x.wav", 1);
    Tone("b/x.wav", 4);
    Tone("c.wav", 2);
    // With one job, the done order is the run order: b/x.wav (4 s), then c.wav (2 s), then a/x.wav
    // (1 s), longest first.
    const Result result =
        RunProgram(Dir(), {"--json", "-j", "1", "-o", "out", "a/x.wav", "b/x.wav", "c.wav"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    QStringList finished;
    std::map<QString, QString> outputOf;
    for (const QJsonObject& event : Events(result.out)) {
        if (event["event"] == "done") {
            finished << QDir(Dir()).relativeFilePath(event["input"].toString());
            outputOf[event["input"].toString()] = event["output"].toString();
        }
    }
    EXPECT_EQ(finished, (QStringList{"b/x.wav", "c.wav", "a/x.wav"}));
    // Output names still follow input order, so a/x.wav, listed first, gets x.mp3 even though it
    // ran last.
    EXPECT_EQ(outputOf[Path("a/x.wav")], Path("out/x.mp3")) << "named in the inputs' order";
    EXPECT_EQ(outputOf[Path("b/x.wav")], Path("out/x(0).mp3"));
}

TEST_F(ConvertProgram, AListFromStandardInputTakesDashNamesAndPassesBlankLines) {
    Tone("-dash.wav", 1);
    Tone("with space.wav", 1);
    // Blank lines and a whitespace-only line are passed over, and the CRLF ending is trimmed.
    // "-dash.wav" is taken as a name here because it comes from the list.
    const Result result = RunProgram(Dir(), {"-q", "-o", "out", "--from-file", "-"},
                                     "\n-dash.wav\n\n   \nwith space.wav\r\n");
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The leading dash is dropped from the output name, which becomes "dash.mp3".
    EXPECT_EQ(Tree(Path("out")), (QStringList{"dash.mp3", "with space.mp3"}))
        << "a leading dash is not kept in an output name";
    EXPECT_EQ(result.out, "") << "quiet";
    // The same dashed name given on the command line needs "--" before it to be taken as an input.
    const Result named = RunProgram(Dir(), {"-o", "out2", "--", "-dash.wav"});
    EXPECT_EQ(named.exitCode, 0) << named.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Path("out2/dash.mp3")));
}

TEST_F(ConvertProgram, TwoInputsForOneOutputNeverOverwriteEachOther) {
    Tone("a/x.wav", 1);
    Tone("b/x.wav", 3);
    // In all three modes the second input gets x(0).mp3. The modes only govern files that were
    // already present before the run.
    for (const char* mode : {"overwrite", "increment", "skip"}) {
        const QString out = QStringLiteral("out-%1").arg(mode);
        const Result result =
            RunProgram(Dir(), {"--json", "-e", mode, "-o", out, "a/x.wav", "b/x.wav"});
        ASSERT_EQ(result.exitCode, 0) << mode << result.err.toStdString();
        std::map<QString, QString> outputOf;
        for (const QJsonObject& event : Events(result.out)) {
            if (event["event"] == "done") {
                outputOf[event["input"].toString()] = event["output"].toString();
            }
        }
        EXPECT_EQ(outputOf[Path("a/x.wav")], Path(out + "/x.mp3")) << mode;
        EXPECT_EQ(outputOf[Path("b/x.wav")], Path(out + "/x(0).mp3")) << mode;
        // b/x.wav is 3 seconds and a/x.wav is 1 second, so the size comparison shows that each
        // output really came from the input it was named for.
        EXPECT_LT(QFileInfo(Path(out + "/x.mp3")).size(), QFileInfo(Path(out + "/x(0).mp3")).size())
            << mode << ": the longer input's output is the larger";
    }
}

TEST_F(ConvertProgram, PatternsFromTagsNeverEscapeTheOutputFolder) {
    // These tags hold "..", a path with parent steps and a leading dash, none of which may lead
    // outside the output folder.
    Tagged("in/evil.mp3", {{"artist", "../../etc"}, {"album", ".."}, {"title", "-passwd"}});
    Tagged("in/good.mp3",
           {{"artist", "Nina"}, {"album", "Live"}, {"title", "Intro"}, {"track", "3"}});
    Tagged("in/bare.mp3", {{"title", "No Artist"}});
    const Result result =
        RunProgram(Dir(), {"-o", "out", "-p", "{artist}/{album}/{track} {title}", "in"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // evil.mp3 has no track tag, and bare.mp3 has no artist, album or track, so both fall back to
    // their input names. good.mp3's track 3 is padded to "03".
    EXPECT_EQ(Tree(Path("out")), (QStringList{"Nina/Live/03 Intro.mp3", "bare.mp3", "evil.mp3"}))
        << "a missing tag falls back to the name";
    const Result escaping =
        RunProgram(Dir(), {"-o", "out2", "-p", "{artist}/{title}", "in/evil.mp3"});
    ASSERT_EQ(escaping.exitCode, 0) << escaping.err.toStdString();
    // With only artist and title in the pattern, "../../etc" reduces to "etc" and "-passwd" loses
    // its dash, so the file stays under out2.
    EXPECT_EQ(Tree(Path("out2")), QStringList{"etc/passwd.mp3"});
    // The input folder still holds exactly its three files, so nothing was written beside the
    // inputs.
    EXPECT_EQ(Tree(Path("in")), (QStringList{"bare.mp3", "evil.mp3", "good.mp3"}));
}

TEST_F(ConvertProgram, KeepStructureMirrorsTheInputFolders) {
    Tone("music/rock/a.wav", 1);
    Tone("music/jazz/live/b.wav", 1);
    const Result result = RunProgram(Dir(), {"--keep-structure", "-r", "-o", "out", "music"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // Folders below the given "music" folder are mirrored, but "music" itself is not part of the
    // output path.
    EXPECT_EQ(Tree(Path("out")), (QStringList{"jazz/live/b.mp3", "rock/a.mp3"}));
}

TEST_F(ConvertProgram, SkipResumesAndReplacesOnlyItsOwnIncompleteOutput) {
    for (const char* name : {"a", "b", "c", "d"}) {
        Tone(QStringLiteral("in/%1.wav").arg(name), 3);
    }
    // Outputs carry their record in extended attributes; without them skip keeps nothing.
    if (::setxattr(QFile::encodeName(Path("in/a.wav")), "user.kestrune.probe", "1", 1, 0) != 0) {
        GTEST_SKIP() << "the temporary folder's file system keeps no extended attributes";
    }
    ASSERT_EQ(RunProgram(Dir(), {"-o", "out", "in/a.wav", "in/b.wav"}).exitCode, 0);
    // An output of the same input with other settings.
    ASSERT_EQ(RunProgram(Dir(), {"-o", "out", "--duration", "1", "in/c.wav"}).exitCode, 0);
    const QByteArray otherSettings = ReadAll(Path("out/c.mp3"));
    // a.mp3's modification time shows later whether skip mode left the file untouched.
    const QDateTime kept = QFileInfo(Path("out/a.mp3")).lastModified();
    // This program's own output, cut short since.
    QFile cut(Path("out/b.mp3"));
    // Truncating b.mp3 to 100 bytes makes it incomplete, while its extended attributes still mark
    // it as this program's output.
    ASSERT_TRUE(cut.resize(100));
    // A file a person put there under the name the output would take.
    QFile theirs(Path("out/d.mp3"));
    ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
    theirs.write("not this program's");
    theirs.close();

    const Result result = RunProgram(Dir(), {"--json", "-e", "skip", "-o", "out", "in"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    std::map<QString, QString> what;
    std::map<QString, QString> outputOf;
    for (const QJsonObject& event : Events(result.out)) {
        // Renamed events are left out of the per-input maps, so only each input's final result is
        // recorded.
        if (event["event"] == "renamed") {
            continue;
        }
        what[event["input"].toString()] = event["event"].toString();
        outputOf[event["input"].toString()] = event["output"].toString();
    }
    EXPECT_EQ(what[Path("in/a.wav")], QString("skipped"));
    EXPECT_EQ(QFileInfo(Path("out/a.mp3")).lastModified(), kept);
    EXPECT_EQ(what[Path("in/b.wav")], QString("done")) << "its own cut output is replaced";
    EXPECT_EQ(outputOf[Path("in/b.wav")], Path("out/b.mp3"));
    // c.mp3 came from a 1-second run, so the new full 3-second conversion in c(0).mp3 is more than
    // twice its size, as checked below.
    EXPECT_EQ(outputOf[Path("in/c.wav")], Path("out/c(0).mp3"))
        << "an output of other settings stays; the new one takes a free name";
    EXPECT_EQ(ReadAll(Path("out/c.mp3")), otherSettings);
    // d.mp3 carries no record, so it is neither skipped nor replaced, and d.wav's output goes to
    // d(0).mp3 instead.
    EXPECT_EQ(outputOf[Path("in/d.wav")], Path("out/d(0).mp3"));
    EXPECT_EQ(ReadAll(Path("out/d.mp3")), "not this program's");
    EXPECT_EQ(Tree(Path("out")),
              (QStringList{"a.mp3", "b.mp3", "c(0).mp3", "c.mp3", "d(0).mp3", "d.mp3"}));
    EXPECT_GT(QFileInfo(Path("out/c(0).mp3")).size(), otherSettings.size() * 2);

    // Run again: everything this program wrote is complete and kept, nothing is added.
    const Result again = RunProgram(Dir(), {"-e", "skip", "-o", "out", "in"});
    // Outputs written in the earlier run, including c(0).mp3 and d(0).mp3, are recognized as
    // complete for their inputs, so the tree stays the same.
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(Tree(Path("out")),
              (QStringList{"a.mp3", "b.mp3", "c(0).mp3", "c.mp3", "d(0).mp3", "d.mp3"}));
}

TEST_F(ConvertProgram, WithoutOutputFolderTheWindowsDefaultIsUsed) {
    Tone("a.wav", 1);
    ASSERT_TRUE(QDir().mkpath(Path("home")));
    const Result result = RunProgram(Dir(), {"--dry-run", "a.wav"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The default folder may sit directly under home or under a Documents folder, so either ending
    // is accepted.
    EXPECT_TRUE(result.out.endsWith("/home/My Converted Audio/a.mp3\n") ||
                result.out.endsWith("/home/Documents/My Converted Audio/a.mp3\n"))
        << result.out.toStdString();
    // Hidden entries are listed too, so even a created settings folder would show up here.
    EXPECT_EQ(QDir(Path("home")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList())
        << "a dry run creates no folder";

    const Result real = RunProgram(Dir(), {"-q", "a.wav"});
    ASSERT_EQ(real.exitCode, 0) << real.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Path("home/My Converted Audio/a.mp3")) ||
                QFileInfo::exists(Path("home/Documents/My Converted Audio/a.mp3")));
}

TEST_F(ConvertProgram, AStopSignalEndsEveryEngineAndLeavesNoPartialFile) {
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        // Tones of 300 seconds keep both engines busy long enough for the signal to arrive
        // mid-conversion.
        Tone(name, 300);
    }
    for (const int signal : {SIGINT, SIGTERM}) {
        QProcess process;
        process.setWorkingDirectory(Dir());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", Dir() + "/home");
        process.setProcessEnvironment(environment);
        process.start(kProgram,
                      {"--json", "-f", "ogg", "-j", "2", "-o", "out", "a.wav", "b.wav", "c.wav"});
        ASSERT_TRUE(process.waitForStarted());
        // Stopped once the engines are writing.
        QByteArray seen;
        // Reads until the first progress event, so the signal arrives while outputs are being
        // written. If no data comes for 20 seconds, waitForReadyRead returns false, and the
        // assertion below shows what was seen.
        while (!seen.contains("\"event\":\"progress\"") && process.waitForReadyRead(20000)) {
            seen += process.readAllStandardOutput();
        }
        ASSERT_TRUE(seen.contains("\"event\":\"progress\"")) << seen.toStdString();
        ::kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(15000)) << "one signal is enough";
        // SIGINT and SIGTERM are both expected to give the same exit code, 130.
        EXPECT_EQ(process.exitCode(), 130);
        seen += process.readAllStandardOutput();
        EXPECT_TRUE(seen.contains("\"interrupted\":true")) << seen.toStdString();
        // The output folder must hold nothing afterwards: partial files, temporary files and name
        // reservations are all gone.
        EXPECT_EQ(Tree(Path("out")), QStringList{}) << "no partial, temporary or reserved file";
    }
}

// A reader of the results that goes away, or an output that cannot take them, stops the run as
// a stop signal would and never passes for success.
TEST_F(ConvertProgram, AResultsReaderThatGoesAwayStopsTheRun) {
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        Tone(name, 2);
    }
    struct Case {
        const char* shell;
        int status;
        // Said on standard error at the end: the program ended through its own close path.
        const char* summary;
    };
    // bash runs the script with $0 set to kProgram. "true" exits without reading, so the program's
    // writes meet a closed pipe, and PIPESTATUS[0] passes on the program's status rather than
    // true's.
    for (const Case& c : {Case{"\"$0\" -j 1 -o out a.wav b.wav c.wav | true; "
                               "exit ${PIPESTATUS[0]}",
                               141, "kestrune-convert: interrupted"},
                          Case{"\"$0\" -j 1 -o full a.wav > /dev/full", 1, "1 converted"}}) {
        QProcess process;
        process.setWorkingDirectory(Dir());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", Dir() + "/home");
        process.setProcessEnvironment(environment);
        process.start("bash", {"-c", c.shell, kProgram});
        ASSERT_TRUE(process.waitForFinished(120000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitCode(), c.status) << c.shell << err.toStdString();
        EXPECT_TRUE(err.contains(c.summary)) << c.shell << err.toStdString();
    }
    const QStringList left = Tree(Path("out"));
    // Up to two files may finish before the program notices its reader is gone, but not all three.
    EXPECT_LT(left.size(), 3) << "the run went on after its reader left";
    for (const QString& file : left) {
        EXPECT_GT(QFileInfo(Path("out/" + file)).size(), 0) << file.toStdString();
        // A name starting with a dot would be a leftover temporary file, so none may remain.
        EXPECT_FALSE(file.startsWith('.')) << file.toStdString();
    }
}

TEST_F(ConvertProgram, FourShardsUnderGnuParallelConvertEveryInputOnce) {
    const QString parallel = QStandardPaths::findExecutable("parallel");
    // The test fails rather than skips when GNU parallel is missing.
    ASSERT_FALSE(parallel.isEmpty()) << "GNU parallel is in scripts/deps.sh";
    QStringList inputs;
    for (int i = 0; i < 10; ++i) {
        // The ten songs are spread over lib/0, lib/1 and lib/2 by i % 3.
        inputs << QStringLiteral("lib/%1/song %2.wav").arg(i % 3).arg(i);
    }
    // Same names in different folders: a collision between shards.
    inputs << "lib/0/same.wav"
           << "lib/1/same.wav"
           << "lib/2/same.wav";
    for (const QString& input : inputs) {
        Tone(input, 1);
    }
    QProcess process;
    process.setWorkingDirectory(Dir());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", Dir() + "/home");
    process.setProcessEnvironment(environment);
    // parallel starts four copies at once and replaces {} with 0 to 3, so each copy takes its own
    // shard of the same recursive scan of lib.
    process.start(parallel, {"--will-cite", "-j4", kProgram, "--json", "-j", "1", "-r", "-o", "out",
                             "--shard", "{}/4", "lib", ":::", "0", "1", "2", "3"});
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    std::map<QString, int> converted;
    std::set<QString> outputs;
    int summaries = 0;
    for (const QJsonObject& event : Events(QString::fromUtf8(process.readAllStandardOutput()))) {
        if (event["event"] == "done") {
            ++converted[event["input"].toString()];
            // set::insert returns false for a duplicate, so no two shards may write the same
            // output, not even for the three same.wav inputs.
            EXPECT_TRUE(outputs.insert(event["output"].toString()).second)
                << "an output written twice: " << event["output"].toString().toStdString();
        }
        // Each of the four copies ends with its own summary event.
        summaries += event["event"] == "summary";
    }
    EXPECT_EQ(summaries, 4);
    // Every input was converted, and the loop below checks that each was converted exactly once.
    ASSERT_EQ(converted.size(), static_cast<size_t>(inputs.size()));
    for (const QString& input : inputs) {
        EXPECT_EQ(converted[Path(input)], 1) << input.toStdString();
    }
    // The file count must equal the number of inputs, which means no output was overwritten and no
    // extra file was left.
    EXPECT_EQ(Tree(Path("out")).size(), inputs.size()) << "nothing clobbered, nothing extra";
}

} // namespace
