#pragma once

#include "tests/converter/EngineRun.h"
#include "tests/converter/EngineSources.h"

#include <functional>
#include <string>
#include <vector>

struct ConversionTask;

// The argument list the application gives the engine for a source converted with the
// first built-in profile of the given type (".mp3" ...) at its defaults, into folder; adjust
// may change the task first (start time, length, options).
std::vector<std::string> ProfileArguments(const std::string& source, const std::string& type,
                                          const std::string& folder,
                                          const std::function<void(ConversionTask&)>& adjust = {});
// The same with the built-in profile of that name.
std::vector<std::string>
NamedProfileArguments(const std::string& source, const std::string& profileName,
                      const std::string& folder,
                      const std::function<void(ConversionTask&)>& adjust = {});

// Every "time=" value in the output, in order; a value that is not plain seconds with a
// fraction gives -1.
std::vector<double> TimeValues(const std::string& output);

// The text the application takes as the duration: after the first "Duration:" up to the
// "." (or the "," when no "." comes before "bitrate").
std::string ProbedDurationText(const std::string& output);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
