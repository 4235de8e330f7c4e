/*
 * Clears the whole room before copying, so the fill supplies the terminating zero.
 */
#include "discovery/copy_list_entry.h"

#include <algorithm>

#include "host/log.h"

namespace swl {

void copy_list_entry(std::span<char> room, int index, std::string_view text) {
    if (room.empty())
        return;
    host_log("tmp=%s\n", text.data());
    std::fill(room.begin(), room.end(), '\0');
    // Strictly shorter: 15 characters fit a 16-byte room, 16 do not.
    if (text.size() < room.size() && text.find('\0') == std::string_view::npos)
        std::copy(text.begin(), text.end(), room.begin());
    host_log("iplist[%d]=%s\n", index, room.data());
}

} // namespace swl
