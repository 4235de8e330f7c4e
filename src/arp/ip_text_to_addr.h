// IPv4 address text -> 32-bit address in network byte order, the form the
// interface-address and neighbour tables hold.
#pragma once

#include <cstdint>
#include <optional>

namespace swl {

// A dotted IPv4 text (at most 65 characters are looked at). A text that does
// not convert, null included, gives no address after the line
// "error ret=%d\n" with the last error and a flush of standard output.
std::optional<uint32_t> ip_text_to_addr(const char* text);

} // namespace swl
