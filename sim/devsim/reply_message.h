// The reply the device is about to send: one command (or discovery) container
// of flat children, kept as plain values until it is encoded, so that faults
// can add, drop, repeat or bend any part of it first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

struct reply_child {
    uint32_t tag = 0;
    std::vector<uint8_t> bytes;
};

struct reply_message {
    uint32_t tag = 0;
    std::vector<reply_child> children;

    reply_message& add(uint32_t tag, std::vector<uint8_t> bytes);
    reply_message& add_byte(uint32_t tag, int value);
    reply_message& add_text(uint32_t tag, std::string_view text);
    reply_message& add_le16(uint32_t tag, uint16_t value);
    reply_message& add_le32(uint32_t tag, uint32_t value);
    reply_message& add_ipv4_net(uint32_t tag, uint32_t value); // first octet first
};

// Root element over the container, each child padded to a multiple of 4:
// the reply body of an HTTP exchange, or a whole discovery datagram.
std::vector<uint8_t> encode_message(const reply_message& m);

// What the transport does with one request: the body and how to send it.
struct reply_plan {
    int http_status = 200;
    std::vector<uint8_t> body;
    unsigned delay_ms = 0; // wait before sending
    bool silent = false;   // send nothing at all; close the connection
    bool abort_after =
        false; // body delimited by the close, connection dropped without TLS shutdown
    std::vector<std::string> faults; // the faults that shaped it, as written
};

} // namespace devsim
