// Ways a run could lose a user's file while reporting success, each tried on real files with
// the real engine. Every row checks that no file that was there before the runs changed
// (sources, files that are no input, earlier outputs), that every output holds the audio of
// the input it is named for, and the exit status.
#include "tests/common/TableCase.h"
#include "tests/common/TestMediaFolder.h"
#include "tests/converter/MediaInspection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <ostream>

namespace {

const QString kConvertProgram = QStringLiteral(KESTRUNE_PROGRAM_DIR "/kestrune-convert");

struct ProgramRun {
    QStringList args;
    int exitCode;
    QByteArray input;
};

// A made file: its path below the row's folder, the tone's frequency and length, and tags.
struct Source {
    QString path;
    int frequency;
    double seconds;
    std::map<QString, QString> tags;
    // Done to the file once it is made: the damage a row is about.
    std::function<void(const QString& path)> damage = {};
};

// Keeps the first fraction of the file, as a download or a copy cut off leaves it.
std::function<void(const QString&)> CutTo(double fraction) {
    return [fraction](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.resize(qint64(double(file.size()) * fraction)));
    };
}

// Rewrites a WAV's header to say 1 Hz (and 4 bytes a second): the data would last for days.
void OneHertz(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype fmt = bytes.indexOf("fmt ");
    ASSERT_GT(fmt, 0);
    const auto put = [&bytes](qsizetype at, quint32 value) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = char((value >> (8 * i)) & 0xff);
        }
    };
    put(fmt + 12, 1);
    put(fmt + 16, 4);
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

struct SafetyCase {
    const char* name;
    std::vector<Source> sources;
    // Runs made before the files are fingerprinted: earlier outputs the runs must keep.
    std::vector<ProgramRun> before;
    std::vector<ProgramRun> runs;
    // Files below the row's folder that must exist at the end, with the frequency each holds.
    std::map<QString, int> outputs;
    // Files that must not exist at the end.
    QStringList absent = {};
    friend void PrintTo(const SafetyCase& c, std::ostream* os) { *os << c.name; }
};

class DataSafety : public ::testing::TestWithParam<SafetyCase> {
protected:
    QString Dir() const { return QString::fromStdString(m_media.Path()); }

    struct Result {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };

    Result RunProgram(const ProgramRun& run) const {
        QProcess process;
        process.setWorkingDirectory(Dir());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", Dir() + "/home");
        environment.insert("XDG_CONFIG_HOME", Dir() + "/home/.config");
        process.setProcessEnvironment(environment);
        process.start(kConvertProgram, QStringList{"--json"} + run.args);
        process.write(run.input);
        process.closeWriteChannel();
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // Every file below the folder with a digest of its content.
    std::map<QString, QByteArray> Fingerprints() const {
        std::map<QString, QByteArray> prints;
        QDirIterator files(Dir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.startsWith(Dir() + "/home/")) {
                continue;
            }
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            prints[QDir(Dir()).relativeFilePath(path)] =
                QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
        }
        return prints;
    }

    TestMediaFolder m_media;
};

// The tone's frequency, from how often the first channel's decoded audio changes sign.
int Frequency(const QString& path) {
    const MediaInspection media = InspectMedia(path.toStdString(), true);
    if (!media.Opened || media.Channel0.empty() || media.SampleRate <= 0) {
        return 0;
    }
    int crossings = 0;
    for (size_t i = 1; i < media.Channel0.size(); ++i) {
        crossings += (media.Channel0[i - 1] < 0) != (media.Channel0[i] < 0) ? 1 : 0;
    }
    const double seconds = double(media.Channel0.size()) / media.SampleRate;
    return int(std::lround(crossings / 2.0 / seconds / 10) * 10);
}

