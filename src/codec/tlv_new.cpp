/*
 * Allocates empty elements and lists, and filled leaves, giving null rather than throwing when
 * memory runs out.
 */
#include <new>

#include "codec/tlv.h"
#include "codec/tlv_internal.h"

namespace swl {

tlv_elem* tlv_new() {
    return new (std::nothrow) tlv_elem{};
}

tlv_list* tlv_list_new() {
    return new (std::nothrow) tlv_list{};
}

namespace detail {

tlv_ptr tlv_new_leaf(uint32_t tag, const void* bytes, uint32_t length) {
    tlv_ptr leaf(tlv_new());
    // tlv_set picks the form itself, so a container tag with 8 or more bytes would be parsed as
    // children.
    if (!leaf || tlv_set(leaf.get(), tag, length, static_cast<const uint8_t*>(bytes)) != 0)
        return nullptr;
    return leaf;
}

} // namespace detail
} // namespace swl
