#pragma once

#include "converter/input/AvHandles.h"

// Byte I/O that the engine gives the FFmpeg libraries itself, so that the libraries never
// open a path on their own: a path is never read as a protocol name or option.
class AvioStream {
public:
    virtual ~AvioStream() = default;
    AvioStream(const AvioStream&) = delete;
    AvioStream& operator=(const AvioStream&) = delete;

    AVIOContext* Context() const { return m_context.get(); }

protected:
    AvioStream() = default;
    AvioContextPtr m_context;
};
