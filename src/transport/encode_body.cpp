/*
 * Turns a request element into the bytes to post: a clone goes under a new root, the tree is
 * measured, then prefix and encoding are written into one buffer. The caller's body is filled
 * last, so a failure leaves it as it was.
 */
#include "transport/encode_body.h"

#include <cstring>
#include <new>

#include "codec/tags.h"
#include "status.h"

namespace swl {

namespace {

constexpr char body_prefix[] = "vorn_cmd";
// sizeof counts the terminator, which is not sent: 9 - 1 = 8.
static_assert(sizeof body_prefix - 1 == body_prefix_size);

// Root 0x564F524E over one clone of the request: the message.
tlv_ptr build_message(const tlv_elem* request) {
    tlv_ptr root(tlv_new());
    tlv_list_ptr list(tlv_list_new());
    tlv_ptr copy(tlv_clone(request));
    if (!root || !list || !copy)
        return nullptr;
    // The list takes over the clone and the root takes over the list, so the caller keeps its own
    // request.
    tlv_append(list.get(), copy.release());
    if (tlv_set_children(root.get(), tag_root, list.release()) != 0)
        return nullptr;
    return root;
}

} // namespace

int encode_body(const tlv_elem* request, request_body& body) {
    if (!request)
        return st_no_request;
    tlv_ptr message = build_message(request);
    if (!message)
        return st_no_request;
    const uint64_t encoded = tlv_encoded_size(message.get());
    // Keeps the total within 32 bits, so the cast into body.size loses nothing.
    if (encoded + body_prefix_size > UINT32_MAX)
        return st_no_request;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[body_prefix_size + encoded]);
    if (!bytes)
        return st_fail;
    std::memcpy(bytes.get(), body_prefix, body_prefix_size);
    if (tlv_encode(message.get(), bytes.get() + body_prefix_size, size_t(encoded)) !=
        int64_t(encoded))
        return st_no_request;
    body.bytes = std::move(bytes);
    body.size = uint32_t(body_prefix_size + encoded);
    body.encoded = encoded;
    return st_ok;
}

} // namespace swl
