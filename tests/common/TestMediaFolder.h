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
    // A source that many tests read and none changes, made by make(path) once per test run:
    // under CTest, in the run's folder that the environment variable KESTRUNE_TEST_MEDIA names
    // (the "test_media" fixture empties it at the start of a run), so that every test process
    // of the run shares it; without that variable, in fallbackFolder. A maker that fails
    // throws. The name keeps its extension, from which the ffmpeg tool picks the format.
    static std::string Shared(const std::string& name, const std::string& fallbackFolder,
                              const std::function<void(const std::string& path)>& make);

private:
    std::string m_path;
};
