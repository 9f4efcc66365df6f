/*
 * Builds the argument list the application would give the engine for a built-in profile, and
 * parses the engine's text output. Both profile functions load the built-in profiles and pass one
 * to ArgumentsFor. ArgumentsFor fills a ConversionTask, points it at the source and folder,
 * applies adjust, reserves the output path, builds the command line and converts its words.
 * TimeValues and ProbedDurationText scan output text, and ReadFile and WriteFile move whole files
 * as bytes.
 */
#include "tests/converter/EngineTestSupport.h"

#include "profiles/ProfileStore.h"
#include "tasks/ConversionTask.h"
#include "tasks/EngineCommandLine.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace {

std::vector<std::string> ArgumentsFor(const ProfileStore& store, const QString& name,
                                      const std::string& source, const std::string& folder,
                                      const std::function<void(ConversionTask&)>& adjust) {
    ConversionTask task;
    // An unknown profile name throws here rather than producing an empty argument list.
    if (!store.FillOptions(name, task)) {
        throw std::runtime_error("no built-in profile " + name.toStdString());
    }
    task.SourcePath = QString::fromStdString(source);
    task.OutputFolder = QString::fromStdString(folder + "/");
    task.Name = QStringLiteral("converted");
    // Duration and Length become 3, the test source's length. adjust runs after these settings so
    // it can override them, and before ReserveOutputPath and BuildCommandLine so its changes reach
    // the output path and the arguments.
    task.Duration = int(EngineSources::kSeconds);
    task.Length = task.Duration;
    if (adjust) {
        adjust(task);
    }
    ReserveOutputPath(task, true);
    BuildCommandLine(task);
    std::vector<std::string> words;
    for (const QString& word : task.EngineArguments) {
        words.push_back(word.toStdString());
    }
    return words;
}

} // namespace

std::vector<std::string> ProfileArguments(const std::string& source, const std::string& type,
                                          const std::string& folder,
                                          const std::function<void(ConversionTask&)>& adjust) {
    ProfileStore store;
    store.LoadBuiltinProfiles();
    // Takes the first profile in ProfileNames order whose Type matches; if none matches, the loop
    // ends and the function throws.
    for (const QString& name : store.ProfileNames()) {
        if (store.GetProfile(name)->Type == QString::fromStdString(type)) {
            return ArgumentsFor(store, name, source, folder, adjust);
        }
    }
    throw std::runtime_error("no built-in profile writes " + type);
}

std::vector<std::string> NamedProfileArguments(const std::string& source,
                                               const std::string& profileName,
                                               const std::string& folder,
                                               const std::function<void(ConversionTask&)>& adjust) {
    ProfileStore store;
    store.LoadBuiltinProfiles();
    return ArgumentsFor(store, QString::fromStdString(profileName), source, folder, adjust);
}

std::vector<double> TimeValues(const std::string& output) {
    std::vector<double> values;
    // Anchored at the start: digits, a dot, digits, then whitespace or the end. "time=60.00
    // bitrate" gives 60.00, while "time=00:01:00.00" gives -1 because a colon follows the first
    // digits.
    static const std::regex plain(R"(^([0-9]+\.[0-9]+)(\s|$))");
    for (size_t at = output.find("time="); at != std::string::npos;
         at = output.find("time=", at + 5)) {
        std::smatch match;
        // Looks at no more than 32 characters after "time="; substr stops early at the end of the
        // output.
        const std::string rest = output.substr(at + 5, 32);
        values.push_back(std::regex_search(rest, match, plain) ? std::stod(match[1]) : -1);
    }
    return values;
}

std::string ProbedDurationText(const std::string& output) {
    const size_t marker = output.find("Duration:");
    if (marker == std::string::npos) {
        return {};
    }
    // 9 is the length of "Duration:".
    const size_t start = marker + 9;
    size_t end = output.find('.', start);
    const size_t bitrate = output.find("bitrate", start);
    // For " 00:00:03.00, start: 0, bitrate: 1411" the end is the '.', giving "00:00:03" after
    // trimming. For " N/A, bitrate: N/A" no '.' comes before "bitrate", so the ',' ends it, giving
    // "N/A".
    if (end == std::string::npos || bitrate == std::string::npos || end > bitrate) {
        end = output.find(',', start);
    }
    if (end == std::string::npos) {
        return {};
    }
    std::string text = output.substr(start, end - start);
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    // A span of only blanks gives an empty string.
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // The temporary stream writes and closes by the end of this statement.
    std::ofstream(path, std::ios::binary) << bytes;
}
