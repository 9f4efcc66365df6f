#include "tests/converter/EngineSources.h"

#include "tests/common/TestMediaFolder.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

TestMediaFolder& Folder() {
    static TestMediaFolder folder;
    return folder;
}

std::vector<std::string> TagArguments() {
    std::vector<std::string> words;
    for (const auto& tag : EngineSources::kTags) {
        words.push_back("-metadata");
        words.push_back(std::string(tag[0]) + "=" + tag[1]);
    }
    return words;
}

std::string Make(SourceKind kind) {
    TestMediaFolder& folder = Folder();
    const std::string wav = folder.File("tone.wav");
    if (kind != SourceKind::Wav) {
        EngineSources::Get(SourceKind::Wav);
    }
    const std::string cover = folder.File("cover.png");
    auto withCover = [&](std::vector<std::string> words) {
        if (!TestMediaFolder::Ffmpeg(
                {"-f", "lavfi", "-i", "color=c=blue:s=32x32:d=0.1", "-frames:v", "1", cover})) {
            throw std::runtime_error("cannot make the cover picture");
        }
        words.insert(words.begin(), {"-i", wav, "-i", cover, "-map", "0:a", "-map", "1", "-c:v",
                                     "copy", "-disposition:v", "attached_pic"});
        return words;
    };
    std::vector<std::string> words;
    std::string path;
    switch (kind) {
    case SourceKind::Wav:
        path = wav;
        TestMediaFolder::WriteTone(path, EngineSources::kSeconds);
        return path;
    case SourceKind::Counting:
        // Every sample tells its own position, so trimming can be checked to the sample.
        path = folder.File("counting.wav");
        TestMediaFolder::WriteWav(path, EngineSources::kSeconds, 44100, 2,
                                  [](int, int64_t i) { return int16_t(i % 20000); });
        return path;
    case SourceKind::Surround:
        // Sound in the centre channel of 5.1 only.
        path = folder.File("surround.wav");
        TestMediaFolder::WriteWav(
            path, EngineSources::kSeconds, 48000, 6, [](int channel, int64_t i) {
                return int16_t(channel == 2 ? (i % 100 < 50 ? 8000 : -8000) : 0);
            });
        return path;
    case SourceKind::Long:
        path = folder.File("long.wav");
        TestMediaFolder::WriteTone(path, EngineSources::kLongSeconds);
        return path;
    case SourceKind::LongFlac:
        path = folder.File("long.flac");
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
        path = folder.File("deep.wav");
        words = {"-f",   "lavfi",      "-i",  "sine=frequency=997:sample_rate=96000:duration=3",
                 "-af",  "volume=0.7", "-ac", "2",
                 "-c:a", "pcm_s24le"};
        break;
    case SourceKind::Mp3:
        path = folder.File("tagged.mp3");
        words = withCover({"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "3"});
        break;
    case SourceKind::Ogg:
        path = folder.File("tagged.ogg");
        words = {"-i", wav, "-c:a", "libvorbis"};
        break;
    case SourceKind::Flac:
        path = folder.File("tagged.flac");
        words = {"-i", wav, "-c:a", "flac"};
        break;
    case SourceKind::Opus:
        path = folder.File("tagged.opus");
        words = {"-i", wav, "-c:a", "libopus"};
        break;
    case SourceKind::M4a:
        path = folder.File("tagged.m4a");
        words = withCover({"-c:a", "aac"});
        break;
    case SourceKind::Video:
        path = folder.File("clip.mp4");
        words = {"-f",   "lavfi", "-i",       "testsrc=s=160x120:r=10:d=3",
                 "-i",   wav,     "-c:v",     "mpeg4",
                 "-c:a", "aac",   "-shortest"};
        break;
    }
    const std::vector<std::string> tags = TagArguments();
    words.insert(words.end(), tags.begin(), tags.end());
    words.push_back(path);
    if (!TestMediaFolder::Ffmpeg(words)) {
        throw std::runtime_error("the ffmpeg tool could not make " + path);
    }
    return path;
}

} // namespace

const std::string& EngineSources::Get(SourceKind kind) {
    static std::map<SourceKind, std::string> made;
    auto it = made.find(kind);
    if (it == made.end()) {
        it = made.emplace(kind, Make(kind)).first;
    }
    return it->second;
}

std::string EngineSources::NewOutputFolder() {
    static int count = 0;
    const std::string path = Folder().File("out" + std::to_string(++count));
    std::filesystem::create_directory(path);
    return path;
}

std::string EngineSources::CoverBytes() {
    std::ifstream in(Folder().File("cover.png"), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
