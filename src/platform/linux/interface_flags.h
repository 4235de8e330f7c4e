// An interface's IFF_* flags by one ioctl, for the table code of this folder:
// far cheaper than a netlink link dump or request, whose answers carry every
// statistic and per-family setting of the link.
#pragma once

#include <cstdint>

namespace swl {

// The flags of the interface with this index, asked through `fd`: any open
// socket (the caller's netlink socket will do) of the namespace meant. 0
// with flags, or -1 with the last error set (ENODEV for no such interface).
int read_interface_flags(int fd, uint32_t ifindex, unsigned& flags);

// The same by the interface's name (an IPv4 address label such as "eth0:1"
// names its interface), one ioctl instead of two; ENODEV when none has it.
int read_interface_flags_by_name(int fd, const char* name, unsigned& flags);

} // namespace swl
