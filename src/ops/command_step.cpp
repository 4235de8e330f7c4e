/*
 * Exchanges one prepared request in a session that is already open and lets the command's rule
 * turn the reply into a status.
 */
#include "ops/command_step.h"

#include "status.h"
#include "transport/session_sequence.h"

namespace swl {

int run_command(const char* host, int port, tlv_elem* request, const session_id& id, int timeout,
                result_rule rule, uint32_t tag) {
    tlv_elem* raw = nullptr;
    if (int rc = session_exchange(&raw, host, port, request, id, 0, timeout); rc != st_ok)
        return rc;
    // Owned before the rule runs, so the reply is freed whatever the rule returns; the rule must
    // not keep the pointer.
    tlv_ptr reply(raw);
    return rule(reply.get(), tag);
}

} // namespace swl
