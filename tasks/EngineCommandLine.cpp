/*
 * Turns a conversion task's options into an engine run, in two forms built side by side: a
 * readable command line with quoted paths, and an argument list handed to the engine word for
 * word. ReserveOutputPath must set OutputPath first, because BuildCommandLine writes that path
 * into both forms. ExpectedOutputRecord builds on a copy and hashes the exact argument bytes, so
 * it predicts the record the engine will leave. RunLength turns start, length and source duration
 * into the seconds that progress and batch weighting divide by.
 */
#include "tasks/EngineCommandLine.h"

#include "tasks/ConversionTask.h"
#include "tasks/OutputPaths.h"
#include "tempoutputs/OutputRecord.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>

namespace {

// Empty and "Auto" both mean the engine's own default applies, so such an option adds nothing to
// either form.
bool IsGiven(const QString& value) {
    return !value.isEmpty() && value != QLatin1String("Auto");
}

// field picks the task's value through OptionString, and prefix and suffix wrap it. For example, a
// video bit rate of "128" gives "-b 128k ", which Words then splits into "-b" and "128k".
struct EngineOption {
    int field;
    const char* prefix;
    const char* suffix;
};

// Command-line order, which differs from the field order.
constexpr EngineOption kEngineOptions[] = {
    {OptionVideoCodec, "-vcodec ", " "}, {OptionVideoSize, "-s ", " "},
    {OptionVideoBitRate, "-b ", "k "},   {OptionVideoFrameRate, "-r ", "fps "},
    {OptionAudioCodec, "-acodec ", " "}, {OptionAudioSampleRate, "-ar ", " "},
    {OptionAudioBitRate, "-ab ", "k "},  {OptionAudioChannel, "-ac ", " "},
};

// Text that is inserted unquoted reaches the engine as the words it reads as.
QStringList Words(const QString& text) {
    // Any run of white space ends a word, so leading, trailing or doubled spaces yield no empty
    // words: "  -a  b " gives "-a" and "b". Quote characters are not treated specially and stay
    // inside their word.
    QStringList words;
    QString word;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!word.isEmpty()) {
                words << word;
                word.clear();
            }
        } else {
            word += c;
        }
    }
    if (!word.isEmpty()) {
        words << word;
    }
    return words;
}

// Used only for the readable text; the argument list carries the path bare.
QString Quoted(const QString& path) {
    return QLatin1Char('"') + path + QLatin1Char('"');
}

} // namespace

// The cases are tried in order: the plain name when it may be replaced, then the task's own
// earlier numbered output, then a fresh unique name. Only the last case reserves a file.
// OutputReserved false means the engine writes to or replaces the chosen path directly.
void ReserveOutputPath(ConversionTask& task, bool overwrite, const OutputNameRules& rules) {
    task.OutputPath = task.OutputFolder + task.Name + task.Type;
    // A missing callback counts as "no", so with default rules every path is replaceable.
    const auto replaceable = [&rules](const QString& path) {
        return !(rules.claimed && rules.claimed(path)) &&
               !(rules.protectedFile && rules.protectedFile(path));
    };
    if (overwrite && replaceable(task.OutputPath)) {
        task.OutputReserved = false;
        return;
    }
    // Example: with overwrite on, "song.mp3" is claimed by another task, and ownEarlierOutput is
    // "song(1).mp3". If that is a numbered form of the name and is replaceable, "song(1).mp3" is
    // reused instead of reserving "song(2).mp3".
    if (overwrite && IsNumberedFormOf(rules.ownEarlierOutput, task.OutputPath) &&
        replaceable(rules.ownEarlierOutput)) {
        task.OutputPath = rules.ownEarlierOutput;
        task.OutputReserved = false;
        return;
    }
    // The reserved file's device and inode are kept only when a file was really created, and stay
    // 0 otherwise.
    FileIdentity reserved;
    task.OutputReserved = MakeUniqueOutputPath(task.OutputPath, true, &reserved, rules.claimed);
    task.ReservedDevice = task.OutputReserved ? reserved.device : 0;
    task.ReservedInode = task.OutputReserved ? reserved.inode : 0;
}

