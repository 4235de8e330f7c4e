// One datagram from a ready search socket.
#pragma once

#include <cstddef>

#include "discovery/search_lookups.h"
#include "platform/udp_socket.h"

namespace swl {

// Every answer fits in this; a larger datagram is never taken.
constexpr size_t search_answer_room = 1024;

// Reads one datagram and, when it is a good answer, hands its search_dev to
// `lookups`, which delivers it once its sender's hardware address is known.
// A datagram that is no good answer is dropped silently, before any lookup.
void handle_search_reply(udp_socket& socket, search_lookups& lookups);

} // namespace swl
