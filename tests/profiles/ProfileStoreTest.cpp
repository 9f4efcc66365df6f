/*
 * Tests the built-in profile texts and ProfileStore: loading, the order of names, lookups,
 * FillOptions and CommonOptions. Each option list in a profile holds the default first and the
 * offered choices after it, so video lists {"Auto", "Auto"} mean default Auto with the single
 * choice Auto. FillOptions copies each list's default into the matching ConversionOptions field;
 * CommonOptions keeps only the choices shared by several profiles. Table cases name each profile
 * by its exact name, since lookups compare names exactly.
 */
#include "profiles/ProfileStore.h"
#include "profiles/BuiltinProfiles.h"
#include "tasks/ConversionOptions.h"
#include "tests/common/TableCase.h"

#include <gtest/gtest.h>

namespace {

const QString kMp3 = "MP3 - MPEG Layer-3 (*.mp3)";
const QString kWma = "Windows Media Audio (*.wma)";
const QString kWav = "WAV Files (*.wav)";
// Written exactly as the built-in text spells it, spacing included, because lookups compare names
// character for character.
const QString kAac = "AAC Files( *.aac)";

const QString kFlac = "FLAC Files (*.flac)";
const QString kM4a = "M4A - AAC (*.m4a)";
const QString kAlac = "M4A - Apple Lossless (*.m4a)";
const QString kOpus = "Opus Files (*.opus)";
const QStringList kBitRates = {"32",  "40",  "48",  "56",  "64",  "80",  "96",
                               "112", "128", "160", "192", "224", "256", "320"};
// Every rate the encoders of Vorbis and PCM take; the others offer what theirs take.
const QStringList kRates = {"Auto",  "96000", "54000", "48000", "44100",
                            "32000", "22050", "16000", "8000"};
// Choice lists only: "Auto" first stands for the source's own rate, then the rates in falling
// order.
const QStringList kRatesTo48k = {"Auto", "48000", "44100", "32000", "22050", "16000", "8000"};
const QStringList kRatesTo96k = {"Auto",  "96000", "48000", "44100",
                                 "32000", "22050", "16000", "8000"};

class BuiltinProfilesTest : public ::testing::Test {
protected:
    // Each test gets a fresh store holding both built-in texts.
    void SetUp() override { m_store.LoadBuiltinProfiles(); }
    ProfileStore m_store;
};

TEST_F(BuiltinProfilesTest, TextHasSixProfilesOfTwelveLines) {
    const QStringList lines = QString::fromUtf8(BuiltinProfileText).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 72);
    for (int i = 0; i < 72; i += 12) {
        EXPECT_TRUE(lines[i].startsWith("ProfileName = ")) << i;
        EXPECT_EQ(lines[i + 11], "END");
    }
    EXPECT_EQ(lines[5], "VideoFrameRate = Auto, Auto");
    EXPECT_EQ(lines[3], "VideoSize = Auto,Auto");
}

TEST_F(BuiltinProfilesTest, LaterFormatsAreAnotherTextOfTwelveLineProfiles) {
    const QStringList lines =
        QString::fromUtf8(ExtendedProfileText).split('\n', Qt::SkipEmptyParts);
    // 48 lines are four more profiles of twelve, each with "-vn" as its third line.
    ASSERT_EQ(lines.size(), 48);
    for (int i = 0; i < 48; i += 12) {
        EXPECT_TRUE(lines[i].startsWith("ProfileName = ")) << i;
        EXPECT_EQ(lines[i + 2], "ConvParam = -vn");
        EXPECT_EQ(lines[i + 11], "END");
    }
}

// The six keep their places at the top, in ordinal order; the later formats follow in theirs.
TEST_F(BuiltinProfilesTest, ConvertToOrderIsTheSixThenTheLaterFormats) {
    EXPECT_EQ(m_store.ProfileNames(),
              (QStringList{kAac, "AC3 Files (*.ac3)", kMp3, "OGG Files (*.ogg)", kWav, kWma, kFlac,
                           kM4a, kAlac, kOpus}));
    // MP3 is the default profile although it is not first in the list.
    EXPECT_EQ(m_store.DefaultProfileName(), kMp3);
}

