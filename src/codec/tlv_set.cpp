#include <cstdlib>
#include <cstring>

#include "codec/tlv.h"
#include "codec/tlv_internal.h"

namespace swl {
namespace {

// `elements` counts the children one decode has made so far, at every depth.
int set_value(tlv_elem* e, uint32_t tag, uint32_t length, const uint8_t* src, int depth,
              uint32_t& elements);

// One payload copy and a terminating zero; no per-byte work.
int set_leaf(tlv_elem* e, uint32_t tag, uint32_t length, const uint8_t* src) {
    if (length > 0 && !src)
        return -1;
    auto* bytes = static_cast<uint8_t*>(std::malloc(size_t(length) + 1));
    if (!bytes)
        return -1;
    if (length > 0)
        std::memcpy(bytes, src, length);
    bytes[length] = 0;
    detail::tlv_clear(e);
    e->tag = tag;
    e->length = length;
    e->held = tlv_payload::bytes;
    e->bytes = bytes;
    return 0;
}

// Offsets are 64-bit so that no length field near 2^32 can wrap a bound check.
int set_container(tlv_elem* e, uint32_t tag, uint32_t length, const uint8_t* src, int depth,
                  uint32_t& elements) {
    if (depth >= tlv_max_depth || !src)
        return -1;
    tlv_list_ptr list(tlv_list_new());
    if (!list)
        return -1;
    const uint64_t end = length;
    uint64_t offset = 0;
    while (offset < end) {
        if (offset + tlv_header_size > end)
            return -1;
        const uint32_t child_tag = read_le32(src + offset);
        const uint32_t child_length = read_le32(src + offset + 4);
        if (offset + tlv_header_size + child_length > end || ++elements > tlv_max_elements)
            return -1;
        tlv_ptr child(tlv_new());
        if (!child || set_value(child.get(), child_tag, child_length,
                                src + offset + tlv_header_size, depth + 1, elements) != 0)
            return -1;
        tlv_append(list.get(), child.release());
        // The last child's padding may be missing: the loop just ends.
        offset += detail::round_up4(uint64_t(tlv_header_size) + child_length);
    }
    tlv_elem built{};
    if (tlv_set_children(&built, tag, list.get()) != 0)
        return -1;
    list.release();       // NOLINT(bugprone-unused-return-value): the element owns it now
    detail::tlv_clear(e); // keeps e->next: e may already sit in a list
    e->tag = built.tag;
    e->length = built.length;
    e->held = built.held;
    e->children = built.children;
    return 0;
}

int set_value(tlv_elem* e, uint32_t tag, uint32_t length, const uint8_t* src, int depth,
              uint32_t& elements) {
    if (detail::is_container_header(tag, length))
        return set_container(e, tag, length, src, depth, elements);
    return set_leaf(e, tag, length, src);
}

} // namespace

// The new value is built aside and installed at the end, so src may even
// point into e's old payload; a failure leaves e empty.
int tlv_set(tlv_elem* e, uint32_t tag, uint32_t length, const uint8_t* src) {
    if (!e)
        return -1;
    uint32_t elements = 0;
    if (set_value(e, tag, length, src, 0, elements) != 0) {
        detail::tlv_clear(e);
        return -1;
    }
    return 0;
}

} // namespace swl
