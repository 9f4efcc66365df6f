#include "ConvertCommand.h"

#include "BatchInputs.h"
#include "BatchPlan.h"
#include "BatchReporter.h"
#include "BatchRun.h"
#include "BlockingProbe.h"
#include "CliOptions.h"
#include "ConversionTask.h"
#include "EngineCommandLine.h"
#include "EngineOutputParsing.h"
#include "EngineProcess.h"
#include "FailureReason.h"
#include "OptionChoices.h"
#include "OutputNaming.h"
#include "OutputPaths.h"
#include "ProfileStore.h"
#include "StopSignalNotifier.h"
#include "TempOutputFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>
#include <set>

namespace {

// At most this many probe engines look at the inputs at once.
constexpr int kMaxProbeEngines = 4;
// A check of the chosen settings converts this much of the first input.
constexpr int kCheckSeconds = 1;
constexpr std::chrono::seconds kCheckTimeout{30};

class Command {
public:
    Command(const CommandEnvironment& environment, const CliOptions& options,
            BatchReporter& reporter)
        : m_env(environment), m_options(options), m_reporter(reporter) {}

    int Run();

private:
    bool Interrupted() {
        QCoreApplication::processEvents();
        return m_env.stopSignals && m_env.stopSignals->ReceivedSignal() != 0;
    }
    bool ChooseProfile();
    bool ResolveOutputFolder();
    static bool FolderCouldBeMade(const QString& folder);
    void ReportUnusableOutputFolder();
    std::optional<QList<QByteArray>> InputArgumentsGiven();
    bool CheckSettingsWithEngine(const PlanItem& first);
    ConversionOptions OptionsFor(const PlanItem& item) const;
    int ExpectedSeconds(int sourceSeconds) const;
    void VerifyExistingOutputs(std::vector<PlanItem>& items, std::vector<bool>& keep);
    int Finish(int status, const BatchReporter::Summary& summary);

