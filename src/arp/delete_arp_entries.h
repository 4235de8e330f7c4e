// Removes every host neighbour entry for one IPv4 address.
#pragma once

#include <cstdint>

#include "platform/table_session.h"

namespace swl {

// addr in network byte order. Reads the whole neighbour table once and
// deletes each row for addr, of every type and on every interface, as read;
// deletion results are not examined. 0, or -1 when the table cannot be read
// or holds no rows at all (nothing is walked then; ENODATA for no rows).
// The read and the deletes run in session, or in a session of the call's
// own when none is given.
int delete_arp_entries(uint32_t addr, table_session* session = nullptr);

} // namespace swl
