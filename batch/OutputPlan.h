#pragma once

#include "batch/BatchInputs.h"
#include "batch/ProbeVerdict.h"
#include "tasks/FileIdentity.h"

#include <QMap>
#include <QString>
#include <functional>
#include <optional>
#include <set>
#include <vector>

// What to do with an output name that is already taken on disk. Whatever is chosen, an input
// of the run is never replaced, and two inputs never share an output.
enum class ExistingOutput {
    // Keep this program's own output for the same input and settings when it verifies as
    // complete and its source is unchanged; replace it otherwise. Any other file at the name
    // stays, and the output takes the first free "name(n)".
    Skip,
    Overwrite,
    // The window's rule: the first free "name(n)".
    Increment,
};

// What lies at an output name when the plan is made.
enum class NameHolder {
    Nothing,
    // An input of the run, or the same file under another name.
    Input,
    // A file this program did not write for this input and these settings.
    Foreign,
    // This program's output for this input and these settings, made from the source as it is.
    OursCurrent,
    // The same, made from the source as it was before it changed.
    OursStale,
};

// Who holds path, for an output whose record would be expectedRecord (see
// ExpectedOutputRecord) made from sourcePath. An empty file that held the name for a run
// killed outright is removed first, and the name judged free.
NameHolder JudgeNameHolder(const QString& path, const QByteArray& expectedRecord,
                           const QString& sourcePath, const std::set<FileIdentity>& inputs);

// One accepted source and where its output goes.
struct PlanItem {
    SourceFile source;
    // What the probe found: the length and the tags the names may be made from.
    ProbeVerdict verdict;
    // The output path the run writes. The names are settled here, in the inputs' order, so
    // the order the files run in changes none; with increment the queue still numbers a name
    // that another program took after the plan was made.
    QString outputPath;
    // What the task's name becomes: the path below the output folder without the extension.
    QString taskName;
    // Whether this run converts the item. An item another shard converts is planned all the
    // same, so that every shard numbers the names alike.
    bool runs = true;
    // What lay at outputPath when the plan was made.
    NameHolder holder = NameHolder::Nothing;
    // The name the output would have had, when a file there that may not be replaced moved
    // the output to a numbered name; empty otherwise.
    QString passedOver;
};

struct PlanSettings {
    // Absolute, ending in "/".
    QString outputFolder;
    // With the dot, for example ".mp3".
    QString extension;
    bool keepStructure = false;
    // With keepStructure, whether each output lies below its root folder's own name: when
    // the inputs come from several roots, whose files could otherwise meet at one name.
    bool rootInStructure = false;
    QString pattern;
    ExistingOutput existing = ExistingOutput::Increment;
};

// Names every item's output. Two items of one run never get the same output path: a later
// one gets the first free "(n)" name, in the items' order and without looking at the disk,
// so every shard of a run that plans all the run's items gives each the same name. Then a
// running item whose name holds a file it may not replace moves on to the next "(n)" name
// that neither a file nor another item of the run holds. holderOf tells what lies at a path
// for an item.
void PlanOutputs(std::vector<PlanItem>& items, const PlanSettings& settings,
                 const std::function<NameHolder(const QString&, const PlanItem&)>& holderOf);

// Why no file can have this path (a name longer than 255 bytes, a path as long as PATH_MAX),
// in the engine's words; none when it can. Asked before any folder of the path is made.
std::optional<QString> OutputPathProblem(const QString& path);

// Whether the settings let the item's run replace the file its plan found at its name.
bool PlanReplaces(const PlanItem& item, ExistingOutput existing);

// The roots of files, in the order first met: more than one asks for rootInStructure.
QStringList RootsOf(const std::vector<SourceFile>& files);

// Whether an existing output holds the whole conversion: the engine could read it, and its
// length is within a second of what the conversion produces (any length when that is unknown).
bool OutputLooksComplete(bool probed, int outputSeconds, int expectedSeconds);
