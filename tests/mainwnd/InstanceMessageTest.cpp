/*
 * Tests the frames in which a later start hands paths to the first copy, and the parsing of the
 * program's command line. The helpers build frames by hand: the magic "KMC1", a big-endian 32-bit
 * payload length, then a payload made of a path count followed by length-prefixed path bytes. Read
 * drives a FrameReader the way a socket would, feeding pieces sized by Wanted() and collecting
 * every result that is not NeedMore. Round trips, splitting, a malformed table, random mutation
 * and a command-line table check both sides.
 */
#include "mainwnd/InstanceMessage.h"
#include "mainwnd/ProgramCommand.h"
#include "tests/common/TableCase.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

using InstanceMessage::FrameReader;

// Writes the most significant byte first, so Number(10) gives the bytes 00 00 00 0A.
QByteArray Number(quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// For example, Frame(Payload({"/a"})) is "KMC1", then 00 00 00 0A, then the 10 payload bytes: 4
// for the count, 4 for the length and 2 for "/a". That makes 18 bytes in all.
QByteArray Frame(const QByteArray& payload, const QByteArray& magic = "KMC1") {
    return magic + Number(static_cast<quint32>(payload.size())) + payload;
}

QByteArray Payload(const QList<QByteArray>& paths) {
    QByteArray payload = Number(static_cast<quint32>(paths.size()));
    for (const QByteArray& path : paths) {
        payload += Number(static_cast<quint32>(path.size())) + path;
    }
    return payload;
}

// Feeds the bytes as a socket would hand them, in pieces no larger than the reader asks for.
std::vector<FrameReader::Result> Read(const QByteArray& bytes, int piece = 1 << 30) {
    FrameReader reader;
    std::vector<FrameReader::Result> results;
    qsizetype at = 0;
    // Feeding stops when the bytes run out or when Wanted() drops to zero. Anything after that
    // point is never handed to the reader.
    while (at < bytes.size() && reader.Wanted() > 0) {
        // Each piece is the smallest of three things: what the reader wants, the piece limit and
        // what is left. With piece 1, every byte arrives on its own.
        const qsizetype size = std::min<qsizetype>({reader.Wanted(), piece, bytes.size() - at});
        FrameReader::Result result = reader.Take(bytes.mid(at, size));
        at += size;
        if (result.status != FrameReader::Status::NeedMore) {
            results.push_back(std::move(result));
        }
    }
    return results;
}

TEST(InstanceMessageTest, PathsArriveAsTheyWereSentWhateverTheyHold) {
    // The paths hold a space, a non-ASCII letter, a newline, quotes and an option-like "-y". They
    // must come back byte for byte, with no quoting or escaping.
    const QStringList paths{"/music/a b.mp3", QStringLiteral("/musik/H\u00f6rbuch\n2.flac"),
                            "/x/\"quoted\" -y.wav"};
    const std::vector<QByteArray> frames = InstanceMessage::EncodeFrames(paths);
    ASSERT_EQ(frames.size(), 1u);
    // Pieces of 1 and 3 bytes cut through the header and the length fields. Pieces of 1 << 20 hand
    // over each wanted chunk whole.
    for (int piece : {1, 3, 1 << 20}) {
        const auto results = Read(frames[0], piece);
        ASSERT_EQ(results.size(), 1u) << "pieces of " << piece;
        EXPECT_EQ(results[0].status, FrameReader::Status::Frame);
        EXPECT_EQ(results[0].paths, paths);
    }
}

TEST(InstanceMessageTest, NoPathsIsARequestForTheWindowOnly) {
    const std::vector<QByteArray> frames = InstanceMessage::EncodeFrames({});
    ASSERT_EQ(frames.size(), 1u);
    const auto results = Read(frames[0]);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, FrameReader::Status::Frame);
    EXPECT_TRUE(results[0].paths.isEmpty());
}

TEST(InstanceMessageTest, ManyPathsAreSplitIntoFramesUnderTheLimitInOrder) {
    QStringList paths;
    // Each path is over 2000 characters, so the 1200 paths add up to more than 2.4 MB. That is
    // more than one frame may carry, as the ASSERT_GT below requires. The letter cycles with i,
    // and the number keeps every path distinct, so any reordering shows up.
    for (int i = 0; i < 1200; ++i) {
        paths << "/" + QString(2000, QLatin1Char('a' + i % 26)) + QString::number(i);
    }
    const std::vector<QByteArray> frames = InstanceMessage::EncodeFrames(paths);
    ASSERT_GT(frames.size(), 1u);
    QByteArray stream;
    for (const QByteArray& frame : frames) {
        // No frame may exceed the header plus the payload limit.
        EXPECT_LE(frame.size(), InstanceMessage::kHeaderBytes + InstanceMessage::kMaxPayloadBytes);
        stream += frame;
    }
    QStringList received;
    for (const FrameReader::Result& result : Read(stream)) {
        ASSERT_EQ(result.status, FrameReader::Status::Frame) << result.error.toStdString();
        received << result.paths;
    }
    EXPECT_EQ(received, paths);
}

struct MalformedCase {
    const char* name;
    QByteArray bytes;
    const char* reason; // a word of the reason
    friend void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }
};

class MalformedMessageTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedMessageTest, IsRefusedAsAWholeAndEndsTheReading) {
    const auto results = Read(GetParam().bytes);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, FrameReader::Status::Malformed);
    EXPECT_TRUE(results[0].paths.isEmpty());
    EXPECT_TRUE(results[0].error.contains(QLatin1String(GetParam().reason)))
        << results[0].error.toStdString();
}

