/*
 * Answers questions about an element from its tag, length and held payload, with false or 0 for a
 * null element.
 */
#include "codec/tlv.h"
#include "codec/tlv_internal.h"

namespace swl {

bool tlv_is_container(const tlv_elem* e) {
    return e && detail::is_container_header(e->tag, e->length);
}

uint64_t tlv_padded_size(const tlv_elem* e) {
    return e ? detail::round_up4(uint64_t(tlv_header_size) + e->length) : 0;
}

int tlv_result_byte(const tlv_elem* e) {
    if (!e || e->held != tlv_payload::bytes || e->length == 0)
        return 0;
    // The signed cast turns a byte of 0xFF into -1.
    return static_cast<int8_t>(e->bytes[0]);
}

} // namespace swl
