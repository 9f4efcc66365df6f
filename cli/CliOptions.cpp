/*
 * Turns the program's raw argument bytes into CliOptions, or into one error message.
 * ParseCommandLine walks the arguments and matches each option against the kOptions table by its
 * short or long name. It takes the option's value from the same argument or from the next one,
 * then hands it to Apply, which checks it and stores it. Once every argument is read, it checks
 * the rules that involve more than one option. UsageText is the help that describes the same
 * options to people.
 */
#include "cli/CliOptions.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Each Key has its own case in Apply's switch, which has no default, so a new key also needs a
// case there.
enum class Key {
    Recursive,
    FromFile,
    Format,
    Output,
    KeepStructure,
    Pattern,
    Existing,
    BitRate,
    SampleRate,
    Channels,
    Start,
    Duration,
    Loudness,
    ReplayGain,
    Jobs,
    Shard,
    DryRun,
    NullSeparated,
    AcceptShort,
    Json,
    Quiet,
    Help,
};

// takesValue decides whether the parser takes a value for the option, either attached to the
// argument or from the argument after it; a shortName of 0 means the option has only a long name.
struct OptionSpec {
    char shortName;
    const char* longName;
    Key key;
    bool takesValue;
};

// FindShort and FindLong return the first entry that matches, so a short or long name that appears
// twice would only ever reach its first entry.
constexpr OptionSpec kOptions[] = {
    {'r', "recursive", Key::Recursive, false},
    {0, "from-file", Key::FromFile, true},
    {'0', "null", Key::NullSeparated, false},
    {'f', "format", Key::Format, true},
    {'o', "output", Key::Output, true},
    {0, "keep-structure", Key::KeepStructure, false},
    {'p', "pattern", Key::Pattern, true},
    {'e', "existing", Key::Existing, true},
    {'b', "bitrate", Key::BitRate, true},
    {0, "rate", Key::SampleRate, true},
    {0, "channels", Key::Channels, true},
    {0, "start", Key::Start, true},
    {0, "duration", Key::Duration, true},
    {0, "loudness", Key::Loudness, true},
    {0, "replaygain", Key::ReplayGain, false},
    {0, "accept-short", Key::AcceptShort, false},
    {'j', "jobs", Key::Jobs, true},
    {0, "shard", Key::Shard, true},
    {0, "dry-run", Key::DryRun, false},
    {0, "json", Key::Json, false},
    {'q', "quiet", Key::Quiet, false},
    {'h', "help", Key::Help, false},
};

const OptionSpec* FindShort(char name) {
    for (const OptionSpec& spec : kOptions) {
        if (spec.shortName == name) {
            return &spec;
        }
    }
    return nullptr;
}

const OptionSpec* FindLong(const QByteArray& name) {
    for (const OptionSpec& spec : kOptions) {
        if (name == spec.longName) {
            return &spec;
        }
    }
    return nullptr;
}

// The option's name as error messages show it: "-f/--format" for an option with both names,
// "--rate" for a long-only one.
QString Shown(const OptionSpec& spec) {
    const QString longName = QStringLiteral("--") + QLatin1String(spec.longName);
    if (!spec.shortName) {
        return longName;
    }
    return QStringLiteral("-") + QLatin1Char(spec.shortName) + QLatin1Char('/') + longName;
}

// At most nine digits, so toInt cannot overflow an int (999999999 is the largest). A sign, a space
// or empty text gives nullopt; leading zeros are accepted, so "007" gives 7.
std::optional<int> WholeNumber(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(text).hasMatch()) {
        return std::nullopt;
    }
    return text.toInt();
}

// A value that the profile's choice list decides on later; here only its form is checked.
bool IsPositiveNumberText(const QString& text) {
    const std::optional<int> value = WholeNumber(text);
    return value && *value > 0;
}

