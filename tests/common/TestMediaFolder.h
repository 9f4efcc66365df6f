#pragma once

#include <functional>
#include <string>
#include <vector>

// A temporary folder with media made for the tests: tones written here as WAV, other
// formats made from them with the ffmpeg tool. Removed with everything in it at the end.
class TestMediaFolder {
public:
    TestMediaFolder();
    ~TestMediaFolder();
    TestMediaFolder(const TestMediaFolder&) = delete;
    TestMediaFolder& operator=(const TestMediaFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

    // Writes 16-bit PCM; sample(channel, index) gives each value.
    static void WriteWav(const std::string& path, double seconds, int sampleRate, int channels,
                         const std::function<int16_t(int, int64_t)>& sample);
    // A 440 Hz tone on the left, 660 Hz on the right, at 44.1 kHz.
    static void WriteTone(const std::string& path, double seconds);
    // Runs the ffmpeg tool quietly; true when it succeeded.
    static bool Ffmpeg(const std::vector<std::string>& arguments);
    // Names in a folder, hidden ones included, sorted.
    static std::vector<std::string> List(const std::string& folder);

private:
    std::string m_path;
};
