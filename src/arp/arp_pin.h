// The ARP steps around a single-device command: the device's MAC is pinned
// while the command runs, and every entry for its address is gone afterwards,
// on every path out of the command.
#pragma once

namespace swl {

class arp_pin {
  public:
    arp_pin(const char* device, const char* mac, const char* iface);
    ~arp_pin();
    arp_pin(const arp_pin&) = delete;
    arp_pin& operator=(const arp_pin&) = delete;

  private:
    const char* device_;
};

} // namespace swl
