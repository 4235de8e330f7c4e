/*
 * Passes the texts to set_arp_table, then logs its result with the last error, which is printed on
 * success too.
 */
#include "arp/set_arp_table_string.h"

#include "arp/set_arp_table.h"
#include "host/log.h"
#include "platform/last_error.h"

namespace swl {

int set_arp_table_string(const char* device, const char* mac, const char* iface) {
    int result = set_arp_table(device, mac, iface);
    host_log("[set arp table string] returns %d. Last error = %d\n", result, last_error());
    return result;
}

} // namespace swl
