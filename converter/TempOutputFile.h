#pragma once

#include "UniqueFd.h"

#include <memory>
#include <string>
#include <sys/types.h>

// The file the output is written to until it is complete: a new, uniquely named file in the
// output folder, renamed over the output path by Commit and removed otherwise, also when the
// engine is stopped by a signal. So an existing output is replaced only by a finished one.
class TempOutputFile {
public:
    static std::unique_ptr<TempOutputFile> Create(const std::string& outputPath,
                                                  std::string& error);
    ~TempOutputFile();
    TempOutputFile(const TempOutputFile&) = delete;
    TempOutputFile& operator=(const TempOutputFile&) = delete;

    int Fd() const { return m_fd.Get(); }
    // The folder a path names a file in ("." for a bare name).
    static std::string FolderOf(const std::string& path);
    // Makes the data durable, then puts the file in the output's place.
    bool Commit(std::string& error);

private:
    TempOutputFile() = default;

    std::string m_outputPath;
    std::string m_tempPath;
    UniqueFd m_fd;
    bool m_committed = false;
};
