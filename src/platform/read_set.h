// Waiting for any of a few sockets to become readable. Linux waits with poll
// (descriptor numbers of a JVM process run far past what an fd_set holds);
// Windows with select, whose sets name sockets by handle, not by number.
#pragma once

#include <cstddef>

#include "platform/socket_handle.h"

namespace swl {

// The most sockets one wait watches: one per interface of a broadcast search.
constexpr size_t read_set_capacity = 64;
// Beyond the sockets, one descriptor of news that is not a datagram (the
// neighbour resolver's), so watching it never costs an interface its socket.
constexpr size_t read_set_room = read_set_capacity + 1;

class read_set {
  public:
    // Adds fd once; false (nothing added) when it is no_socket, already in
    // the set, or the set holds read_set_capacity sockets.
    bool add(socket_handle fd);
    // Adds the one descriptor of news; false when it is no_socket, already
    // in the set, or a descriptor of news is there already.
    bool add_event(socket_handle fd);
    // Sockets and news together.
    size_t size() const { return count_; }

    // Waits at most timeout_ms for readability (or an error condition, which
    // a read then reports). Returns the number of ready sockets, 0 when the
    // time passed with none, or -1 with the last error set; an empty set is
    // refused (EINVAL). Interrupted waits resume for the time that is left.
    int wait(int timeout_ms);
    bool is_ready(socket_handle fd) const;

  private:
    bool holds(socket_handle fd) const;

    socket_handle fds_[read_set_room] = {};
    short ready_[read_set_room] = {};
    size_t count_ = 0;
    size_t sockets_ = 0;
    bool has_event_ = false;
};

} // namespace swl
