/*
 * Puts each socket into a read set and an exception set, runs one select over both and folds the
 * two answers into one flag per socket. The flags are cleared before the count is checked, so a
 * refused or failed wait leaves none set.
 */
#include "platform/windows/select_wait.h"

#include "platform/last_error.h"

static_assert(FD_SETSIZE >= 65, "a wait holds 64 sockets and one more");

namespace swl {

int select_readable(const socket_handle* sockets, size_t count, int timeout_ms, bool* ready) {
    for (size_t i = 0; i < count; ++i)
        ready[i] = false;
    if (count == 0 || count > FD_SETSIZE) {
        set_last_error(WSAEINVAL);
        return -1;
    }
    fd_set readable;
    fd_set failed; // a failed connect or an ICMP error also ends the wait; the read then reports it
    FD_ZERO(&readable);
    FD_ZERO(&failed);
    for (size_t i = 0; i < count; ++i) {
        FD_SET(static_cast<SOCKET>(sockets[i]), &readable);
        FD_SET(static_cast<SOCKET>(sockets[i]), &failed);
    }
    const int ms = timeout_ms > 0 ? timeout_ms : 0;
    // The remainder goes in as microseconds: 1500 ms becomes 1 s and 500000 us.
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    const int n = select(0, &readable, nullptr, &failed, &limit);
    if (n == SOCKET_ERROR) {
        set_last_error(WSAGetLastError());
        return -1;
    }
    // Counted afresh, because select's own total counts a socket twice when it is in both sets.
    int found = 0;
    for (size_t i = 0; i < count; ++i) {
        const SOCKET s = static_cast<SOCKET>(sockets[i]);
        ready[i] = FD_ISSET(s, &readable) || FD_ISSET(s, &failed);
        found += ready[i] ? 1 : 0;
    }
    return found;
}

} // namespace swl
