/*
 * Turns the engine's argument list into ConverterOptions, stopping at the first unusable word with
 * a one-line reason. Each word is sorted by three fixed sets: flags that stand alone, options that
 * take the next word as their value, and video options whose value is read and dropped. Any other
 * word is the output path. Numbers go through strict parsers that accept plain digits only (no
 * sign where none is allowed, no exponent, no spaces) and check a range, so every stored number
 * lies inside the limits its message names. Only the input is required.
 */
#include "converter/ConverterOptions.h"

#include <charconv>
#include <cmath>
#include <set>

namespace {

// Non-negative decimal seconds: digits with at most one "." and no sign, exponent or "inf".
std::optional<double> ParseSeconds(const std::string& text) {
    // Strings over twenty characters are refused before any conversion is tried.
    if (text.empty() || text.size() > 20) {
        return std::nullopt;
    }
    int dots = 0;
    int digits = 0;
    // Checked by hand first because from_chars on its own would accept an exponent, "inf" or
    // "nan".
    for (const char c : text) {
        if (c == '.') {
            ++dots;
        } else if (c >= '0' && c <= '9') {
            ++digits;
        } else {
            return std::nullopt;
        }
    }
    // "." alone has no digit and "1.2.3" has two dots, so both are refused here, while "5." and
    // ".5" go on.
    if (dots > 1 || digits == 0) {
        return std::nullopt;
    }
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Values above 1e9 seconds are refused; "12.5" returns 12.5.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() ||
        !std::isfinite(value) || value > 1e9) {
        return std::nullopt;
    }
    return value;
}

