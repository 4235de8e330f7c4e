// Helpers shared by the codec's own files; not part of its interface.
#pragma once

#include <cstdint>

#include "codec/tlv.h"

namespace swl::detail {

constexpr uint64_t round_up4(uint64_t n) {
    return (n + 3) & ~uint64_t(3);
}

// The container rule on a bare header, before any element exists.
constexpr bool is_container_header(uint32_t tag, uint32_t length) {
    return (tag & tlv_container_bit) != 0 && length >= tlv_header_size;
}

// The children an operation may walk: only those of an element that is a
// container by the rule and really holds a list.
inline tlv_elem* walkable_children(const tlv_elem* e) {
    return (tlv_is_container(e) && e->held == tlv_payload::children && e->children)
               ? e->children->head
               : nullptr;
}

// Releases whatever e holds and leaves it empty (tag 0, length 0, no payload).
void tlv_clear(tlv_elem* e);

// A new leaf holding a copy of `length` bytes; nullptr when memory runs out.
tlv_ptr tlv_new_leaf(uint32_t tag, const void* bytes, uint32_t length);

} // namespace swl::detail
