/*
 * Runs the kestrune-convert command: RunConvertCommand parses the arguments, answers a usage error
 * or --help at once, and otherwise hands the options to a Command that drives one batch.
 * Command::Run works in a fixed order: it chooses the profile and checks option values against it,
 * checks the pattern, gathers the inputs, resolves the output folder without making it, collects
 * and probes the inputs, checks the settings with a short engine run, makes the folder, plans
 * output names, looks at existing outputs, and then either reports the plan or converts through
 * BatchRun. ChooseProfile sets the profile that OptionsFor reads afterwards, and
 * ResolveOutputFolder sets the folder that later steps use. Finish closes the report, and a failed
 * write of that report overrides the exit status.
 */
#include "cli/ConvertCommand.h"

#include "batch/BatchInputs.h"
#include "batch/BatchSession.h"
#include "batch/OutputNaming.h"
#include "batch/OutputPlan.h"
#include "cli/BatchReporter.h"
#include "cli/BatchRun.h"
#include "cli/CliOptions.h"
#include "profiles/ProfileChoice.h"
#include "profiles/ProfileStore.h"
#include "tasks/ConversionTask.h"
#include "tasks/EngineCommandLine.h"
#include "tasks/EngineOutputParsing.h"
#include "tasks/EngineProcess.h"
#include "tasks/FailureReason.h"
#include "tasks/FileIdentity.h"
#include "tasks/OutputPaths.h"
#include "tasks/StopSignalNotifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <set>

namespace {

// At most this many probe engines look at the inputs at once.
constexpr int kMaxProbeEngines = 4;
// A check of the chosen settings converts this much of the first input.
constexpr int kCheckSeconds = 1;
// How long the settings check waits for the engine's output. Past this, the check is given up and
// the batch goes on.
constexpr std::chrono::seconds kCheckTimeout{30};

// Holds the state of one run. The environment, options and reporter are held by reference, not
// copied, so they must outlive the Command.
class Command {
public:
    Command(const CommandEnvironment& environment, const CliOptions& options,
            BatchReporter& reporter)
        : m_env(environment), m_options(options), m_reporter(reporter) {
        // Set at construction so that every probe and every conversion the session starts uses the
        // environment's engine.
        m_session.SetEnginePath(m_env.enginePath);
    }

    int Run();

private:
    // Handles pending events first, so that a stop signal or a failed report write that has just
    // arrived is seen. A nonzero signal number or output error counts as an interruption.
    bool Interrupted() {
        QCoreApplication::processEvents();
        return (m_env.stopSignals && m_env.stopSignals->ReceivedSignal() != 0) ||
               m_reporter.OutputError() != 0;
    }
    bool ChooseProfile();
    bool ResolveOutputFolder();
    void ReportUnusableOutputFolder();
    std::optional<QList<QByteArray>> InputArgumentsGiven();
    std::optional<std::vector<ProbeVerdict>> ProbeAll(const QStringList& paths);
    bool CheckSettingsWithEngine(const PlanItem& first);
    ConversionOptions OptionsFor(const PlanItem& item) const;
    QByteArray ExpectedRecord(const PlanItem& item) const;
    bool VerifyExistingOutputs(std::vector<PlanItem>& items, std::vector<bool>& keep);
    static QString PlanNote(const PlanItem& item, bool kept, ExistingOutput existing);
    int Finish(int status, const BatchReporter::Summary& summary);

