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

#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace swl {

namespace {

// libnl turns the kernel's errno into its own code; keep the errno itself so
// the last error names what the kernel said. NL_STOP keeps libnl's result.
int on_kernel_error(sockaddr_nl*, nlmsgerr* err, void* arg) {
    if (arg != nullptr) // a kept socket between holders has no one to tell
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

// The socket a thread keeps between table operations: opening and binding a
// netlink socket was a fair share of each ARP step. Closed when the thread
// ends. A socket speaks for the network namespace it was opened in, so it
// is kept with that namespace's identity (noted when it was opened) and not
// used in another one.
struct kept_socket {
    nl_sock* sock = nullptr;
    ino_t netns = 0;
    ~kept_socket() {
        if (sock)
            nl_socket_free(sock);
    }
};
thread_local kept_socket kept;

ino_t current_netns() {
    struct stat st {};
    return stat("/proc/thread-self/ns/net", &st) == 0 ? st.st_ino : 0;
}

// A kept socket of this namespace with nothing waiting in it; any other is
// closed rather than trusted.
nl_sock* take_kept(uint64_t& netns) {
    nl_sock* s = kept.sock;
    kept.sock = nullptr;
    if (!s)
        return nullptr;
    char probe;
    const bool idle =
        recv(nl_socket_get_fd(s), &probe, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno == EAGAIN;
    if (!idle || kept.netns == 0 || current_netns() != kept.netns) {
        nl_socket_free(s);
        return nullptr;
    }
    netns = kept.netns;
    return s;
}

// Larger than any message the kernel sends a table operation: its dump
// parts stay under 32 KiB, whatever the reader's buffer.
constexpr size_t table_reply_buffer = 65536;

} // namespace

netlink_socket::netlink_socket(kind k) : keep_(k == reuse) {
    if (keep_) {
        if (nl_sock* s = take_kept(netns_)) {
            // The error callback writes into this holder from now on.
            nl_socket_modify_err_cb(s, NL_CB_CUSTOM, on_kernel_error, &kernel_errno_);
            sock_ = s;
            return;
        }
    }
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
    if (keep_) {
        netns_ = current_netns();
        // Each message is received straight into a buffer that holds it,
        // rather than peeked at for its size and then read: one receive
        // per message instead of two. A message that did not fit would
        // fail the read, never be cut short.
        if (nl_socket_set_msg_buf_size(s, table_reply_buffer) == 0)
            nl_socket_disable_msg_peek(s);
    }
    sock_ = s;
}

netlink_socket::~netlink_socket() {
    if (!sock_)
        return;
    if (keep_ && netns_ != 0 && kept.sock == nullptr) {
        nl_socket_modify_err_cb(sock_, NL_CB_CUSTOM, on_kernel_error, nullptr);
        kept.sock = sock_;
        kept.netns = ino_t(netns_);
        return;
    }
    nl_socket_free(sock_); // closes the socket too
}

void netlink_socket::set_last_error_from(int nl_err) {
    set_last_error(kernel_errno_ ? kernel_errno_ : errno_for(nl_err));
    kernel_errno_ = 0;
    keep_ = false; // a failed call may have left replies unread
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
