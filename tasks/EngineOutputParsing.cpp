/*
 * Reads the engine's text output in two ways. Probe output gives the source's length:
 * ParseProbeOutput cuts out the "Duration:" text, and ParseDurationText turns it into seconds.
 * During a conversion, ProgressStep is called repeatedly on the output gathered so far. Each call
 * carries the returned position forward and turns the newest complete "time=" value into a
 * percentage of the run's length.
 */
#include "tasks/EngineOutputParsing.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// Reads a decimal number from the start of text (leading white space skipped) and stops at
// the first character that cannot continue it; 0 when there is none.
double LeadingNumber(const QString& text) {
    // Only an optional sign, digits, one dot and more digits are collected, so "12.5x" gives 12.5.
    // Text with no digits leaves an empty or sign-only string, and strtod reads that as 0.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) {
        ++i;
    }
    std::string number;
    auto digits = [&] {
        while (i < text.size() && text.at(i) >= QLatin1Char('0') &&
               text.at(i) <= QLatin1Char('9')) {
            number += static_cast<char>(text.at(i).unicode());
            ++i;
        }
    };
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        number += static_cast<char>(text.at(i).unicode());
        ++i;
    }
    digits();
    if (i < text.size() && text.at(i) == QLatin1Char('.')) {
        number += '.';
        ++i;
        digits();
    }
    // A very long digit string can overflow to infinity, and the isfinite check turns that into 0.
    const double value = std::strtod(number.c_str(), nullptr);
    return std::isfinite(value) ? value : 0;
}

} // namespace

bool ParseProbeOutput(const QString& output, QString& durationText) {
    const qsizetype marker = output.indexOf(QLatin1String("Duration:"));
    if (marker < 0) {
        return false;
    }
    // 9 is the length of "Duration:". The value ends at the first dot that comes before "bitrate",
    // which drops the fraction; otherwise it ends at the next comma. With no "bitrate" at all,
    // bitrate is -1, so the comma is used. Example: "Duration: 00:03:25.40, ... bitrate" gives
    // "00:03:25".
    const qsizetype start = marker + 9;
    qsizetype end = output.indexOf(QLatin1Char('.'), start);
    const qsizetype bitrate = output.indexOf(QLatin1String("bitrate"), start);
    if (end < 0 || end > bitrate) {
        end = output.indexOf(QLatin1Char(','), start);
    }
    if (end < 0) {
        return false;
    }
    durationText = output.mid(start, end - start).trimmed();
    return true;
}

bool ParseDurationText(const QString& text, int& seconds) {
    seconds = 0;
    // Example: "01:02:03" gives (1*60+2)*60+3 = 3723. Hours can reach 99.
    if (text.size() != 8) {
        return false;
    }
    for (qsizetype i = 0; i < 8; ++i) {
        const bool separator = i == 2 || i == 5;
        const QChar c = text.at(i);
        if (separator ? c != QLatin1Char(':') : (c < QLatin1Char('0') || c > QLatin1Char('9'))) {
            return false;
        }
    }
    const int hours = text.mid(0, 2).toInt();
    const int minutes = text.mid(3, 2).toInt();
    seconds = (hours * 60 + minutes) * 60 + text.mid(6, 2).toInt();
    return true;
}

ProgressResult ProgressStep(const QString& output, qsizetype position, double effectiveLength) {
    const QLatin1String marker("time=");
    ProgressResult result{position, std::nullopt};
    qsizetype found = output.indexOf(marker, position);
    if (found < 0) {
        return result;
    }
    // Skips to the last marker, so older reports that arrived in the same read are passed over.
    while (found >= 0) {
        result.position = found;
        found = output.indexOf(marker, found + marker.size());
    }
    const qsizetype valueStart = result.position + marker.size();
    // The fraction is dropped at the dot. A value with no dot ends at the next space.
    qsizetype valueEnd = output.indexOf(QLatin1Char('.'), valueStart);
    if (valueEnd < 0) {
        valueEnd = output.indexOf(QLatin1Char(' '), valueStart);
    }
    if (valueEnd < 0) {
        return result; // the value has not fully arrived; the next read tries it again
    }
    const double seconds = LeadingNumber(output.mid(valueStart, valueEnd - valueStart).trimmed());
    // Moving past the value keeps the next call from reading it again.
    result.position = valueEnd;
    if (effectiveLength <= 0) {
        return result;
    }
    // Example with an effective length of 240: 120 s gives 50, 250 s (104%) is held at 99, and 500
    // s (208%) gives 0. With an unknown length (0 or less), no percent is given at all.
    const double percent = seconds / effectiveLength * 100;
    double ratio = seconds / effectiveLength;
    if (percent > 200) {
        ratio = 0; // far past the expected end: a wrong reading, not progress
    } else if (percent > 100) {
        ratio = 0.99;
    } else if (ratio < 0) {
        ratio = 0;
    }
    result.percent = static_cast<int>(ratio * 100);
    return result;
}