// One built-in profile's expected type, default bit rate, default sample rate, codec, and the
// sample-rate choices that follow the default.
struct ProfileCase {
    const char* name;
    QString profile;
    QString type;
    QString bitRate;
    QString sampleRate;
    QString codec;
    QStringList rateChoices;
    friend void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }
};

class BuiltinProfileValues : public BuiltinProfilesTest,
                             public ::testing::WithParamInterface<ProfileCase> {};

// The channel list {"2", "Auto", "1", "2"} means default 2 with choices Auto, 1 and 2. FillOptions
// must set ProfileName and Type, copy each list's first entry into its field, and leave fields no
// profile holds, such as Name and Duration.
TEST_P(BuiltinProfileValues, DefaultsAndChoicesAreAsWritten) {
    const ProfileCase& c = GetParam();
    const auto profile = m_store.GetProfile(c.profile);
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->Type, c.type);
    EXPECT_EQ(profile->ConvParam, "-vn");
    for (int video :
         {OptionVideoSize, OptionVideoBitRate, OptionVideoFrameRate, OptionVideoCodec}) {
        EXPECT_EQ(profile->Options[video], (QStringList{"Auto", "Auto"}));
    }
    EXPECT_EQ(profile->Options[OptionAudioBitRate].first(), c.bitRate);
    // The expected list is the default followed by the choices: for MP3, 48000 then Auto, 48000
    // and so down to 8000.
    EXPECT_EQ(profile->Options[OptionAudioSampleRate], (QStringList{c.sampleRate} + c.rateChoices));
    EXPECT_EQ(profile->Options[OptionAudioChannel], (QStringList{"2", "Auto", "1", "2"}));
    EXPECT_EQ(profile->Options[OptionAudioCodec], (QStringList{c.codec, c.codec}));

    ConversionOptions options;
    options.Name = "kept";
    options.Duration = 12;
    ASSERT_TRUE(m_store.FillOptions(c.profile, options));
    EXPECT_EQ(options.ProfileName, c.profile);
    EXPECT_EQ(options.Type, c.type);
    EXPECT_EQ(options.AudioBitRate, c.bitRate);
    EXPECT_EQ(options.AudioSampleRate, c.sampleRate);
    EXPECT_EQ(options.AudioChannel, "2");
    EXPECT_EQ(options.AudioCodec, c.codec);
    EXPECT_EQ(options.VideoSize, "Auto");
    EXPECT_EQ(options.Name, "kept");
    EXPECT_EQ(options.Duration, 12);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BuiltinProfileValues,
    ::testing::Values(ProfileCase{"Mp3", kMp3, ".mp3", "128", "48000", "Auto", kRatesTo48k},
                      ProfileCase{"Wma",
                                  kWma,
                                  ".wma",
                                  "128",
                                  "48000",
                                  "wmav1",
                                  {"Auto", "48000", "44100", "32000", "22050"}},
                      ProfileCase{"Ogg", "OGG Files (*.ogg)", ".ogg", "160", "48000", "Auto",
                                  kRates},
                      ProfileCase{"Wav", kWav, ".wav", "Auto", "44100", "Auto", kRates},
                      ProfileCase{"Ac3",
                                  "AC3 Files (*.ac3)",
                                  ".ac3",
                                  "192",
                                  "48000",
                                  "Auto",
                                  {"Auto", "48000", "44100", "32000"}},
                      ProfileCase{"Aac", kAac, ".aac", "128", "44100", "Auto", kRatesTo96k}),
    CaseName());

