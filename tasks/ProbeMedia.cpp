/*
 * Starts the engine with the probe arguments for one file and reads all its output within 30
 * seconds. It closes the engine in every case after a successful start, then parses the duration
 * text from the output.
 */
#include "tasks/ProbeMedia.h"

#include "tasks/EngineOutputParsing.h"
#include "tasks/EngineProcess.h"

#include <chrono>

namespace {
constexpr std::chrono::seconds kProbeTimeout(30);
}

bool ProbeMedia(const QString& sourcePath, QString& durationText, const QString& enginePath) {
    EngineProcess engine;
    if (!engine.Start(enginePath, ProbeArguments(sourcePath))) {
        return false;
    }
    QString output;
    if (!engine.ReadAll(output, kProbeTimeout)) {
        engine.Close();
        return false;
    }
    engine.Close();
    return ParseProbeOutput(output, durationText);
}
