#include "platform/socket_send_queue.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace swl {

long long socket_send_queue(socket_handle socket) {
    // SIOCOUTQ: unsent and unacknowledged bytes of a TCP socket's send queue.
    int queued = 0;
    if (!is_socket(socket) || ioctl(socket, SIOCOUTQ, &queued) != 0 || queued < 0)
        return -1;
    return queued;
}

} // namespace swl