TEST_P(DataSafety, NoFileIsLostAndEveryOutputHoldsItsOwnInput) {
    const SafetyCase& c = GetParam();
    QDir().mkpath(Dir() + "/home");
    std::map<QString, int> frequencyOf;
    for (const Source& source : c.sources) {
        const QString path = Dir() + "/" + source.path;
        QDir().mkpath(QFileInfo(path).path());
        std::vector<std::string> args{
            "-f",
            "lavfi",
            "-i",
            QStringLiteral("sine=f=%1:d=%2").arg(source.frequency).arg(source.seconds).toStdString(),
            "-ac",
            "2"};
        for (const auto& [key, value] : source.tags) {
            args.insert(args.end(), {"-metadata", (key + "=" + value).toStdString()});
        }
        args.push_back(path.toStdString());
        ASSERT_TRUE(TestMediaFolder::Ffmpeg(args)) << source.path.toStdString();
        if (source.damage) {
            source.damage(path);
        }
        frequencyOf[path] = source.frequency;
    }
    for (const ProgramRun& run : c.before) {
        ASSERT_EQ(RunProgram(run).exitCode, 0);
    }
    const std::map<QString, QByteArray> before = Fingerprints();

    for (const ProgramRun& run : c.runs) {
        SCOPED_TRACE(run.args.join(' ').toStdString());
        const Result result = RunProgram(run);
        EXPECT_EQ(result.exitCode, run.exitCode) << result.err.toStdString();
        for (const QByteArray& line : result.out.split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (event["event"] != "done") {
                continue;
            }
            const QString input = event["input"].toString();
            const QString output = event["output"].toString();
            ASSERT_TRUE(frequencyOf.count(input)) << input.toStdString();
            EXPECT_EQ(Frequency(output), frequencyOf[input])
                << output.toStdString() << " does not hold " << input.toStdString();
        }
    }

    const std::map<QString, QByteArray> after = Fingerprints();
    for (const auto& [path, print] : before) {
        const auto found = after.find(path);
        EXPECT_TRUE(found != after.end() && found->second == print)
            << path.toStdString() << " was replaced or removed";
    }
    for (const auto& [path, frequency] : c.outputs) {
        EXPECT_EQ(Frequency(Dir() + "/" + path), frequency) << path.toStdString();
    }
    for (const QString& path : c.absent) {
        EXPECT_FALSE(QFileInfo::exists(Dir() + "/" + path)) << path.toStdString();
    }
}

// Six inputs whose tags name one output.
std::vector<Source> SameTags() {
    std::vector<Source> sources;
    for (int i = 0; i < 6; ++i) {
        sources.push_back({QStringLiteral("m/%1.mp3").arg(i),
                           300 + 100 * i,
                           1,
                           {{"artist", "Band"}, {"title", "Song"}}});
    }
    return sources;
}

const QByteArray kNulList("src/a.wav\0src/b.wav\0src/c.wav\0", 30);

