// The checks every response body passes before it counts as a reply.
#pragma once

#include "codec/tlv.h"
#include "transport/reply_buffer.h"

namespace swl {

// In this order: empty -32; not starting with "NROV" -10; under 16 bytes -10;
// longer than 16 + N -11, shorter -10 (N: the reply element's length at
// offset 12); then the reply element at offset 8 is decoded into *out
// (0, or -1 when its children do not fit). No byte past size is read.
int check_reply_body(const reply_buffer& body, tlv_elem** out);

} // namespace swl
