#include <winsock2.h>

#include "platform/common/system_calls.h"
#include "platform/last_error.h"

namespace swl {

// Windows Sockets counts its own starts, one WSAStartup for every start of
// the layer and one WSACleanup for every clean-up.
int system_sockets_start() {
    WSADATA data;
    const int rc = WSAStartup(MAKEWORD(2, 2), &data);
    if (rc != 0) {
        set_last_error(rc);
        return -1;
    }
    if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
        WSACleanup();
        set_last_error(WSAVERNOTSUPPORTED);
        return -1;
    }
    return 0;
}

int system_sockets_cleanup() {
    if (WSACleanup() != 0) {
        set_last_error(WSAGetLastError());
        return -1;
    }
    return 0;
}

int sockets_down_error() {
    return WSAENETDOWN;
}

int sockets_not_started_error() {
    return WSANOTINITIALISED;
}

} // namespace swl
