// The session that every management command runs in: handshake, login and
// the check that a reply carries the session back.
#pragma once

#include <cstdint>

#include "codec/builders.h"
#include "codec/tlv.h"

namespace swl {

// The caller's id buffer: the 16 bytes the device chose and one spare.
struct session_id {
    uint8_t bytes[session_id_size + 1] = {};
};
static_assert(sizeof(session_id) == 17);

// Handshake 0x1010810. 0 with the id stored; -30 foreign reply container,
// -31 a session-id element not 16 bytes long, -10 none at all, or the
// exchange's status (id untouched). The last 16-byte element wins.
int get_session_id(session_id& out, const char* host, int port, int timeout);

// Login 0x1010820 under the id. 0 accepted (also device value -2, a reply
// without a result, or a foreign container whose id matched), -4 refused
// (device value -1), any other device value as it is, -21 another id, or
// the status of the build or the exchange.
int cmd_login(const char* host, int port, const char* user, const char* password,
              const session_id& id, int timeout);

// 0 when the first session-id element of the reply in pre-order holds the
// id in its first 16 bytes; -21 otherwise. The reply is only read.
int check_session(const session_id& id, const tlv_elem* reply);

} // namespace swl
