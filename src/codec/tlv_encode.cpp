/*
 * Measures and writes an element tree in wire form: a header, then either the leaf's bytes or each
 * child in turn, recursively, zero-padded to a multiple of 4. Measuring and writing walk the same
 * children by the same rule, so the two sizes agree whenever encoding succeeds.
 */
#include <cstring>

#include "codec/tlv.h"
#include "codec/tlv_internal.h"

namespace swl {
namespace {

int64_t encode_at(const tlv_elem* e, uint8_t* out, uint64_t capacity) {
    if (capacity < tlv_header_size)
        return -1;
    write_le32(out, e->tag);
    // Written as stored, even when the children add up to something else; tlv_clone compares the
    // sizes beforehand.
    write_le32(out + 4, e->length);
    if (!tlv_is_container(e)) {
        if (e->length == 0)
            return tlv_header_size;
        // A leaf by the rule whose payload is not a byte buffer has no bytes
        // to send; refusing beats sending whatever memory lies there.
        if (e->held != tlv_payload::bytes || capacity - tlv_header_size < e->length)
            return -1;
        std::memcpy(out + tlv_header_size, e->bytes, e->length);
        return int64_t(tlv_header_size) + e->length;
    }
    uint64_t position = tlv_header_size;
    for (const tlv_elem* child = detail::walkable_children(e); child; child = child->next) {
        const int64_t written = encode_at(child, out + position, capacity - position);
        if (written < 0)
            return -1;
        const uint64_t padded = detail::round_up4(uint64_t(written));
        // Padding must fit as well: a child leaf with 5 bytes gives written 13 and padded 16, so
        // three zero bytes follow it.
        if (position + padded > capacity)
            return -1;
        std::memset(out + position + written, 0, padded - uint64_t(written));
        position += padded;
    }
    return int64_t(position);
}

} // namespace

uint64_t tlv_encoded_size(const tlv_elem* e) {
    if (!e)
        return 0;
    if (!tlv_is_container(e))
        return uint64_t(tlv_header_size) + e->length;
    uint64_t size = tlv_header_size;
    for (const tlv_elem* child = detail::walkable_children(e); child; child = child->next)
        size += detail::round_up4(tlv_encoded_size(child));
    return size;
}

int64_t tlv_encode(const tlv_elem* e, uint8_t* out, size_t capacity) {
    if (!e || !out)
        return -1;
    return encode_at(e, out, capacity);
}

} // namespace swl
