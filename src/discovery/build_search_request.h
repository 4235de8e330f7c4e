// The 40-byte discovery probe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace swl {

constexpr size_t search_request_room = 1024;
constexpr int search_request_size = 40;

// Writes a root over one discovery container holding a session-id element of
// 16 fresh pseudo-random bytes (never checked against answers). Returns the
// probe's length (40), or -1 when it cannot be built or does not fit.
int build_search_request(uint8_t* buffer, size_t capacity);

} // namespace swl
