#pragma once

#include "tempoutputs/UniqueFd.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

// The file the output is written to until it is complete: a new, uniquely named file in the
// output folder, renamed over the output path by Commit and removed otherwise, also when the
// engine is stopped by a signal. So an existing output is replaced only by a finished one.
// The file is locked while the engine lives, which tells it apart from the orphan of an
// engine killed outright; such orphans are removed from the folder before the new file is
// made. Everything is done relative to the folder, held open, so the temporary name never
// makes a path longer than the output's own.
//
// When the program that started the engine reserved the output's name with an empty file, the
// output replaces that file and nothing else: should another writer have taken the name
// meanwhile, its file stays and the output takes the first free "name(n)" instead.
class TempOutputFile {
public:
    // Whether a file can exist under this path at all: a name no longer than the folder's
    // file system allows and a path shorter than PATH_MAX. Cheap, so it is asked before any
    // work; the reason names lengths only.
    static bool CheckOutputName(const std::string& outputPath, std::string& error);

    static std::unique_ptr<TempOutputFile> Create(const std::string& outputPath,
                                                  std::string& error);
    ~TempOutputFile();
    TempOutputFile(const TempOutputFile&) = delete;
    TempOutputFile& operator=(const TempOutputFile&) = delete;

    int Fd() const { return m_fd.Get(); }
    // The folder a path names a file in ("." for a bare name).
    static std::string FolderOf(const std::string& path);
    // Records how the output was made (when recordDigest is not empty), makes the data
    // durable, then puts the file in the output's place.
    bool Commit(const std::string& recordDigest, const std::string& sourceState,
                std::string& error);
    // The n of the "name(n)" the output moved to, when another writer had taken its name.
    std::optional<int> MovedTo() const { return m_movedTo; }

private:
    struct Reservation {
        dev_t device;
        ino_t inode;
    };
    TempOutputFile() = default;
    // Whether the name holds the reserved empty file.
    bool HoldsReservation(const char* name) const;
    // The output in place of the reservation, atomically where the file system can exchange
    // two names; errno EEXIST when the name holds another file.
    bool ReplaceReservation();
    // The output under the first free "name(n)"; false with errno when none could be had.
    bool TakeFreeName();

    UniqueFd m_folder;
    std::string m_outputName;
    std::string m_tempName;
    UniqueFd m_fd;
    std::optional<Reservation> m_reservation;
    bool m_committed = false;
    std::optional<int> m_movedTo;
};
