#include "transport/cmd_exchange_with_file.h"

#include "status.h"
#include "transport/check_reply_body.h"
#include "transport/encode_body.h"
#include "transport/reply_buffer.h"
#include "transport/stream_upload.h"

namespace swl {

namespace {

// The file's bytes continue the encoding, so only a request whose last child
// is an empty leaf can take them.
bool ends_with_empty_leaf(const tlv_elem* request) {
    const tlv_elem* last = nullptr;
    for (const tlv_elem* c = tlv_first_child(request); c; c = c->next)
        last = c;
    return last != nullptr && last->length == 0 && last->held != tlv_payload::children;
}

void grow_le32(uint8_t* field, uint32_t by) {
    write_le32(field, read_le32(field) + by);
}

} // namespace

int cmd_exchange_with_file(tlv_elem** reply, const char* host, int port, const tlv_elem* request,
                           FILE* file, const session_id& id, int timeout,
                           progress_sink_fn reporter) {
    if (request == nullptr || file == nullptr || !ends_with_empty_leaf(request))
        return st_no_request;

    // "vorn_cmd" and the encoded message: the prefix of the body. The
    // smallest message that ends with a leaf is root, request and leaf headers.
    request_body prefix;
    if (int rc = encode_body(request, prefix); rc != st_ok)
        return rc;
    const uint64_t encoded = prefix.encoded;
    if (encoded < 3 * uint64_t{tlv_header_size})
        return st_no_request;

    uint64_t file_size = 0;
    if (!measure_file(file, file_size))
        return st_no_request;
    // The root's length is the request's encoding plus the file.
    if (file_size > max_streamed_file(encoded - 8))
        return st_too_large;
    uint8_t* encoding = prefix.bytes.get() + body_prefix_size;
    grow_le32(encoding + 4, uint32_t(file_size));           // root length
    grow_le32(encoding + 12, uint32_t(file_size));          // request length
    grow_le32(encoding + encoded - 4, uint32_t(file_size)); // last leaf length

    reply_buffer received;
    if (int rc = stream_upload(received, host, port, prefix.bytes.get(), prefix.size, file,
                               file_size, timeout, reporter);
        rc != st_ok)
        return rc;

    tlv_elem* raw = nullptr;
    if (int rc = check_reply_body(received, &raw); rc != st_ok)
        return rc;
    tlv_ptr decoded(raw);
    if (check_session(id, decoded.get()) != st_ok)
        return st_session_mismatch;
    *reply = decoded.release();
    return st_ok;
}

} // namespace swl
