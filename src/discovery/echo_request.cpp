#include "codec/tlv.h"
#include "discovery/ping_engine.h"

namespace swl {

namespace {

constexpr uint8_t echo_request_type = 8;
constexpr uint16_t echo_identifier = 0x0123;
constexpr char echo_payload[] = "VORNVORNVORNVORN";

// The Internet checksum: the ones' complement of the ones' complement sum of
// the big-endian 16-bit words.
uint16_t internet_checksum(const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2 != 0)
        sum += static_cast<uint32_t>(data[size - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

} // namespace

void build_echo_request(uint8_t (&out)[ping_request_size], int32_t retry) {
    static_assert(sizeof echo_payload - 1 == ping_request_size - 8);
    out[0] = echo_request_type;
    out[1] = 0;
    out[2] = out[3] = 0;
    write_le16(out + 4, echo_identifier);
    write_le16(out + 6, static_cast<uint16_t>(retry + 1));
    for (size_t i = 0; i < sizeof echo_payload - 1; ++i)
        out[8 + i] = static_cast<uint8_t>(echo_payload[i]);
    const uint16_t sum = internet_checksum(out, ping_request_size);
    out[2] = static_cast<uint8_t>(sum >> 8);
    out[3] = static_cast<uint8_t>(sum);
}

} // namespace swl
