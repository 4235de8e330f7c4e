// The steps that every management command repeats around its own request.
#pragma once

#include "codec/tlv.h"
#include "transport/session.h"

namespace swl {

// Handshake, then login with the account. A negative result stops the
// command; otherwise it is the login's result (0, or a positive device
// value that each command treats by its own rule). The id is in `id` once
// the handshake succeeded.
int open_session(const char* host, int port, const char* user, const char* password,
                 int handshake_timeout, int login_timeout, session_id& id);

// Puts the session element into the request (tlv_attach_session with
// `force`), exchanges it and checks that the reply carries the id back.
// 0 with *reply handed over, or a status and no reply (-21 on another id).
int session_exchange(tlv_elem** reply, const char* host, int port, tlv_elem* request,
                     const session_id& id, int force, int timeout);

} // namespace swl
