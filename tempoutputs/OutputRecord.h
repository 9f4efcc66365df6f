#pragma once

#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

// What an output says about how it was made, so that a later run can tell its own earlier
// output for the same input and settings from anything else that has the same name: another
// input's output, a file a person put there, another run's reservation. It is kept in the
// output's extended attributes, which travel with the file through renames and are dropped
// by a plain copy (a copy is the user's file, no longer this program's). Shared by the engine,
// which writes it, and the programs that start engines, which read it: plain POSIX.

// The digest of the record text (SHA-256, lower-case hex), written by the engine.
inline constexpr char kOutputRecordAttribute[] = "user.kestrune.output";
// The source's size and modification time when the engine read it, to tell a source that
// changed since its output was made.
inline constexpr char kSourceStateAttribute[] = "user.kestrune.source";

// The text a record digests: the engine's argument list without its last argument, the output
// path, so the record names the input and every setting but not where the output lies.
std::string OutputRecordText(const std::vector<std::string>& engineArguments);

// "size:seconds.nanoseconds" of the source's modification time.
std::string SourceStateText(const struct stat& source);

// Both attributes on the open file; false when the file system keeps no such attributes.
bool WriteOutputRecord(int fd, const std::string& recordDigest, const std::string& sourceState);

// One attribute of the file at path (never followed as a link); none when it has none.
std::optional<std::string> ReadOutputAttribute(const std::string& path, const char* name);
