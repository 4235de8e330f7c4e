// The body of every command POST: "vorn_cmd" and the encoded message, which
// frames one copy of the request under the root element.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/tlv.h"

namespace swl {

constexpr uint32_t body_prefix_size = 8; // "vorn_cmd", no terminator

struct request_body {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size = 0;    // prefix and message
    uint64_t encoded = 0; // the message alone
};

// 0 with the body filled; -40 when there is no request, the message cannot
// be built or encoded, or the body would pass 32 bits; -1 when memory runs
// out. request is only read.
int encode_body(const tlv_elem* request, request_body& body);

} // namespace swl
