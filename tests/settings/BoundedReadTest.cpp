/*
 * Checks that the settings and language readers stay bounded when the file is hostile: a FIFO, a
 * link to /dev/zero, a folder or an oversized file. Each hostile read or write runs in a forked
 * child through InChild. InChild collects the child's standard error through a pipe under a
 * deadline and kills the child if it runs over, so a hang shows up as an unfinished run. The same
 * HostileFileCase table drives the settings tests, which expect the defaults and one report naming
 * the file, and the language tests, which expect the planted files to be left out. IniFileReadTest
 * checks the size limit, that a file is parsed once per change through the parse counter, and that
 * an immediate rewrite in place is seen.
 */
#include "settings/IniFile.h"
#include "tests/common/TableCase.h"
#include "tests/settings/QStringPrinter.h"
#include "tests/settings/SettingsTestEnv.h"

#include <QFileInfo>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// finished is true only when the child exited normally. In that case exitCode holds its status;
// otherwise exitCode stays at -1. standardError gathers everything the child wrote there.
struct ChildRun {
    bool finished = false;
    int exitCode = -1;
    std::string standardError;
};

// Runs body in a child process, so that a reader that blocks or eats memory costs the test
// a time-out rather than the suite; gives body's result and what it wrote to standard error.
ChildRun InChild(const std::function<int()>& body, std::chrono::milliseconds limit = 10s) {
    ChildRun run;
    int fds[2];
    // If the pipe cannot be made, the run comes back unfinished, and the caller's ASSERT on
    // finished fails.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return run;
    }
    const pid_t pid = ::fork();
    // In the child, standard error is redirected into the pipe. _exit skips the exit handlers and
    // destructors of the copied test state. Only the low 8 bits of a status reach the parent,
    // hence the mask.
    if (pid == 0) {
        ::dup2(fds[1], STDERR_FILENO);
        ::_exit(body() & 0xFF);
    }
    ::close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    // Once the parent's write end is closed, read returns 0 when the child's copy closes at exit.
    // poll with the time left stops the loop at the deadline. A timeout or a poll error also ends
    // the loop.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, int(left.count())) <= 0) {
            break;
        }
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break; // the child has ended (or closed standard error)
        }
        run.standardError.append(buffer, size_t(got));
    }
    ::close(fds[0]);
    int status = 0;
    // Reaping is polled every 10 ms until the deadline. A child still running at the deadline is
    // killed and reaped, and the run is returned unfinished.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return run;
        }
        ::usleep(10000);
    }
    // WIFEXITED is false for a child ended by a signal, such as a crash, so exitCode is then -1.
    run.finished = WIFEXITED(status);
    run.exitCode = run.finished ? WEXITSTATUS(status) : -1;
    return run;
}

// Each search restarts one character after the last match, so overlapping matches count: "aa"
// occurs twice in "aaa".
int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Settings that differ from every default, and a language that would replace the English
// texts, padded to the given size.
QByteArray SettingsOfSize(qint64 size) {
    // The result is exactly size bytes long whenever size is at least the header's length. Each
    // filler line is 80 bytes (2+77+1), and the remainder is padded with ';'. For 200*1024 bytes,
    // whole filler lines are added while they fit, then the leftover bytes are filled with ';'.
    QByteArray bytes = "[SETTING_INFO]\nLANGUAGE=Deutsch\nOPEN_FOLDER=TRUE\nOVERWRITE_EXIST=TRUE\n"
                       "LAST_FOLDER=/somewhere/\n[INFO]\nLanguage=Huge\n[STRING]\n"
                       "strColName=Huge\n";
    const QByteArray filler = "; " + QByteArray(77, 'x') + "\n";
    while (bytes.size() + filler.size() <= size) {
        bytes += filler;
    }
    bytes += QByteArray(size - bytes.size(), ';');
    return bytes;
}

// Refused means the write fails and the entry at the path is left as it was. SetAside means the
// old file is kept under a ".bad" suffix and a new file is written.
enum class WriteOutcome { Refused, SetAside };

struct HostileFileCase {
    const char* name;
    // Puts something in place of the file at path.
    std::function<void(const QString& path)> plant;
    // Text that must appear exactly once in the child's standard error.
    const char* problem;
    WriteOutcome write;
    friend void PrintTo(const HostileFileCase& c, std::ostream* os) { *os << c.name; }
};

