#include "arp/arp_pin.h"

#include "arp/clear_arp_table_string.h"
#include "arp/set_arp_table_string.h"

namespace swl {

arp_pin::arp_pin(const char* device, const char* mac, const char* iface) : device_(device) {
    set_arp_table_string(device, mac, iface); // best effort: the command runs either way
}

arp_pin::~arp_pin() {
    clear_arp_table_string(device_);
}

} // namespace swl
