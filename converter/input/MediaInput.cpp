#include "converter/input/MediaInput.h"

#include "converter/input/AvError.h"
#include "converter/input/FileAvio.h"
#include "converter/input/MemoryAvio.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <vector>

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

constexpr int64_t kHeadBytes = 256 * 1024;
// Below any rate sound is kept at (telephone audio has 8000 Hz); a header that gives less
// is damaged, and would make a conversion produce audio for days.
constexpr int kLowestSampleRate = 1000;
// Fewer bits a second than any audio coding needs, digital silence in lossless formats and
// speech codecs included: a file that says it lasts longer than its size holds at this rate
// says what cannot be.
constexpr int64_t kLowestBitsPerSecond = 64;

bool IsMpegAudio(AVCodecID id) {
    return id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3;
}

// The lowest bit rate MPEG audio has: 32 kb/s in MPEG-1 and in every Layer I, 8 kb/s in the
// lower sample rates of MPEG-2 and 2.5.
int64_t LowestBitRate(const AVCodecParameters* audio) {
    return audio->sample_rate >= 32000 || audio->codec_id == AV_CODEC_ID_MP1 ? 32000 : 8000;
}

// Bytes of an ID3v2 tag at the start of head, which holds no audio.
int64_t Id3v2Size(const std::vector<uint8_t>& head) {
    if (head.size() < 10 || head[0] != 'I' || head[1] != 'D' || head[2] != '3') {
        return 0;
    }
    const int64_t body = int64_t(head[6] & 0x7f) << 21 | int64_t(head[7] & 0x7f) << 14 |
                         int64_t(head[8] & 0x7f) << 7 | int64_t(head[9] & 0x7f);
    return 10 + body + ((head[5] & 0x10) ? 10 : 0);
}

struct ParserDeleter {
    void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};

// The mean bit rate of the frames in the bytes, found by the library's own frame parser; 0
// when too few frames are there to tell.
int64_t MeanBitRate(AVCodecID codec, const uint8_t* data, size_t size) {
    const std::unique_ptr<AVCodecParserContext, ParserDeleter> parser(av_parser_init(codec));
    CodecContextPtr context(avcodec_alloc_context3(nullptr));
    if (!parser || !context) {
        return 0;
    }
    int64_t bytes = 0;
    int64_t samples = 0;
    int frames = 0;
    while (size > 0) {
        uint8_t* frame = nullptr;
        int frameSize = 0;
        const int used = av_parser_parse2(parser.get(), context.get(), &frame, &frameSize, data,
                                          int(std::min<size_t>(size, INT_MAX)), AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, 0);
        if (used <= 0) {
            break;
        }
        data += used;
        size -= size_t(used);
        if (frameSize > 0 && parser->duration > 0) {
            bytes += frameSize;
            samples += parser->duration;
            ++frames;
        }
    }
    constexpr int kEnoughFrames = 4;
    if (frames < kEnoughFrames || context->sample_rate <= 0) {
        return 0;
    }
    return av_rescale(bytes * 8, context->sample_rate, samples);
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
    // The path only hints at the format through its extension; it is never opened by name.
    if (!input->OpenHeldFile(path.c_str(), error)) {
        return nullptr;
    }
    return input;
}

std::unique_ptr<MediaInput> MediaInput::OpenDescriptor(int fd, const std::string& pathHint,
                                                       std::string& error) {
    std::unique_ptr<MediaInput> input(new MediaInput());
    input->m_fd.Reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!input->m_fd.Valid() || ::fstat(input->m_fd.Get(), &input->m_fileInfo) != 0 ||
        ::lseek(input->m_fd.Get(), 0, SEEK_SET) != 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    if (!input->OpenHeldFile(pathHint.c_str(), error)) {
        return nullptr;
    }
    return input;
}

bool MediaInput::OpenHeldFile(const char* nameHint, std::string& error) {
    if (m_fileInfo.st_size == 0) {
        error = "the file is empty";
        return false;
    }
    m_io = FileAvio::Create(m_fd.Get(), FileAvio::Mode::Read);
    if (!m_io) {
        error = "out of memory";
        return false;
    }
    return Open(nameHint, error);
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
    if (audio->sample_rate < kLowestSampleRate) {
        error = "the input's audio has a sample rate of " + std::to_string(audio->sample_rate) +
                " Hz, too low for sound; the file is damaged";
        return false;
    }
    CorrectImpossibleDuration();
    const int64_t size = avio_size(raw->pb);
    if (size > 0 && raw->duration != AV_NOPTS_VALUE &&
        raw->duration / AV_TIME_BASE > size * 8 / kLowestBitsPerSecond) {
        error = "the input's audio says it lasts " + std::to_string(raw->duration / AV_TIME_BASE) +
                " s, more than its " + std::to_string(size) +
                " bytes can hold; the file is "
                "damaged";
        return false;
    }
    return true;
}

void MediaInput::CorrectImpossibleDuration() {
    AVFormatContext* format = m_format.get();
    AVStream* stream = AudioStream();
    AVCodecParameters* audio = stream->codecpar;
    const int64_t size = avio_size(format->pb);
    if (std::string_view(format->iformat->name) != "mp3" || !IsMpegAudio(audio->codec_id) ||
        size <= 0 || format->duration == AV_NOPTS_VALUE || format->duration <= 0) {
        return;
    }
    // The frame count of a Xing, Info or VBRI header gives the duration; a count that the file
    // could not hold even at the lowest bit rate is damaged or made up.
    const int64_t longest = av_rescale(size * 8, AV_TIME_BASE, LowestBitRate(audio));
    if (format->duration <= longest + AV_TIME_BASE) {
        return;
    }
    std::vector<uint8_t> head(size_t(std::min(size, kHeadBytes)));
    const int64_t position = avio_tell(format->pb);
    int64_t bitRate = 0;
    int64_t audioBytes = size;
    if (avio_seek(format->pb, 0, SEEK_SET) == 0 &&
        avio_read(format->pb, head.data(), int(head.size())) == int(head.size())) {
        const int64_t tag = Id3v2Size(head);
        audioBytes = std::max<int64_t>(size - tag, 0);
        if (tag < int64_t(head.size())) {
            bitRate = MeanBitRate(audio->codec_id, head.data() + tag, head.size() - size_t(tag));
        } else if (avio_seek(format->pb, tag, SEEK_SET) == tag) {
            const int read = avio_read(format->pb, head.data(), int(head.size()));
            bitRate = read > 0 ? MeanBitRate(audio->codec_id, head.data(), size_t(read)) : 0;
        }
    }
    avio_seek(format->pb, position, SEEK_SET);
    if (bitRate <= 0) {
        // No length at all is better than one that cannot be.
        format->duration = AV_NOPTS_VALUE;
        stream->duration = AV_NOPTS_VALUE;
        return;
    }
    format->duration = av_rescale(audioBytes * 8, AV_TIME_BASE, bitRate);
    format->bit_rate = bitRate;
    // The stream's bit rate comes from the same header when it claims a size as well.
    if (audio->bit_rate < LowestBitRate(audio)) {
        audio->bit_rate = bitRate;
    }
    stream->duration =
        av_rescale_q(format->duration, AVRational{1, AV_TIME_BASE}, stream->time_base);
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