// One byte over the limit. It is used both to plant the file and to compare the set-aside copy.
const QByteArray kOversized = SettingsOfSize(kMaxIniFileBytes + 1);

const HostileFileCase kHostileFiles[] = {
    {"Fifo",
     [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
     "not a regular file", WriteOutcome::Refused},
    {"DevZeroLink", [](const QString& path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); },
     "not a regular file", WriteOutcome::Refused},
    {"Folder", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }, "not a regular file",
     WriteOutcome::Refused},
    {"OverOneMegabyte",
     [](const QString& path) {
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         ASSERT_EQ(file.write(kOversized), kOversized.size());
     },
     "larger than 1 MB", WriteOutcome::SetAside},
};

class HostileSettingsTest : public SettingsTestEnv,
                            public ::testing::WithParamInterface<HostileFileCase> {
protected:
    void SetUp() override {
        SettingsTestEnv::SetUp();
        ASSERT_EQ(PrepareAppDataDir(), AppDataDirStatus::Ready);
        // The plant happens after PrepareAppDataDir, so the folder that holds the path already
        // exists.
        GetParam().plant(SettingsFile());
    }
};

TEST_P(HostileSettingsTest, StartsAtOnceWithTheDefaultsAndSaysSoOnce) {
    // All four getters run in the child, so a read that blocks on the planted file costs only this
    // run.
    const ChildRun run = InChild([this] {
        const bool defaults = GetLanguageSetting() == "English" && !GetOpenFolder() &&
                              !GetOverwriteExist() &&
                              GetLastFolder() == Home() + "/My Converted Audio";
        return defaults ? 0 : 1;
    });
    ASSERT_TRUE(run.finished) << "reading the settings hung or crashed";
    EXPECT_EQ(run.exitCode, 0) << "the settings are not the defaults";
    // Four settings are read, yet the problem must be reported once.
    EXPECT_EQ(Occurrences(run.standardError, GetParam().problem), 1) << run.standardError;
    EXPECT_NE(run.standardError.find(SettingsFile().toStdString()), std::string::npos)
        << run.standardError;
}

