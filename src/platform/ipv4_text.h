// IPv4 address text <-> 32-bit address (network byte order, first octet in
// the lowest-addressed byte, as in sockaddr_in.sin_addr).
#pragma once

#include <cstddef>
#include <cstdint>

namespace swl {

// Longest text the string-to-address conversion looks at; longer texts do
// not convert, whatever they hold.
constexpr size_t ipv4_string_limit = 65;
constexpr size_t ipv4_string_size = 16; // "255.255.255.255" and its zero

// Strict dotted quad ("10.0.0.1"), the conversion that a device address or an
// interface address text goes through. 0 with *addr set; -1 with *addr
// untouched and the last error set (EINVAL) for a null, over-long or
// malformed text.
int ipv4_string_to_addr(const char* text, uint32_t* addr);

// inet_pton(AF_INET) semantics for the discovery lists: 1 converted, 0 not.
int ipv4_pton(const char* text, uint32_t* addr);

// Dotted text of addr into out (at least ipv4_string_size bytes): 0, or -1 with
// the last error set (ENOSPC) when out is too small; out is then "" if it
// has room for anything.
int ipv4_addr_to_string(uint32_t addr, char* out, size_t out_size);

} // namespace swl
