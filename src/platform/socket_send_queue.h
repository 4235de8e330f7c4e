// What a connected TCP socket holds of the bytes written to it: those not
// sent yet and those sent but not acknowledged by the peer. A transfer's own
// count of bytes written runs ahead of the peer's intake by this much.
#pragma once

#include "platform/socket_handle.h"

namespace swl {

// The bytes the socket still holds, or -1 when the system cannot tell.
long long socket_send_queue(socket_handle socket);

} // namespace swl
