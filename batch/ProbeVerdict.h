#pragma once

#include "tasks/FailureReason.h"

#include <QMap>
#include <QString>

// What the probe made of one input, in the one vocabulary both front ends speak: accepted with
// its length and tags, or refused with the class of reason a person can act on and English
// words that hold nothing the file controls.
struct ProbeVerdict {
    bool accepted = false;
    // The length as the engine prints it ("00:03:25", or "N/A"), which the task list shows.
    QString durationText;
    // Whole seconds; 0 when the engine could not tell.
    int seconds = 0;
    // Keys in lower case.
    QMap<QString, QString> tags;
    FailureReason reason = FailureReason::None;
    QString detail;
};

// The verdict on a probe engine's answer: described tells whether the engine described the
// file; text is then its description, else why it refused the file.
ProbeVerdict JudgeProbeAnswer(bool described, const QString& text);

// A refusal made before any engine saw the file (a name that cannot reach it, say).
ProbeVerdict RefusedVerdict(const QString& detail);
