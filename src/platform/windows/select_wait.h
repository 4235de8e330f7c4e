// select over the sockets of one wait, for the read sets of this folder.
// FD_SETSIZE is raised for the whole folder (CMake) to hold 64 sockets and
// the one of news or wake.
#pragma once

#include <winsock2.h>

#include <cstddef>

#include "platform/socket_handle.h"

namespace swl {

// Waits at most timeout_ms (0 or less: a look) for any of the `count`
// sockets to become readable; `ready` gets one flag per socket. The number
// of ready sockets, or -1 with the last error set; an empty set is refused
// as select refuses it (WSAEINVAL).
int select_readable(const socket_handle* sockets, size_t count, int timeout_ms, bool* ready);

} // namespace swl
