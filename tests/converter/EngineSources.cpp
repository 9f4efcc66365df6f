/*
 * Makes the engine tests' input media on first request, in one temporary folder per process. Get
 * keeps each kind's path in a static map; on a first request it hands TestMediaFolder::Shared the
 * kind's file name and a maker that calls Make. Make writes some kinds as PCM directly; for the
 * rest it builds an ffmpeg argument list, appends the shared tag arguments and the output path,
 * and runs it. Several kinds are encoded from the Wav source, and some also take the cover
 * picture, so Make calls back into Get and Cover. NewOutputFolder and CoverBytes use the same
 * folder.
 */
#include "tests/converter/EngineSources.h"

#include "tests/common/TestMediaFolder.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

// A function-local static, so the folder is made on first use and then shared by every source, the
// cover and every output folder.
TestMediaFolder& Folder() {
    static TestMediaFolder folder;
    return folder;
}

// Turns each kTags pair into two words, e.g. {"title", "Song Title"} gives "-metadata" and
// "title=Song Title"; the seven pairs give fourteen words.
std::vector<std::string> TagArguments() {
    std::vector<std::string> words;
    for (const auto& tag : EngineSources::kTags) {
        words.push_back("-metadata");
        words.push_back(std::string(tag[0]) + "=" + tag[1]);
    }
    return words;
}

// The file each source is kept in; the names are unique among the media the tests share.
const char* FileName(SourceKind kind) {
    switch (kind) {
    case SourceKind::Wav:
        return "tone.wav";
    case SourceKind::Counting:
        return "counting.wav";
    case SourceKind::Surround:
        return "surround.wav";
    case SourceKind::Long:
        return "long.wav";
    case SourceKind::LongFlac:
        return "long.flac";
    case SourceKind::Deep:
        return "deep.wav";
    case SourceKind::Click:
        return "click.wav";
    case SourceKind::QuietDeep:
        return "quiet24.wav";
    case SourceKind::Mp3:
        return "tagged.mp3";
    case SourceKind::Ogg:
        return "tagged.ogg";
    case SourceKind::Flac:
        return "tagged.flac";
    case SourceKind::Opus:
        return "tagged.opus";
    case SourceKind::M4a:
        return "tagged.m4a";
    case SourceKind::Video:
        return "clip.mp4";
    }
    // Every enumerator returns above, so this is reached only when kind holds a value outside
    // them.
    throw std::logic_error("a source kind without a file name");
}

// A single 32x32 blue frame from lavfi, written as cover.png; the static keeps the path after the
// first call, and a failed ffmpeg run throws.
const std::string& Cover() {
    static const std::string path =
        TestMediaFolder::Shared("cover.png", Folder().Path(), [](const std::string& made) {
            if (!TestMediaFolder::Ffmpeg(
                    {"-f", "lavfi", "-i", "color=c=blue:s=32x32:d=0.1", "-frames:v", "1", made})) {
                throw std::runtime_error("cannot make the cover picture");
            }
        });
    return path;
}

