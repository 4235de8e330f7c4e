// Small helpers to build, encode and decode element trees in tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "codec/tlv.h"
#include "wire_bytes.h"

namespace swl::test {

using wire_bytes::bytes;
using wire_bytes::cat;
using wire_bytes::header;
using wire_bytes::put_le32;

inline tlv_ptr leaf(uint32_t tag, const bytes& value) {
    tlv_ptr e(tlv_new());
    tlv_set(e.get(), tag, uint32_t(value.size()), value.empty() ? nullptr : value.data());
    return e;
}

inline tlv_ptr leaf(uint32_t tag, const std::string& text) {
    return leaf(tag, bytes(text.begin(), text.end()));
}

// Takes ownership of the children; a container over no children has length 0.
inline tlv_ptr container(uint32_t tag, std::initializer_list<tlv_elem*> children) {
    tlv_list* list = tlv_list_new();
    for (tlv_elem* c : children)
        tlv_append(list, c);
    tlv_ptr e(tlv_new());
    tlv_set_children(e.get(), tag, list);
    return e;
}

// Exactly sized, so AddressSanitizer sees any write past the encoded bytes.
inline bytes encode(const tlv_elem* e) {
    bytes out(tlv_encoded_size(e));
    const int64_t n = tlv_encode(e, out.data(), out.size());
    out.resize(n < 0 ? 0 : size_t(n));
    return out;
}

// Decodes a whole element from its wire bytes; the payload is copied into an
// exactly sized buffer so that any read past it is caught.
inline tlv_ptr decode(const bytes& wire, int* rc = nullptr) {
    tlv_ptr e(tlv_new());
    bytes payload(wire.begin() + tlv_header_size, wire.end());
    const int r = tlv_set(e.get(), read_le32(wire.data()), read_le32(wire.data() + 4),
                          payload.empty() ? nullptr : payload.data());
    if (rc)
        *rc = r;
    return e;
}

inline std::vector<uint32_t> child_tags(const tlv_elem* e) {
    std::vector<uint32_t> tags;
    for (const tlv_elem* c = tlv_first_child(e); c; c = c->next)
        tags.push_back(c->tag);
    return tags;
}

inline bytes payload_of(const tlv_elem* e) {
    if (e->held != tlv_payload::bytes)
        return {};
    return bytes(e->bytes, e->bytes + e->length);
}

inline bool is_empty_element(const tlv_elem* e) {
    return e && e->tag == 0 && e->length == 0 && e->held == tlv_payload::none && !e->bytes &&
           !e->children;
}

} // namespace swl::test
