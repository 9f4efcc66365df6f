#pragma once

#include "converter/input/AvHandles.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct OutputContainer;

// The output file's muxer: one audio stream as its encoder describes it, the tags, and the
// cover picture where the container carries one.
class OutputMuxer {
public:
    // audio is the opened encoder whose packets the stream will carry (see AudioEncoder).
    static std::unique_ptr<OutputMuxer> Open(const OutputContainer& container,
                                             const AVCodecContext& audio, std::string& error);

    // Writes the header with the tags, and the cover picture where the container carries
    // one, to io.
    bool Start(AVIOContext* io, const AVDictionary* tags, const AVStream* cover,
               std::string& error);
    // A packet made by the encoder given to Open or by one opened with the same settings,
    // stamped in its time base.
    bool WritePacket(AVPacket& packet, std::string& error);
    // watcher sees every packet WritePacket is given, just before it is written; when it
    // returns false (out of memory) the packet is not written.
    void WatchPackets(std::function<bool(const AVPacket&)> watcher) {
        m_watcher = std::move(watcher);
    }
    // Writes the trailer and everything still buffered.
    bool Finish(std::string& error);
    int64_t BytesWritten() const;
    // The audio packets written that hold data.
    int64_t PacketsWritten() const { return m_packetsWritten; }

private:
    OutputMuxer() = default;

    const OutputContainer* m_container = nullptr;
    OutputFormatPtr m_format;
    AVStream* m_stream = nullptr;
    // The encoders' time base; the muxer may choose another for the stream.
    AVRational m_timeBase{};
    std::function<bool(const AVPacket&)> m_watcher;
    int64_t m_packetsWritten = 0;
};