void Make(SourceKind kind, const std::string& path) {
    // Puts the Wav tone first as input 0 and the cover as input 1, maps the audio of the first and
    // the picture of the second, copies the picture unencoded and marks it as an attached picture;
    // the codec words the caller gives follow these.
    auto withCover = [](std::vector<std::string> words) {
        words.insert(words.begin(),
                     {"-i", EngineSources::Get(SourceKind::Wav), "-i", Cover(), "-map", "0:a",
                      "-map", "1", "-c:v", "copy", "-disposition:v", "attached_pic"});
        return words;
    };
    std::vector<std::string> words;
    switch (kind) {
    case SourceKind::Wav:
        TestMediaFolder::WriteTone(path, EngineSources::kSeconds);
        return;
    case SourceKind::Counting:
        // Every sample tells its own position, so trimming can be checked to the sample.
        TestMediaFolder::WriteWav(path, EngineSources::kSeconds, 44100, 2,
                                  [](int, int64_t i) { return int16_t(i % 20000); });
        return;
    case SourceKind::Surround:
        // Sound in the centre channel of 5.1 only.
        TestMediaFolder::WriteWav(
            path, EngineSources::kSeconds, 48000, 6, [](int channel, int64_t i) {
                // Channel 2 is a square wave with a period of 100 samples (50 at +8000, then 50 at
                // -8000), which is 480 Hz at 48000.
                return int16_t(channel == 2 ? (i % 100 < 50 ? 8000 : -8000) : 0);
            });
        return;
    case SourceKind::Long:
        TestMediaFolder::WriteTone(path, EngineSources::kLongSeconds);
        return;
    case SourceKind::Click:
        TestMediaFolder::WriteWav(
            path, EngineSources::kClickSeconds, EngineSources::kClickRate, 2,
            [](int, int64_t i) { return int16_t(i == EngineSources::kClickAt ? 30000 : 0); });
        return;
    case SourceKind::LongFlac:
        // The duration is written as a whole number, so 600.0 becomes "600".
        words = {"-f",
                 "lavfi",
                 "-i",
                 "sine=frequency=440:sample_rate=44100:duration=" +
                     std::to_string(int(EngineSources::kLongFlacSeconds)),
                 "-ac",
                 "2",
                 "-c:a",
                 "flac"};
        break;
    case SourceKind::Deep:
        words = {"-f",   "lavfi",      "-i",  "sine=frequency=997:sample_rate=96000:duration=3",
                 "-af",  "volume=0.7", "-ac", "2",
                 "-c:a", "pcm_s24le"};
        break;
    case SourceKind::QuietDeep:
        words = {"-f",   "lavfi",
                 "-i",   "aevalsrc=0.0001*sin(2*PI*1000*t)|0.0001*sin(2*PI*1000*t):s=44100:d=2",
                 "-c:a", "pcm_s24le"};
        break;
    case SourceKind::Mp3:
        words = withCover({"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "3"});
        break;
    case SourceKind::Ogg:
        // Ogg, Flac and Opus re-encode the Wav tone; Get may first have to make that file during
        // this call.
        words = {"-i", EngineSources::Get(SourceKind::Wav), "-c:a", "libvorbis"};
        break;
    case SourceKind::Flac:
        words = {"-i", EngineSources::Get(SourceKind::Wav), "-c:a", "flac"};
        break;
    case SourceKind::Opus:
        words = {"-i", EngineSources::Get(SourceKind::Wav), "-c:a", "libopus"};
        break;
    case SourceKind::M4a:
        words = withCover({"-c:a", "aac"});
        break;
    case SourceKind::Video:
        words = {"-f",       "lavfi",
                 "-i",       "testsrc=s=160x120:r=10:d=3",
                 "-i",       EngineSources::Get(SourceKind::Wav),
                 "-c:v",     "mpeg4",
                 "-c:a",     "aac",
                 "-shortest"};
        break;
    }
    // Only the kinds that ffmpeg makes get the tags, including the lavfi-generated ones; the kinds
    // written directly returned earlier. The path goes last as ffmpeg's output.
    const std::vector<std::string> tags = TagArguments();
    words.insert(words.end(), tags.begin(), tags.end());
    words.push_back(path);
    if (!TestMediaFolder::Ffmpeg(words)) {
        throw std::runtime_error("the ffmpeg tool could not make " + path);
    }
}

} // namespace

// When Make needs the Wav file, Get re-enters itself and inserts Wav before the outer emplace
// finishes. The find happens first, so this causes no conflict, and std::map references stay valid
// after later inserts.
const std::string& EngineSources::Get(SourceKind kind) {
    static std::map<SourceKind, std::string> made;
    auto it = made.find(kind);
    if (it == made.end()) {
        it = made.emplace(kind, TestMediaFolder::Shared(
                                    FileName(kind), Folder().Path(),
                                    [kind](const std::string& path) { Make(kind, path); }))
                 .first;
    }
    return it->second;
}

std::string EngineSources::NewOutputFolder() {
    // Each call takes the next number, giving out1, out2 and so on inside the shared folder.
    static int count = 0;
    const std::string path = Folder().File("out" + std::to_string(++count));
    std::filesystem::create_directory(path);
    return path;
}

// Reads the whole cover file, made first if need be, in binary through its stream buffer.
std::string EngineSources::CoverBytes() {
    std::ifstream in(Cover(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
