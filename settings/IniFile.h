#pragma once

#include "settings/IniDocument.h"

#include <QByteArray>
#include <QString>

// Profile strings in INI files: every call looks at the file afresh or writes it at once.
// Only regular files of at most kMaxIniFileBytes are read, and never with a blocking open, so
// that a FIFO, a device or a huge file in place of a settings or language file cannot hang
// the program or exhaust its memory. A file is parsed once however many keys are read from
// it: the parsed text is kept for as long as the file stays the same file with the same size
// and times.

// No real settings, language or layout file comes near this.
inline constexpr qint64 kMaxIniFileBytes = qint64(1) << 20;

enum class IniFileState { Read, Missing, NotRegular, TooLarge, Unreadable };

// Reads the file into doc, which is left empty unless the state is Read.
IniFileState ReadIniFile(const QString& path, IniDocument& doc);

// The document of a file; a missing or unusable file gives an empty document. A file that
// exists but is not read (not a regular file, too large, unreadable) is named on standard
// error, once for each state of the file.
IniDocument LoadIniFile(const QString& path);

// The cleaned value of section/key in the file, or def when the file, the section or the
// key is missing.
QString GetProfileString(const QString& path, const QString& section, const QString& key,
                         const QString& def = {});

// Sets section/key in the file, creating the file when it is missing, and replaces the file
// in one step so that a failure leaves the old one whole. Refuses names and values that would
// break the line structure (line breaks, "=" in a key, "]" in a section), an empty path, and
// an existing file that is not read (ReadIniFile gives anything but Read or Missing).
bool WriteProfileString(const QString& path, const QString& section, const QString& key,
                        const QString& value);

// Writes bytes to a temporary file beside the target and renames it over the target. A
// symbolic link is followed, so the link itself stays.
bool ReplaceFileAtomically(const QString& path, const QByteArray& bytes);

// Tests replace the final rename to see a failure at that step; nullptr restores the real one.
using RenameFunction = int (*)(const char* from, const char* to);
void SetRenameFunctionForTesting(RenameFunction rename);

// How many times a file's bytes were read and parsed, so that tests can see a file parsed once
// for many keys.
qint64 IniFileParseCountForTesting();
// A file changed less than this long ago may change again within the resolution of its time
// stamps, so its parsed text is not kept; tests shorten it. Negative restores the default.
void SetIniSettleTimeForTesting(qint64 milliseconds);
