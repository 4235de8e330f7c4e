/*
 * Reads, creates and deletes entries of the kernel's IPv4 neighbour table through libnl. On the
 * way in, row_of turns libnl neighbours into plain rows and drops what is not IPv4; on the way
 * out, entry_for builds the libnl object that names an entry. The single-entry read sends its own
 * request and collects the answer in a callback, while the other operations use libnl's ready-made
 * calls on a socket the thread may keep. Holders release the libnl objects on early returns.
 */
#include "platform/neighbour_table.h"

#include "platform/interface_flags.h"
#include "platform/last_error.h"
#include "platform/netlink_socket.h"

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <net/if.h>
#include <netlink/addr.h>
#include <netlink/attr.h>
#include <netlink/cache.h>
#include <netlink/handlers.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/route/neighbour.h>
#include <netlink/socket.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace swl {

namespace {

// The first matching group wins, and a state with none of these bits, such as NUD_NONE, falls
// through to other.
uint32_t type_of(int state) {
    if (state & (NUD_PERMANENT | NUD_NOARP))
        return neigh_type_static;
    if (state & (NUD_INCOMPLETE | NUD_FAILED))
        return neigh_type_invalid;
    if (state & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE))
        return neigh_type_dynamic;
    return neigh_type_other;
}

// Expects a zeroed row: without a link-layer address hw_len and hw_addr are not touched, and bytes
// past hw_len are never written.
bool row_of(rtnl_neigh* n, neigh_row& row) {
    if (rtnl_neigh_get_family(n) != AF_INET)
        return false;
    nl_addr* dst = rtnl_neigh_get_dst(n);
    if (!dst || nl_addr_get_len(dst) != 4)
        return false;
    std::memcpy(&row.addr, nl_addr_get_binary_addr(dst), 4);
    row.ifindex = uint32_t(rtnl_neigh_get_ifindex(n));
    if (nl_addr* ll = rtnl_neigh_get_lladdr(n)) {
        // Longer addresses are cut to the field: a 20-byte InfiniBand address keeps its first 8
        // bytes.
        row.hw_len = std::min<uint32_t>(nl_addr_get_len(ll), hw_addr_field);
        std::memcpy(row.hw_addr, nl_addr_get_binary_addr(ll), row.hw_len);
    }
    // libnl gives a negative value for a state that was never set; it is stored as 0.
    int state = rtnl_neigh_get_state(n);
    row.state = uint16_t(state < 0 ? 0 : state);
    row.type = type_of(row.state);
    return true;
}

// The libnl template that names one entry: family, interface and address.
rtnl_neigh* entry_for(const neigh_row& row) {
    rtnl_neigh* n = rtnl_neigh_alloc();
    if (!n)
        return nullptr;
    // The address is already in network byte order, so its four bytes are copied as they lie.
    nl_addr_holder dst(nl_addr_build(AF_INET, &row.addr, 4));
    if (!dst.addr) {
        rtnl_neigh_put(n);
        return nullptr;
    }
    rtnl_neigh_set_family(n, AF_INET);
    rtnl_neigh_set_ifindex(n, int(row.ifindex));
    rtnl_neigh_set_dst(n, dst.addr); // takes its own reference
    return n;
}

struct entry_reply {
    neigh_row* row;
    bool found;
};

// The first IPv4 entry wins and later ones are ignored. The caller's row is written only on a
// match, so it keeps its old content when nothing is found.
void on_entry_object(nl_object* o, void* arg) {
    auto* reply = static_cast<entry_reply*>(arg);
    neigh_row row{};
    if (!reply->found && row_of(reinterpret_cast<rtnl_neigh*>(o), row)) {
        *reply->row = row;
        reply->found = true;
    }
}

int on_entry_message(nl_msg* msg, void* arg) {
    // libnl builds a neighbour object from the message and lends it for the call, which is why the
    // callback copies the row out.
    nl_msg_parse(msg, on_entry_object, arg);
    return NL_OK;
}

struct nl_msg_holder {
    nl_msg* msg;
    ~nl_msg_holder() {
        if (msg)
            nlmsg_free(msg);
    }
};

struct nl_cb_holder {
    nl_cb* cb;
    ~nl_cb_holder() {
        if (cb)
            nl_cb_put(cb);
    }
};

} // namespace

