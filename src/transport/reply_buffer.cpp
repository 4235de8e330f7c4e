/*
 * Manages the body's malloc'd block: reset returns it to one byte, reserve enlarges it.
 */
#include "transport/reply_buffer.h"

#include <cstdlib>

namespace swl {

reply_buffer::~reply_buffer() {
    std::free(data);
}

void reply_buffer::reset() {
    std::free(data);
    data = static_cast<uint8_t*>(std::malloc(1));
    size = 0;
    capacity = data ? 1 : 0;
    if (data)
        data[0] = 0;
}

bool reply_buffer::reserve(uint32_t needed) {
    if (needed <= capacity)
        return true;
    // Doubling, capped at the largest body plus its terminator.
    uint64_t grown = uint64_t(capacity) * 2;
    // Doubling may fall short: capacity 1000 and needed 5000 give 5000, and capacity 0 would stay
    // 0.
    if (grown < needed)
        grown = needed;
    if (grown > uint64_t(reply_limit) + 1)
        grown = uint64_t(reply_limit) + 1;
    if (grown < needed)
        return false;
    auto* bigger = static_cast<uint8_t*>(std::realloc(data, size_t(grown)));
    if (!bigger)
        return false;
    // Replaced only on success, since a failed realloc leaves the old block valid and owned.
    data = bigger;
    capacity = uint32_t(grown);
    return true;
}

} // namespace swl
