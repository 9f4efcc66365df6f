// A stand-in for the conversion engine that plays a script, so that the process runner and
// the task queue can be tested without media. The script is the file given after "-i"; the
// output path is the one after "-y". One command per line:
//   out TEXT / err TEXT   write TEXT (with \n, \t, \\ and \xHH escapes) to stdout / stderr
//   bulk N                write N bytes of 'x' in one write
//   args                  write every argument as [arg] on its own line
//   signals               write the SigBlk and SigIgn lines of /proc/self/status
//   sleep MS              sleep
//   pidfile PATH          write the process id to PATH
//   ignore-term           ignore SIGTERM
//   write-output TEXT     write TEXT into the output file
//   signal N              die from signal N
//   exit N                exit with code N (the default at the end of the script is 0)
// With "-probe-service" alone it plays a probe service instead: it reads NUL-ended paths on
// standard input and plays the file at each path as a script of its own, in which
//   record ok TEXT / record error TEXT   write one well-formed record holding TEXT (escaped)
// writes the answer, and "out" writes raw bytes, to forge or damage records. A path that is
// not a script gets an error record.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string Unescape(const std::string& text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            result += text[i];
            continue;
        }
        const char next = text[++i];
        if (next == 'n') {
            result += '\n';
        } else if (next == 't') {
            result += '\t';
        } else if (next == 'x' && i + 2 < text.size() + 1) {
            result += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            result += next;
        }
    }
    return result;
}

void WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

std::string Record(const std::string& status, const std::string& text) {
    return status + " " + std::to_string(text.size()) + "\n" + text;
}

// Plays one script; an exit code when the script ends the program.
std::optional<int> Play(std::istream& in, const std::string& output, int argc, char** argv) {
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (command == "out") {
            WriteAll(1, Unescape(rest));
        } else if (command == "err") {
            WriteAll(2, Unescape(rest));
        } else if (command == "bulk") {
            WriteAll(1, std::string(std::stoul(rest), 'x'));
        } else if (command == "args") {
            for (int i = 1; i < argc; ++i) {
                WriteAll(1, std::string("[") + argv[i] + "]\n");
            }
        } else if (command == "signals") {
            std::ifstream status("/proc/self/status");
            std::string entry;
            while (std::getline(status, entry)) {
                if (entry.rfind("SigBlk:", 0) == 0 || entry.rfind("SigIgn:", 0) == 0) {
                    WriteAll(1, entry + "\n");
                }
            }
        } else if (command == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(rest)));
        } else if (command == "pidfile") {
            std::ofstream(rest) << ::getpid() << "\n";
        } else if (command == "ignore-term") {
            std::signal(SIGTERM, SIG_IGN);
        } else if (command == "write-output") {
            std::ofstream(output) << rest;
        } else if (command == "signal") {
            std::signal(std::stoi(rest), SIG_DFL);
            ::raise(std::stoi(rest));
        } else if (command == "record") {
            const size_t split = rest.find(' ');
            WriteAll(1, Record(rest.substr(0, split),
                               split == std::string::npos ? "" : Unescape(rest.substr(split + 1))));
        } else if (command == "exit") {
            return std::stoi(rest);
        }
    }
    return std::nullopt;
}

int ServeProbes(int argc, char** argv) {
    std::string path;
    while (std::getline(std::cin, path, '\0')) {
        std::ifstream script(path);
        if (!script) {
            WriteAll(1, Record("error", "fake engine: no script"));
            continue;
        }
        if (const std::optional<int> code = Play(script, "", argc, argv)) {
            return *code;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "-probe-service") {
        return ServeProbes(argc, argv);
    }
    std::string script;
    std::string output;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-i") {
            script = argv[i + 1];
        } else if (arg == "-y") {
            output = argv[i + 1];
        }
    }
    std::ifstream in(script);
    if (!in) {
        WriteAll(2, "fake engine: cannot read the script\n");
        return 2;
    }
    return Play(in, output, argc, argv).value_or(0);
}
