/*
 * The constructor makes a unique temporary folder and the destructor deletes it with everything
 * inside. WriteWav writes a little-endian RIFF header and then streams samples in blocks, and
 * WriteTone feeds it a sine for each channel. Ffmpeg starts the tool with quiet options placed
 * first and waits for it. Shared makes a file once, writing it under a per-process name and
 * renaming it into place.
 */
#include "tests/common/TestMediaFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Low byte first, as WAV stores its numbers.
void Put16(std::ofstream& out, uint16_t value) {
    const char bytes[2] = {char(value & 0xff), char(value >> 8)};
    out.write(bytes, 2);
}

// Low half first, so 0x00012345 goes out as 45 23 01 00.
void Put32(std::ofstream& out, uint32_t value) {
    Put16(out, uint16_t(value & 0xffff));
    Put16(out, uint16_t(value >> 16));
}

} // namespace

TestMediaFolder::TestMediaFolder() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a modifiable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-engine-XXXXXX");
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    m_path = pattern;
}

TestMediaFolder::~TestMediaFolder() {
    // The error overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void TestMediaFolder::WriteWav(const std::string& path, double seconds, int sampleRate,
                               int channels, const std::function<int16_t(int, int64_t)>& sample) {
    // For example, 1.5 s at 44100 Hz is 66150 frames, and with 2 channels that is 264600 data
    // bytes.
    const auto frames = int64_t(std::llround(seconds * sampleRate));
    const auto dataBytes = uint32_t(frames * channels * 2);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    // The RIFF size counts what follows this field: 36 header bytes plus the data.
    Put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    Put32(out, 16);
    // Format 1 is uncompressed PCM; after it come channels, rate, byte rate and block align.
    Put16(out, 1);
    Put16(out, uint16_t(channels));
    Put32(out, uint32_t(sampleRate));
    Put32(out, uint32_t(sampleRate * channels * 2));
    Put16(out, uint16_t(channels * 2));
    Put16(out, 16);
    out.write("data", 4);
    Put32(out, dataBytes);
    std::vector<char> block;
    block.reserve(size_t(channels) * 2 * 4096);
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // The signed sample is cast to unsigned so the shifts take its two's-complement bytes.
            const auto value = uint16_t(sample(c, i));
            block.push_back(char(value & 0xff));
            block.push_back(char(value >> 8));
        }
        // Flushes every 4096 frames to bound memory; the last write sends the remainder, which may
        // be empty.
        if (block.size() >= size_t(channels) * 2 * 4096) {
            out.write(block.data(), std::streamsize(block.size()));
            block.clear();
        }
    }
    out.write(block.data(), std::streamsize(block.size()));
}

void TestMediaFolder::WriteTone(const std::string& path, double seconds) {
    // Left sample i is 12000·sin(2π·440·i/44100), well inside the 16-bit range.
    WriteWav(path, seconds, 44100, 2, [](int channel, int64_t i) {
        const double hertz = channel == 0 ? 440 : 660;
        return int16_t(std::lround(12000 * std::sin(2 * M_PI * hertz * double(i) / 44100)));
    });
}

bool TestMediaFolder::Ffmpeg(const std::vector<std::string>& arguments) {
    // -y lets ffmpeg overwrite an existing output, and -nostdin stops it reading the test's input.
    std::vector<std::string> words{"ffmpeg",    "-nostdin", "-hide_banner",
                                   "-loglevel", "error",    "-y"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        // argv points into words, which must outlive the spawn.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for the tool; if it cannot start, there is nothing to wait for.
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Only a normal exit with status 0 counts; death by a signal is failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> TestMediaFolder::List(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator order is unspecified, so sorting gives comparable lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string TestMediaFolder::Shared(const std::string& name, const std::string& fallbackFolder,
                                    const std::function<void(const std::string& path)>& make) {
    const char* shared = std::getenv("KESTRUNE_TEST_MEDIA");
    // An empty variable counts as unset.
    const std::string folder = shared && *shared ? std::string(shared) : fallbackFolder;
    const std::string path = folder + "/" + name;
    std::error_code error;
    // An existing file is reused as it is.
    if (std::filesystem::exists(path, error)) {
        return path;
    }
    std::filesystem::create_directories(folder, error);
    // Tests running side by side may make the same file at once: each makes its own under a
    // name of its own and renames it into place, so no test reads a file still being written.
    const std::string part = folder + "/.part-" + std::to_string(::getpid()) + "-" + name;
    make(part);
    // The rename replaces any file of that name that appeared meanwhile.
    std::filesystem::rename(part, path);
    return path;
}
