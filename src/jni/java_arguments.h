// Checks that every native method makes of its plain arguments before any
// pin, socket or traffic.
#pragma once

#include <jni.h>

namespace swl {

// A TCP or UDP port: 1..65535. Anything else is refused with -1, never cut
// to 16 bits or left for libcurl to reject after the ARP pin.
constexpr bool port_in_range(jint port) {
    return port >= 1 && port <= 65535;
}

} // namespace swl
