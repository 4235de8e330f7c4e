#include "platform/sockets_layer.h"

#include <winsock2.h>

#include <atomic>

#include "platform/last_error.h"

namespace swl {

namespace {
std::atomic<int> start_count{0};
std::atomic<bool> refuse_start{false};
} // namespace

// Windows Sockets counts its own starts; the count kept here answers
// sockets_layer_start_count() and refuses a clean-up without a start before
// the system sees it.
int sockets_layer_start() {
    if (refuse_start.load()) {
        set_last_error(WSAENETDOWN);
        return -1;
    }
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
    start_count.fetch_add(1);
    return 0;
}

int sockets_layer_cleanup() {
    int count = start_count.load();
    do {
        if (count <= 0) {
            set_last_error(WSANOTINITIALISED);
            return -1;
        }
    } while (!start_count.compare_exchange_weak(count, count - 1));
    if (WSACleanup() != 0) {
        set_last_error(WSAGetLastError());
        return -1;
    }
    return 0;
}

int sockets_layer_start_count() {
    return start_count.load();
}

void sockets_layer_refuse_start_for_test(bool refuse) {
    refuse_start.store(refuse);
}

} // namespace swl