    const CommandEnvironment& m_env;
    const CliOptions& m_options;
    BatchReporter& m_reporter;
    ProfileStore m_profiles;
    QString m_profileName;
    OutputProfile m_profile;
    QString m_outputFolder;
    QElapsedTimer m_clock;
};

bool Command::ChooseProfile() {
    m_profiles.LoadBuiltinProfiles();
    QStringList extensions;
    for (const QString& name : m_profiles.ProfileNames()) {
        const std::optional<OutputProfile> profile = m_profiles.GetProfile(name);
        const QString extension = profile->Type.mid(1).toLower();
        if (!extensions.contains(extension)) {
            extensions << extension;
        }
        if (m_profileName.isEmpty() && extension == m_options.format) {
            m_profileName = name;
            m_profile = *profile;
        }
    }
    if (m_profileName.isEmpty()) {
        m_reporter.Error(QStringLiteral("no output format \"%1\"; the formats are: %2")
                             .arg(m_options.format, extensions.join(QStringLiteral(", "))));
        return false;
    }
    const std::pair<const QString*, int> given[] = {
        {&m_options.bitRate, OptionAudioBitRate},
        {&m_options.sampleRate, OptionAudioSampleRate},
        {&m_options.channels, OptionAudioChannel},
    };
    const char* const optionNames[] = {"-b/--bitrate", "--rate", "--channels"};
    for (size_t i = 0; i < std::size(given); ++i) {
        const auto& [value, field] = given[i];
        const QStringList& line = m_profile.Options[static_cast<size_t>(field)];
        if (!value->isEmpty() && !IsOptionChoice(line, *value)) {
            QStringList choices = OptionChoices(line);
            choices.removeDuplicates();
            m_reporter.Error(QStringLiteral("%1 %2 is not offered for %3; choose one of: %4")
                                 .arg(QLatin1String(optionNames[i]), *value, m_options.format,
                                      choices.join(QStringLiteral(", "))));
            return false;
        }
    }
    return true;
}

bool Command::ResolveOutputFolder() {
    QString folder = m_options.outputFolder;
    if (folder.isEmpty() && m_env.defaultOutputFolder) {
        folder = m_env.defaultOutputFolder(!m_options.dryRun);
    }
    folder = QDir::cleanPath(QDir(m_env.workingFolder).absoluteFilePath(folder));
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    m_outputFolder = folder;
    // Only looked at here: it is made once the batch is known to run, so that a batch refused
    // or without inputs leaves no new folder behind. A dry run need not even look.
    if (!m_options.dryRun && !FolderCouldBeMade(folder)) {
        ReportUnusableOutputFolder();
        return false;
    }
    return true;
}

bool Command::FolderCouldBeMade(const QString& folder) {
    QFileInfo level(folder);
    while (!level.exists() && !level.isRoot()) {
        level.setFile(level.absolutePath());
    }
    return level.isDir();
}

void Command::ReportUnusableOutputFolder() {
    m_reporter.Error(QStringLiteral("the output folder %1 cannot be used (it cannot be "
                                    "created, or a file has its name)")
                         .arg(BatchReporter::Shown(m_outputFolder)));
}

std::optional<QList<QByteArray>> Command::InputArgumentsGiven() {
    QList<QByteArray> arguments = m_options.inputs;
    if (!m_options.fromFile) {
        return arguments;
    }
    QByteArray content;
    if (*m_options.fromFile == "-") {
        content = m_env.in ? m_env.in->readAll() : QByteArray();
    } else {
        QFile list(
            QDir(m_env.workingFolder).absoluteFilePath(QFile::decodeName(*m_options.fromFile)));
        if (!QFileInfo(list).isFile() || !list.open(QIODevice::ReadOnly)) {
            m_reporter.Error(QStringLiteral("the list %1 cannot be read: %2")
                                 .arg(BatchReporter::Shown(list.fileName()),
                                      QFileInfo(list).isDir() ? QStringLiteral("it is a folder")
                                                              : list.errorString()));
            return std::nullopt;
        }
        content = list.readAll();
    }
    arguments += ReadInputList(content);
    return arguments;
}

int Command::ExpectedSeconds(int sourceSeconds) const {
    const int start = m_options.startSeconds.value_or(0);
    int seconds = std::max(0, sourceSeconds - start);
    if (m_options.durationSeconds) {
        seconds = sourceSeconds > 0 ? std::min(seconds, *m_options.durationSeconds)
                                    : *m_options.durationSeconds;
    }
    return seconds;
}

ConversionOptions Command::OptionsFor(const PlanItem& item) const {
    ConversionOptions options;
    m_profiles.FillOptions(m_profileName, options);
    if (!m_options.bitRate.isEmpty()) {
        options.AudioBitRate = m_options.bitRate;
    }
    if (!m_options.sampleRate.isEmpty()) {
        options.AudioSampleRate = m_options.sampleRate;
    }
    if (!m_options.channels.isEmpty()) {
        options.AudioChannel = m_options.channels;
    }
    options.Name = item.taskName;
    options.Duration = item.durationSeconds;
    options.StartTime = m_options.startSeconds.value_or(0);
    options.Length = m_options.durationSeconds.value_or(item.durationSeconds);
    options.LoudnessTarget = m_options.loudnessTarget;
    options.ReplayGain = m_options.replayGain;
    return options;
}

bool Command::CheckSettingsWithEngine(const PlanItem& first) {
    if (m_options.bitRate.isEmpty() && m_options.sampleRate.isEmpty() &&
        m_options.channels.isEmpty() && !m_options.replayGain) {
        // The profile's own defaults are known to work with every encoder.
        return true;
    }
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        return true;
    }
    ConversionTask task;
    static_cast<ConversionOptions&>(task) = OptionsFor(first);
    task.SourcePath = first.source.path;
    task.StartTime = 0;
    task.Length = kCheckSeconds;
    task.OutputPath = scratch.filePath(QStringLiteral("check") + m_profile.Type);
    BuildCommandLine(task);
    EngineProcess engine;
    QString output;
    if (!engine.Start(m_env.enginePath, task.EngineArguments) ||
        !engine.ReadAll(output, kCheckTimeout)) {
        engine.Terminate();
        return true; // the conversions themselves will report what is wrong
    }
    int code = 0;
    engine.GetExitCode(code);
    if (code == 0) {
        return true;
    }
    EngineErrorLine errorLine;
    errorLine.Feed(output);
    const QString reason = errorLine.Last();
    // Only a refusal of the settings stops the batch; a first input that is merely
    // unreadable fails on its own later.
    if (ClassifyReasonText(reason) != FailureReason::SettingsRefused) {
        return true;
    }
    if (reason.contains(QLatin1String("ReplayGain"))) {
        m_reporter.Error(QStringLiteral("--replaygain cannot be used with %1: %2")
                             .arg(m_options.format, reason));
        return false;
    }
    m_reporter.Error(QStringLiteral("the %1 encoder cannot use these settings: %2")
                         .arg(m_options.format, reason));
    return false;
}

