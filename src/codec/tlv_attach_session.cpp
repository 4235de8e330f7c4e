#include <cstdint>

#include "codec/builders.h"
#include "codec/tags.h"
#include "codec/tlv_internal.h"

namespace swl {
namespace {

constexpr uint32_t session_elem_size = tlv_header_size + session_id_size;

} // namespace

// A request that holds no list yet (decoded as an empty leaf, or never given
// a value) gets one; a request holding payload bytes cannot take children
// without losing them, so it is refused (-1) and left unchanged.
int tlv_attach_session(tlv_elem* request, const uint8_t* session_id, int force) {
    if (!request || !session_id)
        return -1;
    tlv_ptr session = detail::tlv_new_leaf(tag_session_id, session_id, session_id_size);
    if (!session)
        return -1;
    if (!(tlv_is_container(request) || force == 1 || request->tag == tag_always_session))
        return 0; // a leaf request goes out without a session element
    if (request->length > UINT32_MAX - session_elem_size)
        return -1;
    if (request->held != tlv_payload::children) {
        if (request->held == tlv_payload::bytes && request->length != 0)
            return -1;
        tlv_list_ptr list(tlv_list_new());
        if (!list)
            return -1;
        const uint32_t tag = request->tag;
        detail::tlv_clear(request);
        request->tag = tag;
        request->held = tlv_payload::children;
        request->children = list.release();
    }
    tlv_prepend(request->children, session.release());
    request->length += session_elem_size;
    return 0;
}

} // namespace swl
