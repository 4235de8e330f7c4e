#include "platform/socket_send_queue.h"

namespace swl {

// Windows Sockets reports no such count for a socket; the caller then
// counts what it has written.
long long socket_send_queue(socket_handle /*socket*/) {
    return -1;
}

} // namespace swl