// Applies one option; an error message when the value is not acceptable.
QString Apply(const OptionSpec& spec, const QByteArray& raw, CliOptions& options) {
    // Every other option is checked as decoded text, but --from-file keeps the raw bytes, so the
    // list's path reaches the file system as the user typed it.
    const QString value = QString::fromLocal8Bit(raw);
    const QString name = Shown(spec);
    switch (spec.key) {
    case Key::Recursive:
        options.recursive = true;
        break;
    case Key::FromFile:
        if (raw.isEmpty()) {
            return name + QStringLiteral(" needs a file name, or - for standard input");
        }
        options.fromFile = raw;
        break;
    case Key::Format: {
        // ".MP3" and "mp3" both become "mp3"; a lone "." is left empty and refused.
        QString format = value.toLower();
        if (format.startsWith(QLatin1Char('.'))) {
            format.remove(0, 1);
        }
        if (format.isEmpty()) {
            return name + QStringLiteral(" needs an output extension, for example mp3");
        }
        options.format = format;
        break;
    }
    case Key::Output:
        if (value.isEmpty()) {
            return name + QStringLiteral(" needs a folder");
        }
        options.outputFolder = value;
        break;
    case Key::KeepStructure:
        options.keepStructure = true;
        break;
    case Key::Pattern:
        // A pattern that is only spaces is refused, but an accepted pattern is stored untrimmed.
        if (value.trimmed().isEmpty()) {
            return name + QStringLiteral(" needs a pattern, for example \"{artist}/{title}\"");
        }
        options.pattern = value;
        break;
    case Key::Existing:
        if (value == QLatin1String("skip")) {
            options.existing = ExistingOutput::Skip;
        } else if (value == QLatin1String("overwrite")) {
            options.existing = ExistingOutput::Overwrite;
        } else if (value == QLatin1String("increment")) {
            options.existing = ExistingOutput::Increment;
        } else {
            return name +
                   QStringLiteral(" takes skip, overwrite or increment, not \"%1\"").arg(value);
        }
        break;
    case Key::BitRate:
    case Key::SampleRate:
    case Key::Channels:
        // Only the form is checked here: "128" is stored as text, while "0", "+128" and "12k" are
        // refused.
        if (!IsPositiveNumberText(value)) {
            return name + QStringLiteral(" takes a whole number, not \"%1\"").arg(value);
        }
        (spec.key == Key::BitRate      ? options.bitRate
         : spec.key == Key::SampleRate ? options.sampleRate
                                       : options.channels) = value;
        break;
    case Key::Start:
    case Key::Duration: {
        const std::optional<int> seconds = WholeNumber(value);
        // A start of 0 is allowed, but a duration must be at least one second.
        const int least = spec.key == Key::Duration ? 1 : 0;
        if (!seconds || *seconds < least || *seconds > kMaxOptionSeconds) {
            return name + QStringLiteral(" takes whole seconds from %1 to %2, not \"%3\"")
                              .arg(least)
                              .arg(kMaxOptionSeconds)
                              .arg(value);
        }
        (spec.key == Key::Start ? options.startSeconds : options.durationSeconds) = *seconds;
        break;
    }
    case Key::Loudness: {
        // The target must be written with its minus sign: "-16" gives below = 16, and -16 is
        // checked against the bounds. "16" and "+16" are refused, and "-0" counts as 0.
        const std::optional<int> below =
            value.startsWith(QLatin1Char('-')) ? WholeNumber(value.mid(1)) : std::nullopt;
        if (!below || -*below < kLowestLoudnessTarget || -*below > kHighestLoudnessTarget) {
            return name + QStringLiteral(" takes a whole target from %1 to %2 LUFS, not \"%3\"")
                              .arg(kLowestLoudnessTarget)
                              .arg(kHighestLoudnessTarget)
                              .arg(value);
        }
        // Stored as text again from the parsed number, so "-016" is kept as "-16".
        options.loudnessTarget = QString::number(-*below);
        break;
    }
    case Key::ReplayGain:
        options.replayGain = true;
        break;
    case Key::Jobs: {
        const std::optional<int> jobs = WholeNumber(value);
        if (!jobs || *jobs < 1 || *jobs > kMaxJobs) {
            return name + QStringLiteral(" takes a number from 1 to %1, not \"%2\"")
                              .arg(kMaxJobs)
                              .arg(value);
        }
        options.jobs = *jobs;
        break;
    }
    case Key::Shard: {
        const qsizetype slash = value.indexOf(QLatin1Char('/'));
        const std::optional<int> index = WholeNumber(value.left(slash));
        const std::optional<int> count = WholeNumber(value.mid(slash + 1));
        if (slash < 0 || !index || !count || *count < 1 || *index >= *count) {
            return name + QStringLiteral(" takes I/N with 0 <= I < N, not \"%1\"").arg(value);
        }
        options.shard = Shard{*index, *count};
        break;
    }
    case Key::DryRun:
        options.dryRun = true;
        break;
    case Key::NullSeparated:
        options.nullSeparated = true;
        break;
    case Key::AcceptShort:
        options.acceptShort = true;
        break;
    case Key::Json:
        options.json = true;
        break;
    case Key::Quiet:
        options.quiet = true;
        break;
    case Key::Help:
        options.help = true;
        break;
    }
    return {};
}

} // namespace

