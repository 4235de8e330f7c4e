// The command step shared by the management commands: the session element
// goes first into the request, the request is exchanged, the reply must carry
// the session back, and the command's own rule reads the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/tlv.h"
#include "transport/session.h"

namespace swl {

using result_rule = int (*)(const tlv_elem* reply, uint32_t tag);

// tag is both the request's container tag and the one the rule expects.
int run_command(const char* host, int port, tlv_elem* request, const session_id& id, int timeout,
                result_rule rule, uint32_t tag);

// Length of a text from the host; a null text reads as empty.
inline size_t text_length(const char* text) {
    return text ? std::strlen(text) : 0;
}

} // namespace swl
