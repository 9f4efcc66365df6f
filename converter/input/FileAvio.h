#pragma once

#include "converter/input/AvioStream.h"

#include <memory>

// Reads or writes an open file descriptor, which it borrows.
class FileAvio : public AvioStream {
public:
    enum class Mode { Read, Write };
    static std::unique_ptr<FileAvio> Create(int fd, Mode mode);

private:
    explicit FileAvio(int fd) : m_fd(fd) {}
    static int Read(void* opaque, uint8_t* buffer, int size);
    static int Write(void* opaque, uint8_t* buffer, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    int m_fd;
    int64_t m_position = 0;
    // Where the writeback already asked of the kernel ends.
    int64_t m_writebackStart = 0;
};
