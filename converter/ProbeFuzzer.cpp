/*
 * Opens the fuzzer's bytes as an in-memory input, describes it as a probe would, opens a decoder
 * for its audio stream, then decodes from at most 32 packets read, dropping each frame; every path
 * returns 0.
 */
#include "converter/input/AudioDecoder.h"
#include "converter/input/MediaInput.h"
#include "converter/probe/ProbeReport.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstddef>
#include <cstdint>
#include <string>

// Feeds arbitrary bytes through what a probe does, then decodes a little of the chosen
// stream, as a conversion would start to.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    av_log_set_level(AV_LOG_QUIET);
    std::string error;
    const std::unique_ptr<MediaInput> input = MediaInput::OpenMemory(data, size, error);
    if (!input) {
        return 0;
    }
    const std::string description = DescribeInput(*input);
    const std::unique_ptr<AudioDecoder> decoder = AudioDecoder::Open(input->AudioStream(), error);
    if (!decoder) {
        return 0;
    }
    PacketPtr packet = MakePacket();
    FramePtr frame = MakeFrame();
    // Stops after 32 packets or at the first read failure, which includes the end of input.
    for (int packets = 0; packets < 32 && av_read_frame(input->Format(), packet.get()) >= 0;
         ++packets) {
        if (packet->stream_index == input->AudioStreamIndex() &&
            decoder->SendPacket(packet.get()) >= 0) {
            // Drains every frame the packet yields and unreferences each, so one frame is reused.
            while (decoder->ReceiveFrame(frame.get()) >= 0) {
                av_frame_unref(frame.get());
            }
        }
        // Unreferenced on every pass, so av_read_frame gets an empty packet.
        av_packet_unref(packet.get());
    }
    return 0;
}
