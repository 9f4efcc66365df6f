#pragma once

#include "tasks/EngineCommandLine.h"

#include <QString>

// Runs the engine's probe on a file; on success durationText is the file's length as the
// engine prints it, for example "00:03:25" (or "N/A"). A probe that has not ended within the
// time-out is killed and fails, so a hostile file cannot hold the caller forever.
bool ProbeMedia(const QString& sourcePath, QString& durationText,
                const QString& enginePath = QLatin1String(kEngineRelativePath));