// The later profiles give whole lists, default first, since their choices differ more.
struct LaterProfileCase {
    const char* name;
    QString profile;
    QString type;
    QStringList bitRates;
    QStringList sampleRates;
    QStringList channels;
    QString codec;
    friend void PrintTo(const LaterProfileCase& c, std::ostream* os) { *os << c.name; }
};

class LaterProfileValues : public BuiltinProfilesTest,
                           public ::testing::WithParamInterface<LaterProfileCase> {};

// Lossless outputs keep the source's rate and channels by default ("Auto" leaves the
// option out); Opus offers only what it writes, 48 kHz.
TEST_P(LaterProfileValues, OfferWhatTheEncodersAccept) {
    const LaterProfileCase& c = GetParam();
    const auto profile = m_store.GetProfile(c.profile);
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->Type, c.type);
    EXPECT_EQ(profile->ConvParam, "-vn");
    EXPECT_EQ(profile->Options[OptionAudioBitRate], c.bitRates);
    EXPECT_EQ(profile->Options[OptionAudioSampleRate], c.sampleRates);
    EXPECT_EQ(profile->Options[OptionAudioChannel], c.channels);
    EXPECT_EQ(profile->Options[OptionAudioCodec], (QStringList{c.codec, c.codec}));
}

// Default "Auto" keeps the source's rate; the second "Auto" is the same offered as a choice.
const QStringList kLosslessRates = {"Auto",  "Auto",  "96000", "48000", "44100",
                                    "32000", "22050", "16000", "8000"};

// Opus: default 128 from 96 to 192, and 48000 as both default and only rate.
INSTANTIATE_TEST_SUITE_P(Table, LaterProfileValues,
                         ::testing::Values(LaterProfileCase{"Flac",
                                                            kFlac,
                                                            ".flac",
                                                            {"Auto", "Auto"},
                                                            kLosslessRates,
                                                            {"Auto", "Auto", "1", "2"},
                                                            "Auto"},
                                           LaterProfileCase{"M4a",
                                                            kM4a,
                                                            ".m4a",
                                                            QStringList{"128"} + kBitRates,
                                                            QStringList{"44100"} + kRatesTo96k,
                                                            {"2", "Auto", "1", "2"},
                                                            "Auto"},
                                           LaterProfileCase{"Alac",
                                                            kAlac,
                                                            ".m4a",
                                                            {"Auto", "Auto"},
                                                            kLosslessRates,
                                                            {"Auto", "Auto", "1", "2"},
                                                            "alac"},
                                           LaterProfileCase{"Opus",
                                                            kOpus,
                                                            ".opus",
                                                            {"128", "96", "128", "160", "192"},
                                                            {"48000", "48000"},
                                                            {"2", "Auto", "1", "2"},
                                                            "Auto"}),
                         CaseName());

// MP3's default 128 and WAV's default "Auto" precede the same fourteen rates; WAV also offers
// "Auto" as a choice.
TEST_F(BuiltinProfilesTest, BitRateChoices) {
    EXPECT_EQ(m_store.GetProfile(kMp3)->Options[OptionAudioBitRate],
              (QStringList{"128"} + kBitRates));
    EXPECT_EQ(m_store.GetProfile(kWav)->Options[OptionAudioBitRate],
              (QStringList{"Auto", "Auto"} + kBitRates));
}

// Lookups compare case exactly, and a failed FillOptions returns false without touching the
// record.
TEST_F(BuiltinProfilesTest, NamesDifferingInCaseAreNotFound) {
    ConversionOptions options;
    options.AudioBitRate = "untouched";
    EXPECT_FALSE(m_store.GetProfile(kMp3.toLower()).has_value());
    EXPECT_FALSE(m_store.FillOptions(kMp3.toUpper(), options));
    EXPECT_EQ(options.AudioBitRate, "untouched");
}

