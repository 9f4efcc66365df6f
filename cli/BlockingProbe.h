#pragma once

#include "ProbeServiceProcess.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// Probes files with a few long-lived probe engines and waits for all the answers, in the
// order of the paths. interrupted is asked a few times a second; once it says yes the probes
// are abandoned and the answers not yet in come back empty and not described.
std::vector<ProbeAnswer> ProbeFiles(const QString& enginePath, const QStringList& paths,
                                    int engines, const std::function<bool()>& interrupted);
