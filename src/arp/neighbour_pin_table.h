// The pins in force in this process, one per device address, so that
// commands for one address at once share a pin or wait for it, and the last
// of them clears it.
#pragma once

#include "arp/mac_text_to_bytes.h"
#include "platform/neighbour_table.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace swl {

// A pin: the address (network byte order), the interface it is made on and
// the MAC it maps to.
struct neighbour_pin_key {
    uint32_t addr;
    uint32_t ifindex;
    hw_addr6 mac;
};

enum class neighbour_pin_claim {
    make,      // no pin for the address: the caller makes it, then neighbour_pin_table_made
    shared,    // the same pin is in force; the caller holds a share of it
    timed_out, // a differing pin held the address until the deadline
};

// Waits while the address is held by a differing pin, or while a pin for it
// is being made or cleared, never past the deadline.
neighbour_pin_claim neighbour_pin_table_claim(const neighbour_pin_key& key,
                                              std::chrono::steady_clock::time_point deadline);

// After a make claim: made says whether the pin now exists, restore the
// entries its clear brings back. A pin that made nothing leaves the table.
void neighbour_pin_table_made(uint32_t addr, bool made, std::vector<neigh_row> restore);

// Gives up one share. True for the last, which then clears the address,
// brings back restore, and calls neighbour_pin_table_cleared; claims wait meanwhile.
bool neighbour_pin_table_release(uint32_t addr, std::vector<neigh_row>& restore);
void neighbour_pin_table_cleared(uint32_t addr);

} // namespace swl
