#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class OutputEncoder;
class ProgressReporter;
struct ConverterOptions;
struct EncoderSettings;
struct OutputContainer;
struct SplitPlan;

// One conversion from the input to the output path, start to finish: every check that can
// fail is made before the output is touched, and the output appears only when complete.
class Conversion {
public:
    Conversion(const ConverterOptions& options, std::FILE* progressOut);
    // false with a one-line reason.
    bool Run(std::string& error);

private:
    enum class SplitResult { Joined, NoJoin, Failed };
    // Encodes the two halves of the input on two threads and writes them to output as one
    // stream; NoJoin when no frame near the middle joins them cleanly (nothing written then).
    SplitResult RunSplit(const SplitPlan& plan, const OutputContainer& container,
                         const EncoderSettings& settings, OutputEncoder& output,
                         ProgressReporter& progress, int64_t& samples, std::string& error);

    const ConverterOptions& m_options;
    std::FILE* m_progressOut;
};
