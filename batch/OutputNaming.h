#pragma once

#include <QMap>
#include <QString>
#include <optional>

// Output names built from what the user cannot vouch for (tags, folder names), made into
// parts that can only ever name an entry inside the output folder.

// The most bytes a file name may have on the usual Linux file systems.
inline constexpr int kMaxNameBytes = 255;

// One folder or file name part: without "/" and control characters, without leading dots,
// dashes and spaces (so it is neither hidden, nor "..", nor read as an option), trimmed, and cut
// at a character boundary to at most maxBytes of UTF-8. Empty when nothing is left.
QString SafeNamePart(const QString& text, int maxBytes = kMaxNameBytes);

// The tags in the engine's description of a file ("key: value" lines under "Metadata:"), keys
// in lower case.
QMap<QString, QString> ParseProbeTags(const QString& description);

// Why a naming pattern cannot be used (an unknown field, a brace left open); none when usable.
std::optional<QString> PatternError(const QString& pattern);

// The pattern expanded into a relative path without extension: each "/"-separated piece of the
// pattern is expanded and made safe; empty pieces are dropped. When a field the pattern names
// has no value, or nothing is left, the output is named {name} alone. The last piece leaves
// room for a "(n)" number and the extension within kMaxNameBytes.
QString ExpandPattern(const QString& pattern, const QMap<QString, QString>& tags,
                      const QString& name, int extensionBytes);

// The relative folder (ending in "/", or empty) that --keep-structure gives a source found
// below root: the source's own folder relative to root, each piece made safe. Empty when the
// source does not lie below root.
QString MirroredFolder(const QString& sourcePath, const QString& root);