// Each reason is a word that the error text must contain. In "Oversized", "JustOverTheLimit" and
// "TooShortForACount", the bytes stop right at or just after the header. A reader that simply
// waited for the declared payload would end with no result at all, so the length must be refused
// as soon as it is read. "LengthCutOff" declares 2 paths, but the second length field has only 2
// of its 4 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedMessageTest,
    ::testing::Values(
        MalformedCase{"OldRaiseLine", "raise\nxx", "not a request"},
        MalformedCase{"WrongMagic", Frame(Payload({"/a"}), "KMC2"), "not a request"},
        MalformedCase{"Oversized", QByteArray("KMC1") + Number(0x7FFFFFFF), "declared length"},
        MalformedCase{"JustOverTheLimit",
                      QByteArray("KMC1") + Number(InstanceMessage::kMaxPayloadBytes + 1),
                      "declared length"},
        MalformedCase{"TooShortForACount", QByteArray("KMC1") + Number(2) + "ab",
                      "declared length"},
        MalformedCase{"MorePathsThanBytes", Frame(Number(1000) + Number(1) + "/"), "more paths"},
        MalformedCase{"PathRunsPastTheEnd", Frame(Number(1) + Number(50) + "/abc"), "runs past"},
        MalformedCase{"LengthCutOff", Frame(Number(2) + Number(9) + "/abcdefgh" + "xx"), "cut off"},
        MalformedCase{"BytesAfterTheLastPath", Frame(Payload({"/a"}) + "zz"), "after the last"},
        MalformedCase{"RelativePath", Frame(Payload({"music/a.mp3"})), "absolute local"},
        MalformedCase{"Url", Frame(Payload({"http://host/a.mp3"})), "absolute local"},
        MalformedCase{"EmptyPath", Frame(Payload({"/a", ""})), "empty"},
        MalformedCase{"NullByte", Frame(Payload({QByteArray("/a\0b", 4)})), "null"},
        MalformedCase{"LongerThanTheSystemAllows", Frame(Payload({"/" + QByteArray(4096, 'a')})),
                      "longer"},
        MalformedCase{"NotText", Frame(Payload({"/a\xff\xfe"})), "not valid text"}),
    CaseName());

TEST(InstanceMessageTest, RandomBytesNeverGiveAPathThatIsNotAllowed) {
    // The fixed seed makes every run draw the same mutations.
    QRandomGenerator random(20261213);
    // The test starts from a valid frame, so most mutations get past the header and reach the path
    // checks.
    const QByteArray good = InstanceMessage::EncodeFrames({"/m/a.mp3", "/m/b.wav"})[0];
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes = good;
        // Mostly small changes to a good frame, so that the reader gets past the header.
        const int changes = 1 + static_cast<int>(random.bounded(4));
        for (int i = 0; i < changes; ++i) {
            bytes[random.bounded(static_cast<int>(bytes.size()))] =
                static_cast<char>(random.bounded(256));
        }
        // In one round out of four, the mutated frame is also cut short at a random point.
        if (random.bounded(4) == 0) {
            bytes.truncate(random.bounded(static_cast<int>(bytes.size())));
        }
        // Pieces of 1 to 9 bytes vary where the reads split. Any path the reader accepts, however
        // the bytes were damaged, must pass PathProblem.
        for (const FrameReader::Result& result : Read(bytes, 1 + random.bounded(9))) {
            for (const QString& path : result.paths) {
                // The path is turned back into bytes because PathProblem judges the encoded bytes,
                // not the QString.
                ASSERT_TRUE(InstanceMessage::PathProblem(QFile::encodeName(path)).isEmpty())
                    << path.toStdString();
            }
        }
    }
}

struct CommandCase {
    const char* name;
    QList<QByteArray> arguments;
    ProgramCommand::Action action;
    QList<QByteArray> inputs;
    friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
};

class ProgramCommandTest : public ::testing::TestWithParam<CommandCase> {};

// Inputs are compared only for Run. The error text must be empty exactly when the action is not
// Error.
TEST_P(ProgramCommandTest, Reads) {
    const ProgramCommand command = ParseProgramCommand(GetParam().arguments);
    EXPECT_EQ(command.action, GetParam().action);
    if (command.action == ProgramCommand::Action::Run) {
        EXPECT_EQ(command.inputs, GetParam().inputs);
    }
    EXPECT_EQ(command.error.isEmpty(), command.action != ProgramCommand::Action::Error);
}

using A = ProgramCommand::Action;
// Help wins wherever it appears, even after a file or after --version. An unknown option is an
// error even when files follow. "--" makes every later word an input, dashes included, and a lone
// "-" counts as a name rather than an option.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgramCommandTest,
    ::testing::Values(
        CommandCase{"Nothing", {}, A::Run, {}},
        CommandCase{
            "FilesAndFolders", {"a.mp3", "/m", "b c.flac"}, A::Run, {"a.mp3", "/m", "b c.flac"}},
        CommandCase{"Help", {"a.mp3", "--help"}, A::Help, {}},
        CommandCase{"ShortHelp", {"-h"}, A::Help, {}},
        CommandCase{"Version", {"--version"}, A::Version, {}},
        CommandCase{"HelpWinsOverVersion", {"--version", "-h"}, A::Help, {}},
        CommandCase{"UnknownOption", {"--new-window", "a.mp3"}, A::Error, {}},
        CommandCase{
            "DashDashEndsOptions", {"--", "--help", "-x.mp3"}, A::Run, {"--help", "-x.mp3"}},
        CommandCase{"LoneDashIsAName", {"-"}, A::Run, {"-"}}),
    CaseName());

} // namespace
