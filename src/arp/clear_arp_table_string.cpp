/*
 * Converts the text and removes the address's neighbour entries, ignoring the result of the
 * removal.
 */
#include "arp/clear_arp_table_string.h"

#include "arp/delete_arp_entries.h"
#include "arp/ip_text_to_addr.h"

#include <optional>

namespace swl {

void clear_arp_table_string(const char* device) {
    if (std::optional<uint32_t> addr = ip_text_to_addr(device))
        delete_arp_entries(*addr);
}

} // namespace swl
