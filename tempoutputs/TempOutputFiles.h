#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// The temporary file an engine writes its output to, ".Converter-XXXXXX.part" in the output
// folder, and how an orphan of it is recognised. The engine holds an exclusive flock on its
// temporary file from the moment the file exists until the engine ends, whatever ends it; a
// file of that name that nobody holds was left by an engine that was killed outright, and
// the sweep may remove it. Shared by the engine and by the programs that start engines, so
// plain POSIX.

inline constexpr std::string_view kTempOutputPrefix = ".Converter-";
inline constexpr std::string_view kTempOutputSuffix = ".part";
inline constexpr size_t kTempOutputRandomLength = 6;

// Exactly the names CreateLockedTempOutput gives: the prefix, six letters or digits, the
// suffix.
bool IsTempOutputName(std::string_view name);

// Creates a new temporary output in the folder, read-write, mode 0600, close-on-exec and
// locked, and gives its name. The lock is taken and the name checked to still be the file's
// before the file is handed over, so a sweep running at the same moment can never remove it
// afterwards. -1 with errno on failure.
int CreateLockedTempOutput(int folderFd, std::string& name);

// Removes the temporary outputs in the folder that no engine holds. Only names of exactly
// that form are touched, and only when they are regular files (never followed as links) of
// the user running the sweep, and the sweep itself could lock them. Gives how many it
// removed; a folder it cannot read gives 0.
int SweepOrphanedTempOutputs(int folderFd);
int SweepOrphanedTempOutputs(const std::string& folder);

// A program that reserves the output's name with an empty file before it starts the engine
// names that file's identity in this variable ("device:inode", decimal). When the engine is
// stopped by a signal (its parent's death among them) it removes that file too, provided the
// name still holds the same empty file.
inline constexpr char kReservedOutputVariable[] = "KESTRUNE_RESERVED_OUTPUT";

// An empty file that holds an output's name is marked with who made it (this boot, the
// process and its start time), so that one left by a program killed outright (which nothing
// else would remove) can be told from one a running program holds.
inline constexpr char kReservationAttribute[] = "user.kestrune.reserved";

// Marks a reservation just made, open as fd; false when the file system keeps no attributes.
bool MarkReservation(int fd);

// Removes the file at path when it is a stale reservation: an empty regular file of the user
// running this, marked by a process of this boot that no longer runs. A file of another
// machine (another boot) is never taken for stale. True when it was removed.
bool RemoveStaleReservation(const std::string& path);

// Why no file can have this path: it is PATH_MAX bytes or longer, or one of its names is
// longer than nameMax bytes. Empty when it can. The engine asks it of an output before any
// work, and the programs that start engines before they make any folder of it.
std::string PathLengthProblem(const std::string& path, long nameMax);

// How the engine and the programs that start it number a taken name, so that both sides mean
// the same file by "name(n)": "(n)" goes before the file name's last dot, or at its end.
std::string NumberedName(const std::string& fileName, int n);
// As many "(n)" names as are tried before giving up.
inline constexpr int kMaxNumberedNames = 10000;

// Printed by the engine, followed by n, when another writer had taken the reserved name
// meanwhile and the output went to the first free "name(n)" beside it instead ("(n)" before
// the last dot of the file name, as NumberedOutputPath makes it).
inline constexpr char kMovedOutputMarker[] = "output moved to name number: ";

struct ReservedOutput {
    dev_t device = 0;
    ino_t inode = 0;
};

std::string FormatReservedOutput(const ReservedOutput& reserved);
// Nothing for text that is not exactly two decimal numbers around a colon.
std::optional<ReservedOutput> ParseReservedOutput(const char* text);
