#include "platform/linux/netlink_socket.h"

#include "platform/last_error.h"
#include "platform/neighbour_table.h"

#include <netlink/addr.h>
#include <netlink/cache.h>
#include <netlink/errno.h>
#include <netlink/handlers.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/object.h>
#include <netlink/route/link.h>
#include <netlink/socket.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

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

// The idle socket a thread keeps between table sessions: opening and
// binding a netlink socket was a fair share of each ARP step. Closed when
// the thread ends. A socket speaks for the network namespace it was opened
// in, so it is kept with that namespace's identity (noted when it was
// opened) and not used in another one.
struct kept_socket {
    nl_sock* sock = nullptr;
    uint64_t netns = 0;
    ~kept_socket() {
        if (sock)
            nl_socket_free(sock);
    }
};
thread_local kept_socket kept;

// The identity of the thread's network namespace: the cookie the kernel
// gives a socket made there (unique for as long as the kernel runs, where an
// inode number may come back for a later namespace), or, on a kernel without
// namespace cookies, the inode of /proc/thread-self/ns/net with the top bit
// set. With its code cold the socket costs half what the /proc walk does.
uint64_t netns_identity() {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        uint64_t cookie = 0;
        socklen_t len = sizeof cookie;
        const int rc = getsockopt(fd, SOL_SOCKET, SO_NETNS_COOKIE, &cookie, &len);
        close(fd);
        if (rc == 0 && len == sizeof cookie && cookie != 0)
            return cookie;
    }
    struct stat st {};
    return stat("/proc/thread-self/ns/net", &st) == 0 ? uint64_t(st.st_ino) | (1ull << 63) : 0;
}

// The outermost session alive on this thread. Sessions nest (a command's
// bracket inside another's on one thread), and the inner ones take its
// namespace, so it is looked up once for all of them.
thread_local table_session* outermost_session = nullptr;

// The namespace a table operation runs in: its session's, looked up at the
// session's first call, or, for an operation without a session, now.
uint64_t operation_netns(table_session* session) {
    if (!session)
        return netns_identity();
    uint64_t& netns = (outermost_session ? outermost_session : session)->system_note();
    if (netns == 0)
        netns = netns_identity();
    return netns;
}

// A kept socket of this namespace with nothing waiting in it; any other is
// closed rather than trusted.
nl_sock* take_kept(uint64_t& netns, table_session* session) {
    nl_sock* s = kept.sock;
    kept.sock = nullptr;
    if (!s)
        return nullptr;
    char probe;
    const bool idle =
        recv(nl_socket_get_fd(s), &probe, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno == EAGAIN;
    if (!idle || kept.netns == 0 || operation_netns(session) != kept.netns) {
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

netlink_socket::netlink_socket(kind k, table_session* session) : keep_(k == reuse) {
    if (keep_) {
        if (nl_sock* s = take_kept(netns_, session)) {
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
        netns_ = operation_netns(session);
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
        kept.netns = netns_;
        return;
    }
    nl_socket_free(sock_); // closes the socket too
}

table_session::table_session() {
    if (!outermost_session)
        outermost_session = this;
}

table_session::~table_session() {
    if (outermost_session == this)
        outermost_session = nullptr;
}

void netlink_socket::set_last_error_from(int nl_err) {
    set_last_error(kernel_errno_ ? kernel_errno_ : errno_for(nl_err));
    kernel_errno_ = 0;
    keep_ = false; // a failed call may have left replies unread
}

int netlink_socket::take_refusal() {
    const int refusal = kernel_errno_;
    kernel_errno_ = 0;
    return refusal;
}

void nl_msg_free::operator()(nl_msg* msg) const {
    nlmsg_free(msg);
}

namespace {

struct nl_cb_holder {
    nl_cb* cb;
    ~nl_cb_holder() {
        if (cb)
            nl_cb_put(cb);
    }
};

struct reply_sink {
    netlink_reply_fn on_reply;
    void* arg;
    bool out_of_memory;
};

int on_valid_reply(nl_msg* msg, void* arg) {
    auto* sink = static_cast<reply_sink*>(arg);
    if (sink->on_reply(nlmsg_hdr(msg), sink->arg))
        return NL_OK;
    sink->out_of_memory = true;
    return NL_STOP;
}

// Requests per message to the kernel: their acknowledgements wait in the
// socket's receive buffer (32 KiB) until read, each refusal with a copy of
// its request, so a batch never sends more than that buffer holds.
constexpr size_t batch_limit = 16;

// The replies of read, to their end, into on_reply.
int read_replies(netlink_socket& sock, netlink_reply_fn on_reply, void* arg) {
    nl_cb_holder socket_cb{nl_socket_get_cb(sock.get())}; // a reference of our own
    nl_cb_holder cb{socket_cb.cb ? nl_cb_clone(socket_cb.cb) : nullptr};
    if (!cb.cb) {
        sock.set_last_error_from(-NLE_NOMEM);
        return -1;
    }
    reply_sink sink{on_reply, arg, false};
    nl_cb_set(cb.cb, NL_CB_VALID, NL_CB_CUSTOM, on_valid_reply, &sink);
    const int rc = nl_recvmsgs(sock.get(), cb.cb);
    if (sink.out_of_memory) {
        sock.set_last_error_from(-NLE_NOMEM); // the rest of the replies unread
        return -1;
    }
    if (rc < 0) {
        sock.set_last_error_from(rc);
        return rc == -NLE_DUMP_INTR ? netlink_dump_changed : -1;
    }
    return 0;
}

} // namespace

int netlink_batch(netlink_socket& sock, nl_msg* const* acked, size_t count, int* errors,
                  nl_msg* read, netlink_reply_fn on_reply, void* arg) {
    nl_sock* sk = sock.get();
    std::vector<unsigned char> buffer;
    size_t done = 0;
    do {
        const size_t part = std::min(count - done, batch_limit);
        const bool last = done + part == count;
        int sent = 0;
        try {
            buffer.clear();
            for (size_t i = 0; i <= part; ++i) {
                nl_msg* msg = i < part ? acked[done + i] : last ? read : nullptr;
                if (!msg)
                    continue;
                nl_complete_msg(sk, msg); // the socket's sequence number and port
                const nlmsghdr* h = nlmsg_hdr(msg);
                const auto* bytes = reinterpret_cast<const unsigned char*>(h);
                buffer.insert(buffer.end(), bytes, bytes + h->nlmsg_len);
                buffer.resize(NLMSG_ALIGN(buffer.size()));
            }
        } catch (const std::bad_alloc&) {
            sent = -NLE_NOMEM;
        }
        if (sent == 0 && !buffer.empty())
            sent = nl_sendto(sk, buffer.data(), buffer.size());
        for (size_t i = 0; sent >= 0 && i < part; ++i) {
            const int rc = nl_wait_for_ack(sk);
            const int refusal = sock.take_refusal();
            if (rc < 0 && refusal == 0) {
                sent = rc; // nothing more can be read in order
                done += i;
                break;
            }
            errors[done + i] = rc < 0 ? refusal : 0;
        }
        if (sent < 0) {
            sock.set_last_error_from(sent);
            std::fill(errors + std::min(done, count), errors + count, last_error());
            return -1;
        }
        done += part;
    } while (done < count);
    return read ? read_replies(sock, on_reply, arg) : 0;
}

int netlink_request(netlink_socket& sock, nl_msg* read, netlink_reply_fn on_reply, void* arg) {
    return netlink_batch(sock, nullptr, 0, nullptr, read, on_reply, arg);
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
