/*
 * Gathers a response body chunk by chunk into one growing buffer and shows the host's sink the
 * body so far.
 */
#include "transport/collect_reply.h"

#include <cstdint>
#include <cstring>

#include "host/log.h"
#include "host/process_slots.h"
#include "transport/reply_buffer.h"

namespace swl {

size_t collect_reply(char* chunk, size_t item_size, size_t item_count, void* reply) {
    constexpr size_t abandon = SIZE_MAX;
    auto& buffer = *static_cast<reply_buffer*>(reply);

    size_t bytes = 0;
    if (__builtin_mul_overflow(item_size, item_count, &bytes))
        return abandon;
    // Subtracting from the limit avoids an overflowing sum, and keeps size within reply_limit for
    // the next call.
    if (bytes > reply_limit - buffer.size)
        return abandon;

    // The extra byte holds the zero written below, which size leaves out: 10 bytes held and 5 new
    // reserve 16.
    if (!buffer.reserve(uint32_t(buffer.size + bytes + 1))) {
        host_log("not enough memory (realloc returned NULL)\n");
        return abandon;
    }
    if (bytes > 0)
        std::memcpy(buffer.data + buffer.size, chunk, bytes);
    buffer.size += uint32_t(bytes);
    buffer.data[buffer.size] = 0;

    if (progress_sink_fn sink = progress_sink.load())
        sink(reinterpret_cast<const char*>(buffer.data), buffer.size, buffer.upload);
    return bytes;
}

} // namespace swl
