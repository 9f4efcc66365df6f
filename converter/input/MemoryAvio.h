#pragma once

#include "converter/input/AvioStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Reads a block of memory that the caller keeps alive; lets the input code run on bytes that
// never touched the file system.
class MemoryAvio : public AvioStream {
public:
    static std::unique_ptr<MemoryAvio> Create(const uint8_t* data, size_t size);

private:
    MemoryAvio(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    static int Read(void* opaque, uint8_t* buffer, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};
