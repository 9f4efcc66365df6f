#pragma once

#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// One run of the engine: standard output and standard error joined in one pipe, no standard
// input, output read without blocking, the end polled or waited for, the process killed on
// request. Used by
// one thread for one run; the destructor kills and reaps a process that is still running, so
// no engine outlives its owner and no zombie is left.
class EngineProcess {
public:
    EngineProcess() = default;
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    // The arguments reach the engine exactly as given; nothing is re-split or unquoted.
    bool Start(const QString& program, const QStringList& arguments);
    bool Start(const std::string& program, const std::vector<std::string>& arguments);
    // For a conversation with a long-lived engine: its standard input and output are one
    // socket, whose other end is ServiceSocket() (blocking; send with MSG_NOSIGNAL), and its
    // standard error goes to /dev/null, so that nothing but its answers reaches the socket.
    bool StartService(const std::string& program, const std::vector<std::string>& arguments);
    int ServiceSocket() const { return m_readFd; }
    // "NAME=value" entries the next start adds to the program's environment, replacing any
    // of the same name.
    void SetExtraEnvironment(std::vector<std::string> entries) {
        m_extraEnvironment = std::move(entries);
    }

    // Replaces text with the output pending now; false when there is none. Never blocks.
    // A character split between two reads is kept whole.
    bool ReadAvailable(QString& text);
    // Appends output until the engine has ended and its output is drained. Waits for data or
    // for the end rather than spinning. With a time-out, false when the engine is still
    // running at the deadline (it is left running).
    bool ReadAll(QString& text, std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    bool HasExited();
    // Waits until the engine has ended, at most timeout; true once it has. Wakes the moment
    // it ends, so a finished run is seen at once rather than at the next look, and the moment
    // wakeFd (when not -1) turns readable, with whether the engine has ended by then.
    bool WaitForExit(std::chrono::milliseconds timeout, int wakeFd = -1);
    // The exit code; 128 + signal number for an engine that died from a signal.
    void GetExitCode(int& code);
    // The signal that ended the engine, 0 when it exited by itself or has not ended.
    int ExitSignal() const { return m_exitSignal; }
    // Asks the engine to end (so it can remove its temporary file), kills it after a short
    // grace period, and reaps it.
    void Terminate();
    void Close();

    pid_t ProcessId() const { return m_pid; }

private:
    // Starts the child with the given standard streams (-1 for /dev/null; childOutput is
    // always given, and childInput may be the same descriptor) and keeps ownEnd as this
    // side's descriptor; every descriptor given is closed here or owned by this object.
    bool Spawn(const std::string& program, const std::vector<std::string>& arguments, int ownEnd,
               int childInput, int childOutput, int childErrors);
    bool ReapIfEnded(bool block);
    void AppendDecoded(const char* data, size_t size, QString& text);

    std::vector<std::string> m_extraEnvironment;
    int m_readFd = -1;
    // Readable once the engine has ended; -1 on kernels without process descriptors.
    int m_exitFd = -1;
    pid_t m_pid = -1;
    bool m_bReaped = false;
    int m_exitCode = 0;
    int m_exitSignal = 0;
    QStringDecoder m_decoder{QStringDecoder::System};
};
