// Decoding of one broadcast discovery answer, a bare message datagram.
#pragma once

#include <cstddef>
#include <cstdint>

#include "discovery/search_dev.h"

namespace swl {

// Decodes the fields of one received datagram into *out, which is zeroed
// first and left zeroed when the answer is dropped. Returns 0 for a good
// answer, -1 for one that breaks the size rule, the message shape or a
// field's length rule.
int decode_search_answer(const uint8_t* data, size_t size, search_dev* out);

// The receiver's part of a good answer: the source address replaces the
// reported ip, and a "VGX-" model reports the local address it arrived on as
// its host. Addresses in network order.
void finish_search_answer(search_dev* dev, uint32_t source_addr, uint32_t local_addr,
                          const uint8_t (&resolved_mac)[6]);

} // namespace swl
