// The VORN_DEV text of one search_dev record.
#pragma once

#include <cstddef>

#include "discovery/search_dev.h"

namespace swl {

// Room for the longest record text and its terminating zero: every text field
// full and made only of "]]>" sequences, each of which costs one CDATA split.
// Checked against the format string where the text is made.
constexpr size_t search_dev_text_size = 2512;

// Appends the record's text at buffer[*length] and sets *length to the whole
// text now held (always zero-terminated). Returns 0, or -1 without moving
// *length when the whole record would not fit in capacity (never cut).
int format_search_dev(const search_dev& dev, char* buffer, size_t capacity, size_t* length);

} // namespace swl