ParsedCommandLine ParseCommandLine(const QList<QByteArray>& arguments, int defaultJobs) {
    CliOptions options;
    // The caller's default, such as a core count, is clamped to the same 1..kMaxJobs range that
    // -j/--jobs enforces.
    options.jobs = std::clamp(defaultJobs, 1, kMaxJobs);
    auto fail = [](const QString& message) { return ParsedCommandLine{std::nullopt, message}; };

    bool onlyInputs = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        // A lone "-" is refused even after "--", since this test runs before onlyInputs could let
        // it through as a name.
        if (onlyInputs || argument.size() < 2 || !argument.startsWith('-')) {
            if (argument == "-") {
                return fail(QStringLiteral("\"-\" is no input; use --from-file - to read a "
                                           "list from standard input"));
            }
            options.inputs << argument;
            continue;
        }
        if (argument == "--") {
            onlyInputs = true;
            continue;
        }
        const OptionSpec* spec = nullptr;
        std::optional<QByteArray> attached;
        // "--format=mp3" splits at the first "=". "--format=" attaches an empty value, which is
        // not the same as no value: Apply then gets empty text, and a flag such as "--json=" is
        // refused for taking no value.
        if (argument.startsWith("--")) {
            QByteArray name = argument.mid(2);
            const qsizetype equals = name.indexOf('=');
            if (equals >= 0) {
                attached = name.mid(equals + 1);
                name.truncate(equals);
            }
            spec = FindLong(name);
        } else {
            // Each argument is one short option. "-fmp3" means -f with the value mp3, and "-rq" is
            // -r with "q" attached, which fails as taking no value, so flags cannot be combined.
            spec = FindShort(argument.at(1));
            if (argument.size() > 2) {
                attached = argument.mid(2);
            }
        }
        if (!spec) {
            return fail(QStringLiteral("unknown option \"%1\" (a file whose name begins with "
                                       "\"-\" goes after \"--\")")
                            .arg(QString::fromLocal8Bit(argument)));
        }
        QByteArray value;
        if (spec->takesValue) {
            if (attached) {
                value = *attached;
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken even when it begins with "-", which is what lets
                // "--loudness -16" work; "-o -x" sets the folder to "-x".
                value = arguments[++i];
            } else {
                return fail(Shown(*spec) + QStringLiteral(" needs a value"));
            }
        } else if (attached) {
            return fail(Shown(*spec) + QStringLiteral(" takes no value"));
        }
        // An option given twice simply overwrites its earlier value, and a flag given twice has no
        // further effect.
        const QString error = Apply(*spec, value, options);
        if (!error.isEmpty()) {
            return fail(error);
        }
    }
    // Help is returned before the input checks, so "-h" alone succeeds; a bad option anywhere on
    // the line has already failed inside the loop.
    if (options.help) {
        return {options, {}};
    }
    // fromFile counts as given when it is present at all; Apply has already refused an empty one.
    if (options.inputs.isEmpty() && !options.fromFile) {
        return fail(QStringLiteral("no input: name files or folders, or give --from-file LIST"));
    }
    if (options.keepStructure && !options.pattern.isEmpty()) {
        return fail(QStringLiteral("--keep-structure and -p/--pattern each decide the output "
                                   "folders: give one of them"));
    }
    return {options, {}};
}

