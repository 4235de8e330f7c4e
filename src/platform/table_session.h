// A run of operations on the host's interface and neighbour tables within
// one call, which share what the system lets them share: the ARP bracket of
// one command, one dll_set_arp_table. Every table call takes the session it
// runs in as its last argument; a call given none runs on its own. So which
// run a call belongs to is read from its arguments.
#pragma once

#include <cstdint>

namespace swl {

// Linux: the session looks the thread's network namespace up once, at its
// first call (the lookup costs about as much as a table request); a session
// made while another lives on its thread takes the outermost one's. Each call
// of the session takes the thread's idle netlink socket when that socket is
// of the session's namespace and holds nothing unread, or opens one, and
// leaves it to the thread afterwards unless a request on it failed (replies
// may then be left unread). A call without a session looks the namespace
// up for itself. A session lives and ends on the thread that made it, and
// that thread does not change namespace while it lives.
// Windows: IP Helper's calls stand alone; the session holds nothing.
class table_session {
  public:
    table_session();
    ~table_session();
    table_session(const table_session&) = delete;
    table_session& operator=(const table_session&) = delete;

    // What the system notes for the session, for the table code of the
    // platform folder (Linux: its namespace's identity, 0 until known).
    uint64_t& system_note() { return note_; }

  private:
    uint64_t note_ = 0;
};

} // namespace swl
