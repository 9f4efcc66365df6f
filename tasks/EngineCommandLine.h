#pragma once

#include <QString>
#include <QStringList>

struct ConversionOptions;
struct ConversionTask;

// The engine, relative to the program folder that start-up makes current.
inline constexpr char kEngineRelativePath[] = "./data/Converter";

// Sets the task's OutputPath to its folder, name and type. With overwrite off, a taken name
// becomes the first free "name(n)" and an empty file is created there to hold it against
// other runs; OutputReserved tells whether that file was created. With overwrite on, no file
// is touched.
void ReserveOutputPath(ConversionTask& task, bool overwrite);

// Sets the task's CommandLine, EngineArguments and EffectiveLength from its current options
// and OutputPath. Touches no file.
void BuildCommandLine(ConversionTask& task);

// Seconds of audio a run with these options produces: the divisor of its progress and its
// weight in a batch. 0 when the source's length is unknown or the start lies past its end.
double RunLength(const ConversionOptions& options);

// The readable probe command line and the argument list the probe engine receives.
QString ProbeCommandLine(const QString& sourcePath);
QStringList ProbeArguments(const QString& sourcePath);
