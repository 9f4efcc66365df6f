#include "batch/ProbeVerdict.h"

#include "batch/OutputNaming.h"
#include "tasks/EngineOutputParsing.h"

ProbeVerdict JudgeProbeAnswer(bool described, const QString& text) {
    if (!described) {
        return RefusedVerdict(text);
    }
    ProbeVerdict verdict;
    if (!ParseProbeOutput(text, verdict.durationText)) {
        // A description without a length is a file the engine opened but found nothing to
        // convert in: a picture, a subtitle file, a container with no audio stream.
        verdict.reason = FailureReason::NotAudio;
        verdict.detail = QStringLiteral("no audio found in the file");
        return verdict;
    }
    verdict.accepted = true;
    ParseDurationText(verdict.durationText, verdict.seconds);
    verdict.tags = ParseProbeTags(text);
    return verdict;
}

ProbeVerdict RefusedVerdict(const QString& detail) {
    ProbeVerdict verdict;
    verdict.reason = ClassifyReasonText(detail);
    verdict.detail = detail;
    return verdict;
}
