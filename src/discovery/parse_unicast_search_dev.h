// Parsing a device's information text into a search_dev record.
#pragma once

#include <cstddef>

#include "discovery/search_dev.h"

namespace swl {

// Fills dev's model, name, location, serial and mac from the text's first
// `length` bytes (the text ends earlier at a zero byte; no terminator is
// needed). Other fields are left alone. Returns 0, or -1 when there is no
// text or it is empty.
int parse_unicast_search_dev(search_dev* dev, const char* text, size_t length);

} // namespace swl
