// Tag-length-value element tree: the wire format of every command and
// discovery message. Headers are little-endian; children are padded to
// multiples of 4. An element decides leaf or container by tlv_is_container
// (container tag bit and length >= 8) whenever an operation runs, but it
// always knows what it holds, so bytes are never released as children.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace swl {

constexpr uint32_t tlv_container_bit = 0x10000;
constexpr uint32_t tlv_header_size = 8;
constexpr int tlv_max_depth = 32; // decoding deeper than this fails with -1
// Decoding more elements than this (below the one decoded into) fails with -1:
// each costs an allocation, and real messages carry a handful.
constexpr uint32_t tlv_max_elements = 65536;

struct tlv_elem;

// The ordered children of one container; owns its elements.
struct tlv_list {
    tlv_elem* head = nullptr;
    tlv_elem* tail = nullptr;
    uint32_t count = 0;
};

enum class tlv_payload : uint8_t { none, bytes, children };

struct tlv_elem {
    uint32_t tag = 0;
    uint32_t length = 0; // payload bytes on the wire
    tlv_payload held = tlv_payload::none;
    uint8_t* bytes = nullptr;     // held == bytes: length + 1, last is 0
    tlv_list* children = nullptr; // held == children
    tlv_elem* next = nullptr;     // next sibling in the parent's list
};

bool tlv_is_container(const tlv_elem* e);
// 8 + length rounded up to a multiple of 4 (64-bit: length may be near 4 GiB).
uint64_t tlv_padded_size(const tlv_elem* e);

tlv_elem* tlv_new(); // tag 0, length 0, no payload; nullptr on OOM
tlv_list* tlv_list_new();
void tlv_list_free(tlv_list* list); // releases the list and every element in it

// Gives e its value, releasing what it held. A leaf copies `length` bytes
// from src (src may be null only when length is 0) and appends a zero byte.
// A container parses src as children; a child reaching past the payload,
// nesting deeper than tlv_max_depth, more than tlv_max_elements elements, or
// memory running out gives -1 and leaves e empty.
int tlv_set(tlv_elem* e, uint32_t tag, uint32_t length, const uint8_t* src);
// -1 (e unchanged) without a list, or when the children's padded sizes
// exceed the 32-bit length.
int tlv_set_children(tlv_elem* e, uint32_t tag, tlv_list* list);
void tlv_append(tlv_list* list, tlv_elem* child);  // ownership passes
void tlv_prepend(tlv_list* list, tlv_elem* child); // ownership passes

// Bytes that tlv_encode writes for e (its real children, whatever its length says).
uint64_t tlv_encoded_size(const tlv_elem* e);
// Writes e into out; never writes past capacity. Returns the bytes written,
// or -1 when they would not fit, or when an element that is a leaf by the
// container rule has a non-zero length but holds no bytes.
int64_t tlv_encode(const tlv_elem* e, uint8_t* out, size_t capacity);

// Independent copy; an element whose container length disagrees with its
// children gives an empty element. nullptr only when memory runs out.
tlv_elem* tlv_clone(const tlv_elem* e);
// First session-id element (0x1000000) in pre-order, cloned into *out: 0, or -1.
int tlv_find(const tlv_elem* root, tlv_elem** out);
void tlv_free(tlv_elem* e);
// e becomes container `tag` over one data leaf 0x1000050 holding the bytes.
int tlv_wrap_data(tlv_elem* e, uint32_t tag, const uint8_t* bytes, uint32_t count);

// Children of e when it holds any (a leaf has none).
inline const tlv_elem* tlv_first_child(const tlv_elem* e) {
    return (e && e->held == tlv_payload::children && e->children) ? e->children->head : nullptr;
}
// First payload byte as a signed 8-bit value; 0 for an empty payload.
int tlv_result_byte(const tlv_elem* e);

struct tlv_deleter {
    void operator()(tlv_elem* e) const { tlv_free(e); }
};
struct tlv_list_deleter {
    void operator()(tlv_list* l) const { tlv_list_free(l); }
};
using tlv_ptr = std::unique_ptr<tlv_elem, tlv_deleter>;
using tlv_list_ptr = std::unique_ptr<tlv_list, tlv_list_deleter>;

// Little-endian helpers used by every encoder and decoder.
inline uint32_t read_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t read_le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline void write_le16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void write_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace swl
