#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// The built engine run as a child process, as the application runs it: standard output and
// standard error joined into one pipe, no standard input.
class EngineRun {
public:
    struct Result {
        // The exit code, or -1 when a signal ended it.
        int ExitCode = -1;
        int Signal = 0;
        std::string Output;
    };

    explicit EngineRun(const std::vector<std::string>& arguments);
    ~EngineRun();
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    // Reads until the output holds text, or the engine ends; false when it ended first.
    bool WaitForOutput(const std::string& text);
    void SendSignal(int signal);
    // Reads the rest of the output and waits for the end.
    Result Finish();

    static Result Run(const std::vector<std::string>& arguments);
    static std::string Path();

private:
    bool ReadSome();

    pid_t m_pid = -1;
    int m_pipe = -1;
    std::string m_output;
};
