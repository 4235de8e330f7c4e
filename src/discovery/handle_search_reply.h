// One datagram from a ready search socket.
#pragma once

#include <cstddef>

#include "platform/udp_socket.h"

namespace swl {

// Every answer fits in this; a larger datagram is never taken.
constexpr size_t search_answer_room = 1024;

// Reads one datagram and, when it is a good answer, reports one search_dev
// through bcast_report_slot. Each datagram also costs one hardware-address
// lookup of its sender, logged as "Mac_Address: ...". Malformed datagrams
// are skipped silently otherwise.
void handle_search_reply(udp_socket& socket);

} // namespace swl
