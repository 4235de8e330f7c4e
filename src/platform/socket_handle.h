// A socket as the system names it: a descriptor on Linux, a pointer-sized
// SOCKET handle on Windows. Callers keep and compare it, nothing more.
#pragma once

#include <cstdint>

namespace swl {

#if defined(_WIN32)
using socket_handle = uintptr_t;
inline constexpr socket_handle no_socket = ~uintptr_t{0}; // INVALID_SOCKET
#else
using socket_handle = int;
inline constexpr socket_handle no_socket = -1;
#endif

// Whether s can name a socket: every handle but INVALID_SOCKET on Windows,
// any descriptor that is not negative on Linux.
inline constexpr bool is_socket(socket_handle s) {
#if defined(_WIN32)
    return s != no_socket;
#else
    return s >= 0;
#endif
}

// The number a diagnostic line shows for a socket ("%d"): the descriptor
// itself on Linux; on Windows the handle's value, which the system keeps
// within 32 bits.
inline int socket_number(socket_handle s) {
    return static_cast<int>(s);
}

} // namespace swl
