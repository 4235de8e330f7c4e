/*
 * Checks a password by logging in under a fresh session id; without a handshake no login is tried.
 */
#include "host/log.h"
#include "ops/management.h"
#include "transport/session.h"

namespace swl {

int verify_password(const char* host, int port, const char* user, const char* password,
                    int timeout) {
    session_id id;
    if (int rc = get_session_id(id, host, port, timeout); rc < 0) {
        host_log("ret=%d\n", rc);
        return rc;
    }
    return cmd_login(host, port, user, password, id, timeout);
}

} // namespace swl
