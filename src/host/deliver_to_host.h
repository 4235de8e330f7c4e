// The one way records reach the Java host object. Callable from any thread:
// a native worker thread is attached to the VM for the record and detached
// after it; a Java thread already attached keeps its attachment.
#pragma once

#include <cstdint>

namespace swl {

enum class host_callback {
    firmware_progress, // firmware_upgrade_callback([B)V
    search,            // bcast_search_callback([B)V
};

// Hands count bytes (no terminator) to the host's callback. A count of 0 or
// less, a missing method or a failed attach or allocation delivers nothing.
void deliver_to_host(host_callback which, const uint8_t* bytes, int32_t count);

} // namespace swl
