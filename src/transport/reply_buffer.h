// The growing response body of one exchange.
#pragma once

#include <cstdint>

namespace swl {

// A device may answer with at most this many body bytes; a longer body
// abandons the transfer, so a device can never exhaust the host's memory.
constexpr uint32_t reply_limit = 64u << 20;

// data is owned and always followed by one zero byte, so it reads as text.
// It starts as a 1-byte allocation holding size 0; capacity grows
// geometrically so a large body costs linear copying.
struct reply_buffer {
    uint8_t* data = nullptr;
    uint32_t size = 0;     // bytes received so far
    uint32_t capacity = 0; // bytes allocated, the terminator included
    // The host text of the streamed upload this body answers, null for any
    // other exchange; handed to progress_sink with the body.
    const char* upload = nullptr;

    reply_buffer() { reset(); }
    ~reply_buffer();
    reply_buffer(const reply_buffer&) = delete;
    reply_buffer& operator=(const reply_buffer&) = delete;

    // Back to a 1-byte allocation holding size 0 (data stays null only when
    // even that byte could not be had; growing then starts from nothing).
    void reset();
    // Room for `needed` bytes, terminator included; false when memory runs out.
    bool reserve(uint32_t needed);
};

} // namespace swl
