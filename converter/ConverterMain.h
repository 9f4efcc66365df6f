#pragma once

#include <string>
#include <vector>

// Exit codes of the engine.
enum ConverterExit : int {
    ExitSuccess = 0,
    // The input, the output or the conversion failed; the reason is printed.
    ExitFailure = 1,
    // The arguments cannot be used; nothing was read or written.
    ExitUsage = 2,
};

// The whole engine: a probe for "-i file" alone, a probe service for "-probe-service" alone,
// otherwise a conversion. Reasons for failure are printed as one line to standard error, like
// everything else the engine prints.
int RunConverter(const std::vector<std::string>& arguments);
