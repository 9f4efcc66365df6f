#include "converter/probe/ProbeService.h"

#include "converter/ConverterMain.h"
#include "converter/input/MediaInput.h"
#include "converter/probe/ProbeReport.h"

#include <cerrno>
#include <climits>
#include <memory>
#include <unistd.h>

namespace {

constexpr size_t kReadChunk = 16 * 1024;

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Whole lines only, so that what a reader gets is a shorter description, never a broken one.
std::string_view Bounded(std::string_view description) {
    if (description.size() <= kMaxProbeRecord) {
        return description;
    }
    const size_t end = description.rfind('\n', kMaxProbeRecord - 1);
    return description.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

std::string OneLine(std::string reason) {
    for (char& c : reason) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return reason;
}

std::string Answer(const std::string& path) {
    std::string error;
    const std::unique_ptr<MediaInput> input = MediaInput::OpenFile(path, error);
    if (!input) {
        return ProbeRecord(false, OneLine(error));
    }
    return ProbeRecord(true, Bounded(DescribeInput(*input)));
}

} // namespace

std::string ProbeRecord(bool described, std::string_view payload) {
    std::string record = described ? "ok " : "error ";
    record += std::to_string(payload.size());
    record += '\n';
    record += payload;
    return record;
}

int RunProbeService(int pathFd, int recordFd) {
    std::string pending;
    // Set while the bytes of a path longer than any path can be are passed over; the path
    // still gets its record when its end arrives.
    bool overlong = false;
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        const ssize_t n = ::read(pathFd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return ExitFailure;
        }
        if (n == 0) {
            // A path cut off by the end of the input was never asked for in full.
            return ExitSuccess;
        }
        pending.append(chunk.data(), static_cast<size_t>(n));
        size_t start = 0;
        for (size_t end; (end = pending.find('\0', start)) != std::string::npos; start = end + 1) {
            const std::string record =
                overlong || end - start > PATH_MAX
                    ? ProbeRecord(false, "the path is longer than a path can be")
                    : Answer(pending.substr(start, end - start));
            overlong = false;
            if (!WriteAll(recordFd, record)) {
                return ExitFailure;
            }
        }
        pending.erase(0, start);
        if (pending.size() > PATH_MAX) {
            overlong = true;
            pending.clear();
        }
    }
}
