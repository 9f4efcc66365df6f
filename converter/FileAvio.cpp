/*
 * Wraps an open file descriptor as a libavformat custom I/O context whose callbacks read, write
 * and seek the descriptor directly, retrying calls that a signal interrupts. Create gives the
 * context the read or the write callback according to the mode, never both, and always the seek
 * callback.
 */
#include "FileAvio.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kBufferSize = 64 * 1024;
}

std::unique_ptr<FileAvio> FileAvio::Create(int fd, Mode mode) {
    std::unique_ptr<FileAvio> stream(new FileAvio(fd));
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer) {
        return nullptr;
    }
    const bool write = mode == Mode::Write;
    stream->m_context.reset(avio_alloc_context(
        buffer, kBufferSize, write ? 1 : 0, stream.get(), write ? nullptr : &FileAvio::Read,
        write ? &FileAvio::Write : nullptr, &FileAvio::Seek));
    if (!stream->m_context) {
        // No context took the buffer, so it is freed here.
        av_free(buffer);
        return nullptr;
    }
    return stream;
}

int FileAvio::Read(void* opaque, uint8_t* buffer, int size) {
    const int fd = static_cast<FileAvio*>(opaque)->m_fd;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size_t(size));
        if (got > 0) {
            return int(got);
        }
        if (got == 0) {
            // End of file is reported as AVERROR_EOF, the code libavformat expects.
            return AVERROR_EOF;
        }
        if (errno != EINTR) {
            return AVERROR(errno);
        }
    }
}

int FileAvio::Write(void* opaque, uint8_t* buffer, int size) {
    const int fd = static_cast<FileAvio*>(opaque)->m_fd;
    int done = 0;
    // Short writes are resumed until the whole buffer is out, so success always returns size.
    while (done < size) {
        const ssize_t put = ::write(fd, buffer + done, size_t(size - done));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return AVERROR(errno);
        }
        done += int(put);
    }
    return size;
}

int64_t FileAvio::Seek(void* opaque, int64_t offset, int whence) {
    const int fd = static_cast<FileAvio*>(opaque)->m_fd;
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            return AVERROR(errno);
        }
        return info.st_size;
    }
    // AVSEEK_FORCE is only a hint ORed into whence and is cleared before lseek.
    const off_t position = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : int64_t(position);
}
