// The device information query: one command exchange without a session.
#pragma once

#include <cstddef>
#include <cstdint>

namespace swl {

// Room of the text that dll_device_get_info hands to the host.
constexpr size_t device_info_room = 2048;

// Asks the device for its information text and copies the last text element
// of the reply into buffer (not terminated; the rest of buffer is zeroed, so
// nothing of an earlier, longer element is left behind). Returns the text's
// length, or: the exchange's own status when it fails, -30 for a reply of
// another kind, -41 for a text longer than size, -1 when the reply has none.
int get_info(uint8_t* buffer, size_t size, const char* host, int port, int timeout);

// dll_device_get_info's worker: get_info with the device's MAC pinned in the
// host ARP table on the named interface for the query's length; every entry
// for the device is gone afterwards, whatever the outcome.
int get_info_pinned(uint8_t* buffer, size_t size, const char* device, int port, const char* mac,
                    const char* iface, int timeout);

} // namespace swl
