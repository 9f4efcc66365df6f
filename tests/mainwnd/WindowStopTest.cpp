/*
 * Runs the window probe as a separate process converting four long tones, then ends it with each
 * of SIGTERM, SIGINT, SIGHUP and SIGKILL. It checks that the process ends, that its engines end
 * and that the output folder is left empty. SetUp builds a program folder holding a link to the
 * engine and only the English language file, plus empty home, runtime and output folders.
 * StartWindow spawns the probe with an environment built from scratch and a pipe on its stdout,
 * and WaitConverting reads that pipe until the probe reports that every row converts. Engines are
 * found by scanning /proc command lines, both to check for leftovers and to kill them in TearDown.
 */
#include "tempoutputs/TempOutputFiles.h"
#include "tests/common/TableCase.h"
#include "tests/common/TestMediaFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kFiles = 4;
// Tones of two minutes, so the conversions are still running when the signal arrives.
constexpr double kSeconds = 120.0;

struct WindowStopCase {
    const char* name;
    // The signal sent to the window process.
    int signal;
    friend void PrintTo(const WindowStopCase& c, std::ostream* os) { *os << c.name; }
};

// Engines whose command line names the folder, found by their command lines.
std::vector<pid_t> EnginesWritingTo(const std::string& folder) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        // Skips the /proc entries that are not process ids, such as "self".
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // cmdline holds arguments separated by NUL bytes; std::string keeps the NULs, so find
        // searches every argument. A process that ends before the read gives empty text and is
        // skipped.
        std::ifstream cmdline(entry.path() / "cmdline");
        const std::string text(std::istreambuf_iterator<char>(cmdline), {});
        if (text.find("Converter") != std::string::npos && text.find(folder) != std::string::npos) {
            found.push_back(pid_t(std::stoi(pid)));
        }
    }
    return found;
}

// Polls every 20 ms and checks the condition at least once, even when the limit is zero.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The window converting four files, started as its own process with an empty home.
class WindowStopTest : public ::testing::TestWithParam<WindowStopCase> {
protected:
    void SetUp() override {
        const std::string root = m_media.Path();
        for (const char* folder : {"program/data", "program/Language", "out", "home", "runtime"}) {
            fs::create_directories(root + "/" + folder);
        }
        // Qt expects XDG_RUNTIME_DIR to be owned by the user with mode 0700.
        fs::permissions(root + "/runtime", fs::perms::owner_all);
        fs::create_symlink(KESTRUNE_PROGRAM_DIR "/data/Converter",
                           root + "/program/data/Converter");
        fs::copy_file(KESTRUNE_SOURCE_DIR "/res/Language/en.ini",
                      root + "/program/Language/en.ini");
        m_out = root + "/out";
        for (int i = 0; i < kFiles; ++i) {
            m_files.push_back(m_media.File("long" + std::to_string(i) + ".wav"));
            TestMediaFolder::WriteTone(m_files.back(), kSeconds);
        }
    }
    void TearDown() override {
        // Still set only when the test stopped before reaping the window; the test resets it after
        // reaping.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        // Engines can outlive a failed test; they are killed here so they do not run on into later
        // cases.
        for (const pid_t engine : EnginesWritingTo(m_out)) {
            ::kill(engine, SIGKILL);
        }
    }

