/*
 * Drives one long-lived engine in its probe-service mode over a socket. Each Probe sends a path
 * followed by a NUL byte and reads back one record: "ok N" or "error N", a newline, then N bytes.
 * Probe starts a new engine when none is running or when the old one sent bytes nobody asked for,
 * and gives a freshly started engine ten more seconds. Every wait polls the socket together with
 * the wake descriptor, so a cancel ends it at once; every failure goes through Fail, which closes
 * the engine.
 */
#include "tasks/ProbeServiceProcess.h"

#include <cerrno>
#include <charconv>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace {

// "error 65536" and a little room; a longer first line is not a header.
constexpr size_t kMaxHeader = 24;
// How long EndedReason waits, after the socket closes, for the engine's exit status to appear.
constexpr auto kExitGrace = std::chrono::milliseconds(500);
// An engine's own start (loading the libraries, which takes far longer on a busy machine) is
// not the file's doing, so the first file after a start has this much longer.
constexpr auto kStartAllowance = std::chrono::seconds(10);

enum class Parse { Incomplete, Complete, Damaged };

// Rejects any byte below 0x20. Bytes of 0x80 and above, as in UTF-8 text, pass.
bool OneLine(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
    }
    return true;
}

// A record at the start of received: "ok N\n" or "error N\n" and N bytes. Bytes beyond the
// record were never asked for, so they make it damaged too.
Parse ParseRecord(const std::string& received, ProbeAnswer& answer) {
    const size_t newline = received.find('\n');
    if (newline == std::string::npos) {
        // Without a newline, more than kMaxHeader bytes cannot be a header that is still arriving,
        // so the record is damaged.
        return received.size() > kMaxHeader ? Parse::Damaged : Parse::Incomplete;
    }
    const std::string_view header(received.data(), newline);
    std::string_view digits;
    bool described = false;
    if (header.starts_with("ok ")) {
        described = true;
        digits = header.substr(3);
    } else if (header.starts_with("error ")) {
        digits = header.substr(6);
    } else {
        return Parse::Damaged;
    }
    size_t length = 0;
    // from_chars takes only plain decimal digits: "ok 12" gives 12, while "ok +12", "ok 12 " and
    // "ok " are all damaged.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        length > ProbeServiceProcess::kMaxRecord) {
        return Parse::Damaged;
    }
    // For "ok 5\nabcde" the newline is at index 4, so total is 4 + 1 + 5 = 10 bytes.
    const size_t total = newline + 1 + length;
    if (received.size() < total) {
        return Parse::Incomplete;
    }
    if (received.size() > total) {
        return Parse::Damaged;
    }
    answer.described = described;
    answer.text = received.substr(newline + 1);
    // An error record must carry a non-empty reason on one line; an ok record may be empty or span
    // several lines.
    if (!described && (answer.text.empty() || !OneLine(answer.text))) {
        return Parse::Damaged;
    }
    return Parse::Complete;
}

// Rounds up to whole seconds: 10000 ms gives "10" and 10001 ms gives "11".
std::string Seconds(std::chrono::milliseconds time) {
    return std::to_string((time.count() + 999) / 1000);
}

} // namespace

ProbeServiceProcess::ProbeServiceProcess(std::string enginePath, std::chrono::milliseconds timeout,
                                         int wakeFd)
    : m_enginePath(std::move(enginePath)), m_timeout(timeout), m_wakeFd(wakeFd) {}

