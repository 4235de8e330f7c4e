/*
 * Runs the handshake first, because the login is sent under the id it stores; a failed handshake
 * skips the login.
 */
#include "transport/session_sequence.h"

namespace swl {

int open_session(const char* host, int port, const char* user, const char* password,
                 int handshake_timeout, int login_timeout, session_id& id) {
    if (int rc = get_session_id(id, host, port, handshake_timeout); rc < 0)
        return rc;
    return cmd_login(host, port, user, password, id, login_timeout);
}

} // namespace swl
