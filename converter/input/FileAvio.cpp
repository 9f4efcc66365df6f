/*
 * Gives FFmpeg byte I/O on a file descriptor. Create builds a context for either reading or
 * writing, and its callbacks receive the FileAvio as opaque. Write keeps a running file position
 * and asks the kernel to start writeback every 8 MiB. Seek keeps that position, and the start of
 * the range not yet handed to writeback, in step with the descriptor.
 */
#include "converter/input/FileAvio.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kReadBufferSize = 64 * 1024;
constexpr int kWriteBufferSize = 256 * 1024;
// The output is synced to disk before it replaces anything; starting the writeback as the
// file grows leaves that final sync little to wait for.
constexpr int64_t kWritebackStep = 8 * 1024 * 1024;
} // namespace

std::unique_ptr<FileAvio> FileAvio::Create(int fd, Mode mode) {
    std::unique_ptr<FileAvio> stream(new FileAvio(fd));
    const bool write = mode == Mode::Write;
    const int size = write ? kWriteBufferSize : kReadBufferSize;
    // The buffer comes from av_malloc because the context's deleter frees it with av_freep; it is
    // freed here only when no context was made to own it.
    auto* buffer = static_cast<unsigned char*>(av_malloc(size_t(size)));
    if (!buffer) {
        return nullptr;
    }
    // A write context gets no read callback and a read context no write callback.
    stream->m_context.reset(avio_alloc_context(
        buffer, size, write ? 1 : 0, stream.get(), write ? nullptr : &FileAvio::Read,
        write ? &FileAvio::Write : nullptr, &FileAvio::Seek));
    if (!stream->m_context) {
        av_free(buffer);
        return nullptr;
    }
    return stream;
}

int FileAvio::Read(void* opaque, uint8_t* buffer, int size) {
    const int fd = static_cast<FileAvio*>(opaque)->m_fd;
    for (;;) {
        // Interrupted reads are retried; end of file becomes AVERROR_EOF rather than 0.
        const ssize_t got = ::read(fd, buffer, size_t(size));
        if (got > 0) {
            return int(got);
        }
        if (got == 0) {
            return AVERROR_EOF;
        }
        if (errno != EINTR) {
            return AVERROR(errno);
        }
    }
}

int FileAvio::Write(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<FileAvio*>(opaque);
    const int fd = self->m_fd;
    int done = 0;
    // Short writes are continued until the whole buffer is written, so the full size is reported.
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
    self->m_position += size;
    // After writes totalling 8 MiB since the last hint, the range from m_writebackStart to
    // m_position is queued and the start moves up to the current position.
    if (self->m_position - self->m_writebackStart >= kWritebackStep) {
        // Only a hint: a failure here costs time at the final sync, never data.
        ::sync_file_range(fd, self->m_writebackStart, self->m_position - self->m_writebackStart,
                          SYNC_FILE_RANGE_WRITE);
        self->m_writebackStart = self->m_position;
    }
    return size;
}

int64_t FileAvio::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FileAvio*>(opaque);
    const int fd = self->m_fd;
    // AVSEEK_SIZE asks only for the file size, and the position does not move.
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            return AVERROR(errno);
        }
        return info.st_size;
    }
    // AVSEEK_FORCE is cleared because lseek does not know that flag.
    const off_t position = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    if (position < 0) {
        return AVERROR(errno);
    }
    self->m_position = position;
    // Seeking back lowers the start, so rewritten bytes fall in the next hinted range; seeking
    // forward leaves the start, so the range also covers the skipped bytes.
    self->m_writebackStart = std::min(self->m_writebackStart, self->m_position);
    return position;
}
