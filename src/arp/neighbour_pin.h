// The ARP steps around a single-device command. While the command runs the
// device's address is pinned to its MAC on the named interface; afterwards
// every entry for the address is gone but the PERMANENT ones that were there
// before, which come back. Commands with the same pin share it and the last
// one clears it; a command whose pin differs waits for the address, at most
// its own timeout. A pin that made nothing clears nothing.
#pragma once

#include "platform/neighbour_table.h"

#include <cstdint>

namespace swl {

class neighbour_pin {
  public:
    // timeout in seconds, 0 or less counting as 30.
    neighbour_pin(const char* device, const char* mac, const char* iface, int timeout);
    ~neighbour_pin();
    neighbour_pin(const neighbour_pin&) = delete;
    neighbour_pin& operator=(const neighbour_pin&) = delete;

    // st_ok: the command runs, pinned or not (pinning is best effort).
    // st_timeout: a differing pin held the address for the whole timeout; the
    // command sends nothing and returns this.
    int status() const { return status_; }

  private:
    // One connection to the tables for the whole bracket, given to each of
    // its table calls: the pin, the command and the clear run on one thread
    // within one call.
    table_session session_;
    uint32_t addr_ = 0;
    uint32_t ifindex_ = 0;
    bool holds_ = false; // made the pin, or shares one in force
    int status_ = 0;
};

} // namespace swl
