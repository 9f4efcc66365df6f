#include "tasks/StopSignalNotifier.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe lives as long as the process: a handler already running on another thread when
// the handlers are put back must never write to a descriptor that was closed and reused.
int g_pipe[2] = {-1, -1};
bool g_installed = false;
struct sigaction g_previous[std::size(kStopSignals)];

void OnStopSignal(int signal) {
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
    errno = savedErrno;
}

void Drain(unsigned char& first) {
    unsigned char numbers[64];
    ssize_t got;
    while ((got = ::read(g_pipe[0], numbers, sizeof numbers)) > 0) {
        if (first == 0) {
            first = numbers[0];
        }
    }
}

} // namespace

StopSignalNotifier::StopSignalNotifier(QObject* parent) : QObject(parent) {
    if (g_installed || (g_pipe[0] < 0 && ::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0)) {
        return;
    }
    unsigned char stale = 0;
    Drain(stale);
    g_installed = true;
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        ::sigaction(kStopSignals[i], &action, &g_previous[i]);
    }
    m_pNotifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &StopSignalNotifier::OnReadable);
}

StopSignalNotifier::~StopSignalNotifier() {
    if (!m_pNotifier) {
        return;
    }
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        ::sigaction(kStopSignals[i], &g_previous[i], nullptr);
    }
    delete m_pNotifier;
    g_installed = false;
}

void StopSignalNotifier::OnReadable() {
    unsigned char first = 0;
    Drain(first);
    if (first != 0 && m_nReceived == 0) {
        m_nReceived = first;
        emit StopRequested(first);
    }
}
