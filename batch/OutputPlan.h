#pragma once

#include "batch/BatchInputs.h"
#include "batch/ProbeVerdict.h"

#include <QMap>
#include <QString>
#include <functional>
#include <vector>

// What to do with an output name that is already taken on disk.
enum class ExistingOutput {
    // Leave an existing output that verifies as complete; replace one that does not.
    Skip,
    Overwrite,
    // The window's rule: the first free "name(n)".
    Increment,
};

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
    // Whether a file lay at outputPath when the plan was made.
    bool outputExists = false;
};

struct PlanSettings {
    // Absolute, ending in "/".
    QString outputFolder;
    // With the dot, for example ".mp3".
    QString extension;
    bool keepStructure = false;
    QString pattern;
    ExistingOutput existing = ExistingOutput::Increment;
};

// Names every item's output. Two items of one run never get the same output path: a later
// one gets the first free "(n)" name. exists tells whether a path is taken on disk.
void PlanOutputs(std::vector<PlanItem>& items, const PlanSettings& settings,
                 const std::function<bool(const QString&)>& exists);

// Whether an existing output holds the whole conversion: the engine could read it, and its
// length is within a second of what the conversion produces (any length when that is unknown).
bool OutputLooksComplete(bool probed, int outputSeconds, int expectedSeconds);
