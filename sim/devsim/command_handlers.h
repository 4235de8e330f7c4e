// The device's side of every HTTP command: a pure function from one request
// body ("vorn_cmd" and a message) and the device's state to the reply and the
// new state. The transport layers only carry bytes to and from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device_state.h"
#include "faults.h"
#include "reply_message.h"

namespace devsim {

reply_plan handle_command(const uint8_t* body, size_t size, device_state& st,
                          const std::vector<fault>& faults);

// A body that is no framed message: HTTP 400 with an empty body.
reply_plan malformed_reply();
// The command's reply container, echoing the request's session element when it had one.
reply_message reply_with_session(uint32_t tag, const reply_child* request_session);
// The session named by these bytes when it exists and has logged in.
session* logged_in_session(device_state& st, const uint8_t* id, size_t size);

// The information text of the device, as the info query returns it.
std::string info_text(const device_state& st);

} // namespace devsim