int read_neighbour_entry(uint32_t addr, uint32_t ifindex, neigh_row& row) {
    // A fresh socket, since just one receive follows: anything still unread must not reach another
    // operation on a shared socket.
    netlink_socket sock;
    if (!sock.ok())
        return -1;
    nl_msg_holder msg{nlmsg_alloc_simple(RTM_GETNEIGH, 0)};
    nl_cb_holder socket_cb{nl_socket_get_cb(sock.get())}; // a reference of our own
    // The clone keeps the socket's handlers, the error one included, while the handler set below
    // stays out of the socket's own set.
    nl_cb_holder cb{socket_cb.cb ? nl_cb_clone(socket_cb.cb) : nullptr};
    if (!msg.msg || !cb.cb) {
        set_last_error(ENOMEM);
        return -1;
    }
    ndmsg ndm{};
    ndm.ndm_family = AF_INET;
    ndm.ndm_ifindex = int(ifindex);
    // The header must come first: attributes follow the ndmsg in the message.
    if (nlmsg_append(msg.msg, &ndm, sizeof ndm, NLMSG_ALIGNTO) < 0 ||
        nla_put(msg.msg, NDA_DST, 4, &addr) < 0) {
        set_last_error(ENOMEM);
        return -1;
    }
    entry_reply reply{&row, false};
    // reply lives on this stack frame, which outlasts the receive that uses it.
    nl_cb_set(cb.cb, NL_CB_VALID, NL_CB_CUSTOM, on_entry_message, &reply);
    int rc = nl_send_auto(sock.get(), msg.msg);
    if (rc >= 0)
        rc = nl_recvmsgs(sock.get(), cb.cb); // one reply: the entry or an error
    if (rc < 0) {
        sock.set_last_error_from(rc);
        return -1;
    }
    // The exchange succeeded but brought no IPv4 row.
    if (!reply.found) {
        set_last_error(ENOENT);
        return -1;
    }
    return 0;
}

int read_neighbour_table(std::vector<neigh_row>& rows) {
    rows.clear();
    netlink_socket sock(netlink_socket::reuse);
    if (!sock.ok())
        return -1;
    nl_cache_holder cache;
    int rc = rtnl_neigh_alloc_cache(sock.get(), &cache.cache);
    if (rc < 0) {
        sock.set_last_error_from(rc);
        return -1;
    }
    // The table's rows are copied out here; running out of memory is a failed
    // read, never an exception into the caller.
    try {
        // The cache's item count is an upper bound, as row_of only drops entries, so the push_back
        // calls below never allocate and need no guard of their own.
        rows.reserve(size_t(nl_cache_nitems(cache.cache)));
    } catch (const std::bad_alloc&) {
        set_last_error(ENOMEM);
        return -1;
    }
    for (nl_object* o = nl_cache_get_first(cache.cache); o; o = nl_cache_get_next(o)) {
        neigh_row row{};
        if (row_of(reinterpret_cast<rtnl_neigh*>(o), row))
            rows.push_back(row);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const neigh_row& a, const neigh_row& b) {
        if (a.ifindex != b.ifindex)
            return a.ifindex < b.ifindex;
        return ntohl(a.addr) < ntohl(b.addr);
    });
    return 0;
}

int create_neighbour_entry(const neigh_row& row) {
    // The upper bound also keeps nl_addr_build from reading past hw_addr.
    if (row.hw_len == 0 || row.hw_len > hw_addr_field) {
        set_last_error(EINVAL);
        return -1;
    }
    // The kernel keys every neighbour of a loopback or point-to-point link as
    // 0.0.0.0, so an entry there would never be found again by its address.
    netlink_socket sock(netlink_socket::reuse);
    if (!sock.ok())
        return -1;
    unsigned flags = 0;
    if (read_interface_flags(nl_socket_get_fd(sock.get()), row.ifindex, flags) != 0)
        return -1;
    if (flags & (IFF_LOOPBACK | IFF_POINTOPOINT)) {
        set_last_error(EINVAL);
        return -1;
    }
    nl_object_holder entry(reinterpret_cast<nl_object*>(entry_for(row)));
    nl_addr_holder ll(nl_addr_build(AF_UNSPEC, row.hw_addr, row.hw_len));
    // Checked together, because the holders free whichever of the two was built.
    if (!entry.obj || !ll.addr) {
        set_last_error(ENOMEM);
        return -1;
    }
    auto* n = reinterpret_cast<rtnl_neigh*>(entry.obj);
    // The entry takes its own reference to the address, so the holder can still drop its one.
    rtnl_neigh_set_lladdr(n, ll.addr);
    // The kernel neither ages a permanent entry nor resolves it again.
    rtnl_neigh_set_state(n, NUD_PERMANENT);
    // REPLACE: an entry that appeared since the caller cleared the address
    // is overwritten rather than left as it was.
    int rc = rtnl_neigh_add(sock.get(), n, NLM_F_CREATE | NLM_F_REPLACE);
    if (rc < 0) {
        sock.set_last_error_from(rc);
        return -1;
    }
    return 0;
}

int delete_neighbour_entry(const neigh_row& row) {
    netlink_socket sock(netlink_socket::reuse);
    if (!sock.ok())
        return -1;
    // Only interface and address name the entry; the row's hardware address and state are not
    // compared, so an entry that has changed since it was read is deleted as well.
    nl_object_holder entry(reinterpret_cast<nl_object*>(entry_for(row)));
    if (!entry.obj) {
        set_last_error(ENOMEM);
        return -1;
    }
    int rc = rtnl_neigh_delete(sock.get(), reinterpret_cast<rtnl_neigh*>(entry.obj), 0);
    // An entry that is already gone is a failure here too, not a success.
    if (rc < 0) {
        sock.set_last_error_from(rc);
        return -1;
    }
    return 0;
}

} // namespace swl