    const CommandEnvironment& m_env;
    const CliOptions& m_options;
    BatchReporter& m_reporter;
    BatchSession m_session;
    ProfileStore m_profiles;
    // Set by ChooseProfile. OptionsFor and the settings check read them, so ChooseProfile must
    // succeed before either is used.
    QString m_profileName;
    OutputProfile m_profile;
    // Absolute, cleaned and ending in '/'. Set by ResolveOutputFolder.
    QString m_outputFolder;
    // Started at the top of Run; Finish reads it for the elapsed time.
    QElapsedTimer m_clock;
};

// Loads the built-in profiles and picks the one for the format's extension; an unknown format is
// refused with every known extension listed. Each given bit rate, sample rate or channel value is
// then checked against the profile, and the first refused value stops with the choices the profile
// offers.
bool Command::ChooseProfile() {
    m_profiles.LoadBuiltinProfiles();
    const std::optional<ChosenProfile> chosen = ProfileForExtension(m_profiles, m_options.format);
    if (!chosen) {
        m_reporter.Error(
            QStringLiteral("no output format \"%1\"; the formats are: %2")
                .arg(m_options.format, OutputExtensions(m_profiles).join(QStringLiteral(", "))));
        return false;
    }
    m_profileName = chosen->name;
    m_profile = chosen->profile;
    // Each entry pairs an option's value with the profile field it is checked against and with the
    // flag name used in the message.
    const std::tuple<const QString*, int, const char*> given[] = {
        {&m_options.bitRate, OptionAudioBitRate, "-b/--bitrate"},
        {&m_options.sampleRate, OptionAudioSampleRate, "--rate"},
        {&m_options.channels, OptionAudioChannel, "--channels"},
    };
    for (const auto& [value, field, optionName] : given) {
        if (const std::optional<QStringList> choices =
                RefusedOptionChoice(m_profile, field, *value)) {
            m_reporter.Error(QStringLiteral("%1 %2 is not offered for %3; choose one of: %4")
                                 .arg(QLatin1String(optionName), *value, m_options.format,
                                      choices->join(QStringLiteral(", "))));
            return false;
        }
    }
    return true;
}

// An empty -o asks the environment for its default folder, with create set only when this is not a
// dry run. A relative path is resolved against the working folder, not the process's current
// folder. For example, working folder /home/a with -o out/../mp3 gives /home/a/mp3/.
bool Command::ResolveOutputFolder() {
    QString folder = m_options.outputFolder;
    if (folder.isEmpty() && m_env.defaultOutputFolder) {
        folder = m_env.defaultOutputFolder(!m_options.dryRun);
    }
    folder = QDir::cleanPath(QDir(m_env.workingFolder).absoluteFilePath(folder));
    // cleanPath drops any trailing separator, and this puts it back. The slash matches the form
    // Run builds for each output's folder, so the prepared set in Run recognises the output folder
    // itself.
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    m_outputFolder = folder;
    // Only looked at here: it is made once the batch is known to run, so that a batch refused
    // or without inputs leaves no new folder behind. A dry run need not even look.
    if (!m_options.dryRun && !BatchSession::OutputFolderCouldBeMade(folder)) {
        ReportUnusableOutputFolder();
        return false;
    }
    return true;
}

// Used both when the folder is first looked at and when the session fails to make it. An empty
// problem text falls back to a generic reason.
void Command::ReportUnusableOutputFolder() {
    const QString problem = BatchSession::OutputFolderProblem(m_outputFolder);
    m_reporter.Error(QStringLiteral("the output folder %1 cannot be used: %2")
                         .arg(BatchReporter::Shown(m_outputFolder),
                              problem.isEmpty() ? QStringLiteral("it cannot be created")
                                                : BatchReporter::Shown(problem)));
}

// The inputs named on the command line come first, and the entries of the list are appended after
// them. "-" reads the list from standard input, and an absent input device gives empty content.
// Any other list path is resolved against the working folder.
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
        // A path that is not a regular file is refused before it is opened; a folder gets its own
        // message instead of the open error.
        if (!QFileInfo(list).isFile() || !list.open(QIODevice::ReadOnly)) {
            m_reporter.Error(QStringLiteral("the list %1 cannot be read: %2")
                                 .arg(BatchReporter::Shown(list.fileName()),
                                      QFileInfo(list).isDir() ? QStringLiteral("it is a folder")
                                                              : list.errorString()));
            return std::nullopt;
        }
        content = list.readAll();
    }
    const InputList list = ReadInputList(content, m_options.nullSeparated);
    if (!list.error.isEmpty()) {
        m_reporter.Error(QStringLiteral("the list of inputs cannot be used: %1").arg(list.error));
        return std::nullopt;
    }
    arguments += list.paths;
    return arguments;
}