void Command::VerifyExistingOutputs(std::vector<PlanItem>& items, std::vector<bool>& keep) {
    keep.assign(items.size(), false);
    if (m_options.existing != ExistingOutput::Skip) {
        return;
    }
    QStringList paths;
    std::vector<size_t> which;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].outputExists) {
            paths << items[i].outputPath;
            which.push_back(i);
        }
    }
    const std::vector<ProbeAnswer> answers =
        ProbeFiles(m_env.enginePath, paths, std::clamp(m_options.jobs, 1, kMaxProbeEngines),
                   [this] { return Interrupted(); });
    for (size_t k = 0; k < which.size(); ++k) {
        QString durationText;
        int seconds = 0;
        const bool probed =
            answers[k].described &&
            ParseProbeOutput(QString::fromStdString(answers[k].text), durationText) &&
            ParseDurationText(durationText, seconds);
        PlanItem& item = items[which[k]];
        keep[which[k]] =
            OutputLooksComplete(probed, seconds, ExpectedSeconds(item.durationSeconds));
    }
}

int Command::Finish(int status, const BatchReporter::Summary& summary) {
    BatchReporter::Summary final = summary;
    final.elapsed = m_clock.elapsed() / 1000.0;
    m_reporter.Finish(final);
    return status;
}

int Command::Run() {
    m_clock.start();
    if (!ChooseProfile()) {
        return kExitUsage;
    }
    if (!m_options.pattern.isEmpty()) {
        if (const std::optional<QString> error = PatternError(m_options.pattern)) {
            m_reporter.Error(*error);
            return kExitUsage;
        }
    }
    const std::optional<QList<QByteArray>> arguments = InputArgumentsGiven();
    if (!arguments) {
        return kExitUsage;
    }
    if (!ResolveOutputFolder()) {
        return kExitUsage;
    }
    if (!QFileInfo(m_env.enginePath).isExecutable()) {
        m_reporter.Error(QStringLiteral("the conversion engine is missing: %1")
                             .arg(BatchReporter::Shown(m_env.enginePath)));
        return kExitSomeFailed;
    }

    BatchReporter::Summary summary;
    CollectedInputs collected = CollectInputs(*arguments, m_options.recursive, m_env.workingFolder);
    for (const InputScan::Skipped& skipped : collected.skipped) {
        m_reporter.Skipped(skipped.path, skipped.reason);
        ++summary.skipped;
    }
    if (collected.files.empty()) {
        m_reporter.Error(QStringLiteral("no input to convert"));
        return Finish(kExitNoInput, summary);
    }
    std::vector<SourceFile> mine;
    for (const SourceFile& file : collected.files) {
        if (!m_options.shard || InShard(file, *m_options.shard)) {
            mine.push_back(file);
        }
    }

    QStringList sourcePaths;
    for (const SourceFile& file : mine) {
        sourcePaths << file.path;
    }
    const std::vector<ProbeAnswer> answers =
        ProbeFiles(m_env.enginePath, sourcePaths, std::clamp(m_options.jobs, 1, kMaxProbeEngines),
                   [this] { return Interrupted(); });
    if (Interrupted()) {
        summary.interrupted = true;
        return Finish(kExitInterrupted, summary);
    }
    std::vector<PlanItem> items;
    for (size_t i = 0; i < mine.size(); ++i) {
        const ProbeAnswer& answer = answers[i];
        const QString text = QString::fromStdString(answer.text);
        QString durationText;
        if (!answer.described || !ParseProbeOutput(text, durationText)) {
            m_reporter.Skipped(mine[i].path,
                               answer.described ? QStringLiteral("no audio found") : text);
            ++summary.skipped;
            continue;
        }
        PlanItem item;
        item.source = mine[i];
        ParseDurationText(durationText, item.durationSeconds);
        item.tags = ParseProbeTags(text);
        items.push_back(std::move(item));
    }
    if (items.empty()) {
        if (mine.empty()) {
            // Another shard has every input: nothing is wrong with this one.
            m_reporter.Start(0, 0, m_options.jobs, m_options.dryRun);
            return Finish(kExitConverted, summary);
        }
        m_reporter.Error(QStringLiteral("none of the inputs can be converted"));
        return Finish(kExitNoInput, summary);
    }
    if (!CheckSettingsWithEngine(items.front())) {
        return kExitUsage;
    }
    if (!m_options.dryRun && !ValidateOutputFolder(m_outputFolder)) {
        ReportUnusableOutputFolder();
        return kExitUsage;
    }

    PlanSettings plan;
    plan.outputFolder = m_outputFolder;
    plan.extension = m_profile.Type;
    plan.keepStructure = m_options.keepStructure;
    plan.pattern = m_options.pattern;
    plan.existing = m_options.existing;
    PlanOutputs(items, plan, [](const QString& path) { return QFileInfo::exists(path); });
    std::vector<bool> keep;
    VerifyExistingOutputs(items, keep);

    double totalSeconds = 0;
    for (const PlanItem& item : items) {
        totalSeconds += ExpectedSeconds(item.durationSeconds);
    }
    m_reporter.Start(static_cast<int>(items.size()), totalSeconds, m_options.jobs,
                     m_options.dryRun);
    if (m_options.dryRun) {
        for (size_t i = 0; i < items.size(); ++i) {
            QString note;
            if (keep[i]) {
                note = QStringLiteral("already there, kept");
            } else if (items[i].outputExists) {
                note = m_options.existing == ExistingOutput::Overwrite
                           ? QStringLiteral("overwrites the file there")
                           : QStringLiteral("replaces an incomplete file");
            }
            m_reporter.Planned(items[i].source.path, items[i].outputPath, note);
        }
        return Finish(kExitConverted, summary);
    }

    std::vector<BatchJob> jobs;
    std::set<QString> swept;
    int failedEarly = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const PlanItem& item = items[i];
        if (keep[i]) {
            m_reporter.KeptExisting(item.source.path, item.outputPath);
            ++summary.skipped;
            continue;
        }
        const QString folder = QFileInfo(item.outputPath).path() + QLatin1Char('/');
        if (!ValidateOutputFolder(folder)) {
            m_reporter.Failed(item.source.path, item.outputPath,
                              QStringLiteral("its output folder cannot be created"));
            ++failedEarly;
            continue;
        }
        if (swept.insert(folder).second) {
            // Temporary outputs of engines killed outright in an earlier run would otherwise
            // stay hidden in the folder for good.
            SweepOrphanedTempOutputs(QFile::encodeName(folder).toStdString());
        }
        jobs.push_back(
            {item.source.path, OptionsFor(item), double(ExpectedSeconds(item.durationSeconds))});
    }

    BatchRun::Settings settings;
    settings.enginePath = m_env.enginePath;
    settings.outputFolder = m_outputFolder;
    // Skip replaces an existing output only when it failed the check above; the engine renames
    // a complete conversion over it, so a file there is never half-replaced.
    settings.overwrite = m_options.existing != ExistingOutput::Increment;
    settings.maxRunning = m_options.jobs;
    BatchRun run(settings, m_reporter);
    if (m_env.stopSignals) {
        QObject::connect(m_env.stopSignals, &StopSignalNotifier::StopRequested, &run,
                         &BatchRun::Interrupt);
    }
    const BatchOutcome outcome = Interrupted() ? BatchOutcome{0, 0, true} : run.Run(jobs);
    summary.converted = outcome.converted;
    summary.failed = outcome.failed + failedEarly;
    summary.interrupted = outcome.interrupted;
    if (outcome.interrupted) {
        return Finish(kExitInterrupted, summary);
    }
    return Finish(summary.failed > 0 ? kExitSomeFailed : kExitConverted, summary);
}

} // namespace

int RunConvertCommand(const QList<QByteArray>& arguments, const CommandEnvironment& environment) {
    QIODevice& out = *environment.out;
    QIODevice& err = *environment.err;
    const ParsedCommandLine parsed = ParseCommandLine(arguments, environment.cores);
    if (!parsed.options) {
        err.write(QStringLiteral("kestrune-convert: %1\nTry \"kestrune-convert --help\".\n")
                      .arg(parsed.error)
                      .toUtf8());
        return kExitUsage;
    }
    const CliOptions& options = *parsed.options;
    if (options.help) {
        out.write(UsageText().toUtf8());
        return kExitConverted;
    }
    BatchReporter reporter(out, err,
                           options.json ? BatchReporter::Mode::Json : BatchReporter::Mode::Text,
                           options.quiet, environment.errIsTerminal);
    Command command(environment, options, reporter);
    return command.Run();
}
