#pragma once

#include "tasks/SupportedInputs.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <vector>

// The I-th of N parts of the input list, 0 <= index < count.
struct Shard {
    int index = 0;
    int count = 1;
};

// One file to convert.
struct SourceFile {
    // Absolute.
    QString path;
    // The folder named on the command line that the file was found in, or the current folder
    // for a file named itself: what --keep-structure mirrors below.
    QString root;
    // The path as the command line spelled it (a folder's files: the folder as spelled and the
    // rest of the path), so that machines given the same command line agree on shards even
    // when their current folders differ.
    QString spelled;
};

struct CollectedInputs {
    std::vector<SourceFile> files;
    std::vector<InputScan::Skipped> skipped;
};

// The paths of an input list, one a line: a line ending in "\r\n" counts as "\n", and blank
// lines are passed over. A name keeps its spaces; it need not be valid text. With
// nullSeparated, paths end in NUL instead and are taken as they are. No path holds a NUL or is
// as long as PATH_MAX: such a list is refused, with the reason.
struct InputList {
    QList<QByteArray> paths;
    QString error;
};
InputList ReadInputList(const QByteArray& content, bool nullSeparated = false);

// Files and folders (folders searched for supported files, their subfolders too when
// recursive) as files to convert, each once, in the order given. Relative paths are taken
// against workingFolder. A search leaves out this program's own outputs (files with an output
// record) in outputFolder (absolute, ending in "/") and below it, so that a run does not take
// its earlier outputs for new inputs; a file named itself is always taken.
CollectedInputs CollectInputs(const QList<QByteArray>& arguments, bool recursive,
                              const QString& workingFolder, const QString& outputFolder = {});

// The message about inputs that were not added: the opening, then each path with its reason
// on a line of its own ending in ",", then the closing.
QString RejectedInputsMessage(const QString& opening,
                              const std::vector<InputScan::Skipped>& rejected,
                              const QString& closing);

// Whether the file carries the record this program's engine writes with every output.
bool IsOutputOfThisProgram(const QString& path);

// A hash of the path's bytes that every machine and every run computes alike.
quint64 StablePathHash(const QString& path);
bool InShard(const SourceFile& file, const Shard& shard);