// The help that lists the options; it is written by hand, so an entry added to kOptions needs its
// own line here.
QString UsageText() {
    return QStringLiteral(
        "Usage: kestrune-convert [OPTION]... [--] INPUT...\n"
        "       kestrune-convert [OPTION]... --from-file LIST\n"
        "Convert audio files, and the sound of video files, without a window.\n"
        "\n"
        "Inputs:\n"
        "  INPUT                files, and folders whose supported files are taken\n"
        "  -r, --recursive      search folders' subfolders too\n"
        "      --from-file LIST read inputs from LIST, one path a line (- for standard input);\n"
        "                       blank lines are passed over\n"
        "  -0, --null           the list's paths end in NUL, not a new line (find -print0)\n"
        "  --                   everything after it is an input, even a name beginning with -\n"
        "\n"
        "Output:\n"
        "  -f, --format EXT     output format by extension: mp3 (default), wma, ogg, wav, ac3,\n"
        "                       aac, or any other profile the window offers\n"
        "  -o, --output DIR     output folder (default: the window's output folder)\n"
        "      --keep-structure mirror the inputs' folders under DIR\n"
        "  -p, --pattern PAT    name outputs from tags: {artist} {album} {albumartist} {title}\n"
        "                       {track} {disc} {genre} {year} {name}; \"/\" makes folders; when\n"
        "                       a tag is missing the output is named {name}\n"
        "  -e, --existing MODE  when an output exists: increment (default; \"name(n)\"), skip\n"
        "                       (keep this program's complete output of the same input and\n"
        "                       settings, so a re-run resumes), overwrite; an input is never\n"
        "                       replaced, and skip never replaces a file it did not write\n"
        "\n"
        "Conversion (checked against the format's choices, as in the window):\n"
        "  -b, --bitrate KBPS   audio bit rate\n"
        "      --rate HZ        sample rate\n"
        "      --channels N     audio channels\n"
        "      --start SECONDS  start this far into each input\n"
        "      --duration SECONDS  convert at most this long\n"
        "      --loudness LUFS  normalise to this integrated loudness (EBU R128), for example\n"
        "                       -16; true peaks stay under -1 dBTP, so a file whose peaks\n"
        "                       would pass it stays below the target\n"
        "      --replaygain     tag outputs with their ReplayGain 2.0 track gain and peak\n"
        "                       (R128 gain for opus), leaving the audio as it is; mp3, wma,\n"
        "                       ogg, flac and opus carry them, other formats fail\n"
        "      --accept-short   convert what a source holds even when it is clearly less than\n"
        "                       its header says (by default such a source fails as cut short)\n"
        "  -j, --jobs N         conversions at once (default: the number of cores)\n"
        "      --shard I/N      convert only the I-th of N parts of the inputs (0 <= I < N),\n"
        "                       split by path, so N machines given the same inputs share them\n"
        "\n"
        "Reporting:\n"
        "      --dry-run        print the plan (input -> output) and convert nothing\n"
        "      --json           JSON Lines events on standard output instead of text\n"
        "  -q, --quiet          print only failures\n"
        "  -h, --help           print this help\n"
        "\n"
        "Exit status: 0 every input converted (or its output already there), 1 some input\n"
        "failed or was not converted (missing, unreadable, not audio), 2 bad usage, 3 no\n"
        "usable input, 130 interrupted.\n");
}
