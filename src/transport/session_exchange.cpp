/*
 * Attaches the session to the caller's request, sends it and writes *reply only after the id has
 * matched.
 */
#include "status.h"
#include "transport/cmd_exchange.h"
#include "transport/session_sequence.h"

namespace swl {

int session_exchange(tlv_elem** reply, const char* host, int port, tlv_elem* request,
                     const session_id& id, int force, int timeout) {
    if (int rc = tlv_attach_session(request, id.bytes, force); rc < 0)
        return rc;
    tlv_elem* raw = nullptr;
    if (int rc = cmd_exchange(&raw, host, port, request, timeout); rc != st_ok)
        return rc;
    // Owned before the check, so a reply with another id is released on return.
    tlv_ptr received(raw);
    if (check_session(id, received.get()) != st_ok)
        return st_session_mismatch;
    *reply = received.release();
    return st_ok;
}

} // namespace swl
