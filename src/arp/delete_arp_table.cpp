/*
 * Chains the text conversion and the removal of entries, folding a failure of either into -1.
 */
#include "arp/delete_arp_table.h"

#include "arp/delete_arp_entries.h"
#include "arp/ip_text_to_addr.h"

#include <optional>

namespace swl {

int delete_arp_table(const char* device) {
    std::optional<uint32_t> addr = ip_text_to_addr(device);
    if (!addr)
        return -1;
    return delete_arp_entries(*addr) == 0 ? 0 : -1;
}

} // namespace swl