// Probes the paths through the session and blocks in a local event loop until InputsJudged. Each
// verdict goes to the index the session reports, so the result lines up with paths. An empty list
// returns at once without starting any probe. Concurrency is jobs clamped to 1..kMaxProbeEngines:
// jobs 0 gives 1, and jobs 8 gives 4.
std::optional<std::vector<ProbeVerdict>> Command::ProbeAll(const QStringList& paths) {
    std::vector<ProbeVerdict> verdicts(static_cast<size_t>(paths.size()));
    if (paths.isEmpty()) {
        return verdicts;
    }
    ProbeBatch& probes = m_session.Probes();
    probes.SetConcurrency(std::clamp(m_options.jobs, 1, kMaxProbeEngines));
    // Nothing else competes for the processor here.
    probes.SetLowerPriority(false);
    QEventLoop loop;
    bool cancelled = false;
    // Serves as the receiver of every connection below. It is destroyed on return, which ends the
    // connections whose lambdas capture the local loop, flag and verdicts.
    QObject context;
    QObject::connect(&m_session, &BatchSession::InputJudged, &context,
                     [&verdicts](int index, const QString&, const ProbeVerdict& verdict) {
                         verdicts[static_cast<size_t>(index)] = verdict;
                     });
    QObject::connect(&m_session, &BatchSession::InputsJudged, &context,
                     [&](const QList<ProbeBatch::Rejection>&, bool wasCancelled) {
                         cancelled = wasCancelled;
                         loop.quit();
                     });
    // A stop request while probing asks the session to cancel the probes.
    if (m_env.stopSignals) {
        QObject::connect(m_env.stopSignals, &StopSignalNotifier::StopRequested, &context,
                         [this] { m_session.CancelProbes(); });
    }
    m_session.Probe(paths);
    loop.exec();
    // Interrupted also catches a stop signal or a report write error that did not lead to a
    // cancelled probe batch. Either way the caller treats nullopt as an interruption.
    if (cancelled || Interrupted()) {
        return std::nullopt;
    }
    return verdicts;
}

// Starts from the profile's options, lets each non-empty option override its field, sets start and
// length (0 when not given), loudness target and ReplayGain, and appends -accept-short to the
// engine parameters when asked. The session then adapts the result to the item's verdict and task
// name. It depends only on the item and the fixed options, so every caller sees the same settings
// for an item.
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
    options.StartTime = m_options.startSeconds.value_or(0);
    options.Length = m_options.durationSeconds.value_or(0);
    options.LoudnessTarget = m_options.loudnessTarget;
    options.ReplayGain = m_options.replayGain;
    if (m_options.acceptShort) {
        options.ConvParam += QStringLiteral(" -accept-short");
    }
    return BatchSession::OptionsForInput(options, item.verdict, item.taskName);
}

// Runs only when a bit rate, sample rate, channel count or ReplayGain was given. It converts the
// first kCheckSeconds of the first running input into a scratch folder. A missing scratch folder,
// an engine that cannot be started or read, a zero exit code, or an error that is not a settings
// refusal all let the batch go on.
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
    // Assigns only the ConversionOptions part of the task; the task's own fields are set next.
    static_cast<ConversionOptions&>(task) = OptionsFor(first);
    task.SourcePath = first.source.path;
    // Overrides any --start or --duration, so the check always converts the input's first
    // kCheckSeconds.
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
    // The last error line the engine printed is taken as the reason, and it is sorted by its text.
    EngineErrorLine errorLine;
    errorLine.Feed(output);
    const QString reason = errorLine.Last();
    // Only a refusal of the settings stops the batch; a first input that is merely
    // unreadable fails on its own later.
    if (ClassifyReasonText(reason) != FailureReason::SettingsRefused) {
        return true;
    }
    // A refusal that names ReplayGain is blamed on --replaygain; any other refusal is blamed on
    // the encoder settings as a whole.
    if (reason.contains(QLatin1String("ReplayGain"))) {
        m_reporter.Error(QStringLiteral("--replaygain cannot be used with %1: %2")
                             .arg(m_options.format, reason));
        return false;
    }
    m_reporter.Error(QStringLiteral("the %1 encoder cannot use these settings: %2")
                         .arg(m_options.format, reason));
    return false;
}

// The record that this program's output of this item, with these settings and this source, is
// expected to hold. Planning compares it with what is found at a name.
QByteArray Command::ExpectedRecord(const PlanItem& item) const {
    ConversionTask task;
    task.CopyAll(OptionsFor(item));
    task.SourcePath = item.source.path;
    return ExpectedOutputRecord(task);
}

