// How the operations read the device's result from a reply container.
#pragma once

#include <cstdint>

#include "codec/tlv.h"

namespace swl {

// The first payload byte (signed 8-bit; 0 for an empty payload) of the last
// result child 0x1000001 of reply into *value; false when there is none.
bool last_result_value(const tlv_elem* reply, int* value);

// 0, unless the reply has children and the tag `tag`: then the last result
// child's value, passed on unchanged.
int plain_result_rule(const tlv_elem* reply, uint32_t tag);

// No children -1; another tag -30; no result child -1; otherwise the value v,
// with a positive v becoming -2048 - v.
int account_result_rule(const tlv_elem* reply, uint32_t tag);

} // namespace swl
