#include "platform/interface_flags.h"

#include "platform/last_error.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace swl {

namespace {

struct fd_holder {
    int fd;
    ~fd_holder() {
        if (fd >= 0)
            close(fd);
    }
};

} // namespace

int read_interface_flags(uint32_t ifindex, unsigned& flags) {
    fd_holder sock{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (sock.fd < 0) {
        set_last_error(errno);
        return -1;
    }
    ifreq req{};
    req.ifr_ifindex = int(ifindex);
    // The name by index, then the flags by name: the interface's name is
    // what SIOCGIFFLAGS takes.
    if (ioctl(sock.fd, SIOCGIFNAME, &req) != 0 || ioctl(sock.fd, SIOCGIFFLAGS, &req) != 0) {
        set_last_error(errno);
        return -1;
    }
    flags = unsigned(uint16_t(req.ifr_flags));
    return 0;
}

} // namespace swl
