#pragma once

#include "tasks/FileIdentity.h"

#include <QString>
#include <functional>

// True when the absolute folder path exists as a folder or every missing level of it could
// be created. Relative and empty paths are refused.
bool ValidateOutputFolder(const QString& path);

// The n-th numbered form of an output path, "name(n).ext"; the extension is what follows the
// last dot of the file name.
QString NumberedOutputPath(const QString& path, int n);

// Whether path is NumberedOutputPath(original, n) for some n.
bool IsNumberedFormOf(const QString& path, const QString& original);

// Rewrites a taken output path to the first free "name(n).ext", n counting from 0. With
// reserve, an empty file is created under the free name so that the next caller sees it
// taken. After 10000 taken names the "(9999)" candidate is left in the path unreserved.
// True when the empty file was created; its identity then goes to reserved when given. Names
// for which claimed is true count as taken, whether a file is there or not.
bool MakeUniqueOutputPath(QString& path, bool reserve, FileIdentity* reserved = nullptr,
                          const std::function<bool(const QString&)>& claimed = {});

// The characters an output name may not hold: each separates folders or has a meaning of its
// own on common file systems and network shares, where the file may end up.
const QString& InvalidNameCharacters();

// The name without any of those characters.
QString RemoveInvalidNameCharacters(const QString& name);

// A task's first name, from its file's own name, which may hold what an output name may not.
// The characters are removed; a name made only of them becomes underscores instead, so the
// output is not a hidden ".mp3".
QString TaskNameFromFileName(const QString& fileName);
