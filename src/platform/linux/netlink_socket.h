// A connected NETLINK_ROUTE socket of libnl, for the table readers and
// writers of this folder only (nothing outside src/platform includes it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/table_session.h"

extern "C" {
struct nl_sock;
struct nl_cache;
struct nl_addr;
struct nl_object;
struct nl_msg;
struct nlmsghdr;
}

namespace swl {

class netlink_socket {
  public:
    // Which socket the holder gets. `reuse` is for the table operations
    // whose every request is answered whole (dumps to their end, requests
    // with their acknowledgement), so a socket they leave holds nothing
    // unread: the thread's idle socket when it is of the namespace of
    // `session` (looked up once per session; without one, for this holder)
    // and holds nothing unread, given back to the thread at the end unless
    // a call on it failed. Anything else gets a socket of its own.
    enum kind { fresh, reuse };
    // Allocates and connects (or takes); check ok().
    explicit netlink_socket(kind k = fresh, table_session* session = nullptr);
    ~netlink_socket();
    netlink_socket(const netlink_socket&) = delete;
    netlink_socket& operator=(const netlink_socket&) = delete;

    bool ok() const { return sock_ != nullptr; }
    nl_sock* get() const { return sock_; }

    // Sets the thread's last error for a failed libnl call (negative NLE_*
    // code): the kernel's own errno when the kernel refused the request,
    // otherwise the closest errno for the libnl code.
    void set_last_error_from(int nl_err);

    // The errno of the kernel's refusal of the last request answered, 0 for
    // none; cleared by the asking. The socket stays usable.
    int take_refusal();

  private:
    nl_sock* sock_ = nullptr;
    int kernel_errno_ = 0; // errno of the kernel's last refusal, kept by the error callback
    bool keep_ = false;    // give the socket back to the thread when done
    uint64_t netns_ = 0;   // the namespace the socket was opened in, for keep_
};

// Called with each reply message of a request that reads; false stops the
// read for want of memory.
using netlink_reply_fn = bool (*)(nlmsghdr* h, void* arg);

// netlink_batch's result when the kernel marked a dump as changed while it
// ran (the last error is then EAGAIN).
constexpr int netlink_dump_changed = -2;

// Sends the count requests of acked, each with its acknowledgement asked
// for, and then read when it is given, in their order and in as few
// messages to the kernel as its buffers take (one for a few requests). The
// kernel makes or refuses each on its own: errors[i] is 0 for a request
// made, the kernel's errno for one refused. Every reply of read (a dump to
// its end, or one answer) goes to on_reply. 0; otherwise -1 with the last
// error set (the send or a receive failed, and the errors of the requests
// not acknowledged by then are that errno; the kernel refused read; ENOMEM),
// or netlink_dump_changed.
int netlink_batch(netlink_socket& sock, nl_msg* const* acked, size_t count, int* errors,
                  nl_msg* read, netlink_reply_fn on_reply, void* arg);

// One request and its replies: netlink_batch without acknowledged ones.
int netlink_request(netlink_socket& sock, nl_msg* read, netlink_reply_fn on_reply, void* arg);

struct nl_msg_free {
    void operator()(nl_msg* msg) const;
};
using nl_msg_ptr = std::unique_ptr<nl_msg, nl_msg_free>;

struct neigh_row;
// The row of one RTM_NEWNEIGH message, as the table reader gives it
// (neighbour_table.cpp), its protocol included; false for another message,
// another family or an entry without an IPv4 destination.
bool neigh_row_of(nlmsghdr* h, neigh_row& row);

// What the table code needs to know of one interface.
struct link_facts {
    unsigned flags = 0; // IFF_*
    bool has_mac = false;
    uint8_t mac[6] = {};
};
// 0 with facts, or -1 with the last error set (ENODEV for no such interface).
int read_link(uint32_t ifindex, link_facts& facts);

// Owners for libnl objects, so every path releases them.
struct nl_cache_holder {
    nl_cache* cache = nullptr;
    nl_cache_holder() = default;
    nl_cache_holder(const nl_cache_holder&) = delete;
    nl_cache_holder& operator=(const nl_cache_holder&) = delete;
    ~nl_cache_holder();
};
struct nl_addr_holder {
    nl_addr* addr = nullptr;
    explicit nl_addr_holder(nl_addr* a) : addr(a) {}
    nl_addr_holder(const nl_addr_holder&) = delete;
    nl_addr_holder& operator=(const nl_addr_holder&) = delete;
    ~nl_addr_holder();
};
struct nl_object_holder {
    nl_object* obj = nullptr;
    explicit nl_object_holder(nl_object* o) : obj(o) {}
    nl_object_holder(const nl_object_holder&) = delete;
    nl_object_holder& operator=(const nl_object_holder&) = delete;
    ~nl_object_holder();
};

} // namespace swl
