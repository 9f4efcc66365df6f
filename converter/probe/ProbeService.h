#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The probe as a long-lived service, so that adding thousands of files does not start
// thousands of engines. Paths arrive on one descriptor, each ended by a NUL byte (the one
// byte a path cannot hold), and each gets one record on the other, in the order given:
//     "ok LENGTH\n"    followed by the probe's description of the file, as "-i FILE" prints it
//     "error LENGTH\n" followed by the one-line reason the file cannot be read
// LENGTH is the number of bytes after the newline, in decimal. Because every record says how
// long it is, nothing in a name or a tag can end one early or start another; a description
// longer than kMaxProbeRecord is cut at a line end, so a reader can take anything longer as
// damaged.
inline constexpr size_t kMaxProbeRecord = 64 * 1024;

// One record in the form above.
std::string ProbeRecord(bool described, std::string_view payload);

// Serves until the paths end, then returns the exit code; a record that cannot be written
// ends the service with a failure.
int RunProbeService(int pathFd, int recordFd);
