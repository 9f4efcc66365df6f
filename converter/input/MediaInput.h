#pragma once

#include "converter/input/AvHandles.h"
#include "converter/input/AvioStream.h"
#include "tempoutputs/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>

// An opened media input with its streams analysed and its best audio stream chosen.
class MediaInput {
public:
    // Refuses anything but a regular file before reading a byte, so that a FIFO or a device
    // can never block or be disturbed. The file is opened read-only.
    static std::unique_ptr<MediaInput> OpenFile(const std::string& path, std::string& error);
    // The same analysis over a file already open for reading, from its start; the descriptor
    // is duplicated, so the caller keeps its own. pathHint only names the format.
    static std::unique_ptr<MediaInput> OpenDescriptor(int fd, const std::string& pathHint,
                                                      std::string& error);
    // The same analysis over bytes in memory, which the caller keeps alive.
    static std::unique_ptr<MediaInput> OpenMemory(const uint8_t* data, size_t size,
                                                  std::string& error);

    AVFormatContext* Format() const { return m_format.get(); }
    AVStream* AudioStream() const { return m_format->streams[m_audioIndex]; }
    int AudioStreamIndex() const { return m_audioIndex; }
    // An embedded cover picture that an MP3 output can carry, or null.
    AVStream* CoverStream() const;
    // The identity of the opened file (device and inode); zero for memory input.
    const struct stat& FileInfo() const { return m_fileInfo; }

private:
    MediaInput() = default;
    bool Open(const char* nameHint, std::string& error);
    // Reads the file held open in m_fd, whose m_fileInfo is known.
    bool OpenHeldFile(const char* nameHint, std::string& error);
    // Replaces an MPEG audio duration that the file cannot hold with one estimated from its
    // size and the bit rate of its frames.
    void CorrectImpossibleDuration();

    UniqueFd m_fd;
    struct stat m_fileInfo {};
    std::unique_ptr<AvioStream> m_io;
    InputFormatPtr m_format;
    int m_audioIndex = -1;
};
