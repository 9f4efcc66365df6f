/*
 * Wraps an FFmpeg output context holding one audio stream set up from an opened encoder. The calls
 * go in order: Open, Start, any number of WritePacket calls, then Finish. Start attaches the
 * caller's I/O and copies the tags to both the file and the stream. It places the cover either as
 * a base64 picture comment or as a second attached-picture stream whose one packet follows the
 * header. WritePacket restamps each packet from the encoder's time base to the stream's, counts
 * those that hold data, and lets a watcher see the packet first.
 */
#include "converter/encode/OutputMuxer.h"

#include "converter/encode/OutputContainer.h"
#include "converter/encode/PictureComment.h"
#include "converter/input/AvError.h"

#include <algorithm>

std::unique_ptr<OutputMuxer> OutputMuxer::Open(const OutputContainer& container,
                                               const AVCodecContext& audio, std::string& error) {
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<OutputMuxer> muxer(new OutputMuxer());
    muxer->m_container = &container;
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, container.Muxer, nullptr) < 0) {
        error = std::string("cannot write ") + container.Extension + " files";
        return nullptr;
    }
    muxer->m_format.reset(format);
    muxer->m_stream = avformat_new_stream(format, nullptr);
    if (!muxer->m_stream ||
        avcodec_parameters_from_context(muxer->m_stream->codecpar, &audio) < 0) {
        error = "out of memory";
        return nullptr;
    }
    // The stream's time base is only a request that writing the header may replace, so m_timeBase
    // keeps the encoder's for the rescale in WritePacket.
    muxer->m_stream->time_base = audio.time_base;
    muxer->m_timeBase = audio.time_base;
    return muxer;
}

bool OutputMuxer::Start(AVIOContext* io, const AVDictionary* tags, const AVStream* cover,
                        std::string& error) {
    AVFormatContext* format = m_format.get();
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Left at its default, the muxer flushes the I/O buffer after every packet of ours,
    // which turns a PCM output into one small write per encoder frame.
    format->flush_packets = 0;
    if (av_dict_copy(&format->metadata, tags, 0) < 0 ||
        av_dict_copy(&m_stream->metadata, tags, 0) < 0) {
        error = "out of memory";
        return false;
    }
    if (cover && m_container->Cover == CoverCarriage::PictureComment) {
        const std::string comment = PictureComment(*cover);
        // An empty comment, from a picture type with no media type, drops the cover without
        // failing.
        if (!comment.empty() &&
            av_dict_set(&m_stream->metadata, "METADATA_BLOCK_PICTURE", comment.c_str(), 0) < 0) {
            error = "out of memory";
            return false;
        }
    }
    AVStream* coverOut = nullptr;
    if (cover && m_container->Cover == CoverCarriage::PictureStream) {
        coverOut = avformat_new_stream(format, nullptr);
        if (!coverOut || avcodec_parameters_copy(coverOut->codecpar, cover->codecpar) < 0 ||
            av_dict_copy(&coverOut->metadata, cover->metadata, 0) < 0) {
            error = "out of memory";
            return false;
        }
        // A codec tag of 0 lets this muxer pick its own tag rather than keep the source
        // container's.
        coverOut->codecpar->codec_tag = 0;
        coverOut->disposition = AV_DISPOSITION_ATTACHED_PIC;
        coverOut->time_base = cover->time_base;
    }
    int result = avformat_write_header(format, nullptr);
    if (result < 0) {
        error = "cannot write the output file: " + AvErrorText(result);
        return false;
    }
    if (coverOut) {
        PacketPtr picture(av_packet_clone(&cover->attached_pic));
        if (!picture) {
            error = "out of memory";
            return false;
        }
        picture->stream_index = coverOut->index;
        // The cover is a single key frame stamped at 0 in its own stream.
        picture->pts = picture->dts = 0;
        picture->flags |= AV_PKT_FLAG_KEY;
        result = av_write_frame(format, picture.get());
        if (result < 0) {
            error = "cannot write the cover picture: " + AvErrorText(result);
            return false;
        }
    }
    return true;
}

bool OutputMuxer::WritePacket(AVPacket& packet, std::string& error) {
    m_packetsWritten += packet.size > 0 ? 1 : 0;
    av_packet_rescale_ts(&packet, m_timeBase, m_stream->time_base);
    packet.stream_index = m_stream->index;
    // The watcher sees the packet already rescaled and carrying the output stream index.
    if (m_watcher && !m_watcher(packet)) {
        error = "out of memory";
        return false;
    }
    const int result = av_write_frame(m_format.get(), &packet);
    if (result < 0) {
        error = "cannot write the output file: " + AvErrorText(result);
        return false;
    }
    return true;
}

bool OutputMuxer::Finish(std::string& error) {
    int result = av_write_trailer(m_format.get());
    if (result < 0) {
        error = "cannot finish the output file: " + AvErrorText(result);
        return false;
    }
    // Flushing and then reading pb->error reports write failures that the I/O context recorded but
    // the calls did not return.
    avio_flush(m_format->pb);
    if (m_format->pb->error < 0) {
        error = "cannot write the output file: " + AvErrorText(m_format->pb->error);
        return false;
    }
    return true;
}

int64_t OutputMuxer::BytesWritten() const {
    // The trailer may seek back to patch the header, so the end is the size, not the position.
    return m_format->pb ? std::max(avio_tell(m_format->pb), avio_size(m_format->pb)) : 0;
}
