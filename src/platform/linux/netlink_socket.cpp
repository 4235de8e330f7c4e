#include "platform/netlink_socket.h"

#include "platform/last_error.h"

#include <netlink/addr.h>
#include <netlink/cache.h>
#include <netlink/errno.h>
#include <netlink/handlers.h>
#include <netlink/netlink.h>
#include <netlink/object.h>
#include <netlink/route/link.h>
#include <netlink/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace swl {

namespace {

// libnl turns the kernel's errno into its own code; keep the errno itself so
// the last error names what the kernel said. NL_STOP keeps libnl's result.
int on_kernel_error(sockaddr_nl*, nlmsgerr* err, void* arg) {
    *static_cast<int*>(arg) = err->error < 0 ? -err->error : err->error;
    return NL_STOP;
}

int errno_for(int nl_err) {
    switch (std::abs(nl_err)) {
    case NLE_NOMEM:
        return ENOMEM;
    case NLE_INTR:
        return EINTR;
    case NLE_DUMP_INTR: // the table changed while it was read
    case NLE_AGAIN:
        return EAGAIN;
    case NLE_BUSY:
        return EBUSY;
    case NLE_PERM:
        return EPERM;
    case NLE_NOACCESS:
        return EACCES;
    case NLE_EXIST:
        return EEXIST;
    case NLE_INVAL:
        return EINVAL;
    case NLE_RANGE:
        return ERANGE;
    case NLE_NODEV:
        return ENODEV;
    case NLE_OBJ_NOTFOUND:
        return ENOENT;
    case NLE_NOADDR:
        return EADDRNOTAVAIL;
    case NLE_AF_NOSUPPORT:
        return EAFNOSUPPORT;
    case NLE_OPNOTSUPP:
        return EOPNOTSUPP;
    case NLE_MSGSIZE:
        return EMSGSIZE;
    default:
        return EIO;
    }
}

} // namespace

netlink_socket::netlink_socket() {
    nl_sock* s = nl_socket_alloc();
    if (!s) {
        set_last_error(ENOMEM);
        return;
    }
    nl_socket_modify_err_cb(s, NL_CB_CUSTOM, on_kernel_error, &kernel_errno_);
    int rc = nl_connect(s, NETLINK_ROUTE);
    if (rc < 0) {
        set_last_error(errno ? errno : errno_for(rc));
        nl_socket_free(s);
        return;
    }
    sock_ = s;
}

netlink_socket::~netlink_socket() {
    if (sock_)
        nl_socket_free(sock_); // closes the socket too
}

void netlink_socket::set_last_error_from(int nl_err) {
    set_last_error(kernel_errno_ ? kernel_errno_ : errno_for(nl_err));
    kernel_errno_ = 0;
}

int read_link(uint32_t ifindex, link_facts& facts) {
    netlink_socket sock;
    if (!sock.ok())
        return -1;
    rtnl_link* link = nullptr;
    int rc = rtnl_link_get_kernel(sock.get(), int(ifindex), nullptr, &link);
    if (rc < 0) {
        sock.set_last_error_from(rc);
        return -1;
    }
    nl_object_holder hold(reinterpret_cast<nl_object*>(link));
    facts.flags = rtnl_link_get_flags(link);
    nl_addr* ll = rtnl_link_get_addr(link);
    facts.has_mac = ll && nl_addr_get_len(ll) == 6;
    if (facts.has_mac)
        std::memcpy(facts.mac, nl_addr_get_binary_addr(ll), 6);
    return 0;
}

nl_cache_holder::~nl_cache_holder() {
    if (cache)
        nl_cache_free(cache);
}

nl_addr_holder::~nl_addr_holder() {
    if (addr)
        nl_addr_put(addr);
}

nl_object_holder::~nl_object_holder() {
    if (obj)
        nl_object_put(obj);
}

} // namespace swl