INSTANTIATE_TEST_SUITE_P(
    Table, DataSafety,
    ::testing::Values(
        SafetyCase{
            "SkipWithTheOutputFolderAmongTheInputs",
            {{"lib/Al/track.flac", 300, 3, {}}, {"lib/Al/track.mp3", 1000, 2, {}}},
            {},
            {{{"-r", "-e", "skip", "-j", "1", "--keep-structure", "-o", "lib", "lib"}, 0, {}}},
            {{"lib/Al/track.mp3", 1000}}},
        SafetyCase{"OverwriteWithTheOutputFolderAmongTheInputs",
                   {{"lib/Al/track.flac", 300, 3, {}}, {"lib/Al/track.mp3", 1000, 2, {}}},
                   {},
                   {{{"-r", "-e", "overwrite", "-j", "1", "-o", "lib/Al", "lib"}, 0, {}}},
                   {{"lib/Al/track.mp3", 1000}}},
        SafetyCase{"SkipLeavesAFileThatIsNoInput",
                   {{"s/intro.flac", 300, 2, {}}, {"s/intro.mp3", 1000, 4, {}}},
                   {},
                   {{{"-e", "skip", "-o", "s", "s/intro.flac"}, 0, {}}},
                   {{"s/intro.mp3", 1000}, {"s/intro(0).mp3", 300}}},
        SafetyCase{
            "AListWithNulBytes",
            {{"src/a.wav", 300, 1, {}}, {"src/b.wav", 500, 1, {}}, {"src/c.wav", 700, 1, {}}},
            {{{"-o", "out", "src/c.wav"}, 0, {}}},
            {{{"--from-file", "-", "-e", "skip", "-o", "out"}, 2, kNulList},
             {{"-0", "--from-file", "-", "-e", "skip", "-o", "out"}, 0, kNulList}},
            {{"out/a.mp3", 300}, {"out/b.mp3", 500}, {"out/c.mp3", 700}}},
        SafetyCase{"ShardsWithOneNameFromTags",
                   SameTags(),
                   {},
                   {{{"-q", "-j", "1", "-r", "-p", "{artist}/{title}", "-e", "skip", "-o", "out",
                      "--shard", "0/2", "m"},
                     0,
                     {}},
                    {{"-q", "-j", "1", "-r", "-p", "{artist}/{title}", "-e", "skip", "-o", "out",
                      "--shard", "1/2", "m"},
                     0,
                     {}}},
                   {{"out/Band/Song.mp3", 300},
                    {"out/Band/Song(0).mp3", 400},
                    {"out/Band/Song(1).mp3", 500},
                    {"out/Band/Song(2).mp3", 600},
                    {"out/Band/Song(3).mp3", 700},
                    {"out/Band/Song(4).mp3", 800}}},
        SafetyCase{"KeepStructureFromTwoRoots",
                   {{"d1/a.wav", 300, 1, {}}, {"d2/a.wav", 600, 1, {}}},
                   {},
                   {{{"--keep-structure", "-e", "skip", "-o", "out", "d1", "d2"}, 0, {}},
                    {{"--keep-structure", "-e", "skip", "-o", "out", "d2", "d1"}, 0, {}}},
                   {{"out/d1/a.mp3", 300}, {"out/d2/a.mp3", 600}}},
        // Earlier outputs in the output folder are not taken for inputs again.
        SafetyCase{
            "OutputFolderInsideTheSearchedTree",
            {{"lib/a.wav", 300, 1, {}}, {"lib/b.wav", 500, 1, {}}},
            {},
            {{{"-r", "-o", "lib/out", "lib"}, 0, {}}, {{"-r", "-o", "lib/out", "lib"}, 0, {}}},
            {{"lib/out/a.mp3", 300},
             {"lib/out/a(0).mp3", 300},
             {"lib/out/b.mp3", 500},
             {"lib/out/b(0).mp3", 500}},
            {"lib/out/a(1).mp3", "lib/out/out"}},
        // A source that holds much less than its header says fails, unless that is accepted.
        SafetyCase{"ASourceCutShortIsNoSuccess",
                   {{"src/cut.flac", 300, 6, {}, CutTo(0.3)}},
                   {},
                   {{{"-o", "out", "src/cut.flac"}, 1, {}},
                    {{"--accept-short", "-o", "accepted", "src/cut.flac"}, 0, {}}},
                   {{"accepted/cut.mp3", 300}},
                   {"out/cut.mp3"}},
        SafetyCase{"AHeaderOfOneHertzIsRefused",
                   {{"src/slow.wav", 300, 1, {}, OneHertz}},
                   {},
                   {{{"-o", "out", "src/slow.wav"}, 3, {}}},
                   {},
                   {"out"}},
        SafetyCase{"AnInputMissingIsNoSuccess",
                   {{"a.wav", 300, 1, {}}},
                   {},
                   {{{"-o", "out", "a.wav", "missing.wav"}, 1, {}}},
                   {{"out/a.mp3", 300}}}),
    CaseName());

} // namespace
