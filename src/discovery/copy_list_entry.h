// One entry of a host's address list into its fixed room, as both listed
// searches (interfaces and sweep addresses) take their entries.
#pragma once

#include <span>
#include <string_view>

namespace swl {

// Logs "tmp=%s\n", copies text and its zero into room when it fits whole
// (shorter than the room, no zero inside it), else leaves the room all zero,
// then logs "iplist[%d]=%s\n" with what the room holds. An entry of 16 or more
// characters in a 16-byte room is therefore never cut short into some other
// address: it gives no address at all. text must be zero-terminated at
// text.size(). Callers skip null entries before this, with nothing logged.
void copy_list_entry(std::span<char> room, int index, std::string_view text);

} // namespace swl
