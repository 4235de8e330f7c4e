// A run of operations on the host's interface and neighbour tables that
// share one connection to the system: the ARP bracket of one command, one
// dll_set_arp_table. Every table call takes the session it runs in as its
// last argument; a call given none runs in a session of its own, begun and
// ended within the call. So what a call does can be read from its
// arguments, never from what its thread did before.
#pragma once

namespace swl {

// Linux: the session's netlink socket is opened on its first use (or taken
// over from the thread's idle one, when that one is of the thread's
// namespace and holds nothing unread), the namespace looked up that once;
// a call that fails on it leaves the socket to be replaced at the next use,
// since a failed request may have left replies unread. When the session
// ends, a sound socket is left to the thread for the next session. A
// session lives and ends on the thread that made it, and that thread does
// not change network namespace while it lives.
// Windows: IP Helper's calls stand alone; the session holds nothing.
class table_session {
  public:
    table_session() = default;
    ~table_session();
    table_session(const table_session&) = delete;
    table_session& operator=(const table_session&) = delete;

    // The system's connection, for the table code of the platform folder.
    struct connection;
    connection*& system_connection() { return connection_; }

  private:
    connection* connection_ = nullptr;
};

} // namespace swl
