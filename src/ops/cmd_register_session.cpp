/*
 * Sends a caller's 32-bit value to the device in a freshly opened session and reads the result by
 * the plain rule. The caller's timeout serves both the login and the exchange.
 */
#include "codec/tags.h"
#include "ops/command_step.h"
#include "ops/management.h"
#include "status.h"
#include "transport/result_rules.h"
#include "transport/session_sequence.h"

namespace swl {

int cmd_register_session(const char* host, int port, const char* user, const char* password,
                         int32_t session_value, int timeout) {
    session_id id;
    if (int rc = open_session(host, port, user, password, timeout, timeout, id); rc < 0)
        return rc;
    tlv_elem* raw = nullptr;
    // The cast keeps the bit pattern, so a session_value of -1 goes out as 4294967295.
    if (int rc = build_register_request(uint32_t(session_value), &raw); rc != st_ok)
        return rc;
    tlv_ptr request(raw);
    return run_command(host, port, request.get(), id, timeout, plain_result_rule, tag_register);
}

} // namespace swl
