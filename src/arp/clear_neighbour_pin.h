// The kernel side of the end of a command's pin, made by the last command
// that shares it.
#pragma once

#include "platform/neighbour_table.h"

#include <cstdint>
#include <vector>

namespace swl {

// Deletes every entry for addr, of every state and on every interface (the
// pin on ifindex even when the table cannot be read), then brings back the
// restore entries with their MAC, interface and protocol. All of it in
// session.
void clear_neighbour_pin(uint32_t addr, uint32_t ifindex, const std::vector<neigh_row>& restore,
                         table_session& session);

} // namespace swl
