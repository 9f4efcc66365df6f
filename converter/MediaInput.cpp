#include "MediaInput.h"

#include "AvError.h"
#include "FileAvio.h"
#include "MemoryAvio.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace {

// Playlists and similar formats name further files or URLs; an input must never make the
// engine read anything but the file it was given.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

const char* KindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "the input is a folder, not a file";
    }
    if (S_ISFIFO(mode) || S_ISSOCK(mode)) {
        return "the input is a pipe or socket, not a regular file";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "the input is a device, not a regular file";
    }
    return "the input is not a regular file";
}

bool IsCoverCodec(AVCodecID id) {
    return id == AV_CODEC_ID_MJPEG || id == AV_CODEC_ID_PNG || id == AV_CODEC_ID_BMP ||
           id == AV_CODEC_ID_GIF;
}

} // namespace

std::unique_ptr<MediaInput> MediaInput::OpenFile(const std::string& path, std::string& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = errno == ENOENT
                    ? "the input file does not exist"
                    : std::string("the input file cannot be read: ") + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        error = KindOfFile(info.st_mode);
        return nullptr;
    }
    std::unique_ptr<MediaInput> input(new MediaInput());
    // Non-blocking so that a file swapped for a FIFO after the check above cannot block us.
    input->m_fd.Reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!input->m_fd.Valid()) {
        error = std::string("the input file cannot be read: ") + std::strerror(errno);
        return nullptr;
    }
    if (::fstat(input->m_fd.Get(), &input->m_fileInfo) != 0 ||
        !S_ISREG(input->m_fileInfo.st_mode)) {
        error = KindOfFile(input->m_fileInfo.st_mode);
        return nullptr;
    }
    const int flags = ::fcntl(input->m_fd.Get(), F_GETFL);
    ::fcntl(input->m_fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
    if (input->m_fileInfo.st_size == 0) {
        error = "the input file is empty";
        return nullptr;
    }
    input->m_io = FileAvio::Create(input->m_fd.Get(), FileAvio::Mode::Read);
    if (!input->m_io) {
        error = "out of memory";
        return nullptr;
    }
    // The path only hints at the format through its extension; it is never opened by name.
    if (!input->Open(path.c_str(), error)) {
        return nullptr;
    }
    return input;
}

std::unique_ptr<MediaInput> MediaInput::OpenMemory(const uint8_t* data, size_t size,
                                                   std::string& error) {
    std::unique_ptr<MediaInput> input(new MediaInput());
    if (size == 0) {
        error = "the input is empty";
        return nullptr;
    }
    input->m_io = MemoryAvio::Create(data, size);
    if (!input->m_io) {
        error = "out of memory";
        return nullptr;
    }
    if (!input->Open("", error)) {
        return nullptr;
    }
    return input;
}

bool MediaInput::Open(const char* nameHint, std::string& error) {
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        error = "out of memory";
        return false;
    }
    raw->pb = m_io->Context();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw->io_open = &RefuseNestedOpen;
    // The library would otherwise index every packet read, up to a megabyte per stream:
    // memory that grows over the first minutes of a long input, for seeking back, which a
    // conversion never does (it seeks once, before reading).
    raw->max_index_size = 32 * 1024;
    // On failure the library frees the context itself.
    int result = avformat_open_input(&raw, nameHint, nullptr, nullptr);
    if (result < 0) {
        error = result == AVERROR(EIO) || result == AVERROR(ENOMEM)
                    ? "the input cannot be read: " + AvErrorText(result)
                    : std::string("the input is not a media file that can be read");
        return false;
    }
    m_format.reset(raw);
    result = avformat_find_stream_info(raw, nullptr);
    if (result < 0) {
        error = "the input's streams cannot be read: " + AvErrorText(result);
        return false;
    }
    m_audioIndex = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (m_audioIndex < 0) {
        error = "the input has no audio stream";
        return false;
    }
    const AVCodecParameters* audio = AudioStream()->codecpar;
    if (audio->sample_rate <= 0 || audio->ch_layout.nb_channels <= 0) {
        error = "the input's audio stream has no usable sample rate or channels";
        return false;
    }
    if (!avcodec_find_decoder(audio->codec_id)) {
        error = "the input's audio format cannot be decoded";
        return false;
    }
    return true;
}

AVStream* MediaInput::CoverStream() const {
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        AVStream* stream = m_format->streams[i];
        if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) && stream->attached_pic.size > 0 &&
            IsCoverCodec(stream->codecpar->codec_id)) {
            return stream;
        }
    }
    return nullptr;
}
