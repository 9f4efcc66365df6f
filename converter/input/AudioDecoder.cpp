/*
 * Opens a decoder from a stream's codec parameters. It finds the decoder for the codec id,
 * allocates a context, copies the parameters in, sets the packet time base and opens the codec.
 * Any failure returns null with a message, and the unique_ptr frees the partly built decoder.
 */
#include "converter/input/AudioDecoder.h"

#include "converter/input/AvError.h"

// Packets are read in the stream's own time base.
std::unique_ptr<AudioDecoder> AudioDecoder::Open(const AVStream* stream, std::string& error) {
    return Open(*stream->codecpar, stream->time_base, error);
}

std::unique_ptr<AudioDecoder> AudioDecoder::Open(const AVCodecParameters& parameters,
                                                 AVRational packetTimeBase, std::string& error) {
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (!codec) {
        error = "the input's audio format cannot be decoded";
        return nullptr;
    }
    std::unique_ptr<AudioDecoder> decoder(new AudioDecoder());
    decoder->m_context.reset(avcodec_alloc_context3(codec));
    if (!decoder->m_context) {
        error = "out of memory";
        return nullptr;
    }
    int result = avcodec_parameters_to_context(decoder->m_context.get(), &parameters);
    if (result >= 0) {
        // Set before avcodec_open2, so the opened decoder reads packet timestamps in the
        // container's time base.
        decoder->m_context->pkt_timebase = packetTimeBase;
        result = avcodec_open2(decoder->m_context.get(), codec, nullptr);
    }
    if (result < 0) {
        error = "the input's audio decoder cannot be opened: " + AvErrorText(result);
        return nullptr;
    }
    return decoder;
}
