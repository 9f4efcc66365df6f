#pragma once

#include "converter/split/SplitPlan.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class JoinRule;
class OutputMuxer;
class PacketVerifier;
class ProgressReporter;
class SegmentEncoder;
struct AVCodecContext;
struct ConverterOptions;
struct EncoderSettings;
struct OutputContainer;

// Runs a split (see SplitPlan): the second part on a thread of its own, the first on the
// calling thread, which looks for the join between its batches and writes the output.
class SplitEncoding {
public:
    // Joined: both parts written as one stream. Whole: no join came, and the first part,
    // which then ran to the end, was written alone.
    enum class Result { Joined, Whole, Failed };

    // Opens both parts; null when they cannot be started, or would not make their packets
    // for the headers of `reference`, the encoder that gave the output its header (the
    // conversion in one piece then says what is wrong, if anything is). level: the linear
    // gain of a normalised conversion, which both parts apply.
    static std::unique_ptr<SplitEncoding>
    Open(const SplitPlan& plan, const ConverterOptions& options, const OutputContainer& container,
         const EncoderSettings& settings, const AVCodecContext& reference,
         std::optional<double> level);
    ~SplitEncoding();

    // Encodes both parts and writes them to output as one stream. samples is the length
    // written. verifier, when there is one, is also handed the second part's packets as they
    // are made (PacketVerifier::AddApart), and told where they join.
    Result Run(OutputMuxer& output, PacketVerifier* verifier, ProgressReporter& progress,
               int64_t& samples, std::string& error);

private:
    SplitEncoding() = default;

    SplitPlan m_plan;
    std::unique_ptr<SegmentEncoder> m_first;
    std::unique_ptr<SegmentEncoder> m_second;
    std::unique_ptr<JoinRule> m_rule;
};
