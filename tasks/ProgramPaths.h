#pragma once

#include <QString>

// Where the program's own files are. A program folder holds the application beside
// data/Converter, Language/ and layout.ini, as the build tree does, so a copied folder runs
// wherever it lies. An installed copy keeps its files where the system expects each kind: the
// engine in a program folder below the prefix's libexec folder, the language files and the
// layout file below its data folder. Both are found from the application's own folder, so an
// installed copy works under any prefix it was installed to.
struct ProgramPaths {
    // The folder start-up makes current; the engine is data/Converter below it.
    QString programFolder;
    QString enginePath;
    QString languageFolder;
    QString layoutFile;
    bool installed = false;
};

// Where an installed copy's folders lie, relative to the application's folder.
struct InstalledLayout {
    QString programFolder;
    QString dataFolder;
};

// The layout the build was configured to install.
const InstalledLayout& ConfiguredInstalledLayout();

// The paths for an application in applicationFolder: its own folder when the engine lies
// beside it; else the installed layout when the engine is there; else its own folder again, so
// that a missing engine is reported where the program folder says it belongs.
ProgramPaths ResolveProgramPaths(const QString& applicationFolder,
                                 const InstalledLayout& layout = ConfiguredInstalledLayout());

// The same for the running program.
ProgramPaths CurrentProgramPaths();