ProbeAnswer ProbeServiceProcess::Probe(const std::string& path) {
    m_abandoned = false;
    if (m_running) {
        // Bytes nobody asked for mean the engine is out of step; a fresh one is not.
        char byte;
        // A non-blocking peek that finds a byte, finds end of stream (recv returns 0, which is not
        // -1), or fails with anything but would-block means the old engine cannot be reused.
        if (::recv(m_engine.ServiceSocket(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) != -1 ||
            (errno != EAGAIN && errno != EWOULDBLOCK)) {
            m_engine.Close();
            m_running = false;
        }
    }
    auto deadline = std::chrono::steady_clock::now() + m_timeout;
    if (!m_running) {
        if (!m_engine.StartService(m_enginePath, {"-probe-service"})) {
            return {false, "the engine cannot be started"};
        }
        m_running = true;
        ++m_starts;
        // For example, a 10 s time-out becomes 20 s for the first file after a start.
        deadline += kStartAllowance;
    }
    return Exchange(path, deadline);
}

ProbeAnswer ProbeServiceProcess::Exchange(const std::string& path,
                                          std::chrono::steady_clock::time_point deadline) {
    const int socket = m_engine.ServiceSocket();
    const std::string request = path + '\0';
    size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL stops a closed socket from raising SIGPIPE; the failure is then handled
        // below as an ended engine.
        const ssize_t n = ::send(socket, request.data() + sent, request.size() - sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const Wait wait = WaitFor(POLLOUT, deadline);
            if (wait == Wait::Woken) {
                return Fail("the probe was cancelled");
            }
            if (wait == Wait::TimedOut) {
                return Fail("the file took longer than " + Seconds(m_timeout) + " s to read");
            }
            continue;
        }
        return Fail(EndedReason());
    }

    m_received.clear();
    char chunk[4096];
    for (;;) {
        ProbeAnswer answer;
        switch (ParseRecord(m_received, answer)) {
        case Parse::Complete:
            m_received.clear();
            return answer;
        case Parse::Damaged:
            return Fail("the engine's answer about the file was damaged");
        case Parse::Incomplete:
            break;
        }
        const Wait wait = WaitFor(POLLIN, deadline);
        if (wait == Wait::Woken) {
            return Fail("the probe was cancelled");
        }
        if (wait == Wait::TimedOut) {
            return Fail("the file took longer than " + Seconds(m_timeout) + " s to read");
        }
        // A read of zero bytes is end of stream: the engine closed the socket before its record
        // was whole.
        const ssize_t n = ::recv(socket, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            m_received.append(chunk, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return Fail(EndedReason());
        }
    }
}

ProbeServiceProcess::Wait
ProbeServiceProcess::WaitFor(short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return Wait::TimedOut;
        }
        pollfd fds[2] = {{m_engine.ServiceSocket(), events, 0}, {m_wakeFd, POLLIN, 0}};
        // A whole millisecond more, so that a wait never ends a little before its deadline.
        const int n = ::poll(fds, m_wakeFd >= 0 ? 2 : 1, static_cast<int>(left.count()) + 1);
        // A poll failure other than EINTR is reported as a time-out; after EINTR the loop polls
        // again with the time that is left.
        if (n < 0 && errno != EINTR) {
            return Wait::TimedOut;
        }
        // The wake descriptor is checked before the socket, so a cancel wins even when the socket
        // is ready as well.
        if (n > 0 && fds[1].revents != 0 && m_wakeFd >= 0) {
            m_abandoned = true;
            return Wait::Woken;
        }
        if (n > 0 && fds[0].revents != 0) {
            return Wait::Ready;
        }
    }
}

std::string ProbeServiceProcess::EndedReason() {
    // The socket closes as the engine ends; its exit status follows a moment later.
    const auto deadline = std::chrono::steady_clock::now() + kExitGrace;
    while (!m_engine.HasExited() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!m_engine.HasExited()) {
        return "the engine stopped answering while reading the file";
    }
    int code = 0;
    m_engine.GetExitCode(code);
    // Exit codes above 128 are read as 128 plus a signal number, so 139 reports signal 11.
    if (code > 128) {
        return "the engine crashed while reading the file (signal " + std::to_string(code - 128) +
               ")";
    }
    return "the engine ended while reading the file";
}

ProbeAnswer ProbeServiceProcess::Fail(std::string reason) {
    // Dropping the engine and any half-read answer makes the next Probe start a fresh engine with
    // an empty buffer.
    m_engine.Close();
    m_running = false;
    m_received.clear();
    return {false, std::move(reason)};
}