// A kept output wins. A replaced output is described as an overwrite in Overwrite mode, and
// otherwise by whether the name held this program's output of an older source or an incomplete
// one. passedOver names a file the item was moved away from. No note gives an empty string.
QString Command::PlanNote(const PlanItem& item, bool kept, ExistingOutput existing) {
    if (kept) {
        return QStringLiteral("already there, kept");
    }
    if (PlanReplaces(item, existing)) {
        if (existing == ExistingOutput::Overwrite) {
            return QStringLiteral("overwrites the file there");
        }
        return item.holder == NameHolder::OursStale
                   ? QStringLiteral("replaces its output of the source before it changed")
                   : QStringLiteral("replaces its incomplete output");
    }
    if (!item.passedOver.isEmpty()) {
        return QStringLiteral("%1 holds a file this run may not replace")
            .arg(BatchReporter::Shown(QFileInfo(item.passedOver).fileName()));
    }
    return {};
}

// Looks only in Skip mode; in any other mode keep is all false. Only outputs judged OursCurrent
// are probed, and which maps each probe index back to its item. For example, with current outputs
// at items 1 and 3, paths is [out1, out3], which is [1, 3], and verdict 1 sets keep[3].
bool Command::VerifyExistingOutputs(std::vector<PlanItem>& items, std::vector<bool>& keep) {
    keep.assign(items.size(), false);
    if (m_options.existing != ExistingOutput::Skip) {
        return true;
    }
    QStringList paths;
    std::vector<size_t> which;
    for (size_t i = 0; i < items.size(); ++i) {
        // Only this program's output of the same input, settings and source is worth a look.
        if (items[i].holder == NameHolder::OursCurrent) {
            paths << items[i].outputPath;
            which.push_back(i);
        }
    }
    const std::optional<std::vector<ProbeVerdict>> verdicts = ProbeAll(paths);
    if (!verdicts) {
        return false;
    }
    for (size_t k = 0; k < which.size(); ++k) {
        const ProbeVerdict& verdict = (*verdicts)[k];
        int seconds = 0;
        // A rejected probe or an unparsable duration counts as unprobed. OutputLooksComplete then
        // judges the duration against the expected length of the run.
        const bool probed = verdict.accepted && ParseDurationText(verdict.durationText, seconds);
        keep[which[k]] = OutputLooksComplete(
            probed, seconds, static_cast<int>(RunLength(OptionsFor(items[which[k]]))));
    }
    return true;
}

