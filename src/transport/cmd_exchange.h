// One request/response exchange with a device's command endpoint.
#pragma once

#include "codec/tlv.h"

namespace swl {

// Frames a copy of request as a message, POSTs "vorn_cmd" + message over
// HTTPS to the device on a handle and connection of its own, checks the
// response body and decodes the reply element into *reply (the caller owns
// it). 0, or a negative status and no reply; request is only read. timeout
// is in seconds; 0 or less stands for command_timeout_seconds. When
// curl_result is given, it receives libcurl's result of the transfer (0 when
// none was attempted).
int cmd_exchange(tlv_elem** reply, const char* host, int port, const tlv_elem* request,
                 int timeout, int* curl_result = nullptr);

} // namespace swl
