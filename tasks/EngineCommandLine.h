#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

struct ConversionOptions;
struct ConversionTask;

// The engine, relative to the program folder that start-up makes current.
inline constexpr char kEngineRelativePath[] = "./data/Converter";

// Sets the task's OutputPath to its folder, name and type. With overwrite off, a taken name
// becomes the first free "name(n)" and an empty file is created there to hold it against
// other runs; OutputReserved tells whether that file was created. With overwrite on, a file
// at the name is left for the engine to replace, unless it is a protected file.
// A name claimed (by another task) is taken either way, existing or not. With overwrite on
// and the name taken, the task's own earlier output (a numbered form of the name) is
// replaced rather than another name taken on every run.
struct OutputNameRules {
    std::function<bool(const QString&)> claimed;
    std::function<bool(const QString&)> protectedFile;
    QString ownEarlierOutput;
};
void ReserveOutputPath(ConversionTask& task, bool overwrite, const OutputNameRules& rules = {});

// Sets the task's CommandLine, EngineArguments and EffectiveLength from its current options
// and OutputPath. Touches no file.
void BuildCommandLine(ConversionTask& task);

// The arguments as the engine receives them: each in the file-name encoding.
std::vector<std::string> EngineArgumentBytes(const QStringList& arguments);

// The record (the digest the engine writes with an output, see tempoutputs/OutputRecord.h)
// that a run of the task with its current options would leave.
QByteArray ExpectedOutputRecord(const ConversionTask& task);

// Seconds of audio a run with these options produces: the divisor of its progress and its
// weight in a batch. 0 when the source's length is unknown or the start lies past its end.
double RunLength(const ConversionOptions& options);
// Whether the start lies at or past the end of a source of known length: such a run could
// write nothing, so it is refused before any engine starts.
bool StartsPastEnd(const ConversionOptions& options);

// The readable probe command line and the argument list the probe engine receives.
QString ProbeCommandLine(const QString& sourcePath);
QStringList ProbeArguments(const QString& sourcePath);
