/*
 * Turns command-line arguments and list files into the files a batch converts. ReadInputList
 * splits a list's bytes into paths and refuses the whole list on an embedded NUL or an over-long
 * entry. CollectInputs resolves each argument and searches folders, dropping repeats and this
 * program's earlier outputs. It records for each file the root it was found under and the path as
 * spelled on the command line. InShard later hashes that spelling with StablePathHash, and
 * RejectedInputsMessage formats whatever was skipped.
 */
#include "batch/BatchInputs.h"

#include "tasks/InputArguments.h"
#include "tempoutputs/OutputRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <climits>
#include <set>

InputList ReadInputList(const QByteArray& content, bool nullSeparated) {
    InputList list;
    qsizetype lineNumber = 0;
    for (QByteArray line : content.split(nullSeparated ? '\0' : '\n')) {
        ++lineNumber;
        if (!nullSeparated && line.endsWith('\r')) {
            line.chop(1);
        }
        // Newline mode skips lines made only of blanks but keeps other lines untrimmed, so names
        // keep their spaces. NUL mode skips only truly empty pieces, such as the one after a final
        // NUL. Only in newline mode can a piece still hold a NUL, because NUL mode splits on it.
        if (nullSeparated ? line.isEmpty() : line.trimmed().isEmpty()) {
            continue;
        }
        // A NUL ends every name the system knows, so what follows it would be cut off and
        // the rest taken for another file's name.
        if (line.contains('\0')) {
            list.error = QStringLiteral("line %1 of the list holds a NUL byte; give a list "
                                        "of NUL-ended paths with -0")
                             .arg(lineNumber);
            // A fresh list carrying only the error drops every path read so far, so a list is
            // taken whole or not at all.
            return {{}, list.error};
        }
        // The test is >=, so an entry of exactly PATH_MAX bytes is refused too.
        if (line.size() >= PATH_MAX) {
            list.error = QStringLiteral("%1 %2 of the list is %3 bytes long, longer than any "
                                        "path can be")
                             .arg(nullSeparated ? QStringLiteral("entry") : QStringLiteral("line"))
                             .arg(lineNumber)
                             .arg(line.size());
            return {{}, list.error};
        }
        list.paths << line;
    }
    return list;
}

CollectedInputs CollectInputs(const QList<QByteArray>& arguments, bool recursive,
                              const QString& workingFolder, const QString& outputFolder) {
    CollectedInputs result;
    std::set<QString> seen;
    const QString cwd = QDir::cleanPath(workingFolder);
    for (const QByteArray& argument : arguments) {
        // Resolving one argument at a time ties each refusal and each resolved path to its own
        // argument. Only the first resolved path is used.
        const InputArguments resolved = ResolveInputArguments({argument}, workingFolder);
        result.skipped.insert(result.skipped.end(), resolved.refused.begin(),
                              resolved.refused.end());
        if (resolved.paths.isEmpty()) {
            continue;
        }
        const QString path = QDir::cleanPath(resolved.paths.front());
        const bool folder = QFileInfo(path).isDir();
        // Trailing slashes are cut from a folder's spelling, but never down to an empty string.
        // For example, "music/" cleaned to "/home/u/music" with file "/home/u/music/a.flac" spells
        // "music" + "/a.flac" = "music/a.flac", not "music//a.flac". A lone "/" is kept, giving
        // "/a.flac".
        QString spelledBase = QFile::decodeName(argument);
        while (folder && spelledBase.size() > 1 && spelledBase.endsWith(QLatin1Char('/'))) {
            spelledBase.chop(1);
        }
        // Each argument is searched on its own so that its files keep the folder they were
        // found in; a file reached twice is still converted once.
        InputScan scan = ScanInputs({path}, recursive);
        result.skipped.insert(result.skipped.end(), scan.skipped.begin(), scan.skipped.end());
        for (const QString& file : scan.files) {
            // Earlier outputs are skipped only during a folder search, only under outputFolder,
            // and only when they carry the output record.
            const bool earlierOutput = folder && !outputFolder.isEmpty() &&
                                       file.startsWith(outputFolder) && IsOutputOfThisProgram(file);
            // seen is shared by all arguments, so a file reached twice keeps the root and spelling
            // of the first argument that reached it.
            if (earlierOutput || !seen.insert(file).second) {
                continue;
            }
            SourceFile source;
            source.path = file;
            source.root = folder ? path : cwd;
            source.spelled = folder ? spelledBase + file.mid(path.size()) : spelledBase;
            result.files.push_back(source);
        }
    }
    return result;
}

bool IsOutputOfThisProgram(const QString& path) {
    // Only the presence of the attribute is tested, not its value.
    return ReadOutputAttribute(QFile::encodeName(path).toStdString(), kOutputRecordAttribute)
        .has_value();
}

quint64 StablePathHash(const QString& path) {
    // FNV-1a, 64 bits: fixed by its definition, unlike std::hash or qHash's seed.
    quint64 hash = 14695981039346656037ull;
    for (const char byte : QFile::encodeName(path)) {
        // The cast keeps bytes above 0x7F as 128 to 255 rather than sign-extended values that
        // would flip the upper bits.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ull;
    }
    return hash;
}

bool InShard(const SourceFile& file, const Shard& shard) {
    // Each file falls in exactly one shard index. For example, a hash of 10 with count 3 belongs
    // to index 1.
    return StablePathHash(file.spelled) % static_cast<quint64>(shard.count) ==
           static_cast<quint64>(shard.index);
}

QString RejectedInputsMessage(const QString& opening,
                              const std::vector<InputScan::Skipped>& rejected,
                              const QString& closing) {
    QString text = opening;
    for (const InputScan::Skipped& entry : rejected) {
        // Every entry, the last included, ends in ",\r\n", so closing starts on a line of its own.
        text += entry.path + QStringLiteral(" \u2013 ") + entry.reason + QLatin1String(",\r\n");
    }
    return text + closing;
}
