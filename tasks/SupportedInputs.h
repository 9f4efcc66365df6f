#pragma once

#include <QString>
#include <QStringList>

// The containers the engine reads, by file extension: the one list behind the open-file
// dialog's "Supported Files" entry, folder scanning in the window and the command line, and
// the desktop entry's types. A file given by name is offered to the probe whatever its
// extension; only a folder's contents are narrowed by this list.

// Lower case, without the dot, the original audio types first.
const QStringList& SupportedInputExtensions();

// The media types of the list's files, each once, in the list's order; with an extension,
// only that extension's types.
QStringList SupportedInputMimeTypes(const QString& extension = QString());

// Whether the path's extension (any case) is in the list.
bool HasSupportedInputExtension(const QString& path);

// Why a name is refused when the system's encoding cannot represent it as text: nothing
// could name that file to the engine again.
QString NameNotTextReason();

// What a list of files and folders expands to.
struct InputScan {
    // Files in the order given; a folder's files in name order (by bytes), each folder
    // before its subfolders.
    QStringList files;
    // Paths that could not be used, each with a short English reason.
    struct Skipped {
        QString path;
        QString reason;
    };
    std::vector<Skipped> skipped;
};

// Keeps each file as it is and searches each folder for files with a supported extension,
// its subfolders too when recursive. A folder reached twice (a symbolic link back to a parent,
// or the same folder given twice) is searched once; hidden entries are passed over. Names that
// the system's encoding cannot represent as text are skipped with a reason, since nothing could
// name them to the engine again.
InputScan ScanInputs(const QStringList& paths, bool recursive);
