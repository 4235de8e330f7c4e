// Reading a received echo reply: which of our requests it answers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace swl {

enum class icmp_kind : uint8_t { raw, datagram };

struct echo_reply_view {
    bool ours;      // the reply to a request of this sweep
    int8_t seen[2]; // the identifier bytes found, for the log (0 when absent)
};

// A raw socket delivers every echo reply to the host with its IPv4 header
// (options included): ours carry our identifier. A datagram socket gets
// only the ICMP message, and only replies the kernel matched to the
// socket's own requests by the identifier it chose: every one is ours.
echo_reply_view read_echo_reply(icmp_kind kind, const uint8_t* datagram, size_t length);

} // namespace swl
