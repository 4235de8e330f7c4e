/*
 * Sends a handshake element with no payload and copies the session id out of the reply. The scan
 * runs through all children, so an id of the wrong length fails the call even after a good one was
 * found.
 */
#include "codec/tags.h"
#include "status.h"
#include "transport/cmd_exchange.h"
#include "transport/session.h"

#include <cstring>

namespace swl {

int get_session_id(session_id& out, const char* host, int port, int timeout) {
    tlv_ptr request(tlv_new());
    if (!request || tlv_set(request.get(), tag_handshake, 0, nullptr) != 0)
        return st_no_request;
    tlv_elem* raw = nullptr;
    if (int rc = cmd_exchange(&raw, host, port, request.get(), timeout); rc < 0)
        return rc;
    tlv_ptr reply(raw);

    // Cleared only once a reply has come: a failed exchange leaves out as it was, any later
    // failure leaves the id zeroed.
    std::memset(out.bytes, 0, session_id_size);
    if (reply->tag != tag_handshake)
        return st_wrong_reply;
    tlv_ptr kept;
    for (const tlv_elem* child = tlv_first_child(reply.get()); child; child = child->next) {
        if (child->tag != tag_session_id)
            continue;
        if (child->length != session_id_size)
            return st_bad_session_len;
        kept.reset(tlv_clone(child)); // the last one wins; the one it replaces is released
        if (!kept)
            return st_fail;
    }
    if (!kept || kept->held != tlv_payload::bytes || !kept->bytes ||
        kept->length != session_id_size)
        return st_bad_body;
    std::memcpy(out.bytes, kept->bytes, session_id_size);
    return st_ok;
}

} // namespace swl
