/*
 * Formats a device record into a stack buffer and hands the bytes to the host; a null record, a
 * formatting failure or an empty text reports nothing.
 */
#include "discovery/report_search_dev.h"

#include "discovery/format_search_dev.h"
#include "host/deliver_to_host.h"

namespace swl {

std::atomic<search_report_fn> bcast_report_slot{nullptr};

void report_search_dev(const search_dev* dev) {
    if (!dev)
        return;
    char text[search_dev_text_size];
    size_t length = 0;
    text[0] = '\0';
    if (format_search_dev(*dev, text, sizeof text, &length) != 0 || length == 0)
        return;
    deliver_to_host(host_callback::search, reinterpret_cast<const uint8_t*>(text),
                    static_cast<int32_t>(length));
}

} // namespace swl