std::optional<int64_t> ParseInteger(const std::string& text, int64_t low, int64_t high) {
    int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts a leading minus for a signed type, so it is refused here explicitly. An
    // int64 overflow shows as an error code, and trailing text as a ptr short of the end.
    if (text.empty() || text[0] == '-' || result.ec != std::errc() ||
        result.ptr != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// "128k" is 128000 bit/s; a plain number is bit/s.
std::optional<int64_t> ParseBitRate(const std::string& text) {
    // The suffix form allows 1k to 100000k and the plain form 1000 to 100000000, so both end at
    // 100 Mbit/s; "0k" and "999" are refused.
    if (!text.empty() && (text.back() == 'k' || text.back() == 'K')) {
        const auto kilo = ParseInteger(text.substr(0, text.size() - 1), 1, 100000);
        return kilo ? std::optional<int64_t>(*kilo * 1000) : std::nullopt;
    }
    return ParseInteger(text, 1000, 100000000);
}

// A level in decibels from low to high: an optional "-", digits and at most one ".".
std::optional<double> ParseLevel(const std::string& text, double low, double high) {
    // Only one leading minus is stripped: "-16" parses 16 and returns -16, while "--16" and "-"
    // fail in ParseSeconds.
    const bool negative = !text.empty() && text[0] == '-';
    const auto magnitude = ParseSeconds(negative ? text.substr(1) : text);
    if (!magnitude) {
        return std::nullopt;
    }
    const double value = negative ? -*magnitude : *magnitude;
    return value >= low && value <= high ? std::optional<double>(value) : std::nullopt;
}

// Video options whose value is consumed and dropped, so that value is never taken for the output
// path.
const std::set<std::string> kIgnoredWithValue = {"-vcodec", "-s", "-b", "-r"};
const std::set<std::string> kFlags = {"-vn", "-y", "-replaygain", "-accept-short"};
const std::set<std::string> kWithValue = {"-i",  "-acodec", "-ar",       "-ab",      "-ac",
                                          "-ss", "-t",      "-loudness", "-truepeak"};

bool IsKnownOption(const std::string& word) {
    return kFlags.count(word) || kWithValue.count(word) || kIgnoredWithValue.count(word);
}

ParsedArguments Fail(std::string error) {
    return ParsedArguments{std::nullopt, std::move(error)};
}

} // namespace

ParsedArguments ParseConverterArguments(const std::vector<std::string>& arguments) {
    ConverterOptions options;
    bool haveInput = false;
    bool haveOutput = false;
    const size_t count = arguments.size();
    // Each pass consumes one word, or two for an option with a value. A repeated option keeps its
    // later value, except -i and the output path, whose repeats are refused.
    for (size_t i = 0; i < count; ++i) {
        const std::string& word = arguments[i];
        const bool last = i + 1 == count;
        if (!IsKnownOption(word)) {
            // A word starting with "-" is the output only when it is the last word: in ["-i",
            // "a.wav", "-x.mp3"] the output is -x.mp3, while "-x" placed earlier is an unknown
            // option.
            if (!word.empty() && word[0] == '-' && !last) {
                return Fail("unknown option " + word);
            }
            // Checked before emptiness, so a second path that is empty reports a second output.
            if (haveOutput) {
                return Fail("more than one output path given");
            }
            if (word.empty()) {
                return Fail("the output path is empty");
            }
            options.OutputPath = word;
            haveOutput = true;
            continue;
        }
        if (word == "-y") {
            options.Overwrite = true;
            continue;
        }
        if (word == "-replaygain") {
            options.ReplayGain = true;
            continue;
        }
        if (word == "-accept-short") {
            options.AcceptShort = true;
            continue;
        }
        if (word == "-vn") {
            continue;
        }
        // Every option not yet handled takes a value, the ignored video ones included, so
        // "-vcodec" given last is refused.
        if (last) {
            return Fail("option " + word + " needs a value");
        }
        // The next word is taken as the value whatever it looks like: "-i -y" reads "-y" as the
        // input path.
        const std::string& value = arguments[++i];
        if (kIgnoredWithValue.count(word)) {
            continue;
        }
        if (word == "-i") {
            if (haveInput) {
                return Fail("more than one input given");
            }
            if (value.empty()) {
                return Fail("the input path is empty");
            }
            options.InputPath = value;
            haveInput = true;
        } else if (word == "-acodec") {
            if (value.empty()) {
                return Fail("-acodec needs an encoder name");
            }
            options.AudioCodec = value;
        } else if (word == "-ar") {
            const auto rate = ParseInteger(value, 1000, 768000);
            if (!rate) {
                return Fail("-ar needs a sample rate in Hz from 1000 to 768000");
            }
            options.SampleRate = int(*rate);
        } else if (word == "-ab") {
            const auto rate = ParseBitRate(value);
            if (!rate) {
                return Fail("-ab needs a bit rate such as 128k");
            }
            options.BitRate = *rate;
        } else if (word == "-ac") {
            const auto channels = ParseInteger(value, 1, 8);
            if (!channels) {
                return Fail("-ac needs a channel count from 1 to 8");
            }
            options.Channels = int(*channels);
        } else if (word == "-loudness") {
            const auto level = ParseLevel(value, -70, -5);
            if (!level) {
                return Fail("-loudness needs a target from -70 to -5 LUFS, such as -16");
            }
            options.LoudnessLufs = *level;
        } else if (word == "-truepeak") {
            const auto level = ParseLevel(value, -20, 0);
            if (!level) {
                return Fail("-truepeak needs a ceiling from -20 to 0 dBTP, such as -1");
            }
            options.TruePeakDb = *level;
        } else if (word == "-ss" || word == "-t") {
            const auto seconds = ParseSeconds(value);
            if (!seconds) {
                return Fail(word + " needs a number of seconds that is 0 or more");
            }
            if (word == "-ss") {
                options.StartSeconds = *seconds;
            } else {
                options.DurationSeconds = *seconds;
            }
        }
    }
    // A missing output is not an error here: an empty OutputPath makes the options a probe.
    if (!haveInput) {
        return Fail("no input given: use -i followed by a file");
    }
    return ParsedArguments{std::move(options), {}};
}
