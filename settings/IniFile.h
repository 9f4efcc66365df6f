#pragma once

#include "IniDocument.h"

#include <QByteArray>
#include <QString>

// Profile strings in INI files: every call reads the file afresh or writes it at once.

// The document of a file; a missing or unreadable file gives an empty document.
IniDocument LoadIniFile(const QString& path);

// The cleaned value of section/key in the file, or def when the file, the section or the
// key is missing.
QString GetProfileString(const QString& path, const QString& section, const QString& key,
                         const QString& def = {});

// Sets section/key in the file, creating the file when it is missing, and replaces the file
// in one step so that a failure leaves the old one whole. Refuses names and values that would
// break the line structure (line breaks, "=" in a key, "]" in a section), an empty path, and
// an existing file that cannot be read.
bool WriteProfileString(const QString& path, const QString& section, const QString& key,
                        const QString& value);

// Writes bytes to a temporary file beside the target and renames it over the target. A
// symbolic link is followed, so the link itself stays.
bool ReplaceFileAtomically(const QString& path, const QByteArray& bytes);

// Tests replace the final rename to see a failure at that step; nullptr restores the real one.
using RenameFunction = int (*)(const char* from, const char* to);
void SetRenameFunctionForTesting(RenameFunction rename);
