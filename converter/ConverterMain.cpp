#include "converter/ConverterMain.h"

#include "converter/Conversion.h"
#include "converter/ConverterOptions.h"
#include "converter/encode/TerminationCleanup.h"
#include "converter/input/MediaInput.h"
#include "converter/probe/ProbeReport.h"
#include "converter/probe/ProbeService.h"
#include "tempoutputs/OutputRecord.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/sha.h>
}

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kUsage[] =
    "Usage: Converter -i INPUT            describe INPUT\n"
    "       Converter -i INPUT [options] -y OUTPUT.{mp3,wma,ogg,wav,ac3,aac,\n"
    "                                            flac,opus,m4a}\n"
    "       Converter -probe-service      describe each NUL-ended path read on standard\n"
    "                                     input, one length-prefixed record each\n"
    "Options: -acodec NAME, -ar HZ, -ab RATEk, -ac CHANNELS, -ss SECONDS, -t SECONDS;\n"
    "-vn, -vcodec, -s, -b and -r are accepted and ignored (the output is audio only).\n";

// One line, whatever the reason holds.
void PrintError(const std::string& reason) {
    std::string line = "Error: ";
    for (const char c : reason) {
        line += c == '\n' || c == '\r' ? ' ' : c;
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

std::string Sha256Hex(const std::string& text) {
    struct ShaFree {
        void operator()(AVSHA* sha) const { av_free(sha); }
    };
    const std::unique_ptr<AVSHA, ShaFree> sha(av_sha_alloc());
    if (!sha || av_sha_init(sha.get(), 256) < 0) {
        return {};
    }
    // av_sha_update takes at most an unsigned int of bytes at a time.
    for (size_t done = 0; done < text.size();) {
        const size_t piece = std::min<size_t>(text.size() - done, 1u << 20);
        av_sha_update(sha.get(), reinterpret_cast<const uint8_t*>(text.data()) + done,
                      static_cast<unsigned>(piece));
        done += piece;
    }
    uint8_t digest[32];
    av_sha_final(sha.get(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const uint8_t byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

// The records go to a private copy of standard output, and standard output itself to standard
// error, so that nothing a library might print can fall between two records.
int ServeProbes() {
    const int records = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (records < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        PrintError("the probe service cannot set up its output");
        return ExitFailure;
    }
    const int code = RunProbeService(STDIN_FILENO, records);
    ::close(records);
    return code;
}

} // namespace

int RunConverter(const std::vector<std::string>& arguments) {
    // The libraries' own messages can quote the input's names and tags, which must never
    // reach the reader of our output; every failure is reported by us instead.
    av_log_set_level(AV_LOG_QUIET);
    // A reader that went away must give write errors, not end us without cleaning up.
    std::signal(SIGPIPE, SIG_IGN);
    // Past a file-size limit a write must fail with a reason and the temporary file be
    // removed, rather than the signal ending us with the file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    TerminationCleanup::Install();

    if (arguments.empty()) {
        std::fputs(kUsage, stderr);
        return ExitUsage;
    }
    if (arguments.size() == 1 && arguments.front() == "-probe-service") {
        return ServeProbes();
    }
    const ParsedArguments parsed = ParseConverterArguments(arguments);
    if (!parsed.Options) {
        PrintError(parsed.Error);
        return ExitUsage;
    }
    ConverterOptions options = *parsed.Options;
    std::string error;
    if (options.IsProbe()) {
        const std::unique_ptr<MediaInput> input = MediaInput::OpenFile(options.InputPath, error);
        if (!input) {
            PrintError(error);
            return ExitFailure;
        }
        std::fputs(DescribeInput(*input).c_str(), stderr);
        return ExitSuccess;
    }
    // Taken before the input is opened: a source that changes while it is read is then
    // recorded as older than it is, and a later run converts it again.
    struct stat source {};
    if (::stat(options.InputPath.c_str(), &source) == 0) {
        options.RecordDigest = Sha256Hex(OutputRecordText(arguments));
        options.SourceState = SourceStateText(source);
    }
    Conversion conversion(options, stderr);
    if (!conversion.Run(error)) {
        PrintError(error);
        return ExitFailure;
    }
    return ExitSuccess;
}