// Keeps the arguments' order and applies the same file-name encoding as EngineProcess::Start for
// QString arguments.
std::vector<std::string> EngineArgumentBytes(const QStringList& arguments) {
    std::vector<std::string> bytes;
    bytes.reserve(static_cast<size_t>(arguments.size()));
    for (const QString& argument : arguments) {
        bytes.push_back(QFile::encodeName(argument).toStdString());
    }
    return bytes;
}

// Working on a copy leaves the caller's CommandLine, EngineArguments and EffectiveLength as they
// were. The digest covers OutputPath too, so a different output path gives a different record.
QByteArray ExpectedOutputRecord(const ConversionTask& task) {
    ConversionTask copy = task;
    BuildCommandLine(copy);
    // The very bytes the worker gives the engine, whose digest the engine records.
    const std::string text = OutputRecordText(EngineArgumentBytes(copy.EngineArguments));
    return QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())),
                                    QCryptographicHash::Sha256)
        .toHex();
}

// The text starts with the engine's path, but args does not, because the program is passed
// separately. ConvParam goes into the text unchanged and into args split by Words.
void BuildCommandLine(ConversionTask& task) {
    QString text = QLatin1String(kEngineRelativePath) + QLatin1String(" -i ") +
                   Quoted(task.SourcePath) + QLatin1Char(' ') + task.ConvParam + QLatin1Char(' ');
    QStringList args{QStringLiteral("-i"), task.SourcePath};
    args += Words(task.ConvParam);

    for (const EngineOption& option : kEngineOptions) {
        const QString& value = task.OptionString(option.field);
        if (!IsGiven(value)) {
            continue;
        }
        const QString piece = QLatin1String(option.prefix) + value + QLatin1String(option.suffix);
        text += piece;
        args += Words(piece);
    }
    // A start of 0 omits -ss, and a length equal to the source's duration means "to the end", so
    // -t is omitted. Example: start 60, length 300, duration 300 gives only "-ss 60".
    if (task.StartTime != 0) {
        text += QStringLiteral("-ss %1 ").arg(task.StartTime);
        args << QStringLiteral("-ss") << QString::number(task.StartTime);
    }
    if (task.Length != task.Duration) {
        text += QStringLiteral("-t %1 ").arg(task.Length);
        args << QStringLiteral("-t") << QString::number(task.Length);
    }

    if (!task.LoudnessTarget.isEmpty()) {
        const QString ceiling = QString::number(kTruePeakCeiling);
        text += QStringLiteral("-loudness %1 -truepeak %2 ").arg(task.LoudnessTarget, ceiling);
        args << QStringLiteral("-loudness") << task.LoudnessTarget << QStringLiteral("-truepeak")
             << ceiling;
    }
    if (task.ReplayGain) {
        text += QStringLiteral("-replaygain ");
        args << QStringLiteral("-replaygain");
    }
    text += QLatin1String("-y ") + Quoted(task.OutputPath) + QLatin1Char(' ');
    args << QStringLiteral("-y") << task.OutputPath;

    // When the duration is unknown, EffectiveLength is left as it was.
    if (task.Duration > 0) {
        task.EffectiveLength = RunLength(task);
    }
    task.CommandLine = text;
    task.EngineArguments = args;
}

// The sum is taken in qint64 so that two large ints cannot overflow. Example: start 60, length
// 300, duration 300 gives end 360, which is past 300, so the result is 300 - 60 = 240.
double RunLength(const ConversionOptions& options) {
    if (options.Duration <= 0) {
        return 0;
    }
    const qint64 end = qint64(options.StartTime) + options.Length;
    // A start at or past the end gives nothing, never a negative weight in a batch.
    return std::max(0.0, end > options.Duration ? double(options.Duration) - options.StartTime
                                                : double(options.Length));
}

// A source of unknown length (Duration 0) is never refused here.
bool StartsPastEnd(const ConversionOptions& options) {
    return options.Duration > 0 && RunLength(options) <= 0;
}

// The same engine path and quoting as the conversion text, with the -i part only.
QString ProbeCommandLine(const QString& sourcePath) {
    return QLatin1String(kEngineRelativePath) + QLatin1String(" -i ") + Quoted(sourcePath);
}

QStringList ProbeArguments(const QString& sourcePath) {
    return {QStringLiteral("-i"), sourcePath};
}