// Adds the elapsed time in seconds (2500 ms gives 2.5) and closes the report. A report write error
// replaces any status, success included: EPIPE gives kExitBrokenPipe, and any other error gives
// kExitSomeFailed.
int Command::Finish(int status, const BatchReporter::Summary& summary) {
    BatchReporter::Summary final = summary;
    final.elapsed = m_clock.elapsed() / 1000.0;
    m_reporter.Finish(final);
    // A run whose results could not be told did not do what its caller can rely on.
    if (const int error = m_reporter.OutputError()) {
        return error == EPIPE ? kExitBrokenPipe : kExitSomeFailed;
    }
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
    // Checked after the argument and folder checks, so usage errors are reported first. A missing
    // engine is a failed run, not a usage error.
    if (!QFileInfo(m_env.enginePath).isExecutable()) {
        m_reporter.Error(QStringLiteral("the conversion engine is missing: %1")
                             .arg(BatchReporter::Shown(m_env.enginePath)));
        return kExitSomeFailed;
    }

    BatchReporter::Summary summary;
    // Inputs named (or found) that were not converted and have no output from before: a
    // run with any of them did not do all it was asked.
    int notConverted = 0;
    CollectedInputs collected =
        CollectInputs(*arguments, m_options.recursive, m_env.workingFolder, m_outputFolder);
    // Each input the collection skipped counts as skipped and as not converted.
    for (const InputScan::Skipped& skipped : collected.skipped) {
        m_reporter.Skipped(skipped.path, ClassifyReasonText(skipped.reason), skipped.reason);
        ++summary.skipped;
        ++notConverted;
    }
    // Goes through Finish so that the report is closed even though no batch starts.
    if (collected.files.empty()) {
        m_reporter.Error(QStringLiteral("no input to convert"));
        return Finish(kExitNoInput, summary);
    }
    // A shard plans every input of the run, so that the names it gives its own inputs agree
    // with those the other shards give theirs; names from tags need every input's tags.
    const bool sharded = m_options.shard.has_value();
    // mine[i] is true for every input when there is no shard. With a shard, only its own inputs
    // are probed, unless a pattern needs every input's tags.
    const bool probeEveryInput = sharded && !m_options.pattern.isEmpty();
    std::vector<bool> mine;
    QStringList probePaths;
    for (const SourceFile& file : collected.files) {
        mine.push_back(!sharded || InShard(file, *m_options.shard));
        if (mine.back() || probeEveryInput) {
            probePaths << file.path;
        }
    }
    const std::optional<std::vector<ProbeVerdict>> verdicts = ProbeAll(probePaths);
    if (!verdicts) {
        summary.interrupted = true;
        return Finish(kExitInterrupted, summary);
    }
    std::vector<PlanItem> items;
    int mineCount = 0;
    // Walks the verdicts in the order the probe paths were added. The condition below must match
    // the one that built probePaths, or verdicts would land on the wrong items.
    size_t nextVerdict = 0;
    for (size_t i = 0; i < collected.files.size(); ++i) {
        PlanItem item;
        item.source = collected.files[i];
        item.runs = mine[i];
        if (mine[i] || probeEveryInput) {
            item.verdict = (*verdicts)[nextVerdict++];
        }
        if (mine[i]) {
            ++mineCount;
            // A rejected input of this run is reported and not run. With a shard it still stays in
            // items, so that it takes part in naming.
            if (!item.verdict.accepted) {
                m_reporter.Skipped(item.source.path, item.verdict.reason, item.verdict.detail);
                ++summary.skipped;
                ++notConverted;
                item.runs = false;
            }
        }
        // With a shard every input is kept for planning; without one, only the inputs that will
        // run are kept.
        if (item.runs || sharded) {
            items.push_back(std::move(item));
        }
    }
    const auto running =
        std::find_if(items.begin(), items.end(), [](const PlanItem& item) { return item.runs; });
    // No running item means either that this shard owns no input, or that every input it owns was
    // rejected, which is a no-input failure.
    if (running == items.end()) {
        if (mineCount == 0) {
            // Another shard has every input: nothing is wrong with this one.
            m_reporter.Start(0, 0, m_options.jobs, m_options.dryRun);
            return Finish(kExitConverted, summary);
        }
        m_reporter.Error(QStringLiteral("none of the inputs can be converted"));
        return Finish(kExitNoInput, summary);
    }
    // The check uses the first running item. A refusal returns the usage status directly, without
    // Finish.
    if (!CheckSettingsWithEngine(*running)) {
        return kExitUsage;
    }
    // The folder is made only here, after every refusal that could end the run. A dry run never
    // makes it.
    if (!m_options.dryRun && !m_session.UseOutputFolder(m_outputFolder)) {
        ReportUnusableOutputFolder();
        return kExitUsage;
    }

    PlanSettings plan;
    plan.outputFolder = m_outputFolder;
    plan.extension = m_profile.Type;
    plan.keepStructure = m_options.keepStructure;
    // The root is kept in the structure only when the inputs come from more than one root; for
    // example, inputs under /a and /b give two roots.
    plan.rootInStructure = m_options.keepStructure && RootsOf(collected.files).size() > 1;
    plan.pattern = m_options.pattern;
    plan.existing = m_options.existing;
    // Every input of the run, whichever shard converts it, is out of every output's reach.
    std::set<FileIdentity> inputs;
    for (const SourceFile& file : collected.files) {
        if (const std::optional<FileIdentity> identity = IdentityOf(file.path)) {
            inputs.insert(*identity);
        }
        m_session.Queue().ProtectFile(file.path);
    }
    // PlanOutputs asks for a judgement of each candidate name. The judgement compares what is at
    // the path with the item's expected record, its source, and the identities of the run's
    // inputs.
    PlanOutputs(items, plan, [this, &inputs](const QString& path, const PlanItem& item) {
        return JudgeNameHolder(path, ExpectedRecord(item), item.source.path, inputs);
    });
    // Items that will not run (other shards' inputs, or rejected ones) were needed only for
    // planning, so they are dropped here.
    items.erase(
        std::remove_if(items.begin(), items.end(), [](const PlanItem& item) { return !item.runs; }),
        items.end());
    std::vector<bool> keep;
    if (!VerifyExistingOutputs(items, keep)) {
        summary.interrupted = true;
        return Finish(kExitInterrupted, summary);
    }

    // Kept outputs are still counted here and in the item count given to Start.
    double totalSeconds = 0;
    for (const PlanItem& item : items) {
        totalSeconds += RunLength(OptionsFor(item));
    }
    m_reporter.Start(static_cast<int>(items.size()), totalSeconds, m_options.jobs,
                     m_options.dryRun);
    // A dry run lists each planned output with its note. It fails when any input was not
    // converted, and it makes no folder and runs no engine.
    if (m_options.dryRun) {
        for (size_t i = 0; i < items.size(); ++i) {
            m_reporter.Planned(items[i].source.path, items[i].outputPath,
                               PlanNote(items[i], keep[i], m_options.existing));
        }
        return Finish(notConverted > 0 ? kExitSomeFailed : kExitConverted, summary);
    }

    std::vector<BatchJob> jobs;
    // Starts with the output folder, which UseOutputFolder has already made, so items directly in
    // it skip PrepareOutputFolder.
    std::set<QString> prepared{m_outputFolder};
    int failedEarly = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const PlanItem& item = items[i];
        if (keep[i]) {
            m_reporter.KeptExisting(item.source.path, item.outputPath);
            ++summary.skipped;
            continue;
        }
        // Before any folder is made for it, so that a name no file can have leaves none.
        if (const std::optional<QString> problem = OutputPathProblem(item.outputPath)) {
            m_reporter.Failed(item.source.path, item.outputPath, ClassifyReasonText(*problem),
                              *problem);
            ++failedEarly;
            continue;
        }
        const QString folder = QFileInfo(item.outputPath).path() + QLatin1Char('/');
        if (!prepared.count(folder)) {
            if (!BatchSession::PrepareOutputFolder(folder)) {
                m_reporter.Failed(item.source.path, item.outputPath,
                                  FailureReason::OutputFolderMissing,
                                  QStringLiteral("its output folder cannot be created"));
                ++failedEarly;
                continue;
            }
            prepared.insert(folder);
        }
        // An item moved off a name held by a file it may not replace is reported with the reason.
        if (!item.passedOver.isEmpty()) {
            m_reporter.Renamed(item.source.path, item.outputPath,
                               PlanNote(item, false, m_options.existing));
        }
        // Each job carries its source, its settings, and whether it may replace what the plan
        // found at its name.
        jobs.push_back(
            {item.source.path, OptionsFor(item), PlanReplaces(item, m_options.existing)});
    }

    // Each job says whether it replaces what its plan found at its name; the engine renames a
    // complete conversion over it, so a file there is never half-replaced.
    m_session.Queue().SetOverwriteExisting(false);
    // At most jobs conversions run at once; ParseCommandLine received the core count as the
    // default for jobs.
    m_session.Queue().SetMaxRunning(m_options.jobs);
    BatchRun run(m_session, m_reporter);
    // run is the receiver, so the connection ends when run is destroyed at the end of Run.
    if (m_env.stopSignals) {
        QObject::connect(m_env.stopSignals, &StopSignalNotifier::StopRequested, &run,
                         &BatchRun::Interrupt);
    }
    // As a stop signal would: every engine ends, nothing is left behind. Later, from the
    // event loop, since the failed write may lie inside a report of the run.
    m_reporter.OnOutputError([&run](int) {
        QMetaObject::invokeMethod(&run, &BatchRun::Interrupt, Qt::QueuedConnection);
    });
    // A stop signal or report write error that arrived during planning ends the run before any job
    // starts, with zero counts.
    const BatchOutcome outcome = Interrupted() ? BatchOutcome{0, 0, true} : run.Run(jobs);
    // Cleared because the callback captures run, which is destroyed when Run returns.
    m_reporter.OnOutputError({});
    summary.converted = outcome.converted;
    // Failures include items that failed before a job was made: a bad output path or a folder that
    // could not be created.
    summary.failed = outcome.failed + failedEarly;
    summary.interrupted = outcome.interrupted;
    if (outcome.interrupted) {
        return Finish(kExitInterrupted, summary);
    }
    // Any failure or any input not converted makes the run count as partly failed.
    return Finish(summary.failed > 0 || notConverted > 0 ? kExitSomeFailed : kExitConverted,
                  summary);
}

} // namespace

// out and err are used without a null check, so both must be set. A parse error writes the reason
// and a hint to err and returns kExitUsage. --help writes the usage text and returns success.
// Neither case builds a reporter.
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
