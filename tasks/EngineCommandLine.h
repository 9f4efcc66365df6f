#pragma once

#include <QString>
#include <QStringList>

struct ConversionTask;

// The engine, relative to the program folder that start-up makes current.
inline constexpr char kEngineRelativePath[] = "./data/Converter";

// Sets the task's CommandLine, EngineArguments, OutputPath and EffectiveLength from its
// current options. With overwrite off the output name is made unique and reserved.
void BuildCommandLine(ConversionTask& task, bool overwrite);

// The readable probe command line and the argument list the probe engine receives.
QString ProbeCommandLine(const QString& sourcePath);
QStringList ProbeArguments(const QString& sourcePath);
