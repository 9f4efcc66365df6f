/*
 * Serves a block of memory the caller keeps alive to the media library as a read-only stream.
 * Create makes a 32 KiB buffer and a context whose callbacks get this object as opaque. Read
 * copies from the current position onward and moves it forward. Seek moves the position or reports
 * the size. The position stays between 0 and the size.
 */
#include "converter/input/MemoryAvio.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int kBufferSize = 32 * 1024;
}

std::unique_ptr<MemoryAvio> MemoryAvio::Create(const uint8_t* data, size_t size) {
    std::unique_ptr<MemoryAvio> stream(new MemoryAvio(data, size));
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    // If the buffer cannot be had, the stream is freed by its unique_ptr.
    if (!buffer) {
        return nullptr;
    }
    stream->m_context.reset(avio_alloc_context(buffer, kBufferSize, 0, stream.get(),
                                               &MemoryAvio::Read, nullptr, &MemoryAvio::Seek));
    // The context never took the buffer, so it must be freed here.
    if (!stream->m_context) {
        av_free(buffer);
        return nullptr;
    }
    return stream;
}

int MemoryAvio::Read(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<MemoryAvio*>(opaque);
    const size_t left = self->m_size - self->m_position;
    if (left == 0) {
        return AVERROR_EOF;
    }
    const size_t count = std::min(left, size_t(size));
    std::memcpy(buffer, self->m_data + self->m_position, count);
    self->m_position += count;
    return int(count);
}

int64_t MemoryAvio::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<MemoryAvio*>(opaque);
    const int64_t size = int64_t(self->m_size);
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = int64_t(self->m_position);
        break;
    case SEEK_END:
        base = size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    // Checked before adding so the sum cannot overflow: with a size of 100, base 100 and offset 1
    // fail because 100 > 99. Any target before 0 fails too.
    if ((offset > 0 && base > size - offset) || base + offset < 0) {
        return AVERROR(EINVAL);
    }
    const int64_t target = base + offset;
    // A target equal to the size is allowed; the next Read then gives AVERROR_EOF.
    if (target > size) {
        return AVERROR(EINVAL);
    }
    self->m_position = size_t(target);
    return target;
}
