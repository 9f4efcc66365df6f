/*
 * Tests ParseCueSheet and ReadCueSheetFile, which turn a cue sheet's bytes into a CueSheet or
 * refuse it with a reason, and SpanCueTracks, which maps a parsed sheet and each file's length and
 * rate to a sample range per audio track. The parsing tests build a CueFolder per case, so that
 * paths, links and files outside the album can be checked for escapes. Readable sheets, refused
 * sheets and refused spans are each run as parameterised tables. A case holds its name, the bytes
 * and either a check or a part of the expected reason.
 */
#include "batch/CueSheet.h"
#include "batch/CueTrackSpan.h"
#include "tests/common/TableCase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <sys/stat.h>

namespace {

// A sheet's folder, "album", with a file beside it that no sheet may reach, links leading
// out of it, and a subfolder a sheet may name.
class CueFolder {
public:
    // Builds album/discs/cd1.wav and outside.wav beside the album. Inside the album it adds
    // link.wav pointing to outside.wav, "up" pointing back to the root, and dead.wav pointing to a
    // gone.wav that is never made.
    CueFolder() {
        const QDir root(m_root.path());
        root.mkpath(QStringLiteral("album/discs"));
        WriteCueBytes(root.filePath(QStringLiteral("outside.wav")), "secret");
        WriteCueBytes(Album(QStringLiteral("discs/cd1.wav")), "audio");
        QFile::link(root.filePath(QStringLiteral("outside.wav")), Album("link.wav"));
        QFile::link(m_root.path(), Album(QStringLiteral("up")));
        QFile::link(root.filePath(QStringLiteral("gone.wav")), Album(QStringLiteral("dead.wav")));
    }
    // Path of name inside the album folder. With no name it is the album folder itself, which is
    // the folder sheets are parsed against.
    QString Album(const QString& name = {}) const {
        return QDir(m_root.path()).filePath(QStringLiteral("album/") + name);
    }
    // Writes the bytes and stops the calling test if the open or the full write fails. It is
    // static, so the file tests can place sheets anywhere.
    static void WriteCueBytes(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

private:
    QTemporaryDir m_root;
};

struct CueCase {
    const char* name;
    QByteArray sheet;
    // Runs against the parsed sheet and the folder it was parsed in, so expected paths can be
    // built from that folder.
    std::function<void(const CueSheet&, const CueFolder&)> check;
    friend void PrintTo(const CueCase& c, std::ostream* os) { *os << c.name; }
};

class CueSheets : public ::testing::TestWithParam<CueCase> {};

// Every case must parse to a sheet with an empty error before its own check runs.
TEST_P(CueSheets, AreReadWhole) {
    const CueFolder folder;
    const CueSheetRead read = ParseCueSheet(GetParam().sheet, folder.Album());
    ASSERT_TRUE(read.sheet.has_value()) << read.error.toStdString();
    EXPECT_TRUE(read.error.isEmpty());
    GetParam().check(*read.sheet, folder);
}

struct CueRefusal {
    const char* name;
    QByteArray sheet;
    // A part of the reason.
    const char* reason;
    friend void PrintTo(const CueRefusal& c, std::ostream* os) { *os << c.name; }
};

class CueSheetsRefused : public ::testing::TestWithParam<CueRefusal> {};

TEST_P(CueSheetsRefused, GiveTheReasonAndNoSheet) {
    const CueFolder folder;
    const CueSheetRead read = ParseCueSheet(GetParam().sheet, folder.Album());
    EXPECT_FALSE(read.sheet.has_value());
    EXPECT_TRUE(read.error.contains(QString::fromUtf8(GetParam().reason)))
        << read.error.toStdString();
}

// Builds a one-file sheet whose track i starts at i seconds. Frames are i*75 at 75 frames per
// second, so minutes are i/60 and seconds i%60. Track 99 gets "01:39:00", and track numbers past
// 99 print with more digits.
QByteArray CueTracks(int count) {
    QByteArray sheet = "FILE \"image.wav\" WAVE\n";
    for (int i = 1; i <= count; ++i) {
        const int frames = i * 75;
        sheet += QStringLiteral("  TRACK %1 AUDIO\n    INDEX 01 %2:%3:00\n")
                     .arg(i, 2, 10, QLatin1Char('0'))
                     .arg(frames / 75 / 60, 2, 10, QLatin1Char('0'))
                     .arg(frames / 75 % 60, 2, 10, QLatin1Char('0'))
                     .toUtf8();
    }
    return sheet;
}

// Written in the byte order of this machine, which its byte-order mark announces.
constexpr char16_t kCueUtf16Sheet[] = u"\uFEFFTITLE \"\u00DCber\"\nFILE a.wav WAVE\n"
                                      u"TRACK 01 AUDIO\nINDEX 01 00:00:00\n";

// Starts with the UTF-8 byte-order mark and spells its non-ASCII names in UTF-8. It uses every
// album-level REM field and a track with an INDEX 00 pregap and an INDEX 02.
const QByteArray kCueFullSheet = "\xEF\xBB\xBF"
                                 "REM GENRE \"Art Rock\"\n"
                                 "REM DATE 1973\n"
                                 "REM DISCID 8A0B5C0D\n"
                                 "REM COMMENT \"Ripped twice, compared\"\n"
                                 "CATALOG 0000000000000\n"
                                 "PERFORMER \"Ensemble K\xC3\xB8ln\"\n"
                                 "SONGWRITER \"M. M\xC3\xBCller\"\n"
                                 "TITLE \"\xC3\x9C"
                                 "ber Caf\xC3\xA9 \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC\"\n"
                                 "FILE \"image.flac\" WAVE\n"
                                 "  TRACK 01 AUDIO\n"
                                 "    TITLE \"Opening\"\n"
                                 "    ISRC GBAYE7300001\n"
                                 "    FLAGS DCP\n"
                                 "    INDEX 01 00:00:00\n"
                                 "  TRACK 02 AUDIO\n"
                                 "    TITLE \"Second\"\n"
                                 "    PERFORMER \"Guest\"\n"
                                 "    SONGWRITER \"Writer\"\n"
                                 "    INDEX 00 03:58:70\n"
                                 "    INDEX 01 04:00:12\n"
                                 "    INDEX 02 04:30:00\n";

INSTANTIATE_TEST_SUITE_P(
    Cue, CueSheets,
    ::testing::Values(
        CueCase{"OneImageWithPregapsUtf8Bom", kCueFullSheet,
                [](const CueSheet& s, const CueFolder& folder) {
                    EXPECT_EQ(s.title, QString::fromUtf8("\xC3\x9C"
                                                         "ber Caf\xC3\xA9 \xE2\x80\x93 "
                                                         "\xE6\x9D\xB1\xE4\xBA\xAC"));
                    EXPECT_EQ(s.performer, QString::fromUtf8("Ensemble K\xC3\xB8ln"));
                    EXPECT_EQ(s.songwriter, QString::fromUtf8("M. M\xC3\xBCller"));
                    EXPECT_EQ(s.genre, "Art Rock");
                    EXPECT_EQ(s.date, "1973");
                    EXPECT_EQ(s.discId, "8A0B5C0D");
                    EXPECT_EQ(s.comment, "Ripped twice, compared");
                    ASSERT_EQ(s.files.size(), 1u);
                    EXPECT_EQ(s.files[0].name, "image.flac");
                    EXPECT_EQ(s.files[0].type, "WAVE");
                    // A file's path is its name resolved against the canonical album folder.
                    EXPECT_EQ(s.files[0].path,
                              QDir(folder.Album()).canonicalPath() + QStringLiteral("/image.flac"));
                    ASSERT_EQ(s.tracks.size(), 2u);
                    EXPECT_EQ(s.tracks[0].title, "Opening");
                    EXPECT_EQ(s.tracks[0].performer, "") << "the album's is not copied";
                    EXPECT_EQ(s.tracks[0].isrc, "GBAYE7300001");
                    // Index(n) gives null for an index the track lacks.
                    EXPECT_EQ(s.tracks[0].Index(0), nullptr);
                    EXPECT_EQ(s.tracks[0].Index(1)->frames, 0);
                    EXPECT_TRUE(s.tracks[1].audio);
                    EXPECT_EQ(s.tracks[1].performer, "Guest");
                    EXPECT_EQ(s.tracks[1].songwriter, "Writer");
                    // Times are mm:ss:ff at 75 frames a second. 03:58:70 is 238*75+70 = 17920
                    // frames, and 04:00:12 is 240*75+12 = 18012.
                    EXPECT_EQ(s.tracks[1].Index(0)->frames, (3 * 60 + 58) * 75 + 70);
                    EXPECT_EQ(s.tracks[1].Index(1)->frames, 240 * 75 + 12);
                    EXPECT_EQ(s.tracks[1].Index(2)->frames, 270 * 75);
                }},
        CueCase{"Utf8WithoutBomCrLfLowerCaseBareNames",
                "title \"Caf\xC3\xA9\"\r\nfile discs/cd1.wav wave\r\ntrack 1 audio\r\n"
                "index 01 00:00:00\r\nfile my disc two.wav\twave\r\ntrack 2 audio\r\n"
                "performer Two Words\r\nindex 01 00:00:00\r\n",
                [](const CueSheet& s, const CueFolder&) {
                    EXPECT_EQ(s.title, QString::fromUtf8("Caf\xC3\xA9"));
                    // A name with a slash that stays under the album folder is allowed.
                    EXPECT_EQ(s.files[0].name, "discs/cd1.wav") << "a subfolder is inside";
                    EXPECT_EQ(s.tracks[0].number, 1);
                    // A bare name runs up to its type word, so spaces inside it survive, and a tab
                    // is accepted before that type.
                    EXPECT_EQ(s.files[1].name, "my disc two.wav");
                    EXPECT_EQ(s.files[1].type, "WAVE");
                    EXPECT_EQ(s.tracks[1].performer, "Two Words");
                }},
        CueCase{"Windows1252WhenNotUtf8",
                "TITLE \"Caf\xE9 \x80 \x93quoted\x94\"\nFILE \"a.wav\" WAVE\nTRACK 01 "
                "AUDIO\nINDEX 01 00:00:00\n",
                [](const CueSheet& s, const CueFolder&) {
                    // Bytes that are not valid UTF-8 are read as Windows-1252. The expected title
                    // holds the same characters written in UTF-8.
                    EXPECT_EQ(s.title, QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC "
                                                         "\xE2\x80\x9Cquoted\xE2\x80\x9D"));
                }},
        CueCase{"Utf16WithBom",
                QByteArray(reinterpret_cast<const char*>(kCueUtf16Sheet),
                           sizeof(kCueUtf16Sheet) - sizeof(char16_t)),
                [](const CueSheet& s, const CueFolder&) {
                    EXPECT_EQ(s.title, QString::fromUtf8("\xC3\x9C"
                                                         "ber"));
                    // The length passed drops the literal's closing zero char16_t, so the sheet
                    // ends after its last newline.
                    EXPECT_EQ(s.tracks.size(), 1u);
                }},
        CueCase{"OneFilePerTrackGapsAppended",
                "FILE \"01.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                " TRACK 02 AUDIO\n  INDEX 00 03:10:00\nFILE \"02.wav\" WAVE\n"
                "  INDEX 01 00:00:00\nFILE \"03.wav\" WAVE\n TRACK 03 AUDIO\n"
                "  INDEX 00 00:00:00\n  INDEX 01 00:01:50\n",
                [](const CueSheet& s, const CueFolder&) {
                    ASSERT_EQ(s.files.size(), 3u);
                    // A FILE line between INDEX 00 and INDEX 01 puts track 2's pregap in the first
                    // file and its start in the second. FileIndex follows INDEX 01.
                    EXPECT_EQ(s.tracks[1].Index(0)->fileIndex, 0);
                    EXPECT_EQ(s.tracks[1].FileIndex(), 1);
                    EXPECT_EQ(s.tracks[2].FileIndex(), 2);
                    // 00:01:50 is 75+50 = 125 frames.
                    EXPECT_EQ(s.tracks[2].Index(1)->frames, 125);
                }},
        CueCase{"DataTrackKeptAndMarked",
                "FILE \"disc.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                "TRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 01 10:00:00\n",
                [](const CueSheet& s, const CueFolder&) {
                    // A data track keeps its mode text as its type and is marked as not audio, but
                    // it stays in the track list.
                    EXPECT_EQ(s.tracks[0].type, "MODE1/2352");
                    EXPECT_FALSE(s.tracks[0].audio);
                    EXPECT_TRUE(s.tracks[1].audio);
                }},
        CueCase{"NinetyNineTracks", CueTracks(99),
                [](const CueSheet& s, const CueFolder&) { EXPECT_EQ(s.tracks.size(), 99u); }}),
    CaseName());

// Among the refusals: frame 75 is past the last frame of a second (0 to 74). "./a.wav" names the
// same file as "a.wav". A path through the "up" link counts as outside even when its file is
// missing, as does a link whose target does not exist. kMaxCueSheetBytes+1 newlines is one byte
// too many. The empty sheet fails only because it lists no tracks.
INSTANTIATE_TEST_SUITE_P(
    Cue, CueSheetsRefused,
    ::testing::Values(
        CueRefusal{"IndexesOutOfOrderInATrack",
                   "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 00 00:00:00\n",
                   "out of order"},
        CueRefusal{"IndexBeforeTheTrackAhead",
                   "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:10:00\nTRACK 02 AUDIO\n"
                   "INDEX 01 00:05:00\n",
                   "before an earlier index"},
        CueRefusal{"AbsolutePath", "FILE \"/etc/passwd\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
                   "absolute path"},
        CueRefusal{"WindowsDrivePath",
                   "FILE \"C:\\Rips\\a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
                   "absolute path"},
        CueRefusal{"ParentFolder",
                   "FILE \"../outside.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "outside"},
        CueRefusal{"ParentFolderInTheMiddle",
                   "FILE \"discs/../../outside.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
                   "outside"},
        CueRefusal{"ParentFolderWithBackslashes",
                   "FILE \"..\\outside.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "outside"},
        CueRefusal{"LinkLeadingOut", "FILE \"link.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
                   "outside"},
        CueRefusal{"FolderLinkLeadingOut",
                   "FILE \"up/outside.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "outside"},
        CueRefusal{"FolderLinkToAMissingFile",
                   "FILE \"up/missing.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "outside"},
        CueRefusal{"DanglingLink", "FILE \"dead.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
                   "outside"},
        CueRefusal{"TenThousandTracks", CueTracks(10000), "at most 99 tracks"},
        CueRefusal{"TrackNumberPastTheCd", "FILE a.wav WAVE\nTRACK 100 AUDIO\nINDEX 01 00:00:00\n",
                   "from 1 to 99"},
        CueRefusal{"LongLine", "TITLE \"" + QByteArray(5000, 'x') + "\"\n", "longer than 4096"},
        CueRefusal{"LargerThanASheet", QByteArray(kMaxCueSheetBytes + 1, '\n'), "larger than"},
        CueRefusal{"NoIndex01",
                   "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nTRACK 02 AUDIO\n"
                   "INDEX 01 00:10:00\n",
                   "track 1 has no INDEX 01"},
        CueRefusal{"LastTrackWithoutIndex01",
                   "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n",
                   "Track 2 of the cue sheet has no INDEX 01"},
        CueRefusal{"DuplicateTrackNumber",
                   "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 01 AUDIO\n"
                   "INDEX 01 00:10:00\n",
                   "track 1 appears twice"},
        CueRefusal{"TrackNumbersFalling",
                   "FILE a.wav WAVE\nTRACK 05 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
                   "INDEX 01 00:10:00\n",
                   "track 2 follows track 5"},
        CueRefusal{"TimeOutOfRange", "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n",
                   "mm:ss:ff"},
        CueRefusal{"TheFolderItself", "FILE \"./\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
                   "not a file"},
        CueRefusal{"OneFileNamedTwice",
                   "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE b.wav WAVE\n"
                   "TRACK 02 AUDIO\nINDEX 01 00:00:00\nFILE ./a.wav WAVE\nTRACK 03 AUDIO\n"
                   "INDEX 01 00:00:00\n",
                   "named a second time"},
        CueRefusal{"TrackBeforeFile", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n", "before any FILE"},
        CueRefusal{"BinaryGarbage",
                   QByteArray("\x7F"
                              "ELF\x02\x01\x01\x00\x00\x00",
                              10),
                   "control characters"},
        CueRefusal{"TextThatIsNoSheet", "<html><body>404 Not Found</body></html>\n",
                   "not a cue sheet command"},
        CueRefusal{"Empty", "", "lists no tracks"}),
    CaseName());

TEST(CueSheetFile, ReadsAtMostASheetsWorthOfAHugeFile) {
    const CueFolder folder;
    const QString path = folder.Album(QStringLiteral("huge.cue"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Sparse: a gigabyte of one line costs nothing to make, and reading it whole would.
    ASSERT_TRUE(file.resize(qint64{1} << 30));
    file.close();
    // The refusal says the file is larger than a sheet, so the size limit applies before the
    // gigabyte is parsed.
    const CueSheetRead read = ReadCueSheetFile(path);
    EXPECT_FALSE(read.sheet.has_value());
    EXPECT_TRUE(read.error.contains(QStringLiteral("larger than"))) << read.error.toStdString();
}

TEST(CueSheetFile, APipeIsRefusedWithoutWaitingForAWriter) {
    const CueFolder folder;
    const QString path = folder.Album(QStringLiteral("pipe.cue"));
    // Opening a FIFO for reading normally blocks until a writer appears, so this test only ends if
    // ReadCueSheetFile does not wait for one.
    ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const CueSheetRead read = ReadCueSheetFile(path);
    EXPECT_FALSE(read.sheet.has_value());
    EXPECT_FALSE(read.error.isEmpty());
}

TEST(CueSheetFile, FilesAreTakenFromTheSheetsOwnFolder) {
    const CueFolder folder;
    const QString path = folder.Album(QStringLiteral("discs/disc.cue"));
    // The sheet lives in discs and names cd1.wav with no folder.
    CueFolder::WriteCueBytes(path, "FILE cd1.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    const CueSheetRead read = ReadCueSheetFile(path);
    ASSERT_TRUE(read.sheet.has_value()) << read.error.toStdString();
    // The name resolves against the sheet's own folder, discs, not the album above it.
    EXPECT_EQ(read.sheet->files[0].path,
              QFileInfo(folder.Album("discs/cd1.wav")).canonicalFilePath());
}

// Parses in a fresh empty folder, so none of the sheet's files exist. A failed parse is reported
// and gives an empty CueSheet, so the span tests carry on to their own checks.
CueSheet ParsedCue(const QByteArray& text) {
    const QTemporaryDir folder;
    CueSheetRead read = ParseCueSheet(text, folder.path());
    EXPECT_TRUE(read.sheet.has_value()) << read.error.toStdString();
    return read.sheet.value_or(CueSheet{});
}

// Track 2 has a pregap at 00:02:33 and starts at 00:04:01 = 301 frames. Track 3 starts at 01:00:74
// = 4574 frames.
const QByteArray kCuePregapSheet = "FILE image.wav WAVE\n"
                                   "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                   "TRACK 02 AUDIO\nINDEX 00 00:02:33\nINDEX 01 00:04:01\n"
                                   "TRACK 03 AUDIO\nINDEX 01 01:00:74\n";

TEST(CueSpans, PregapsEndThePreviousTrackExactlyAt44100And48000) {
    const CueSheet sheet = ParsedCue(kCuePregapSheet);
    // 44100 and 48000 are multiples of 75, giving exactly 588 and 640 samples per frame. At 44100,
    // track 2 starts at 301*588 = 176988.
    for (const auto& [rate, perFrame] : {std::pair{44100, 588}, std::pair{48000, 640}}) {
        const qint64 total = qint64{rate} * 90;
        const CueTrackSpans result = SpanCueTracks(sheet, {CueFileAudio{total, rate}});
        ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        ASSERT_EQ(result.spans.size(), 3u);
        // Track 1 ends at track 2's INDEX 01, not at its INDEX 00, so the pregap is counted in
        // track 1.
        const qint64 second = (4 * 75 + 1) * qint64{perFrame};
        const qint64 third = (60 * 75 + 74) * qint64{perFrame};
        EXPECT_EQ(result.spans[0].startSample, 0);
        EXPECT_EQ(result.spans[0].sampleCount, second) << "the pregap is the first track's end";
        EXPECT_EQ(result.spans[1].startSample, second);
        EXPECT_EQ(result.spans[1].sampleCount, third - second);
        EXPECT_EQ(result.spans[2].startSample, third);
        EXPECT_EQ(result.spans[2].sampleCount, total - third) << "the last runs to the end";
        EXPECT_EQ(result.spans[2].trackNumber, 3);
    }
}

TEST(CueSpans, RatesThatAreNoMultipleOf75MeetOnOneSample) {
    const CueSheet sheet = ParsedCue(kCuePregapSheet);
    // At 8000 Hz a frame is 106.67 samples. Track 2 starts at 301*8000/75 = 32106 after integer
    // division.
    const CueTrackSpans result = SpanCueTracks(sheet, {CueFileAudio{8000 * 90, 8000}});
    ASSERT_EQ(result.spans.size(), 3u);
    EXPECT_EQ(result.spans[1].startSample, 301 * 8000 / 75);
    // Each span ends exactly where the next one starts, so rounding never leaves a sample out or
    // counts one twice.
    EXPECT_EQ(result.spans[0].startSample + result.spans[0].sampleCount,
              result.spans[1].startSample);
    EXPECT_EQ(result.spans[1].startSample + result.spans[1].sampleCount,
              result.spans[2].startSample);
}

TEST(CueSpans, EveryFileOfAMultiFileSheetIsCoveredWhole) {
    // Gaps appended to the file before, then a gap at the head of the last file.
    const CueSheet sheet = ParsedCue("FILE 01.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                     "TRACK 02 AUDIO\nINDEX 00 00:50:00\n"
                                     "FILE 02.wav WAVE\nINDEX 01 00:00:00\n"
                                     "FILE 03.wav WAVE\nTRACK 03 AUDIO\nINDEX 00 00:00:00\n"
                                     "INDEX 01 00:02:00\n");
    // The three files have different rates and lengths, and each file's rate is used for its own
    // times.
    const std::vector<CueFileAudio> files{
        {44100 * 60, 44100}, {48000 * 30, 48000}, {44100 * 10, 44100}};
    const CueTrackSpans result = SpanCueTracks(sheet, files);
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    ASSERT_EQ(result.spans.size(), 3u);
    // Track 2's pregap in file 0 stays with track 1, so track 1 covers file 0 whole. Track 3's gap
    // at the head of file 2 has no earlier track in that file, so it stays with track 3.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(result.spans[i].fileIndex, static_cast<int>(i));
        EXPECT_EQ(result.spans[i].startSample, 0);
        EXPECT_EQ(result.spans[i].sampleCount, files[i].samples);
    }
}

TEST(CueSpans, DataTracksBoundTheirNeighboursAndGiveNoSpan) {
    const CueSheet sheet = ParsedCue("FILE disc.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                     "TRACK 02 MODE2/2352\nINDEX 01 00:10:00\n"
                                     "TRACK 03 AUDIO\nINDEX 01 00:20:00\n");
    // 30 seconds of audio at 44100 Hz. The data track covers 10 s to 20 s.
    const CueTrackSpans result = SpanCueTracks(sheet, {CueFileAudio{44100 * 30, 44100}});
    ASSERT_EQ(result.spans.size(), 2u);
    // Track 1 stops where the data track starts, at 10 s, and track 3 begins at 20 s.
    EXPECT_EQ(result.spans[0].sampleCount, 44100 * 10);
    EXPECT_EQ(result.spans[1].trackNumber, 3);
    EXPECT_EQ(result.spans[1].startSample, 44100 * 20);
}

struct CueSpanRefusal {
    const char* name;
    QByteArray sheet;
    std::vector<CueFileAudio> files;
    const char* reason;
    friend void PrintTo(const CueSpanRefusal& c, std::ostream* os) { *os << c.name; }
};

class CueSpansRefused : public ::testing::TestWithParam<CueSpanRefusal> {};

// A refused span request gives no spans at all, and its error holds the listed reason.
TEST_P(CueSpansRefused, GiveTheReasonAndNoSpans) {
    const CueTrackSpans result = SpanCueTracks(ParsedCue(GetParam().sheet), GetParam().files);
    EXPECT_TRUE(result.spans.empty());
    EXPECT_TRUE(result.error.contains(QString::fromUtf8(GetParam().reason)))
        << result.error.toStdString();
}

// Track 2 starts at one minute, with a pregap from 58 s.
const QByteArray kCueTwoTracks = "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                 "TRACK 02 AUDIO\nINDEX 00 00:58:00\nINDEX 01 01:00:00\n";

// A 59 s file ends before track 2's start. A 60 s file leaves track 2 empty. Track 2 and track 3
// at the same time leave track 2 empty. An empty probe list does not match the sheet's one file,
// and a rate of 0 makes the length unusable.
INSTANTIATE_TEST_SUITE_P(
    Cue, CueSpansRefused,
    ::testing::Values(
        CueSpanRefusal{"IndexPastTheEnd", kCueTwoTracks, {{44100 * 59, 44100}}, "past the end"},
        CueSpanRefusal{"LastTrackStartsAtTheEnd",
                       kCueTwoTracks,
                       {{44100 * 60, 44100}},
                       "Track 2 of the cue sheet holds no audio"},
        CueSpanRefusal{"PregapPastTheEndOfTheFileBefore",
                       "FILE 01.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                       "TRACK 02 AUDIO\nINDEX 00 00:50:00\nFILE 02.wav WAVE\nINDEX 01 00:00:00\n",
                       {{44100 * 40, 44100}, {44100 * 40, 44100}},
                       "INDEX 00 of track 2 lies past the end"},
        CueSpanRefusal{"TwoTracksAtOnePlace",
                       "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                       "TRACK 02 AUDIO\nINDEX 01 00:10:00\nTRACK 03 AUDIO\nINDEX 01 00:10:00\n",
                       {{44100 * 60, 44100}},
                       "Track 2 of the cue sheet holds no audio"},
        CueSpanRefusal{"OnlyData",
                       "FILE a.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n",
                       {{44100 * 60, 44100}},
                       "no audio tracks"},
        CueSpanRefusal{"FileMissingFromTheProbe", kCueTwoTracks, {}, "names 1 files"},
        CueSpanRefusal{"NoSampleRate", kCueTwoTracks, {{44100 * 60, 0}}, "no usable length"}),
    CaseName());

} // namespace
