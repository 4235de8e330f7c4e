// The rule by which the export and the debug-log retrieval judge a reply
// that should carry a file.
#pragma once

#include <cstdint>

#include "codec/tlv.h"

namespace swl {

// Another container tag -30; no children -1. Otherwise the children are
// walked in order, each giving a value (result element: its signed byte, -1
// without payload; data leaf `data_tag`: 0, or -41 past `limit`; session id:
// 0; anything else: -1), stopping at the first negative one, which is then
// the result. Else the last positive result is returned as it is (never
// taken as a byte count); else, when a data leaf was seen, 0 with *data
// pointing at the last one (its whole payload is the file, an empty one
// included); else -1. *data is set only for 0.
int received_data_rule(const tlv_elem* reply, uint32_t container_tag, uint32_t data_tag,
                       uint32_t limit, const tlv_elem** data);

} // namespace swl
