/*
 * Decides where each item of a batch writes its output and what already sits at that name.
 * PlanOutputs builds each name through BaseName, first keeping the items' names distinct from one
 * another. It then asks its holderOf callback, typically backed by JudgeNameHolder, what holds
 * each running item's name. Blocks turns that holder and the ExistingOutput mode into a move to a
 * numbered name. PlanReplaces reads the result afterwards.
 */
#include "batch/OutputPlan.h"

#include "batch/OutputNaming.h"
#include "tasks/OutputPaths.h"
#include "tempoutputs/OutputRecord.h"
#include "tempoutputs/TempOutputFiles.h"

#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// With a pattern, the pattern alone shapes the path and keepStructure is not applied. Otherwise 6
// bytes are left for a number, and "output" stands in for a name with nothing safe left.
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
        QString rootName;
        if (settings.rootInStructure) {
            rootName = SafeNamePart(QFileInfo(item.source.root).fileName());
            if (rootName.isEmpty()) {
                rootName = QStringLiteral("root");
            }
            rootName += QLatin1Char('/');
        }
        return rootName + MirroredFolder(item.source.path, item.source.root) + safe;
    }
    return safe;
}

// Whether a file at the name keeps the item's output off it.
bool Blocks(NameHolder holder, ExistingOutput existing) {
    switch (holder) {
    case NameHolder::Nothing:
        return false;
    case NameHolder::Input:
        return true;
    case NameHolder::Foreign:
        return existing != ExistingOutput::Overwrite;
    case NameHolder::OursCurrent:
    case NameHolder::OursStale:
        return existing == ExistingOutput::Increment;
    }
    return true;
}

} // namespace

// The checks run in order: a stale reservation is cleared first, an input is recognised even
// through a link, and only then must the name be a plain regular file carrying exactly the
// expected record. An empty expectedRecord never matches. It is current when its stored source
// state equals that of the source as it is now.
NameHolder JudgeNameHolder(const QString& path, const QByteArray& expectedRecord,
                           const QString& sourcePath, const std::set<FileIdentity>& inputs) {
    const QByteArray encoded = QFile::encodeName(path);
    RemoveStaleReservation(encoded.toStdString());
    const std::optional<FileIdentity> identity = IdentityOf(path);
    struct stat info {};
    if (!identity) {
        // A link that leads nowhere is still a name taken by someone.
        return ::lstat(encoded.constData(), &info) == 0 ? NameHolder::Foreign : NameHolder::Nothing;
    }
    if (inputs.count(*identity)) {
        return NameHolder::Input;
    }
    // Only a regular file of its own (not a link to one) can be this program's output.
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return NameHolder::Foreign;
    }
    const std::optional<std::string> record =
        ReadOutputAttribute(encoded.toStdString(), kOutputRecordAttribute);
    if (!record || expectedRecord.isEmpty() ||
        QByteArray::fromStdString(*record) != expectedRecord) {
        return NameHolder::Foreign;
    }
    const std::optional<std::string> state =
        ReadOutputAttribute(encoded.toStdString(), kSourceStateAttribute);
    struct stat source {};
    const bool current = state && ::stat(QFile::encodeName(sourcePath).constData(), &source) == 0 &&
                         *state == SourceStateText(source);
    return current ? NameHolder::OursCurrent : NameHolder::OursStale;
}

std::optional<QString> OutputPathProblem(const QString& path) {
    const std::string problem =
        PathLengthProblem(QFile::encodeName(path).toStdString(), kMaxNameBytes);
    return problem.empty() ? std::nullopt : std::optional<QString>(QString::fromStdString(problem));
}

bool PlanReplaces(const PlanItem& item, ExistingOutput existing) {
    return item.holder != NameHolder::Nothing && !Blocks(item.holder, existing);
}

// First-seen order, duplicates dropped.
QStringList RootsOf(const std::vector<SourceFile>& files) {
    QStringList roots;
    std::set<QString> seen;
    for (const SourceFile& file : files) {
        if (seen.insert(file.root).second) {
            roots << file.root;
        }
    }
    return roots;
}

// Two passes: the first makes names distinct among the items alone; the second moves each running
// item past names that holderOf and Blocks say are taken, trying at most kMaxNumberedNames
// numbers. passedOver keeps the first name it left.
void PlanOutputs(std::vector<PlanItem>& items, const PlanSettings& settings,
                 const std::function<NameHolder(const QString&, const PlanItem&)>& holderOf) {
    std::set<QString> planned;
    std::vector<QString> bases;
    for (PlanItem& item : items) {
        const QString base = settings.outputFolder + BaseName(item, settings) + settings.extension;
        QString candidate = base;
        // Two items both named "out/Song.flac" leave the second at NumberedOutputPath(base, 0), or
        // a later number if that is taken too.
        for (int n = 0; planned.count(candidate); ++n) {
            candidate = NumberedOutputPath(base, n);
        }
        planned.insert(candidate);
        bases.push_back(base);
        item.outputPath = candidate;
        // Reset so that planning again starts from nothing.
        item.holder = NameHolder::Nothing;
        item.passedOver.clear();
    }
    // Names a moved output took, which no later item may take too.
    std::set<QString> moved;
    for (size_t i = 0; i < items.size(); ++i) {
        PlanItem& item = items[i];
        if (item.runs) {
            NameHolder holder = holderOf(item.outputPath, item);
            for (int n = 0; Blocks(holder, settings.existing) && n < kMaxNumberedNames; ++n) {
                if (item.passedOver.isEmpty()) {
                    item.passedOver = item.outputPath;
                }
                const QString candidate = NumberedOutputPath(bases[i], n);
                // A name skipped here still uses up one of the kMaxNumberedNames tries.
                if (planned.count(candidate) || moved.count(candidate)) {
                    continue;
                }
                item.outputPath = candidate;
                holder = holderOf(candidate, item);
            }
            item.holder = holder;
            if (!item.passedOver.isEmpty()) {
                moved.insert(item.outputPath);
            }
        }
        // With outputFolder "out/" and extension ".flac", "out/Album/Song.flac" gives
        // "Album/Song".
        item.taskName = item.outputPath.mid(settings.outputFolder.size(),
                                            item.outputPath.size() - settings.outputFolder.size() -
                                                settings.extension.size());
    }
}

// One second of difference either way is allowed; an expected length of zero or less passes any
// output that was probed.
bool OutputLooksComplete(bool probed, int outputSeconds, int expectedSeconds) {
    if (!probed) {
        return false;
    }
    return expectedSeconds <= 0 || std::abs(outputSeconds - expectedSeconds) <= 1;
}
