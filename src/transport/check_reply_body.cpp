/*
 * Measures a response body against the length it declares, so that the reply element is decoded
 * only from bytes that were received.
 */
#include "transport/check_reply_body.h"

#include <cstring>

#include "codec/tags.h"
#include "status.h"

namespace swl {

namespace {
constexpr uint32_t reply_header_size = 16; // root header + reply element header
}

int check_reply_body(const reply_buffer& body, tlv_elem** out) {
    if (body.size == 0)
        return st_empty_body;
    if (body.size < 4 || std::memcmp(body.data, "NROV", 4) != 0)
        return st_bad_body;
    if (body.size < reply_header_size)
        return st_bad_body;

    const uint32_t tag = read_le32(body.data + 8);
    const uint32_t length = read_le32(body.data + 12);
    // Summed in 64 bits, since 16 plus a length near UINT32_MAX would wrap. A length of 20 expects
    // 36 bytes: 37 give -11 and 35 give -10.
    const uint64_t expected = uint64_t(reply_header_size) + length;
    if (body.size > expected)
        return st_long_body;
    if (body.size < expected)
        return st_bad_body;

    tlv_ptr reply(tlv_new());
    if (!reply || tlv_set(reply.get(), tag, length, body.data + reply_header_size) != 0)
        return st_fail;
    *out = reply.release();
    return st_ok;
}

} // namespace swl
