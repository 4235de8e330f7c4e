/*
 * Ties a reply to its request by the session id both carry.
 */
#include "codec/tags.h"
#include "status.h"
#include "transport/session.h"

#include <cstring>

namespace swl {

int check_session(const session_id& id, const tlv_elem* reply) {
    tlv_elem* raw = nullptr;
    if (!reply || tlv_find(reply, &raw) != 0)
        return st_session_mismatch;
    tlv_ptr found(raw);
    // The length is checked before memcmp reads the bytes; a longer element is compared by its
    // first session_id_size bytes.
    if (!found || found->held != tlv_payload::bytes || !found->bytes ||
        found->length < session_id_size)
        return st_session_mismatch;
    if (std::memcmp(found->bytes, id.bytes, session_id_size) != 0)
        return st_session_mismatch;
    return st_ok;
}

} // namespace swl
