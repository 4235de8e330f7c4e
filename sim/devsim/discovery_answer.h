// The device's answer to a discovery probe: a pure function from the
// datagram and the device's state to the datagram it sends back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "device_state.h"
#include "faults.h"
#include "reply_message.h"

namespace devsim {

// True for a message whose root holds exactly one discovery container.
bool is_probe(const uint8_t* datagram, size_t size);

// nullopt when the datagram is no probe; otherwise the answer (its plan may
// say silent or carry a delay).
std::optional<reply_plan> discovery_answer(const uint8_t* datagram, size_t size,
                                           const device_state& st,
                                           const std::vector<fault>& faults);

} // namespace devsim
