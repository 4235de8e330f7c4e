// Firmware upgrade: an image streamed to one device, with FW_XML progress
// records to the host while it runs.
#pragma once

#include <cstdint>

namespace swl {

// The encoded firmware request before the image: container header, session
// leaf, empty data leaf.
constexpr uint64_t firmware_request_size = 40;

// The method between its string conversions: a device text over 15
// characters, a MAC text over 12, or an upgrade of the same device still
// running gives -1 before anything is registered or sent. Otherwise the
// (device, MAC) pair goes into fw_device_tree (-1 when it cannot), and
// do_firmware_upgrade runs between the two ARP steps.
int firmware_upgrade(const char* device, int port, const char* mac, const char* iface,
                     const char* user, const char* password, const char* path, int timeout);

// -1 image missing or not openable, -40 not a regular file (never waited
// on) or its size cannot be taken, -41 too large for the 32-bit length
// fields (all before any traffic); then handshake and login
// with the caller's timeout, the streamed request 0x1010880, and the last
// result child of a 0x1010880 reply (0 without one).
int do_firmware_upgrade(const char* device, int port, const char* path, const char* user,
                        const char* password, int timeout);

} // namespace swl