// With one profile, CommonOptions sorts the choices as strings, so "32" follows "256", and the
// default becomes the smallest string, "112", not the profile's 128. Profile name and type come
// from that profile.
TEST_F(BuiltinProfilesTest, CommonOptionsOfOneProfileSortsItsValues) {
    const OutputProfile common = m_store.CommonOptions({kMp3});
    EXPECT_EQ(common.ProfileName, kMp3);
    EXPECT_EQ(common.Type, ".mp3");
    const QStringList& bitRates = common.Options[OptionAudioBitRate];
    ASSERT_FALSE(bitRates.isEmpty());
    EXPECT_EQ(bitRates.first(), "112") << "the smallest string is the default";
    EXPECT_EQ(bitRates.mid(1), (QStringList{"112", "128", "160", "192", "224", "256", "32", "320",
                                            "40", "48", "56", "64", "80", "96"}));
    EXPECT_EQ(common.Options[OptionVideoSize], (QStringList{"Auto", "Auto"}));
}

// Unknown names are skipped, and the name comes from the first in sorted order: MP3 before WAV.
// WAV's "Auto" bit rate is dropped because MP3 does not offer it.
TEST_F(BuiltinProfilesTest, CommonOptionsIntersects) {
    const OutputProfile mp3AndWav = m_store.CommonOptions({kWav, kMp3, "no such profile"});
    EXPECT_EQ(mp3AndWav.ProfileName, kMp3) << "the first name in sorted order gives the name";
    EXPECT_EQ(mp3AndWav.Options[OptionAudioBitRate].first(), "112");
    EXPECT_FALSE(mp3AndWav.Options[OptionAudioBitRate].contains("Auto"));

    // MP3 and WMA share the rates 22050 to 48000 and "Auto", which sorts after the digits; both
    // default to the source's rate, so "Auto" also leads the list. Their codec lists share no
    // value, so the list is empty.
    const OutputProfile mp3AndWma = m_store.CommonOptions({kMp3, kWma});
    EXPECT_EQ(mp3AndWma.Options[OptionAudioSampleRate],
              (QStringList{"Auto", "22050", "32000", "44100", "48000", "Auto"}))
        << "the source's own rate is the default the two share";
    EXPECT_TRUE(mp3AndWma.Options[OptionAudioCodec].isEmpty()) << "Auto and wmav1 share nothing";

    // No names give a default-constructed OutputProfile.
    const OutputProfile none = m_store.CommonOptions({});
    EXPECT_EQ(none, OutputProfile{});
}

// Keys match without regard to case, "end" included. ProfileName, Type and ConvParam keep only
// their first value, option lists keep repeats, unknown keys are ignored, and a later profile of a
// name already loaded is dropped, so "First" keeps ".MP3" and is listed once.
TEST(ProfileStore, ParsesKeysWithoutCaseAndKeepsTheFirstProfileOfAName) {
    ProfileStore store;
    store.LoadProfileText("profilename = First, ignored\n"
                          "type = .MP3\n"
                          "CONVPARAM = -vn, -dropped\n"
                          "audiobitrate = 64, 32, 64\n"
                          "Unknown = 1\n"
                          "end\n"
                          "ProfileName = First\n"
                          "Type = .second\n"
                          "END\n");
    const auto profile = store.GetProfile("First");
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->Type, ".MP3");
    EXPECT_EQ(profile->ConvParam, "-vn");
    EXPECT_EQ(profile->Options[OptionAudioBitRate], (QStringList{"64", "32", "64"}));
    EXPECT_EQ(store.ProfileNames(), QStringList{"First"});

    // FillOptions copies only lists the profile holds, so the sample rate, which this profile
    // never lists, keeps "kept".
    ConversionOptions options;
    options.AudioSampleRate = "kept";
    ASSERT_TRUE(store.FillOptions("First", options));
    EXPECT_EQ(options.AudioBitRate, "64");
    EXPECT_EQ(options.AudioSampleRate, "kept") << "an empty list leaves its field alone";
}

} // namespace
