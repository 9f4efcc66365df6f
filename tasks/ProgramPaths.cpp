/*
 * Finds the engine, language folder and layout file from the application's folder. Its own folder
 * is used when the engine is an executable file there. Otherwise the configured installed layout
 * is used when the engine is there, and failing both, its own folder again. Every path is returned
 * absolute and cleaned.
 */
#include "tasks/ProgramPaths.h"

#include "tasks/EngineCommandLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// True only for a regular file that can be executed; a folder or a non-executable file at the
// engine's place counts as no engine.
bool HasEngine(const QString& programFolder) {
    const QFileInfo engine(QDir(programFolder).filePath(QLatin1String(kEngineRelativePath)));
    return engine.isFile() && engine.isExecutable();
}

QString Joined(const QString& folder, const QString& relative) {
    return QDir::cleanPath(QDir(folder).absoluteFilePath(relative));
}

ProgramPaths InFolder(const QString& programFolder, const QString& dataFolder, bool installed) {
    ProgramPaths paths;
    paths.programFolder = programFolder;
    paths.enginePath = Joined(programFolder, QLatin1String(kEngineRelativePath));
    paths.languageFolder = Joined(dataFolder, QStringLiteral("Language"));
    paths.layoutFile = Joined(dataFolder, QStringLiteral("layout.ini"));
    paths.installed = installed;
    return paths;
}

} // namespace

const InstalledLayout& ConfiguredInstalledLayout() {
    static const InstalledLayout layout{QStringLiteral(KESTRUNE_BIN_TO_PROGRAM_DIR),
                                        QStringLiteral(KESTRUNE_BIN_TO_DATA_DIR)};
    return layout;
}

ProgramPaths ResolveProgramPaths(const QString& applicationFolder, const InstalledLayout& layout) {
    const QString own = QDir::cleanPath(QDir(applicationFolder).absolutePath());
    if (!HasEngine(own)) {
        const QString program = Joined(own, layout.programFolder);
        if (HasEngine(program)) {
            // The engine comes from the program folder, and the language folder and layout file
            // from the data folder.
            return InFolder(program, Joined(own, layout.dataFolder), true);
        }
    }
    return InFolder(own, own, false);
}

ProgramPaths CurrentProgramPaths() {
    return ResolveProgramPaths(QCoreApplication::applicationDirPath());
}
