#include "platform/linux/interface_flags.h"

#include "platform/last_error.h"

#include <net/if.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace swl {

int read_interface_flags(int fd, uint32_t ifindex, unsigned& flags) {
    ifreq req{};
    req.ifr_ifindex = int(ifindex);
    // The name by index, then the flags by name: the interface's name is
    // what SIOCGIFFLAGS takes.
    if (ioctl(fd, SIOCGIFNAME, &req) != 0 || ioctl(fd, SIOCGIFFLAGS, &req) != 0) {
        set_last_error(errno);
        return -1;
    }
    // ifr_flags is a signed short: without the uint16_t step a set top bit would sign-extend,
    // 0x8000 becoming 0xFFFF8000.
    flags = unsigned(uint16_t(req.ifr_flags));
    return 0;
}

int read_interface_flags_by_name(int fd, const char* name, unsigned& flags) {
    ifreq req{};
    if (std::strlen(name) >= sizeof req.ifr_name) {
        set_last_error(ENODEV);
        return -1;
    }
    std::strcpy(req.ifr_name, name);
    if (ioctl(fd, SIOCGIFFLAGS, &req) != 0) {
        set_last_error(errno);
        return -1;
    }
    flags = unsigned(uint16_t(req.ifr_flags));
    return 0;
}

} // namespace swl
