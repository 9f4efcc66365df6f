/*
 * Builds the output's tags from the input's and rewrites its loudness tags for the output.
 * CollectTags copies the file's tags first and the audio stream's after, never overwriting, so a
 * key present in both keeps the file's value. CarryLevelTags takes every ReplayGain and R128 entry
 * out of the dictionary, keeping only the track and album gain and peak as LevelTag values. It
 * then writes back those still true, in the form chosen by carriage, and appends the measured
 * track tags. Inside, each gain is held in dB against ReplayGain's reference.
 */
#include "converter/encode/TagCopy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <strings.h>

namespace {

// Keys match in any case; the "iTun" test catches any key that begins with those four letters.
bool DescribesInputFile(const char* key) {
    static const char* const kBookkeeping[] = {
        "major_brand",   "minor_version", "compatible_brands", "encoder",
        "creation_time", "handler_name",  "vendor_id",         "duration",
    };
    for (const char* name : kBookkeeping) {
        if (strcasecmp(key, name) == 0) {
            return true;
        }
    }
    // Gapless-playback data of another encoder would be wrong for ours.
    return strncasecmp(key, "iTun", 4) == 0 || strcasecmp(key, "LAME") == 0;
}

// A stream's language says which track it is, not what the recording is called.
void CopyFrom(const AVDictionary* source, AVDictionary** target, bool stream) {
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry; passing the previous entry
    // steps to the next.
    const AVDictionaryEntry* tag = nullptr;
    while ((tag = av_dict_get(source, "", tag, AV_DICT_IGNORE_SUFFIX))) {
        if (!DescribesInputFile(tag->key) && !(stream && strcasecmp(tag->key, "language") == 0)) {
            // Without overwriting, the first copy of a key wins, so stream tags only fill keys the
            // file lacks.
            av_dict_set(target, tag->key, tag->value, AV_DICT_DONT_OVERWRITE);
        }
    }
}

// R128 gains are relative to -23 LUFS, ReplayGain's to -18.
constexpr double kR128FromReplayGain = -5;

// Gain and Peak keep the input's text; GainDb is null when no readable gain was found in either
// form, and then nothing is written back.
struct LevelTag {
    std::optional<std::string> Gain;
    std::optional<std::string> Peak;
    // The gain in dB against ReplayGain's reference, whichever form it came in.
    std::optional<double> GainDb;
};

// The value is copied before the entry is removed, since removing it frees the entry's strings.
// Keys match in any case.
std::optional<std::string> Take(AVDictionary** tags, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(*tags, key, nullptr, 0);
    if (!entry) {
        return std::nullopt;
    }
    std::string value = entry->value;
    av_dict_set(tags, key, nullptr, 0);
    return value;
}

// strtod reads a leading number and ignores what follows, so "-6.50 dB" gives -6.5; text with no
// number, or an infinite or NaN result, gives null.
std::optional<double> Number(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    if (end == text->c_str() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The gain and peak of one scope ("TRACK" or "ALBUM") taken out of tags, in either form.
LevelTag TakeLevel(AVDictionary** tags, const std::string& scope) {
    LevelTag level;
    level.Gain = Take(tags, ("REPLAYGAIN_" + scope + "_GAIN").c_str());
    level.Peak = Take(tags, ("REPLAYGAIN_" + scope + "_PEAK").c_str());
    level.GainDb = Number(level.Gain);
    // The R128 entry is always taken out, even when a readable ReplayGain gain makes it unused, so
    // it never stays behind.
    const std::optional<double> r128 = Number(Take(tags, ("R128_" + scope + "_GAIN").c_str()));
    if (!level.GainDb && r128) {
        // R128 gains are in 1/256 dB, so -1280 gives -5 dB against -23 LUFS, and -5 - (-5) gives 0
        // dB against -18.
        level.GainDb = *r128 / 256 - kR128FromReplayGain;
        // The ReplayGain text could not be read, so PutLevel formats the gain from GainDb instead.
        level.Gain.reset();
    }
    return level;
}

// Returns true without writing when there is no gain, and then the peak is dropped too.
bool PutLevel(AVDictionary** tags, const LevelTag& level, const std::string& scope,
              LevelTagCarriage carriage) {
    if (!level.GainDb) {
        return true;
    }
    char text[64];
    if (carriage == LevelTagCarriage::R128) {
        // The reverse of TakeLevel: 0 dB gives (0 - 5) * 256 = -1280, clamped to the 16-bit range
        // the form allows.
        const double steps = std::round((*level.GainDb + kR128FromReplayGain) * 256);
        std::snprintf(text, sizeof text, "%d", int(std::clamp(steps, -32768.0, 32767.0)));
        return av_dict_set(tags, ("R128_" + scope + "_GAIN").c_str(), text, 0) >= 0;
    }
    // As the input wrote it, where it wrote ReplayGain.
    if (!level.Gain) {
        // A gain that came only as R128 gets two decimals, so 1.5 becomes "1.50 dB".
        std::snprintf(text, sizeof text, "%.2f dB", *level.GainDb);
    }
    return av_dict_set(tags, ("REPLAYGAIN_" + scope + "_GAIN").c_str(),
                       level.Gain ? level.Gain->c_str() : text, 0) >= 0 &&
           (!level.Peak || av_dict_set(tags, ("REPLAYGAIN_" + scope + "_PEAK").c_str(),
                                       level.Peak->c_str(), 0) >= 0);
}

} // namespace

bool CarryLevelTags(DictionaryPtr& tags, LevelTagCarriage carriage, bool levelChanged,
                    bool trackMeasured,
                    const std::vector<std::pair<std::string, std::string>>& measuredTrack) {
    // The raw pointer is used because av_dict_set may replace or free the dictionary; tags takes
    // it back at the end, also after a failure.
    AVDictionary* raw = tags.release();
    const LevelTag track = TakeLevel(&raw, "TRACK");
    const LevelTag album = TakeLevel(&raw, "ALBUM");
    // Whatever else of either kind there is (a reference loudness) goes with them.
    for (const char* prefix : {"REPLAYGAIN_", "R128_"}) {
        const AVDictionaryEntry* tag = nullptr;
        // Each search starts again from the beginning, since removing an entry invalidates the one
        // just found; the loop ends when no key with the prefix is left.
        while ((tag = av_dict_get(raw, prefix, nullptr, AV_DICT_IGNORE_SUFFIX))) {
            av_dict_set(&raw, tag->key, nullptr, 0);
        }
    }
    bool ok = true;
    // A measured track skips the input's track level, and its tags come from measuredTrack
    // instead. A failed track write stops the album write.
    if (!levelChanged) {
        ok = (trackMeasured || PutLevel(&raw, track, "TRACK", carriage)) &&
             PutLevel(&raw, album, "ALBUM", carriage);
    }
    for (const auto& [key, value] : measuredTrack) {
        // Measured tags are added even when the level changed; after the first failure no further
        // set is tried.
        ok = ok && av_dict_set(&raw, key.c_str(), value.c_str(), 0) >= 0;
    }
    tags.reset(raw);
    return ok;
}

// The result is null when nothing was copied.
DictionaryPtr CollectTags(const AVFormatContext* input, const AVStream* audio) {
    AVDictionary* tags = nullptr;
    CopyFrom(input->metadata, &tags, false);
    if (audio) {
        CopyFrom(audio->metadata, &tags, true);
    }
    return DictionaryPtr(tags);
}
