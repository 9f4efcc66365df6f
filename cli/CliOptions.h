#pragma once

#include "batch/BatchInputs.h"
#include "batch/OutputPlan.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The command line of kestrune-convert, checked for form only: values that depend on the
// chosen profile (bit rate, sample rate, channels) are checked against it later.
struct CliOptions {
    // Files and folders as the system spells them; a name need not be valid text.
    QList<QByteArray> inputs;
    bool recursive = false;
    // A list of inputs, one a line; "-" reads standard input.
    std::optional<QByteArray> fromFile;
    // The list's paths end in NUL rather than a new line.
    bool nullSeparated = false;
    // The output extension without the dot, lower case.
    QString format = QStringLiteral("mp3");
    // Empty: the window's default output folder.
    QString outputFolder;
    bool keepStructure = false;
    QString pattern;
    ExistingOutput existing = ExistingOutput::Increment;
    QString bitRate;
    QString sampleRate;
    QString channels;
    std::optional<int> startSeconds;
    std::optional<int> durationSeconds;
    // Integrated loudness target in LUFS, as the window's task record holds it; empty leaves
    // the level alone.
    QString loudnessTarget;
    bool replayGain = false;
    // Convert a source that holds less than its header says, rather than fail it.
    bool acceptShort = false;
    int jobs = 0;
    std::optional<Shard> shard;
    bool dryRun = false;
    bool json = false;
    bool quiet = false;
    bool help = false;
};

// The longest start or duration the panels' time pickers can hold: one second short of a day.
inline constexpr int kMaxOptionSeconds = 24 * 60 * 60 - 1;
// The most conversions one run starts at once.
inline constexpr int kMaxJobs = 64;
// The loudness targets the engine takes, in LUFS.
inline constexpr int kLowestLoudnessTarget = -70;
inline constexpr int kHighestLoudnessTarget = -5;

struct ParsedCommandLine {
    std::optional<CliOptions> options;
    // Why the command line was refused, for standard error.
    QString error;
};

// arguments: everything after the program name. defaultJobs is the number of cores.
ParsedCommandLine ParseCommandLine(const QList<QByteArray>& arguments, int defaultJobs);

// The --help text.
QString UsageText();