    void StartWindow() {
        const std::string root = m_media.Path();
        // Built from scratch, so the user's own settings cannot reach the window; only PATH and
        // the sanitizer options are passed through.
        std::vector<std::string> env{
            "HOME=" + root + "/home", "XDG_CONFIG_HOME=" + root + "/home/.config",
            "XDG_RUNTIME_DIR=" + root + "/runtime", "QT_QPA_PLATFORM=offscreen",
            // One thread per engine, so that the conversions last.
            "KESTRUNE_ENGINE_SPLIT=0"};
        if (const char* path = std::getenv("PATH")) {
            env.push_back(std::string("PATH=") + path);
        }
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) {
                env.push_back(std::string(name) + "=" + value);
            }
        }
        // The order is the probe's usage: program folder, runtime folder, output folder, then the
        // files.
        std::vector<std::string> args{WINDOW_PROBE_PATH, root + "/program", root + "/runtime",
                                      m_out};
        args.insert(args.end(), m_files.begin(), m_files.end());
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        int fds[2];
        // Both ends close on exec; the dup2 copy on descriptor 1 does not carry that flag, so only
        // stdout reaches the probe.
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        ASSERT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The write end is closed above, so read returns 0 once the probe exits.
        m_stdout = fds[0];
    }

    // Reads the window's output until it says that every row converts.
    bool WaitConverting() {
        std::string text;
        char buffer[256];
        // Output is gathered across reads, so the word is found even when it arrives split between
        // two chunks.
        while (text.find("converting") == std::string::npos) {
            pollfd fd{m_stdout, POLLIN, 0};
            // Gives up after 60 seconds without output (poll returns 0) or when poll fails.
            if (::poll(&fd, 1, 60000) <= 0) {
                return false;
            }
            const ssize_t got = ::read(m_stdout, buffer, sizeof buffer);
            // Zero means the probe closed stdout, usually by exiting, before it reported
            // converting.
            if (got <= 0) {
                return false;
            }
            text.append(buffer, size_t(got));
        }
        ::close(m_stdout);
        return true;
    }

    int TempFiles() const {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(m_out)) {
            count += IsTempOutputName(entry.path().filename().string()) ? 1 : 0;
        }
        return count;
    }
    std::vector<std::string> Outputs() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_out)) {
            names.push_back(entry.path().filename().string() + " (" +
                            std::to_string(entry.file_size()) + " bytes)");
        }
        return names;
    }

    TestMediaFolder m_media;
    std::string m_out;
    std::vector<std::string> m_files;
    pid_t m_pid = -1;
    int m_stdout = -1;
};

TEST_P(WindowStopTest, NothingIsLeftBehind) {
    StartWindow();
    ASSERT_TRUE(WaitConverting()) << "the window never converted its files";
    // Each engine has made its temporary output, so the signal lands while outputs are being
    // written.
    ASSERT_TRUE(WaitUntil([this] { return TempFiles() == kFiles; }, 30s))
        << "the engines never started writing: " << TempFiles();

    ::kill(m_pid, GetParam().signal);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the window still runs and its pid once it has been
    // reaped.
    ASSERT_TRUE(WaitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, 20s))
        << "the window did not end";
    m_pid = -1;
    if (GetParam().signal == SIGKILL) {
        EXPECT_TRUE(WIFSIGNALED(status));
    } else {
        // A handled signal must end the process with exit code 128 plus the signal number; for
        // example, SIGTERM (15) gives 143 and SIGINT (2) gives 130.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + GetParam().signal)
            << "not closed as a window closes; status " << status;
    }
    EXPECT_TRUE(WaitUntil([this] { return EnginesWritingTo(m_out).empty(); }, 5s))
        << "engines outlived the window";
    EXPECT_EQ(TempFiles(), 0) << "temporary outputs were left behind";
    // Closed as by its close button, or killed outright and its engines stopped by its
    // death: the empty files reserved for the outputs go too.
    EXPECT_TRUE(Outputs().empty()) << ::testing::PrintToString(Outputs());
}

// One case per signal; Kill checks the path where the window cannot run its own shutdown code.
INSTANTIATE_TEST_SUITE_P(Table, WindowStopTest,
                         ::testing::Values(WindowStopCase{"Terminate", SIGTERM},
                                           WindowStopCase{"Interrupt", SIGINT},
                                           WindowStopCase{"HangUp", SIGHUP},
                                           WindowStopCase{"Kill", SIGKILL}),
                         CaseName());

} // namespace
