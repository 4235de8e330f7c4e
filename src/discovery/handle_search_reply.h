// One datagram from a ready search socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>

#include "discovery/search_lookups.h"
#include "platform/udp_socket.h"

namespace swl {

// Every answer fits in this; a larger datagram is never taken.
constexpr size_t search_answer_room = 1024;

// The senders that have given a good answer on each socket of one search.
// With repeated probes a device answers each one it hears; its address on
// that socket counts once (the hardware address is learnt only after the
// answer, and may never be under loss). Another socket is another answer.
class answered_senders {
  public:
    // True the first time `source` answers on socket `slot`.
    bool first(size_t slot, uint32_t source) { return seen_.emplace(slot, source).second; }

  private:
    std::set<std::pair<size_t, uint32_t>> seen_;
};

// Reads one datagram and, when it is a good answer, hands its search_dev to
// `lookups`, which delivers it once its sender's hardware address is known.
// A datagram that is no good answer is dropped silently, before any lookup.
// With `answered`, a good answer from a sender that has answered on `slot`
// already in this search is dropped as well.
void handle_search_reply(udp_socket& socket, search_lookups& lookups,
                         answered_senders* answered = nullptr, size_t slot = 0);

} // namespace swl
