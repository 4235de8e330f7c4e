/*
 * Logs in with a single command exchange and turns the device's result value into a status, once
 * the reply has shown the session id sent with the request.
 */
#include "codec/tags.h"
#include "status.h"
#include "transport/cmd_exchange.h"
#include "transport/result_rules.h"
#include "transport/session.h"

namespace swl {

namespace {
constexpr int device_refused = -1;
constexpr int device_accepted_alt = -2;
} // namespace

int cmd_login(const char* host, int port, const char* user, const char* password,
              const session_id& id, int timeout) {
    tlv_elem* raw = nullptr;
    if (int rc = build_login_request(user, password, &raw); rc < 0)
        return rc;
    tlv_ptr request(raw);
    if (int rc = tlv_attach_session(request.get(), id.bytes, 0); rc < 0)
        return rc;

    // The request already owns the element raw pointed to; clearing raw keeps that pointer from
    // being mistaken for a reply.
    raw = nullptr;
    if (int rc = cmd_exchange(&raw, host, port, request.get(), timeout); rc < 0)
        return rc;
    tlv_ptr reply(raw);
    if (check_session(id, reply.get()) != st_ok)
        return st_session_mismatch;

    if (!tlv_first_child(reply.get()) || reply->tag != tag_login)
        return st_ok;
    int value = 0;
    if (!last_result_value(reply.get(), &value))
        return st_ok;
    // The device's -1 would read as st_fail, so it becomes -4.
    if (value == device_refused)
        return st_login_refused;
    if (value == device_accepted_alt)
        return st_ok;
    return value;
}

} // namespace swl
