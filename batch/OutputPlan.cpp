#include "batch/OutputPlan.h"

#include "batch/OutputNaming.h"
#include "tasks/OutputPaths.h"

#include <QFileInfo>
#include <cstdlib>
#include <set>

namespace {

QString BaseName(const PlanItem& item, const PlanSettings& settings) {
    const QString name = QFileInfo(item.source.path).completeBaseName();
    const int extensionBytes = static_cast<int>(settings.extension.toUtf8().size());
    if (!settings.pattern.isEmpty()) {
        return ExpandPattern(settings.pattern, item.verdict.tags, name, extensionBytes);
    }
    QString safe = SafeNamePart(name, kMaxNameBytes - 6 - extensionBytes);
    if (safe.isEmpty()) {
        safe = QStringLiteral("output");
    }
    if (settings.keepStructure) {
        return MirroredFolder(item.source.path, item.source.root) + safe;
    }
    return safe;
}

} // namespace

void PlanOutputs(std::vector<PlanItem>& items, const PlanSettings& settings,
                 const std::function<bool(const QString&)>& exists) {
    std::set<QString> planned;
    const bool increment = settings.existing == ExistingOutput::Increment;
    for (PlanItem& item : items) {
        const QString stem = BaseName(item, settings);
        const QString base = settings.outputFolder + stem + settings.extension;
        QString candidate = base;
        for (int n = 0; planned.count(candidate) || (increment && exists(candidate)); ++n) {
            candidate = NumberedOutputPath(base, n);
        }
        planned.insert(candidate);
        item.outputPath = candidate;
        item.outputExists = !increment && exists(candidate);
        item.taskName = candidate.mid(settings.outputFolder.size(),
                                      candidate.size() - settings.outputFolder.size() -
                                          settings.extension.size());
    }
}

bool OutputLooksComplete(bool probed, int outputSeconds, int expectedSeconds) {
    if (!probed) {
        return false;
    }
    return expectedSeconds <= 0 || std::abs(outputSeconds - expectedSeconds) <= 1;
}
