// The kernel side of a command's pin: made once for all the commands that
// share it, cleared by the last of them.
#pragma once

#include "arp/neighbour_pin_table.h"
#include "platform/neighbour_table.h"

#include <cstdint>
#include <vector>

namespace swl {

// The protocol value that marks the pins this library makes, so that they
// are never taken for an administrator's static entries. An entry with the
// mark that no pin of this process holds was left by a process that died
// (or by another process using the library); it is cleared, never restored.
constexpr uint8_t neighbour_pin_mark = 247;

// Reads the neighbour table once, keeps the address's PERMANENT entries that
// are not ours in restore, makes the marked pin on key.ifindex (replacing
// any entry there) and then deletes the address's entries on every other
// interface. 0; -1 with nothing changed when the table cannot be read or the
// kernel refuses the pin.
// All of it in session.
int make_neighbour_pin(const neighbour_pin_key& key, std::vector<neigh_row>& restore,
                       table_session& session);

} // namespace swl