// For refused cases the child must fail, and the entry keeps its kind and link target, with no
// ".bad" file made. For the oversized case the old bytes move to ".bad".
TEST_P(HostileSettingsTest, AWriteNeverReplacesItBlindly) {
    const QFileInfo before(SettingsFile());
    const ChildRun run = InChild([] { return SetOpenFolder(true) ? 0 : 1; });
    ASSERT_TRUE(run.finished) << "writing the settings hung or crashed";
    const QFileInfo after(SettingsFile());
    if (GetParam().write == WriteOutcome::SetAside) {
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(ReadFile(SettingsFile() + ".bad"), kOversized) << "the old file was not kept";
        // The new file holds only the written key. None of the oversized file's settings carry
        // over.
        EXPECT_EQ(ReadFile(SettingsFile()), "[SETTING_INFO]\nOPEN_FOLDER=TRUE\n");
        EXPECT_NE(run.standardError.find("settings.ini.bad"), std::string::npos)
            << run.standardError;
    } else {
        EXPECT_EQ(run.exitCode, 1) << "a write went through";
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_EQ(after.symLinkTarget(), before.symLinkTarget());
        EXPECT_FALSE(QFileInfo::exists(SettingsFile() + ".bad"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileSettingsTest, ::testing::ValuesIn(kHostileFiles),
                         CaseName());

class HostileLanguageTest : public SettingsTestEnv,
                            public ::testing::WithParamInterface<HostileFileCase> {};

// The English file is what the dialogs read before any language is applied.
TEST_P(HostileLanguageTest, IsNotListedAndTheEnglishTextsStay) {
    ASSERT_EQ(PrepareAppDataDir(), AppDataDirStatus::Ready);
    WriteLanguage("de.ini", "[INFO]\nLanguage=Deutsch\n[STRING]\nstrColName=Titel\n");
    // Both en.ini and fr.ini are hostile and only de.ini is valid. So the list must be just
    // Deutsch, and strColName must keep its English text "Name".
    GetParam().plant("Language/en.ini");
    GetParam().plant("Language/fr.ini");
    const ChildRun run = InChild([] {
        EnumLanguages();
        LoadLanguageStrings();
        const bool english = GetLangString("strColName") == "Name";
        return english && LanguageNames() == QStringList{"Deutsch"} ? 0 : 1;
    });
    ASSERT_TRUE(run.finished) << "reading the language files hung or crashed";
    EXPECT_EQ(run.exitCode, 0);
    // The broken English file must be reported once, even though it is both listed and read for
    // the strings.
    EXPECT_EQ(Occurrences(run.standardError, "en.ini"), 1) << run.standardError;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileLanguageTest, ::testing::ValuesIn(kHostileFiles),
                         CaseName());

class IniFileReadTest : public SettingsTestEnv {
protected:
    // The settle time is reset with -1 so that a value set by a test here does not carry into
    // later tests.
    void TearDown() override {
        SetIniSettleTimeForTesting(-1);
        SettingsTestEnv::TearDown();
    }
};

// The limit is inclusive: a file of exactly kMaxIniFileBytes is read, while kOversized, one byte
// more, is refused.
TEST_F(IniFileReadTest, AFileOfExactlyTheLimitIsRead) {
    ASSERT_EQ(PrepareAppDataDir(), AppDataDirStatus::Ready);
    WriteFile(SettingsFile(), SettingsOfSize(kMaxIniFileBytes));
    EXPECT_TRUE(GetOpenFolder());
    EXPECT_EQ(GetLanguageSetting(), "Deutsch");
}

// Start-up reads every setting and a language file for many keys; each file is parsed once
// for all of them, and again only when it changes.
TEST_F(IniFileReadTest, AFileIsParsedOnceForAllItsKeys) {
    SetIniSettleTimeForTesting(0);
    ASSERT_EQ(PrepareAppDataDir(), AppDataDirStatus::Ready);
    WriteFile(SettingsFile(), SettingsOfSize(200 * 1024));
    WriteLanguage("de.ini", "[INFO]\nLanguage=Deutsch\n[STRING]\nstrColName=Titel\n"
                            "strColType=Typ\n");
    WriteLanguage("fr.ini", "[INFO]\nLanguage=Francais\n");

    const qint64 before = IniFileParseCountForTesting();
    EXPECT_EQ(GetLastFolder(), "/somewhere/");
    EXPECT_TRUE(GetOpenFolder());
    EXPECT_TRUE(GetOverwriteExist());
    // Three getters on one unchanged file must cost a single parse.
    EXPECT_EQ(IniFileParseCountForTesting() - before, 1) << "the settings were parsed per key";

    const qint64 beforeLanguages = IniFileParseCountForTesting();
    EnumLanguages();
    EXPECT_EQ(GetLangString("strColType"), "Typ");
    // Each language file once, though the one applied is read for its name, the string
    // table and both menus.
    EXPECT_EQ(IniFileParseCountForTesting() - beforeLanguages, 2);

    ASSERT_TRUE(SetOpenFolder(false));
    const qint64 afterWrite = IniFileParseCountForTesting();
    EXPECT_FALSE(GetOpenFolder()) << "a write was not seen";
    EXPECT_EQ(GetLanguageSetting(), "Deutsch");
    // The write changes the file, so it is parsed once more, and both of the reads that follow
    // share that one parse.
    EXPECT_EQ(IniFileParseCountForTesting() - afterWrite, 1);
}

// A file changed within the resolution of its time stamps is read afresh: the same size
// written in place a moment later is seen.
TEST_F(IniFileReadTest, AChangeInPlaceAtOnceIsSeen) {
    ASSERT_EQ(PrepareAppDataDir(), AppDataDirStatus::Ready);
    // "TRUE" and "True" are the same length, and ReadWrite does not truncate. So each pass
    // rewrites the file in place at the same size, right after the last read. "True" must read as
    // false, as the alternating check shows.
    for (int i = 0; i < 20; ++i) {
        const bool yes = i % 2 == 0;
        QFile file(SettingsFile());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(yes ? "[SETTING_INFO]\nOPEN_FOLDER=TRUE\n"
                       : "[SETTING_INFO]\nOPEN_FOLDER=True\n");
        file.close();
        ASSERT_EQ(GetOpenFolder(), yes) << "pass " << i;
    }
}

} // namespace
