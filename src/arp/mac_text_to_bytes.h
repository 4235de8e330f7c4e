// MAC text -> 6 bytes in transmission order.
#pragma once

#include <array>
#include <cstdint>

namespace swl {

using hw_addr6 = std::array<uint8_t, 6>;

// Reads at most the first 17 characters; hexadecimal digits (either case)
// pair up in order of appearance, everything else is skipped. Stops after 12
// digits. Bytes that no digit pair fills stay zero; a lone last digit fills
// nothing. A null text gives all zeros.
hw_addr6 mac_text_to_bytes(const char* text);

} // namespace swl
